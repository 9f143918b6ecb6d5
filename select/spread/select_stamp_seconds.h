#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The time of day of a checked stamp, in seconds, as its digits give it
// (not normalised: "246000" is 24 * 3600 + 60 * 60).
[[gnu::always_inline]] inline std::int32_t select_second_of_stamp(const char* stamp)
{
    // Characters 6-13 as one word: with every character a digit, byte i of
    // pairs is ten times digit i plus digit i + 1 (at most 99: no byte
    // carries), so bytes 2, 4 and 6 are the hour, minute and second.
    static_assert(std::endian::native == std::endian::little);
    std::uint64_t w = 0;
    std::memcpy(&w, stamp + 6, sizeof w);
    const std::uint64_t d = w - 0x3030303030303030ull;
    const std::uint64_t pairs = d * 10 + (d >> 8);
    const auto byte = [pairs](int i) { return static_cast<std::int32_t>((pairs >> (8 * i)) & 0xFFu); };
    return byte(2) * 3600 + byte(4) * 60 + byte(6);
}

// select_second_of_stamp of two stamps at once: the same words in the two
// halves of one register, the same arithmetic on each (its products by ten
// made of shifts, which wrap as the product does), and the three bytes
// weighed and summed by one multiply-add of 16-bit lanes (each byte at most
// 255 and each weight at most 3600: no sum overflows). The same answers
// for any bytes, digits or not.
[[gnu::always_inline]] inline void select_seconds_of_stamps(const char* first, const char* second,
                                                            std::int32_t* first_seconds, std::int32_t* second_seconds)
{
#if defined(__SSE2__)
    const __m128i w = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + 6)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second + 6)));
    const __m128i d = _mm_sub_epi64(w, _mm_set1_epi64x(0x3030303030303030ll));
    const __m128i tens = _mm_add_epi64(_mm_slli_epi64(d, 3), _mm_slli_epi64(d, 1));
    const __m128i pairs = _mm_add_epi64(tens, _mm_srli_epi64(d, 8));
    // 16-bit lanes 1, 2 and 3 of each half hold bytes 2, 4 and 6 low.
    const __m128i bytes = _mm_and_si128(pairs, _mm_set1_epi64x(0x00FF00FF00FF0000ll));
    const __m128i weighed = _mm_madd_epi16(bytes, _mm_set_epi16(1, 60, 3600, 0, 1, 60, 3600, 0));
    const __m128i sums = _mm_add_epi32(weighed, _mm_shuffle_epi32(weighed, _MM_SHUFFLE(2, 3, 0, 1)));
    *first_seconds = _mm_cvtsi128_si32(sums);
    *second_seconds = _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
#else
    *first_seconds = select_second_of_stamp(first);
    *second_seconds = select_second_of_stamp(second);
#endif
}
