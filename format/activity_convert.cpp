/*
 * Turns raw activity records into formatted lines and, when a list stream is given, gathers the
 * first login of each user and day. One loop takes a record from the reader, unpacks it, builds
 * its cleaned fields and writes the line before it reads the next. The login list is held in
 * memory during that loop and written after it, so it grows with the number of users and days, not
 * with the file. The length check is a separate step that the conversion does not call itself.
 */
#include "activity_convert.h"

#include <cstring>
#include <ctime>
#include <new>
#include <sys/stat.h>
#include <sys/utsname.h>
#include "format_messages.h"
#include "raw_reader.h"
#include "text_clean.h"
#include "velor/accounting_record.h"
#include "velor/activity.h"
#include "velor/names.h"
#include "velor/timestamp.h"

namespace {

// The result is a view into s, so it is copied into a std::string wherever it has to outlive s.
std::string_view cut(std::string_view s, std::size_t max) { return s.substr(0, std::min(s.size(), max)); }

// On failure *yday keeps its old value, which format_update_lgiproj relies on for its starting
// values.
bool day_of_year(std::int32_t t, int* yday)
{
    std::time_t tt = t;
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return false;
    *yday = tm.tm_yday;
    return true;
}

// The project as it is written: the record's text when it passes the
// project name check, else empty (after the warning).
std::string checked_project(const activity_record& rec)
{
    std::string project(velor_activity_text(rec.project, sizeof rec.project));
    // The check sees the record's own text; cleaning comes after it, so it cannot turn a bad name
    // into one that passes.
    if (velor_test_if_valid(project.c_str(), VELOR_CLASS_PROJECT) == 1) return format_clean_text(project);
    velor_type_error_message(FRMT_ER_INVPROJECT, format_clean_text(project));
    return std::string();
}

accrec_activity fields_of(const activity_record& rec, const format_name_lookups& names)
{
    accrec_activity r;
    r.type = rec.activity_type;
    r.uid = rec.uid;
    r.gid = rec.gid;
    r.user = format_clean_text(format_user_name(names, rec.uid));
    r.group = format_clean_text(format_group_name(names, rec.gid));
    // The remaining fields keep their defaults, and the project is not checked, so such a record
    // causes no project warning.
    if (r.type == VELOR_ACT_X_END) return r;  // written in the shape of a logout
    r.project = checked_project(rec);
    r.line_speed = rec.line_speed;
    r.connection_type = rec.connection_type;
    r.port_part_1 = format_clean_text(velor_activity_text(rec.port_part_1, sizeof rec.port_part_1));
    r.port_part_2 = format_clean_text(velor_activity_text(rec.port_part_2, sizeof rec.port_part_2));
    // Other types leave the terminal empty and cost no device lookup.
    if (r.type == VELOR_ACT_LOGIN || r.type == VELOR_ACT_SWITCH)
        r.terminal = format_clean_text(format_terminal_name(names, rec.terminal_device));
    for (int i = 0; i < 4; ++i) r.counters[i] = rec.activity_counters[i];
    return r;
}

bool starts_a_login(std::int32_t type) { return type == VELOR_ACT_LOGIN || type == VELOR_ACT_X_START; }

}  // namespace

// First means first in file order, not earliest in time: if a 10:00 login is read before a 09:00
// login of the same day, the project of the 10:00 one stays.
status_code format_update_lgiproj(login_project_list& list, std::string_view user, std::string_view project,
                                  std::int32_t login_time)
{
    // This and the -2 below differ from each other and from every real day (0 to 365), so times
    // that cannot be converted never match and each such login gets its own entry.
    int day = -1;
    day_of_year(login_time, &day);
    // Cut before comparing, since the entries hold cut names; a longer name would otherwise never
    // match its own entry.
    std::string_view u = cut(user, VELOR_USER_NAME_LEN);
    for (const login_project_entry& e : list) {
        int d = -2;
        day_of_year(e.login_time, &d);
        if (e.user == u && d == day) return FRMT_ER_NORMAL;  // the first login of the day stays
    }
    try {
        list.push_back({std::string(u), std::string(cut(project, VELOR_PROJECT_NAME_LEN)), login_time});
    } catch (const std::bad_alloc&) {
        return FRMT_ER_LGIPROJLST;
    }
    return FRMT_ER_NORMAL;
}

