// The charge step through the pricing core: the description chooses the
// rate table source, the program's open files serve the choice of the rate
// record, and the charges come back in double precision.
#include "report_charges.h"

#include <cstdio>
#include "charging.h"
#include "report_files.h"

bool report_charging_built() { return true; }

void report_charges_begin(const report_description& desc)
{
    rtab_type = desc.rtab_type;
    std::snprintf(rate_name, sizeof rate_name, "%s", desc.rate_name.c_str());
    rpt_charge_fds.rates = report_state.rates;
    rpt_charge_fds.shift = report_state.shift;
    rpt_charge_fds.imgmap = report_state.imgmap;
    rpt_charge_fds.odb_base = report_state.odb_base;
    rpt_charge_fds.uaf = report_state.uaf;
}

status_code report_charge_stats(const statistics_record& rec, counter_sum* charges)
{
    statistics_record charge{};
    charge_block block{};
    const status_code st = rpt_apply_rates(&rec, &charge, &block);
    if (st != RPT_ER_NORMAL)
        return st;
    for (std::size_t i = 0; i < charges->size(); ++i)
        (*charges)[i] = block[i];
    return RPT_ER_NORMAL;
}

status_code report_charge_portion(const audit_record& rec, const audit_shift_portion& portion, counter_sum* charges)
{
    audit_shift_portion charge{};
    charge_block block{};
    const status_code st = rpt_audit_apply_rates(&rec, &portion, &charge, &block);
    if (st != RPT_ER_NORMAL)
        return st;
    for (std::size_t i = 0; i < charges->size(); ++i)
        (*charges)[i] = block[i];
    return RPT_ER_NORMAL;
}
