// The job types: the letter that begins every statistics, audit and capacity
// data record, and with it the counter block the record carries, how those
// counters are written, and which rates price them.
//
// One row per letter; every reader, writer and report asks the row instead
// of switching over letters. The header letters of the files (H, A, C) are
// not job types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include "velor/columns.h"

// Counter blocks: up to 24 four-byte floats; a type with fewer values uses
// the first slots.
inline constexpr int VELOR_COUNTER_SLOTS = 24;
inline constexpr int SHIFT_STATS_SLOTS = 24;   // G B I S U
inline constexpr int ODB_STATS_SLOTS = 13;     // O
inline constexpr int QSL_STATS_SLOTS = 24;     // D
inline constexpr int PLOT_STATS_SLOTS = 4;     // L
inline constexpr int PRINT_STATS_SLOTS = 2;    // P
inline constexpr int STORAGE_STATS_SLOTS = 1;  // W

// Slot numbers by name (the names of the rate columns that price them).
namespace shift_slot {
enum : int {
    dio = 0,
    cio = 1,
    image_time = 2,
    chg_image_time = 3,
    connect = 4,
    chg_connect = 5,
    ucpu = 6,
    scpu = 7,
    memory = 8,
    image_count = 9,
    logins = 10,
    su_image_count = 11,
    su_count = 12,
    su_time = 14,
    chg_su_time = 15,
    win_time = 22,
    chg_win_time = 23
};
}
namespace odb_slot {
enum : int {
    or_logins = 0,
    or_session_cpu = 1,
    or_connect_time = 2,
    or_uga_memory = 3,
    or_pga_memory = 4,
    or_recursive_cpu = 5,
    or_user_commits = 6,
    or_preads = 7,
    or_pwrites = 8,
    or_db_block_gets = 9,
    or_disk_sorts = 10,
    or_msent = 11,
    or_mreceived = 12
};
}
namespace qsl_slot {
enum : int {
    qsl_logins = 0,
    qsl_connect_time = 1,
    qsl_ucpu = 2,
    qsl_scpu = 3,
    qsl_pd_lreads = 4,
    qsl_pd_preads = 5,
    qsl_pd_writes = 6,
    qsl_pi_lreads = 7,
    qsl_pi_preads = 8,
    qsl_pi_writes = 9,
    qsl_direct_reads = 10,
    qsl_direct_writes = 11,
    qsl_rows_deleted = 12,
    qsl_rows_inserted = 13,
    qsl_rows_updated = 14,
    qsl_rows_selected = 15,
    qsl_uow_log_space_used = 16,
    qsl_commit_sql_stmts = 17,
    qsl_rollback_sql_stmts = 18,
    qsl_lock_wait_time = 19,
    qsl_deadlocks = 20,
    qsl_int_deadlock_rollbacks = 21,
    qsl_total_sorts = 22,
    qsl_sort_overflows = 23
};
}
namespace print_slot {
enum : int { pages = 0, prt_jobs = 1 };
}
namespace storage_slot {
enum : int { block_weeks = 0 };
}

enum class velor_counter_block : std::uint8_t { shift, odb, qsl, plot, print, storage };

// The portion lines after line 1 of an audit record of the type.
enum class velor_audit_lines : std::uint8_t {
    none,         // W
    one,          // L P: exactly one, whatever the count says
    per_portion,  // one per shift portion, as many as line 1 counts
};

