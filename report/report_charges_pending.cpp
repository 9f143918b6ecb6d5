// The rate tables and their charging come with the pricing core; until it
// is linked a report with charge fields says so and fails.
#include <cstdio>
#include "report_charges.h"

namespace {

status_code not_built()
{
    std::fputs("A_digest: charging is not built yet\n", stderr);
    return VELOR_ER_NOVALCMD;
}

}  // namespace

bool report_charging_built() { return false; }

void report_charges_begin(const report_description&) {}

status_code report_charge_stats(const statistics_record&, counter_sum*) { return not_built(); }

status_code report_charge_portion(const audit_record&, const audit_shift_portion&, counter_sum*)
{
    return not_built();
}
