// Login record conversion: wtmp and wtmpx into "VA", "VB", "VO", "VZ".
#pragma once

#include <cstdio>
#include "velor/status.h"

// Both read this system's login records and keep the user and the line whole
// (32 characters each, all the record holds). wtmp skips entries of time 0;
// wtmpx writes every entry. They return
// FRMT_ER_NORMAL at the end of the file, or the status that stopped them.
// A record of no login form (record type outside 0-9, a time before the
// epoch, microseconds of a second or more) ends the conversion with
// FRMT_ER_LOGINFORMAT when it is the first (the file is of another format),
// and is skipped with a warning otherwise (FRMT_ER_SKIPPEDRECS at the end).
// Damage is passed over as the scanner of raw_reader.h does it (an entry cut
// short at the end, stray bytes, a hole): every whole entry is converted and
// the bytes skipped are named, ending with the warning FRMT_ER_DAMAGEDFILE.
status_code format_proc_wtmp(int fd, const char* name, FILE* out, const char* out_name);
status_code format_proc_wtmpx(int fd, const char* name, FILE* out, const char* out_name);

// Checks the first record of an open login file before any output is
// touched: FRMT_ER_LOGINFORMAT (printed with the file's name) when it is of
// no login form, else VELOR_ER_NORMAL.
status_code format_check_login_file(int fd, const char* name);