// What a job type is. A type has exactly one of the kind flags (process,
// database, print, plot, storage); the others say where it takes part.
inline constexpr unsigned VELOR_JT_PROCESS = 1u << 0;   // process usage: the shift counter block
inline constexpr unsigned VELOR_JT_DATABASE = 1u << 1;  // database sessions
inline constexpr unsigned VELOR_JT_PRINT = 1u << 2;
inline constexpr unsigned VELOR_JT_PLOT = 1u << 3;
inline constexpr unsigned VELOR_JT_STORAGE = 1u << 4;   // block weeks; the record carries the storage group
inline constexpr unsigned VELOR_JT_CAPACITY = 1u << 5;  // kept per interval in the capacity file
inline constexpr unsigned VELOR_JT_PRICED = 1u << 6;    // has rate records: one rate per counter slot
// The rate keys the type's rate records use (a key the type does not use is 0).
inline constexpr unsigned VELOR_JT_BY_QUEUE = 1u << 7;      // key 1: queue row
inline constexpr unsigned VELOR_JT_BY_BASE = 1u << 8;       // key 1: database base row
inline constexpr unsigned VELOR_JT_BY_PACKAGE = 1u << 9;    // key 2: package row of the image map
inline constexpr unsigned VELOR_JT_BY_SHIFT = 1u << 10;     // key 3: shift row
inline constexpr unsigned VELOR_JT_BY_TERMINAL = 1u << 11;  // key 4: terminal row
// Gathered by the selection run: it adds its counts to the statistics
// records of the type, and its /ZERO clears their counters.
inline constexpr unsigned VELOR_JT_SELECTED = 1u << 12;
// What the map rows of the type's statistics and audit records hold, beyond
// the rate keys: the session's terminal row (when terminals are charged by
// user), and in package_row the database user's row, with reserved_row 0.
inline constexpr unsigned VELOR_JT_TERMINAL_ROW = 1u << 13;
inline constexpr unsigned VELOR_JT_DB_USER_ROW = 1u << 14;

struct velor_job_type {
    char letter;
    const char* name;  // lower case: "background", "batch", ...
    velor_counter_block block;
    int slots;              // counter slots the records of the type carry
    std::uint8_t decimals;  // of each counter column ("%12.3f" or "%12.2f")
    velor_audit_lines audit_lines;
    unsigned flags;
};

inline constexpr std::size_t VELOR_JOB_TYPE_COUNT = 10;

// The two names of a counter slot. The rate column that prices the slot
// (and the rate program's qualifier for it) and the statistic word of the
// report description language are two vocabularies: they agree but for a
// few slots ("connect" against "connect_time", "or_session_cpu" against
// "or_sess_cpu"). nullptr: a slot without a name in that vocabulary.
struct velor_counter_name {
    const char* rate;
    const char* report;
};

