// The modify, default and zero verbs: rates changed in place in the records
// that category and keys select.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "maintenance.h"
#include "rates_support.h"
#include "rates_verbs.h"
#include "velor/command.h"
#include "velor/names.h"
#include "velor/rates.h"
#include "velor/vocabulary.h"

namespace {

// Runs three verbs through one routine, change_records, which differs by verb only in the tables
// it takes, the qualifiers it demands and whether rates get given values or zero. A change_command
// carries the state: the categories are noted first, then the keys are resolved to rows, then the
// rate values are read. Only after these checks does a single pass over the file rewrite the
// selected records in place, so a refused command has changed nothing. When a question is asked
// during the pass, the record is checked again before it is rewritten.
enum class change_verb { modify, default_rates, zero };

// A rate to set: the column (from 1) and its value.
struct column_value {
    int column;
    float value;
};

using rate_values = std::vector<column_value>;

// Holds only while storage is the last enumerator of velor_counter_block: a block added after it
// would index past the end of values.
constexpr std::size_t COUNTER_BLOCKS = static_cast<std::size_t>(velor_counter_block::storage) + 1;

struct change_command {
    change_verb verb;
    bool background = false, batch = false, interactive = false, package = false, print = false, queue = false;
    bool shift = false, storage = false, terminal = false, oracle = false, orn_qsl = false, basename = false;
    bool whole_tables = false;  // zero without a category
    rates_rows rows;
    // Set once a package value has become a row, so that the shift check can tell package with a
    // value from package without one.
    bool package_row = false;
    // The values to set, per counter block of the types they are set in.
    std::array<rate_values, COUNTER_BLOCKS> values;

    // The type must be one velor_job_type_of knows, since the result is not tested for null; the
    // callers here pass fixed letters. Types of one counter block share one list, which is how
    // values read under 'G' reach the records of other types in that block.
    rate_values& values_of(char type) { return values[block_index(*velor_job_type_of(type))]; }
    static std::size_t block_index(const velor_job_type& jt) { return static_cast<std::size_t>(jt.block); }
};

// The rows carry no category word, unlike those of the add verb: here the table only decides
// whether a record's type was chosen.
constexpr rates_category<change_command> categories[] = {
    {'G', &change_command::background}, {'B', &change_command::batch},   {'I', &change_command::interactive},
    {'S', &change_command::package},    {'P', &change_command::print},   {'W', &change_command::storage},
    {'O', &change_command::oracle},     {'D', &change_command::orn_qsl},
};

// Reads the given values of the rate qualifiers of a type: each is named
// after the counter slot its column prices. A value that is not a whole
// finite number is refused: it never becomes 0.
status_code read_values(char type, rate_values* out)
{
    const velor_job_type& jt = *velor_job_type_of(type);
    for (int k = 0; k < jt.slots; ++k) {
        const char* qualifier = velor_rate_name(jt, k);
        // A slot without a rate name has no qualifier and is passed over; its column keeps the
        // rate it has.
        if (qualifier == nullptr || !rates_given(qualifier)) continue;
        std::string text;
        const status_code st = rates_take_value(qualifier, &text);
        // A qualifier given without a value is refused with the same message as a malformed
        // number.
        if (st != VELOR_ER_PRESENT) {
            return velor_report(VELOR_ER_NUMERIC, text);
        }
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        const float f = static_cast<float>(v);
        // Each test catches another case: "1.5x" stops strtod before the x, "inf" parses but is
        // not finite, and 1e39 is finite as a double but beyond the float range of about 3.4e38.
        if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || !std::isfinite(f)) {
            return velor_report(VELOR_ER_NUMERIC, text);
        }
        // Slot 0 becomes column 1; change_records takes the 1 off again when it stores the rate.
        out->push_back({k + 1, f});
    }
    return VELOR_ER_NORMAL;
}

