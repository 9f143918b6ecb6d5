// The selection run: the SELECT, AUDIT and CAPACITY verbs, from the
// command's qualifiers to the committed files.
#pragma once

#include "select_base.h"
#include "select_file_state.h"
#include "select_last_proj.h"
#include "velor/status.h"

// What the program keeps from one command to the next: made by select_main
// and lent to each run's context.
struct select_program_state {
    select_map_lists maps;
    // Freed by a run that has read all its input and lost no write, before
    // its commit; one that stops before that leaves its choices to the
    // next command.
    last_proj_tree last_proj;
};

// What AUDIT, CAPACITY and SELECT run (their context handler hands it the
// program's state): one complete selection run, with what the program
// keeps from one command to the next.
status_code select_select(select_program_state& program);
// Fills the times block from /SINCE, /BEFORE, /IGNORE_BEFORE and /IGNORE_AFTER.
status_code select_get_times(select_run_times* times);
