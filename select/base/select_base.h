// The records every layer of the selection program shares: the run's names,
// flags and times (held by the run context of select_run_context.h, which
// is only declared here), one parsed input line and the signature of the
// handler that takes it, and the session record that the session table
// holds and the spreading, output and close-out code read and fill.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>
#include "select_counters.h"
#include "velor/status.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

struct setup_node_record;
struct select_run_context;

struct select_run_names {
    char verb_name[32] = {};
    node_name_field node_name = {};
    std::int32_t node_name_length = 0;
};

struct select_run_flags {
    std::int32_t add_accounts = 0;
    std::int32_t add_images = 0;
    std::int32_t audit = 0;
    std::int32_t capacity = 0;
    std::int32_t select_verb = 0;
    std::int32_t group_method = 0;
    std::int32_t last_project_method = 0;
    std::int32_t statistics = 0;
    std::int32_t verbose = 0;
    std::int32_t zero_all = 0;
    std::int32_t zero_node = 0;
};

// Stamps are 14-character yyyymmddhhmmss texts, terminated, so that text
// comparison orders them in time.
struct select_run_times {
    velor_field<VELOR_STAMP_LEN> first_valid_stamp = {};
    velor_field<VELOR_STAMP_LEN> last_valid_stamp = {};
    velor_field<VELOR_STAMP_LEN> since_stamp = {};
    velor_field<VELOR_STAMP_LEN> before_stamp = {};
    velor_field<VELOR_DATE_LEN> since_date = {};
    velor_field<VELOR_DATE_LEN> before_date = {};
    velor_field<VELOR_STAMP_LEN> ignore_after_bound = {};
    velor_field<VELOR_STAMP_LEN> ignore_before_bound = {};
    std::int32_t since_time = 0;
    std::int32_t before_time = 0;
};

