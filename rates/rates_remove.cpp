// The remove verb: whole tables, or keyed entries of one category, marked
// deleted in place.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "maintenance.h"
#include "rates_support.h"
#include "rates_verbs.h"
#include "velor/command.h"
#include "velor/names.h"
#include "velor/rates.h"
#include "velor/vocabulary.h"

namespace {

// Answers remembered per table while removing whole tables with questions.
enum class table_answer { not_asked = 0, no = 1, yes = 2 };

struct remove_command {
    bool background = false, batch = false, oracle = false, orn_qsl = false, package = false, print = false;
    bool shift = false, terminal = false, basename = false, queue = false;
    std::string queue_name, shift_name, terminal_name, package_name, base_name;
    rates_rows rows;

    bool whole_tables() const
    {
        return !package && !print && !background && !batch && !shift && !terminal && !oracle && !orn_qsl;
    }
};

status_code check_and_resolve(remove_command& c, const setup_node_record& node)
{
    status_code st;
    c.package = rates_given("package");
    if (c.package) {
        if ((st = rates_take_value("package", &c.package_name)) != VELOR_ER_PRESENT) return st;
        if ((st = rates_package_row(c.package_name, &c.rows.package)) != VELOR_ER_NORMAL) return st;
    }
    c.batch = rates_given("batch");
    c.print = rates_given("print");
    c.oracle = rates_given("oracle");
    c.orn_qsl = rates_given("orn_qsl");
    c.basename = rates_given("basename");
    if ((c.oracle || c.orn_qsl) && c.basename) {
        if ((st = rates_take_value("basename", &c.base_name)) != VELOR_ER_PRESENT) return st;
        if ((st = rates_base_row(c.base_name, c.oracle ? "ORACLE" : "ORN_QSL", &c.rows.base)) != VELOR_ER_NORMAL)
            return st;
    }
    c.queue = rates_given("queue");
    if (c.queue) {
        if ((st = rates_take_value("queue", &c.queue_name)) != VELOR_ER_PRESENT) return st;
        if (!c.batch && !c.print) return velor_report(RATES_ER_QUEONLY);
        if ((st = rates_queue_row(c.queue_name, c.batch, "QUEUE", &c.rows.queue)) != VELOR_ER_NORMAL) return st;
    }
    if (c.print && !c.queue) return velor_report(RATES_ER_PRTONLY);
    if (c.batch && !c.queue) return velor_report(RATES_ER_BATONLY);
    c.terminal = rates_given("terminal");
    if (c.terminal) {
        if ((st = rates_take_value("terminal", &c.terminal_name)) != VELOR_ER_PRESENT) return st;
        if (c.terminal_name.size() > VELOR_TERMINAL_NAME_LEN)
            return rates_terminal_row(c.terminal_name, &c.rows.terminal);  // prints TNAMELEN
        if (!node.terminal_by_user) return velor_report(RATES_ER_NOTERMBYUSER);
        if ((st = rates_terminal_row(c.terminal_name, &c.rows.terminal)) != VELOR_ER_NORMAL) return st;
    }
    c.shift = rates_given("shift");
    if (c.shift) {
        if ((st = rates_take_value("shift", &c.shift_name)) != VELOR_ER_PRESENT) return st;
        if ((st = rates_shift_row(c.shift_name, &c.rows.shift)) != VELOR_ER_NORMAL) return st;
    }
    c.background = rates_given("background");
    if ((c.background || c.terminal || c.batch || c.package || c.oracle || c.orn_qsl) && !c.shift)
        return velor_report(RATES_ER_SHFTREQ);
    return VELOR_ER_NORMAL;
}

constexpr rates_category<remove_command> categories[] = {
    {'S', &remove_command::package},    {'P', &remove_command::print},  {'B', &remove_command::batch},
    {'G', &remove_command::background}, {'O', &remove_command::oracle}, {'D', &remove_command::orn_qsl},
    {'I', &remove_command::terminal},
};

// Whether the entry form of the command marks r: an entry of a category
// it names, keyed by the rows it names; and for a shift without any
// category, the interactive entries of that shift whatever their terminal,
// and the database entries of that shift without a base (unless a base is
// named).
bool marks_entry(const remove_command& c, const rate_record& r)
{
    const velor_job_type* jt = velor_job_type_of(r.type);
    if (jt == nullptr) return false;
    if (rates_chosen(categories, c, *jt) && rates_keys_match(*jt, c.rows, r)) return true;
    const bool no_category =
        !c.package && !c.print && !c.batch && !c.background && !c.terminal && !c.oracle && !c.orn_qsl;
    if (!c.shift || !no_category || (jt->flags & VELOR_JT_BY_SHIFT) == 0 || r.key3 != c.rows.shift) return false;
    if ((jt->flags & VELOR_JT_BY_TERMINAL) != 0) return true;
    return (jt->flags & VELOR_JT_BY_BASE) != 0 && !c.basename && r.key1 == 0;
}

void print_entry_question(const remove_command& c, const rate_record& r)
{
    std::printf("Rate Table - %s, ", r.name);
    if (c.background)
        std::printf("Shift - %s:", c.shift_name.c_str());
    else if (c.print)
        std::printf("Queue - %s:", c.queue_name.c_str());
    else if (c.terminal)
        std::printf("Terminal - %s, Shift - %s:", c.terminal_name.c_str(), c.shift_name.c_str());
    else if (c.batch)
        std::printf("Queue - %s, Shift - %s:", c.queue_name.c_str(), c.shift_name.c_str());
    else if (c.package)
        std::printf("Package - %s, Shift - %s:", c.package_name.c_str(), c.shift_name.c_str());
    else if (c.basename && (c.oracle || c.orn_qsl))
        std::printf("Basename - %s, Shift - %s:", c.base_name.c_str(), c.shift_name.c_str());
    else
        std::printf("Shift - %s:", c.shift_name.c_str());
}

// Every live record of the table name, for a question about the whole table.
velor_record_scan table_records(const std::string& name)
{
    return [name](const velor_note_record& note) {
        status_code st = rates_rewind();
        if (st != VELOR_ER_NORMAL) return st;
        rate_record r{};
        while ((st = velor_read_rates(rates_fildes, &r)) == VELOR_ER_NORMAL)
            if (name == r.name && (st = note(RATE_RECORD_LENGTH)) != VELOR_ER_NORMAL) return st;
        return st == VELOR_ER_EOF ? VELOR_ER_NORMAL : st;
    };
}

// VELOR_ER_NORMAL for an answer to act on (yes, all: *ask off, no), else
// the status that ends the command (quit, or a failure, printed).
status_code take_answer(status_code answer, bool* ask)
{
    if (answer == VELOR_ER_SAIDYES || answer == VELOR_ER_SAIDNO) return VELOR_ER_NORMAL;
    if (answer == VELOR_ER_SAIDALL) {
        *ask = false;
        return VELOR_ER_NORMAL;
    }
    if (answer == VELOR_ER_MEMALLOC) velor_type_error_message(answer);
    return answer;
}

}  // namespace