status_code note_categories(change_command& c)
{
    c.background = rates_given("background");
    c.batch = rates_given("batch");
    c.interactive = rates_given("interactive");
    c.package = rates_given("package");
    c.print = rates_given("print");
    c.queue = rates_given("queue");
    c.shift = rates_given("shift");
    c.storage = rates_given("storage");
    c.terminal = rates_given("terminal");
    c.oracle = rates_given("oracle");
    c.orn_qsl = rates_given("orn_qsl");
    c.basename = rates_given("basename");
    // Queue and basename are left out because they only narrow a category. Shift does count, so
    // shift alone is not taken as "no category".
    const bool none = !c.batch && !c.terminal && !c.shift && !c.print && !c.package && !c.interactive &&
                      !c.background && !c.storage && !c.oracle && !c.orn_qsl;
    switch (c.verb) {
    case change_verb::modify:
        if (none) return velor_report(RATES_ER_MODQUAL);
        break;
    case change_verb::default_rates:
        // The default verb without a category means interactive. With shift alone this does not
        // apply, and resolve_keys answers SHONLY.
        if (none) c.interactive = true;
        break;
    case change_verb::zero:
        c.whole_tables = !c.batch && !c.interactive && !c.print && !c.package && !c.shift && !c.storage &&
                         !c.background && !c.oracle && !c.orn_qsl;
        break;
    }
    return VELOR_ER_NORMAL;
}

status_code resolve_keys(change_command& c, const setup_node_record& node)
{
    std::string v;
    status_code st;
    if ((c.batch || c.print) && c.queue) {
        if ((st = rates_take_value("queue", &v)) != VELOR_ER_PRESENT) return st;
        if (v.size() > VELOR_QUEUE_NAME_LEN) return rates_queue_row(v, c.batch, "", &c.rows.queue);  // prints QNAMELEN
        // Tested before the queue is looked up, so a missing shift is reported ahead of an unknown
        // queue.
        if (c.batch && !c.shift) return velor_report(RATES_ER_SHFTREQ);
        if ((st = rates_queue_row(v, c.batch, c.batch ? "BATCH" : "PRINT", &c.rows.queue)) != VELOR_ER_NORMAL)
            return st;
    }
    // Queue alone does not count as a category, so without this test zero would go on with
    // whole_tables set and clear every record of the matching tables.
    if (c.verb == change_verb::zero && c.queue && !c.batch && !c.print) return velor_report(RATES_ER_NOBATPRT);
    if (c.terminal && rates_take_value("terminal", &v) == VELOR_ER_PRESENT) {
        if (v.size() > VELOR_TERMINAL_NAME_LEN) return rates_terminal_row(v, &c.rows.terminal);  // prints TNAMELEN
        if (!node.terminal_by_user) return velor_report(RATES_ER_NOTERMBYUSER);
        if ((st = rates_terminal_row(v, &c.rows.terminal)) != VELOR_ER_NORMAL) return st;
        if (!c.shift) return velor_report(RATES_ER_SHFTREQ);
    }
    if (c.package && rates_take_value("package", &v) == VELOR_ER_PRESENT) {
        if ((st = rates_package_row(v, &c.rows.package)) != VELOR_ER_NORMAL) return st;
        c.package_row = true;
        if (!c.shift) return velor_report(RATES_ER_SHFTREQ);
    }
    if ((c.oracle || c.orn_qsl) && c.basename) {
        if ((st = rates_take_value("basename", &v)) != VELOR_ER_PRESENT) return st;
        if ((st = rates_base_row(v, c.oracle ? "ORACLE Basename" : "QSL Basename", &c.rows.base)) != VELOR_ER_NORMAL)
            return st;
        if (!c.shift) return velor_report(RATES_ER_SHFTREQ);
    }
    // Shift comes last because its checks need what the blocks above found out, package_row above
    // all.
    if (c.shift) {
        if ((st = rates_take_value("shift", &v)) != VELOR_ER_PRESENT) return st;
        // Print and storage are missing from this list: shift given with only those is refused
        // too.
        if (!c.interactive && !c.batch && !c.background && !c.terminal && !c.package && !c.oracle && !c.orn_qsl)
            return velor_report(RATES_ER_SHONLY);
        if (c.batch && !c.queue) return velor_report(RATES_ER_QUALABSENT);
        if (c.package && !c.package_row) return velor_report(RATES_ER_QUALABSENT);
        if ((st = rates_shift_row(v, &c.rows.shift)) != VELOR_ER_NORMAL) return st;
    }
    return VELOR_ER_NORMAL;
}

