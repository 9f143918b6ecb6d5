// Shift spreading: the shifts of each day of the selection window, and the
// cutting of one piece of usage into per-shift portions.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>
#include "select_base.h"
#include "select_prorate.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

struct shift_record;
struct holiday_record;

// One shift of a day: the second after midnight at which it begins and its
// row in the shift file (first record row 0).
struct period_shift {
    std::int32_t start = 0;
    std::int32_t offset = 0;
};
using period_shift_list = std::vector<period_shift>;  // latest start first

inline constexpr int SELECT_HOLIDAY_LIST = 7;

// One calendar day of the window with the shift list in force on it.
struct period_day {
    velor_field<VELOR_DATE_LEN> date = {};      // yyyymmdd
    const period_shift_list* shifts = nullptr;  // one of the run's week_shifts
};
// The run's tables are in its context (select_spread_state.h).

// Builds week_shifts from the shift file's rows in file order (rows whose day
// is -1 or outside 0..7 are skipped). SELECT_ER_NOSHIFTS (printed) when no
// weekday shift is left.
status_code select_build_week_shifts(select_run_context& run, const std::vector<shift_record>& rows);
// Builds period_shifts for the run's window from week_shifts and the
// holiday dates.
status_code select_build_period_shifts(select_run_context& run, const std::vector<holiday_record>& holidays);
// Reads the shift and holiday files and builds both tables.
status_code init_period_shifts(select_run_context& run);

// Spreads the piece (start_time to end_time, counters in current_stats) over
// the shifts: a new shift list, and with the audit flag a new audit list.
// known, when set, may hold the instants of the piece's start and end as
// the caller converted them last (see select_stamp_pair): they are then
// taken in place of converting the stamps again. whole_stamps tells that
// the piece's start_time and end_time are written whole (their text, then
// NULs to the field's end): they are then ordered as whole fields.
status_code select_spread_shifts(select_run_context& run, select_proc_info_struct* piece, shift_list* shifts,
                                 audit_shift_list* audit_shifts, const select_stamp_pair* known = nullptr,
                                 bool whole_stamps = false);

// The lists a piece is spread into before they become the piece's own
// (a failed spreading leaves the piece's lists as they were). One pair
// serves every piece, so their storage is reused instead of allocated anew
// for each process.
struct select_spread_lists {
    shift_list shifts;
    audit_shift_list audit;
};
// The run's pair, empty.
select_spread_lists& select_spare_lists(select_run_context& run);
// Makes the pair's lists the piece's user_stats and user_audit_shifts; the
// piece's earlier lists are dropped. (In line, as are the lists' freeing
// below: each piece takes a pair and frees several lists.)
inline void select_take_spread(select_proc_info_struct* piece, select_spread_lists& lists)
{
    std::swap(piece->user_stats, lists.shifts);
    std::swap(piece->user_audit_shifts, lists.audit);
    lists.shifts.clear();
    lists.audit.clear();
}

// Adds a fraction for a row (rows ascending, one node per row). With the
// logon flag set and the counted flag clear, the node becomes the first node.
void add_shift(bool logon, bool* counted, std::size_t* first, shift_list* list, float fraction, std::int32_t row);
// Inserts a portion in shift start order.
void add_audit_shift(bool logon, bool* counted, std::size_t* first, audit_shift_list* list, float fraction,
                     std::int32_t row, const char* portion_start, const char* portion_end, const char* shift_start,
                     const char* shift_end);

shift_node select_new_shift(char job_type);
select_audit_portion select_new_audit_shift(char job_type);
// Merges source into destination by row (by shift start for audit lists),
// adding the counters of rows in both by the job type's layout.
void select_add_shifts(shift_list* destination, const shift_list& source, char job_type);
void select_add_audit_shifts(audit_shift_list* destination, const audit_shift_list& source, char job_type);
inline void select_free_shifts(shift_list* list) { list->clear(); }
inline void select_free_audit_shifts(audit_shift_list* list) { list->clear(); }
