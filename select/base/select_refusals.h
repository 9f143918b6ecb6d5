// Usage a selection run could not count. Each refusal is named where it is
// met, by its own message with the record's date or line; the tally here is
// what makes the run's end say how many there were and end with a warning,
// so that usage left out never passes as a clean success.
#pragma once

#include "velor/status.h"

enum class select_refusal {
    name,    // a piece refused for its user or project name
    record,  // a record (or a session) dropped as damaged or unreadable
};

struct select_run_context;

void select_count_refusal(select_run_context& run, select_refusal kind);
int select_refusals(const select_run_context& run, select_refusal kind);

// The end of a run: REFUSEDNAMES and REFUSEDRECORDS, each printed when its
// kind counted, and the warning status of the first printed; NORMAL when
// nothing was refused. The run's status when it ends early (a late signal)
// is this one unprinted (quiet).
status_code select_report_refusals(const select_run_context& run, bool quiet = false);
