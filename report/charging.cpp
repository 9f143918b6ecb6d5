// Charging: table choice, entry choice and the multiplication.
#include "charging.h"

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>

#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/job_types.h"
#include "velor/maps.h"
#include "velor/setup.h"
#include "velor/uaf.h"
#include "velor/vocabulary.h"

namespace {

constexpr const char* TARIFF_FILE = "A_tariff.sys";
constexpr const char* SHIFT_FILE = "A_shift.sys";
constexpr const char* IMGMAP_FILE = "A_imgmap.sys";
constexpr const char* ODB_BASE_FILE = "A_odb_base.sys";

rpt_charge_files files;

// A rate tree with the rate records read from it, by offset: both are
// kept for the process.
struct priced_tree {
    rtab_tree tree;
    std::unordered_map<std::uint32_t, rate_record> records;
};
priced_tree usage_rates;
priced_tree audit_rates;

// Reads row of a map file. The charged record's own rows give their
// statuses back as they are; an entry's row that cannot be read is
// RPT_ER_READERR, printed with the file name.
template <typename Rec>
status_code read_row(int fd, data_file_id id, int row_type, const char* file, std::int32_t row, bool entry,
                     status_code (*reader)(int, Rec*), Rec* rec)
{
    off_t offset = 0;
    status_code st = velor_row_to_offset(row, &offset, row_type);
    if (st != VELOR_ER_NORMAL) {
        return velor_report(st, file);
    }
    {
        // A row that A_config rewrites in place is read whole.
        velor_read_lock reading(fd, file);
        st = reading.take();
        if (st == VELOR_ER_NORMAL) st = velor_lseek(fd, offset, SEEK_SET, nullptr, id);
        if (st == VELOR_ER_NORMAL) st = reader(fd, rec);
    }
    if (st != VELOR_ER_NORMAL && entry && st != VELOR_ER_POSERR && st != VELOR_ER_STATERR && st != VELOR_ER_INVOFFSET) {
        return velor_report(RPT_ER_READERR, file);
    }
    return st;
}

// Names of map rows, each read once per command.
class row_names {
public:
    status_code shift(std::int32_t row, bool entry, std::string* name)
    {
        return lookup(shifts_, row, entry, name, [](std::int32_t r, bool e, std::string* out) {
            shift_record rec{};
            const status_code st =
                read_row(files.shift, VELOR_FID_SHIFT, VELOR_ROW_SHIFT, SHIFT_FILE, r, e, velor_read_shift, &rec);
            *out = std::string(velor_field_view(rec.shift_name));
            return st;
        });
    }
    status_code package(std::int32_t row, bool entry, std::string* name)
    {
        return lookup(packages_, row, entry, name, [](std::int32_t r, bool e, std::string* out) {
            image_map_record rec{};
            const status_code st = read_row(files.imgmap, VELOR_FID_IMGMAP, VELOR_ROW_IMAGE_MAP, IMGMAP_FILE, r, e,
                                            velor_read_image_map, &rec);
            *out = std::string(velor_field_view(rec.package_name));
            return st;
        });
    }
    status_code base(std::int32_t row, bool entry, std::string* name)
    {
        return lookup(bases_, row, entry, name, [](std::int32_t r, bool e, std::string* out) {
            odb_base_record rec{};
            const status_code st = read_row(files.odb_base, VELOR_FID_ODB_BASE, VELOR_ROW_ODB_BASE, ODB_BASE_FILE, r, e,
                                            velor_read_odb_base, &rec);
            *out = std::string(velor_field_view(rec.base_name));
            return st;
        });
    }

private:
    template <typename F>
    status_code lookup(std::unordered_map<std::int32_t, std::string>& known, std::int32_t row, bool entry,
                       std::string* name, F read)
    {
        if (const auto it = known.find(row); it != known.end()) {
            *name = it->second;
            return VELOR_ER_NORMAL;
        }
        const status_code st = read(row, entry, name);
        if (st == VELOR_ER_NORMAL) known.emplace(row, *name);
        return st;
    }

