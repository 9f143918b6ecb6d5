// The usage report: one pass over the statistics data file. Each kept
// record is added into the entity of its value at every selection level;
// only the last level carries counters and charges, and only it prints.
#include "usage_report.h"

#include <cerrno>

#include <cstring>
#include <new>
#include <string_view>
#include <unistd.h>
#include "report_charges.h"
#include "report_fields.h"
#include "report_files.h"
#include "report_messages.h"
#include "report_process.h"
#include "velor/command.h"
#include "velor/job_types.h"
#include "velor/names.h"
#include "velor/statistics_stream.h"

namespace {

// The classes of an entity's blocks: the type letter of each, the job-type
// word of the description that names it, and the status of a failed sum.
struct class_row {
    char letter;
    std::int16_t job;
    status_code sum_error;
};
constexpr class_row class_rows[jc_count] = {
    {'G', rpt_job::background, RPT_ER_SHSTSUMERR},  {'B', rpt_job::batch, RPT_ER_SHSTSUMERR},
    {'I', rpt_job::interactive, RPT_ER_SHSTSUMERR}, {'D', rpt_job::qsl, RPT_ER_QSLSTSUMERR},
    {'O', rpt_job::oracle, RPT_ER_ODBSTSUMERR},     {'S', rpt_job::package, RPT_ER_SHSTSUMERR},
    {'P', rpt_job::print, RPT_ER_PRSTSUMERR},       {'W', rpt_job::storage, RPT_ER_STSTSUMERR},
};

bool kept_class(const std::vector<std::int16_t>& jobs, int cls)
{
    if (jobs.empty()) return true;
    for (std::int16_t j : jobs)
        if (j == class_rows[cls].job) return true;
    return false;
}

status_code class_sum_error(int cls) { return class_rows[cls].sum_error; }

bool process_included(const report_description& desc, int cls)
{
    return desc.jobtype_list.empty() ? cls != jc_package : kept_class(desc.jobtype_list, cls);
}

// What a statistic or charge part prints: over the classes of its block,
// the sum of one slot (of two for total CPU) of the statistics or of the
// charges. Process parts add the classes named among background, batch,
// interactive and package; without job-type words the first three.
struct part_sum {
    bool charge = false;
    int slots[2] = {0, 0};
    int slot_count = 1;
    std::array<bool, jc_count> classes{};
    bool cents = false;  // two decimals (money), else three
};

// The class whose block a statistic of a block other than the process
// block sums.
int class_of_block(velor_counter_block block)
{
    switch (block) {
    case velor_counter_block::odb: return jc_oracle;
    case velor_counter_block::qsl: return jc_qsl;
    case velor_counter_block::print: return jc_print;
    case velor_counter_block::storage: return jc_storage;
    case velor_counter_block::shift:
    case velor_counter_block::plot: break;
    }
    return -1;
}

bool part_sum_of(const report_description& desc, const rpt_field_row* f, part_sum* p)
{
    *p = part_sum{};
    if (f == nullptr || (f->value != rpt_value::statistic && f->value != rpt_value::charge)) return false;
    p->charge = f->value == rpt_value::charge;
    p->cents = rpt_field_money(*f);
    p->slots[0] = f->slot;
    if (f->second_slot >= 0) {
        p->slots[1] = f->second_slot;
        p->slot_count = 2;
    }
    if (f->block == velor_counter_block::shift) {
        for (int cls : {jc_background, jc_batch, jc_interactive, jc_package})
            p->classes[static_cast<std::size_t>(cls)] = process_included(desc, cls);
    } else {
        p->classes[static_cast<std::size_t>(class_of_block(f->block))] = true;
    }
    return true;
}

// Where a record's counters go, by class: the (slot, place) of each sum
// of the plan, among the slots of the class's block.
struct entry_plan {
    struct place {
        int slot;
        std::size_t at;
    };
    std::array<std::vector<place>, jc_count> stats;
    std::array<std::vector<place>, jc_count> charges;
};

entry_plan entry_plan_of(const rpt_sum_plan& plan)
{
    entry_plan places;
    for (int cls = 0; cls < jc_count; ++cls) {
        const auto c = static_cast<std::size_t>(cls);
        const int slots = velor_stat_counter_slots(class_rows[cls].letter);
        for (int i = 0; i < slots; ++i) {
            const auto slot = static_cast<std::size_t>(i);
            if (plan.stat[c][slot] >= 0) places.stats[c].push_back({i, static_cast<std::size_t>(plan.stat[c][slot])});
            if (plan.charge[c][slot] >= 0)
                places.charges[c].push_back({i, static_cast<std::size_t>(plan.charge[c][slot])});
        }
    }
    return places;
}

// Adds the record's counters, and the charges when a part prints any, into
// the entity's sums. Each sum has one (class, slot) of its own, so a record
// adds at most once into each.
status_code rpt_enter_stats(const report_description& desc, const rpt_sum_plan& plan, const entry_plan& places,
                            entity_node& e, const statistics_record& rec)
{
    const int cls = rpt_job_class(rec.type);
    if (cls < 0) {
        return velor_report(RPT_ER_INVJOBTYPE);
    }
    if (!kept_class(desc.jobtype_list, cls)) return RPT_ER_NORMAL;
    const counter_sum* factors = nullptr;
    if (desc.chargable_body_part) {
        const status_code st = report_charge_factors(rec, &factors);
        if (st != RPT_ER_NORMAL) return st;
    }
    if (e.sums.size() != static_cast<std::size_t>(plan.count)) {
        try {
            e.sums.assign(static_cast<std::size_t>(plan.count), 0.0);
        } catch (const std::bad_alloc&) {
            velor_type_error_message(class_sum_error(cls));
            return class_sum_error(cls);
        }
    }
    const auto c = static_cast<std::size_t>(cls);
    for (const entry_plan::place& p : places.stats[c]) e.sums[p.at] += rec.counters[p.slot];
    // Without a charge part no charge is added (a sum of no charges is 0).
    if (factors != nullptr)
        for (const entry_plan::place& p : places.charges[c])
            e.sums[p.at] += static_cast<double>(rec.counters[p.slot]) * (*factors)[static_cast<std::size_t>(p.slot)];
    return RPT_ER_NORMAL;
}

// The value of rec for a field whose value is one of its text fields, as
// record_value gives it, without a copy; false for any other field.
bool record_text(const rpt_field_row* f, const statistics_record& rec, std::string_view* text)
{
    if (f == nullptr || f->value != rpt_value::record_text) return false;
    *text = f->concerns != nullptr && !f->concerns(rec.type) ? std::string_view{} : f->text(rec);
    return true;
}

// The value of a record field (a text, an id, a map name; empty for a
// record type the field does not concern). A field of another kind has
// none: for a listing that is an empty value; for a selection INVSELTYPE,
// reported. listing is handed to rpt_map_name.
status_code record_value(const rpt_field_row* f, const statistics_record& rec, bool listing, std::string* value)
{
    value->clear();
    const bool of_record = f != nullptr && (f->value == rpt_value::record_text || f->value == rpt_value::record_id ||
                                            f->value == rpt_value::map_name);
    if (!of_record) {
        if (listing) return RPT_ER_NORMAL;
        return velor_report(RPT_ER_INVSELTYPE);
    }
    if (f->concerns != nullptr && !f->concerns(rec.type)) return RPT_ER_NORMAL;
    switch (f->value) {
    case rpt_value::record_text: value->assign(f->text(rec)); return RPT_ER_NORMAL;
    case rpt_value::record_id: *value = std::to_string(rec.*(f->id)); return RPT_ER_NORMAL;
    default: return rpt_map_name(f->map, rec.*(f->row), listing, value);
    }
}

// What the previous record met at one level: its value there, whether the
// value passed the level's members, and its entity. A statistics file holds
// the records of a group one after the other, so the next record nearly
// always repeats them: it is then neither matched nor looked up again.
struct level_memo {
    bool valid = false;
    std::string value;
    status_code match = RPT_ER_NOMATCH;
    entity_node* entity = nullptr;
};

// The members' verdict on value at level depth, remembered while the value
// repeats.
status_code level_match(const coll_node& sel, level_memo& memo, std::string_view value)
{
    if (!memo.valid || memo.value != value) {
        memo.valid = true;
        memo.value = value;
        memo.match = rpt_match_value(memo.value, sel.members);
        memo.entity = nullptr;
    }
    return memo.match;
}

// One record through the levels: at each level it must pass the members
// (level 0 also the job types), then goes into the entity of its value
// there. An upper entity is made before the deeper members are tested, so
// a record refused below still leaves it (without counters; it prints
// nothing).
status_code insert_record(const report_description& desc, const rpt_sum_plan& plan, const entry_plan& places,
                          entity_tree& root, std::vector<level_memo>& memos, const statistics_record& rec,
                          std::string* scratch)
{
    entity_tree* level = &root;
    bool same_path = true;  // the entities above are the previous record's
    for (std::size_t depth = 0; depth < desc.select_list.size(); ++depth) {
        const coll_node& sel = desc.select_list[depth];
        level_memo& memo = memos[depth];
        status_code st = RPT_ER_NORMAL;
        std::string_view value;
        const rpt_field_row* field = rpt_field_of(sel.code);
        if (!record_text(field, rec, &value)) {
            if ((st = record_value(field, rec, false, scratch)) != RPT_ER_NORMAL) return st;
            value = *scratch;
        }
        st = level_match(sel, memo, value);
        if (st == RPT_ER_NOMATCH || (depth == 0 && !rpt_jt_match(rec.type, desc.jobtype_list))) return RPT_ER_NORMAL;
        if (!same_path || memo.entity == nullptr) {
            auto it = level->find(value);
            if (it == level->end()) {
                it = level->emplace(std::string(value), entity_node{}).first;
                it->second.code = sel.code;
                it->second.value = value;
            }
            memo.entity = &it->second;
            same_path = false;
        }
        entity_node& e = *memo.entity;
        if (depth + 1 == desc.select_list.size()) {
            if (e.record.empty()) e.record = rpt_pack_record(rec);
            return rpt_enter_stats(desc, plan, places, e, rec);
        }
        level = &e.next;
    }
    return RPT_ER_NORMAL;
}

// The value text of one part for an entity of the last level, whose first
// record is r.
status_code usage_part(const report_description& desc, const rpt_sum_plan& plan, const entity_node& e,
                       const statistics_record& r, const out_node& part, std::string* value)
{
    const std::int16_t code = part.code;
    value->clear();
    const rpt_field_row* f = rpt_field_of(code);
    if (f == nullptr) return RPT_ER_NORMAL;
    switch (f->body) {
    case rpt_body::none: break;
    // The parser gave the time words the statistics period's stamps.
    case rpt_body::literal:
    case rpt_body::start:
    case rpt_body::end: *value = part.text; return RPT_ER_NORMAL;
    case rpt_body::job_type:
    case rpt_body::interval: return RPT_ER_NORMAL;  // a total of records has neither
    }
    if (f->value == rpt_value::none) return RPT_ER_NORMAL;
    if (f->value != rpt_value::statistic && f->value != rpt_value::charge) return record_value(f, r, true, value);
    part_sum p;
    if (part_sum_of(desc, f, &p)) {
        const auto& at = p.charge ? plan.charge : plan.stat;
        double slot_sum[2] = {0.0, 0.0};
        for (int k = 0; k < p.slot_count; ++k) {
            for (int cls = 0; cls < jc_count; ++cls) {
                const int i = at[static_cast<std::size_t>(cls)][static_cast<std::size_t>(p.slots[k])];
                if (p.classes[static_cast<std::size_t>(cls)] && i >= 0 && !e.sums.empty())
                    slot_sum[k] += e.sums[static_cast<std::size_t>(i)];
            }
        }
        const double sum = p.slot_count == 2 ? slot_sum[0] + slot_sum[1] : slot_sum[0];
        *value = p.cents ? rpt_fixed2(sum) : rpt_fixed3(sum);
    }
    return RPT_ER_NORMAL;
}

struct display_state {
    const report_description& desc;
    const rpt_sum_plan plan;
    std::FILE* out;
    bool overflow = false;
};

status_code display_level(display_state& ds, const entity_tree& level, std::size_t depth)
{
    const coll_node& sel = ds.desc.select_list[depth];
    const bool last = depth + 1 == ds.desc.select_list.size();
    const auto visit = [&](const entity_node& e) -> status_code {
        if (velor_interrupted()) return RPT_STATUS_INTERRUPTED;
        if (!last) return display_level(ds, e.next, depth + 1);
        std::string line;
        statistics_record first{};
        rpt_unpack_record(e.record, &first);
        const status_code st = rpt_build_line(
            ds.desc, report_state.setup_record, listing_style{},
            [&](const out_node& part, std::string* value) {
                return usage_part(ds.desc, ds.plan, e, first, part, value);
            },
            &line, &ds.overflow);
        if (st != RPT_ER_NORMAL)  // reported; the line is not written
            return st;
        return rpt_write_line(ds.out, line);
    };
    if (sel.order == 0) {
        for (const auto& [value, e] : level)
            if (const status_code st = visit(e); st != RPT_ER_NORMAL) return st;
    } else {
        for (auto it = level.rbegin(); it != level.rend(); ++it)
            if (const status_code st = visit(it->second); st != RPT_ER_NORMAL) return st;
    }
    return RPT_ER_NORMAL;
}

}  // namespace

