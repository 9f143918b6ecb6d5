#include "proc_login.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "format_messages.h"
#include "format_output.h"
#include "linux_utmp.h"
#include "raw_reader.h"
#include "text_clean.h"
#include "velor/accounting_record.h"
#include "velor/io.h"
#include "velor/timestamp.h"

namespace {

// A fixed field up to its terminator, cut at the first of stops, as it is
// written.
std::string field_text(const char* text, std::size_t width, const char* stops)
{
    std::string_view t(text, strnlen(text, width));
    t = t.substr(0, std::min(t.size(), t.find_first_of(stops)));
    return format_clean_text(t);
}

void report_refused(const char* name, const format_login_entry& e)
{
    velor_type_error_message(FRMT_ER_LOGINFORMAT, name, 1, static_cast<int>(e.type), e.seconds, e.microseconds);
}

status_code convert(int fd, const char* name, FILE* out, const char* out_name, bool extended)
{
    // Both types read this system's one login record: its user and line are
    // kept as wide as it holds them (the 8 and 12 characters of a short wtmp
    // entry would bill a long login name to a name no user has).
    const std::size_t user_width = LINUX_UTMP_USER_LEN;
    const std::size_t line_width = LINUX_UTMP_LINE_LEN;
    raw_record_scanner reader(fd, name, format_login_layout(), format_scan_messages());
    const unsigned char* raw = nullptr;
    raw_record_scanner::frame kind = raw_record_scanner::frame::record;
    format_report_limit skipped;
    for (;;) {
        const status_code st = reader.next(&raw, &kind);
        if (st == VELOR_ER_EOF) break;
        if (st != VELOR_ER_NORMAL) return st;
        format_login_entry e;
        linux_utmp_decode(raw, &e);
        if (kind == raw_record_scanner::frame::foreign) {
            // A first record of no login form means a file of another
            // format; a later one a damaged record, which is passed over.
            if (reader.offset() == 0) {
                report_refused(name, e);
                return FRMT_ER_LOGINFORMAT;
            }
            if (skipped.count())
                velor_type_error_message(FRMT_ER_LOGINSKIPPED, reader.number(), name, static_cast<int>(e.type),
                                         e.seconds, e.microseconds, static_cast<long long>(LINUX_UTMP_RECORD_SIZE),
                                         reader.offset());
            continue;
        }
        if (!extended && e.seconds == 0) continue;

        // The short entry the record-type rule reads.
        velor_utmp_entry short_entry{};
        std::memcpy(short_entry.ut_user, e.user, strnlen(e.user, sizeof short_entry.ut_user));
        std::memcpy(short_entry.ut_line, e.line, strnlen(e.line, sizeof short_entry.ut_line));
        std::memcpy(short_entry.ut_id, e.id, strnlen(e.id, sizeof short_entry.ut_id));
        short_entry.ut_type = e.type;
        short_entry.ut_time = e.seconds;

        accrec_login r;
        r.user = field_text(e.user, user_width, " \t");
        r.line = field_text(e.line, line_width, " ");
        r.id = field_text(e.id, 3, " ");
        r.pid = e.pid;
        r.type = e.type;
        r.termination = e.termination;
        r.exit = e.exit;
        const std::string code = velor_get_record_type(&short_entry, ACCREC_KIND_UTMP);
        const status_code w =
            velor_write_login_record(out, velor_julian_date(static_cast<std::time_t>(e.seconds)), code.c_str(), r);
        if (w != VELOR_ER_NORMAL) return format_check_write(w, out_name);
    }
    status_code result = FRMT_ER_NORMAL;
    if (skipped.total() > 0) {
        velor_type_error_message(FRMT_ER_SKIPPEDRECS, skipped.total(), name);
        result = FRMT_ER_SKIPPEDRECS;
    }
    return format_worse_status(result, reader.summary());
}

}  // namespace

status_code format_proc_wtmp(int fd, const char* name, FILE* out, const char* out_name)
{
    return convert(fd, name, out, out_name, false);
}

status_code format_proc_wtmpx(int fd, const char* name, FILE* out, const char* out_name)
{
    return convert(fd, name, out, out_name, true);
}

status_code format_check_login_file(int fd, const char* name)
{
    std::vector<unsigned char> head;
    if (!format_file_of_another_format(fd, format_login_layout(), &head)) return VELOR_ER_NORMAL;
    format_login_entry e;
    linux_utmp_decode(head.data(), &e);
    report_refused(name, e);
    return FRMT_ER_LOGINFORMAT;
}
