#include "select_counters.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "select_messages.h"
#include "velor/statistics.h"

namespace {

void zero(float* v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) v[i] = 0.0f;
}

void copy(float* first, const float* second, std::size_t n) { std::memmove(first, second, n * sizeof *first); }

void add(const float* first, float* second, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) second[i] = second[i] + first[i];
}

void subtract(const float* first, float* second, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) second[i] = second[i] - first[i];
}

// Products are formed in double precision; first and second may alias.
void scale(float* first, const float* second, float factor, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        first[i] = static_cast<float>(static_cast<double>(second[i]) * static_cast<double>(factor));
}

// Divisors of memory_demand_algorithm 0..6; 0 means the slot stays as it is.
constexpr float process_divisor[7] = {1024.0f, 10.0f, 100.0f, 1000.0f, 10000.0f, 100000.0f, 0.0f};
constexpr float odb_divisor[7] = {1048576.0f, 10.0f, 100.0f, 1000.0f, 10000.0f, 100000.0f, 0.0f};

bool divisor_of(int algorithm, const float (&table)[7], float* divisor)
{
    if (algorithm < 0 || algorithm > 6) {
        velor_type_error_message(SELECT_ER_INVMEMDMD, algorithm);
        return false;
    }
    *divisor = table[algorithm];
    return true;
}

}  // namespace

namespace {

std::size_t slots_of(const velor_job_type& jt) { return static_cast<std::size_t>(jt.slots); }

constexpr std::size_t process_count_slots[] = {shift_slot::image_count, shift_slot::logins, shift_slot::su_image_count,
                                               shift_slot::su_count};
constexpr std::size_t database_count_slots[] = {0};  // or_logins, qsl_logins
static_assert(odb_slot::or_logins == 0 && qsl_slot::qsl_logins == 0);

}  // namespace

void select_zero_counters(const velor_job_type& jt, float* v) { zero(v, slots_of(jt)); }
void select_copy_counters(const velor_job_type& jt, float* first, const float* second)
{
    copy(first, second, slots_of(jt));
}
void select_add_counters(const velor_job_type& jt, const float* first, float* second)
{
    if (jt.block == velor_counter_block::shift)
        select_add_shift_statistics(first, second);
    else
        add(first, second, slots_of(jt));
}
void select_subtract_counters(const velor_job_type& jt, const float* first, float* second)
{
    subtract(first, second, slots_of(jt));
}
void select_scale_counters(const velor_job_type& jt, float* first, const float* second, float factor)
{
    scale(first, second, factor, slots_of(jt));
}

std::span<const std::size_t> select_count_slots(const velor_job_type& jt)
{
    switch (jt.block) {
    case velor_counter_block::shift: return process_count_slots;
    case velor_counter_block::odb:
    case velor_counter_block::qsl: return database_count_slots;
    default: return {};
    }
}

void select_zero_odb_stats(float* v) { zero(v, SELECT_ODB_SLOTS); }
void select_init_odb_stats(float* v) { zero(v, SELECT_ODB_SLOTS); }
void select_zero_plot_stats(float* v) { zero(v, SELECT_PLOT_SLOTS); }
void select_init_plot_stats(float* v) { zero(v, SELECT_PLOT_SLOTS); }
void select_zero_print_stats(float* v) { zero(v, SELECT_PRINT_SLOTS); }
void select_init_print_stats(float* v) { zero(v, SELECT_PRINT_SLOTS); }

// Slots 0 (dio) and 8 (memory) can grow large: their sums are formed in
// double precision before they are stored.
void select_add_shift_statistics(const float* first, float* second)
{
    for (std::size_t i = 0; i < SELECT_PROCESS_SLOTS; ++i) {
        if (i == SELECT_SLOT_DIO || i == SELECT_SLOT_MEMORY)
            second[i] = static_cast<float>(static_cast<double>(second[i]) + static_cast<double>(first[i]));
        else
            second[i] = second[i] + first[i];
    }
}
void select_add_qsl_statistics(const float* first, float* second) { add(first, second, SELECT_QSL_SLOTS); }
void select_add_odb_statistics(const float* first, float* second) { add(first, second, SELECT_ODB_SLOTS); }
void select_add_plot_statistics(const float* first, float* second) { add(first, second, SELECT_PLOT_SLOTS); }
void select_add_print_statistics(const float* first, float* second) { add(first, second, SELECT_PRINT_SLOTS); }

void select_subtract_qsl_statistics(const float* first, float* second) { subtract(first, second, SELECT_QSL_SLOTS); }
void select_subtract_odb_statistics(const float* first, float* second) { subtract(first, second, SELECT_ODB_SLOTS); }

void select_mult_qsl_stats_scalar(float* first, const float* second, float factor)
{
    select_scale_block<SELECT_QSL_SLOTS>(first, second, factor);
}
void select_mult_odb_stats_scalar(float* first, const float* second, float factor)
{
    select_scale_block<SELECT_ODB_SLOTS>(first, second, factor);
}
void select_mult_print_stats_scalar(float* first, const float* second, float factor)
{
    scale(first, second, factor, SELECT_PRINT_SLOTS);
}

status_code select_memory_demand_by_algorithm(float* v, int algorithm)
{
    float divisor = 0.0f;
    if (!divisor_of(algorithm, process_divisor, &divisor)) return SELECT_ER_INVMEMDMD;
    if (divisor != 0.0f) v[SELECT_SLOT_MEMORY] = v[SELECT_SLOT_MEMORY] / divisor;
    return SELECT_ER_NORMAL;
}

status_code select_odb_memory_demand_by_algorithm(float* v, int algorithm)
{
    float divisor = 0.0f;
    if (!divisor_of(algorithm, odb_divisor, &divisor)) return SELECT_ER_INVMEMDMD;
    if (divisor != 0.0f) {
        v[SELECT_ODB_SLOT_UGA] = v[SELECT_ODB_SLOT_UGA] / divisor;
        v[SELECT_ODB_SLOT_PGA] = v[SELECT_ODB_SLOT_PGA] / divisor;
    }
    return SELECT_ER_NORMAL;
}
