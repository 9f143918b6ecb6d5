// The modify, default and zero verbs: rates changed in place in the records
// that category and keys select.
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
#include "velor/fields.h"

namespace {

enum class change_verb { modify, default_rates, zero };

// Rate qualifiers and the column (from 1) each one sets.
struct rate_column {
    const char* qualifier;
    int column;
};

constexpr rate_column shift_columns[] = {
    {"dio", 1},         {"cio", 2},          {"image_time", 3},      {"chg_image_time", 4}, {"connect", 5},
    {"chg_connect", 6}, {"ucpu", 7},         {"scpu", 8},            {"memory", 9},         {"image_count", 10},
    {"logins", 11},     {"su_image_count", 12}, {"su_count", 13},    {"su_time", 15},       {"chg_su_time", 16},
    {"win_time", 23},   {"chg_win_time", 24},
};
constexpr rate_column print_columns[] = {{"pages", 1}, {"prt_jobs", 2}};
constexpr rate_column storage_columns[] = {{"block_weeks", 1}};
constexpr rate_column oracle_columns[] = {
    {"or_logins", 1},       {"or_session_cpu", 2},   {"or_connect_time", 3}, {"or_uga_memory", 4},
    {"or_pga_memory", 5},   {"or_recursive_cpu", 6}, {"or_user_commits", 7}, {"or_preads", 8},
    {"or_pwrites", 9},      {"or_db_block_gets", 10}, {"or_disk_sorts", 11}, {"or_msent", 12},
    {"or_mreceived", 13},
};
constexpr rate_column qsl_columns[] = {
    {"qsl_logins", 1},          {"qsl_connect_time", 2},        {"qsl_ucpu", 3},
    {"qsl_scpu", 4},            {"qsl_pd_lreads", 5},           {"qsl_pd_preads", 6},
    {"qsl_pd_writes", 7},       {"qsl_pi_lreads", 8},           {"qsl_pi_preads", 9},
    {"qsl_pi_writes", 10},      {"qsl_direct_reads", 11},       {"qsl_direct_writes", 12},
    {"qsl_rows_deleted", 13},   {"qsl_rows_inserted", 14},      {"qsl_rows_updated", 15},
    {"qsl_rows_selected", 16},  {"qsl_uow_log_space_used", 17}, {"qsl_commit_sql_stmts", 18},
    {"qsl_rollback_sql_stmts", 19}, {"qsl_lock_wait_time", 20}, {"qsl_deadlocks", 21},
    {"qsl_int_deadlock_rollbacks", 22}, {"qsl_total_sorts", 23}, {"qsl_sort_overflows", 24},
};

struct column_value {
    int column;
    float value;
};

struct change_command {
    change_verb verb;
    bool background = false, batch = false, interactive = false, package = false, print = false, queue = false;
    bool shift = false, storage = false, terminal = false, oracle = false, orn_qsl = false, basename = false;
    bool whole_tables = false;   // zero without a category
    std::int32_t q = 0, s = 0, t = 0, p = 0, b = 0;
    bool package_row = false;
    // The values to set, per category.
    std::vector<column_value> shift_values, print_values, storage_values, oracle_values, qsl_values;
};

status_code refuse(status_code code)
{
    velor_type_error_message(code);
    return code;
}

// Reads the given values of a group of rate qualifiers. A value that is not
// a whole finite number is refused: it never becomes 0.
template <std::size_t N>
status_code read_values(const rate_column (&group)[N], std::vector<column_value>* out)
{
    for (const auto& col : group) {
        if (!rates_given(col.qualifier)) continue;
        std::string text;
        const status_code st = rates_take_value(col.qualifier, &text);
        if (st != VELOR_ER_PRESENT) {
            velor_type_error_message(VELOR_ER_NUMERIC, text);
            return VELOR_ER_NUMERIC;
        }
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        const float f = static_cast<float>(v);
        if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || !std::isfinite(f)) {
            velor_type_error_message(VELOR_ER_NUMERIC, text);
            return VELOR_ER_NUMERIC;
        }
        out->push_back({col.column, f});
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
    const bool none = !c.batch && !c.terminal && !c.shift && !c.print && !c.package && !c.interactive &&
                      !c.background && !c.storage && !c.oracle && !c.orn_qsl;
    switch (c.verb) {
    case change_verb::modify:
        if (none) return refuse(RATES_ER_MODQUAL);
        break;
    case change_verb::default_rates:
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
        if (v.size() > 32) return rates_queue_row(v, c.batch, "", &c.q);   // prints QNAMELEN
        if (c.batch && !c.shift) return refuse(RATES_ER_SHFTREQ);
        if ((st = rates_queue_row(v, c.batch, c.batch ? "BATCH" : "PRINT", &c.q)) != VELOR_ER_NORMAL) return st;
    }
    if (c.verb == change_verb::zero && c.queue && !c.batch && !c.print) return refuse(RATES_ER_NOBATPRT);
    if (c.terminal && rates_take_value("terminal", &v) == VELOR_ER_PRESENT) {
        if (v.size() > 64) return rates_terminal_row(v, &c.t);   // prints TNAMELEN
        if (!node.terminal_by_user) return refuse(RATES_ER_NOTERMBYUSER);
        if ((st = rates_terminal_row(v, &c.t)) != VELOR_ER_NORMAL) return st;
        if (!c.shift) return refuse(RATES_ER_SHFTREQ);
    }
    if (c.package && rates_take_value("package", &v) == VELOR_ER_PRESENT) {
        if ((st = rates_package_row(v, &c.p)) != VELOR_ER_NORMAL) return st;
        c.package_row = true;
        if (!c.shift) return refuse(RATES_ER_SHFTREQ);
    }
    if ((c.oracle || c.orn_qsl) && c.basename) {
        if ((st = rates_take_value("basename", &v)) != VELOR_ER_PRESENT) return st;
        if ((st = rates_base_row(v, c.oracle ? "ORACLE Basename" : "QSL Basename", &c.b)) != VELOR_ER_NORMAL) return st;
        if (!c.shift) return refuse(RATES_ER_SHFTREQ);
    }
    if (c.shift) {
        if ((st = rates_take_value("shift", &v)) != VELOR_ER_PRESENT) return st;
        if (!c.interactive && !c.batch && !c.background && !c.terminal && !c.package && !c.oracle && !c.orn_qsl)
            return refuse(RATES_ER_SHONLY);
        if (c.batch && !c.queue) return refuse(RATES_ER_QUALABSENT);
        if (c.package && !c.package_row) return refuse(RATES_ER_QUALABSENT);
        if ((st = rates_shift_row(v, &c.s)) != VELOR_ER_NORMAL) return st;
    }
    return VELOR_ER_NORMAL;
}

status_code modify_error(const char* word)
{
    velor_type_error_message(RATES_ER_MODIFYERR, word);
    return RATES_ER_MODIFYERR;
}

status_code read_rate_values(change_command& c)
{
    status_code st;
    const bool database = c.oracle || c.orn_qsl;
    if ((c.batch || c.interactive || c.package || c.terminal || c.shift || c.background) && !database)
        if ((st = read_values(shift_columns, &c.shift_values)) != VELOR_ER_NORMAL) return st;
    if (c.print && (st = read_values(print_columns, &c.print_values)) != VELOR_ER_NORMAL) return st;
    if (c.storage && (st = read_values(storage_columns, &c.storage_values)) != VELOR_ER_NORMAL) return st;
    if (c.oracle && (st = read_values(oracle_columns, &c.oracle_values)) != VELOR_ER_NORMAL) return st;
    if (c.orn_qsl && (st = read_values(qsl_columns, &c.qsl_values)) != VELOR_ER_NORMAL) return st;

    const bool no_shift_values = c.shift_values.empty();
    if (c.background && no_shift_values) return modify_error("BACKGROUND");
    if (c.batch && no_shift_values) return modify_error("BATCH");
    if (c.interactive && no_shift_values) return modify_error("INTERACTIVE");
    if (c.package && no_shift_values) return modify_error("PACKAGE");
    if (c.shift && !database && no_shift_values) return modify_error("SHIFT");
    if (c.terminal && no_shift_values) return modify_error("INTERACTIVE");
    if (c.print && c.print_values.empty()) return modify_error("PRINT");
    if (c.storage && c.storage_values.empty()) return modify_error("STORAGE");
    if (c.oracle && c.oracle_values.empty()) return modify_error("ORACLE");
    if (c.orn_qsl && c.qsl_values.empty()) return modify_error("QSL");
    return VELOR_ER_NORMAL;
}

bool table_chosen(const change_command& c, const char* name, const std::string& pattern)
{
    const bool defaults = std::strcmp(name, DEFAULT_RATES_NAME) == 0;
    switch (c.verb) {
    case change_verb::modify: return !defaults && velor_match_pattern(pattern.c_str(), name) == 1;
    case change_verb::default_rates: return defaults;
    case change_verb::zero: return velor_match_pattern(pattern.c_str(), name) == 1;
    }
    return false;
}

// The values this command sets in r, or null when it does not select r.
const std::vector<column_value>* selected(const change_command& c, const rate_record& r)
{
    switch (r.type) {
    case 'G':
        if (c.background && r.key1 == 0 && r.key2 == 0 && r.key3 == c.s && r.key4 == 0) return &c.shift_values;
        break;
    case 'B':
        if (c.batch && r.key1 == c.q && r.key2 == 0 && r.key3 == c.s && r.key4 == 0) return &c.shift_values;
        break;
    case 'I':
        if (c.interactive && r.key1 == 0 && r.key2 == 0 && r.key3 == c.s && r.key4 == c.t) return &c.shift_values;
        break;
    case 'P':
        if (c.print && r.key1 == c.q && r.key2 == 0 && r.key3 == 0 && r.key4 == 0) return &c.print_values;
        break;
    case 'S':
        if (c.package && r.key1 == 0 && r.key2 == c.p && r.key3 == c.s && r.key4 == 0) return &c.shift_values;
        break;
    case 'W':
        if (c.storage && r.key1 == 0 && r.key2 == 0 && r.key3 == 0 && r.key4 == 0) return &c.storage_values;
        break;
    case 'O':
        if (c.oracle && r.key1 == c.b && r.key2 == 0 && r.key3 == c.s && r.key4 == 0) return &c.oracle_values;
        break;
    case 'D':
        if (c.orn_qsl && r.key1 == c.b && r.key2 == 0 && r.key3 == c.s && r.key4 == 0) return &c.qsl_values;
        break;
    default: break;
    }
    return nullptr;
}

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
        if (verb == change_verb::modify && pattern == DEFAULT_RATES_NAME) return refuse(RATES_ER_DEFRATAB);
    }
    setup_node_record node;
    if ((st = rates_read_setup(&node)) != VELOR_ER_NORMAL) return st;
    if ((st = note_categories(c)) != VELOR_ER_NORMAL) return st;
    if ((st = resolve_keys(c, node)) != VELOR_ER_NORMAL) return st;
    if (verb != change_verb::zero && (st = read_rate_values(c)) != VELOR_ER_NORMAL) return st;

    bool ask = asking(c, pattern);
    if ((st = rates_rewind()) != VELOR_ER_NORMAL) return st;
    int changed = 0;
    rate_record r{};
    while ((st = velor_read_rates(rates_fildes, &r)) == VELOR_ER_NORMAL) {
        if (!table_chosen(c, r.name, pattern)) continue;
        const std::vector<column_value>* values = nullptr;
        if (!c.whole_tables) {
            values = selected(c, r);
            if (values == nullptr) continue;
        }
        if (ask) {
            std::fputs(r.name, stdout);
            std::fputs(": ", stdout);
            const status_code answer = velor_confirm(VELOR_LABEL_MODIFY, "Modify", 0, 1);
            if (answer == VELOR_ER_SAIDNO) continue;
            if (answer == VELOR_ER_SAIDQUIT) return answer;
            if (answer == VELOR_ER_SAIDALL) {
                ask = false;
            } else if (answer != VELOR_ER_SAIDYES) {
                velor_type_error_message(answer);
                return answer;
            }
        }
        if (verb == change_verb::zero) {
            const int n = velor_rate_columns(r.type);
            for (int i = 0; i < n; ++i) r.rates[i] = 0.0f;
        } else {
            for (const auto& v : *values) r.rates[v.column - 1] = v.value;
        }
        if ((st = velor_rewrite_rates(rates_fildes, &r)) != VELOR_ER_NORMAL) return st;
        ++changed;
    }
    if (st != VELOR_ER_EOF) return st;
    if (changed == 0) {
        velor_type_error_message(RATES_ER_NOTFOUND);
        return RATES_ER_NOTFOUND;
    }
    velor_type_error_message(verb == change_verb::zero ? RATES_ER_ZEROED : RATES_ER_MODIFIED, changed);
    return RATES_ER_NORMAL;
}

}  // namespace

status_code rates_modify() { return change_records(change_verb::modify); }
status_code rates_default() { return change_records(change_verb::default_rates); }
status_code rates_zero() { return change_records(change_verb::zero); }
