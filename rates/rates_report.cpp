// The report verb: the matching rate tables in name order, one section per
// job category, with the names of the entries' queues, shifts, terminals,
// packages and database bases and all their rates.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "maintenance.h"
#include "rate_tree.h"
#include "rates_support.h"
#include "rates_verbs.h"
#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/listing.h"
#include "velor/io.h"
#include "velor/names.h"
#include "velor/job_types.h"
#include "velor/maps.h"
#include "velor/vocabulary.h"

namespace {

// The smallest page length the command takes; rates_report hands it to the listing plan together
// with RATES_ER_TOOFEWLINES, the status for a smaller one.
constexpr int MIN_LINES = 24;
constexpr int DEFAULT_LINES = 64;
// A filter value that lets every row pass. It is negative because 0 is a real value in the key
// fields: a base record has 0 in all of them.
constexpr std::int32_t ALL = -1;
constexpr std::size_t RATE_FIELD_MAX = 12;

// One map file with what map_name needs to read a name from it: the row type gives both the offset
// of a row and the record layout to read, and the name is for messages. The descriptor stays empty
// until open_map fills it.
struct map_file {
    data_file_id id;
    int row_type;
    const char* name;
    velor_io::unique_fd fd;
};

// Everything one run of the report shares: choose_sections sets the section switches and filters,
// rates_report the output and page length, and the print functions move line and page on as they
// write. A filter left at 0 passes only entries whose row in that field is 0, so a section that
// should show all its keys needs ALL set explicitly.
struct report_state {
    // Sections.
    bool interactive = false, background = false, batch = false, package = false;
    bool oracle = false, orn_qsl = false, print = false, storage = false;
    // Filters: a row, or ALL.
    std::int32_t package_row = 0, queue_row = 0, shift_row = 0, terminal_row = 0, base_row = 0;

    // Replaced by the listing's own stream once that is open; all writing goes through this
    // pointer.
    std::FILE* out = stdout;
    // While this is false new_page is never called, so the output has no page headers and no form
    // feeds.
    bool paging = false;
    int page_length = DEFAULT_LINES;
    // The line the next output goes to, counted from 1 on each page. It stays right only if text
    // is written through emit, or by a call that is given this counter.
    int line = 1;
    int page = 1;
    setup_node_record node{};
    // Set at the first rate too wide for its column, so that the message about it appears once in
    // a run however many rates are starred.
    bool number_too_wide = false;

    map_file shift{VELOR_FID_SHIFT, VELOR_ROW_SHIFT, "A_shift.sys", {}};
    map_file queue{VELOR_FID_QUEUEMAP, VELOR_ROW_QUEUE_MAP, "A_queuemap.sys", {}};
    map_file image{VELOR_FID_IMGMAP, VELOR_ROW_IMAGE_MAP, "A_imgmap.sys", {}};
    map_file terminal{VELOR_FID_TERM_PAR, VELOR_ROW_TERM_PARAM, "A_term_par.sys", {}};
    map_file base{VELOR_FID_ODB_BASE, VELOR_ROW_ODB_BASE, "A_odb_base.sys", {}};

