// The rate file: one column table for the key line and one for the value
// line drive the writer and the reader; the value line of a type uses the
// first columns of its table.
#include "velor/rates.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/job_types.h"
#include "velor/record_lines.h"

namespace {

using velor_columns::column;
using velor_columns::kind;
using velor_columns::layout;
using R = rate_record;

// Stores rates as pairs of fixed-length lines, a key line and a value line, and finds them again
// by scanning from the start. The record type decides how many rate columns count, so both writing
// and reading ask velor_rate_columns first and refuse a type that gives 0. Look-ups go from
// velor_get_rate through velor_read_eq_rates to velor_read_rates, which passes over deleted
// records. Because every record has the same length, one that was just read can be replaced where
// it stands.
constexpr const char* TARIFF_NAME = "A_tariff.sys";

// Each entry gives a field's offset and width, so key1 at 37 with width 12 ends where key2 starts
// at 49. Moving a column makes existing files unreadable, and the type's offset is also used
// directly in velor_read_rates.
constexpr column key_columns[] = {
    VCOL_ZINT(R, version, 0, 2), VCOL_ZINT(R, deleted, 2, 2),
    VCOL_CHAR(R, type, 4),       VCOL_WORD(R, name, 5, VELOR_RATE_NAME_LEN),
    VCOL_INT(R, key1, 37, 12),   VCOL_INT(R, key2, 49, 12),
    VCOL_INT(R, key3, 61, 12),   VCOL_INT(R, key4, 73, 12),
};
constexpr layout key_layout{key_columns, RATE_KEY_LINE_LEN};

// Rate column n (from 0) at offset 20 n, "%20.6e".
constexpr std::array<column, RATE_VALUE_SLOTS> value_columns()
{
    std::array<column, RATE_VALUE_SLOTS> cols{};
    // Slot 3, for example, is written at offset 60 and lives three floats into rates.
    for (std::size_t k = 0; k < cols.size(); ++k)
        cols[k] = column{static_cast<std::uint16_t>(20 * k),
                         20,
                         kind::expo,
                         6,
                         false,
                         static_cast<std::uint16_t>(offsetof(R, rates) + k * sizeof(float)),
                         sizeof(float),
                         nullptr};
    return cols;
}
constexpr auto rate_value_columns = value_columns();

// The layout only views the first columns of the static table, but the line length stays the full
// one for every type. That keeps all records equally long, which velor_rewrite_rates relies on.
layout value_layout(int columns)
{
    return layout{std::span<const column>(rate_value_columns.data(), static_cast<std::size_t>(columns)),
                  RATE_VALUE_LINE_LEN};
}

// '*' and '%' are wildcards to velor_match_pattern, so a stored name may not contain them, nor a
// blank. An empty name passes.
bool name_is_writable(const rate_name_field& name)
{
    return velor_field_view(name).find_first_of(" *%") == std::string_view::npos;
}

// Base rates of a new file, by type, in column order.
struct default_rates {
    char type;
    std::array<float, RATE_VALUE_SLOTS> rates;
};

constexpr std::array<float, RATE_VALUE_SLOTS> process_defaults = {
    0.6f, 0.2f, 1.0f, 1.0f, 1.0f, 1.0f, 2.0f, 2.0f, 0.2f, 1.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.5f, 0, 0};
constexpr std::array<float, RATE_VALUE_SLOTS> qsl_defaults = {1.0f, 1.0f, 2.0f, 2.0f, 0.2f, 0.2f, 0.2f, 0.2f,
                                                              0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f,
                                                              0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f};

// Slots not listed are zero: 'P' has 0.8 in its first slot and nothing else, and 'S' has no charge
// at all.
constexpr default_rates new_file_records[DEFAULT_RATE_RECORDS] = {
    {'B', process_defaults},
    {'G', process_defaults},
    {'I', process_defaults},
    {'P', {0.8f}},
    {'S', {}},
    {'W', {0.0125f}},
    {'O', {1.0f, 2.0f, 1.0f, 0.2f, 0.2f, 1.0f, 0.2f, 0.2f, 0.2f}},
    {'D', qsl_defaults},
};

}  // namespace

