// Counter vectors: the arithmetic on the fixed-length usage blocks.
//
// Every routine works element by element over its layout's length on a run
// of four-byte floats owned by the caller. Copy and scale write their FIRST
// argument; add and subtract write their SECOND.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "velor/job_types.h"
#include "velor/status.h"

inline constexpr std::size_t SELECT_PROCESS_SLOTS = 24;  // shift_stats: B, G, I, S
inline constexpr std::size_t SELECT_QSL_SLOTS = 24;      // qsl_stats: D
inline constexpr std::size_t SELECT_ODB_SLOTS = 13;      // odb_stats: O
inline constexpr std::size_t SELECT_PLOT_SLOTS = 4;      // plot_stats: L
inline constexpr std::size_t SELECT_PRINT_SLOTS = 2;     // print_stats: P

// The largest block; sessions, shift nodes and audit portions carry one of
// these and keep the smaller layouts in its first floats.
using select_counter_block = std::array<float, 24>;

// Process slots used by the arithmetic and the memory-demand conversion.
inline constexpr std::size_t SELECT_SLOT_DIO = 0;
inline constexpr std::size_t SELECT_SLOT_MEMORY = 8;
inline constexpr std::size_t SELECT_ODB_SLOT_UGA = 3;
inline constexpr std::size_t SELECT_ODB_SLOT_PGA = 4;

// The block of a job type (its slots, from the job-type table). Adding to a
// process block forms the dio and memory sums in double precision, as
// select_add_shift_statistics does.
void select_zero_counters(const velor_job_type& jt, float* v);
void select_copy_counters(const velor_job_type& jt, float* first, const float* second);
void select_add_counters(const velor_job_type& jt, const float* first, float* second);
void select_subtract_counters(const velor_job_type& jt, const float* first, float* second);
void select_scale_counters(const velor_job_type& jt, float* first, const float* second, float factor);

// The slots of a block that count events (logins, images, su counts) and
// are kept whole where a piece is cut: none for the print block, whose job
// count is spread with its pages.
std::span<const std::size_t> select_count_slots(const velor_job_type& jt);

void select_zero_odb_stats(float* v);
void select_init_odb_stats(float* v);
void select_zero_plot_stats(float* v);
void select_init_plot_stats(float* v);
void select_zero_print_stats(float* v);
void select_init_print_stats(float* v);

// first := second. In line, with each block's size known where it is
// copied: every piece copies one, and a call to a copy of no known size
// costs more than the copy. The block is taken whole before it is written,
// so the two may overlap, as with memmove.
template <std::size_t N>
inline void select_copy_block(float* first, const float* second)
{
#if defined(__SSE2__)
    if constexpr (N % 4 == 0) {
        // Four slots a register, every register loaded before any is
        // stored: the block is taken whole without a copy of it in memory
        // between the two (which the compiler makes of a block array).
        __m128 block[N / 4];
#pragma GCC unroll 8
        for (std::size_t i = 0; i < N / 4; ++i) block[i] = _mm_loadu_ps(second + 4 * i);
#pragma GCC unroll 8
        for (std::size_t i = 0; i < N / 4; ++i) _mm_storeu_ps(first + 4 * i, block[i]);
        return;
    }
#endif
    std::array<float, N> block;
    std::memcpy(block.data(), second, sizeof block);
    std::memcpy(first, block.data(), sizeof block);
}
// Every slot +0. A fixed-size block is cleared by copying this one: the
// copy is made with plain moves, where clearing in place would start a
// string store for every piece.
inline constexpr select_counter_block select_zero_block{};
// Sets the first N slots of a block to +0 (N at most a block's size).
template <std::size_t N>
inline void select_clear_block(float* v)
{
    static_assert(N <= select_zero_block.size());
    std::memcpy(v, select_zero_block.data(), N * sizeof *v);
}
// The blocks every piece and every new record clear, in line: a call
// costs as much as the clearing.
inline void select_zero_shift_stats(float* v) { select_clear_block<SELECT_PROCESS_SLOTS>(v); }
inline void select_init_shift_stats(float* v) { select_clear_block<SELECT_PROCESS_SLOTS>(v); }
inline void select_zero_qsl_stats(float* v) { select_clear_block<SELECT_QSL_SLOTS>(v); }
inline void select_init_qsl_stats(float* v) { select_clear_block<SELECT_QSL_SLOTS>(v); }

inline void select_copy_shift_stats(float* first, const float* second)
{
    select_copy_block<SELECT_PROCESS_SLOTS>(first, second);
}
inline void select_copy_qsl_statistics(float* first, const float* second)
{
    select_copy_block<SELECT_QSL_SLOTS>(first, second);
}
inline void select_copy_odb_statistics(float* first, const float* second)
{
    select_copy_block<SELECT_ODB_SLOTS>(first, second);
}
inline void select_copy_print_statistics(float* first, const float* second)
{
    select_copy_block<SELECT_PRINT_SLOTS>(first, second);
}

// second := second + first
void select_add_shift_statistics(const float* first, float* second);
void select_add_qsl_statistics(const float* first, float* second);
void select_add_odb_statistics(const float* first, float* second);
void select_add_plot_statistics(const float* first, float* second);
void select_add_print_statistics(const float* first, float* second);

// second := second - first
void select_subtract_qsl_statistics(const float* first, float* second);
void select_subtract_odb_statistics(const float* first, float* second);

// first := second * factor for the first N slots, each product formed in
// double precision and rounded to float (the two may be the same vector),
// four slots at a time. The double product of two floats is exact (24 bits
// by 24 fit in 53, and its exponent in a double's range), so its one
// rounding to float is the float product's own rounding: each lane's float
// product has the bits the double product rounded to float has (the
// compiler makes the same single multiplication of the slot by slot
// loop). A factor that is not a number goes slot by slot: with two such
// operands the one whose payload the product keeps depends on the
// operands' order. In line: every piece's portions are scaled.
template <std::size_t N>
inline void select_scale_block(float* first, const float* second, float factor)
{
    const auto scale_slots = [first, second, factor](std::size_t from) {
        for (std::size_t i = from; i < N; ++i)
            first[i] = static_cast<float>(static_cast<double>(second[i]) * static_cast<double>(factor));
    };
#if defined(__SSE2__)
    if (!std::isnan(factor)) {
        constexpr std::size_t quads = N / 4 * 4;
        const __m128 wide = _mm_set1_ps(factor);
        for (std::size_t i = 0; i < quads; i += 4) _mm_storeu_ps(first + i, _mm_mul_ps(_mm_loadu_ps(second + i), wide));
        scale_slots(quads);
        return;
    }
#endif
    scale_slots(0);
}

// first := second * factor (the two may be the same vector)
inline void select_mult_stats_scalar(float* first, const float* second, float factor)
{
    select_scale_block<SELECT_PROCESS_SLOTS>(first, second, factor);
}
void select_mult_qsl_stats_scalar(float* first, const float* second, float factor);
void select_mult_odb_stats_scalar(float* first, const float* second, float factor);
void select_mult_print_stats_scalar(float* first, const float* second, float factor);

// Memory demand: divides the memory slots by the divisor of the node's
// memory_demand_algorithm (0..6). Another value prints SELECT_ER_INVMEMDMD
// with it, leaves the vector unchanged and returns that status.
status_code select_memory_demand_by_algorithm(float* v, int algorithm);
status_code select_odb_memory_demand_by_algorithm(float* v, int algorithm);
