/*
 * Converts audit records to fixed-width text lines and back, driven by column tables that are
 * built at compile time. The first line of a record carries the type letter: 'A' marks the header
 * record, which uses three columns, and a job type may be followed by portion lines laid out by
 * its entry in velor_job_types. Reading parses the first line and then derives from type and count
 * how many portion lines follow. Writing builds the whole record in one string before it touches
 * the file, so running out of memory while formatting writes nothing.
 */
#include "velor/audit.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>
#include "velor/record_lines.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/job_types.h"

namespace {

using velor_columns::column;
using velor_columns::layout;
using A = audit_record;
using P = audit_shift_portion;

// The uid and gid columns are five characters wide, so 99999 is the largest figure they hold.
constexpr long long ID_COLUMN_MAX = 99999;

constexpr column header_columns[] = {
    VCOL_CHAR(A, type, 0),
    VCOL_ZINT(A, version, 1, 2),
    VCOL_ZINT(A, portion_count, 3, 5),
};
constexpr layout header_layout{header_columns, VELOR_AUDIT_LINE_LEN};

// The columns adjoin: project at 114 with width 96 ends where user starts, at 210. Widening one
// moves those after it and changes the file format.
constexpr column line1_columns[] = {
    VCOL_CHAR(A, type, 0),
    VCOL_ZINT(A, version, 1, 2),
    VCOL_ZINT(A, portion_count, 3, 5),
    VCOL_WORD(A, reserved_name_1, 8, 16),
    VCOL_WORD(A, reserved_name_2, 24, 16),
    VCOL_WORD(A, node, 40, 64),
    VCOL_ZINT(A, uid, 104, 5),
    VCOL_ZINT(A, gid, 109, 5),
    VCOL_WORD(A, project, 114, 96),
    VCOL_WORD(A, user, 210, 32),
    VCOL_INT(A, queue_row, 242, 12),
    VCOL_INT(A, package_row, 254, 12),
    VCOL_INT(A, reserved_row, 266, 12),
    VCOL_INT(A, terminal_row, 278, 12),
};
constexpr layout line1_layout{line1_columns, VELOR_AUDIT_LINE_LEN};

// A portion line: shift row, then the two stamps and the type's counters
// from offset 40; plot portions have no stamps and their counters from
// offset 12.
struct portion_line {
    // The three extra places are for the shift row and the two stamps.
    std::array<column, VELOR_COUNTER_SLOTS + 3> columns;
    std::size_t count;
};

// Entries stand in the order of velor_job_types, because portion_layout picks one by the job
// type's index.
constexpr std::array<portion_line, VELOR_JOB_TYPE_COUNT> portion_lines = [] {
    std::array<portion_line, VELOR_JOB_TYPE_COUNT> lines{};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const velor_job_type& jt = velor_job_types[i];
        portion_line& line = lines[i];
        std::size_t n = 0;
        line.columns[n++] = VCOL_INT(P, shift_row, 0, 12);
        std::uint16_t values_at = 12;
        if ((jt.flags & VELOR_JT_PLOT) == 0) {
            line.columns[n++] = VCOL_TRIM(P, portion_start, 12, 14);
            line.columns[n++] = VCOL_TRIM(P, portion_end, 26, 14);
            values_at = 40;
        }
        // The counters go in behind the n columns already set, and the returned number of columns
        // completes the count.
        n += velor_counter_columns(jt, values_at, offsetof(P, counters), line.columns.data() + n);
        line.count = n;
    }
    return lines;
}();

constexpr auto portion_layouts = velor_columns::velor_layouts_of(portion_lines, VELOR_AUDIT_PORTION_LEN);

// The portion line of a job type that carries portion lines, else nullptr.
const layout* portion_layout(char type)
{
    const velor_job_type* jt = velor_job_type_of(type);
    if (jt == nullptr || jt->audit_lines == velor_audit_lines::none) return nullptr;
    return &portion_layouts[velor_job_type_index(*jt)];
}

// Types whose records carry one portion line per portion.
bool one_line_per_portion(char type)
{
    const velor_job_type* jt = velor_job_type_of(type);
    return jt != nullptr && jt->audit_lines == velor_audit_lines::per_portion;
}

// Only reports; the record keeps its id. It expects an id that id_fits refused, so the sign alone
// tells which bound was passed: 123456 is reported as written as 99999.
void report_clamped_id(const char* what, std::int32_t id, const char* user, std::size_t cap)
{
    std::string text = std::string(what) + " " + std::to_string(id) + " of user " +
                       std::string(velor_field_view(user, cap)) + " written as " +
                       std::to_string(id < 0 ? -9999 : ID_COLUMN_MAX);
    velor_type_error_message(VELOR_ER_NUMERIC, text);
}

