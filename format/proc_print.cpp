/*
 * Turns print logs into one record of jobs and pages per printer and user. Logs are first added,
 * one format_proc_prt call each, to a table the caller owns, so several logs can share totals;
 * format_write_prt then walks that table and writes the records. Each job line is split into pages
 * and owner, checked against the total so far, and only then added.
 */
#include "proc_print.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

#include "format_messages.h"
#include "format_output.h"
#include "text_clean.h"
#include "velor/accounting_record.h"
#include "velor/io.h"
#include "velor/vocabulary.h"
#include "velor/timestamp.h"

namespace {
constexpr std::size_t line_max = 255;
// A printer name is read to at most this many characters: the selection
// keeps a printer as a queue of the queue map, whose names hold 32, and
// refuses a record whose printer is longer; cut here, the jobs are billed.
constexpr std::size_t PRINTER_NAME_LEN = VELOR_QUEUE_NAME_LEN;
}  // namespace

bool format_read_line(FILE* in, std::string& line)
{
    return velor_io::got_line(velor_io::read_line(in, &line, line_max));
}

// Does not check pages itself: format_proc_prt does so before the call, and another caller must
// too. Running out of memory is the one failure answered with false.
bool format_update_prt(format_prt_table& table, const char* user, const char* printer, float pages)
{
    try {
        const std::string pname(velor_field_view(printer, PRINTER_NAME_LEN));
        auto p = table.index.find(pname);
        if (p == table.index.end()) {
            // The index keeps positions, not pointers, because a growing vector moves its
            // elements; the third printer gets position 2.
            table.printers.push_back(format_prt_printer{pname, {}, {}});
            p = table.index.emplace(pname, table.printers.size() - 1).first;
        }
        format_prt_printer& node = table.printers[p->second];
        const std::string uname(velor_field_view(user, VELOR_USER_NAME_LEN));
        auto u = node.index.find(uname);
        if (u == node.index.end()) {
            node.users.push_back(format_prt_user{uname, 0, 0.0f});
            u = node.index.emplace(uname, node.users.size() - 1).first;
        }
        format_prt_user& entry = node.users[u->second];
        entry.pages += pages;
        entry.jobs += 1;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

// Whether a job's pages may be added to the user's total on the printer.
bool pages_acceptable(float pages, float total)
{
    // The finite test refuses NaN and infinity. The sum is made in double: 600000000 + 500000000
    // gives 1100000000, which is over the limit and refused.
    return std::isfinite(pages) && pages >= 0.0f &&
           static_cast<double>(total) + static_cast<double>(pages) <= FORMAT_PAGES_MAX;
}

// Looks up without inserting, so a refused job leaves no empty entry behind. The names must be cut
// and cleaned as format_update_prt receives them, or the total reads as 0.
float total_of(const format_prt_table& table, const std::string& printer, const std::string& user)
{
    const auto p = table.index.find(printer);
    if (p == table.index.end()) return 0.0f;
    const format_prt_printer& node = table.printers[p->second];
    const auto u = node.index.find(user);
    return u == node.index.end() ? 0.0f : node.users[u->second].pages;
}

}  // namespace

status_code format_proc_prt(FILE* log, const char* log_name, format_prt_table& table, const char* printer)
{
    const std::string name = log_name ? log_name : "";
    const std::string printer_name = format_clean_text(velor_field_view(printer, PRINTER_NAME_LEN));
    // The cut keeps the record's field; a printer of the same first 32
    // characters now shares this one's totals, which only this names.
    const bool cut = std::strlen(printer) > PRINTER_NAME_LEN;
    if (cut) velor_type_error_message(FRMT_ER_PRINTERCUT, name, format_clean_text(printer), printer_name);
    std::string line;
    std::string user;
    format_report_limit refused;
    long long number = 0;
    while (format_read_line(log, line)) {
        ++number;
        float pages = 0;
        char owner[line_max + 1] = {};
        if (std::sscanf(line.c_str(), "%f %255s", &pages, owner) != 2) {
            return velor_report(FRMT_ER_READPRTBUFF);
        }
        // The user is what follows the last colon: "a:b:carol" counts for "carol".
        const char* colon = std::strrchr(owner, ':');
        format_clean_text(colon ? velor_field_view(colon + 1, VELOR_USER_NAME_LEN) : "UNKNOWN", user);
        if (!pages_acceptable(pages, total_of(table, printer_name, user))) {
            if (refused.count()) {
                char count[line_max + 1] = {};
                // Takes the page count again as text, so the message shows it as the log spells
                // it.
                std::sscanf(line.c_str(), "%255s", count);
                velor_type_error_message(FRMT_ER_BADPAGES, name, number, format_clean_text(count));
            }
            continue;
        }
        if (!format_update_prt(table, user.c_str(), printer_name.c_str(), pages)) {
            return velor_report(FRMT_ER_PRTUPDATE);
        }
    }
    // Jobs added before the failure stay in the table.
    if (std::ferror(log)) {
        return velor_report_syserr(VELOR_ER_READERR, name);
    }
    // Refused jobs take precedence over a cut printer name, whose warning is already printed.
    if (refused.total() > 0) {
        return velor_report(FRMT_ER_SKIPPEDRECS, refused.total(), name);
    }
    return cut ? FRMT_ER_PRINTERCUT : VELOR_ER_NORMAL;
}

status_code format_write_prt(const format_prt_table& table, FILE* out)
{
    for (const auto& p : table.printers) {
        for (const auto& u : p.users) {
            accrec_print r;
            r.user = u.user;
            r.printer = p.name;
            r.jobs = u.jobs;
            r.pages = u.pages;
            // The clock is read for each record, so stamps within one run can differ.
            const status_code st = velor_write_print_record(out, velor_julian_date(std::time(nullptr)), r);
            if (st != VELOR_ER_NORMAL) return st;
        }
    }
    return VELOR_ER_NORMAL;
}
