// The audit report: the sessions of the audit file, printed as they are
// read. A session is kept with those of its shift portions that lie in the
// window and pass the selection; it prints as one line (its portions folded
// into one) or, when the description names the shift field, one line per
// portion.
#include <unistd.h>
#include "report_charges.h"
#include "report_files.h"
#include "report_messages.h"
#include "report_process.h"
#include "usage_report.h"
#include "velor/audit.h"
#include "velor/command.h"
#include "velor/job_types.h"
#include "velor/vocabulary.h"

namespace {

// Process counters are shown for every type but print and the databases.
bool process_type(char type) { return !velor_job_type_has(type, VELOR_JT_PRINT | VELOR_JT_DATABASE); }

// The value of the record (with portion as its current one) for a field.
status_code audit_value(const audit_record& r, const audit_shift_portion& portion, std::int16_t code, bool listing,
                        std::string* value)
{
    value->clear();
    switch (code) {
    case rpt_field::node: *value = r.node; return RPT_ER_NORMAL;
    case rpt_field::user: *value = r.user; return RPT_ER_NORMAL;
    case rpt_field::project: *value = r.project; return RPT_ER_NORMAL;
    case rpt_field::shift: return rpt_map_name(map_kind::shift, portion.shift_row, listing, value);
    case rpt_field::uid: *value = std::to_string(r.uid); return RPT_ER_NORMAL;
    case rpt_field::gid: *value = std::to_string(r.gid); return RPT_ER_NORMAL;
    case rpt_field::queue: return rpt_map_name(map_kind::queue, r.queue_row, listing, value);
    case rpt_field::terminal: return rpt_map_name(map_kind::terminal, r.terminal_row, listing, value);
    case rpt_field::packagename: return rpt_map_name(map_kind::package, r.package_row, listing, value);
    case rpt_field::or_user:
        return rpt_has_block(r.type, velor_counter_block::odb)
                   ? rpt_map_name(map_kind::odb_user, r.package_row, listing, value)
                   : RPT_ER_NORMAL;
    case rpt_field::qsl_base:
        return velor_job_type_has(r.type, VELOR_JT_DATABASE)
                   ? rpt_map_name(map_kind::odb_base, r.queue_row, listing, value)
                   : RPT_ER_NORMAL;
    case rpt_field::qsl_user:
        if (rpt_has_block(r.type, velor_counter_block::qsl)) *value = r.user;
        return RPT_ER_NORMAL;
    default:
        if (listing) return RPT_ER_NORMAL;
        velor_type_error_message(RPT_ER_INVSELTYPE);
        return RPT_ER_INVSELTYPE;
    }
}

// MATCH when every selection level matches; a failed look-up ends the
// report with its status (it is never taken for a match).
status_code rpt_check_au_match(const report_description& desc, const audit_record& r,
                               const audit_shift_portion& portion)
{
    std::string value;
    for (const coll_node& level : desc.select_list) {
        const status_code st = audit_value(r, portion, level.code, false, &value);
        if (st != RPT_ER_NORMAL) return st;
        if (level.members.empty() || rpt_match_value(value, level.members) != RPT_ER_MATCH) return RPT_ER_NOMATCH;
    }
    return RPT_ER_MATCH;
}

status_code audit_part(const audit_record& r, const audit_shift_portion& p, const counter_sum& charge,
                       const out_node& part, std::string* value)
{
    const std::int16_t code = part.code;
    const char type = r.type;
    const auto stat = [&](bool family, int slot) { *value = rpt_fixed3(family ? p.counters[slot] : 0.0); };
    if (code < rpt_field::jobtype) return audit_value(r, p, code, true, value);
    value->clear();
    if (code == rpt_field::jobtype)
        *value = std::string(1, type);
    else if (code == rpt_field::text)
        *value = part.text;
    else if (code == rpt_field::start_time)
        *value = p.portion_start;
    else if (code == rpt_field::end_time)
        *value = p.portion_end;
    else if (code >= 100 && code <= 116)
        stat(process_type(type), rpt_process_slot(code));
    else if (code == 117 || code == 118)
        stat(rpt_has_block(type, velor_counter_block::print), code - 117);
    else if (code >= 120 && code <= 132)
        stat(rpt_has_block(type, velor_counter_block::odb), code - 120);
    else if (code == rpt_field::tcpu)
        *value = rpt_fixed3(process_type(type) ? double(p.counters[6]) + p.counters[7] : 0.0);
    else if (code >= 134 && code <= 157)
        stat(rpt_has_block(type, velor_counter_block::qsl), code - 134);
    else if (code >= 200 && code <= 216)
        *value = process_type(type) ? rpt_fixed2(charge[rpt_process_slot(code - 100)]) : rpt_fixed3(0);
    else if (code == 217 || code == 218)
        *value = rpt_has_block(type, velor_counter_block::print) ? rpt_fixed2(charge[code - 217]) : rpt_fixed3(0);
    else if (code >= 220 && code <= 232)
        *value = rpt_fixed3(rpt_has_block(type, velor_counter_block::odb) ? charge[code - 220] : 0.0);
    else if (code == rpt_field::c_tcpu)
        *value = process_type(type) ? rpt_fixed2(charge[6] + charge[7]) : rpt_fixed3(0);
    else if (code >= 234 && code <= 257)
        *value = rpt_fixed3(rpt_has_block(type, velor_counter_block::qsl) ? charge[code - 234] : 0.0);
    return RPT_ER_NORMAL;
}

struct audit_walk {
    const report_description& desc;
    std::FILE* out;
    status_code first_failure = RPT_ER_NORMAL;
    bool overflow = false;
};

// Prints one line; a failed line is reported, remembered and passed over.
status_code print_audit_line(audit_walk& w, const audit_record& r, const audit_shift_portion& p,
                             const counter_sum& charge)
{
    std::string line;
    const status_code st = rpt_build_line(
        w.desc, report_state.setup_record, listing_style{},
        [&](const out_node& part, std::string* value) { return audit_part(r, p, charge, part, value); }, &line,
        &w.overflow);
    if (st != RPT_ER_NORMAL) {
        if (w.first_failure == RPT_ER_NORMAL) w.first_failure = st;
        return RPT_ER_NORMAL;
    }
    return rpt_write_line(w.out, line);
}

status_code price(const report_description& desc, const audit_record& r, const audit_shift_portion& p,
                  counter_sum* charge)
{
    *charge = counter_sum{};
    return desc.chargable_body_part ? report_charge_portion(r, p, charge) : RPT_ER_NORMAL;
}

status_code audit_one(audit_walk& w, audit_record& r, const char* since, const char* before)
{
    const report_description& desc = w.desc;
    std::vector<audit_shift_portion> kept;
    for (const audit_shift_portion& p : r.portions) {
        if (std::string_view(p.portion_start) < since || std::string_view(p.portion_end) > before) continue;
        const status_code st = rpt_check_au_match(desc, r, p);
        if (st == RPT_ER_MATCH)
            kept.push_back(p);
        else if (st != RPT_ER_NOMATCH)
            return st;
    }
    if (kept.empty()) return RPT_ER_NORMAL;
    if (!rpt_jt_match(r.type, desc.jobtype_list) || (desc.jobtype_list.empty() && r.type == 'S')) return RPT_ER_NORMAL;

    counter_sum charge{};
    if (desc.audit_shift_flag) {
        for (const audit_shift_portion& p : kept) {
            status_code st = price(desc, r, p, &charge);
            if (st != RPT_ER_NORMAL) return st;
            if ((st = print_audit_line(w, r, p, charge)) != RPT_ER_NORMAL) return st;
        }
        return RPT_ER_NORMAL;
    }
    counter_sum sum{};
    const int slots = velor_stat_counter_slots(r.type);
    for (const audit_shift_portion& p : kept) {
        const status_code st = price(desc, r, p, &charge);
        if (st != RPT_ER_NORMAL) return st;
        for (int i = 0; i < slots; ++i) sum[i] += charge[i];
    }
    audit_shift_portion folded = kept.front();
    for (std::size_t k = 1; k < kept.size(); ++k) {
        velor_copy_text(folded.portion_end, kept[k].portion_end);
        for (int i = 0; i < slots; ++i) folded.counters[i] += kept[k].counters[i];
    }
    return print_audit_line(w, r, folded, sum);
}

}  // namespace