rpt_sum_plan rpt_plan_sums(const report_description& desc)
{
    rpt_sum_plan plan;
    for (auto* table : {&plan.stat, &plan.charge})
        for (auto& slots : *table) slots.fill(-1);
    for (const out_node& part : desc.body_list) {
        part_sum p;
        if (!part_sum_of(desc, rpt_field_of(part.code), &p)) continue;
        auto& at = p.charge ? plan.charge : plan.stat;
        for (int cls = 0; cls < jc_count; ++cls) {
            if (!p.classes[static_cast<std::size_t>(cls)]) continue;
            for (int k = 0; k < p.slot_count; ++k) {
                int& i = at[static_cast<std::size_t>(cls)][static_cast<std::size_t>(p.slots[k])];
                if (i < 0) i = plan.count++;
            }
        }
    }
    return plan;
}

// A zero byte is written as 0 and the length of its run (up to 255); any
// other byte as itself. Text fields are zero-filled behind their text, so
// a record of short names packs to a small part of its size.
std::string rpt_pack_record(const statistics_record& rec)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&rec);
    std::string packed;
    for (std::size_t i = 0; i < sizeof rec;) {
        if (bytes[i] != 0) {
            packed.push_back(static_cast<char>(bytes[i++]));
            continue;
        }
        std::size_t run = 0;
        while (i < sizeof rec && bytes[i] == 0 && run < 255) {
            ++i;
            ++run;
        }
        packed.push_back('\0');
        packed.push_back(static_cast<char>(run));
    }
    return packed;
}

