// Proration of a piece of usage to the selection window, and the seconds
// between two stamps.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include "select_base.h"
#include "select_messages.h"
#include "select_run_context.h"
#include "select_text.h"
#include "velor/job_types.h"

struct setup_node_record;

// Seconds from first to second (negative when second is the earlier), both
// stamp fields (each read whole). A stamp that does not convert is printed
// with the conversion's status and the stamp and that status is returned;
// *seconds is then 0.
status_code select_sub_times(const velor_field<VELOR_STAMP_LEN>& first, const velor_field<VELOR_STAMP_LEN>& second,
                             std::int32_t* seconds);

// The instants of two stamp fields, first then second, both answered from
// steady hours of the time cache (see velor_stamp_field_to_tt), with the
// fields' bytes: while nothing else is converted, the same fields need not
// be converted again in the same order.
struct select_stamp_pair {
    bool kept = false;
    velor_field<VELOR_STAMP_LEN> first_text = {};
    velor_field<VELOR_STAMP_LEN> second_text = {};
    std::time_t first = 0;
    std::time_t second = 0;
    // Keeps the instants of the two fields a and b, with their bytes.
    void keep(const velor_field<VELOR_STAMP_LEN>& a, const velor_field<VELOR_STAMP_LEN>& b, std::time_t a_t,
              std::time_t b_t)
    {
        std::memcpy(first_text, a, sizeof first_text);
        std::memcpy(second_text, b, sizeof second_text);
        first = a_t;
        second = b_t;
        kept = true;
    }
    // Whether these are the instants of the two fields, in that order.
    bool holds(const velor_field<VELOR_STAMP_LEN>& a, const velor_field<VELOR_STAMP_LEN>& b) const
    {
        return kept && std::memcmp(first_text, a, sizeof a) == 0 && std::memcmp(second_text, b, sizeof b) == 0;
    }
};

// select_sub_times that keeps the two instants in *pair when both are
// steady answers (pair->kept), and clears pair->kept otherwise.
status_code select_sub_times(const velor_field<VELOR_STAMP_LEN>& first, const velor_field<VELOR_STAMP_LEN>& second,
                             std::int32_t* seconds, select_stamp_pair* pair);

// Clips the piece between its start_time and end_time to the window and
// scales its counters to the part inside, by the node's proration method.
// *outside is 1 when the piece must not be written; *start_kept is 0 when the
// piece is outside or its start was moved to the window's start. Returns
// SELECT_ER_NORMAL, or the status of a stamp that does not convert (printed;
// the piece then counts as outside).
// With untouched, *untouched tells whether the piece lay wholly inside the
// window: nothing of it was converted or changed. whole_stamps tells that
// the piece's start_time and end_time are written whole (their text, then
// NULs to the field's end), as the window's stamps are: they are then
// ordered as whole fields, and a piece inside the window (no print job,
// no shift trace) is answered in line: most pieces lie inside.
inline status_code select_prorate_boundary(select_run_context& run, std::int32_t* start_kept, std::int32_t* outside,
                                           select_proc_info_struct* piece, bool* untouched = nullptr,
                                           bool whole_stamps = false);
// select_prorate_boundary without its answer in line.
status_code select_prorate_piece(select_run_context& run, std::int32_t* start_kept, std::int32_t* outside,
                                 select_proc_info_struct* piece, bool* untouched, bool whole_stamps);

// Whether the piece lies wholly inside the window, as select_prorate_boundary
// tests it (whole_stamps as there).
inline bool select_piece_inside(const select_run_times& times, const select_proc_info_struct& piece, bool whole_stamps)
{
    return select_stamp_order(piece.start_time, times.since_stamp, whole_stamps) >= 0 &&
           select_stamp_order(piece.end_time, times.before_stamp, whole_stamps) <= 0;
}

// The same for a piece whose start_time and end_time are written whole.
inline bool select_whole_piece_inside(const select_run_times& times, const select_proc_info_struct& piece)
{
    return select_piece_inside(times, piece, true);
}

inline status_code select_prorate_boundary(select_run_context& run, std::int32_t* start_kept, std::int32_t* outside,
                                           select_proc_info_struct* piece, bool* untouched, bool whole_stamps)
{
    if (whole_stamps && !run.debug.shifts && !velor_job_type_has(piece->job_type, VELOR_JT_PRINT) &&
        select_whole_piece_inside(run.times, *piece)) {
        *outside = 0;
        *start_kept = 1;
        if (untouched) *untouched = true;
        return SELECT_ER_NORMAL;
    }
    return select_prorate_piece(run, start_kept, outside, piece, untouched, whole_stamps);
}

// Zeroes the counter block of the piece's job type.
void select_zero_piece_counters(select_proc_info_struct* piece);
