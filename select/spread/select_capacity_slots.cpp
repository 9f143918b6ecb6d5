/*
 * Shares the counters of one session piece among equal time slots, in proportion to the time the
 * piece spent in each. select_spread_cap drops job types without the capacity flag, has
 * select_setup_cap build the slot table on first use, finds the slot of the piece's start and
 * walks forward to its end. For each slot touched, add_to_slot scales the counters by that slot's
 * factor and adds them to the job type's group, which select_cap_group finds. The slot table, its
 * interval and the set-up flag live in run.spread and are shared by all calls.
 */
#include "select_capacity_slots.h"

#include "select_run_context.h"
#include "select_spread_state.h"

#include <cstring>
#include <ctime>
#include "select_messages.h"
#include "velor/timestamp.h"

namespace {

// Seconds per slot, taken when the run's interval is not positive.
constexpr std::int32_t default_interval = 3600;

// The sum of the counters that a session's processes gathered per shift.
select_counter_block sum_of_nodes(const shift_list& nodes)
{
    select_counter_block sum{};
    for (const shift_node& node : nodes) select_add_shift_statistics(node.stats.data(), sum.data());
    return sum;
}

// A piece's count slots (logins, processes, su counts) go whole into the
// slot in which the piece began and nowhere else.
void keep_counts_whole(const velor_job_type& jt, float* scratch, const float* source, bool with_count)
{
    // This overwrites the scaled values, so it must run after select_scale_counters.
    for (std::size_t i : select_count_slots(jt)) scratch[i] = with_count ? source[i] : 0.0f;
}

// with_count is true for the slot of the piece's start only; otherwise a piece over three slots
// would count its logins three times.
void add_to_slot(cap_slot& slot, const select_proc_info_struct& piece, const velor_job_type& jt, float factor,
                 bool with_count)
{
    float* group = select_cap_group(slot, jt);
    if (group == nullptr) return;
    // An interactive session's process counters are those its processes
    // gathered per shift (its own, when it ran none).
    const bool interactive = jt.letter == 'I';
    const select_counter_block source =
        interactive && !piece.image_sum_stats.empty() ? sum_of_nodes(piece.image_sum_stats) : piece.current_stats;
    // Scaling goes into a zeroed copy, so the piece's own counters stay whole for the next slot's
    // factor.
    select_counter_block scratch{};
    select_scale_counters(jt, scratch.data(), source.data(), factor);
    keep_counts_whole(jt, scratch.data(), source.data(), with_count);
    if (interactive) {
        // Connect hours come from the session itself, not from its processes.
        const float* own = piece.current_stats.data();
        // Replaces the value scaled from the processes' sum, so this must follow the scaling and
        // come before the add.
        scratch[shift_slot::connect] =
            static_cast<float>(static_cast<double>(own[shift_slot::connect]) * static_cast<double>(factor));
        // Without su_time the piece counts as exactly one login, whatever its counters hold; with
        // it, the value left by keep_counts_whole stands.
        if (with_count && !piece.su_time) scratch[shift_slot::logins] = 1.0f;
    }
    select_add_counters(jt, scratch.data(), group);
}

}  // namespace

// Returns null for a type without the capacity flag. The groups are numbered at compile time in
// velor_job_types order: flags yes, no, yes give places 0, -1, 1. slot.groups must therefore have
// an entry for every flagged type.
float* select_cap_group(cap_slot& slot, const velor_job_type& jt)
{
    // The place of each job type's group among the slot's groups; -1 for a
    // type without one.
    static constexpr std::array<int, VELOR_JOB_TYPE_COUNT> group_of = [] {
        std::array<int, VELOR_JOB_TYPE_COUNT> place{};
        int next = 0;
        for (std::size_t i = 0; i < velor_job_types.size(); ++i)
            place[i] = (velor_job_types[i].flags & VELOR_JT_CAPACITY) != 0 ? next++ : -1;
        return place;
    }();
    const int g = group_of[velor_job_type_index(jt)];
    return g < 0 ? nullptr : slot.groups[static_cast<std::size_t>(g)].data();
}

// Builds the table once; later calls return at once, so changed times or interval have no effect
// while the flag stays set. Only whole intervals get a slot: 9000 seconds at 3600 make 2 slots. An
// empty or negative span makes none, and the flag is set all the same.
status_code select_setup_cap(select_run_context& run)
{
    select_spread_state& sp = *run.spread;
    const select_run_times& times = run.times;
    std::vector<cap_slot>& cap_list = sp.cap_list;
    std::int32_t& cap_interval = sp.cap_interval;
    std::int32_t& cap_interval_count = sp.cap_interval_count;
    std::int32_t& setup_cap_list = sp.setup_cap_list;
    if (setup_cap_list) return VELOR_ER_NORMAL;
    cap_list.clear();
    setup_cap_list = 1;
    if (cap_interval <= 0) cap_interval = default_interval;
    const std::int64_t span = static_cast<std::int64_t>(times.before_time) - times.since_time;
    cap_interval_count = span > 0 ? static_cast<std::int32_t>(span / cap_interval) : 0;
    select_debug(run.debug.capacity, select_flush::none, "Start tt = %d\nEnd   tt = %d\nDiff_tt  = %d\nIntervals= %d\n",
                 times.since_time, times.before_time, static_cast<int>(span), cap_interval_count);
    cap_list.resize(static_cast<std::size_t>(cap_interval_count));
    for (std::int32_t i = 0; i < cap_interval_count; ++i) {
        cap_list[static_cast<std::size_t>(i)].start = times.since_time + i * cap_interval;
        select_debug(run.debug.capacity, "Cap slot = %d, Date_time = %d\n", i,
                     cap_list[static_cast<std::size_t>(i)].start);
    }
    return VELOR_ER_NORMAL;
}

