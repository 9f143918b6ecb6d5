// The time bounds of the AUDIT and CAPACITY verbs.
#pragma once

#include <ctime>
#include "velor/status.h"
#include "velor/timestamp.h"

// The bound that value gives at now: the midnight starting the day it names,
// as a 14-digit stamp. "today", "tomorrow", "yesterday" (all lower or all
// upper case) count calendar days from now's local date; anything else is a
// date dd-Mmm-yyyy. A bad date is reported as INVALIDDATE and returned.
status_code report_bound(const char* value, std::time_t now, char (&bound)[VELOR_STAMP_LEN + 1]);

// Both bounds of the command, "before" first: a qualifier absent gives
// "00000000000000" (since) or "99999999999999" (before).
status_code report_get_times(char (&since)[VELOR_STAMP_LEN + 1], char (&before)[VELOR_STAMP_LEN + 1]);