namespace velor_job_type_rows {

// A block's names by slot, each entry given with the slot it names: a slot
// renumbered takes its names with it, a slot named twice or outside the
// block does not compile, and a slot given no entry has no name.
struct slot_names {
    int slot;
    velor_counter_name names;
};

template <std::size_t slots, std::size_t n>
constexpr std::array<velor_counter_name, slots> slot_table(const slot_names (&named)[n])
{
    std::array<velor_counter_name, slots> table{};
    for (const slot_names& e : named) {
        if (e.slot < 0 || static_cast<std::size_t>(e.slot) >= slots) throw "a slot outside its block";
        velor_counter_name& at = table[static_cast<std::size_t>(e.slot)];
        if (at.rate != nullptr || at.report != nullptr) throw "a slot named twice";
        at = e.names;
    }
    return table;
}

// How many slots of a block have a name.
template <std::size_t slots>
constexpr std::size_t named_slots(const std::array<velor_counter_name, slots>& table)
{
    std::size_t n = 0;
    for (const velor_counter_name& e : table) n += e.rate != nullptr && e.report != nullptr ? 1 : 0;
    return n;
}

inline constexpr auto shift_counters = slot_table<SHIFT_STATS_SLOTS>({
    {shift_slot::dio, {"dio", "dio"}},
    {shift_slot::cio, {"cio", "cio"}},
    {shift_slot::image_time, {"image_time", "image_time"}},
    {shift_slot::chg_image_time, {"chg_image_time", "chg_image_time"}},
    {shift_slot::connect, {"connect", "connect_time"}},
    {shift_slot::chg_connect, {"chg_connect", "chg_connect_time"}},
    {shift_slot::ucpu, {"ucpu", "ucpu"}},
    {shift_slot::scpu, {"scpu", "scpu"}},
    {shift_slot::memory, {"memory", "memory"}},
    {shift_slot::image_count, {"image_count", "image_count"}},
    {shift_slot::logins, {"logins", "logins"}},
    {shift_slot::su_image_count, {"su_image_count", "su_image_count"}},
    {shift_slot::su_count, {"su_count", "su_count"}},
    {shift_slot::su_time, {"su_time", "su_time"}},
    {shift_slot::chg_su_time, {"chg_su_time", "chg_su_time"}},
    {shift_slot::win_time, {"win_time", "win_time"}},
    {shift_slot::chg_win_time, {"chg_win_time", "chg_win_time"}},
});

inline constexpr auto odb_counters = slot_table<ODB_STATS_SLOTS>({
    {odb_slot::or_logins, {"or_logins", "or_logins"}},
    {odb_slot::or_session_cpu, {"or_session_cpu", "or_sess_cpu"}},
    {odb_slot::or_connect_time, {"or_connect_time", "or_connect"}},
    {odb_slot::or_uga_memory, {"or_uga_memory", "or_uga_memory"}},
    {odb_slot::or_pga_memory, {"or_pga_memory", "or_pga_memory"}},
    {odb_slot::or_recursive_cpu, {"or_recursive_cpu", "or_rec_cpu"}},
    {odb_slot::or_user_commits, {"or_user_commits", "or_user_commits"}},
    {odb_slot::or_preads, {"or_preads", "or_physical_reads"}},
    {odb_slot::or_pwrites, {"or_pwrites", "or_physical_writes"}},
    {odb_slot::or_db_block_gets, {"or_db_block_gets", "or_db_block_gets"}},
    {odb_slot::or_disk_sorts, {"or_disk_sorts", "or_disk_sorts"}},
    {odb_slot::or_msent, {"or_msent", "or_messages_sent"}},
    {odb_slot::or_mreceived, {"or_mreceived", "or_messages_received"}},
});

inline constexpr auto qsl_counters = slot_table<QSL_STATS_SLOTS>({
    {qsl_slot::qsl_logins, {"qsl_logins", "qsl_logins"}},
    {qsl_slot::qsl_connect_time, {"qsl_connect_time", "qsl_connect"}},
    {qsl_slot::qsl_ucpu, {"qsl_ucpu", "qsl_ucpu"}},
    {qsl_slot::qsl_scpu, {"qsl_scpu", "qsl_scpu"}},
    {qsl_slot::qsl_pd_lreads, {"qsl_pd_lreads", "qsl_pd_lreads"}},
    {qsl_slot::qsl_pd_preads, {"qsl_pd_preads", "qsl_pd_preads"}},
    {qsl_slot::qsl_pd_writes, {"qsl_pd_writes", "qsl_pd_writes"}},
    {qsl_slot::qsl_pi_lreads, {"qsl_pi_lreads", "qsl_pi_lreads"}},
    {qsl_slot::qsl_pi_preads, {"qsl_pi_preads", "qsl_pi_preads"}},
    {qsl_slot::qsl_pi_writes, {"qsl_pi_writes", "qsl_pi_writes"}},
    {qsl_slot::qsl_direct_reads, {"qsl_direct_reads", "qsl_direct_reads"}},
    {qsl_slot::qsl_direct_writes, {"qsl_direct_writes", "qsl_direct_writes"}},
    {qsl_slot::qsl_rows_deleted, {"qsl_rows_deleted", "qsl_rows_deleted"}},
    {qsl_slot::qsl_rows_inserted, {"qsl_rows_inserted", "qsl_rows_inserted"}},
    {qsl_slot::qsl_rows_updated, {"qsl_rows_updated", "qsl_rows_updated"}},
    {qsl_slot::qsl_rows_selected, {"qsl_rows_selected", "qsl_rows_selected"}},
    {qsl_slot::qsl_uow_log_space_used, {"qsl_uow_log_space_used", "qsl_uow_log_space_used"}},
    {qsl_slot::qsl_commit_sql_stmts, {"qsl_commit_sql_stmts", "qsl_commit_sql_stmts"}},
    {qsl_slot::qsl_rollback_sql_stmts, {"qsl_rollback_sql_stmts", "qsl_rollback_sql_stmts"}},
    {qsl_slot::qsl_lock_wait_time, {"qsl_lock_wait_time", "qsl_lock_wait_time"}},
    {qsl_slot::qsl_deadlocks, {"qsl_deadlocks", "qsl_deadlocks"}},
    {qsl_slot::qsl_int_deadlock_rollbacks, {"qsl_int_deadlock_rollbacks", "qsl_int_deadlock_rollbacks"}},
    {qsl_slot::qsl_total_sorts, {"qsl_total_sorts", "qsl_total_sorts"}},
    {qsl_slot::qsl_sort_overflows, {"qsl_sort_overflows", "qsl_sort_overflows"}},
});

inline constexpr auto print_counters = slot_table<PRINT_STATS_SLOTS>({
    {print_slot::pages, {"pages", "pages"}},
    {print_slot::prt_jobs, {"prt_jobs", "prt_jobs"}},
});

inline constexpr auto storage_counters = slot_table<STORAGE_STATS_SLOTS>({
    {storage_slot::block_weeks, {"block_weeks", "block_weeks"}},
});
// Every slot of these blocks has its names.
static_assert(named_slots(odb_counters) == ODB_STATS_SLOTS);
static_assert(named_slots(qsl_counters) == QSL_STATS_SLOTS);
static_assert(named_slots(print_counters) == PRINT_STATS_SLOTS);
static_assert(named_slots(storage_counters) == STORAGE_STATS_SLOTS);

using B = velor_counter_block;
using A = velor_audit_lines;

inline constexpr unsigned PROCESS_RATES = VELOR_JT_PRICED | VELOR_JT_BY_SHIFT;
inline constexpr unsigned DATABASE_RATES = VELOR_JT_PRICED | VELOR_JT_BY_BASE | VELOR_JT_BY_SHIFT;

inline constexpr std::array<velor_job_type, VELOR_JOB_TYPE_COUNT> rows = {{
    {'G', "background", B::shift, SHIFT_STATS_SLOTS, 3, A::per_portion,
     VELOR_JT_PROCESS | VELOR_JT_CAPACITY | PROCESS_RATES | VELOR_JT_SELECTED},
    {'B', "batch", B::shift, SHIFT_STATS_SLOTS, 3, A::per_portion,
     VELOR_JT_PROCESS | VELOR_JT_CAPACITY | PROCESS_RATES | VELOR_JT_BY_QUEUE | VELOR_JT_SELECTED},
    {'I', "interactive", B::shift, SHIFT_STATS_SLOTS, 3, A::per_portion,
     VELOR_JT_PROCESS | VELOR_JT_CAPACITY | PROCESS_RATES | VELOR_JT_BY_TERMINAL | VELOR_JT_SELECTED |
         VELOR_JT_TERMINAL_ROW},
    {'S', "package", B::shift, SHIFT_STATS_SLOTS, 3, A::per_portion,
     VELOR_JT_PROCESS | PROCESS_RATES | VELOR_JT_BY_PACKAGE | VELOR_JT_SELECTED | VELOR_JT_TERMINAL_ROW},
    // No program of the suite writes U; its records are read and written like the others.
    {'U', "unassigned", B::shift, SHIFT_STATS_SLOTS, 3, A::per_portion, VELOR_JT_PROCESS},
    {'O', "oracle", B::odb, ODB_STATS_SLOTS, 2, A::per_portion,
     VELOR_JT_DATABASE | VELOR_JT_CAPACITY | DATABASE_RATES | VELOR_JT_SELECTED | VELOR_JT_TERMINAL_ROW |
         VELOR_JT_DB_USER_ROW},
    {'D', "qsl", B::qsl, QSL_STATS_SLOTS, 2, A::per_portion,
     VELOR_JT_DATABASE | VELOR_JT_CAPACITY | DATABASE_RATES | VELOR_JT_SELECTED | VELOR_JT_TERMINAL_ROW},
    {'L', "plot", B::plot, PLOT_STATS_SLOTS, 2, A::one, VELOR_JT_PLOT | VELOR_JT_SELECTED},
    {'P', "print", B::print, PRINT_STATS_SLOTS, 2, A::one,
     VELOR_JT_PRINT | VELOR_JT_CAPACITY | VELOR_JT_PRICED | VELOR_JT_BY_QUEUE | VELOR_JT_SELECTED},
    {'W', "storage", B::storage, STORAGE_STATS_SLOTS, 2, A::none, VELOR_JT_STORAGE | VELOR_JT_PRICED},
}};

// Row index by character; -1 for a character that is no job type.
inline constexpr std::array<signed char, 256> by_letter = [] {
    std::array<signed char, 256> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < rows.size(); ++i)
        index[static_cast<unsigned char>(rows[i].letter)] = static_cast<signed char>(i);
    return index;
}();

}  // namespace velor_job_type_rows

