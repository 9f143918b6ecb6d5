// The record handlers of the selection program and the table that picks
// one by an input record's system and record type letters.
#pragma once

#include <cstdint>
#include "select_base.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

status_code select_process_wtmp_login(select_input_record& record, select_run_context& run);
status_code select_process_wtmp_logout(select_input_record& record, select_run_context& run);
status_code select_process_reboot(select_input_record& record, select_run_context& run);
status_code select_process_velor_login(select_input_record& record, select_run_context& run);
status_code select_process_velor_switch(select_input_record& record, select_run_context& run);
status_code select_process_batch_login(select_input_record& record, select_run_context& run);
status_code select_process_batch_logout(select_input_record& record, select_run_context& run);
status_code select_process_image(select_input_record& record, select_run_context& run);
status_code select_process_rollup(select_input_record& record, select_run_context& run);
status_code select_process_print(select_input_record& record, select_run_context& run);
status_code select_process_db_login(select_input_record& record, select_run_context& run);
status_code select_process_db_switch(select_input_record& record, select_run_context& run);
status_code select_process_db_session(select_input_record& record, select_run_context& run);
status_code select_process_db_logout(select_input_record& record, select_run_context& run);
status_code select_process_qsl_login(select_input_record& record, select_run_context& run);
status_code select_process_qsl_switch(select_input_record& record, select_run_context& run);
status_code select_process_qsl_logout(select_input_record& record, select_run_context& run);
status_code select_process_nt_image(select_input_record& record, select_run_context& run);
status_code select_process_nt_login(select_input_record& record, select_run_context& run);
status_code select_process_nt_logout(select_input_record& record, select_run_context& run);
status_code select_process_nt_alogin(select_input_record& record, select_run_context& run);
status_code select_process_nt_switch(select_input_record& record, select_run_context& run);

// End of input: ends every open session (the last record read is passed on).
status_code select_shutdown(select_input_record& record, select_run_context& run);

// The status a handler returns is read by the record loop only for the
// refusals it counts (count_handler_refusal in select/input); the other
// statuses its steps compute are left unread, and kept so that every
// handler ends where and as it always has.
//
// Accepted letters. One row per record letter; a null handler is "unknown"
// for that system family, ignore marks a letter that is taken without a
// handler or a message.
struct select_dispatch_row {
    char record_type;
    select_record_handler unix_handler;  // systems C, U, V, X, c
    select_record_handler nt_handler;    // system N
    bool ignore;
};
extern const select_dispatch_row select_dispatch_table[];
extern const std::size_t select_dispatch_rows;

// The handler of a system and record letter, or null.
select_record_handler select_find_handler(char system_type, char record_type, bool* ignore);