// Gives 0 both for an unknown type and for a known one that is not priced; callers treat either as
// an invalid record type.
int velor_rate_columns(char type)
{
    const velor_job_type* jt = velor_job_type_of(type);
    return jt != nullptr && (jt->flags & VELOR_JT_PRICED) != 0 ? jt->slots : 0;
}

// The record is reset before the index is checked, so an index out of range yields an empty
// record, not the caller's old content.
void velor_default_rate_record(int index, rate_record* rec)
{
    *rec = rate_record{};
    if (index < 0 || index >= DEFAULT_RATE_RECORDS) return;
    rec->version = RATE_VERSION;
    velor_copy_text(rec->name, DEFAULT_RATES_NAME);
    rec->type = new_file_records[index].type;
    for (int k = 0; k < RATE_VALUE_SLOTS; ++k) rec->rates[k] = new_file_records[index].rates[k];
}

status_code velor_write_rates(int fd, const rate_record* rec, int mode)
{
    const int columns = velor_rate_columns(rec->type);
    if (columns == 0) return VELOR_ER_INVRECTYPE;
    if (!name_is_writable(rec->name)) return VELOR_ER_STRINGERR;

    // Both lines go out in a single write call, after all checks, so a refused record leaves the
    // file as it was.
    std::string record = velor_columns::format_line(rec, key_layout);
    velor_columns::append_line(record, rec, value_layout(columns));
    return velor_write_locked(fd, record, mode, TARIFF_NAME, false);
}

// All records are checked and formatted before the one write: if the third is invalid, the first
// two are not written either.
status_code velor_append_rates(int fd, const rate_record* recs, std::size_t count)
{
    std::string records;
    for (std::size_t i = 0; i < count; ++i) {
        const int columns = velor_rate_columns(recs[i].type);
        if (columns == 0) return VELOR_ER_INVRECTYPE;
        if (!name_is_writable(recs[i].name)) return VELOR_ER_STRINGERR;
        records += velor_columns::format_line(&recs[i], key_layout);
        velor_columns::append_line(records, &recs[i], value_layout(columns));
    }
    return velor_write_locked(fd, records, VELOR_MODE_APPEND, TARIFF_NAME, false);
}

// The descriptor must stand just past the record to be replaced, as the step back is exactly one
// record length.
status_code velor_rewrite_rates(int fd, const rate_record* rec)
{
    if (::lseek(fd, -static_cast<off_t>(RATE_RECORD_LENGTH), SEEK_CUR) < 0) {
        return velor_report_syserr(VELOR_ER_POSERR, TARIFF_NAME);
    }
    const status_code st = velor_write_rates(fd, rec, VELOR_MODE_IN_PLACE);
    if (st != VELOR_ER_NORMAL) velor_type_syserr_message(st, TARIFF_NAME);
    return st;
}

status_code velor_create_rates()
{
    // Made whole under a temporary name and linked into place: a file
    // without all of DEFAULT_RATES would never be offered for creation again.
    const status_code st = velor_create_record_file(VELOR_FID_TARIFF_NOCHECK, TARIFF_NAME, false, [](int fd) {
        status_code written = VELOR_ER_NORMAL;
        // The loop stops at the first failure and hands that status to the file creator.
        for (int i = 0; i < DEFAULT_RATE_RECORDS && written == VELOR_ER_NORMAL; ++i) {
            rate_record rec;
            velor_default_rate_record(i, &rec);
            written = velor_write_rates(fd, &rec, VELOR_MODE_APPEND);
        }
        return written;
    });
    if (st == VELOR_ER_CREATE) {
        // Printing may change errno, so it is put back for the caller.
        const int saved = errno;
        std::fprintf(stderr, "VELOR_CREATE_RATES: %s\n", std::strerror(saved));
        errno = saved;
    }
    return st;
}