// The names of the slots of a block, one per slot (none for the plot block).
constexpr std::span<const velor_counter_name> velor_counter_names(velor_counter_block block)
{
    using namespace velor_job_type_rows;
    switch (block) {
    case velor_counter_block::shift: return shift_counters;
    case velor_counter_block::odb: return odb_counters;
    case velor_counter_block::qsl: return qsl_counters;
    case velor_counter_block::print: return print_counters;
    case velor_counter_block::storage: return storage_counters;
    case velor_counter_block::plot: break;
    }
    return {};
}

// The rate column that prices slot of a job type's records; nullptr for a
// slot without one (and every slot of the plot block).
constexpr const char* velor_rate_name(const velor_job_type& jt, int slot)
{
    const std::span<const velor_counter_name> names = velor_counter_names(jt.block);
    return slot >= 0 && static_cast<std::size_t>(slot) < names.size() ? names[static_cast<std::size_t>(slot)].rate
                                                                      : nullptr;
}

// The rows in the order G B I S U O D L P W.
inline constexpr const std::array<velor_job_type, VELOR_JOB_TYPE_COUNT>& velor_job_types = velor_job_type_rows::rows;

// The row of a job-type letter, or nullptr for any other character.
constexpr const velor_job_type* velor_job_type_of(char letter)
{
    const int i = velor_job_type_rows::by_letter[static_cast<unsigned char>(letter)];
    return i < 0 ? nullptr : &velor_job_types[static_cast<std::size_t>(i)];
}