    // The state holds open descriptors through its map files, so it is passed by reference and
    // never copied.
    report_state() = default;
    report_state(const report_state&) = delete;
    report_state& operator=(const report_state&) = delete;
};

// Opens a map at its first use and does nothing afterwards, so callers may ask for the same map as
// often as they like.
status_code open_map(map_file& m)
{
    if (m.fd) return VELOR_ER_NORMAL;
    return velor_open_fd(m.fd.put(), O_RDONLY, 0, nullptr, m.id);
}

// Writes text and counts its newlines into s.line. Page breaks are decided from that count, so
// writing to s.out directly would make them come too late.
void emit(report_state& s, const std::string& text)
{
    std::fputs(text.c_str(), s.out);
    for (char c : text)
        if (c == '\n') ++s.line;
}

void new_page(report_state& s)
{
    // A form feed separates pages, so none goes before the first. The page number is raised only
    // after the header has printed it.
    if (s.page != 1) std::fputc('\f', s.out);
    s.line = 1;
    velor_print_report_header(s.out, &s.node, s.page, &s.line);
    emit(s, "\n");
    ++s.page;
}

void break_page_if_needed(report_state& s, int reserve)
{
    if (s.paging && s.line + reserve > s.page_length) new_page(s);
}

// A rate in its column: "%.3f", and stars across the column when that does
// not fit in it.
std::string rate_text(report_state& s, float v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
    // The limit counts the point and the three decimals: 12345678.000 is 12 characters and is
    // printed, 100000000.000 is 13 and becomes twelve stars. The buffer is large enough for the
    // longest float in this format, so the length tested is the full one.
    if (std::strlen(buf) > RATE_FIELD_MAX) {
        if (!s.number_too_wide) velor_type_error_message(VELOR_ER_NUMERIC, buf);
        s.number_too_wide = true;
        return std::string(RATE_FIELD_MAX, '*');
    }
    return buf;
}

// One labelled rate: the label and the rate column (from 1).
struct rate_label {
    // Columns count from 1 and rate_line subtracts 1 to index the rates array, so a column of 0
    // would read before its start.
    const char* label;
    int column;
};
// One line of the listing: up to three labelled rates.
struct rate_label_row {
    rate_label labels[3];
    int count;
};

// Columns need not be consecutive: 14 and 17 to 22 have no label here, so their rates are not
// listed.
constexpr rate_label_row shift_labels[] = {
    {{{"dio.............", 1}, {"cio.............", 2}, {"image_time......", 3}}, 3},
    {{{"chg_image_time..", 4}, {"connect_time....", 5}, {"chg_connect_time", 6}}, 3},
    {{{"ucpu............", 7}, {"scpu............", 8}, {"memory..........", 9}}, 3},
    {{{"image_count.....", 10}, {"logins..........", 11}, {"su_image_count..", 12}}, 3},
    {{{"su_count........", 13}, {"su_time.........", 15}, {"chg_su_time.....", 16}}, 3},
    {{{"window_time.....", 23}, {"chg_window_time.", 24}}, 2},
};
constexpr rate_label_row print_labels[] = {
    {{{"pages...........", 1}, {"prt_jobs........", 2}}, 2},
};
constexpr rate_label_row storage_labels[] = {
    {{{"block_weeks.....", 1}}, 1},
};
constexpr rate_label_row odb_labels[] = {
    {{{"or_logins.......", 1}, {"or_session_cpu..", 2}, {"or_connect_time.", 3}}, 3},
    {{{"or_uga_memory...", 4}, {"or_pga_memory...", 5}, {"or_recursive_cpu", 6}}, 3},
    {{{"or_user_commits.", 7}, {"or_physical_read", 8}, {"or_physical_writ", 9}}, 3},
    {{{"or_db_block_gets", 10}, {"or_disk_sorts...", 11}, {"or_messages_sent", 12}}, 3},
    {{{"or_messages_rec.", 13}}, 1},
};
constexpr rate_label_row qsl_labels[] = {
    {{{"qsl_logins......", 1}, {"qsl_connect_time", 2}, {"qsl_ucpu........", 3}}, 3},
    {{{"qsl_scpu........", 4}, {"qsl_pd_lreads...", 5}, {"qsl_pd_preads...", 6}}, 3},
    {{{"qsl_pd_writes...", 7}, {"qsl_pi_lreads...", 8}, {"qsl_pi_preads...", 9}}, 3},
    {{{"qsl_pi_writes...", 10}, {"qsl_direct_reads", 11}, {"qsl_direct_write", 12}}, 3},
    {{{"qsl_rows_deleted", 13}, {"qsl_rows_inserte", 14}, {"qsl_rows_updated", 15}}, 3},
    {{{"qsl_rows_selecte", 16}, {"qsl_uow_log_spac", 17}, {"qsl_commit_sql_s", 18}}, 3},
    {{{"qsl_rollback_sql", 19}, {"qsl_lock_wait_ti", 20}, {"qsl_deadlocks...", 21}}, 3},
    {{{"qsl_int_deadlock", 22}, {"qsl_total_sorts.", 23}, {"qsl_sort_overflo", 24}}, 3},
};

// The lines of each counter block's rates (plot usage has no rates).
constexpr std::span<const rate_label_row> block_labels[] = {
    shift_labels, odb_labels, qsl_labels, {}, print_labels, storage_labels,
};
// print_rates indexes the table by the block's enum value, so the rows must stand in enum order.
// This check catches only a wrong count, and only while storage is the last enumerator; two
// swapped rows would still build and print the wrong labels.
static_assert(std::size(block_labels) == static_cast<std::size_t>(velor_counter_block::storage) + 1);

// One line of labelled rates: each label then the rate in at least 8 columns.
std::string rate_line(report_state& s, const rate_record& r, const rate_label_row& row)
{
    std::string line;
    for (int i = 0; i < row.count; ++i) {
        if (i > 0) line += ' ';
        char buf[64];
        // The rate is right-aligned in 8 characters, so 0.5 prints as three spaces and 0.500. A
        // longer one, up to the 12 that rate_text allows, pushes the rest of the line to the
        // right.
        std::snprintf(buf, sizeof buf, "%s: %8s", row.labels[i].label,
                      rate_text(s, r.rates[row.labels[i].column - 1]).c_str());
        line += buf;
    }
    return line + "\n";
}

// A type that is unknown or not priced adds no rate lines, only the blank line that closes each
// entry.
void print_rates(report_state& s, const rate_record& r)
{
    std::string t;
    if (const velor_job_type* jt = velor_job_type_of(r.type); jt != nullptr && (jt->flags & VELOR_JT_PRICED) != 0)
        for (const rate_label_row& row : block_labels[static_cast<std::size_t>(jt->block)]) t += rate_line(s, r, row);
    emit(s, t + "\n");
}

// The name of a map row, read from its file.
status_code map_name(map_file& m, std::int32_t row, std::string* name)
{
    status_code st = open_map(m);
    if (st != VELOR_ER_NORMAL) return st;
    off_t offset = 0;
    // Turns the row number into a byte offset for this record type; a row that cannot be converted
    // is reported with the map file's name. The name is assigned only after a successful read, so
    // on failure the caller's string is unchanged.
    st = velor_row_to_offset(row, &offset, m.row_type);
    if (st != VELOR_ER_NORMAL) {
        return velor_report(st, m.name);
    }
    if ((st = velor_lseek(m.fd.get(), offset, SEEK_SET, nullptr, m.id)) != VELOR_ER_NORMAL) return st;
    switch (m.row_type) {
    case VELOR_ROW_SHIFT: {
        shift_record r{};
        if ((st = velor_read_shift(m.fd.get(), &r)) == VELOR_ER_NORMAL) *name = velor_field_view(r.shift_name);
        break;
    }
    case VELOR_ROW_QUEUE_MAP: {
        queue_map_record r{};
        if ((st = velor_read_queue_map(m.fd.get(), &r)) == VELOR_ER_NORMAL) *name = velor_field_view(r.queue_name);
        break;
    }
    case VELOR_ROW_IMAGE_MAP: {
        image_map_record r{};
        if ((st = velor_read_image_map(m.fd.get(), &r)) == VELOR_ER_NORMAL) *name = velor_field_view(r.package_name);
        break;
    }
    case VELOR_ROW_TERM_PARAM: {
        term_param_record r{};
        if ((st = velor_read_term_param(m.fd.get(), &r)) == VELOR_ER_NORMAL) *name = velor_field_view(r.terminal_name);
        break;
    }
    // Takes every row type not named above, which among the five maps of report_state is the
    // database base map. A new map needs its own case, or its rows would be read as base records.
    default: {
        odb_base_record r{};
        if ((st = velor_read_odb_base(m.fd.get(), &r)) == VELOR_ER_NORMAL) *name = velor_field_view(r.base_name);
        break;
    }
    }
    return st;
}

std::string name_line(const char* label, const std::string& name)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "    %s: %-32s\n", label, name.c_str());
    return buf;
}

