// Charging: table choice, entry choice and the multiplication.
#include "charging.h"

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>

#include "velor/datafile.h"
#include "velor/job_types.h"
#include "velor/maps.h"
#include "velor/setup.h"
#include "velor/uaf.h"
#include "velor/vocabulary.h"

// Says whose authorization record names the rate table. With a value other than RTAB_USER or
// RTAB_PROJECT no record is looked up, and the name already in rate_name is used as it stands.
std::int32_t rtab_type = RTAB_USER;
// Both input and result of a charge: choose_table_name overwrites it in user and project mode, and
// find_list replaces it with the default name when the tree has no such table. After a charge it
// therefore tells which table was searched.
rate_name_field rate_name = "";
// The code below seeks and reads on these descriptors but neither opens nor closes them, so they
// must be open before the first charge.
rpt_charge_files rpt_charge_fds;

namespace {

constexpr const char* TARIFF_FILE = "A_tariff.sys";
constexpr const char* SHIFT_FILE = "A_shift.sys";
constexpr const char* IMGMAP_FILE = "A_imgmap.sys";
constexpr const char* ODB_BASE_FILE = "A_odb_base.sys";

// Usage and audit charges each fill their own tree on first use, both from the same rates
// descriptor, and keep it until rpt_forget_rates.
rtab_tree usage_tree;
rtab_tree audit_tree;
// Table names already found for a (node, name) key, by kind.
std::map<std::string, std::string> user_tables;
// Kept apart from the user names because a user and a project of the same name on one node would
// give the same key.
std::map<std::string, std::string> project_tables;

// The rate table named by the user's (or project's) authorization record:
// the node's own record of that name, else the master record of the name,
// else the DEFAULT record (the node's, else the master one).
status_code table_of(bool project, std::string_view node, std::string_view name, std::string* table)
{
    auto& known = project ? project_tables : user_tables;
    std::string key(node);
    // The NUL keeps the two parts distinct: node "AB" with name "C" and node "A" with name "BC"
    // would otherwise share the key "ABC".
    key += '\0';
    key += name;
    if (const auto it = known.find(key); it != known.end()) {
        *table = it->second;
        return VELOR_ER_NORMAL;
    }
    const int fd = rpt_charge_fds.uaf;
    const int mode = project ? UAF_MATCH_PROJECT_NODE : UAF_MATCH_USER_NODE;
    uaf_record rec{};
    // The record carries the search key in and the found row out, so each attempt starts from a
    // zeroed record; otherwise fields of the previous attempt could remain in it.
    auto find_exact = [&](std::string_view at) {
        rec = uaf_record{};
        velor_copy_text(rec.node, at);
        if (project) velor_copy_text(rec.project, name);
        else velor_copy_text(rec.user, name);
        return velor_read_eq_uaf(fd, &rec, mode);
    };
    // An empty node skips straight to the master lookup, which is the same search. Only "record
    // not found" moves on to the next step; another failure drops through to the return below.
    status_code st = node.empty() ? VELOR_ER_RNF : find_exact(node);
    if (st == VELOR_ER_RNF) st = find_exact("");
    if (st == VELOR_ER_RNF) {
        rec = uaf_record{};
        velor_copy_text(rec.node, node);
        if (project) {
            velor_copy_text(rec.project, name);
            st = velor_get_uaf_project(fd, &rec, 0);
            // This status is accepted as success for a project, and the rate table name is taken
            // from the record as the call left it.
            if (st == VELOR_ER_NOADDPROJ) st = VELOR_ER_NORMAL;
        } else {
            velor_copy_text(rec.user, name);
            st = velor_get_uaf_user(fd, &rec, 0);
        }
    }
    if (st != VELOR_ER_NORMAL) return st;
    *table = std::string(velor_field_view(rec.rate_table));
    // Only successful lookups are remembered, so a name that failed is searched again at the next
    // charge.
    known.emplace(std::move(key), *table);
    return VELOR_ER_NORMAL;
}

status_code choose_table_name(std::string_view node, std::string_view user, std::string_view project)
{
    if (rtab_type != RTAB_USER && rtab_type != RTAB_PROJECT) return VELOR_ER_NORMAL;
    std::string table;
    const status_code st = rtab_type == RTAB_USER ? table_of(false, node, user, &table)
                                                  : table_of(true, node, project, &table);
    if (st != VELOR_ER_NORMAL) return st;
    velor_copy_text(rate_name, table);
    return VELOR_ER_NORMAL;
}

// Loads tree when it is empty. A damaged rate file fails the charge: ending
// the tree early would price later tables' users at DEFAULT_RATES.
status_code ensure_loaded(rtab_tree* tree)
{
    // A non-empty tree is the only mark of "already loaded"; a load that leaves the tree empty is
    // repeated at the next charge.
    if (!tree->empty()) return VELOR_ER_NORMAL;
    const status_code st = velor_load_rtab(rpt_charge_fds.rates, tree);
    if (st == VELOR_ER_NORMAL) return st;
    if (st == VELOR_ER_RTABERR) {
        velor_type_error_message(VELOR_ER_RTABERR);
    } else if (st == VELOR_ER_POSERR) {
        velor_type_syserr_message(VELOR_ER_POSERR, TARIFF_FILE);
    } else {
        velor_type_error_message(st, TARIFF_FILE);
        // The general read error follows the specific one, unless the specific one was that same
        // message.
        if (st != VELOR_ER_READERR) velor_type_error_message(VELOR_ER_READERR, TARIFF_FILE);
    }
    return st;
}

// The list of type in the table in use (after the fall-back to
// DEFAULT_RATES); failures printed.
status_code find_list(const rtab_tree& tree, char type, const rtab_list** list)
{
    const rtab* table = velor_find_rtab(tree, rate_name);
    // The fall-back covers a missing table only. A table that exists but has no entries for the
    // job type is an error further down, not a reason to try DEFAULT_RATES.
    if (!table) {
        velor_copy_text(rate_name, DEFAULT_RATES_NAME);
        table = velor_find_rtab(tree, rate_name);
    }
    if (!table) {
        velor_type_error_message(RPT_ER_NODEFRTAB);
        return RPT_ER_NODEFRTAB;
    }
    // A negative index means the type has no rate list; it must be refused before it is used as a
    // subscript.
    const int index = velor_rtab_list_index(type);
    if (index < 0) {
        velor_type_error_message(RPT_ER_INVJOBTYPE);
        return RPT_ER_INVJOBTYPE;
    }
    // Refusing an empty list here also guarantees choose_entry a last element to fall back on.
    if (table->lists[index].empty()) {
        velor_type_error_message(RPT_ER_INVRTABNODE);
        return RPT_ER_INVRTABNODE;
    }
    *list = &table->lists[index];
    return VELOR_ER_NORMAL;
}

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
        velor_type_syserr_message(st, file);
        return st;
    }
    st = velor_lseek(fd, offset, SEEK_SET, nullptr, id);
    if (st == VELOR_ER_NORMAL) st = reader(fd, rec);
    // Positioning failures keep their own status even for an entry's row; the other failures of
    // such a row are turned into the one printed read error.
    if (st != VELOR_ER_NORMAL && entry && st != VELOR_ER_POSERR && st != VELOR_ER_STATERR &&
        st != VELOR_ER_INVOFFSET) {
        velor_type_error_message(RPT_ER_READERR, file);
        return RPT_ER_READERR;
    }
    return st;
}

