// Processing of the reports is not built yet: a report that has read its
// description says so and fails, so that no caller takes an empty listing
// for a finished report.
#include <cstdio>
#include "report_process.h"

namespace {

status_code not_built()
{
    std::fputs("A_digest: report processing is not built yet\n", stderr);
    return VELOR_ER_NOVALCMD;
}

}  // namespace

status_code report_usage(const report_description&, int, std::FILE*) { return not_built(); }

status_code report_process_audit_stats(const report_description&, int, const char*, const char*, std::FILE*)
{
    return not_built();
}

status_code report_capacity_run(const report_description&, int, std::int64_t, const char*, const char*, std::FILE*)
{
    return not_built();
}