// A section of the listing: the entries of one job type. The key of an
// entry is the row of the first map the type is rated by other than the
// shift map (its shift row for a type rated by shift alone); entries are
// grouped by it, and each shows the names of its key and shift rows.
struct section {
    char type;
    bool report_state::*on;
    int indent;
    const char* title;
    const char* key_label;  // of the key's name line; null: no key line
    bool base_by_shift;     // the base record only when no shift is chosen
    bool entries_by_shift;  // entries of shift row 0 are not shown
};

// The order here is the order of the sections within each table. A section with a key label must
// be of a type for which key_of gives a key, because name_lines and open_maps then use that key's
// map without a test.
constexpr section sections[] = {
    {'I', &report_state::interactive, 30, "Jobtype: INTERACTIVE", "Terminal Name..", true, true},
    {'G', &report_state::background, 30, "Jobtype: BACKGROUND", nullptr, true, false},
    {'B', &report_state::batch, 33, "Jobtype: BATCH", "Queue Name.....", false, true},
    {'S', &report_state::package, 32, "Jobtype: PACKAGE", "Package Name...", false, false},
    {'O', &report_state::oracle, 32, "Jobtype: ORACLE", "Basename.......", true, true},
    {'D', &report_state::orn_qsl, 32, "Jobtype: ORN_QSL", "Basename.......", true, true},
    {'P', &report_state::print, 33, "Jobtype: PRINT", "Queue..........", false, false},
    {'W', &report_state::storage, 32, "Jobtype: STORAGE", nullptr, false, false},
};