// Names of map rows, each read once per choice.
class row_names {
public:
    status_code shift(std::int32_t row, bool entry, std::string* name)
    {
        return lookup(shifts_, row, entry, name, [](std::int32_t r, bool e, std::string* out) {
            shift_record rec{};
            const status_code st = read_row(rpt_charge_fds.shift, VELOR_FID_SHIFT, VELOR_ROW_SHIFT, SHIFT_FILE, r,
                                            e, velor_read_shift, &rec);
            *out = std::string(velor_field_view(rec.shift_name));
            return st;
        });
    }
    status_code package(std::int32_t row, bool entry, std::string* name)
    {
        return lookup(packages_, row, entry, name, [](std::int32_t r, bool e, std::string* out) {
            image_map_record rec{};
            const status_code st = read_row(rpt_charge_fds.imgmap, VELOR_FID_IMGMAP, VELOR_ROW_IMAGE_MAP,
                                            IMGMAP_FILE, r, e, velor_read_image_map, &rec);
            *out = std::string(velor_field_view(rec.package_name));
            return st;
        });
    }
    status_code base(std::int32_t row, bool entry, std::string* name)
    {
        return lookup(bases_, row, entry, name, [](std::int32_t r, bool e, std::string* out) {
            odb_base_record rec{};
            const status_code st = read_row(rpt_charge_fds.odb_base, VELOR_FID_ODB_BASE, VELOR_ROW_ODB_BASE,
                                            ODB_BASE_FILE, r, e, velor_read_odb_base, &rec);
            *out = std::string(velor_field_view(rec.base_name));
            return st;
        });
    }

private:
    // Looks the row up in the given map and calls read only on a miss. Failed reads are not
    // stored, and since name may have been written even then, callers must test the status before
    // using it.
    template <typename F>
    status_code lookup(std::map<std::int32_t, std::string>& known, std::int32_t row, bool entry, std::string* name,
                       F read)
    {
        if (const auto it = known.find(row); it != known.end()) {
            *name = it->second;
            return VELOR_ER_NORMAL;
        }
        const status_code st = read(row, entry, name);
        if (st == VELOR_ER_NORMAL) known.emplace(row, *name);
        return st;
    }

