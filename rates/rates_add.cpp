// The add verb: a new table as a copy of DEFAULT_RATES, or keyed entries
// cloned from a table's base records.
#include <cstring>
#include <string>

#include "rates_support.h"
#include "rates_verbs.h"
#include "velor/vocabulary.h"

namespace {

struct add_command {
    bool background = false, basename = false, batch = false, oracle = false, orn_qsl = false;
    bool package = false, print = false, queue = false, shift = false, terminal = false;
    bool interactive = false;  // entries by terminal, or by shift alone
    rates_rows rows;

    // An interactive entry keyed by shift alone.
    bool shift_only() const { return shift && !batch && !background && !terminal && !package && !oracle && !orn_qsl; }
    bool new_table() const { return !print && !shift; }
};

bool base_record(const rate_record& r) { return r.key1 == 0 && r.key2 == 0 && r.key3 == 0 && r.key4 == 0; }

status_code check_qualifiers(add_command& c, const setup_node_record& node)
{
    c.background = rates_given("background");
    c.basename = rates_given("basename");
    c.batch = rates_given("batch");
    c.package = rates_given("package");
    c.oracle = rates_given("oracle");
    c.orn_qsl = rates_given("orn_qsl");
    c.print = rates_given("print");
    c.queue = rates_given("queue");
    c.shift = rates_given("shift");
    c.terminal = rates_given("terminal");

    if (c.terminal && !node.terminal_by_user) return velor_report(RATES_ER_NOTERMBYUSER);
    if (!c.background && !c.batch && !c.oracle && !c.orn_qsl && !c.package && !c.print && (c.queue || c.basename))
        return velor_report(RATES_ER_MODQUAL);
    if (c.batch && !c.queue) return velor_report(RATES_ER_BATONLY);
    if (c.print && !c.queue) return velor_report(RATES_ER_PRTONLY);
    if (c.terminal && !c.shift) return velor_report(RATES_ER_TERMONLY);
    if (c.background && !c.shift) return velor_report(RATES_ER_BCKGRNDONLY);
    if (c.batch && !c.shift) return velor_report(RATES_ER_BATONLY);
    if (c.package && !c.shift) return velor_report(RATES_ER_PACKONLY);
    if (c.oracle && (!c.shift || !c.basename)) return velor_report(RATES_ER_ORAONLY);
    if (c.orn_qsl && (!c.shift || !c.basename)) return velor_report(RATES_ER_QSLONLY);
    c.interactive = c.terminal || c.shift_only();
    return VELOR_ER_NORMAL;
}

status_code resolve_keys(add_command& c)
{
    std::string v;
    status_code st;
    if (c.queue) {
        if ((st = rates_take_value("queue", &v)) != VELOR_ER_PRESENT) return st;
        if ((st = rates_queue_row(v, c.batch, c.batch ? "BATCH" : "PRINT", &c.rows.queue)) != VELOR_ER_NORMAL)
            return st;
    }
    if (c.shift) {
        if ((st = rates_take_value("shift", &v)) != VELOR_ER_PRESENT) return st;
        if ((st = rates_shift_row(v, &c.rows.shift)) != VELOR_ER_NORMAL) return st;
    }
    if ((c.oracle || c.orn_qsl) && c.basename) {
        if ((st = rates_take_value("basename", &v)) != VELOR_ER_PRESENT) return st;
        if ((st = rates_base_row(v, c.oracle ? "ORACLE Basename" : "QSL Basename", &c.rows.base)) != VELOR_ER_NORMAL)
            return st;
    }
    if (c.terminal) {
        if ((st = rates_take_value("terminal", &v)) != VELOR_ER_PRESENT) return st;
        if ((st = rates_terminal_row(v, &c.rows.terminal)) != VELOR_ER_NORMAL) return st;
    }
    if (c.package) {
        if ((st = rates_take_value("package", &v)) != VELOR_ER_PRESENT) return st;
        if ((st = rates_package_row(v, &c.rows.package)) != VELOR_ER_NORMAL) return st;
    }
    return VELOR_ER_NORMAL;
}

constexpr rates_category<add_command> categories[] = {
    {'G', &add_command::background, "BACKGROUND"}, {'B', &add_command::batch, "BATCH"},
    {'O', &add_command::oracle, "ORACLE"},         {'D', &add_command::orn_qsl, "QSL"},
    {'P', &add_command::print, "PRINT"},           {'I', &add_command::interactive},
    {'S', &add_command::package, "PACKAGE"},
};

// The category word of an entry this command would add that r already is,
// or null. Only the keys of the entry are compared; an interactive entry by
// shift alone is there when an entry of that shift is, whatever its terminal.
const char* existing_entry(const add_command& c, const rate_record& r)
{
    const velor_job_type* jt = velor_job_type_of(r.type);
    if (jt == nullptr || !rates_chosen(categories, c, *jt)) return nullptr;
    const unsigned keys = c.terminal ? ~0u : ~VELOR_JT_BY_TERMINAL;
    if (!rates_keys_match(*jt, c.rows, r, keys)) return nullptr;
    const char* word = rates_category_of(categories, *jt)->word;
    return word != nullptr ? word : c.terminal ? "TERMINAL" : "SHIFT";
}

// The entry a base record of the table gives for this command, if any: the
// base record keyed by the rows the command named.
bool entry_from_base(const add_command& c, const rate_record& base, rate_record* entry)
{
    const velor_job_type* jt = velor_job_type_of(base.type);
    if (jt == nullptr || !rates_chosen(categories, c, *jt)) return false;
    *entry = base;
    rates_set_keys(*jt, c.rows, entry);
    return true;
}

}  // namespace

