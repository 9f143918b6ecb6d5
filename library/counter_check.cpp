// The vector check of counter columns: one algorithm, written once over a
// small set of vector operations, run sixteen bytes (one counter) at a time
// with SSE2 or two counters at a time with AVX2. A register holds one
// counter in each sixteen-byte half; every operation used works on each
// half on its own, so the two roads are one text.
#include "counter_check.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
// The build asks for no AVX2; the two-at-a-time road is compiled for it on
// its own and taken only where the processor has it.
#define VELOR_COUNTER_AVX2 1
#include <immintrin.h>
// The AVX2 operations below pass registers between functions compiled
// without AVX2; every one is inlined into the AVX2 road (flatten), so no
// call crosses that boundary.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace velor_columns {

counter_road fastest_counter_road()
{
#if VELOR_COUNTER_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return counter_road::avx2;
#endif
#if defined(__SSE2__)
    return counter_road::sse2;
#else
    return counter_road::scalar;
#endif
}

bool counter_road_runs(counter_road road)
{
    switch (road) {
    case counter_road::scalar: return true;
#if defined(__SSE2__)
    case counter_road::sse2: return true;
#endif
#if VELOR_COUNTER_AVX2
    case counter_road::avx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2") != 0;
#endif
    default: return false;
    }
}

#if defined(__SSE2__)
namespace {

constexpr double powers_of_ten[] = {1, 10, 100, 1000};

// Whether the digits of a counter with P decimals (the figure without its
// point) print back through a float unchanged: the float read from them,
// times 10^P (exact in a double), rounds half to even to them, as the
// writer rounds; the conversion to an integer rounds so.
template <int P>
[[gnu::always_inline]] inline bool prints_back(std::uint64_t digits)
{
    constexpr double scale = powers_of_ten[P];
    const double back = static_cast<double>(static_cast<float>(static_cast<double>(digits) / scale)) * scale;
    return static_cast<std::uint64_t>(_mm_cvtsd_si64(_mm_set_sd(back))) == digits;
}

// One counter in a register of sixteen bytes.
struct sse2_ops {
    using reg = __m128i;
    static constexpr unsigned lanes = 1;
    static reg load(const char* a) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)); }
    static reg bytes(char c) { return _mm_set1_epi8(c); }
    static reg words(int v) { return _mm_set1_epi32(v); }
    static reg zero() { return _mm_setzero_si128(); }
    static reg sub8(reg a, reg b) { return _mm_sub_epi8(a, b); }
    static reg min_u8(reg a, reg b) { return _mm_min_epu8(a, b); }
    static reg eq8(reg a, reg b) { return _mm_cmpeq_epi8(a, b); }
    static reg both(reg a, reg b) { return _mm_and_si128(a, b); }
    static reg either(reg a, reg b) { return _mm_or_si128(a, b); }
    static std::uint32_t mask8(reg a) { return static_cast<std::uint32_t>(_mm_movemask_epi8(a)); }
    template <int N>
    static reg right(reg a)
    {
        return _mm_srli_si128(a, N);
    }
    template <int N>
    static reg left(reg a)
    {
        return _mm_slli_si128(a, N);
    }
    static reg low8(reg a, reg b) { return _mm_unpacklo_epi8(a, b); }
    static reg high8(reg a, reg b) { return _mm_unpackhi_epi8(a, b); }
    static reg madd16(reg a, reg b) { return _mm_madd_epi16(a, b); }
    static reg pack32(reg a, reg b) { return _mm_packs_epi32(a, b); }
    // Bit 0 when the figure whose high and low eight digits are the first
    // two words of eights prints back.
    template <int P>
    static unsigned prints_back_each(reg eights)
    {
        const std::uint64_t digits =
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights))) * 100000000u +
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
        return prints_back<P>(digits) ? 1u : 0u;
    }
};