void rpt_unpack_record(const std::string& packed, statistics_record* rec)
{
    auto* bytes = reinterpret_cast<unsigned char*>(rec);
    std::memset(rec, 0, sizeof *rec);
    std::size_t at = 0;
    for (std::size_t i = 0; i < packed.size() && at < sizeof *rec; ++i) {
        const auto b = static_cast<unsigned char>(packed[i]);
        if (b != 0) {
            bytes[at++] = b;
        } else if (i + 1 < packed.size()) {
            at += static_cast<unsigned char>(packed[++i]);  // the zeros are there already
        }
    }
}

namespace {

constexpr std::array<signed char, 256> class_of_letter = [] {
    std::array<signed char, 256> classes{};
    classes.fill(-1);
    for (int cls = 0; cls < jc_count; ++cls)
        classes[static_cast<unsigned char>(class_rows[cls].letter)] = static_cast<signed char>(cls);
    return classes;
}();

}  // namespace

int rpt_job_class(char type) { return class_of_letter[static_cast<unsigned char>(type)]; }

status_code rpt_get_seltype_val(std::string* value, const statistics_record& rec, std::int16_t code)
{
    return record_value(rpt_field_of(code), rec, false, value);
}

status_code rpt_match_value(const std::string& value, const std::vector<std::string>& members)
{
    for (const std::string& pattern : members) {
        if (pattern == "-") continue;
        if (pattern[0] == '-' && velor_match_pattern(pattern.c_str() + 1, value.c_str())) return RPT_ER_NOMATCH;
        if (velor_match_pattern(pattern.c_str(), value.c_str())) return RPT_ER_MATCH;
    }
    return RPT_ER_NOMATCH;
}

