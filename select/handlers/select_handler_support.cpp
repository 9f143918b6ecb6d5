#include "select_handler_support.h"

#include <cstring>
#include <string_view>

#include "select_capacity_slots.h"
#include "select_last_proj.h"
#include "select_maps.h"
#include "select_closeout.h"
#include "select_match.h"
#include "select_output.h"
#include "select_prorate.h"
#include "select_shifts.h"
#include "velor/field_readers.h"
#include "velor/fields.h"
#include "velor/setup.h"

select_field_reader::select_field_reader(const select_input_record& record)
    : record_(record), cursor_(record.fields_text), status_(SELECT_ER_NORMAL), user_failure_(SELECT_ER_NULUSRNAM)
{
}

bool select_number_text(std::string_view text, bool is_float)
{
    const auto digit = [&text](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t digits = 0;
    for (; digit(i); ++i) ++digits;
    if (is_float && i < text.size() && text[i] == '.')
        for (++i; digit(i); ++i) ++digits;
    if (digits == 0) return false;
    if (is_float && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    return i == text.size();
}

namespace {

// Whether the field at cursor is whole (three length digits, its characters
// before the text's end) and holds a text that is not a number. An
// unreadable field is left to the library's reader, which names it; an
// empty one keeps the reader's rule (an error for an integer, 0 for a
// float).
bool not_a_number(const char* cursor, bool is_float)
{
    std::size_t n = 0;
    if (cursor[0] == '\0' || cursor[1] == '\0' || cursor[2] == '\0' || !velor_three_digit_length(cursor, &n))
        return false;
    if (n == 0 || strnlen(cursor + 3, n) != n) return false;
    return !select_number_text(std::string_view(cursor + 3, n), is_float);
}

}  // namespace

status_code select_get_integer(std::int32_t* value, const char* cursor, const char** next)
{
    if (not_a_number(cursor, false)) return SELECT_ER_BADACCREC;
    return velor_get_integer(value, cursor, next);
}

bool select_field_reader::number_or_unreadable(bool is_float, status_code failure)
{
    if (!not_a_number(cursor_, is_float)) return true;
    fail(failure);
    return false;
}

status_code select_field_reader::fail(status_code st)
{
    if (status_ == SELECT_ER_NORMAL) {
        status_ = st;
        velor_type_error_message(st, select_record_date(record_));
    }
    return status_;
}

status_code select_field_reader::text(char* field, std::size_t size, status_code failure)
{
    if (status_ != SELECT_ER_NORMAL) return status_;
    const char* next = nullptr;
    if (velor_get_string(field, size, cursor_, &next) != VELOR_ER_NORMAL) return fail(failure);
    cursor_ = next;
    return SELECT_ER_NORMAL;
}

status_code select_field_reader::integer(std::int32_t* value, status_code failure)
{
    if (status_ != SELECT_ER_NORMAL) return status_;
    if (!number_or_unreadable(false, failure)) return status_;
    const char* next = nullptr;
    if (velor_get_integer(value, cursor_, &next) != VELOR_ER_NORMAL) return fail(failure);
    cursor_ = next;
    return SELECT_ER_NORMAL;
}

status_code select_field_reader::long_integer(std::int32_t* value, status_code failure)
{
    if (status_ != SELECT_ER_NORMAL) return status_;
    if (!number_or_unreadable(false, failure)) return status_;
    const char* next = nullptr;
    if (velor_get_long_integer(value, cursor_, &next) != VELOR_ER_NORMAL) return fail(failure);
    cursor_ = next;
    return SELECT_ER_NORMAL;
}

status_code select_field_reader::real(float* value, status_code failure)
{
    if (status_ != SELECT_ER_NORMAL) return status_;
    if (!number_or_unreadable(true, failure)) return status_;
    const char* next = nullptr;
    if (velor_get_float(value, cursor_, &next) != VELOR_ER_NORMAL) return fail(failure);
    cursor_ = next;
    return SELECT_ER_NORMAL;
}

status_code select_field_reader::counter(float* value, bool is_float, status_code failure)
{
    status_code st;
    if (is_float) {
        st = real(value, failure);
    } else {
        std::int32_t n = 0;
        st = integer(&n, failure);
        if (st == SELECT_ER_NORMAL) *value = static_cast<float>(n);
    }
    if (st == SELECT_ER_NORMAL) select_check_negative(value, record_);
    return st;
}

void select_check_negative(float* value, const select_input_record& record)
{
    if (*value < 0.0f) {
        velor_type_error_message(SELECT_ER_NEGSTAT, select_record_date(record));
        *value = 0.0f;
    }
}

void select_check_negative(std::int32_t* value, const select_input_record& record)
{
    if (*value < 0) {
        velor_type_error_message(SELECT_ER_NEGSTAT, select_record_date(record));
        *value = 0;
    }
}

status_code select_write_piece(select_input_record& record, select_run_names& names, select_run_flags& flags,
                               select_proc_info_struct* piece, setup_node_record& setup, select_run_times& times,
                               bool check_shifts)
{
    shift_list shifts;
    audit_shift_list audits;
    status_code st = select_spread_shifts(piece, &shifts, times, &audits, flags);
    if (st != SELECT_ER_NORMAL && check_shifts) return st;
    if (flags.capacity) {
        st = select_spread_cap(piece, times);
        if (st != SELECT_ER_NORMAL) return st;
    }
    piece->user_stats = std::move(shifts);
    piece->user_audit_shifts = std::move(audits);
    select_update_files(record, names, flags, piece, setup, times);
    select_free_shifts(&piece->user_stats);
    select_free_audit_shifts(&piece->user_audit_shifts);
    return SELECT_ER_NORMAL;
}

void select_remove_entry(select_proc_info_struct* entry)
{
    if (entry->su_time)
        select_pop_su(entry);
    else
        select_delete_term(entry->terminal);
}

status_code select_note_last_project(const select_run_flags& flags, std::string_view user, std::string_view project,
                                     const char* stamp)
{
    if (!flags.last_project_method) return SELECT_ER_NORMAL;
    if (select_add_last_proj(user_last_proj_tree, user, project, stamp) != SELECT_ER_NORMAL)
        return velor_report(SELECT_ER_LPADD);
    return SELECT_ER_NORMAL;
}

void select_piece_hours(select_proc_info_struct* s)
{
    if (std::string_view(s->start_time) == std::string_view(s->end_time)) return;
    std::int32_t seconds = 0;
    if (select_sub_times(s->start_time, s->end_time, &seconds) != SELECT_ER_NORMAL) return;
    const float hours = static_cast<float>(seconds < 0 ? -seconds : seconds) / 3600.0f;
    if (s->win_time)
        s->current_stats[22] = hours;
    else if (s->su_time)
        s->current_stats[14] = hours;
    else if (s->con_time)
        s->current_stats[4] = hours;
    else if (s->no_time)
        s->current_stats[4] = 0.0f;
}

status_code select_null_terminal(const select_input_record& record, const select_run_flags& flags)
{
    if (flags.verbose) velor_type_error_message(SELECT_ER_NULUNKTRM, select_record_date(record));
    return SELECT_ER_NULUNKTRM;
}

const im_node* select_note_package(select_proc_info_struct* s, const char* image, const setup_node_record& setup,
                                   const select_run_flags& flags)
{
    const im_node* package = nullptr;
    if (setup.proprietary_software == 1 && image[0] != '\0') {
        package = select_get_im_node(image);
        if (package == nullptr && flags.add_images) {
            (void)select_update_im(image);
            package = select_get_im_node(image);
        }
    }
    if (package != nullptr) {
        s->package_offset = package->row;
        static_assert(sizeof s->package_name == sizeof package->package_name);
        std::memcpy(s->package_name, package->package_name, sizeof s->package_name);  // NUL-filled when loaded
    } else {
        s->package_offset = -1;
    }
    return package;
}

void select_close_image_piece(select_input_record& record, select_run_names& names, select_run_flags& flags,
                              select_proc_info_struct* s, setup_node_record& setup, select_run_times& times,
                              bool package, bool keep_empty_project)
{
    if (package) {
        const bool no_project = s->project_name[0] == '\0';
        select_update_files(record, names, flags, s, setup, times);
        if (keep_empty_project && no_project) s->project_name[0] = '\0';
    }
    select_add_shifts(&s->image_sum_stats, s->user_stats, 'S');
    select_free_shifts(&s->user_stats);
    if (flags.audit) {
        select_add_audit_shifts(&s->image_audit_shifts, s->user_audit_shifts, 'S');
        select_free_audit_shifts(&s->user_audit_shifts);
    }
}
