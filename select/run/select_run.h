// The selection run: the SELECT, AUDIT and CAPACITY verbs, from the
// command's qualifiers to the committed files.
#pragma once

#include "select_base.h"
#include "velor/status.h"

// Handler of AUDIT, CAPACITY and SELECT: one complete selection run.
status_code select_select();
// Fills the times block from /SINCE, /BEFORE, /IGNORE_BEFORE and /IGNORE_AFTER.
status_code select_get_times(select_run_times* times);
