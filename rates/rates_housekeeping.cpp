// Verbs that work on whole tables or the whole file: ident, help, exit,
// copy, rename and compress.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>
#include <unistd.h>

#include "rates_support.h"
#include "rates_verbs.h"
#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/help.h"
#include "velor/io.h"
#include "velor/vocabulary.h"

namespace {

constexpr const char* TARIFF = "A_tariff.sys";

bool named(const rate_record& r, const std::string& name) { return name == r.name; }

// Counts the live records, and tells whether one of them belongs to table.
status_code count_live(const std::string& table, int* count, bool* seen)
{
    status_code st = rates_rewind();
    if (st != VELOR_ER_NORMAL) return st;
    *count = 0;
    *seen = false;
    rate_record r{};
    while ((st = velor_read_rates(rates_fildes, &r)) == VELOR_ER_NORMAL) {
        ++*count;
        if (named(r, table)) *seen = true;
    }
    return st == VELOR_ER_EOF ? VELOR_ER_NORMAL : st;
}

// The existing and the new table names of copy and rename, each checked as
// it is taken: DEFAULT_RATES is refused as the existing table with
// from_default (unless that is VELOR_ER_NORMAL) and as the new one with
// to_default, both with the verb's word; a new table the file already has,
// with EXISTS. count receives the number of live records.
status_code take_two_tables(const char* verb, status_code from_default, status_code to_default, std::string* from,
                            std::string* to, int* count)
{
    status_code st = rates_take_table("rate_name1", false, from);
    if (st != VELOR_ER_NORMAL) return st;
    if (from_default != VELOR_ER_NORMAL && *from == DEFAULT_RATES_NAME) {
        return velor_report(from_default, verb);
    }
    st = rates_take_table("rate_name2", true, to);
    if (st != VELOR_ER_NORMAL) return st;
    if (*to == DEFAULT_RATES_NAME) {
        return velor_report(to_default, verb);
    }
    bool exists = false;
    st = count_live(*to, count, &exists);
    if (st != VELOR_ER_NORMAL) return st;
    if (exists) {
        return velor_report(RATES_ER_EXISTS, *to);
    }
    return VELOR_ER_NORMAL;
}

}  // namespace

status_code rates_exit() { return velor_exit_verb(); }

status_code rates_help() { return velor_help_verb("A_tariff.hlp"); }

status_code rates_ident()
{
    velor_display_version();
    velor_type_error_message(RATES_ER_PROGIDENT, 4, 1);
    rate_record r{};
    velor_copy_text(r.name, DEFAULT_RATES_NAME);
    const status_code st = velor_read_eq_rates(rates_fildes, &r, RATE_MATCH_NAME);
    if (st != VELOR_ER_NORMAL) return st;
    velor_type_error_message(RATES_ER_FILVER, TARIFF, static_cast<int>(r.version));
    return RATES_ER_NORMAL;
}

status_code rates_copy()
{
    std::string from, to;
    int count = 0;
    status_code st = take_two_tables("COPY", VELOR_ER_NORMAL, RATES_ER_COPYTO, &from, &to, &count);
    if (st != VELOR_ER_NORMAL) return st;

    // Only the records there before the copy; the copies go in one write.
    if ((st = rates_rewind()) != VELOR_ER_NORMAL) return st;
    std::vector<rate_record> copies;
    rate_record r{};
    for (int i = 0; i < count && (st = velor_read_rates(rates_fildes, &r)) == VELOR_ER_NORMAL; ++i) {
        if (!named(r, from)) continue;
        rate_record copy = r;
        velor_copy_text(copy.name, to);
        copy.deleted = 0;
        copies.push_back(copy);
    }
    if (st != VELOR_ER_NORMAL && st != VELOR_ER_EOF) return st;
    if ((st = rates_append_all(copies)) != VELOR_ER_NORMAL) return st;
    if (!copies.empty()) {
        velor_type_error_message(RATES_ER_COPIED, static_cast<int>(copies.size()));
        return RATES_ER_NORMAL;
    }
    return velor_report(RATES_ER_NOTFOUND, from);
}

status_code rates_rename()
{
    std::string from, to;
    int count = 0;
    status_code st = take_two_tables("RENAME", RATES_ER_RENAMEFROM, RATES_ER_RENAMETO, &from, &to, &count);
    if (st != VELOR_ER_NORMAL) return st;

    if ((st = rates_rewind()) != VELOR_ER_NORMAL) return st;
    int renamed = 0;
    rate_record r{};
    while ((st = velor_read_rates(rates_fildes, &r)) == VELOR_ER_NORMAL) {
        if (!named(r, from)) continue;
        velor_copy_text(r.name, to);
        if ((st = velor_rewrite_rates(rates_fildes, &r)) != VELOR_ER_NORMAL) return st;
        ++renamed;
    }
    if (st != VELOR_ER_EOF) return st;
    if (renamed == 0) {
        return velor_report(RATES_ER_NOTFOUND, from);
    }
    velor_type_error_message(RATES_ER_RENAMED, renamed);
    return RATES_ER_NORMAL;
}

// The live records are copied into the work file of the library's
// replacement, which takes the rate file's place only once it is complete and
// on disk; the previous file is kept as A_tariff.tmp. Until then nothing
// about the rate file has changed.
status_code rates_compress()
{
    status_code st = rates_rewind();
    if (st != VELOR_ER_NORMAL) return st;
    // Under the rate file's lock every work file of it is a killed run's.
    (void)velor_remove_dead_work_files(TARIFF);
    int copied = 0;
    velor_replace_plan plan;
    plan.name = TARIFF;
    plan.keep_tmp = true;
    plan.rename_error = RATES_ER_RENAMERR;
    st = velor_replace_file(plan, &rates_fildes, [&](int out) {
        rate_record r{};
        status_code read;
        while ((read = velor_read_rates(rates_fildes, &r)) == VELOR_ER_NORMAL) {
            r.deleted = 0;
            const status_code w = velor_write_rates(out, &r, VELOR_MODE_APPEND);
            if (w != VELOR_ER_NORMAL) {
                return velor_report_syserr(w, TARIFF);
            }
            ++copied;
        }
        if (read != VELOR_ER_EOF) {
            return velor_report(read, TARIFF);
        }
        return VELOR_ER_NORMAL;
    });
    if (st != VELOR_ER_NORMAL) return st;
    velor_mark_committed();
    velor_type_error_message(RATES_ER_COMPFNSH, TARIFF);
    return velor_report(RATES_ER_COMPSTATS, copied);
}