bool passes(std::int32_t filter, std::int32_t key) { return filter == ALL || filter == key; }

// Where a section's key stands: the entry's row, the command's filter, the
// map file that names it. Null members for a type with no key.
struct section_key {
    std::int32_t rtab_entry::*row = nullptr;
    std::int32_t report_state::*filter = nullptr;
    map_file report_state::*map = nullptr;
};

// The first matching flag wins, so the order matters: a type rated by terminal and shift is keyed
// by terminal, and shift is the key only when nothing else is. Base rows are kept in the entry's
// queue_row, as queue rows are, but have their own filter and map.
section_key key_of(const velor_job_type& jt)
{
    if (jt.flags & VELOR_JT_BY_TERMINAL)
        return {&rtab_entry::terminal_row, &report_state::terminal_row, &report_state::terminal};
    if (jt.flags & VELOR_JT_BY_QUEUE) return {&rtab_entry::queue_row, &report_state::queue_row, &report_state::queue};
    if (jt.flags & VELOR_JT_BY_BASE) return {&rtab_entry::queue_row, &report_state::base_row, &report_state::base};
    if (jt.flags & VELOR_JT_BY_PACKAGE)
        return {&rtab_entry::package_row, &report_state::package_row, &report_state::image};
    if (jt.flags & VELOR_JT_BY_SHIFT) return {&rtab_entry::shift_row, &report_state::shift_row, &report_state::shift};
    return {};
}

bool by_shift(const velor_job_type& jt) { return (jt.flags & VELOR_JT_BY_SHIFT) != 0; }

std::int32_t group_key(const velor_job_type& jt, const rtab_entry& e)
{
    const section_key key = key_of(jt);
    return key.row != nullptr ? e.*key.row : 0;
}

// The base record belongs to no particular key, so it is left out as soon as the command names
// one: with a queue chosen, a section keyed by queue shows only that queue's entries. Where
// base_by_shift is set, choosing a shift hides it too.
bool base_shown(const report_state& s, const section& sec, const velor_job_type& jt)
{
    const section_key key = key_of(jt);
    if (key.filter != nullptr && s.*key.filter != ALL) return false;
    return !sec.base_by_shift || s.shift_row == ALL;
}

// An entry must pass the key filter and, for a type rated by shift, the shift filter as well. For
// a type rated by shift alone both tests look at the same field.
bool entry_shown(const report_state& s, const section& sec, const velor_job_type& jt, const rtab_entry& e)
{
    const section_key key = key_of(jt);
    if (key.row == nullptr) return false;
    if (!passes(s.*key.filter, e.*key.row)) return false;
    if (by_shift(jt) && !passes(s.shift_row, e.shift_row)) return false;
    return !sec.entries_by_shift || e.shift_row != 0;
}

// A base record has no key at all. A single nonzero row makes it an ordinary entry, for example a
// queue with shift 0.
bool is_base(const rtab_entry& e)
{
    return e.package_row == 0 && e.queue_row == 0 && e.terminal_row == 0 && e.shift_row == 0;
}

