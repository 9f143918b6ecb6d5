// The run context: everything one selection run works with, made at the
// run's start and handed to every step and every record handler, as an
// event loop hands its loop object to each callback. What a run works on
// lives in it, so a run leaves nothing behind; contexts share only what the
// program keeps from one command to the next (the map lists and the
// last-project tree, through the program state) and the session table's
// allocators, which hold memory and never a session.
//
// The base layer knows the parts that higher layers own only by name; each
// part is defined by its layer (select_spread_state by spread/,
// select_file_state by files/, select_output_state by output/,
// select_session_table by sessions/, select_input_state by input/), and the
// context's constructor and destructor, which need them all, are defined
// with the run (run/select_run_context.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include "select_base.h"
#include "velor/setup.h"

// Debug switches: cleared at every run, set by /DEBUG and by debug-control
// input records; each only adds output.
struct select_debug_switches {
    std::int32_t capacity = 0;
    std::int32_t check_windows = 0;
    std::int32_t find_session = 0;
    std::int32_t images = 0;
    std::int32_t logins = 0;
    std::int32_t logouts = 0;
    std::int32_t offsets = 0;
    std::int32_t process = 0;
    std::int32_t records = 0;
    std::int32_t shutdown = 0;
    std::int32_t shifts = 0;
    std::int32_t updates = 0;

    // Every switch but capacity (the ALL keyword, debug-control records).
    void set_all(std::int32_t on)
    {
        for (std::int32_t* s : {&check_windows, &find_session, &images, &logins, &logouts, &offsets, &process, &records,
                                &shutdown, &shifts, &updates})
            *s = on;
    }
    void clear() { *this = select_debug_switches{}; }
};

// Usage the run could not count, by kind (select_refusals.h).
struct select_refusal_tally {
    int names = 0;
    int records = 0;
};

struct select_spread_state;
struct select_file_state;
struct select_output_state;
struct select_input_state;
struct select_program_state;
class select_session_table;

struct select_run_context {
    // program: what the program keeps from one command to the next (the map
    // lists, the last-project tree); without it (a test, a one-off run) the
    // context keeps its own.
    explicit select_run_context(select_program_state* program = nullptr);
    ~select_run_context();
    select_run_context(const select_run_context&) = delete;
    select_run_context& operator=(const select_run_context&) = delete;

private:
    std::unique_ptr<select_program_state> own_program_;  // when the program lends none; made first

public:
    select_run_names names;
    select_run_flags flags;
    setup_node_record setup{};
    select_run_times times;
    select_debug_switches debug;
    select_refusal_tally refusals;
    // The stamp of the last console logout that carried the "ADJ" mark;
    // window sessions end no later than it. Empty when none.
    velor_field<VELOR_STAMP_LEN> adjusted_time = {};
    // The terminal and user of the last window check: a check of the same
    // pair (but for a logout) is skipped.
    terminal_name_field prev_term = {};
    user_name_field prev_user = {};
    // Every handler reports, when reached, through this hook (tests of the
    // dispatch); nothing is printed.
    select_dispatch_hook dispatch_trace = nullptr;
    // Every handler's reader reports through this hook a read that its
    // record's field list does not allow; without one such a read stops a
    // debug build and passes unseen in others.
    select_misread_hook misread_trace = nullptr;

    // The parts owned by higher layers; always present.
    std::unique_ptr<select_spread_state> spread;
    std::unique_ptr<select_output_state> output;
    std::unique_ptr<select_input_state> input;
    std::unique_ptr<select_file_state> files;
    std::unique_ptr<select_session_table> sessions;
};