status_code rates_remove()
{
    setup_node_record node;
    status_code st = rates_read_setup(&node);
    if (st != VELOR_ER_NORMAL) return st;
    std::string pattern;
    if ((st = rates_take_table("rate_name", false, &pattern)) != VELOR_ER_NORMAL) return st;
    remove_command c;
    if ((st = check_and_resolve(c, node)) != VELOR_ER_NORMAL) return st;
    if (pattern == DEFAULT_RATES_NAME && c.whole_tables()) {
        return velor_report(RATES_ER_REMOVERR, "REMOVE");
    }
    if ((st = rates_rewind()) != VELOR_ER_NORMAL) return st;

    const status_code confirm = velor_present("confirm");
    bool ask = confirm == VELOR_ER_NEGATED   ? false
               : confirm == VELOR_ER_PRESENT ? true
                                             : velor_wildcarded(pattern.c_str()) != 0;
    std::map<std::string, table_answer> answers;
    std::map<std::string, velor_records_seen> tables_asked;  // as each table was when asked about

    int removed = 0;
    bool left = false;  // a record changed by another process during a question
    rate_record r{};
    while ((st = velor_read_rates(rates_fildes, &r)) == VELOR_ER_NORMAL) {
        if (velor_match_pattern(pattern.c_str(), r.name) != 1) continue;
        if (c.whole_tables()) {
            if (std::strcmp(r.name, DEFAULT_RATES_NAME) == 0) continue;
        } else if (!marks_entry(c, r)) {
            continue;
        }
        // A table declined once stays declined, even after an "all".
        table_answer* stored = nullptr;
        if (c.whole_tables()) {
            stored = &answers[r.name];
            if (*stored == table_answer::no) continue;
            // The answer stands for the table as it was asked about: a
            // record another process changed or added since is left.
            const auto asked = tables_asked.find(r.name);
            if (asked != tables_asked.end() && !velor_record_among(&asked->second, RATE_RECORD_LENGTH)) {
                left = true;
                continue;
            }
        }
        if (ask && stored != nullptr && *stored == table_answer::not_asked) {
            const velor_record_scan scan = table_records(r.name);
            velor_records_seen& table = tables_asked[r.name];
            if ((st = velor_see_records(&rates_fildes, "A_tariff.sys", r.name, scan, &table)) != VELOR_ER_NORMAL)
                return st;
            std::printf("Rate Table - %s: ", r.name);
            const status_code answer = velor_confirm(VELOR_LABEL_REMOVE, "Remove", 0, 1);
            if ((st = take_answer(answer, &ask)) != VELOR_ER_NORMAL) return st;
            if (answer == VELOR_ER_SAIDNO) {
                *stored = table_answer::no;
                continue;
            }
            // The lock was let go for the answer: the table is removed only
            // when every record of it is still as it was when asked.
            const velor_record_check again = velor_check_records(&table, scan);
            if (again == velor_record_check::replaced) return VELOR_ER_FILECHANGED;
            if (again == velor_record_check::changed) {
                *stored = table_answer::no;
                left = true;
                continue;
            }
            *stored = table_answer::yes;
        } else if (ask && stored == nullptr) {
            velor_record_seen seen;
            if ((st = velor_see_record(&rates_fildes, "A_tariff.sys", r.name, RATE_RECORD_LENGTH, &seen)) !=
                VELOR_ER_NORMAL)
                return st;
            print_entry_question(c, r);
            const status_code answer = velor_confirm(VELOR_LABEL_REMOVE, "Remove", 0, 1);
            if ((st = take_answer(answer, &ask)) != VELOR_ER_NORMAL) return st;
            if (answer == VELOR_ER_SAIDNO) continue;
            // The record is marked only as it was when the question was asked.
            const velor_record_check again = velor_check_record(seen);
            if (again == velor_record_check::replaced) return VELOR_ER_FILECHANGED;
            if (again == velor_record_check::changed) {
                left = true;
                continue;
            }
        }
        r.deleted = 1;
        if ((st = velor_rewrite_rates(rates_fildes, &r)) != VELOR_ER_NORMAL) return st;
        ++removed;
    }
    if (st != VELOR_ER_EOF) return st;
    if (removed == 0 && !left) {
        return velor_report(RATES_ER_NOTFOUND);
    }
    velor_type_error_message(RATES_ER_REMOVED, removed);
    return left ? VELOR_ER_RECCHANGED : RATES_ER_REMOVED;
}