status_code rpt_member_match(std::int16_t code, const statistics_record& rec, const std::vector<std::string>& members)
{
    std::string value;
    const status_code st = rpt_get_seltype_val(&value, rec, code);
    if (st != RPT_ER_NORMAL) return st;
    return rpt_match_value(value, members);
}

int rpt_jt_match(char type, const std::vector<std::int16_t>& jobtype_list)
{
    if (jobtype_list.empty()) return 1;
    const int cls = rpt_job_class(type);
    return cls >= 0 && kept_class(jobtype_list, cls) ? 1 : 0;
}

status_code report_process_stats(const report_description& desc, int stat_fd, entity_tree* root)
{
    if (desc.select_list.empty()) {
        return velor_report(RPT_ER_NULSELIST);
    }
    if (::lseek(stat_fd, 0, SEEK_SET) < 0) {
        return velor_report_syserr(VELOR_ER_POSERR, "A_stat.dat");
    }
    // One pass front to back: the records are read in large blocks.
    velor_stat_reader reader(stat_fd);
    // A damaged record (a counter the writer would not have written among
    // them) is named by its number.
    const auto read_failed = [&reader](status_code s) {
        if (s == VELOR_ER_READERR && errno == 0)
            velor_type_error_message(s, reader.damage_text("A_stat.dat"));
        else
            velor_type_error_message(s, "A_stat.dat");
        return s;
    };
    statistics_record rec{};
    status_code st = reader.next(&rec);
    if (st != VELOR_ER_NORMAL) return read_failed(st);
    if (rec.type != 'H') {
        return velor_report(RPT_ER_STATHEAD);
    }
    report_charges_begin(desc);
    const rpt_sum_plan plan = rpt_plan_sums(desc);
    const entry_plan places = entry_plan_of(plan);
    std::vector<level_memo> memos(desc.select_list.size());
    std::string scratch;
    // A failed read ends the report, so the record is read in place.
    while ((st = reader.next_in_place(&rec)) == VELOR_ER_NORMAL) {
        if (velor_interrupted()) return RPT_STATUS_INTERRUPTED;
        if (rec.deleted != 0 || rec.type == 'H') continue;
        st = insert_record(desc, plan, places, *root, memos, rec, &scratch);
        if (st != RPT_ER_NORMAL) {
            if (st == RPT_ER_INVJOBTYPE || st == RPT_ER_SHSTSUMERR || st == RPT_ER_PRSTSUMERR ||
                st == RPT_ER_STSTSUMERR || st == RPT_ER_ODBSTSUMERR || st == RPT_ER_QSLSTSUMERR) {
                return velor_report(RPT_ER_INSCOLTRERR);
            }
            return st;
        }
    }
    if (st != VELOR_ER_EOF) return read_failed(st);
    if (root->empty()) {
        return velor_report(RPT_ER_NORECMAT);
    }
    return RPT_ER_NORMAL;
}

status_code report_display(const report_description& desc, const entity_tree& root, std::FILE* out)
{
    if (desc.select_list.empty()) {
        return velor_report(RPT_ER_NULSELIST);
    }
    status_code st = rpt_check_body(desc);
    if (st != RPT_ER_NORMAL) return st;
    display_state ds{desc, rpt_plan_sums(desc), out};
    st = display_level(ds, root, 0);
    if (st != RPT_ER_NORMAL) return st;
    // Lines with an over-wide value were written with the field starred.
    return ds.overflow ? RPT_ER_BODPARTERR : RPT_ER_NORMAL;
}

status_code report_usage(const report_description& desc, int stat_fd, std::FILE* out)
{
    entity_tree root;
    const status_code st = report_process_stats(desc, stat_fd, &root);
    if (st != RPT_ER_NORMAL) return st;
    return report_display(desc, root, out);
}
