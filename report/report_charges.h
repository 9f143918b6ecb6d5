// The charge step of the report program: prices one statistics record or
// one audit shift portion with the rate table the description chooses.
#pragma once

#include "report_description.h"
#include "report_listing.h"
#include "velor/audit.h"
#include "velor/statistics.h"

// Sets the charging up for one report command: the rate table source and
// name of its description (every description starts from the user's table).
void report_charges_begin(const report_description& desc);

// The charges of rec's counter block, slot by slot; a failure is reported
// and returned.
status_code report_charge_stats(const statistics_record& rec, counter_sum* charges);
// The factors of the rate record that rec's keys choose (valid for the
// command): slot i of rec's charges is its counter i times factor i. A
// failure is reported and returned.
status_code report_charge_factors(const statistics_record& rec, const counter_sum** factors);
status_code report_charge_portion(const audit_record& rec, const audit_shift_portion& portion, counter_sum* charges);
