/*
 * Decides how much of a piece of usage counts in the selection window, and measures the seconds
 * between stamps. A piece goes through select_prorate_piece, which settles print jobs and pieces
 * wholly inside without converting a stamp and passes the rest to prorate_outside. There the piece
 * is dropped with its counters zeroed, or its stamps are clipped and its counters scaled by new
 * length over old. Window and piece are compared as stamp text; instants are needed only for the
 * lengths.
 */
#include "select_prorate.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include "select_counters.h"
#include "select_messages.h"
#include "select_run_context.h"
#include "select_spread_state.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

status_code select_sub_times(const velor_field<VELOR_STAMP_LEN>& first, const velor_field<VELOR_STAMP_LEN>& second,
                             std::int32_t* seconds, select_stamp_pair* pair)
{
    // Cleared before anything can fail, so a reused pair never offers the instants of earlier
    // stamps after an error or an unsteady answer.
    pair->kept = false;
    *seconds = 0;
    std::time_t a = 0;
    std::time_t b = 0;
    bool first_steady = false;
    bool second_steady = false;
    status_code st = velor_stamp_field_to_tt(first, &a, &first_steady);
    if (st != VELOR_ER_NORMAL) return velor_report(st, first);
    st = velor_stamp_field_to_tt(second, &b, &second_steady);
    if (st != VELOR_ER_NORMAL) return velor_report(st, second);
    *seconds = static_cast<std::int32_t>(b - a);
    if (first_steady && second_steady) pair->keep(first, second, a, b);
    return SELECT_ER_NORMAL;
}

status_code select_sub_times(const velor_field<VELOR_STAMP_LEN>& first, const velor_field<VELOR_STAMP_LEN>& second,
                             std::int32_t* seconds)
{
    select_stamp_pair unkept;
    return select_sub_times(first, second, seconds, &unkept);
}

void select_zero_piece_counters(select_proc_info_struct* piece)
{
    // A known type has just its own block cleared; a letter that is no job type has no block to go
    // by, so the whole array is cleared.
    if (const velor_job_type* jt = velor_job_type_of(piece->job_type))
        select_zero_counters(*jt, piece->current_stats.data());
    else
        piece->current_stats.fill(0.0f);
}

namespace {

// Under this method a piece counts in the window in which it ends: one ending later is dropped,
// one that began earlier is kept.
constexpr int method_logout = 4;

float hours_between(const velor_field<VELOR_STAMP_LEN>& start, const velor_field<VELOR_STAMP_LEN>& end, status_code* st)
{
    std::int32_t secs = 0;
    *st = select_sub_times(start, end, &secs);
    return static_cast<float>(secs) / 3600.0f;
}

// A cut piece keeps a count it has a part of: its count slots are rounded up.
void scale_piece(select_proc_info_struct* piece, float factor)
{
    const velor_job_type* jt = velor_job_type_of(piece->job_type);
    if (jt == nullptr) jt = velor_job_type_of('G');  // a piece of no type is reckoned as process usage
    float* v = piece->current_stats.data();
    // Scaled in place, then rounded up: with a factor of 0.25 a count of 5 becomes 1.25 and then
    // 2, while a count of 0 stays 0.
    select_scale_counters(*jt, v, v, factor);
    for (const std::size_t slot : select_count_slots(*jt)) v[slot] = std::ceil(v[slot]);
}

}  // namespace

namespace {

// The piece reaches past the window: it is dropped, or clipped to the
// window and its counters scaled to the part inside. (Out of line: most
// pieces lie inside, and their road stays short.)
[[gnu::noinline]] status_code prorate_outside(select_run_context& run, std::int32_t* start_kept, std::int32_t* outside,
                                              select_proc_info_struct* piece)
{
    const setup_node_record& setup = run.setup;
    const select_run_times& times = run.times;
    velor_field<VELOR_STAMP_LEN> start;
    velor_field<VELOR_STAMP_LEN> end;
    velor_copy_text(start, piece->start_time);
    velor_copy_text(end, piece->end_time);

    const auto drop = [&] {
        *outside = 1;
        *start_kept = 0;
        // Zeroed as well as flagged, so the dropped piece carries no usage even if its counters
        // are added somewhere.
        select_zero_piece_counters(piece);
    };
    if (std::strcmp(end, times.before_stamp) > 0 && setup.proration_method == method_logout) {
        drop();  // the piece belongs to a later window
        return SELECT_ER_NORMAL;
    }

    status_code st = SELECT_ER_NORMAL;
    // The full length has to be measured before the clipping below overwrites the stamps.
    const float old_hours = hours_between(start, end, &st);
    if (st != SELECT_ER_NORMAL) {
        drop();
        return st;
    }
    // A piece that merely touches the window, ending at its first stamp or starting at its last,
    // has no time in it and is dropped.
    if (!(std::strcmp(start, times.before_stamp) < 0 && std::strcmp(end, times.since_stamp) > 0)) {
        drop();
        return SELECT_ER_NORMAL;
    }

    // Each bound is moved in the local copy, for the new length, and in the piece, for whoever
    // spreads or writes it later.
    if (std::strcmp(start, times.since_stamp) < 0) {
        *start_kept = 0;
        velor_copy_text(start, times.since_stamp);
        velor_copy_text(piece->start_time, times.since_stamp);
    }
    if (std::strcmp(end, times.before_stamp) > 0) {
        velor_copy_text(end, times.before_stamp);
        velor_copy_text(piece->end_time, times.before_stamp);
    }
    const float new_hours = hours_between(start, end, &st);
    if (st != SELECT_ER_NORMAL) {
        drop();
        return st;
    }
    // A piece from 06:00 to 10:00 in a window opening at 08:00 has 2 of its 4 hours inside, so the
    // factor is 0.5. A length of zero leaves it at 0 instead of dividing by zero.
    float factor = 0.0f;
    if (old_hours != 0.0f) factor = new_hours / old_hours;

    // Here the piece ended in the window, so it keeps its full counters though its start was
    // clipped. Only a database piece, with either absolute setting on, is still scaled.
    if (setup.proration_method == method_logout) {
        const bool database = velor_job_type_has(piece->job_type, VELOR_JT_DATABASE);
        if (!database || !(setup.db_absolute_daily || setup.db_absolute_shift)) return SELECT_ER_NORMAL;
    }
    scale_piece(piece, factor);
    return SELECT_ER_NORMAL;
}

}  // namespace

status_code select_prorate_piece(select_run_context& run, std::int32_t* start_kept, std::int32_t* outside,
                                 select_proc_info_struct* piece, bool* untouched, bool whole_stamps)
{
    if (untouched) *untouched = false;
    const select_run_times& times = run.times;
    select_debug(run.debug.shifts, "prorate_boundary: starting ...\n");
    *outside = 0;
    *start_kept = 1;
    // The piece's stamps are terminated fields: most pieces lie inside the
    // window, and need no copies of them.
    select_debug(run.debug.shifts, "prorate_boundary: start_time = %s  end_time = %s\n", piece->start_time,
                 piece->end_time);
    const bool inside = select_piece_inside(times, *piece, whole_stamps);
    if (velor_job_type_has(piece->job_type, VELOR_JT_PRINT)) {
        // A print job is written only when it lies wholly inside the window.
        if (!inside) {
            *outside = 1;
            *start_kept = 0;
        }
        // A print job is never clipped or zeroed, and leaves *untouched false even when it lies
        // inside.
        return SELECT_ER_NORMAL;
    }
    if (inside) {
        if (untouched) *untouched = true;
        return SELECT_ER_NORMAL;
    }
    return prorate_outside(run, start_kept, outside, piece);
}
