// The process record handler's own helper: a process's start from its end
// and elapsed seconds.
#pragma once

#include "select_prorate.h"
#include "velor/status.h"
#include "velor/timestamp.h"

// start := end - seconds (truncated toward zero), end a whole stamp field.
// SELECT_ER_NEGATIME for negative seconds (nothing written or printed); the
// end copied for 0; else SELECT_ER_NORMAL or the failing conversion's
// status (not printed).
status_code select_convert_hour(float seconds, char (&start)[15], const julian_date& end);
// The same, keeping in *known the instants of start and end (first and
// second) when the start was made from the digits of the end's steady
// hour: the end was converted last, and the start, of the same steady
// hour, would be answered from it, so that the two need not be converted
// again in that order while nothing else is converted. known->kept is
// false otherwise.
status_code select_convert_hour(float seconds, char (&start)[15], const julian_date& end, select_stamp_pair* known);