status_code report_process_audit_stats(const report_description& desc, int audit_fd, const char* since,
                                       const char* before, std::FILE* out)
{
    if (desc.select_list.empty()) {
        velor_type_error_message(RPT_ER_NULSELIST);
        return RPT_ER_NULSELIST;
    }
    status_code st = rpt_check_body(desc);
    if (st != RPT_ER_NORMAL) return st;
    if (::lseek(audit_fd, 0, SEEK_SET) < 0) {
        velor_type_syserr_message(VELOR_ER_POSERR, "A_audit.dat");
        return VELOR_ER_POSERR;
    }
    audit_record rec{};
    if ((st = velor_read_audit(audit_fd, &rec)) != VELOR_ER_NORMAL) {
        velor_type_error_message(st, "A_audit.dat");
        return st;
    }
    if (rec.type != 'A') {
        velor_type_error_message(RPT_ER_AUDHEAD);
        return RPT_ER_AUDHEAD;
    }
    report_charges_begin(desc);
    audit_walk w{desc, out};
    while ((st = velor_read_audit(audit_fd, &rec)) == VELOR_ER_NORMAL) {
        if (velor_interrupted()) return RPT_STATUS_INTERRUPTED;
        if (rec.type == 'A') continue;
        if ((st = audit_one(w, rec, since, before)) != RPT_ER_NORMAL) return st;
    }
    if (st != VELOR_ER_EOF) {
        velor_type_error_message(st, "A_audit.dat");
        return st;
    }
    if (w.first_failure != RPT_ER_NORMAL) return w.first_failure;
    return w.overflow ? RPT_ER_BODPARTERR : RPT_ER_NORMAL;
}
