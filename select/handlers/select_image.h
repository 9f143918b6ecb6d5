// The process record handler's own helper: a process's start from its end
// and elapsed seconds.
#pragma once

#include "velor/status.h"
#include "velor/timestamp.h"

// start := end - seconds (truncated toward zero), end a whole stamp field.
// SELECT_ER_NEGATIME for negative seconds (nothing written or printed); the
// end copied for 0; else SELECT_ER_NORMAL or the failing conversion's
// status (not printed).
status_code select_convert_hour(float seconds, char (&start)[15], const julian_date& end);