    std::unordered_map<std::int32_t, std::string> shifts_;
    std::unordered_map<std::int32_t, std::string> packages_;
    std::unordered_map<std::int32_t, std::string> bases_;
};

// The rate tables of users and projects, from every live record of the
// authorization file read front to back once: node '\0' name to the record's
// rate_table, the first record of a key winning as in a search of the file.
// A read that failed ends the load; a key not found before it answers with
// that failure, as the search of the file would.
struct uaf_tables {
    bool loaded = false;
    status_code failure = VELOR_ER_NORMAL;
    std::unordered_map<std::string, std::string> users;
    std::unordered_map<std::string, std::string> projects;
};

// What a choice of rate record compares: the list (table and job type) and
// the keys the type's choice looks at; the others are 0.
struct factor_key {
    const rtab_list* list;
    std::int32_t shift_row;
    std::int32_t queue_row;
    std::int32_t package_row;
    std::int32_t terminal_row;
    bool base_by_name;
    bool operator==(const factor_key&) const = default;
};

struct factor_key_hash {
    std::size_t operator()(const factor_key& k) const noexcept
    {
        std::size_t h = std::hash<const void*>{}(k.list);
        for (std::int32_t v : {k.shift_row, k.queue_row, k.package_row, k.terminal_row})
            h = h * 1000003u ^ std::hash<std::int32_t>{}(v);
        return h * 2u + (k.base_by_name ? 1u : 0u);
    }
};

// The last look-ups, which the next record nearly always repeats.
struct last_owner {
    bool valid = false;
    bool project = false;
    std::string node;
    std::string name;
    std::string table;
};
struct last_table {
    const priced_tree* rates = nullptr;
    std::string asked;
    const rtab* table = nullptr;
    bool fell_back = false;
};

// What one command has found.
struct command_state {
    uaf_tables uaf;
    row_names names;
    std::unordered_map<factor_key, charge_block, factor_key_hash> factors;
    last_owner owner;
    last_table table;
};
command_state command;

status_code load_uaf_tables(uaf_tables* t)
{
    *t = uaf_tables{};
    t->loaded = true;
    // Read under the reader's lock: a record that A_permit is writing is
    // read whole or not at all, never taken for damage.
    velor_read_lock reading(files.uaf, "A_uaf.sys");
    if ((t->failure = reading.take()) != VELOR_ER_NORMAL) return t->failure;
    if (velor_lseek(files.uaf, 0, SEEK_SET, nullptr, VELOR_FID_UAF) != VELOR_ER_NORMAL) {
        t->failure = VELOR_ER_POSERR;
        return t->failure;
    }
    uaf_record rec{};
    status_code st = VELOR_ER_NORMAL;
    try {
        std::string key;
        while ((st = velor_read_uaf(files.uaf, &rec)) == VELOR_ER_NORMAL) {
            const bool project = rec.project[0] != '\0';
            key.assign(velor_field_view(rec.node));
            key += '\0';
            key += project ? velor_field_view(rec.project) : velor_field_view(rec.user);
            (project ? t->projects : t->users).try_emplace(key, velor_field_view(rec.rate_table));
        }
    } catch (const std::bad_alloc&) {
        st = VELOR_ER_MEMALLOC;
    }
    if (st != VELOR_ER_EOF) t->failure = st;
    return t->failure;
}

// The rate table named by the user's (or project's) authorization record:
// the node's own record of that name, else the master record of the name,
// else the DEFAULT record (the node's, else the master one).
status_code table_of(bool project, std::string_view node, std::string_view name, std::string* table)
{
    uaf_tables& t = command.uaf;
    if (!t.loaded) load_uaf_tables(&t);
    const auto& known = project ? t.projects : t.users;
    std::string key;
    const auto find = [&](std::string_view at, std::string_view who) -> const std::string* {
        key.assign(at);
        key += '\0';
        key += who;
        const auto it = known.find(key);
        return it == known.end() ? nullptr : &it->second;
    };
    const std::string* found = nullptr;
    if (!node.empty() && !(found = find(node, name)) && t.failure != VELOR_ER_NORMAL) return t.failure;
    if (!found && !(found = find("", name)) && t.failure != VELOR_ER_NORMAL) return t.failure;
    if (!found) found = find(node, "DEFAULT");
    if (!found && !node.empty()) found = find("", "DEFAULT");
    if (!found) {
        const status_code none = project ? VELOR_ER_NODEFPROJ : VELOR_ER_NODEFUSR;
        return velor_report(none);
    }
    *table = *found;
    return VELOR_ER_NORMAL;
}

status_code choose_table_name(rpt_rate_choice& choice, std::string_view node, std::string_view user,
                              std::string_view project)
{
    if (choice.rtab_type != RTAB_USER && choice.rtab_type != RTAB_PROJECT) return VELOR_ER_NORMAL;
    const bool by_project = choice.rtab_type == RTAB_PROJECT;
    const std::string_view name = by_project ? project : user;
    last_owner& last = command.owner;
    if (!last.valid || last.project != by_project || last.node != node || last.name != name) {
        std::string table;
        const status_code st = table_of(by_project, node, name, &table);
        if (st != VELOR_ER_NORMAL) return st;
        last.valid = true;
        last.project = by_project;
        last.node = node;
        last.name = name;
        last.table = std::move(table);
    }
    velor_copy_text(choice.rate_name, last.table);
    return VELOR_ER_NORMAL;
}

// Loads the tree when it is empty. A damaged rate file fails the charge:
// ending the tree early would price later tables' users at DEFAULT_RATES.
status_code ensure_loaded(priced_tree* rates)
{
    if (!rates->tree.empty()) return VELOR_ER_NORMAL;
    rates->records.clear();
    command.table = last_table{};
    const status_code st = velor_load_rtab(files.rates, &rates->tree);
    if (st == VELOR_ER_NORMAL) return st;
    if (st == VELOR_ER_RTABERR) {
        velor_type_error_message(VELOR_ER_RTABERR);
    } else if (st == VELOR_ER_POSERR) {
        velor_type_syserr_message(VELOR_ER_POSERR, TARIFF_FILE);
    } else {
        velor_type_error_message(st, TARIFF_FILE);
        if (st != VELOR_ER_READERR) velor_type_error_message(VELOR_ER_READERR, TARIFF_FILE);
    }
    return st;
}

// The list of type in the table in use (after the fall-back to
// DEFAULT_RATES); failures printed.
status_code find_list(rpt_rate_choice& choice, const priced_tree& rates, char type, const rtab_list** list)
{
    last_table& last = command.table;
    if (last.rates != &rates || last.asked != choice.rate_name) {
        const rtab* table = velor_find_rtab(rates.tree, choice.rate_name);
        const bool fell_back = table == nullptr;
        if (fell_back) table = velor_find_rtab(rates.tree, DEFAULT_RATES_NAME);
        if (!table) {
            velor_copy_text(choice.rate_name, DEFAULT_RATES_NAME);
            return velor_report(RPT_ER_NODEFRTAB);
        }
        last = last_table{&rates, choice.rate_name, table, fell_back};
    }
    if (last.fell_back) velor_copy_text(choice.rate_name, DEFAULT_RATES_NAME);
    const int index = velor_rtab_list_index(type);
    if (index < 0) {
        return velor_report(RPT_ER_INVJOBTYPE);
    }
    if (last.table->lists[index].empty()) {
        return velor_report(RPT_ER_INVRTABNODE);
    }
    *list = &last.table->lists[index];
    return VELOR_ER_NORMAL;
}

// What the entry choice compares, from a statistics or an audit record.
struct choice_key {
    char type;
    std::int32_t shift_row;
    std::int32_t queue_row;  // queue or database base row
    std::int32_t package_row;
    std::int32_t terminal_row;
    bool base_by_name;  // audit: database bases compared by name
};

// Walks the list from its head (the last record of the file): the first
// entry that matches is taken; entries with terminal row (I) or base row
// (O, D) 0 of the same shift are defaults, the one nearest the tail
// winning; without either, the tail (the earliest record) is used.
status_code choose_entry(const choice_key& k, const rtab_list& list, const rtab_entry** chosen)
{
    const auto by = [&k](unsigned key) { return velor_job_type_has(k.type, key); };
    row_names& names = command.names;
    std::string own_shift, own_package, own_base;
    status_code st = VELOR_ER_NORMAL;
    if (by(VELOR_JT_BY_SHIFT) && (st = names.shift(k.shift_row, false, &own_shift)) != VELOR_ER_NORMAL) return st;
    if (by(VELOR_JT_BY_PACKAGE) && (st = names.package(k.package_row, false, &own_package)) != VELOR_ER_NORMAL)
        return st;
    const bool by_base = by(VELOR_JT_BY_BASE);
    if (by_base && k.base_by_name && (st = names.base(k.queue_row, false, &own_base)) != VELOR_ER_NORMAL) return st;

    const rtab_entry* fallback = nullptr;
    const rtab_entry* taken = nullptr;
    for (const rtab_entry& e : list) {
        if (!by(VELOR_JT_BY_SHIFT)) {
            // Print rates go by queue; storage has one rate record.
            if (!by(VELOR_JT_BY_QUEUE) || e.queue_row == k.queue_row) taken = &e;
            if (taken) break;
            continue;
        }
        bool same_shift = e.shift_row == k.shift_row;
        if (!same_shift) {
            std::string name;
            if ((st = names.shift(e.shift_row, true, &name)) != VELOR_ER_NORMAL) return st;
            same_shift = name == own_shift;
        }
        if (!same_shift) continue;
        if (by(VELOR_JT_BY_QUEUE)) {
            if (e.queue_row == k.queue_row) taken = &e;
        } else if (by(VELOR_JT_BY_TERMINAL)) {
            if (e.terminal_row == 0)
                fallback = &e;
            else if (e.terminal_row == k.terminal_row)
                taken = &e;
        } else if (by_base) {
            if (e.queue_row == 0) {
                fallback = &e;
            } else if (!k.base_by_name) {
                if (e.queue_row == k.queue_row) taken = &e;
            } else {
                std::string name;
                if ((st = names.base(e.queue_row, true, &name)) != VELOR_ER_NORMAL) return st;
                if (name == own_base) taken = &e;
            }
        } else if (by(VELOR_JT_BY_PACKAGE)) {
            std::string name;
            if ((st = names.package(e.package_row, true, &name)) != VELOR_ER_NORMAL) return st;
            if (name == own_package) taken = &e;
        } else {
            taken = &e;  // background rates go by shift alone
        }
        if (taken) break;
    }
    *chosen = taken ? taken : fallback ? fallback : &list.back();
    return VELOR_ER_NORMAL;
}

status_code read_rate(int fd, const rtab_entry& e, rate_record* rec)
{
    status_code st = velor_lseek(fd, static_cast<off_t>(e.offset), SEEK_SET, nullptr, VELOR_FID_TARIFF);
    if (st != VELOR_ER_NORMAL) return st;
    return velor_read_rates(fd, rec);
}

// The chosen entry's record, read from the file once.
status_code read_chosen(priced_tree& rates, const rtab_entry& e, const rate_record** rec)
{
    auto it = rates.records.find(e.offset);
    if (it == rates.records.end()) {
        rate_record read{};
        const status_code st = read_rate(files.rates, e, &read);
        if (st != VELOR_ER_NORMAL) return st;
        it = rates.records.emplace(e.offset, read).first;
    }
    *rec = &it->second;
    return VELOR_ER_NORMAL;
}

status_code get_raterec(const choice_key& k, const rtab_list& list, rate_record* rec)
{
    if (list.empty()) return RPT_ER_INVRTABNODE;
    const rtab_entry* chosen = nullptr;
    status_code st = choose_entry(k, list, &chosen);
    if (st == VELOR_ER_NORMAL) st = read_rate(files.rates, *chosen, rec);
    return st == VELOR_ER_NORMAL ? RPT_ER_NORMAL : st;
}

// The keys of k that the choice for its type compares; the rest are 0.
factor_key factor_key_of(const choice_key& k, const rtab_list* list)
{
    const auto by = [&k](unsigned key) { return velor_job_type_has(k.type, key); };
    factor_key f{list, 0, 0, 0, 0, false};
    if (by(VELOR_JT_BY_SHIFT)) f.shift_row = k.shift_row;
    if (by(VELOR_JT_BY_QUEUE) || by(VELOR_JT_BY_BASE)) f.queue_row = k.queue_row;
    if (by(VELOR_JT_BY_PACKAGE)) f.package_row = k.package_row;
    if (by(VELOR_JT_BY_TERMINAL)) f.terminal_row = k.terminal_row;
    if (by(VELOR_JT_BY_BASE)) f.base_by_name = k.base_by_name;
    return f;
}

// The common road of both charges: table name, tree, list, entry, and the
// factors of the entry's rates, found once per command for each
// combination of the keys that the choice compares. Inside, success is the
// library's VELOR_ER_NORMAL; the entry points give the report's.
status_code factors_of(rpt_rate_choice& choice, priced_tree& rates, const choice_key& k, std::string_view node,
                       std::string_view user, std::string_view project, const charge_block** factors)
{
    status_code st = choose_table_name(choice, node, user, project);
    if (st != VELOR_ER_NORMAL) return st;
    if ((st = ensure_loaded(&rates)) != VELOR_ER_NORMAL) return st;
    const rtab_list* list = nullptr;
    if ((st = find_list(choice, rates, k.type, &list)) != VELOR_ER_NORMAL) return st;

    const factor_key fk = factor_key_of(k, list);
    auto it = command.factors.find(fk);
    if (it == command.factors.end()) {
        const rtab_entry* chosen = nullptr;
        if ((st = choose_entry(k, *list, &chosen)) != VELOR_ER_NORMAL) return st;
        const rate_record* rate = nullptr;
        if ((st = read_chosen(rates, *chosen, &rate)) != VELOR_ER_NORMAL) return st;
        // One rate per counter slot of the type; the other slots keep
        // their counters.
        charge_block f;
        f.fill(1.0);
        const int columns = velor_rate_columns(k.type);
        for (int i = 0; i < columns; ++i) f[static_cast<std::size_t>(i)] *= static_cast<double>(rate->rates[i]);
        try {
            it = command.factors.emplace(fk, f).first;
        } catch (const std::bad_alloc&) {
            return velor_report(VELOR_ER_RTABERR);
        }
    }
    *factors = &it->second;
    return VELOR_ER_NORMAL;
}

// counters times factors, into counters (single precision) and charges.
void multiply(float* counters, const charge_block& factors, charge_block* charges)
{
    charge_block c = velor_widen_counters(counters);
    for (std::size_t i = 0; i < c.size(); ++i) c[i] *= factors[i];
    for (int i = 0; i < VELOR_COUNTER_SLOTS; ++i) counters[i] = static_cast<float>(c[static_cast<std::size_t>(i)]);
    if (charges) *charges = c;
}

choice_key key_of(const statistics_record& s)
{
    return choice_key{s.type, s.shift_row, s.queue_row, s.package_row, s.terminal_row, false};
}

choice_key key_of(const audit_record& a, const audit_shift_portion& p)
{
    return choice_key{a.type, p.shift_row, a.queue_row, a.package_row, a.terminal_row, true};
}

}  // namespace