// The lower bound is -9999 because the minus sign takes one of the five characters.
bool id_fits(std::int32_t id) { return id >= -9999 && id <= ID_COLUMN_MAX; }

status_code read_portions(int fd, audit_record* rec)
{
    using velor_records::as_read_status;
    using velor_records::read_line;
    const layout* lay = portion_layout(rec->type);
    if (lay == nullptr) return VELOR_ER_NORMAL;  // W: no portion line
    // L and P carry exactly one line; the others as many as line 1 says, and
    // at least the one line their writer always writes.
    const std::int32_t lines = one_line_per_portion(rec->type) && rec->portion_count > 1 ? rec->portion_count : 1;
    // A per-portion record with a count of 0 still has its one line read, which moves the
    // descriptor to the next record, but the text is not parsed and the portion stays zeroed.
    const bool fill = !one_line_per_portion(rec->type) || rec->portion_count >= 1;
    std::string line;
    for (std::int32_t i = 0; i < lines; ++i) {
        status_code s = read_line(fd, line, VELOR_AUDIT_PORTION_LEN, false);
        if (s != VELOR_ER_NORMAL) return s;
        rec->portions.push_back(audit_shift_portion{});
        if (!fill) continue;
        s = as_read_status(velor_columns::parse_line(&rec->portions.back(), *lay, line));
        if (s != VELOR_ER_NORMAL) return s;
    }
    return VELOR_ER_NORMAL;
}

}  // namespace

bool velor_is_audit_type(char type) { return type == 'A' || velor_job_type_of(type) != nullptr; }

status_code velor_create_audit(int truncate)
{
    return velor_create_record_file(VELOR_FID_AUDIT_NOCHECK, "A_audit.dat", truncate != 0, [](int fd) {
        audit_record header{};
        header.type = 'A';
        header.version = VELOR_AUDIT_VERSION;
        // The write sets portion_count to 1 itself, so the header leaves it out.
        return velor_write_audit(fd, &header, VELOR_MODE_IN_PLACE);
    });
}

// Parses straight into rec, so after a failure rec can hold a mix of new and old values.
status_code velor_read_audit(int fd, audit_record* rec)
{
    using velor_records::as_read_status;
    using velor_records::read_line;
    if (rec == nullptr) return VELOR_ER_READERR;
    std::string line;
    status_code s = read_line(fd, line, VELOR_AUDIT_LINE_LEN, true);
    if (s != VELOR_ER_NORMAL) return s;
    // Checked on the raw line, so an unknown letter leaves rec untouched.
    if (!velor_is_audit_type(line[0])) return VELOR_ER_INVJOBTYPE;

    rec->portions.clear();
    try {
        // For a header, the fields outside its three columns keep whatever the caller had in them.
        if (line[0] == 'A') return as_read_status(velor_columns::parse_line(rec, header_layout, line));
        s = as_read_status(velor_columns::parse_line(rec, line1_layout, line));
        if (s != VELOR_ER_NORMAL) return s;
        return read_portions(fd, rec);
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
}

status_code velor_write_audit(int fd, audit_record* rec, int mode)
{
    if (rec == nullptr || !velor_is_audit_type(rec->type)) return VELOR_ER_INVJOBTYPE;
    const char type = rec->type;
    const layout* lay = portion_layout(type);
    // A type with a portion line needs at least one portion, since portions[0] is read below
    // without another check.
    if (lay != nullptr && rec->portions.empty()) return VELOR_ER_INVRECTYPE;

    std::int32_t count = 1;
    if (one_line_per_portion(type)) {
        if (rec->portions.size() > static_cast<std::size_t>(VELOR_AUDIT_MAX_PORTIONS)) return VELOR_ER_INVRECTYPE;
        count = static_cast<std::int32_t>(rec->portions.size());
    }

    std::string record;
    try {
        rec->portion_count = count;
        if (type == 'A') {
            record = velor_columns::format_line(rec, header_layout);
        } else {
            // An id that is too wide is reported but does not stop the write.
            if (!id_fits(rec->uid)) report_clamped_id("uid", rec->uid, rec->user, sizeof rec->user);
            if (!id_fits(rec->gid)) report_clamped_id("gid", rec->gid, rec->user, sizeof rec->user);
            record.reserve(VELOR_AUDIT_LINE_LEN + static_cast<std::size_t>(count) * VELOR_AUDIT_PORTION_LEN);
            velor_columns::append_line(record, rec, line1_layout);
            if (lay != nullptr) {
                const std::size_t lines = static_cast<std::size_t>(one_line_per_portion(type) ? count : 1);
                for (std::size_t i = 0; i < lines; ++i) velor_columns::append_line(record, &rec->portions[i], *lay);
            }
        }
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
    return velor_write_locked(fd, record, mode, "A_audit.dat", false);
}