// The place of a row in velor_job_types.
constexpr std::size_t velor_job_type_index(const velor_job_type& jt)
{
    return static_cast<std::size_t>(&jt - velor_job_types.data());
}

constexpr bool velor_job_type_has(char letter, unsigned flags)
{
    const velor_job_type* jt = velor_job_type_of(letter);
    return jt != nullptr && (jt->flags & flags) != 0;
}

// Width of every counter column.
inline constexpr std::uint16_t VELOR_COUNTER_WIDTH = 12;

// The counter columns of a record line: slot k of the type's block in the
// columns at + 12 k, 12 wide, "%12.<decimals>f", read into and written from
// the k-th float of the array at member_offset of the record struct. Writes
// jt.slots columns to out and returns their number. Every record family
// builds its counter lines with this one template.
constexpr std::size_t velor_counter_columns(const velor_job_type& jt, std::uint16_t at, std::size_t member_offset,
                                            velor_columns::column* out)
{
    const std::size_t n = static_cast<std::size_t>(jt.slots);
    for (std::size_t k = 0; k < n; ++k)
        out[k] = velor_columns::column{static_cast<std::uint16_t>(at + VELOR_COUNTER_WIDTH * k),
                                       VELOR_COUNTER_WIDTH,
                                       velor_columns::kind::fixed,
                                       jt.decimals,
                                       false,
                                       static_cast<std::uint16_t>(member_offset + k * sizeof(float)),
                                       sizeof(float),
                                       nullptr,
                                       true};
    return n;
}

// The value v as a counter column of the type gives it back: written with
// the type's decimals and read again (a value too wide for the fixed form
// goes through the exponent form of the same width, as the writer does).
float velor_counter_as_read(const velor_job_type& jt, float v);

// The counters of a block as reading back a written record gives them:
// out[k] = velor_counter_as_read(jt, in[k]) for each slot of the block; the
// slots beyond it are left as they are in out (a read leaves them as they
// were in the record it reads into). in and out may be the same array.
void velor_counters_as_read(const velor_job_type& jt, const float* in, float* out);
