// The description file grammar and its actions.
#pragma once

#include <cstdio>
#include "report_description.h"
#include "velor/status.h"

// Parses the open description stream in (named name in messages) for a
// report of kind into *desc (reset first). A usage description that places
// start_time or end_time reads the statistics period from the header of the
// open statistics data file stat_fd. Messages go to standard error, the
// scanner's echo and "syntax error" to echo. Returns RPT_ER_NORMAL, or the
// failure status it has reported; after a failure *desc holds no selection.
// The stream is left open for the caller.
status_code rpt_scan_desc_file(std::FILE* in, const char* name, report_kind kind, int stat_fd, report_description* desc,
                               std::FILE* echo = stdout);