// Text fields are blank up to their last byte, which stays zero from the first memset and ends the
// string.
void select_init_cap_record(capacity_record* rec)
{
    std::memset(rec, 0, sizeof *rec);
    rec->version = VELOR_CAP_VERSION;
    std::memset(rec->reserved_name_1, ' ', sizeof rec->reserved_name_1 - 1);
    std::memset(rec->reserved_name_2, ' ', sizeof rec->reserved_name_2 - 1);
    std::memset(rec->node, ' ', sizeof rec->node - 1);
    rec->type = ' ';
}

// A piece that falls outside the table or has no capacity type is skipped with a normal status; a
// stamp that cannot be converted is reported and adds nothing.
status_code select_spread_cap(select_run_context& run, select_proc_info_struct* piece)
{
    const select_spread_state& sp = *run.spread;
    const std::vector<cap_slot>& cap_list = sp.cap_list;
    const std::int32_t& cap_interval = sp.cap_interval;  // set by select_setup_cap below
    const std::int32_t& cap_interval_count = sp.cap_interval_count;
    const velor_job_type* jt = velor_job_type_of(piece->job_type);
    if (jt == nullptr || (jt->flags & VELOR_JT_CAPACITY) == 0) {
        select_debug(run.debug.capacity, "Spread_cap does not process job type: %d\n", piece->job_type);
        return SELECT_ER_NORMAL;
    }
    status_code st = select_setup_cap(run);
    if (st != VELOR_ER_NORMAL) return st;
    select_debug(run.debug.capacity, "spread_cap: for %s on %s type %c from %s to %s ...\n", piece->username,
                 piece->terminal, piece->job_type, piece->start_time, piece->end_time);

    std::time_t start = 0;
    std::time_t end = 0;
    st = velor_stamp_field_to_tt(piece->start_time, &start);
    if (st == VELOR_ER_NORMAL) st = velor_stamp_field_to_tt(piece->end_time, &end);
    if (st != VELOR_ER_NORMAL) return velor_report(st);
    select_debug(run.debug.capacity, select_flush::none, "Proc start tt = %d\nProc end tt   = %d\n",
                 static_cast<int>(start), static_cast<int>(end));
    // Must come before front(), since a span shorter than one interval leaves no slots.
    if (cap_list.empty()) return SELECT_ER_NORMAL;
    const std::int64_t duration = static_cast<std::int64_t>(end) - start;
    const std::int64_t first = cap_list.front().start;
    // A start before the table (proration prevents it) adds nothing.
    if (start < first) return SELECT_ER_NORMAL;
    const std::int64_t s = (static_cast<std::int64_t>(start) - first) / cap_interval;
    select_debug(run.debug.capacity, "slot found at %d, with interval = %d\n", static_cast<int>(s),
                 s < cap_interval_count ? cap_list[static_cast<std::size_t>(s)].start : 0);
    if (s >= cap_interval_count) return SELECT_ER_NORMAL;

    const auto last = static_cast<std::size_t>(cap_interval_count - 1);
    auto slot_start = [&cap_list](std::size_t i) { return static_cast<std::int64_t>(cap_list[i].start); };
    const auto si = static_cast<std::size_t>(s);
    // The last slot takes whatever runs past the table's end. A piece of zero duration also ends
    // here, so the divisions below never see zero.
    if (si == last || end < slot_start(si + 1)) {
        select_debug(run.debug.capacity, "Factor within single slot # %d = %3.3f\n", static_cast<int>(si), 1.0);
        add_to_slot(run.spread->cap_list[si], *piece, *jt, 1.0f, true);
        return SELECT_ER_NORMAL;
    }
    const float fduration = static_cast<float>(duration);
    // With slots at 0, 3600, 7200 and 10800, a piece from 1800 to 9000 lasts 7200: the factors are
    // 0.25 here, 0.5 for the slot spanned and 0.25 for the last.
    float factor = static_cast<float>(slot_start(si + 1) - start) / fduration;
    select_debug(run.debug.capacity, "Factor at starting slot # %d = %3.3f\n", static_cast<int>(si),
                 static_cast<double>(factor));
    add_to_slot(run.spread->cap_list[si], *piece, *jt, factor, true);
    std::size_t t = si + 1;
    // Testing t against last first keeps slot_start(t + 1) inside the table.
    while (t != last && end > slot_start(t + 1)) {
        factor = static_cast<float>(cap_interval) / fduration;
        select_debug(run.debug.capacity, "Factor spanning slot # %d = %3.3f\n", static_cast<int>(t),
                     static_cast<double>(factor));
        add_to_slot(run.spread->cap_list[t], *piece, *jt, factor, false);
        ++t;
    }
    // Measured to the piece's end even when that lies beyond the last slot, so the factors still
    // add up to 1. An end exactly on the second slot's start gives 0 here.
    factor = static_cast<float>(static_cast<std::int64_t>(end) - slot_start(t)) / fduration;
    select_debug(run.debug.capacity, "Factor ending in slot # %d = %3.3f\n", static_cast<int>(t),
                 static_cast<double>(factor));
    add_to_slot(run.spread->cap_list[t], *piece, *jt, factor, false);
    return SELECT_ER_NORMAL;
}