    // One map per file, because the same row number stands for a different record in each.
    std::map<std::int32_t, std::string> shifts_;
    std::map<std::int32_t, std::string> packages_;
    std::map<std::int32_t, std::string> bases_;
};

// What the entry choice compares, from a statistics or an audit record.
struct choice_key {
    char type;
    std::int32_t shift_row;
    std::int32_t queue_row;     // queue or database base row
    std::int32_t package_row;
    std::int32_t terminal_row;
    bool base_by_name;          // audit: database bases compared by name
};

// Walks the list from its head (the last record of the file): the first
// entry that matches is taken; entries with terminal row (I) or base row
// (O, D) 0 of the same shift are defaults, the one nearest the tail
// winning; without either, the tail (the earliest record) is used.
status_code choose_entry(const choice_key& k, const rtab_list& list, const rtab_entry** chosen)
{
    const auto by = [&k](unsigned key) { return velor_job_type_has(k.type, key); };
    row_names names;
    std::string own_shift, own_package, own_base;
    status_code st = VELOR_ER_NORMAL;
    // The charged record's own names are read before the walk, with entry false, so a failure ends
    // the choice with its original status before an entry is compared.
    if (by(VELOR_JT_BY_SHIFT) && (st = names.shift(k.shift_row, false, &own_shift)) != VELOR_ER_NORMAL) return st;
    if (by(VELOR_JT_BY_PACKAGE) && (st = names.package(k.package_row, false, &own_package)) != VELOR_ER_NORMAL)
        return st;
    const bool by_base = by(VELOR_JT_BY_BASE);
    if (by_base && k.base_by_name && (st = names.base(k.queue_row, false, &own_base)) != VELOR_ER_NORMAL) return st;

    const rtab_entry* fallback = nullptr;
    const rtab_entry* taken = nullptr;
    for (const rtab_entry& e : list) {
        // Types not rated by shift end here: for print, entries are passed over until the queue
        // row matches; for storage, the first entry is taken at once.
        if (!by(VELOR_JT_BY_SHIFT)) {
            // Print rates go by queue; storage has one rate record.
            if (!by(VELOR_JT_BY_QUEUE) || e.queue_row == k.queue_row) taken = &e;
            if (taken) break;
            continue;
        }
        // Equal rows need no file access. Different rows still count as the same shift when their
        // records hold the same name, so an entry with shift row 5 can match a record with shift
        // row 2.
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
            // Each default overwrites the one before, while a match ends the walk. With terminal
            // rows 0, 4, 0 in the list, terminal 4 takes the second entry and terminal 9 ends up
            // with the third.
            if (e.terminal_row == 0) fallback = &e;
            else if (e.terminal_row == k.terminal_row) taken = &e;
        } else if (by_base) {
            if (e.queue_row == 0) {
                fallback = &e;
            } else if (!k.base_by_name) {
                // Usage records compare base rows directly; audit records go through the base
                // names below.
                if (e.queue_row == k.queue_row) taken = &e;
            } else {
                std::string name;
                if ((st = names.base(e.queue_row, true, &name)) != VELOR_ER_NORMAL) return st;
                if (name == own_base) taken = &e;
            }
        } else if (by(VELOR_JT_BY_PACKAGE)) {
            // Packages are compared by name, so two map rows naming the same package are
            // interchangeable here.
            std::string name;
            if ((st = names.package(e.package_row, true, &name)) != VELOR_ER_NORMAL) return st;
            if (name == own_package) taken = &e;
        } else {
            taken = &e;   // background rates go by shift alone
        }
        if (taken) break;
    }
    *chosen = taken ? taken : fallback ? fallback : &list.back();
    return VELOR_ER_NORMAL;
}

// The tree entry supplies only the file offset; the rates themselves are read from the rates file
// at each charge.
status_code read_chosen(const rtab_entry& e, rate_record* rec)
{
    status_code st = velor_lseek(rpt_charge_fds.rates, static_cast<off_t>(e.offset), SEEK_SET, nullptr,
                                 VELOR_FID_TARIFF);
    if (st != VELOR_ER_NORMAL) return st;
    st = velor_read_rates(rpt_charge_fds.rates, rec);
    return st == VELOR_ER_NORMAL ? RPT_ER_NORMAL : st;
}

