// Charging: the charge of a statistics record or of an audit shift portion
// is its counter block multiplied slot by slot with the rates of one record
// of the rate file, chosen by the record's rate table, job category and keys.
//
// The rate choice (which table, the name in use) is the caller's and comes
// in as a parameter. What the charging keeps is the report program's, for
// the life of the process: two rate trees (usage and audit), each loaded
// from the rate file at its first charge and kept, with the rate records
// read from it, so a rate file edited during a run does not change that
// run's charges. For one command (rpt_begin_charging) it keeps the rate
// tables of users and projects, read from the authorization file at the
// first look-up into hashed tables, and the rate record chosen for each
// combination of the keys that a job category's choice compares: a record
// is priced by what its charge depends on, never by its whole key.
#pragma once

#include <cstdint>
#include "counters.h"
#include "rate_tree.h"
#include "report_messages.h"
#include "velor/audit.h"
#include "velor/rates.h"
#include "velor/statistics.h"

// rtab_type: 1 the user's table, 2 the project's table, 3 (or any other
// value) rate_name as it stands. The charging overwrites rate_name with the
// table it chose (a user's or project's, or DEFAULT_RATES after a fall-back).
inline constexpr std::int32_t RTAB_USER = 1;
inline constexpr std::int32_t RTAB_PROJECT = 2;
inline constexpr std::int32_t RTAB_NAMED = 3;
struct rpt_rate_choice {
    std::int32_t rtab_type = RTAB_USER;
    rate_name_field rate_name = "";
};

// Open descriptors that the charging reads: the rate file (id 9), the shift
// file (11), the image map (5), the database base map (6) and the
// authorization file (15). They stay the caller's.
struct rpt_charge_files {
    int rates = -1;
    int shift = -1;
    int imgmap = -1;
    int odb_base = -1;
    int uaf = -1;
};

// Starts the charging of one command with these files: the authorization
// tables, the map names and the choices of the previous command are
// forgotten (the rate trees are kept).
void rpt_begin_charging(const rpt_charge_files& files);

// Charges one statistics record: charge becomes a copy of stat whose counter
// block holds the charges (single precision); charges, when given, receives
// the same charges in double precision. The table is the user's or the
// project's (found by node and name, else by the master record of the name,
// else the DEFAULT record), falling back to DEFAULT_RATES when the file has
// no table of that name. Every failure is printed where it happens and
// returned: RPT_ER_INVSTREC, RPT_ER_NODEFRTAB, RPT_ER_INVJOBTYPE,
// RPT_ER_INVRTABNODE, RPT_ER_READERR, VELOR_ER_RTABERR, VELOR_ER_NODEFUSR,
// VELOR_ER_NODEFPROJ, a damaged rate file (its reader's status, with
// "A_tariff.sys"), or a look-up or seek status.
status_code rpt_apply_rates(rpt_rate_choice* choice, const statistics_record* stat, statistics_record* charge,
                            charge_block* charges = nullptr);

// The factors that price stat's counter block: slot i of its charge is
// counter i times (*rates)[i] (1 in the slots the rate record does not
// price). The same choice and failures as rpt_apply_rates; *rates stays
// valid until the next command begins.
status_code rpt_rates_of(rpt_rate_choice* choice, const statistics_record& stat, const charge_block** rates);

// Chooses the entry of a non-empty list for stat and reads its rate record.
status_code rpt_get_raterec(const statistics_record* stat, const rtab_list& list, rate_record* rec);

// The same for the current shift portion of an audit record: charge becomes
// a copy of the portion with charges in its counter block. Storage records
// have no audit charge (RPT_ER_INVJOBTYPE); a database base is matched by
// its name. RPT_ER_INVAUDREC for a null record, portion or charge.
status_code rpt_audit_apply_rates(rpt_rate_choice* choice, const audit_record* rec, const audit_shift_portion* current,
                                  audit_shift_portion* charge, charge_block* charges = nullptr);
status_code rpt_au_get_raterec(const audit_record* rec, const audit_shift_portion* current, const rtab_list& list,
                               rate_record* out);

// Drops both rate trees and everything read for a command, so that the next
// charge loads the rate and authorization files again.
void rpt_forget_rates();