// The name lines of an entry (all "DEFAULT" for a base record): its key's,
// then its shift's.
status_code name_lines(report_state& s, const section& sec, const velor_job_type& jt, const rtab_entry* e,
                       std::string* out)
{
    out->clear();
    std::string name = "DEFAULT";
    status_code st = VELOR_ER_NORMAL;
    const section_key key = key_of(jt);
    // A section without this label either has no key or is keyed by shift, whose name the shift
    // line below already gives.
    if (sec.key_label != nullptr) {
        if (e != nullptr && (st = map_name(s.*key.map, e->*key.row, &name)) != VELOR_ER_NORMAL) return st;
        *out += name_line(sec.key_label, name);
    }
    if (by_shift(jt)) {
        name = "DEFAULT";
        if (e != nullptr && (st = map_name(s.shift, e->shift_row, &name)) != VELOR_ER_NORMAL) return st;
        *out += name_line("Shift..........", name);
    }
    if (!out->empty()) *out += "\n";
    return st;
}

status_code print_entry(report_state& s, const section& sec, const velor_job_type& jt, const rtab_entry& e,
                        bool as_base)
{
    std::string names;
    status_code st = name_lines(s, sec, jt, as_base ? nullptr : &e, &names);
    if (st != VELOR_ER_NORMAL) return st;
    // The tree entry holds the keys and the record's offset, so the rates are read again from the
    // file here. Names and rates are both fetched before anything is written, so a failure leaves
    // no half-printed entry.
    rate_record r{};
    if ((st = rates_seek(e.offset)) != VELOR_ER_NORMAL) return st;
    if ((st = velor_read_rates(rates_fildes, &r)) != VELOR_ER_NORMAL) return st;
    emit(s, names);
    print_rates(s, r);
    return VELOR_ER_NORMAL;
}

// Works in two passes over the list: the first prints the base record and collects the distinct
// keys, the second prints the entries key by key. Base records therefore come before all others
// wherever they stand in the list.
void print_section(report_state& s, const section& sec, const rtab_list& list)
{
    // Used without a null test, so each type letter in the sections table must be one that
    // velor_job_type_of knows.
    const velor_job_type& jt = *velor_job_type_of(sec.type);
    // An entry with a shift line takes more of the page.
    const int reserve = by_shift(jt) ? 13 : 7;
    break_page_if_needed(s, reserve);
    const std::string pad(static_cast<std::size_t>(sec.indent), ' ');
    emit(s, pad + sec.title + "\n" + pad + std::string(std::strlen(sec.title), '-') + "\n\n");

    bool printed = false;
    std::vector<std::int32_t> keys;  // distinct group keys, the latest met first
    status_code st = VELOR_ER_NORMAL;
    for (const rtab_entry& e : list) {
        if (key_of(jt).row == nullptr) {  // one record, its type's base
            st = print_entry(s, sec, jt, e, true);
            printed = st == VELOR_ER_NORMAL;
            break;
        }
        if (is_base(e)) {
            if (base_shown(s, sec, jt)) {
                if ((st = print_entry(s, sec, jt, e, true)) != VELOR_ER_NORMAL) break;
                printed = true;
            }
            continue;
        }
        const std::int32_t key = group_key(jt, e);
        bool known = false;
        for (std::int32_t x : keys) known = known || x == key;
        // New keys go to the front: entries met with keys 4, 7, 4 give the list 7, 4, so the group
        // of key 7 is printed first. Keys are collected before any filter is applied; a group
        // whose entries are all filtered out prints nothing.
        if (!known) keys.insert(keys.begin(), key);
    }
    for (std::size_t i = 0; st == VELOR_ER_NORMAL && i < keys.size(); ++i) {
        for (const rtab_entry& e : list) {
            if (is_base(e) || group_key(jt, e) != keys[i] || !entry_shown(s, sec, jt, e)) continue;
            break_page_if_needed(s, reserve);
            // This break leaves only the inner loop; the outer one stops because its condition
            // tests st again.
            if ((st = print_entry(s, sec, jt, e, false)) != VELOR_ER_NORMAL) break;
            printed = true;
        }
    }
    if (!printed) emit(s, "(None)\n\n");
}

