#include "select_capacity_slots.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include "select_messages.h"
#include "velor/timestamp.h"

std::vector<cap_slot> cap_list;
std::int32_t cap_interval_count = 0;

namespace {

constexpr std::int32_t default_interval = 3600;

// The sum of the counters that a session's processes gathered per shift.
select_counter_block sum_of_nodes(const shift_list& nodes)
{
    select_counter_block sum{};
    for (const shift_node& node : nodes)
        select_add_shift_statistics(node.stats.data(), sum.data());
    return sum;
}

// Count slots of each layout (logins, processes, su counts): a piece's count
// goes whole into the slot in which the piece began and nowhere else.
constexpr std::size_t process_count_slots[] = {9, 10, 11, 12};

template <std::size_t N>
void keep_counts_whole(float* scratch, const float* source, bool with_count, const std::size_t (&slots)[N])
{
    for (std::size_t i : slots)
        scratch[i] = with_count ? source[i] : 0.0f;
}

void add_to_slot(cap_slot& slot, const select_proc_info_struct& piece, float factor, bool with_count)
{
    static constexpr std::size_t database_count_slots[] = {0};
    select_counter_block scratch{};
    const float* own = piece.current_stats.data();
    switch (piece.job_type) {
    case 'I': {
        const select_counter_block source =
            piece.image_sum_stats.empty() ? piece.current_stats : sum_of_nodes(piece.image_sum_stats);
        select_mult_stats_scalar(scratch.data(), source.data(), factor);
        keep_counts_whole(scratch.data(), source.data(), with_count, process_count_slots);
        // Connect hours come from the session itself, not from its processes.
        scratch[4] = static_cast<float>(static_cast<double>(own[4]) * static_cast<double>(factor));
        if (with_count && !piece.su_time)
            scratch[10] = 1.0f;
        select_add_shift_statistics(scratch.data(), slot.i_group.data());
        break;
    }
    case 'B':
    case 'G':
        select_mult_stats_scalar(scratch.data(), own, factor);
        keep_counts_whole(scratch.data(), own, with_count, process_count_slots);
        select_add_shift_statistics(scratch.data(), piece.job_type == 'B' ? slot.b_group.data() : slot.g_group.data());
        break;
    case 'O':
        select_mult_odb_stats_scalar(scratch.data(), own, factor);
        keep_counts_whole(scratch.data(), own, with_count, database_count_slots);
        select_add_odb_statistics(scratch.data(), slot.o_group.data());
        break;
    case 'D':
        select_mult_qsl_stats_scalar(scratch.data(), own, factor);
        keep_counts_whole(scratch.data(), own, with_count, database_count_slots);
        select_add_qsl_statistics(scratch.data(), slot.d_group.data());
        break;
    case 'P':
        select_mult_print_stats_scalar(scratch.data(), own, factor);
        select_add_print_statistics(scratch.data(), slot.p_group.data());
        break;
    default:
        break;
    }
}

bool spread_type(char job_type)
{
    return job_type == 'I' || job_type == 'B' || job_type == 'G' || job_type == 'O' || job_type == 'D' ||
           job_type == 'P';
}

}  // namespace

float* select_cap_group(cap_slot& slot, char job_type)
{
    switch (job_type) {
    case 'I': return slot.i_group.data();
    case 'B': return slot.b_group.data();
    case 'G': return slot.g_group.data();
    case 'P': return slot.p_group.data();
    case 'O': return slot.o_group.data();
    case 'D': return slot.d_group.data();
    default: return nullptr;
    }
}

status_code select_setup_cap(const select_run_times& times)
{
    if (setup_cap_list) return VELOR_ER_NORMAL;
    cap_list.clear();
    setup_cap_list = 1;
    if (cap_interval <= 0)
        cap_interval = default_interval;
    const std::int64_t span = static_cast<std::int64_t>(times.before_time) - times.since_time;
    cap_interval_count = span > 0 ? static_cast<std::int32_t>(span / cap_interval) : 0;
    if (debug_capacity) {
        std::printf("Start tt = %d\n", times.since_time);
        std::printf("End   tt = %d\n", times.before_time);
        std::printf("Diff_tt  = %d\n", static_cast<int>(span));
        std::printf("Intervals= %d\n", cap_interval_count);
    }
    cap_list.resize(static_cast<std::size_t>(cap_interval_count));
    for (std::int32_t i = 0; i < cap_interval_count; ++i) {
        cap_list[static_cast<std::size_t>(i)].start = times.since_time + i * cap_interval;
        if (debug_capacity)
            std::printf("Cap slot = %d, Date_time = %d\n", i, cap_list[static_cast<std::size_t>(i)].start);
    }
    return VELOR_ER_NORMAL;
}