status_code get_raterec(const choice_key& k, const rtab_list& list, rate_record* rec)
{
    // choose_entry takes list.back() when nothing matches, which needs at least one element. The
    // charge path has checked this already, but rpt_get_raterec and rpt_au_get_raterec pass in a
    // caller's list.
    if (list.empty()) return RPT_ER_INVRTABNODE;
    const rtab_entry* chosen = nullptr;
    const status_code st = choose_entry(k, list, &chosen);
    if (st != VELOR_ER_NORMAL) return st;
    return read_chosen(*chosen, rec);
}

// One rate per counter slot of the type.
void multiply(char type, charge_block& c, const rate_record& rate)
{
    // Slots from columns upwards are not multiplied: with 3 columns, slots 0 to 2 become charges
    // and the rest keep their counter values.
    const int columns = velor_rate_columns(type);
    for (int i = 0; i < columns; ++i) c[static_cast<std::size_t>(i)] *= static_cast<double>(rate.rates[i]);
}

// The common road of both charges: table name, tree, list, entry, product.
status_code charge_counters(rtab_tree* tree, const choice_key& k, std::string_view node, std::string_view user,
                            std::string_view project, float* counters, charge_block* charges)
{
    // The name must be settled first, because find_list searches the tree for whatever rate_name
    // holds.
    status_code st = choose_table_name(node, user, project);
    if (st != VELOR_ER_NORMAL) return st;
    if ((st = ensure_loaded(tree)) != VELOR_ER_NORMAL) return st;
    const rtab_list* list = nullptr;
    if ((st = find_list(*tree, k.type, &list)) != VELOR_ER_NORMAL) return st;
    rate_record rate{};
    if ((st = get_raterec(k, *list, &rate)) != RPT_ER_NORMAL) return st;

    // The product is formed in the widened block and then narrowed back to float, so charges
    // receives the values before that rounding. Counters are first written here, hence an earlier
    // failure leaves them as they were.
    charge_block c = velor_widen_counters(counters);
    multiply(k.type, c, rate);
    for (int i = 0; i < VELOR_COUNTER_SLOTS; ++i) counters[i] = static_cast<float>(c[i]);
    if (charges) *charges = c;
    return RPT_ER_NORMAL;
}

choice_key key_of(const statistics_record& s)
{
    return choice_key{s.type, s.shift_row, s.queue_row, s.package_row, s.terminal_row, false};
}

// The shift comes from the portion, not the record, so the portions of one audit record can be
// priced at different rates.
choice_key key_of(const audit_record& a, const audit_shift_portion& p)
{
    return choice_key{a.type, p.shift_row, a.queue_row, a.package_row, a.terminal_row, true};
}

}  // namespace

status_code rpt_apply_rates(const statistics_record* stat, statistics_record* charge, charge_block* charges)
{
    // charges may be null, since it is optional. Once past this check, *charge is a full copy of
    // the record, and after a later failure it still holds the plain counters.
    if (!stat || !charge) {
        velor_type_error_message(RPT_ER_INVSTREC);
        return RPT_ER_INVSTREC;
    }
    *charge = *stat;
    return charge_counters(&usage_tree, key_of(*stat), velor_field_view(stat->node), velor_field_view(stat->user),
                           velor_field_view(stat->project), charge->counters, charges);
}

// Picks from the caller's list without using the loaded trees or rate_name. The pointers are not
// checked here, so stat and rec must be valid.
status_code rpt_get_raterec(const statistics_record* stat, const rtab_list& list, rate_record* rec)
{
    return get_raterec(key_of(*stat), list, rec);
}

status_code rpt_audit_apply_rates(const audit_record* rec, const audit_shift_portion* current,
                                  audit_shift_portion* charge, charge_block* charges)
{
    if (!rec || !current || !charge) {
        velor_type_error_message(RPT_ER_INVAUDREC);
        return RPT_ER_INVAUDREC;
    }
    // Storage and types without a rate list are refused before *charge is written.
    if (velor_job_type_has(rec->type, VELOR_JT_STORAGE) || velor_rtab_list_index(rec->type) < 0) {
        velor_type_error_message(RPT_ER_INVJOBTYPE);
        return RPT_ER_INVJOBTYPE;
    }
    *charge = *current;
    return charge_counters(&audit_tree, key_of(*rec, *current), velor_field_view(rec->node), velor_field_view(rec->user),
                           velor_field_view(rec->project), charge->counters, charges);
}

status_code rpt_au_get_raterec(const audit_record* rec, const audit_shift_portion* current, const rtab_list& list,
                               rate_record* out)
{
    return get_raterec(key_of(*rec, *current), list, out);
}

// Makes the next charge read the rates and authorization records afresh, as is needed once
// rpt_charge_fds refers to other files. List references taken from the trees are invalid
// afterwards; rtab_type and rate_name keep their values.
void rpt_forget_rates()
{
    usage_tree.clear();
    audit_tree.clear();
    user_tables.clear();
    project_tables.clear();
}