void rpt_begin_charging(const rpt_charge_files& with)
{
    files = with;
    command = command_state{};
}

status_code rpt_rates_of(rpt_rate_choice* choice, const statistics_record& stat, const charge_block** rates)
{
    const status_code st = factors_of(*choice, usage_rates, key_of(stat), velor_field_view(stat.node),
                                      velor_field_view(stat.user), velor_field_view(stat.project), rates);
    return st == VELOR_ER_NORMAL ? RPT_ER_NORMAL : st;
}

status_code rpt_apply_rates(rpt_rate_choice* choice, const statistics_record* stat, statistics_record* charge,
                            charge_block* charges)
{
    if (!stat || !charge) {
        return velor_report(RPT_ER_INVSTREC);
    }
    *charge = *stat;
    const charge_block* factors = nullptr;
    const status_code st = rpt_rates_of(choice, *stat, &factors);
    if (st != RPT_ER_NORMAL) return st;
    multiply(charge->counters, *factors, charges);
    return RPT_ER_NORMAL;
}

status_code rpt_get_raterec(const statistics_record* stat, const rtab_list& list, rate_record* rec)
{
    return get_raterec(key_of(*stat), list, rec);
}

status_code rpt_audit_apply_rates(rpt_rate_choice* choice, const audit_record* rec, const audit_shift_portion* current,
                                  audit_shift_portion* charge, charge_block* charges)
{
    if (!rec || !current || !charge) {
        return velor_report(RPT_ER_INVAUDREC);
    }
    if (velor_job_type_has(rec->type, VELOR_JT_STORAGE) || velor_rtab_list_index(rec->type) < 0) {
        return velor_report(RPT_ER_INVJOBTYPE);
    }
    *charge = *current;
    const charge_block* factors = nullptr;
    const status_code st = factors_of(*choice, audit_rates, key_of(*rec, *current), velor_field_view(rec->node),
                                      velor_field_view(rec->user), velor_field_view(rec->project), &factors);
    if (st != VELOR_ER_NORMAL) return st;
    multiply(charge->counters, *factors, charges);
    return RPT_ER_NORMAL;
}

status_code rpt_au_get_raterec(const audit_record* rec, const audit_shift_portion* current, const rtab_list& list,
                               rate_record* out)
{
    return get_raterec(key_of(*rec, *current), list, out);
}

void rpt_forget_rates()
{
    usage_rates = priced_tree{};
    audit_rates = priced_tree{};
    command = command_state{};
}