void print_tables(report_state& s, const rtab_tree& tree)
{
    for (const auto& [name, table] : tree) {
        if (s.paging) new_page(s);
        const std::string stars(80, '*');
        emit(s, "\n\n" + stars + "\nRate Table..: " + name + "\n" + stars + "\n\n");
        for (const section& sec : sections) {
            if (!(s.*sec.on)) continue;
            const rtab_list& list = table.lists[velor_rtab_list_index(sec.type)];
            // A switched-on section with no records in this table is skipped before its title, so
            // "(None)" is not printed for it; that is for a list whose records the filters hide.
            if (list.empty()) continue;
            print_section(s, sec, list);
            if (key_of(*velor_job_type_of(sec.type)).row != nullptr) emit(s, "\n");
        }
    }
}

// Categories, filters and the name look-ups of the command.
status_code choose_sections(report_state& s)
{
    // The switches are read first, then the values are looked up. Each category without a shift
    // sets the shift filter to ALL; with a shift, the filter gets its row from the look-up near
    // the end.
    const bool shift = rates_given("shift"), batch = rates_given("batch"), background = rates_given("background");
    const bool basename = rates_given("basename"), terminal = rates_given("terminal");
    const bool interactive = rates_given("interactive"), print = rates_given("print");
    const bool package = rates_given("package"), oracle = rates_given("oracle"), orn_qsl = rates_given("orn_qsl");
    const bool storage = rates_given("storage"), queue = rates_given("queue");

    if (batch) {
        s.batch = true;
        if (!shift) s.shift_row = ALL;
    }
    if (background) {
        s.background = true;
        if (!shift) s.shift_row = ALL;
    }
    if (interactive) {
        s.interactive = true;
        if (!shift) s.shift_row = ALL;
        if (!terminal) s.terminal_row = ALL;
    }
    s.print = print;
    if (package) {
        s.package = true;
        if (!shift) s.shift_row = ALL;
    }
    if (oracle || orn_qsl) {
        s.oracle = oracle;
        s.orn_qsl = orn_qsl;
        if (!shift) s.shift_row = ALL;
        if (!basename) s.base_row = ALL;
    }
    s.storage = storage;

    if (queue && !batch && !print) return velor_report(RATES_ER_QUEONLY);
    // A base name needs exactly one of the two database categories. The comparison is true when
    // neither or both are given, and both cases are refused.
    if (basename && (oracle == orn_qsl)) return velor_report(RATES_ER_BASEONLY);

    std::string v;
    status_code st;
    if (batch || print) {
        if (queue) {
            if ((st = rates_take_value("queue", &v)) != VELOR_ER_PRESENT) return st;
            if ((st = rates_queue_row(v, batch, batch ? "BATCH" : "PRINT", &s.queue_row)) != VELOR_ER_NORMAL) return st;
        } else {
            s.queue_row = ALL;
        }
    }
    if (terminal) {
        s.interactive = true;
        if (!shift) s.shift_row = ALL;
        // A terminal given without a value means every terminal, and package below works the same
        // way. Queue, basename and shift need their value, and its absence ends the command.
        if (rates_take_value("terminal", &v) == VELOR_ER_PRESENT) {
            if ((st = rates_terminal_row(v, &s.terminal_row)) != VELOR_ER_NORMAL) return st;
        } else {
            s.terminal_row = ALL;
        }
    }
    if (package) {
        if (rates_take_value("package", &v) == VELOR_ER_PRESENT) {
            if ((st = rates_package_row(v, &s.package_row)) != VELOR_ER_NORMAL) return st;
        } else {
            s.package_row = ALL;
        }
    }
    if (basename) {
        if ((st = rates_take_value("basename", &v)) != VELOR_ER_PRESENT) return st;
        if ((st = rates_base_row(v, "ORACLE", &s.base_row)) != VELOR_ER_NORMAL) return st;
    }
    if (shift) {
        if (!batch && !background && !terminal && !package && !oracle && !orn_qsl) s.interactive = true;
        if ((st = rates_take_value("shift", &v)) != VELOR_ER_PRESENT) return st;
        if ((st = rates_shift_row(v, &s.shift_row)) != VELOR_ER_NORMAL) return st;
    }
    // With no category and no filter the report shows everything. Queue and basename need no test
    // here, because without a category they were refused above.
    if (!background && !batch && !interactive && !print && !package && !oracle && !storage && !shift && !terminal &&
        !orn_qsl) {
        s.interactive = s.background = s.batch = s.package = s.oracle = s.orn_qsl = s.print = s.storage = true;
        s.package_row = s.queue_row = s.shift_row = s.terminal_row = s.base_row = ALL;
    }
    return VELOR_ER_NORMAL;
}

