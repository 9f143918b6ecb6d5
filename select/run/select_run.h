// The run context of one selection (the SELECT, AUDIT and CAPACITY verbs):
// what the command asked for, the time window and the debug switches.
#pragma once

#include <cstdint>
#include "velor/status.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

struct setup_node_record;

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

// Debug switches: cleared at every run, set by /DEBUG and by debug-control
// input records; each only adds output.
extern std::int32_t debug_capacity;
extern std::int32_t debug_check_windows;
extern std::int32_t debug_find_session;
extern std::int32_t debug_images;
extern std::int32_t debug_logins;
extern std::int32_t debug_logouts;
extern std::int32_t debug_offsets;
extern std::int32_t debug_process;
extern std::int32_t debug_records;
extern std::int32_t debug_shutdown;
extern std::int32_t debug_shifts;
extern std::int32_t debug_updates;

void select_clear_debug_switches();
// The one debug trace: when on (a debug switch) is set, prints format with
// its arguments on standard output, flushed before and after so that the
// trace keeps its place among the program's other output.
// The switch is tested in line: the trace sits on the record loop's paths,
// and a call with its arguments for every record would cost more than the
// work around it. (GCC hands the arguments on with __builtin_va_arg_pack,
// which only a function always inlined may use.)
void select_debug_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
__attribute__((always_inline, format(printf, 2, 3))) inline void select_debug(std::int32_t on, const char* format,
                                                                               ...)
{
    if (on)
        select_debug_print(format, __builtin_va_arg_pack());
}
// Every switch but debug_capacity (the ALL keyword, debug-control records).
void select_set_debug_switches(std::int32_t on);

// Handler of AUDIT, CAPACITY and SELECT: one complete selection run.
status_code select_select();
// Fills the times block from /SINCE, /BEFORE, /IGNORE_BEFORE and /IGNORE_AFTER.
status_code select_get_times(select_run_times* times);
