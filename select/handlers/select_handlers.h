// The record handlers of the selection program and the table that picks
// one by an input record's system and record type letters.
#pragma once

#include <cstdint>
#include "select_run.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

// One parsed input line.
struct select_input_record {
    velor_field<VELOR_STAMP_LEN> stamp = {};        // the line's stamp, or the last in-sequence stamp when aligned
    // The line's own stamp in date form 1 (read through select_record_date):
    // only messages show it, so the record loop leaves it to be made from
    // the stamp (date_text_due) when that needs no time conversion.
    mutable char date_text[25] = {};
    mutable bool date_text_due = false;
    char system_type = 0;
    char record_type = 0;
    char fields_text[496] = {}; // the length-prefixed fields, up to the first blank
};

// The record's date_text, made first when it is due.
const char* select_record_date(const select_input_record& record);

using select_record_handler = status_code (*)(select_input_record& record, select_run_names& names,
                                              select_run_flags& flags, setup_node_record& setup,
                                              select_run_times& times);

status_code select_process_wtmp_login(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_wtmp_logout(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_reboot(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_velor_login(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_velor_switch(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_batch_login(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_batch_logout(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_image(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_rollup(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_print(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_db_login(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_db_switch(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_db_session(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_db_logout(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_qsl_login(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_qsl_switch(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_qsl_logout(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_nt_image(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_nt_login(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_nt_logout(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_nt_alogin(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);
status_code select_process_nt_switch(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);

// End of input: ends every open session (the last record read is passed on).
status_code select_shutdown(select_input_record&, select_run_names&, select_run_flags&, setup_node_record&, select_run_times&);

// Accepted letters. One row per record letter; a null handler is "unknown"
// for that system family, ignore marks a letter that is taken without a
// handler or a message.
struct select_dispatch_row {
    char record_type;
    select_record_handler unix_handler;   // systems C, U, V, X, c
    select_record_handler nt_handler;     // system N
    bool ignore;
};
extern const select_dispatch_row select_dispatch_table[];
extern const std::size_t select_dispatch_rows;

// The handler of a system and record letter, or null.
select_record_handler select_find_handler(char system_type, char record_type, bool* ignore);

// Every handler reports, when reached, through this hook (tests of the
// dispatch); nothing is printed.
using select_dispatch_hook = void (*)(const char* handler, const select_input_record& record);
extern select_dispatch_hook select_dispatch_trace;
status_code select_dispatch_reached(const char* handler, const select_input_record& record);
