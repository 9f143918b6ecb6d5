// The charge step through the pricing core: the description chooses the
// rate table source, the program's open files serve the choice of the rate
// record, and the charges come back in double precision.
#include "report_charges.h"

#include "charging.h"
#include "report_files.h"
#include "velor/vocabulary.h"

namespace {

// The table choice of the command's description.
rpt_rate_choice choice;

}  // namespace

void report_charges_begin(const report_description& desc)
{
    choice.rtab_type = desc.rtab_type;
    velor_copy_text(choice.rate_name, desc.rate_name);
    rpt_begin_charging(rpt_charge_files{report_state.rates, report_state.shift, report_state.imgmap,
                                        report_state.odb_base, report_state.uaf});
}

// The charge of a record is its counters times the factors of the rate
// record its keys choose, which the charging finds once per command for
// each combination of the keys the choice compares.
status_code report_charge_factors(const statistics_record& rec, const counter_sum** factors)
{
    return rpt_rates_of(&choice, rec, factors);
}

status_code report_charge_stats(const statistics_record& rec, counter_sum* charges)
{
    const charge_block* factors = nullptr;
    const status_code st = report_charge_factors(rec, &factors);
    if (st != RPT_ER_NORMAL) return st;
    const int slots = velor_stat_counter_slots(rec.type);
    *charges = counter_sum{};
    for (int i = 0; i < slots; ++i) (*charges)[i] = static_cast<double>(rec.counters[i]) * (*factors)[i];
    return RPT_ER_NORMAL;
}

status_code report_charge_portion(const audit_record& rec, const audit_shift_portion& portion, counter_sum* charges)
{
    audit_shift_portion charge{};
    charge_block block{};
    const status_code st = rpt_audit_apply_rates(&choice, &rec, &portion, &charge, &block);
    if (st != RPT_ER_NORMAL) return st;
    for (std::size_t i = 0; i < charges->size(); ++i) (*charges)[i] = block[i];
    return RPT_ER_NORMAL;
}