status_code read_rate_values(change_command& c)
{
    status_code st;
    // The database categories have value lists of their own, so with either of them the 'G' values
    // are not read at all.
    const bool database = c.oracle || c.orn_qsl;
    if ((c.batch || c.interactive || c.package || c.terminal || c.shift || c.background) && !database)
        if ((st = read_values('G', &c.values_of('G'))) != VELOR_ER_NORMAL) return st;
    if (c.print && (st = read_values('P', &c.values_of('P'))) != VELOR_ER_NORMAL) return st;
    if (c.storage && (st = read_values('W', &c.values_of('W'))) != VELOR_ER_NORMAL) return st;
    if (c.oracle && (st = read_values('O', &c.values_of('O'))) != VELOR_ER_NORMAL) return st;
    if (c.orn_qsl && (st = read_values('D', &c.values_of('D'))) != VELOR_ER_NORMAL) return st;

    // One list serves all the categories priced by 'G'. Because it stays empty with a database
    // category, batch together with oracle ends in MODIFYERR for BATCH.
    const bool no_shift_values = c.values_of('G').empty();
    if (c.background && no_shift_values) return velor_report(RATES_ER_MODIFYERR, "BACKGROUND");
    if (c.batch && no_shift_values) return velor_report(RATES_ER_MODIFYERR, "BATCH");
    if (c.interactive && no_shift_values) return velor_report(RATES_ER_MODIFYERR, "INTERACTIVE");
    if (c.package && no_shift_values) return velor_report(RATES_ER_MODIFYERR, "PACKAGE");
    // Shift is excused with a database category, where it is only a key beside the basename.
    if (c.shift && !database && no_shift_values) return velor_report(RATES_ER_MODIFYERR, "SHIFT");
    if (c.terminal && no_shift_values) return velor_report(RATES_ER_MODIFYERR, "INTERACTIVE");
    if (c.print && c.values_of('P').empty()) return velor_report(RATES_ER_MODIFYERR, "PRINT");
    if (c.storage && c.values_of('W').empty()) return velor_report(RATES_ER_MODIFYERR, "STORAGE");
    if (c.oracle && c.values_of('O').empty()) return velor_report(RATES_ER_MODIFYERR, "ORACLE");
    if (c.orn_qsl && c.values_of('D').empty()) return velor_report(RATES_ER_MODIFYERR, "QSL");
    return VELOR_ER_NORMAL;
}

bool table_chosen(const change_command& c, const char* name, const std::string& pattern)
{
    const bool defaults = std::strcmp(name, DEFAULT_RATES_NAME) == 0;
    switch (c.verb) {
    // Modify with a pattern passes over DEFAULT_RATES without a message, while zero takes it like
    // any other matching table.
    case change_verb::modify: return !defaults && velor_match_pattern(pattern.c_str(), name) == 1;
    case change_verb::default_rates: return defaults;
    case change_verb::zero: return velor_match_pattern(pattern.c_str(), name) == 1;
    }
    return false;
}

// The values this command sets in r, or null when it does not select r:
// its category is chosen and its keys are the rows the command named.
const rate_values* selected(const change_command& c, const rate_record& r)
{
    const velor_job_type* jt = velor_job_type_of(r.type);
    if (jt == nullptr || !rates_chosen(categories, c, *jt) || !rates_keys_are(*jt, c.rows, r)) return nullptr;
    // Points into c, so the lists must not change during the pass. For zero the list is empty, yet
    // a non-null result still means that the record is selected.
    return &c.values[change_command::block_index(*jt)];
}

// An explicit confirm, given or negated, decides; otherwise only a wildcarded table name leads to
// questions. The default verb changes one known table and does not ask.
bool asking(const change_command& c, const std::string& pattern)
{
    if (c.verb == change_verb::default_rates) return false;
    const status_code confirm = velor_present("confirm");
    if (confirm == VELOR_ER_NEGATED) return false;
    if (confirm == VELOR_ER_PRESENT) return true;
    return velor_wildcarded(pattern.c_str()) != 0;
}

