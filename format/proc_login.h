// Login record conversion: wtmp and wtmpx into "VA", "VB", "VO", "VZ".
#pragma once

#include <cstdio>
#include "velor/status.h"

// Both read this system's login records. wtmp keeps the short entry's rules
// (user 8 and line 12 characters, entries of time 0 skipped); wtmpx the
// extended entry's (32 characters each, every entry written). They return
// FRMT_ER_NORMAL at the end of the file, or the status that stopped them.
status_code format_proc_wtmp(int fd, const char* name, FILE* out, const char* out_name);
status_code format_proc_wtmpx(int fd, const char* name, FILE* out, const char* out_name);
