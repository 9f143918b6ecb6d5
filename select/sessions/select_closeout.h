// Session close-out: ending one session record, a terminal stack with its
// window ring, or every open session (end of input, reboot).
#pragma once

#include "select_base.h"

struct setup_node_record;

// Resets the close-out's and the matching's memory of earlier records
// (the run's adjusted_time and last window check) and forgets the run's
// authorization look-ups; called at the start of every run and after its
// shutdown.
void select_reset_session_state(select_run_context& run);

// Closes one record (in the table, outside any ring): job type and hours,
// proration, spreading, writing, removal. SELECT_ER_NORMAL when written or
// outside the window; another status when a step failed (the record then
// stays in the table, except after a stamp that does not convert: such a
// record is reported and dropped).
status_code select_end_session(select_input_record& record, select_run_context& run, select_proc_info_struct* session);

// Ends every record of the stack that holds session and of the stacks of
// its window ring.
status_code select_end_all_sessions(select_input_record& record, select_run_context& run,
                                    select_proc_info_struct* session);

// Ends every open session at the reboot's stamp.
status_code select_shutdown_at_reboot(select_input_record& record, select_run_context& run);