// Hands back the next record that is not marked deleted. The caller's record changes only on
// success, since parsing works on a copy.
status_code velor_read_rates(int fd, rate_record* rec)
{
    using velor_records::name_failed_read;
    std::string key_line;
    std::string value_line;
    for (;;) {
        // Damage is named here, so that no caller fails without a word.
        status_code st = velor_records::read_line(fd, key_line, RATE_KEY_LINE_LEN, true);
        if (st != VELOR_ER_NORMAL) return name_failed_read(fd, TARIFF_NAME, RATE_RECORD_LENGTH, st);
        // Offset 4 is the type column of key_columns. The type is needed before any parsing,
        // because it decides how many columns the value line has.
        const int columns = velor_rate_columns(key_line[4]);
        if (columns == 0) return name_failed_read(fd, TARIFF_NAME, RATE_RECORD_LENGTH, VELOR_ER_INVRECTYPE, true);
        st = velor_records::read_line(fd, value_line, RATE_VALUE_LINE_LEN, false);
        // Even an end of file counts as a read error here: a key line without its value line is
        // half a record, not the end of the data.
        if (st != VELOR_ER_NORMAL) return name_failed_read(fd, TARIFF_NAME, RATE_RECORD_LENGTH, VELOR_ER_READERR);

        rate_record work = *rec;
        // No writer puts a NUL into a rate line.
        const bool nul = key_line.find('\0') != std::string::npos || value_line.find('\0') != std::string::npos;
        st = nul ? VELOR_ER_SCANFERR : velor_columns::parse_line(&work, key_layout, key_line);
        if (st == VELOR_ER_NORMAL) st = velor_columns::parse_line(&work, value_layout(columns), value_line);
        // A line without its newline is READERR, any other field SCANFERR.
        if (st != VELOR_ER_NORMAL && st != VELOR_ER_READERR) st = VELOR_ER_SCANFERR;
        if (st != VELOR_ER_NORMAL) return name_failed_read(fd, TARIFF_NAME, RATE_RECORD_LENGTH, st, true);
        // Tested only after both lines are parsed, so damage in a deleted record still stops the
        // reading.
        if (work.deleted != 0) continue;
        *rec = work;
        return VELOR_ER_NORMAL;
    }
}

// On entry rec holds what to look for, and on success the first match in file order; otherwise it
// is left alone. The search starts at the beginning wherever the descriptor stood, and a damaged
// record ahead of the match ends it with that error.
status_code velor_read_eq_rates(int fd, rate_record* rec, int mode)
{
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        return velor_report_syserr(VELOR_ER_POSERR, TARIFF_NAME);
    }
    rate_record candidate{};
    for (;;) {
        const status_code st = velor_read_rates(fd, &candidate);
        if (st == VELOR_ER_EOF) return VELOR_ER_RNF;
        if (st != VELOR_ER_NORMAL) return st;
        if (velor_field_view(candidate.name) != velor_field_view(rec->name)) continue;
        // The name must agree in either mode; RATE_MATCH_KEY also wants the type and all four
        // keys. Another mode matches nothing and ends in VELOR_ER_RNF.
        const bool match = mode == RATE_MATCH_NAME ||
                           (mode == RATE_MATCH_KEY && candidate.type == rec->type && candidate.key1 == rec->key1 &&
                            candidate.key2 == rec->key2 && candidate.key3 == rec->key3 && candidate.key4 == rec->key4);
        if (!match) continue;
        *rec = candidate;
        return VELOR_ER_NORMAL;
    }
}

// Opens the file for this one search and closes it whether or not a record was found; rec is used
// as in velor_read_eq_rates.
status_code velor_get_rate(rate_record* rec, int mode)
{
    int fd = -1;
    status_code st = velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_TARIFF);
    if (st != VELOR_ER_NORMAL) return st;
    st = velor_read_eq_rates(fd, rec, mode);
    ::close(fd);
    return st;
}
