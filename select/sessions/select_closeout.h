// Session close-out: ending one session record, a terminal stack with its
// window ring, or every open session (end of input, reboot).
#pragma once

#include "select_base.h"

struct setup_node_record;

// The stamp of the last console logout that carried the "ADJ" mark; window
// sessions end no later than it. Empty when none.
extern velor_field<VELOR_STAMP_LEN> adjusted_time;

// Resets the close-out's and the matching's memory of earlier records
// (adjusted_time, the last window check); called at the start of every run.
void select_reset_session_state();

// Closes one record (in the table, outside any ring): job type and hours,
// proration, spreading, writing, removal. SELECT_ER_NORMAL when written or
// outside the window; another status when a step failed (the record then
// stays in the table, except after a stamp that does not convert: such a
// record is reported and dropped).
status_code select_end_session(select_input_record& record, select_run_names& names, select_run_flags& flags,
                               select_proc_info_struct* session, setup_node_record& setup, select_run_times& times);

// Ends every record of the stack that holds session and of the stacks of
// its window ring.
status_code select_end_all_sessions(select_input_record& record, select_run_names& names, select_run_flags& flags,
                                    select_proc_info_struct* session, setup_node_record& setup,
                                    select_run_times& times);

// Ends every open session at the reboot's stamp.
status_code select_shutdown_at_reboot(select_input_record& record, select_run_names& names, select_run_flags& flags,
                                      setup_node_record& setup, select_run_times& times);
