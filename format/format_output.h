// Small helpers the converters share: stamps and output write checks.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include "velor/status.h"

// The 14-digit local-time stamp of a time.
std::string format_stamp(std::time_t t);

// Prints and returns VELOR_ER_WRITEERR when status is a write failure on the
// output named name; returns status unchanged otherwise.
status_code format_check_write(status_code status, const char* name);