status_code change_records(change_verb verb)
{
    change_command c;
    c.verb = verb;
    std::string pattern = DEFAULT_RATES_NAME;
    status_code st;
    if (verb != change_verb::default_rates) {
        if ((st = rates_take_table("rate_name", false, &pattern)) != VELOR_ER_NORMAL) return st;
        if (verb == change_verb::modify && pattern == DEFAULT_RATES_NAME) return velor_report(RATES_ER_DEFRATAB);
    }
    setup_node_record node;
    if ((st = rates_read_setup(&node)) != VELOR_ER_NORMAL) return st;
    if ((st = note_categories(c)) != VELOR_ER_NORMAL) return st;
    if ((st = resolve_keys(c, node)) != VELOR_ER_NORMAL) return st;
    // Zero takes no rate values, and read_rate_values would refuse it for their absence.
    if (verb != change_verb::zero && (st = read_rate_values(c)) != VELOR_ER_NORMAL) return st;

    bool ask = asking(c, pattern);
    if ((st = rates_rewind()) != VELOR_ER_NORMAL) return st;
    int changed = 0;
    bool left = false;  // a record changed by another process during a question
    rate_record r{};
    while ((st = velor_read_rates(rates_fildes, &r)) == VELOR_ER_NORMAL) {
        if (!table_chosen(c, r.name, pattern)) continue;
        const rate_values* values = nullptr;
        if (!c.whole_tables) {
            values = selected(c, r);
            if (values == nullptr) continue;
        }
        if (ask) {
            // What the record looks like must be noted before the question, since
            // velor_check_record compares against it afterwards.
            velor_record_seen seen;
            if ((st = velor_see_record(&rates_fildes, "A_tariff.sys", r.name, RATE_RECORD_LENGTH, &seen)) !=
                VELOR_ER_NORMAL)
                return st;
            std::fputs(r.name, stdout);
            std::fputs(": ", stdout);
            const status_code answer = velor_confirm(VELOR_LABEL_MODIFY, "Modify", 0, 1);
            // Leaves this record alone and goes on with the next; quit, below, ends the verb, and
            // records already rewritten stay so.
            if (answer == VELOR_ER_SAIDNO) continue;
            if (answer == VELOR_ER_SAIDQUIT) return answer;
            if (answer == VELOR_ER_SAIDALL) {
                // Stops the later questions only: the current record still goes through the check
                // below.
                ask = false;
            } else if (answer != VELOR_ER_SAIDYES) {
                if (answer == VELOR_ER_MEMALLOC) velor_type_error_message(answer);
                return answer;
            }
            // The lock was let go for the answer: act on the record only
            // as it was when the question was asked.
            const velor_record_check again = velor_check_record(seen);
            // A replaced file ends the whole pass, whereas a changed record costs only that
            // record.
            if (again == velor_record_check::replaced) return VELOR_ER_FILECHANGED;
            if (again == velor_record_check::changed) {
                left = true;
                continue;
            }
        }
        if (verb == change_verb::zero) {
            // Clears only the columns this record's type has.
            const int n = velor_rate_columns(r.type);
            for (int i = 0; i < n; ++i) r.rates[i] = 0.0f;
        } else {
            // Values is not null here: it stays null only with whole_tables, which note_categories
            // sets for zero alone.
            for (const auto& v : *values) r.rates[v.column - 1] = v.value;
        }
        if ((st = velor_rewrite_rates(rates_fildes, &r)) != VELOR_ER_NORMAL) return st;
        ++changed;
    }
    if (st != VELOR_ER_EOF) return st;
    // A record left because it had changed was still found, so NOTFOUND would be wrong for it; the
    // count is then typed even when it is 0.
    if (changed == 0 && !left) {
        return velor_report(RATES_ER_NOTFOUND);
    }
    velor_type_error_message(verb == change_verb::zero ? RATES_ER_ZEROED : RATES_ER_MODIFIED, changed);
    // The verb reports that records were left even if others were changed, so the caller can tell
    // a partial result from a full one.
    return left ? VELOR_ER_RECCHANGED : RATES_ER_NORMAL;
}

}  // namespace

status_code rates_modify() { return change_records(change_verb::modify); }
status_code rates_default() { return change_records(change_verb::default_rates); }
status_code rates_zero() { return change_records(change_verb::zero); }