// The one debug trace, on standard output. That stream is fully buffered
// when it goes to a file, while every message on standard error is written
// at once after a flush of standard output: a trace's flush therefore
// decides only when its bytes reach the file, never their order among the
// messages. Each trace keeps the flush it has always had, so that what a
// reader following the file sees, or what a run stopped by a signal leaves
// in it, stays as it was.
enum class select_flush {
    none,    // left in the buffer until the next flush
    after,   // flushed when printed
    around,  // flushed before and after
};
// Prints format with its arguments on standard output, whatever the switches.
void select_debug_print(select_flush flush, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same when on (a debug switch) is set; without a flush it flushes around.
// The switch is tested in line: the trace sits on the record loop's paths,
// and a call with its arguments for every record would cost more than the
// work around it. (GCC hands the arguments on with __builtin_va_arg_pack,
// which only a function always inlined may use.)
__attribute__((always_inline, format(printf, 2, 3))) inline void select_debug(std::int32_t on, const char* format, ...)
{
    if (on) select_debug_print(select_flush::around, format, __builtin_va_arg_pack());
}
__attribute__((always_inline, format(printf, 3, 4))) inline void select_debug(std::int32_t on, select_flush flush,
                                                                              const char* format, ...)
{
    if (on) select_debug_print(flush, format, __builtin_va_arg_pack());
}
// One readable length-prefixed field of an input line.
struct select_record_field {
    std::uint16_t at = 0;  // its text's offset in fields_text
    std::uint16_t size = 0;
    // Its three length characters are digits (the library's readers also
    // take a length that strtol reads, such as " 12"). Whether its text is
    // a number is asked only by a read that the plain number road refuses.
    bool digit_length = true;
};
// Every field is at least its three length characters.
inline constexpr std::size_t SELECT_RECORD_FIELDS_MAX = 495 / 3;

// One parsed input line.
struct select_input_record {
    velor_field<VELOR_STAMP_LEN> stamp = {};  // the line's stamp, or the last in-sequence stamp when aligned
    // The line's own stamp in date form 1 (read through select_record_date):
    // only messages show it, so the record loop leaves it to be made from
    // the stamp (date_text_due) when that needs no time conversion.
    mutable char date_text[25] = {};
    mutable bool date_text_due = false;
    char system_type = 0;
    char record_type = 0;
    char fields_text[496] = {};  // the length-prefixed fields, up to the first blank
    // The fields of fields_text, split once when the line is read (see
    // select_parse_line): the first field_count are readable, in order;
    // the field after them is not (its length or text runs past the text's
    // end), and a handler never reaches one beyond that.
    std::uint8_t field_count = 0;
    std::uint16_t unreadable_at = 0;  // where the field after them begins
    std::array<select_record_field, SELECT_RECORD_FIELDS_MAX> fields{};
};

// The record's date_text, made first when it is due.
const char* select_record_date(const select_input_record& record);

using select_record_handler = status_code (*)(select_input_record& record, select_run_context& run);

// Every handler reports, when reached, through the run's hook (tests of
// the dispatch); nothing is printed.
using select_dispatch_hook = void (*)(const char* handler, const select_input_record& record);
status_code select_dispatch_reached(select_run_context& run, const char* handler, const select_input_record& record);

// Where a handler's reader reports a read that its record's field list does
// not allow (tests of the handlers and the reader); the read and the field,
// in words.
using select_misread_hook = void (*)(const char* what);

// One shift row's portion of a piece of usage.
//
// A session gathers the portions of all its processes into one node per
// row, thousands of them on a busy terminal, each a few clock ticks: added
// as plain floats, most of each small portion would fall below the last
// bit of the growing total. The merge therefore keeps in carry what stats
// could not hold: stats is always the exact sum rounded once, and nothing
// else needs to read carry.
struct shift_node {
    float fraction = 0.0f;
    std::int32_t offset = 0;  // shift row
    select_counter_block stats{};
    select_counter_block carry{};
};

// One shift occurrence's portion of a piece, for the audit record.
struct select_audit_portion {
    float fraction = 0.0f;
    std::int32_t offset = 0;  // shift row
    velor_field<VELOR_STAMP_LEN> portion_start = {};
    velor_field<VELOR_STAMP_LEN> portion_end = {};
    velor_field<VELOR_STAMP_LEN> shift_start = {};
    velor_field<VELOR_STAMP_LEN> shift_end = {};
    select_counter_block stats{};
    select_counter_block carry{};  // as in shift_node
};

using shift_list = std::vector<shift_node>;
using audit_shift_list = std::vector<select_audit_portion>;

struct hash_node;
struct select_proc_info_struct;

// The record below a record on its terminal's stack (position below in the
// node's stack, or none). Users taking turns on one terminal stack up one
// entry per process, so the table keeps the records deep in a stack packed
// and unpacks one when it is reached through this link; telling whether
// there is a record below unpacks nothing.
struct select_su_link {
    hash_node* node = nullptr;
    std::int32_t below = -1;

    select_proc_info_struct* get() const;
    operator select_proc_info_struct*() const { return get(); }
    select_proc_info_struct* operator->() const { return get(); }
    explicit operator bool() const { return below >= 0; }
    friend bool operator==(const select_su_link& a, std::nullptr_t) { return a.below < 0; }
    friend bool operator==(const select_su_link& a, const select_proc_info_struct* b) { return a.get() == b; }
};

// The plain fields of a session record, laid out for the session table,
// which keeps a record deep in a stack as the difference of these bytes
// from another record's, taken and put back whole. The stamps, and the
// names that most records hold (the group, the project and the terminal),
// lie on four-byte bounds, so that a short name differs in a word from
// none. The few bytes after each are zero in every record the table gives
// out (made value-initialized, renewed from a blank set, or unpacked), and
// no other byte lies between the fields. The user's name comes first: a
// look-up by user reads it alone.
struct select_session_fields {
    user_name_field username = {};
    alignas(4) char group_name[VELOR_GROUP_NAME_LEN + 1] = {};
    alignas(4) project_name_field project_name = {};
    alignas(4) terminal_name_field terminal = {};
    terminal_name_field real_terminal = {};
    terminal_name_field port_name = {};
    queue_name_field queue_name = {};
    package_name_field package_name = {};
    std::int32_t aid = 0;
    std::int32_t uid = 0;
    std::int32_t gid = 0;
    std::int32_t package_offset = 0;
    std::int32_t term_speed = 0;
    std::int32_t term_mask = 0;
    std::int32_t saved_stats_time = 0;
    alignas(4) velor_field<VELOR_STAMP_LEN> session_start = {};
    alignas(4) velor_field<VELOR_STAMP_LEN> session_end = {};
    alignas(4) velor_field<VELOR_STAMP_LEN> start_time = {};
    alignas(4) velor_field<VELOR_STAMP_LEN> end_time = {};
    alignas(4) velor_field<VELOR_STAMP_LEN> switch_time = {};
    alignas(4) velor_field<VELOR_STAMP_LEN> first_image_start = {};
    alignas(4) velor_field<VELOR_STAMP_LEN> last_image_end = {};
    select_counter_block current_stats{};
    std::int32_t cxbatch_job_flag = 0;
    std::int32_t lat_session = 0;
    std::int32_t velor_login_seen = 0;
    std::int32_t wtmp_login_seen = 0;
    std::int32_t wtmp_logout_seen = 0;
    std::int32_t velor_switch_seen = 0;
    std::int32_t win_time = 0;
    std::int32_t con_time = 0;
    std::int32_t no_time = 0;
    std::int32_t su_time = 0;
    char job_type = ' ';
};

struct select_proc_info_struct : select_session_fields {
    std::optional<std::array<float, SELECT_ODB_SLOTS>> saved_odb_stats;
    std::optional<std::array<float, SELECT_QSL_SLOTS>> saved_qsl_stats;
    select_su_link next_su;                       // the record below on the same terminal
    hash_node* node = nullptr;                    // the terminal's bucket node
    select_proc_info_struct* next_win = nullptr;  // next member of the window ring
    shift_list user_stats;
    shift_list image_sum_stats;
    audit_shift_list user_audit_shifts;
    audit_shift_list image_audit_shifts;
};

// Prints every field of a session record that is set (a debugging aid).
void select_dump_proc_info(const select_proc_info_struct* record);
// Prints title and the piece's user, terminal and su flag, with the record's
// address and its project where asked, flushed at the end: the trace of a
// piece on its way to the statistics file.
void select_dump_piece(const char* title, const select_proc_info_struct* record, bool address, bool project);
