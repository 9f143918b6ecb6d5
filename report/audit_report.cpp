// The audit report: the sessions of the audit file, printed as they are
// read. A session is kept with those of its shift portions that lie in the
// window and pass the selection; it prints as one line (its portions folded
// into one) or, when the description names the shift field, one line per
// portion.
#include <unistd.h>
#include "report_charges.h"
#include "report_fields.h"
#include "report_files.h"
#include "report_messages.h"
#include "report_process.h"
#include "usage_report.h"
#include "velor/audit.h"
#include "velor/command.h"
#include "velor/job_types.h"
#include "velor/vocabulary.h"

namespace {

// Whether the sessions of type carry the counters of block; the process
// counters are shown for every type but print and the databases.
bool carries(char type, velor_counter_block block)
{
    if (block == velor_counter_block::shift) return !velor_job_type_has(type, VELOR_JT_PRINT | VELOR_JT_DATABASE);
    return rpt_has_block(type, block);
}

// The value of the record (with portion as its current one) for a record
// field: empty for a type the field does not concern. A field the audit
// record does not hold has none: for a listing that is an empty value; for
// a selection INVSELTYPE, reported.
status_code audit_value(const rpt_field_row* f, const audit_record& r, const audit_shift_portion& portion, bool listing,
                        std::string* value)
{
    value->clear();
    const rpt_audit_source* source = f != nullptr ? &f->audit : nullptr;
    if (source == nullptr || (source->text == nullptr && source->number == nullptr)) {
        if (listing) return RPT_ER_NORMAL;
        return velor_report(RPT_ER_INVSELTYPE);
    }
    if (!source->every_type && f->concerns != nullptr && !f->concerns(r.type)) return RPT_ER_NORMAL;
    switch (f->value) {
    case rpt_value::record_text: value->assign(source->text(r)); return RPT_ER_NORMAL;
    case rpt_value::record_id: *value = std::to_string(source->number(r, portion)); return RPT_ER_NORMAL;
    default: return rpt_map_name(f->map, source->number(r, portion), listing, value);
    }
}

// MATCH when every selection level matches; a failed look-up ends the
// report with its status (it is never taken for a match).
status_code rpt_check_au_match(const report_description& desc, const audit_record& r,
                               const audit_shift_portion& portion)
{
    std::string value;
    for (const coll_node& level : desc.select_list) {
        const status_code st = audit_value(rpt_field_of(level.code), r, portion, false, &value);
        if (st != RPT_ER_NORMAL) return st;
        if (level.members.empty() || rpt_match_value(value, level.members) != RPT_ER_MATCH) return RPT_ER_NOMATCH;
    }
    return RPT_ER_MATCH;
}

status_code audit_part(const audit_record& r, const audit_shift_portion& p, const counter_sum& charge,
                       const out_node& part, std::string* value)
{
    value->clear();
    const rpt_field_row* f = rpt_field_of(part.code);
    switch (f != nullptr ? f->body : rpt_body::none) {
    case rpt_body::none: break;
    case rpt_body::literal: *value = part.text; return RPT_ER_NORMAL;
    case rpt_body::start: *value = p.portion_start; return RPT_ER_NORMAL;
    case rpt_body::end: *value = p.portion_end; return RPT_ER_NORMAL;
    case rpt_body::job_type: *value = std::string(1, r.type); return RPT_ER_NORMAL;
    case rpt_body::interval: return RPT_ER_NORMAL;  // no interval in an audit
    }
    if (f == nullptr || (f->value != rpt_value::statistic && f->value != rpt_value::charge))
        return audit_value(f, r, p, true, value);
    // The audit file holds no storage sessions: their sums list empty.
    if ((f->reports & RPT_IN_AUDIT) == 0) return RPT_ER_NORMAL;
    // A sum of a block the session does not carry is 0.000, money or not.
    if (!carries(r.type, f->block))
        *value = rpt_fixed3(0);
    else if (f->value == rpt_value::statistic)
        *value = rpt_fixed3(rpt_field_sum(*f, p.counters));
    else
        *value = rpt_field_money(*f) ? rpt_fixed2(rpt_field_sum(*f, charge)) : rpt_fixed3(rpt_field_sum(*f, charge));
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
        return velor_report(RPT_ER_NULSELIST);
    }
    status_code st = rpt_check_body(desc);
    if (st != RPT_ER_NORMAL) return st;
    if (::lseek(audit_fd, 0, SEEK_SET) < 0) {
        return velor_report_syserr(VELOR_ER_POSERR, "A_audit.dat");
    }
    audit_record rec{};
    if ((st = velor_read_audit(audit_fd, &rec)) != VELOR_ER_NORMAL) {
        return velor_report(st, "A_audit.dat");
    }
    if (rec.type != 'A') {
        return velor_report(RPT_ER_AUDHEAD);
    }
    report_charges_begin(desc);
    audit_walk w{desc, out};
    while ((st = velor_read_audit(audit_fd, &rec)) == VELOR_ER_NORMAL) {
        if (velor_interrupted()) return RPT_STATUS_INTERRUPTED;
        if (rec.type == 'A') continue;
        if ((st = audit_one(w, rec, since, before)) != RPT_ER_NORMAL) return st;
    }
    if (st != VELOR_ER_EOF) {
        return velor_report(st, "A_audit.dat");
    }
    if (w.first_failure != RPT_ER_NORMAL) return w.first_failure;
    return w.overflow ? RPT_ER_BODPARTERR : RPT_ER_NORMAL;
}
