/*
 * Does slot-by-slot arithmetic on counter blocks. Two templates hold the loops and the null
 * checks; the named functions do no more than fix the slot count for their kind of block, so a
 * caller must pass arrays at least that long. The overloads for float and double sources share one
 * template.
 */
#include "counters.h"

namespace {

// Each source value is widened before the addition, so the sum is formed in double. With N = 2,
// target {1, 2} and source {0.5, 0.25} give {1.5, 2.25}.
template <int N, typename S>
double* add(double* target, const S* source)
{
    if (!target || !source) return nullptr;
    for (int i = 0; i < N; ++i) target[i] += static_cast<double>(source[i]);
    return target;
}

// A rate of 0 wipes its slot, and a rate of 1 leaves it as it was.
template <int N>
double* mult(double* target, const float* rates)
{
    if (!target || !rates) return nullptr;
    for (int i = 0; i < N; ++i) target[i] *= static_cast<double>(rates[i]);
    return target;
}

}  // namespace

double* velor_add_shift_stats(double* t, const double* s) { return add<SHIFT_STATS_SLOTS>(t, s); }
double* velor_add_print_stats(double* t, const double* s) { return add<PRINT_STATS_SLOTS>(t, s); }
double* velor_add_qsl_stats(double* t, const double* s) { return add<QSL_STATS_SLOTS>(t, s); }
double* velor_add_odb_stats(double* t, const double* s) { return add<ODB_STATS_SLOTS>(t, s); }
double* velor_add_storage_stats(double* t, const double* s) { return add<STORAGE_STATS_SLOTS>(t, s); }
double* velor_add_shift_stats(double* t, const float* s) { return add<SHIFT_STATS_SLOTS>(t, s); }
double* velor_add_print_stats(double* t, const float* s) { return add<PRINT_STATS_SLOTS>(t, s); }
double* velor_add_qsl_stats(double* t, const float* s) { return add<QSL_STATS_SLOTS>(t, s); }
double* velor_add_odb_stats(double* t, const float* s) { return add<ODB_STATS_SLOTS>(t, s); }
double* velor_add_storage_stats(double* t, const float* s) { return add<STORAGE_STATS_SLOTS>(t, s); }
double* velor_mult_shift_stats(double* t, const float* r) { return mult<SHIFT_STATS_SLOTS>(t, r); }
double* velor_mult_qsl_stats(double* t, const float* r) { return mult<QSL_STATS_SLOTS>(t, r); }
double* velor_mult_odb_stats(double* t, const float* r) { return mult<ODB_STATS_SLOTS>(t, r); }
double* velor_mult_print_stats(double* t, const float* r) { return mult<PRINT_STATS_SLOTS>(t, r); }
double* velor_mult_storage_stats(double* t, const float* r) { return mult<STORAGE_STATS_SLOTS>(t, r); }

// Unlike the functions above, this one has no null check: counters must point to
// VELOR_COUNTER_SLOTS readable values.
charge_block velor_widen_counters(const float* counters)
{
    charge_block b{};
    for (int i = 0; i < VELOR_COUNTER_SLOTS; ++i) b[i] = static_cast<double>(counters[i]);
    return b;
}
