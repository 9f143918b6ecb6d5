// The processing and listing of the three report kinds, called by the verb
// drivers once the description has been parsed and the listing is open.
#pragma once

#include <cstdint>
#include <cstdio>
#include "report_description.h"
#include "velor/status.h"

// REPORT: groups the statistics data file (open, any position) by the
// selection levels and prints one line per group of the last level.
status_code report_usage(const report_description& desc, int stat_fd, std::FILE* out);

// AUDIT: prints the selected sessions of the audit file whose portions lie
// in [since, before] as it reads them.
status_code report_process_audit_stats(const report_description& desc, int audit_fd, const char* since,
                                       const char* before, std::FILE* out);

// CAPACITY: sums the selected nodes' intervals of the capacity file into
// time categories and prints one line per category. interval is the
// file's capacity interval in seconds; since and before are the command's
// bounds ("00000000000000" and "99999999999999" when not given).
status_code report_capacity_run(const report_description& desc, int cap_fd, std::int64_t interval, const char* since,
                                const char* before, std::FILE* out);