// The map files the sections on read names from: the shift file for a
// type rated by shift, and the file of its key.
status_code open_maps(report_state& s)
{
    for (const section& sec : sections) {
        if (!(s.*sec.on)) continue;
        const velor_job_type& jt = *velor_job_type_of(sec.type);
        status_code st = VELOR_ER_NORMAL;
        // map_name would open a map on demand, but opening them here makes a missing or unreadable
        // map fail before the listing file is made.
        if (by_shift(jt) && (st = open_map(s.shift)) != VELOR_ER_NORMAL) return st;
        if (sec.key_label != nullptr && (st = open_map(s.*key_of(jt).map)) != VELOR_ER_NORMAL) return st;
    }
    return VELOR_ER_NORMAL;
}

}  // namespace

// Reads the whole rates file once into a tree of keys and offsets, settles the options, and only
// then prints, fetching each record again by its offset. The tree gives the name order whatever
// the order in the file.
status_code rates_report()
{
    std::string pattern;
    status_code st = rates_take_table("rate_name", false, &pattern);
    if (st != VELOR_ER_NORMAL) return st;
    report_state s;
    if ((st = rates_read_setup(&s.node)) != VELOR_ER_NORMAL) return st;

    rtab_tree tree;
    if ((st = rates_rewind()) != VELOR_ER_NORMAL) return st;
    for (;;) {
        off_t at = 0;
        // The position is taken before the read, so it is the start of the record; print_entry
        // seeks back to it.
        if ((st = rates_position(&at)) != VELOR_ER_NORMAL) return st;
        rate_record r{};
        st = velor_read_rates(rates_fildes, &r);
        if (st != VELOR_ER_NORMAL) break;
        if (velor_match_pattern(pattern.c_str(), r.name) != 1) continue;
        if (velor_insert_rate(&tree, &r, static_cast<std::uint32_t>(at)) != VELOR_ER_NORMAL) {
            return velor_report(VELOR_ER_RTABERR);
        }
    }
    // End of file is the normal way out of the loop; any other status means the tree may be
    // incomplete, so nothing is printed from it.
    if (st != VELOR_ER_EOF) return st;
    if (tree.empty()) return velor_report(RATES_ER_NOTFOUND);

    velor_listing_plan plan;
    plan.output = "output";
    plan.default_name = "A_tariff.lis";
    plan.too_long = RATES_ER_FNAMELEN;
    plan.too_long_label = "Filename";
    plan.writing = RATES_ER_REPORTMSG1;
    plan.writing_after_open = true;
    plan.writing_names_file = true;
    plan.complete = RATES_ER_REPORTMSG2;
    plan.lines = "lines";
    plan.default_lines = DEFAULT_LINES;
    plan.min_lines = MIN_LINES;
    plan.lines_error = RATES_ER_TOOFEWLINES;
    plan.lines_error_names_minimum = true;
    // The listing file is made once every check has passed.
    velor_listing file;
    if ((st = file.choose(plan)) != VELOR_ER_NORMAL) return st;
    s.paging = file.wanted();
    s.page_length = file.page_length();
    if ((st = choose_sections(s)) != VELOR_ER_NORMAL) return st;
    if ((st = open_maps(s)) != VELOR_ER_NORMAL) return st;

    if ((st = file.open()) != VELOR_ER_NORMAL) return st;
    s.out = file.out();

    print_tables(s, tree);

    if ((st = velor_finish_unlocked(&file)) != VELOR_ER_NORMAL) return st;
    return RATES_ER_NORMAL;
}
