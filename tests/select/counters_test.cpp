/*
 * Exercises the operations on flat float counter vectors: zero, add, copy, subtract, scale and
 * divide by memory algorithm. Most vectors here have 24 slots even when the layout under test is
 * shorter, so a write past the layout's end shows as a changed tail slot. Block copies and most
 * products are compared by their bits, since a float comparison takes -0 for 0 and fails on two
 * equal NaNs. The refused memory algorithms run in a child process, whose exit status and error
 * text carry the outcome back to the test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include "select_counters.h"
#include "select_messages.h"
#include "select_fixture.h"
#include "support.h"

namespace {

// Slot i holds i + 1, so no slot is zero and no two are alike: one that is wrongly cleared,
// skipped or taken from a neighbour changes value. Whole numbers this small are exact in a float,
// which lets the tests compare with EXPECT_EQ.
std::array<float, 24> ramp()
{
    std::array<float, 24> v{};
    std::iota(v.begin(), v.end(), 1.0f);
    return v;
}

TEST(CounterVectors, EachOperationCoversExactlyItsLayout)
{
    struct layout_ops {
        std::size_t slots;
        void (*zero)(float*);
        void (*add)(const float*, float*);
    };
    // The slot counts are written out as numbers, so an operation that starts to cover more or
    // fewer slots fails here until its row is changed too.
    const layout_ops layouts[] = {
        {24, select_zero_shift_stats, select_add_shift_statistics},
        {24, select_zero_qsl_stats, select_add_qsl_statistics},
        {13, select_zero_odb_stats, select_add_odb_statistics},
        {4, select_zero_plot_stats, select_add_plot_statistics},
        {2, select_zero_print_stats, select_add_print_statistics},
    };
    for (const layout_ops& l : layouts) {
        auto v = ramp();
        l.zero(v.data());
        // The loop goes over the whole array, not just the layout. For the 13-slot row, slots 0 to
        // 12 must be zero and slot 13 must still hold 14.
        for (std::size_t i = 0; i < 24; ++i)
            EXPECT_EQ(v[i], i < l.slots ? 0.0f : float(i + 1)) << l.slots << " slot " << i;
        auto a = ramp();
        l.add(a.data(), a.data());  // a vector added to itself doubles
        for (std::size_t i = 0; i < 24; ++i)
            EXPECT_EQ(a[i], i < l.slots ? 2.0f * float(i + 1) : float(i + 1)) << l.slots << " slot " << i;
    }
}

TEST(CounterVectors, ArgumentOrderOfCopyScaleAddSubtract)
{
    auto src = ramp();
    std::array<float, 24> dst{};
    select_copy_odb_statistics(dst.data(), src.data());  // first := second
    // The copied layout ends at slot 12, where the ramp holds 13; slot 13 keeps the zero dst
    // started with, although src holds 14 there.
    EXPECT_EQ(dst[12], 13.0f);
    EXPECT_EQ(dst[13], 0.0f);

    std::array<float, 24> base{};
    base.fill(10.0f);
    select_subtract_qsl_statistics(src.data(), base.data());  // second := second - first
    // 10 - 1 is 9 in the first slot and 10 - 24 is -14 in the last; operands the other way round
    // would give -9 and 14.
    EXPECT_EQ(base[0], 9.0f);
    EXPECT_EQ(base[23], -14.0f);

    std::array<float, 24> out{};
    select_mult_print_stats_scalar(out.data(), src.data(), 3.0f);  // first := second * factor
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 6.0f);
    // Two slots are scaled, 1 * 3 and 2 * 3. The third source slot holds 3, so a loop one slot too
    // long would leave 9 here.
    EXPECT_EQ(out[2], 0.0f);

    auto same = ramp();
    select_mult_stats_scalar(same.data(), same.data(), 0.0f);
    for (float f : same) EXPECT_EQ(f, 0.0f);
    same = ramp();
    select_mult_stats_scalar(same.data(), same.data(), 1.0f);
    EXPECT_EQ(same, ramp());
}

// A block copy writes its layout's slots with the bits of the source (a
// signalling NaN, -0 and subnormals as they are) and nothing beyond, and a
// copy between overlapping blocks of one buffer, either way and at every
// distance, is the copy memmove makes.
template <std::size_t N>
void expect_block_copies_as_memmove()
{
    // Three block lengths leave room for two blocks with a gap of N between them as well as for
    // every overlap: from and to each run from 0 to 2 * N.
    constexpr std::size_t width = 3 * N;
    std::array<std::uint32_t, width> source_bits{};
    // Every fifth word is a signalling NaN with its own payload. The largest i added stays far
    // below the quiet bit, 0x00400000, so none of them turns into a quiet NaN.
    for (std::size_t i = 0; i < width; ++i)
        source_bits[i] = i % 5 == 0 ? 0x7F800001u + static_cast<std::uint32_t>(i) : 0x80000000u ^ (i * 0x9E3779B1u);
    std::array<float, width> base{};
    // The bits go in through memcpy because passing a signalling NaN through a float assignment
    // can quiet it on some targets.
    std::memcpy(base.data(), source_bits.data(), sizeof base);
    for (std::size_t from = 0; from + N <= width; ++from) {
        for (std::size_t to = 0; to + N <= width; ++to) {
            std::array<float, width> want = base;
            std::memmove(want.data() + to, want.data() + from, N * sizeof(float));
            std::array<float, width> got = base;
            select_copy_block<N>(got.data() + to, got.data() + from);
            // The whole buffer is compared, so slots outside the target block must be unchanged
            // too. A failed ASSERT returns from this helper only, and the caller still goes on to
            // its next slot count.
            ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof got), 0)
                << N << " slots from " << from << " to " << to;
        }
    }
}

TEST(CounterVectors, BlockCopiesAreMemmovesOfTheirLayouts)
{
    expect_block_copies_as_memmove<SELECT_PROCESS_SLOTS>();
    expect_block_copies_as_memmove<SELECT_QSL_SLOTS>();
    expect_block_copies_as_memmove<SELECT_ODB_SLOTS>();
    expect_block_copies_as_memmove<SELECT_PRINT_SLOTS>();
    expect_block_copies_as_memmove<8>();
}

TEST(CounterVectors, ProductsAndLargeSumsInDoublePrecision)
{
    // 16777217 is not a float; single-precision sums of slot 0 would lose the 1.
    std::array<float, 24> a{}, b{};
    a[0] = 16777216.0f;
    b[0] = 1.0f;
    a[8] = 16777216.0f;
    b[8] = 1.0f;
    select_add_shift_statistics(b.data(), a.data());
    EXPECT_EQ(a[0], static_cast<float>(16777216.0 + 1.0));
    // A product is rounded once, from the double product.
    std::array<float, 24> v{};
    v[0] = 0.1f;
    select_mult_stats_scalar(v.data(), v.data(), 3.0f);
    // Two 24-bit significands multiply to at most 48 bits and a double holds 53, so the double
    // product is exact and the cast does the one rounding.
    EXPECT_EQ(v[0], static_cast<float>(double(0.1f) * 3.0));
}

// Every slot is the double product rounded once, bit for bit, whatever the
// factor: zeros keep the sign the product gives them.
TEST(CounterVectors, ProcessProductsAreTheRoundedDoubleProductBitForBit)
{
    // The signs matter with the inputs below: -0 times 2.5 is -0 but -0 times -1.5 is +0, and a
    // zero slot times infinity is a NaN.
    const float factors[] = {2.5f,
                             0.0f,
                             -0.0f,
                             -1.5f,
                             1e-45f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    std::array<float, 24> in{};
    in[1] = 3.0f;
    in[2] = -0.0f;
    in[5] = -2.0f;
    in[8] = 1e30f;
    in[23] = 0.1f;
    const auto bits = [](float f) {
        std::uint32_t b = 0;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    for (const float factor : factors) {
        std::array<float, 24> out;
        // None of the expected products is 7, so a slot left unwritten fails the comparison.
        out.fill(7.0f);
        select_mult_stats_scalar(out.data(), in.data(), factor);
        for (std::size_t i = 0; i < in.size(); ++i)
            EXPECT_EQ(bits(out[i]), bits(static_cast<float>(static_cast<double>(in[i]) * static_cast<double>(factor))))
                << "factor " << factor << " slot " << i;
    }
}

// The scaled layouts against one slot's double product rounded once, bit
// for bit, over floats of every kind (zeros of both signs, subnormals, the
// largest, infinities, NaNs with payloads) and random bit patterns, for
// factors of every kind, into the same vector and another.
TEST(CounterVectors, ScaledLayoutsAreTheRoundedDoubleProductBitForBit)
{
    const auto bits = [](float f) {
        std::uint32_t b = 0;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    const auto of_bits = [](std::uint32_t b) {
        float f = 0.0f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    };
    const std::uint32_t kinds[] = {0x00000000u, 0x80000000u, 0x00000001u, 0x807fffffu, 0x00800000u, 0x7f7fffffu,
                                   0xff7fffffu, 0x7f800000u, 0xff800000u, 0x7fc00000u, 0xffc12345u, 0x7fa00001u,
                                   0x3f800000u, 0x3dcccccdu, 0x4b800001u, 0xbf000000u};
    constexpr std::size_t kind_count = sizeof kinds / sizeof kinds[0];
    // The seed is fixed, so each run makes the same sequence and a failure's round number leads
    // back to the same input. One more or one less draw anywhere shifts all later values.
    std::uint32_t seed = 2024;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    const auto any_float = [&] { return next() % 4 == 0 ? of_bits(next()) : of_bits(kinds[next() % kind_count]); };
    struct layout {
        std::size_t slots;
        void (*mult)(float*, const float*, float);
    };
    const layout layouts[] = {{SELECT_PROCESS_SLOTS, select_mult_stats_scalar},
                              {SELECT_QSL_SLOTS, select_mult_qsl_stats_scalar},
                              {SELECT_ODB_SLOTS, select_mult_odb_stats_scalar},
                              {SELECT_PRINT_SLOTS, select_mult_print_stats_scalar}};
    for (int round = 0; round < 20000; ++round) {
        std::array<float, 24> in;
        for (float& f : in) f = next() % 3 == 0 ? 0.0f : any_float();
        const float factor = any_float();
        for (const layout& l : layouts) {
            std::array<float, 24> out;
            out.fill(7.0f);
            // Copied before either call, so that scaling in place starts from the same input as
            // scaling into another vector; in itself must stay unchanged for the layouts that
            // follow.
            std::array<float, 24> same = in;
            l.mult(out.data(), in.data(), factor);
            l.mult(same.data(), same.data(), factor);
            for (std::size_t i = 0; i < 24; ++i) {
                const float want =
                    i < l.slots ? static_cast<float>(static_cast<double>(in[i]) * static_cast<double>(factor)) : 7.0f;
                // A product of two NaNs keeps one of their payloads, as the
                // compiler orders the operands, for one slot alone too.
                if (std::isnan(in[i]) && std::isnan(factor) && i < l.slots) {
                    ASSERT_TRUE(std::isnan(out[i])) << round;
                    continue;
                }
                // ASSERT ends the test at the first mismatch; 20000 rounds of 4 layouts and 24
                // slots could otherwise report up to 1920000 of them.
                ASSERT_EQ(bits(out[i]), bits(want)) << "round " << round << " slots " << l.slots << " slot " << i;
                // Past the layout, same still holds the input and not the fill of 7, so want
                // applies to it only inside the layout.
                if (i < l.slots) {
                    ASSERT_EQ(bits(same[i]), bits(want)) << "round " << round << " slot " << i;
                }
            }
        }
    }
}

TEST(CounterVectors, MemoryDemandDivisors)
{
    // Algorithms 1 to 5 divide by 10 to that power and 6 leaves the value alone. Only 0 treats the
    // two layouts differently: 2097152 becomes 2048 in the process vector and 2 in the ODB one.
    const struct {
        int algorithm;
        float process, odb;
    } cases[] = {{0, 1024, 1048576}, {1, 10, 10},         {2, 100, 100}, {3, 1000, 1000},
                 {4, 10000, 10000},  {5, 100000, 100000}, {6, 1, 1}};
    for (const auto& c : cases) {
        std::array<float, 24> p{};
        p[8] = 2097152.0f;
        EXPECT_EQ(select_memory_demand_by_algorithm(p.data(), c.algorithm), SELECT_ER_NORMAL);
        EXPECT_FLOAT_EQ(p[8], 2097152.0f / c.process) << c.algorithm;
        std::array<float, 24> o{};
        o[3] = o[4] = 2097152.0f;
        // The slot after the two demand slots must come through undivided.
        o[5] = 7.0f;
        EXPECT_EQ(select_odb_memory_demand_by_algorithm(o.data(), c.algorithm), SELECT_ER_NORMAL);
        EXPECT_FLOAT_EQ(o[3], 2097152.0f / c.odb);
        EXPECT_FLOAT_EQ(o[4], 2097152.0f / c.odb);
        EXPECT_EQ(o[5], 7.0f);
    }
}

// Runs in the child. It returns 2 when the home cannot be established, 1 when a call is not
// refused or slot 8 has changed, and 0 when all is as expected. The values 7 and -1 lie just
// outside the valid range at either end.
int refuse_memory_algorithm(void* home)
{
    if (!st::establish(*static_cast<vt::temp_home*>(home))) return 2;
    std::array<float, 24> p{};
    p[8] = 5.0f;
    const status_code a = select_memory_demand_by_algorithm(p.data(), 7);
    const status_code b = select_odb_memory_demand_by_algorithm(p.data(), -1);
    return a == SELECT_ER_INVMEMDMD && b == SELECT_ER_INVMEMDMD && p[8] == 5.0f ? 0 : 1;
}

TEST(CounterVectors, BadMemoryAlgorithmIsReportedAndLeavesTheVector)
{
    // Handed to the child by address, so it has to live until in_child returns.
    vt::temp_home home;
    const vt::run_result r = vt::in_child(refuse_memory_algorithm, &home);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Invalid value for memory demand algorithm - 7. Valid values are 0 thru 6"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("algorithm - -1."), std::string::npos) << r.err;
}

}  // namespace
