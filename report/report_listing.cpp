// Listing lines: the rules every listing shares. A value is never cut to
// fit its field: a number cut to its first digits reads as another number,
// so an over-wide value fills its field with '*' and is reported.
#include "report_listing.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <vector>
#include "desc_scanner.h"
#include "report_fields.h"
#include "report_files.h"
#include "report_messages.h"
#include "velor/csv.h"
#include "velor/datafile.h"
#include "velor/maps.h"
#include "velor/timestamp.h"

namespace {

// Ties a map to what a look-up needs: the row type that turns a row number into an offset, the id
// for the seek, the name for messages and the report_state member holding the descriptor.
struct map_file {
    int row_type;
    data_file_id id;
    const char* name;
    int report_files::*fd;
};

// The last element is a pointer to member, not a descriptor, so rpt_map_name takes the descriptor
// out of report_state at the time of each look-up. A new map_kind needs a case here and one in
// read_name.
map_file map_of(map_kind kind)
{
    switch (kind) {
    case map_kind::shift: return {VELOR_ROW_SHIFT, VELOR_FID_SHIFT, "A_shift.sys", &report_files::shift};
    case map_kind::queue: return {VELOR_ROW_QUEUE_MAP, VELOR_FID_QUEUEMAP, "A_queuemap.sys", &report_files::queuemap};
    case map_kind::terminal:
        return {VELOR_ROW_TERM_PARAM, VELOR_FID_TERM_PAR, "A_term_par.sys", &report_files::term_par};
    case map_kind::package: return {VELOR_ROW_IMAGE_MAP, VELOR_FID_IMGMAP, "A_imgmap.sys", &report_files::imgmap};
    case map_kind::odb_user: return {VELOR_ROW_ODB_USER, VELOR_FID_ODB_USER, "A_odb_user.sys", &report_files::odb_user};
    case map_kind::odb_base: return {VELOR_ROW_ODB_BASE, VELOR_FID_ODB_BASE, "A_odb_base.sys", &report_files::odb_base};
    }
    // Reached only by a value outside map_kind; the member pointer is still a real one, so the
    // access through it in rpt_map_name stays valid.
    return {0, 0, "", &report_files::shift};
}

// Reads one record at the descriptor's current position, so rpt_map_name has to seek first. The
// name is copied before the status is looked at and counts only when the status is
// VELOR_ER_NORMAL.
status_code read_name(map_kind kind, int fd, std::string* name)
{
    switch (kind) {
    case map_kind::shift: {
        shift_record r{};
        const status_code st = velor_read_shift(fd, &r);
        *name = r.shift_name;
        return st;
    }
    case map_kind::queue: {
        queue_map_record r{};
        const status_code st = velor_read_queue_map(fd, &r);
        *name = r.queue_name;
        return st;
    }
    case map_kind::terminal: {
        term_param_record r{};
        const status_code st = velor_read_term_param(fd, &r);
        *name = r.terminal_name;
        return st;
    }
    case map_kind::package: {
        image_map_record r{};
        const status_code st = velor_read_image_map(fd, &r);
        *name = r.package_name;
        return st;
    }
    case map_kind::odb_user: {
        odb_user_record r{};
        const status_code st = velor_read_odb_user(fd, &r);
        *name = r.db_user_name;
        return st;
    }
    case map_kind::odb_base: {
        odb_base_record r{};
        const status_code st = velor_read_odb_base(fd, &r);
        *name = r.base_name;
        return st;
    }
    }
    return VELOR_ER_READERR;
}

// Digit groups of the integer part, the sign left in front of them.
std::string group_digits(const std::string& integer, char separator)
{
    // Whatever precedes the first digit is set aside, so that a minus sign is not counted as a
    // digit. With ',' the text "-1234567" gives "-" and "1234567"; a separator goes in where 6 and
    // where 3 digits remain, which makes "-1,234,567".
    std::size_t first = 0;
    while (first < integer.size() && (integer[first] < '0' || integer[first] > '9')) ++first;
    const std::string digits = integer.substr(first);
    std::string out = integer.substr(0, first);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

// A stamp that stands for "no bound" converts to no date: it prints as it is.
bool unbounded(const std::string& stamp) { return stamp == "00000000000000" || stamp == "99999999999999"; }

// Rewrites a 14-digit stamp in the form that the part's time_format bits select. Without a
// conversion, or when the conversion fails, the value stays as it came in.
status_code format_time(const out_node& part, std::string* value)
{
    const std::uint32_t format = part.attributes & rpt_attr::time_format;
    date_format_code code = 0;
    switch (format) {
    case rpt_attr::sort_d: code = VELOR_DATE_YMD; break;
    case rpt_attr::unix_dt: code = VELOR_DATE_ASCTIME; break;
    case rpt_attr::unix_d: code = VELOR_DATE_WEEKDAY; break;
    case rpt_attr::vms_dt: code = VELOR_DATE_DMY_HMS; break;
    case rpt_attr::vms_d: code = VELOR_DATE_DMY; break;
    default: return RPT_ER_NORMAL;  // sort_dt: the stamp as it is
    }
    if (unbounded(*value)) return RPT_ER_NORMAL;
    char out[VELOR_DATE_BUFSIZE] = {};
    const status_code st = velor_ascii_to_ascii(value->c_str(), VELOR_DATE_STAMP, out, sizeof out, code);
    if (st != VELOR_ER_NORMAL) {
        return velor_report(st, *value);
    }
    *value = out;
    return RPT_ER_NORMAL;
}

}  // namespace

// Seek and read share the file position of one descriptor, so two look-ups in the same map must
// not interleave. The listing flag softens only the steps after the row has been converted.
status_code rpt_map_name(map_kind kind, std::int32_t row, bool listing, std::string* name)
{
    const map_file m = map_of(kind);
    off_t offset = 0;
    const status_code conv = velor_row_to_offset(row, &offset, m.row_type);
    if (conv != VELOR_ER_NORMAL) {
        // The conversion is not a system call that leaves its reason in errno, so one is set here;
        // otherwise a value from some earlier call could show up in the report.
        errno = EINVAL;
        return velor_report_syserr(conv, m.name);
    }
    const int fd = report_state.*(m.fd);
    if (velor_lseek(fd, offset, SEEK_SET, nullptr, m.id) != VELOR_ER_NORMAL) {
        if (listing) {
            *name = "unknown";
            return RPT_ER_NORMAL;
        }
        return VELOR_ER_POSERR;
    }
    const status_code st = read_name(kind, fd, name);
    if (st != VELOR_ER_NORMAL) {
        if (listing) {
            *name = "unknown";
            return RPT_ER_NORMAL;
        }
        return velor_report(RPT_ER_READERR, m.name);
    }
    return RPT_ER_NORMAL;
}

// Marks each column a part covers and gives up at the first one already taken. Parts may touch: 0
// to 7 and 8 to 11 are valid together. A part of length 0 covers nothing and passes.
int rpt_valid_bodyparts(const std::vector<out_node>& body)
{
    std::vector<bool> used(RPT_LINE_MAX, false);
    for (const out_node& p : body) {
        // This must come before the marking loop, which indexes used by column. Column 1020 with
        // length 4 ends at 1024 and passes; length 5 is refused.
        if (p.column < 0 || p.length < 0 || p.column + p.length > RPT_LINE_MAX) return 0;
        for (int c = p.column; c < p.column + p.length; ++c) {
            if (used[c]) return 0;
            used[c] = true;
        }
    }
    return 1;
}

std::string rpt_part_name(std::int16_t code) { return desc_word_name(code); }

status_code rpt_check_body(const report_description& desc)
{
    if (desc.body_list.empty()) {
        return velor_report(RPT_ER_NULBODLIST);
    }
    // Delimited lines skip the layout check because rpt_build_line uses neither column nor length
    // for them.
    if (!desc.delimited && !rpt_valid_bodyparts(desc.body_list)) {
        return velor_report(RPT_ER_INVBODLIST);
    }
    return RPT_ER_NORMAL;
}

namespace {

// A cell a user's text can fill: every field but the statistics, the
// charges, the numbers of the record and the times the listing formats.
bool text_cell(std::int16_t code)
{
    // A code without a row in the field table falls through to the last line and counts as text.
    if (rpt_bodystat(code) || rpt_bodycost(code) || rpt_bodytime(code)) return false;
    const rpt_field_row* row = rpt_field_of(code);
    return !row || (!row->numeric && row->value != rpt_value::record_id);
}

}  // namespace

// Takes each part of the body in order through the same steps: raw value, number treatment, time
// format, then placement in the line. The fixed form writes into a blank buffer at the part's
// column, which is why the layout must have been checked before. overflow is only ever set to true
// here, so the caller has to clear it.
status_code rpt_build_line(const report_description& desc, const setup_node_record& setup, const listing_style& style,
                           const part_value_fn& value_of, std::string* line, bool* overflow)
{
    std::string fixed(RPT_LINE_MAX + 1, ' ');
    std::size_t end = 0;
    line->clear();
    bool first = true;
    for (const out_node& part : desc.body_list) {
        std::string value;
        status_code st = value_of(part, &value);
        if (st != RPT_ER_NORMAL) return st;

        // With charges_are_numbers off, a charge skips this whole block and prints as value_of
        // gave it, without radix, grouping or affixes.
        const bool number = rpt_bodystat(part.code) || (style.charges_are_numbers && rpt_bodycost(part.code));
        if (number) {
            // The raw value must carry a '.', whatever radix the setup record asks for, since the
            // split depends on it; "inf" and "nan" have none and end the line with BADRDX.
            const std::size_t dot = value.find('.');
            if (dot == std::string::npos) {  // not a finite number
                velor_type_error_message(RPT_ER_BADRDX);
                return RPT_ER_BADRDX;
            }
            // A zero radix_point falls back to '.', and a zero digit_separator turns grouping off
            // even if the part asks for it. With radix ',' and separator '.', "1234567.890"
            // becomes "1.234.567,890". The affixes go on last, so that grouping sees only sign and
            // digits.
            const char radix = setup.radix_point ? setup.radix_point : '.';
            std::string integer = value.substr(0, dot);
            if ((part.attributes & rpt_attr::digit_sep) && setup.digit_separator)
                integer = group_digits(integer, setup.digit_separator);
            value = integer + radix + value.substr(dot + 1);
            if (style.currency && (part.attributes & rpt_attr::mon_sym))
                value = std::string(setup.monprefix) + value + setup.monsuffix;
        }
        if (rpt_bodytime(part.code) && (st = format_time(part, &value)) != RPT_ER_NORMAL) return st;

        if (desc.delimited) {
            // A value holding the delimiter, a double quote or a line end
            // is quoted, so that it stays one field for the reader; a text
            // that a spreadsheet would run as a formula is shown as text.
            std::string field;
            if (text_cell(part.code))
                velor_csv_append_text(field, value, false, desc.delimit_str);
            else
                velor_csv_append(field, value, false, desc.delimit_str);
            if (!first) {
                // The field is measured after quoting and before it is appended, so the line never
                // passes 1024 characters. With 1000 in the line and a one-character delimiter, a
                // field of 23 still fits and one of 24 is refused.
                if (line->size() + desc.delimit_str.size() + field.size() >= RPT_LINE_MAX + 1) {
                    return velor_report(RPT_ER_OUTLENEX);
                }
                *line += desc.delimit_str;
            } else if (field.size() > RPT_LINE_MAX) {
                return velor_report(RPT_ER_OUTLENEX);
            }
            *line += field;
        } else {
            const std::size_t length = static_cast<std::size_t>(part.length);
            char* field = fixed.data() + part.column;
            // A value exactly as wide as its field fits. A wider one does not stop the line: the
            // remaining parts are still placed.
            if (value.size() > length) {
                std::memset(field, '*', length);
                std::fprintf(stderr,
                             "A_digest: the value of %s (%zu characters) does not fit its field of %zu at column %d\n",
                             rpt_part_name(part.code).c_str(), value.size(), length, part.column);
                *overflow = true;
            } else {
                // Right justification is the default, and left wins if both attributes are set.
                // Centering puts the odd blank on the right: 7 characters in a field of 10 get 1
                // blank before and 2 after. The subtraction cannot wrap, since wider values were
                // dealt with above.
                std::size_t lead = 0;
                if (part.attributes & rpt_attr::left)
                    lead = 0;
                else if (part.attributes & rpt_attr::center)
                    lead = (length - value.size()) / 2;
                else
                    lead = length - value.size();
                std::memcpy(field + lead, value.data(), value.size());
            }
            end = static_cast<std::size_t>(part.column) + length;
        }
        first = false;
    }
    if (!desc.delimited) *line = fixed.substr(0, end);
    return RPT_ER_NORMAL;
}

status_code rpt_write_line(std::FILE* out, const std::string& line)
{
    // An empty line passes the count check and writes just the newline. The stream may buffer, so
    // a full disk can show up only at a later write, flush or close; success here does not prove
    // that the line has reached the file.
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fputc('\n', out) == EOF) {
        // A listing file is named by its path; standard output is not a file.
        velor_report_failed_write(VELOR_ER_WRITEERR, fileno(out), "listing", errno);
        return VELOR_ER_WRITEERR;
    }
    return RPT_ER_NORMAL;
}

// Three decimals are printed even for a whole number, 2 giving "2.000", so in the C locale a
// finite sum of ordinary size has the '.' that rpt_build_line splits at.
std::string rpt_fixed3(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// Rounds to two decimals in the text only: 1234.5 gives "1234.50", while the sum itself keeps its
// full precision.
std::string rpt_fixed2(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

bool rpt_has_block(char type, velor_counter_block b)
{
    // A type the job table does not know has no entry and so carries no block, whichever one is
    // asked for.
    const velor_job_type* jt = velor_job_type_of(type);
    return jt != nullptr && jt->block == b;
}