void select_init_cap_record(capacity_record* rec)
{
    std::memset(rec, 0, sizeof *rec);
    rec->version = VELOR_CAP_VERSION;
    std::memset(rec->reserved_name_1, ' ', sizeof rec->reserved_name_1 - 1);
    std::memset(rec->reserved_name_2, ' ', sizeof rec->reserved_name_2 - 1);
    std::memset(rec->node, ' ', sizeof rec->node - 1);
    rec->type = ' ';
}

status_code select_spread_cap(select_proc_info_struct* piece, const select_run_times& times)
{
    if (!spread_type(piece->job_type)) {
        if (debug_capacity)
            std::printf("Spread_cap does not process job type: %d\n", piece->job_type);
        return SELECT_ER_NORMAL;
    }
    status_code st = select_setup_cap(times);
    if (st != VELOR_ER_NORMAL) return st;
    if (debug_capacity)
        std::printf("spread_cap: for %s on %s type %c from %s to %s ...\n", piece->username, piece->terminal,
                    piece->job_type, piece->start_time, piece->end_time);

    std::time_t start = 0;
    std::time_t end = 0;
    st = velor_ascii_to_tt(piece->start_time, VELOR_DATE_STAMP, &start);
    if (st == VELOR_ER_NORMAL)
        st = velor_ascii_to_tt(piece->end_time, VELOR_DATE_STAMP, &end);
    if (st != VELOR_ER_NORMAL) {
        velor_type_error_message(st);
        return st;
    }
    if (debug_capacity) {
        std::printf("Proc start tt = %d\n", static_cast<int>(start));
        std::printf("Proc end tt   = %d\n", static_cast<int>(end));
    }
    if (cap_list.empty()) return SELECT_ER_NORMAL;
    const std::int64_t duration = static_cast<std::int64_t>(end) - start;
    const std::int64_t first = cap_list.front().start;
    // A start before the table (proration prevents it) adds nothing.
    if (start < first) return SELECT_ER_NORMAL;
    const std::int64_t s = (static_cast<std::int64_t>(start) - first) / cap_interval;
    if (debug_capacity)
        std::printf("slot found at %d, with interval = %d\n", static_cast<int>(s),
                    s < cap_interval_count ? cap_list[static_cast<std::size_t>(s)].start : 0);
    if (s >= cap_interval_count) return SELECT_ER_NORMAL;

    const auto last = static_cast<std::size_t>(cap_interval_count - 1);
    auto slot_start = [](std::size_t i) { return static_cast<std::int64_t>(cap_list[i].start); };
    const auto si = static_cast<std::size_t>(s);
    if (si == last || end < slot_start(si + 1)) {
        if (debug_capacity)
            std::printf("Factor within single slot # %d = %3.3f\n", static_cast<int>(si), 1.0);
        add_to_slot(cap_list[si], *piece, 1.0f, true);
        return SELECT_ER_NORMAL;
    }
    const float fduration = static_cast<float>(duration);
    float factor = static_cast<float>(slot_start(si + 1) - start) / fduration;
    if (debug_capacity)
        std::printf("Factor at starting slot # %d = %3.3f\n", static_cast<int>(si), static_cast<double>(factor));
    add_to_slot(cap_list[si], *piece, factor, true);
    std::size_t t = si + 1;
    while (t != last && end > slot_start(t + 1)) {
        factor = static_cast<float>(cap_interval) / fduration;
        if (debug_capacity)
            std::printf("Factor spanning slot # %d = %3.3f\n", static_cast<int>(t), static_cast<double>(factor));
        add_to_slot(cap_list[t], *piece, factor, false);
        ++t;
    }
    factor = static_cast<float>(static_cast<std::int64_t>(end) - slot_start(t)) / fduration;
    if (debug_capacity)
        std::printf("Factor ending in slot # %d = %3.3f\n", static_cast<int>(t), static_cast<double>(factor));
    add_to_slot(cap_list[t], *piece, factor, false);
    return SELECT_ER_NORMAL;
}