status_code rates_add()
{
    std::string table;
    status_code st = rates_take_table("rate_name", true, &table);
    if (st != VELOR_ER_NORMAL) return st;
    setup_node_record node;
    if ((st = rates_read_setup(&node)) != VELOR_ER_NORMAL) return st;
    add_command c;
    if ((st = check_qualifiers(c, node)) != VELOR_ER_NORMAL) return st;
    if ((st = resolve_keys(c)) != VELOR_ER_NORMAL) return st;

    // First pass: the table must exist to take entries, and must not to be
    // made anew; an entry must not be there yet.
    if ((st = rates_rewind()) != VELOR_ER_NORMAL) return st;
    bool found = c.new_table();
    int count = 0;
    rate_record r{};
    while ((st = velor_read_rates(rates_fildes, &r)) == VELOR_ER_NORMAL) {
        ++count;
        if (table != r.name) continue;
        if (c.new_table()) {
            return velor_report(RATES_ER_EXISTS, table);
        }
        found = true;
        if (const char* word = existing_entry(c, r)) {
            return velor_report(RATES_ER_ENTEXISTS, word);
        }
    }
    if (st != VELOR_ER_EOF) return st;
    if (!found) {
        return velor_report(RATES_ER_NORATETAB, table);
    }

    // Second pass, over the records there before it: the new records are
    // gathered and appended in one write.
    if ((st = rates_rewind()) != VELOR_ER_NORMAL) return st;
    std::vector<rate_record> entries;
    for (int i = 0; i < count && (st = velor_read_rates(rates_fildes, &r)) == VELOR_ER_NORMAL; ++i) {
        rate_record entry{};
        bool append = false;
        if (c.new_table()) {
            if (std::strcmp(r.name, DEFAULT_RATES_NAME) == 0) {
                entry = r;
                velor_copy_text(entry.name, table);
                append = true;
            }
        } else if (table == r.name && base_record(r)) {
            append = entry_from_base(c, r, &entry);
        }
        if (!append) continue;
        entry.deleted = 0;
        entries.push_back(entry);
    }
    if (st != VELOR_ER_NORMAL && st != VELOR_ER_EOF) return st;
    if ((st = rates_append_all(entries)) != VELOR_ER_NORMAL) return st;
    const int added = static_cast<int>(entries.size());
    if (added > 0) {
        velor_type_error_message(RATES_ER_ADDED, added);
        return RATES_ER_NORMAL;
    }
    if (st == VELOR_ER_NORMAL || st == VELOR_ER_EOF) {
        return velor_report(RATES_ER_NOTFOUND, table);
    }
    return st;
}
