// The charge step through the pricing core: the description chooses the
// rate table source, the program's open files serve the choice of the rate
// record, and the charges come back in double precision.
#include "report_charges.h"

#include <cstdio>
#include <map>
#include <string>
#include "charging.h"
#include "report_files.h"
#include "velor/vocabulary.h"

namespace {

// A charge is the record's counters times the rates of one rate record,
// slot by slot, and which rate record is chosen depends only on the key
// fields below. The rates of a key are found once per command, by charging
// a record of that key whose counters are all 1, and every later record of
// the key is multiplied with them: the same products, without choosing the
// rate record again for each of a million records.
std::string charge_key(const statistics_record& rec)
{
    std::string key;
    key.reserve(256);
    key += rec.type;
    for (const char* text : {rec.node, rec.user, rec.project}) {
        key += text;
        key += '\0';
    }
    for (std::int32_t row : {rec.queue_row, rec.package_row, rec.shift_row, rec.terminal_row})
        key.append(reinterpret_cast<const char*>(&row), sizeof row);
    return key;
}

std::map<std::string, charge_block> rates_of_key;

}  // namespace

void report_charges_begin(const report_description& desc)
{
    rtab_type = desc.rtab_type;
    velor_copy_text(rate_name, desc.rate_name);
    rpt_charge_fds.rates = report_state.rates;
    rpt_charge_fds.shift = report_state.shift;
    rpt_charge_fds.imgmap = report_state.imgmap;
    rpt_charge_fds.odb_base = report_state.odb_base;
    rpt_charge_fds.uaf = report_state.uaf;
    rates_of_key.clear();
}

status_code report_charge_stats(const statistics_record& rec, counter_sum* charges)
{
    std::string key = charge_key(rec);
    auto it = rates_of_key.find(key);
    if (it == rates_of_key.end()) {
        statistics_record probe = rec;
        for (float& c : probe.counters)
            c = 1.0f;
        statistics_record charge{};
        charge_block rates{};
        const status_code st = rpt_apply_rates(&probe, &charge, &rates);
        if (st != RPT_ER_NORMAL) return st;
        it = rates_of_key.emplace(std::move(key), rates).first;
    }
    const int slots = velor_stat_counter_slots(rec.type);
    *charges = counter_sum{};
    for (int i = 0; i < slots; ++i)
        (*charges)[i] = static_cast<double>(rec.counters[i]) * it->second[i];
    return RPT_ER_NORMAL;
}

status_code report_charge_portion(const audit_record& rec, const audit_shift_portion& portion, counter_sum* charges)
{
    audit_shift_portion charge{};
    charge_block block{};
    const status_code st = rpt_audit_apply_rates(&rec, &portion, &charge, &block);
    if (st != RPT_ER_NORMAL) return st;
    for (std::size_t i = 0; i < charges->size(); ++i)
        (*charges)[i] = block[i];
    return RPT_ER_NORMAL;
}
