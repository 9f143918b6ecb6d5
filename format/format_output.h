// Small helpers the converters share: output write checks.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include "velor/status.h"

// Prints and returns VELOR_ER_WRITEERR when status is a write failure on the
// output named name; returns status unchanged otherwise.
status_code format_check_write(status_code status, const char* name);
