/*
 * Turns a record's letter into the function that processes it, using one handler column for system
 * N and another for all other systems. The lookup scans the table and stops at the first row with
 * that letter. A null result is ambiguous by itself, so callers must also read the ignore flag.
 */
#include "select_handlers.h"

#include <cstdio>
#include "select_messages.h"

// Letters are case-sensitive ('B' is a reboot, 'b' a batch logout) and each appears once, so row
// order doesn't affect the result.
const select_dispatch_row select_dispatch_table[] = {
    {'A', select_process_wtmp_login, nullptr, false},
    {'B', select_process_reboot, select_process_reboot, false},
    {'D', select_process_velor_login, nullptr, false},
    {'E', select_process_velor_login, nullptr, false},
    {'I', select_process_image, select_process_nt_image, false},
    {'O', nullptr, nullptr, true},
    {'P', select_process_print, select_process_print, false},
    {'R', select_process_rollup, nullptr, false},
    {'S', select_process_velor_switch, nullptr, false},
    {'W', select_process_velor_switch, nullptr, false},
    {'Z', select_process_wtmp_logout, nullptr, false},
    {'b', select_process_batch_logout, nullptr, false},
    {'e', select_process_batch_login, nullptr, false},
    {'f', select_process_qsl_login, select_process_qsl_login, false},
    {'h', select_process_qsl_switch, select_process_qsl_switch, false},
    {'j', select_process_qsl_switch, select_process_qsl_switch, false},
    {'k', select_process_qsl_switch, select_process_qsl_switch, false},
    {'i', select_process_qsl_logout, select_process_qsl_logout, false},
    {'l', select_process_db_switch, select_process_db_switch, false},
    {'m', select_process_db_switch, select_process_db_switch, false},
    {'q', select_process_db_switch, select_process_db_switch, false},
    {'n', select_process_db_login, select_process_db_login, false},
    {'o', select_process_db_session, select_process_db_session, false},
    {'r', select_process_db_logout, select_process_db_logout, false},
    {'s', select_process_reboot, select_process_reboot, false},
    {'t', nullptr, select_process_nt_login, false},
    {'u', nullptr, select_process_nt_logout, false},
    {'v', nullptr, select_process_nt_alogin, false},
    {'w', nullptr, select_process_nt_switch, false},
};
// Counted here because the header declares the array without a bound, where sizeof can't work.
const std::size_t select_dispatch_rows = sizeof select_dispatch_table / sizeof select_dispatch_table[0];

// ignore must not be null: it is written on every call.
select_record_handler select_find_handler(char system_type, char record_type, bool* ignore)
{
    *ignore = false;
    // No other system letter is checked; even an unlisted one uses the unix column.
    const bool nt = system_type == 'N';
    for (std::size_t i = 0; i < select_dispatch_rows; ++i) {
        const select_dispatch_row& row = select_dispatch_table[i];
        if (row.record_type != record_type) continue;
        // 'O' from system N fails this test and returns its null nt_handler with *ignore false, so
        // it counts as unknown.
        if (row.ignore && !nt) {
            *ignore = true;
            return nullptr;
        }
        // May be null: 't' gives select_process_nt_login for N, but null for V.
        return nt ? row.nt_handler : row.unix_handler;
    }
    return nullptr;
}