#if VELOR_COUNTER_AVX2
// Two counters, twelve bytes apart, one in each half of a register.
struct avx2_ops {
    using reg = __m256i;
    static constexpr unsigned lanes = 2;
    [[gnu::target("avx2")]] static reg load(const char* a)
    {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 12)), 1);
    }
    [[gnu::target("avx2")]] static reg bytes(char c) { return _mm256_set1_epi8(c); }
    [[gnu::target("avx2")]] static reg words(int v) { return _mm256_set1_epi32(v); }
    [[gnu::target("avx2")]] static reg zero() { return _mm256_setzero_si256(); }
    [[gnu::target("avx2")]] static reg sub8(reg a, reg b) { return _mm256_sub_epi8(a, b); }
    [[gnu::target("avx2")]] static reg min_u8(reg a, reg b) { return _mm256_min_epu8(a, b); }
    [[gnu::target("avx2")]] static reg eq8(reg a, reg b) { return _mm256_cmpeq_epi8(a, b); }
    [[gnu::target("avx2")]] static reg both(reg a, reg b) { return _mm256_and_si256(a, b); }
    [[gnu::target("avx2")]] static reg either(reg a, reg b) { return _mm256_or_si256(a, b); }
    [[gnu::target("avx2")]] static std::uint32_t mask8(reg a)
    {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(a));
    }
    template <int N>
    [[gnu::target("avx2")]] static reg right(reg a)
    {
        return _mm256_srli_si256(a, N);
    }
    template <int N>
    [[gnu::target("avx2")]] static reg left(reg a)
    {
        return _mm256_slli_si256(a, N);
    }
    [[gnu::target("avx2")]] static reg low8(reg a, reg b) { return _mm256_unpacklo_epi8(a, b); }
    [[gnu::target("avx2")]] static reg high8(reg a, reg b) { return _mm256_unpackhi_epi8(a, b); }
    [[gnu::target("avx2")]] static reg madd16(reg a, reg b) { return _mm256_madd_epi16(a, b); }
    [[gnu::target("avx2")]] static reg pack32(reg a, reg b) { return _mm256_packs_epi32(a, b); }
    // prints_back for the figure of each half, both at once: bit k for
    // half k.
    template <int P>
    [[gnu::target("avx2")]] static unsigned prints_back_each(reg eights)
    {
        // The high and the low eight digits of both: [high 1, high 2, low 1, low 2].
        const __m128i halves = _mm_unpacklo_epi32(_mm256_castsi256_si128(eights), _mm256_extracti128_si256(eights, 1));
        const __m128d digits = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(halves), _mm_set1_pd(1e8)),
                                          _mm_cvtepi32_pd(_mm_srli_si128(halves, 8)));
        const __m128d scale = _mm_set1_pd(powers_of_ten[P]);
        const __m128d back = _mm_mul_pd(_mm_cvtps_pd(_mm_cvtpd_ps(_mm_div_pd(digits, scale))), scale);
        return static_cast<unsigned>(
            _mm_movemask_pd(_mm_cmpeq_pd(_mm_round_pd(back, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC), digits)));
    }
};
#endif

// The sixteen-bit mask m once for each counter of a register.
template <unsigned Lanes>
constexpr std::uint32_t each(std::uint32_t m)
{
    return Lanes == 1 ? m : m | m << 16;
}

