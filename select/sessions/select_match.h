// Session matching: which open session an accounting record belongs to,
// and the window rings of display sessions.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include "select_base.h"

struct setup_node_record;

// The session of the record on terminal and of username: found, made new
// or pushed as an su (*created 1), after ending the sessions the record
// shows to be over. None for a record letter outside the matching classes,
// for a logout of system c on a terminal without entries, for a rolled-up
// process whose terminal's top entry carries no job id, and when a new
// entry cannot be entered.
select_proc_info_struct* select_find_session(select_input_record& record, int* created, select_run_context& run,
                                             const char* terminal, const char* username);
// The same for a terminal and a user already measured: each view is the
// whole text of a terminated field of its kind (terminal_name_field,
// user_name_field), so that its data is that text as a C string.
select_proc_info_struct* select_find_session(select_input_record& record, int* created, select_run_context& run,
                                             std::string_view terminal, std::string_view username);

// Links a window terminal's entry into its user's display ring or takes it
// out. NORMAL, or 0 when the check was skipped (same terminal and user as
// the last check, letter other than Z).
status_code select_check_windows(select_input_record& record, select_run_context& run, select_proc_info_struct* session,
                                 const char* terminal, const char* username);
// The same for a terminal and a user measured as select_find_session's.
status_code select_check_windows(select_input_record& record, select_run_context& run, select_proc_info_struct* session,
                                 std::string_view terminal, std::string_view username);

int link_proc(select_run_context& run, select_proc_info_struct* window, select_proc_info_struct* display);
void select_unlink_proc(select_run_context& run, select_proc_info_struct* window);
status_code select_end_win_session(select_input_record& record, select_run_context& run,
                                   select_proc_info_struct* window);

// A terminal name longer than 2 characters holding "tty", "pty", "ptm" or "pts".
bool select_is_window_terminal(const char* terminal);

// Whether the n bytes at a and at b are the same (memcmp's answer), made in
// line: a record's user and terminal are compared with its sessions' on
// every process record, and such names are mostly a few bytes long, which
// two overlapping words from each side cover without a call. No byte
// outside the n is read.
inline bool select_same_bytes(const char* a, const char* b, std::size_t n)
{
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    if (n < 8) {
        std::uint32_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n <= 16) {
        std::uint64_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
        std::memcpy(&a0, a, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&a1, a + n - 8, 8);
        std::memcpy(&b1, b + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return std::memcmp(a, b, n) == 0;
}

// Copies the n bytes at from to to (memcpy's effect, the two apart), made
// in line as select_same_bytes is: a process record's user, terminal and
// group are copied into its session, and its pair kept for the next
// record, in at most two overlapping words from each side. No byte outside
// the n is read or written.
inline void select_copy_bytes(char* to, const char* from, std::size_t n)
{
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
        return;
    }
    if (n < 8) {
        std::uint32_t w0 = 0, w1 = 0;
        std::memcpy(&w0, from, 4);
        std::memcpy(&w1, from + n - 4, 4);
        std::memcpy(to, &w0, 4);
        std::memcpy(to + n - 4, &w1, 4);
        return;
    }
    if (n <= 16) {
        std::uint64_t w0 = 0, w1 = 0;
        std::memcpy(&w0, from, 8);
        std::memcpy(&w1, from + n - 8, 8);
        std::memcpy(to, &w0, 8);
        std::memcpy(to + n - 8, &w1, 8);
        return;
    }
    std::memcpy(to, from, n);
}
