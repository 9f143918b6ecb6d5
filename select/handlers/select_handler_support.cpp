/*
 * Checks number texts, takes the slow roads of the inline field reader, and writes or closes
 * pieces of usage. A read the inline code cannot settle is checked here, passed to the library
 * reader and, on failure, reported with the record's date. A piece goes through shift spreading,
 * optional capacity spreading and the file update, while an image's piece joins its session's
 * running sums. The piece's shift lists are the shared working state: they must be full when the
 * files are updated and are emptied afterwards.
 */
#include "select_handler_support.h"

#include <cassert>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "select_capacity_slots.h"
#include "select_last_proj.h"
#include "select_maps.h"
#include "select_closeout.h"
#include "select_match.h"
#include "select_output.h"
#include "select_output_state.h"
#include "select_prorate.h"
#include "select_shifts.h"
#include "velor/field_readers.h"
#include "velor/fields.h"
#include "velor/setup.h"

// One index walks over sign, digits, fraction and exponent, and the text passes when nothing is
// left over. So "12 " fails on its trailing blank, and "1.5" passes for a float but stops at the
// point for an integer.
bool select_number_text(std::string_view text, bool is_float)
{
    const auto digit = [&text](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t digits = 0;
    for (; digit(i); ++i) ++digits;
    if (is_float && i < text.size() && text[i] == '.')
        for (++i; digit(i); ++i) ++digits;
    // Digits on both sides of the point are counted together: "5." and ".5" pass, while "", "-"
    // and "." have none and fail.
    if (digits == 0) return false;
    if (is_float && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        // An exponent needs a digit of its own, so "1e" and "1e+" are refused.
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    return i == text.size();
}

namespace {

// A read the field lists forbid: a fault of the program, not of its input.
void misread(select_misread_hook hook, const char* what, const char* field)
{
    if (hook) {
        const std::string said = std::string(what) + (field ? std::string(": ") + field : std::string());
        hook(said.c_str());
        return;
    }
    // Without a hook a debug build stops here; with NDEBUG the assertion is empty and the misread
    // passes silently.
    assert(!"a field read that its record's list does not allow");
}

}  // namespace

void select_field_reader::then(accrec_fields list)
{
    // The old list's size must be added before the list is replaced. After a first list of 4
    // fields, position 2 of the next one is index 6 in the split.
    base_ += list_.size();
    list_ = list;
}

void select_field_reader::misread_at(select_misread_hook hook, accrec_fields list, std::size_t base, std::size_t next,
                                     std::size_t at, read_kind read)
{
    // The order of the tests matters: unnamed is the largest size_t and would also count as out of
    // the list, and list[at] may be used for a name only once the range test has passed.
    if (at == unnamed)
        misread(hook, "a read that names no field", nullptr);
    else if (at >= list.size())
        misread(hook, "a field out of the record's list", nullptr);
    else if (base + at != next)
        misread(hook, "a field out of turn", list[at].name);
    else if (!fits(read, list[at]))
        misread(hook, "a read of the wrong kind", list[at].name);
}

void select_field_reader::report_failure(status_code st, const select_input_record& record)
{
    velor_type_error_message(st, select_record_date(record));
}

void select_field_reader::report_string_error()
{
    velor_type_error_message(VELOR_ER_STRINGERR);  // the library reader's own word
}

const char* select_field_reader::cursor(const select_input_record& record, std::size_t i)
{
    // The split keeps where the text begins, but the library reader starts at the length in front
    // of it, three bytes earlier. An index past the last split field points it at the unreadable
    // spot, so that it meets the fault itself.
    const std::size_t at = i < record.field_count ? record.fields[i].at - 3u : record.unreadable_at;
    return record.fields_text + at;
}

bool select_field_reader::not_a_number(const select_input_record& record, std::size_t i, bool real)
{
    // Empty fields, and those without a digit length, skip the text check and are left to the
    // library reader to judge.
    return i < record.field_count && record.fields[i].digit_length && record.fields[i].size > 0 &&
           !select_number_text(field_text(record, i), real);
}

bool select_field_reader::general_integer(const select_input_record& record, std::size_t i, bool long_form,
                                          std::int32_t* value)
{
    if (not_a_number(record, i, false)) return false;
    const char* next = nullptr;
    const status_code st = long_form ? velor_get_long_integer(value, cursor(record, i), &next)
                                     : velor_get_integer(value, cursor(record, i), &next);
    return st == VELOR_ER_NORMAL;
}

bool select_field_reader::general_real(const select_input_record& record, std::size_t i, float* value)
{
    if (not_a_number(record, i, true)) return false;
    const char* next = nullptr;
    return velor_get_float(value, cursor(record, i), &next) == VELOR_ER_NORMAL;
}

// An integer counter is read into a local first, so a failed read leaves the caller's value alone.
// A negative figure is no failure: -5 is reported, becomes 0, and the status stays normal.
status_code select_field_reader::counter(std::size_t at, float* value, bool is_float, status_code failure)
{
    status_code st;
    if (is_float) {
        st = real(at, value, failure);
    } else {
        std::int32_t n = 0;
        st = integer(at, &n, failure);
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

status_code select_write_piece(select_input_record& record, select_run_context& run, select_proc_info_struct* piece,
                               bool check_shifts)
{
    shift_list shifts;
    audit_shift_list audits;
    status_code st = select_spread_shifts(run, piece, &shifts, &audits);
    // Without check_shifts a failed spreading does not stop the write, which goes on with whatever
    // the lists then hold.
    if (st != SELECT_ER_NORMAL && check_shifts) return st;
    if (run.flags.capacity) {
        st = select_spread_cap(run, piece);
        if (st != SELECT_ER_NORMAL) return st;
    }
    // The lists are handed to the piece after both spreadings, so an early return above leaves its
    // own lists unreplaced.
    piece->user_stats = std::move(shifts);
    piece->user_audit_shifts = std::move(audits);
    select_update_files(run, record, piece);
    select_free_shifts(&piece->user_stats);
    select_free_audit_shifts(&piece->user_audit_shifts);
    return SELECT_ER_NORMAL;
}

status_code select_note_last_project(select_run_context& run, std::string_view user, std::string_view project,
                                     const char* stamp)
{
    if (!run.flags.last_project_method) return SELECT_ER_NORMAL;
    if (select_add_last_proj(run.output->last_proj, user, project, stamp) != SELECT_ER_NORMAL)
        return velor_report(SELECT_ER_LPADD);
    return SELECT_ER_NORMAL;
}

void select_piece_hours(select_proc_info_struct* s)
{
    // Equal stamps, or a failed subtraction below, leave the statistics untouched, even with
    // no_time set.
    if (std::string_view(s->start_time) == std::string_view(s->end_time)) return;
    std::int32_t seconds = 0;
    if (select_sub_times(s->start_time, s->end_time, &seconds) != SELECT_ER_NORMAL) return;
    // The sign is dropped, so the order of the two stamps does not matter: 5400 or -5400 seconds
    // both give 1.5 hours.
    const float hours = static_cast<float>(seconds < 0 ? -seconds : seconds) / 3600.0f;
    // The first flag set wins, and one slot at most is written; no_time clears the same slot that
    // con_time fills.
    if (s->win_time)
        s->current_stats[22] = hours;
    else if (s->su_time)
        s->current_stats[14] = hours;
    else if (s->con_time)
        s->current_stats[4] = hours;
    else if (s->no_time)
        s->current_stats[4] = 0.0f;
}

// The status is returned whether or not it was printed, so verbose changes the messages and not
// the outcome.
status_code select_null_terminal(const select_input_record& record, const select_run_flags& flags)
{
    if (flags.verbose) velor_type_error_message(SELECT_ER_NULUNKTRM, select_record_date(record));
    return SELECT_ER_NULUNKTRM;
}

const im_node* select_note_package(select_run_context& run, select_proc_info_struct* s, const char* image)
{
    const im_node* package = nullptr;
    if (run.setup.proprietary_software == 1 && image[0] != '\0') {
        package = select_get_im_node(run, image);
        // The result of the addition is ignored because the second lookup decides: if the image is
        // still not found, the row becomes -1.
        if (package == nullptr && run.flags.add_images) {
            (void)select_update_im(run, image);
            package = select_get_im_node(run, image);
        }
    }
    if (package != nullptr) {
        s->package_offset = package->row;
        // The copy takes the whole array, so both names must have the same size or it would run
        // past one of them.
        static_assert(sizeof s->package_name == sizeof package->package_name);
        std::memcpy(s->package_name, package->package_name, sizeof s->package_name);  // NUL-filled when loaded
    } else {
        // The package name is left as it was, so row -1 is what tells that there is no package.
        s->package_offset = -1;
    }
    return package;
}

const im_node* select_note_package(select_run_context& run, select_proc_info_struct* s, std::string_view image)
{
    if (run.setup.proprietary_software != 1 || image.empty()) {
        s->package_offset = -1;
        return nullptr;
    }
    char text[sizeof select_input_record::fields_text];  // a field is never longer than the text it is in
    const std::size_t n = std::min(image.size(), sizeof text - 1);
    std::memcpy(text, image.data(), n);
    text[n] = '\0';
    // The array converts to const char*, which selects the other overload; passing a string_view
    // here would call this function again without end.
    return select_note_package(run, s, text);
}

void select_join_image_sums(select_proc_info_struct* s)
{
    // This is a reference to the session's own list, not a copy, so after the swap below it names
    // the list that was traded in.
    const shift_list& piece = s->user_stats;
    const auto rows_ascend = [&piece] {
        // Equal rows count as not ascending: offsets 2, 5, 9 may be swapped in, while 2, 5, 5 must
        // go through the merge. An empty list or a single row passes.
        for (std::size_t i = 1; i < piece.size(); ++i)
            if (piece[i - 1].offset >= piece[i].offset) return false;
        return true;
    };
    // Merged into no sums, rows that ascend one node each are copied as
    // they stand: the lists trade places instead (a session's first piece).
    if (s->image_sum_stats.empty() && rows_ascend())
        std::swap(s->image_sum_stats, s->user_stats);
    else
        select_add_shifts(&s->image_sum_stats, piece, 'S');
    select_free_shifts(&s->user_stats);
}

void select_close_image_piece(select_input_record& record, select_run_context& run, select_proc_info_struct* s,
                              bool package, bool keep_empty_project)
{
    if (package) {
        // Noted before the write, since the project name may be filled in by the time it is tested
        // again.
        const bool no_project = s->project_name[0] == '\0';
        // The write has to come before the join, which empties the shift list that the write
        // needs.
        select_update_files(run, record, s);
        if (keep_empty_project && no_project) s->project_name[0] = '\0';
    }
    select_join_image_sums(s);
    if (run.flags.audit) {
        select_add_audit_shifts(&s->image_audit_shifts, s->user_audit_shifts, 'S');
        select_free_audit_shifts(&s->user_audit_shifts);
    }
}