// Bit k set for counter k of the Ops::lanes counters from a (12 bytes
// apart, sixteen bytes read from each) that are plainly written: blanks in
// front (the ones the column must start with, not all of the whole part),
// digits everywhere else but at the point, the first digit no '0' unless it
// is the whole part's only one, and a figure that prints back.
template <typename Ops, int P>
[[gnu::always_inline]] inline unsigned group_written(const char* a)
{
    using reg = typename Ops::reg;
    constexpr unsigned L = Ops::lanes;
    constexpr unsigned whole = P > 0 ? 11u - static_cast<unsigned>(P) : 12u;
    constexpr std::uint32_t whole_bits = each<L>((1u << whole) - 1);
    constexpr std::uint32_t digit_bits = each<L>(0xFFFu & ~(P > 0 ? 1u << whole : 0u));
    constexpr std::uint32_t must_be_blank = each<L>(whole > 8 ? (1u << (whole - 8)) - 1 : 0u);
    constexpr std::uint32_t last_whole = each<L>(1u << (whole - 1));
    constexpr std::uint32_t not_last_whole = each<L>(((1u << whole) - 1) >> 1);
    constexpr std::uint32_t point = each<L>(P > 0 ? 1u << whole : 0u);
    constexpr std::uint32_t one_each = each<L>(1);
    const reg v = Ops::load(a);
    const reg t = Ops::sub8(v, Ops::bytes('0'));
    const reg digit = Ops::eq8(Ops::min_u8(t, Ops::bytes(9)), t);
    const std::uint32_t digits_at = Ops::mask8(digit) & each<L>(0xFFFu);
    const std::uint32_t blanks = Ops::mask8(Ops::eq8(v, Ops::bytes(' '))) & whole_bits;
    const std::uint32_t zeros = Ops::mask8(Ops::eq8(t, Ops::zero()));
    // A bit set in a counter's sixteen is a reason it is not plainly
    // written; no carry crosses from one counter's bits into the next.
    std::uint32_t wrong = (blanks & (blanks + one_each)) | (digits_at ^ digit_bits ^ blanks) |
                          ((blanks & must_be_blank) ^ must_be_blank) | ((digits_at & last_whole) ^ last_whole) |
                          (zeros & (blanks + one_each) & not_last_whole);
    if constexpr (P > 0) wrong |= (Ops::mask8(Ops::eq8(v, Ops::bytes('.'))) & point) ^ point;

    // The digits without the point, right-aligned in sixteen bytes, to one
    // figure: pairs, then fours, then eights.
    const reg x = Ops::both(t, digit);
    reg y;
    if constexpr (P > 0)
        y = Ops::either(Ops::template right<P>(Ops::template left<16 - whole>(x)),
                        Ops::template left<16 - P>(Ops::template right<whole + 1>(x)));
    else
        y = Ops::template left<4>(x);
    const reg zero = Ops::zero();
    const reg pairs = Ops::pack32(Ops::madd16(Ops::low8(y, zero), Ops::words(0x0001000A)),
                                  Ops::madd16(Ops::high8(y, zero), Ops::words(0x0001000A)));
    const reg fours = Ops::madd16(pairs, Ops::words(0x00010064));
    const reg eights = Ops::madd16(Ops::pack32(fours, fours), Ops::words(0x00012710));
    const unsigned exact = Ops::template prints_back_each<P>(eights);
    unsigned ok = 0;
    for (unsigned k = 0; k < L; ++k) ok |= (((wrong >> (16 * k)) & 0xFFFFu) == 0 ? 1u : 0u) << k;
    return ok & exact;
}

// counters_plainly_written on the road of Ops for counters of P decimals.
template <typename Ops, int P>
[[gnu::always_inline]] inline std::uint64_t run_written(const char* first, std::size_t count, std::size_t room)
{
    constexpr std::size_t L = Ops::lanes;
    // The bytes the loads of a group reach from its first counter.
    constexpr std::size_t reach = 12 * (L - 1) + 16;
    std::uint64_t bits = 0;
    std::size_t k = 0;
    for (; k + L <= count && 12 * k + reach <= room; k += L)
        bits |= std::uint64_t{group_written<Ops, P>(first + 12 * k)} << k;
    if (k < count) {
        // The last counters (at most L), whose loads would pass the end of
        // the line, from a copy; a counter the group covers beyond count is
        // cut off below.
        char tail[12 * L + 16] = {};
        std::memcpy(tail, first + 12 * k, 12 * (count - k));
        bits |= std::uint64_t{group_written<Ops, P>(tail)} << k;
    }
    return count >= 64 ? bits : bits & ((std::uint64_t{1} << count) - 1);
}

template <typename Ops>
[[gnu::always_inline]] inline std::uint64_t road_written(const char* first, std::size_t count, std::size_t room,
                                                         int decimals)
{
    switch (decimals) {
    case 0: return run_written<Ops, 0>(first, count, room);
    case 1: return run_written<Ops, 1>(first, count, room);
    case 2: return run_written<Ops, 2>(first, count, room);
    case 3: return run_written<Ops, 3>(first, count, room);
    default: return 0;
    }
}

std::uint64_t sse2_written(const char* first, std::size_t count, std::size_t room, int decimals)
{
    return road_written<sse2_ops>(first, count, room, decimals);
}

#if VELOR_COUNTER_AVX2
[[gnu::target("avx2"), gnu::flatten]] std::uint64_t avx2_written(const char* first, std::size_t count, std::size_t room,
                                                                 int decimals)
{
    return road_written<avx2_ops>(first, count, room, decimals);
}
#endif

}  // namespace
#endif

std::uint64_t counters_plainly_written([[maybe_unused]] const char* first, [[maybe_unused]] std::size_t count,
                                       [[maybe_unused]] std::size_t room, [[maybe_unused]] int decimals,
                                       counter_road road)
{
    switch (road) {
#if defined(__SSE2__)
    case counter_road::sse2: return sse2_written(first, count, room, decimals);
#endif
#if VELOR_COUNTER_AVX2
    case counter_road::avx2: return avx2_written(first, count, room, decimals);
#endif
    default: return 0;
    }
}

}  // namespace velor_columns