status_code format_write_lgiproj(const login_project_list& list, std::string_view node, FILE* stream)
{
    // The field widths in the format only pad and never shorten, so the name must be cut here to
    // keep the columns aligned.
    std::string n(cut(node, VELOR_NODE_NAME_LEN));
    for (const login_project_entry& e : list) {
        std::string stamp = velor_julian_date(static_cast<std::time_t>(e.login_time));
        if (std::fprintf(stream, "%s %-*s %-*s %-*s\n", stamp.c_str(), static_cast<int>(VELOR_NODE_NAME_LEN), n.c_str(),
                         static_cast<int>(VELOR_USER_NAME_LEN), e.user.c_str(),
                         static_cast<int>(VELOR_PROJECT_NAME_LEN), e.project.c_str()) < 0)
            return VELOR_ER_WRITEERR;
    }
    return VELOR_ER_NORMAL;
}

status_code format_check_activity_file(int fd, const char* name)
{
    struct stat st {};
    // fstat leaves the file position alone, so the conversion can still start where the descriptor
    // stands.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return VELOR_ER_NORMAL;  // the reader reports what it finds
    if (st.st_size % static_cast<off_t>(VELOR_ACTIVITY_LEN) == 0) return VELOR_ER_NORMAL;
    velor_type_error_message(FRMT_ER_TORNFILE, name ? name : "", static_cast<long long>(st.st_size),
                             static_cast<int>(VELOR_ACTIVITY_LEN));
    return FRMT_ER_TORNFILE;
}

// A read failure ends the loop but still lets the list be written, while a failed write or a full
// memory returns at once without the list.
status_code format_proc_act_with(int in_fd, const char* name, FILE* out, FILE* list, const format_name_lookups& names)
{
    login_project_list logins;
    status_code result = FRMT_ER_NORMAL;
    // Read in blocks; a failure or a record cut short is reported with the
    // name of the file being read.
    format_record_reader reader(in_fd, name, VELOR_ACTIVITY_LEN);
    for (;;) {
        const unsigned char* raw = nullptr;
        const status_code st = reader.next(&raw);
        if (st == VELOR_ER_EOF) break;
        if (st != VELOR_ER_NORMAL) {  // printed by the reader
            result = st;
            break;
        }
        unsigned char bytes[VELOR_ACTIVITY_LEN];
        std::memcpy(bytes, raw, sizeof bytes);
        activity_record rec;
        velor_unpack_activity(bytes, &rec);
        accrec_activity r = fields_of(rec, names);
        std::string stamp = velor_julian_date(static_cast<std::time_t>(rec.activity_time));
        if (velor_write_activity_record(out, stamp, r) != VELOR_ER_NORMAL) {
            return velor_report_syserr(VELOR_ER_WRITEERR, ACTIVITY_OUTPUT_NAME);
        }
        // Without a list stream nothing is gathered. A login whose project failed the check still
        // counts as the day's first, with an empty project.
        if (list && starts_a_login(r.type) &&
            format_update_lgiproj(logins, r.user, r.project, rec.activity_time) != FRMT_ER_NORMAL) {
            return velor_report(FRMT_ER_LGIPROJLST);
        }
    }

    // The node name is asked for only when there are lines to write, so a file without logins
    // cannot fail on it.
    if (list && !logins.empty()) {
        utsname host{};
        if (uname(&host) != 0) {
            return velor_report(FRMT_ER_LGIPROJNODE);
        }
        if (format_write_lgiproj(logins, velor_activity_text(host.nodename, sizeof host.nodename), list) !=
            VELOR_ER_NORMAL) {
            return velor_report_syserr(VELOR_ER_WRITEERR, LGIPROJ_NAME);
        }
    }
    // Still holds the reader's failure, if there was one, even when the list was written well.
    return result;
}

status_code format_proc_act(int in_fd, const char* name, FILE* out, FILE* list)
{
    return format_proc_act_with(in_fd, name, out, list, format_host_lookups());
}
