// Reading the columns of a line whose table is known when the library is
// compiled (library-internal; the programs call parse_line).
//
// parse_line walks a layout's table column by column. A record file reader
// meets millions of lines, nearly all exactly as the writer laid them out,
// so for its own tables the library also builds read_line: the same
// columns unrolled, each with its offset, width and kind as constants, and
// for each a check of the writer's own form of the figure or text (a
// counter "       1.500", a blank grouping, a name followed by blanks).
// Whatever that check does not recognise goes to parse_column, the very
// step parse_line takes for the column, so a line reads to the same record
// and the same status either way, a damaged column included.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>
#include "velor/columns.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
// The counter check takes two counters at a time where the processor has
// AVX2 (chosen when the program starts); the build itself asks for none.
#define VELOR_COLUMNS_AVX2 1
#include <immintrin.h>
#endif

namespace velor_columns {

// One column of line read into rec the general way; the step parse_line
// takes for each column of a layout without a read function. On failure
// *bad_column (when given) is the column's offset.
status_code parse_column(void* rec, const column& c, std::string_view line, int* bad_column);

// Whether col, the bytes of column c, are as the writer writes the value
// they read as: the per-column step of as_written.
bool column_in_written_form(const column& c, std::string_view col);

namespace written {

inline constexpr std::uint64_t powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
inline constexpr std::uint64_t byte_ones = 0x0101010101010101u;
inline constexpr std::uint64_t eight_zeros = 0x3030303030303030u;
inline constexpr std::uint64_t eight_blanks = 0x2020202020202020u;

// Eight bytes of a field at once, the first byte in the low byte.
[[gnu::always_inline]] inline std::uint64_t load_word(const char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// Whether all eight bytes are digits: 0x30 to 0x39, whose high half is 3
// and stays 3 when 6 is added to the low half.
[[gnu::always_inline]] inline bool eight_digits(std::uint64_t w)
{
    constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0u;
    return (w & high) == eight_zeros && ((w + 0x0606060606060606u) & high) == eight_zeros;
}

// The value of eight digit bytes, the first the most significant.
[[gnu::always_inline]] inline std::uint64_t eight_digits_value(std::uint64_t w)
{
    w -= eight_zeros;
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFu;
    w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFu;
    return (w * 10000 + (w >> 32)) & 0xFFFFFFFFu;
}

// The last eight bytes of a figure as the writer right-aligns it: blanks,
// an optional '-', at least one digit. Gives its value and sign; false for
// any other bytes.
[[gnu::always_inline]] inline bool blank_led_word(std::uint64_t w, std::uint64_t* value, bool* negative)
{
    const std::uint64_t other = w ^ eight_blanks;
    if (other == 0) return false;
    unsigned lead = static_cast<unsigned>(std::countr_zero(other)) / 8;  // blanks in front
    *negative = ((w >> (8 * lead)) & 0xFF) == '-';
    if (*negative && ++lead == 8) return false;
    if (lead > 0) {
        const std::uint64_t front = ~std::uint64_t{0} >> (64 - 8 * lead);
        w = (w & ~front) | (eight_zeros & front);
    }
    if (!eight_digits(w)) return false;
    *value = eight_digits_value(w);
    return true;
}

// Whether the n bytes at p are blanks (n is a constant where it is used,
// and the loops unroll).
[[gnu::always_inline]] inline bool blank_bytes(const char* p, std::size_t n)
{
    // The words are looked at together: most runs of blanks are whole.
    std::uint64_t other = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i same = _mm_set1_epi8(-1);
        for (; i + 16 <= n; i += 16)
            same = _mm_and_si128(
                same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), _mm_set1_epi8(' ')));
        other = static_cast<unsigned>(_mm_movemask_epi8(same)) ^ 0xFFFFu;
    }
#endif
    for (; i + 8 <= n; i += 8) other |= load_word(p + i) ^ eight_blanks;
    if (i + 4 <= n) {
        std::uint32_t w;
        std::memcpy(&w, p + i, sizeof w);
        other |= w ^ 0x20202020u;
        i += 4;
    }
    for (; i < n; ++i) other |= static_cast<unsigned char>(p[i]) ^ 0x20u;
    return other == 0;
}

// The text the writer gives 0 in a fixed column of width W (at least 8)
// and P decimals, as the words load_word reads from it: one at each
// multiple of 8 and one of the last eight bytes.
template <std::size_t W, int P>
inline constexpr std::array<std::uint64_t, W / 8 + 1> zero_words = [] {
    std::array<char, W> t{};
    for (char& ch : t) ch = ' ';
    std::size_t at = W;
    for (int i = 0; i < P; ++i) t[--at] = '0';
    if (P > 0) t[--at] = '.';
    t[--at] = '0';
    const auto word_at = [&](std::size_t from) {
        std::uint64_t w = 0;
        for (std::size_t i = 0; i < 8; ++i)
            w |= static_cast<std::uint64_t>(static_cast<unsigned char>(t[from + i])) << (8 * i);
        return w;
    };
    std::array<std::uint64_t, W / 8 + 1> words{};
    for (std::size_t i = 0; i + 8 <= W; i += 8) words[i / 8] = word_at(i);
    words[W / 8] = word_at(W - 8);
    return words;
}();

// Whether the W bytes at f are the writer's text of zero.
template <std::size_t W, int P>
[[gnu::always_inline]] inline bool is_zero_text(const char* f)
{
    constexpr auto& words = zero_words<W, P>;
    std::size_t i = 0;
    for (; i + 8 <= W; i += 8)
        if (load_word(f + i) != words[i / 8]) return false;
    return W % 8 == 0 || load_word(f + W - 8) == words[W / 8];
}

// Whether a fixed column of width W with P decimals has a shape read here:
// eight to fifteen bytes before the point, at most seven decimals.
template <std::size_t W, int P>
inline constexpr bool decimal_shape =
    P >= 0 && P <= 7 &&
    W > static_cast<std::size_t>(P) + (P > 0 ? 1 : 0) + 7 && W - static_cast<std::size_t>(P) - (P > 0 ? 1 : 0) <= 15;

// A fixed-point field of width W with P decimals as the writer lays it
// out with up to eight whole digits: blanks, [-]digits, the point and
// exactly P decimals. Its value is the one the general reader gives the
// same text: the digits as one integer, divided by 10^P when not zero, all
// of them (at most 15) exact in a double. Any other text is declined.
template <std::size_t W, int P>
[[gnu::always_inline]] inline bool decimal(const char* f, double* value)
{
    static_assert(decimal_shape<W, P>);
    constexpr std::size_t places = static_cast<std::size_t>(P);
    constexpr std::size_t whole = P > 0 ? W - places - 1 : W;
    // Most counters are zero.
    if (is_zero_text<W, P>(f)) {
        *value = 0.0;
        return true;
    }
    std::uint64_t digits = 0;
    bool negative = false;
    if (!blank_bytes(f, whole - 8) || !blank_led_word(load_word(f + whole - 8), &digits, &negative)) return false;
    if constexpr (P > 0) {
        if (f[whole] != '.') return false;
        for (std::size_t i = whole + 1; i < W; ++i) {
            const auto d = static_cast<unsigned char>(f[i] - '0');
            if (d >= 10) return false;
            digits = digits * 10 + d;
        }
    }
    double v = static_cast<double>(digits);
    if (P > 0 && digits != 0) v /= static_cast<double>(powers_of_ten[places]);
    *value = negative ? -v : v;
    return true;
}

// An integer field of width W as the writer lays out a figure: blanks (or,
// zero-padded, leading zeros), an optional '-', digits to the end, at most
// eight of them when the field is wider than eight. The value the general
// reader gives the text; any other text is declined.
template <std::size_t W>
[[gnu::always_inline]] inline bool integer(const char* f, long long* value)
{
    static_assert(W >= 1 && W <= 15);
    std::uint64_t digits = 0;
    bool negative = false;
    if constexpr (W >= 8) {
        // Most map rows are 0.
        if (is_zero_text<W, 0>(f)) {
            *value = 0;
            return true;
        }
        if (!blank_bytes(f, W - 8) || !blank_led_word(load_word(f + W - 8), &digits, &negative)) return false;
    } else {
        std::size_t i = 0;
        while (i < W && f[i] == ' ') ++i;
        negative = i < W && f[i] == '-';
        if (negative) ++i;
        if (i == W) return false;
        for (; i < W; ++i) {
            const auto d = static_cast<unsigned char>(f[i] - '0');
            if (d >= 10) return false;
            digits = digits * 10 + d;
        }
    }
    *value = negative ? -static_cast<long long>(digits) : static_cast<long long>(digits);
    return true;
}

// The length of the word at the front of the W bytes at f: up to the first
// blank, NUL or newline.
template <std::size_t W>
[[gnu::always_inline]] inline std::size_t word_length(const char* f)
{
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    const auto zero_byte = [](std::uint64_t v) { return (v - byte_ones) & ~v & high_bits; };
    std::size_t n = 0;
    for (; n + 8 <= W; n += 8) {
        const std::uint64_t w = load_word(f + n);
        const std::uint64_t stops = zero_byte(w) | zero_byte(w ^ eight_blanks) | zero_byte(w ^ (byte_ones * '\n'));
        // The lowest flagged byte is exact; flags above it may be false.
        if (stops != 0) return n + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
    }
    while (n < W && f[n] != ' ' && f[n] != '\0' && f[n] != '\n') ++n;
    return n;
}

// The length of the word at the front of the W bytes at f (W a multiple
// of 8), as word_length gives it, when the first byte below '!' that ends
// it is a blank, NUL or newline; false when it is another control byte,
// for word_length to decide.
template <std::size_t W>
[[gnu::always_inline]] inline bool plain_word_length(const char* f, std::size_t* length)
{
    static_assert(W % 8 == 0);
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    for (std::size_t n = 0; n < W; n += 8) {
        const std::uint64_t w = load_word(f + n);
        // Bytes below 0x21, the lowest one flagged exactly.
        const std::uint64_t low = (w - byte_ones * 0x21) & ~w & high_bits;
        if (low != 0) {
            const std::size_t at = n + static_cast<std::size_t>(std::countr_zero(low)) / 8;
            const char stop = f[at];
            *length = at;
            return stop == ' ' || stop == '\0' || stop == '\n';
        }
    }
    *length = W;
    return true;
}

// N bytes of NULs at m, in stores of at most 64 bytes: a larger constant
// clear becomes a string instruction, slow to start for so few bytes.
template <std::size_t N>
[[gnu::always_inline]] inline void clear_member(unsigned char* m)
{
    if constexpr (N > 64) {
        std::memset(m, 0, 64);
        clear_member<N - 64>(m + 64);
    } else {
        std::memset(m, 0, N);
    }
}

// Integer v into a member of Size bytes, when it fits.
template <std::size_t Size, bool Signed>
[[gnu::always_inline]] inline bool store_integer(unsigned char* m, long long v)
{
    if constexpr (Size == 1) {
        using T = std::conditional_t<Signed, std::int8_t, std::uint8_t>;
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
        const T x = static_cast<T>(v);
        std::memcpy(m, &x, sizeof x);
    } else if constexpr (Size == 2) {
        using T = std::conditional_t<Signed, std::int16_t, std::uint16_t>;
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
        const T x = static_cast<T>(v);
        std::memcpy(m, &x, sizeof x);
    } else if constexpr (Size == 4) {
        using T = std::conditional_t<Signed, std::int32_t, std::uint32_t>;
        if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
            v > static_cast<long long>(std::numeric_limits<T>::max()))
            return false;
        const T x = static_cast<T>(v);
        std::memcpy(m, &x, sizeof x);
    } else {
        if (!Signed && v < 0) return false;
        const std::int64_t x = v;
        std::memcpy(m, &x, sizeof x);
    }
    return true;
}

// Column I of the table Cols, of the line at text, into rec when its bytes
// are in the writer's own form; false (rec unchanged) for the general
// reader to decide.
template <const auto& Cols, std::size_t I, std::size_t Length>
[[gnu::always_inline]] inline bool column_as_written(unsigned char* base, const char* text)
{
    constexpr column C = Cols[I];
    if constexpr (C.offset + C.width > Length) {
        return false;
    } else {
        unsigned char* const m = base + C.member_offset;
        const char* const f = text + C.offset;
        if constexpr (C.k == kind::sint || C.k == kind::uint) {
            long long v = 0;
            return integer<C.width>(f, &v) && store_integer<C.member_size, C.k == kind::sint>(m, v);
        } else if constexpr (C.k == kind::fixed && decimal_shape<C.width, C.precision> &&
                             (C.member_size == sizeof(float) || C.member_size == sizeof(double))) {
            double v = 0;
            if (!decimal<C.width, C.precision>(f, &v)) return false;
            if constexpr (C.member_size == sizeof(float)) {
                const float x = static_cast<float>(v);
                std::memcpy(m, &x, sizeof x);
            } else {
                std::memcpy(m, &v, sizeof v);
            }
            return true;
        } else if constexpr (C.k == kind::word && C.member_size > C.width && C.width % 8 == 0 &&
                             std::endian::native == std::endian::little) {
            // NULs over the member, then the word eight bytes at a time, the
            // bytes after it cleared.
            std::size_t n = 0;
            if (!plain_word_length<C.width>(f, &n)) return false;
            clear_member<C.member_size>(m);
            for (std::size_t k = 0; k < n; k += 8) {
                std::uint64_t w;
                std::memcpy(&w, f + k, sizeof w);
                if (n < k + 8) w &= ~std::uint64_t{0} >> (64 - 8 * (n - k));
                std::memcpy(m + k, &w, sizeof w);
            }
            return true;
        } else if constexpr (C.k == kind::trim && C.member_size > 0) {
            // Most grouping and description columns are left blank.
            if (!blank_bytes(f, C.width)) return false;
            clear_member<C.member_size>(m);
            return true;
        } else if constexpr (C.k == kind::ch) {
            *m = static_cast<unsigned char>(*f);
            return true;
        } else if constexpr (C.k == kind::fill) {
            return true;
        } else {
            return false;
        }
    }
}

// The last eight bytes of a figure exactly as the writer right-aligns it:
// blanks, an optional '-', at least one digit and no leading zero before
// another digit. Gives its digits; false for any other bytes (the general
// check decides those).
[[gnu::always_inline]] inline bool plain_figure_word(std::uint64_t w, std::uint64_t* value, bool* negative)
{
    // Counters come in every size: the checks are taken together, not one
    // branch after another. *value and *negative are set whatever the verdict.
    const unsigned blanks = static_cast<unsigned>(std::countr_zero((w ^ eight_blanks) | (std::uint64_t{1} << 63))) / 8;
    *negative = ((w >> (8 * blanks)) & 0xFF) == '-';
    const unsigned lead = blanks + (*negative ? 1u : 0u);
    const std::uint64_t front = lead == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * lead);
    const std::uint64_t figure = (w & ~front) | (eight_zeros & front);
    *value = eight_digits_value(figure);
    const bool leading_zero = lead < 7 && ((w >> (8 * (lead & 7))) & 0xFF) == '0';
    return (lead < 8) & eight_digits(figure) & !leading_zero;
}

// Column I of the table Cols, of the line at text, in the writer's own
// form beyond doubt: true only where the general check is true too; false
// for the general check to decide.
template <const auto& Cols, std::size_t I>
[[gnu::always_inline]] inline bool column_plainly_written(const char* text)
{
    constexpr column C = Cols[I];
    const char* const f = text + C.offset;
    if constexpr ((C.k == kind::sint || C.k == kind::uint) && C.zero_pad && C.width <= 8 && C.member_size <= 4) {
        // Digits only, as many as the column is wide: the writer's form of
        // a figure that is not negative, when the member holds it.
        std::uint64_t digits = 0;
        for (std::size_t i = 0; i < C.width; ++i) {
            const auto d = static_cast<unsigned char>(f[i] - '0');
            if (d >= 10) return false;
            digits = digits * 10 + d;
        }
        constexpr std::uint64_t most = C.member_size == 4   ? (C.k == kind::sint ? 0x7FFFFFFFu : 0xFFFFFFFFu)
                                       : C.member_size == 2 ? (C.k == kind::sint ? 0x7FFFu : 0xFFFFu)
                                                            : (C.k == kind::sint ? 0x7Fu : 0xFFu);
        return digits <= most;
    } else if constexpr ((C.k == kind::sint || C.k == kind::uint) && !C.zero_pad && C.width >= 8 && C.width <= 15 &&
                         C.member_size == 4) {
        // At most eight digits: a row or id of four bytes holds them.
        if (is_zero_text<C.width, 0>(f)) return true;
        std::uint64_t digits = 0;
        bool negative = false;
        if (!blank_bytes(f, C.width - 8) || !plain_figure_word(load_word(f + C.width - 8), &digits, &negative))
            return false;
        // "-0" is written back as "0"; an unsigned member holds no sign.
        return !negative || (digits != 0 && C.k == kind::sint);
    } else if constexpr (C.k == kind::fixed && decimal_shape<C.width, C.precision> && C.member_size == sizeof(float)) {
        constexpr std::size_t places = static_cast<std::size_t>(C.precision);
        constexpr std::size_t whole = C.precision > 0 ? C.width - places - 1 : C.width;
        std::uint64_t digits = 0;
        bool negative = false;
        bool ok = blank_bytes(f, whole - 8) & plain_figure_word(load_word(f + whole - 8), &digits, &negative);
        if constexpr (C.precision > 0) {
            ok &= f[whole] == '.';
            for (std::size_t i = whole + 1; i < C.width; ++i) {
                const auto d = static_cast<unsigned char>(f[i] - '0');
                ok &= d < 10;
                digits = digits * 10 + d;
            }
        }
        // Below 2^23 every figure prints back through a float unchanged; a
        // longer one when the float read from it, times 10^P (exact in a
        // double), rounds half to even to the same digits, as the writer
        // rounds.
        const double v = static_cast<double>(digits) / static_cast<double>(powers_of_ten[places]);
        const double off = static_cast<double>(static_cast<float>(v)) * static_cast<double>(powers_of_ten[places]) -
                           static_cast<double>(digits);
        const bool exact = ((off < 0.5) & (off > -0.5)) | (((off == 0.5) | (off == -0.5)) & (digits % 2 == 0));
        return ok & ((digits < (std::uint64_t{1} << 23)) | exact);
    } else if constexpr (C.k == kind::word && C.member_size > C.width && C.width % 8 == 0 &&
                         std::endian::native == std::endian::little) {
        std::size_t n = 0;
        if (!plain_word_length<C.width>(f, &n)) return false;
        // Blanks after the word: the rest of the eight bytes it ends in,
        // then whole words of eight.
        std::size_t i = n & ~std::size_t{7};
        if (i == C.width) return true;
        std::uint64_t other = (load_word(f + i) ^ eight_blanks) & (~std::uint64_t{0} << (8 * (n & 7)));
        for (i += 8; i < C.width; i += 8) other |= load_word(f + i) ^ eight_blanks;
        return other == 0;
    } else if constexpr (C.k == kind::trim && C.member_size > 0) {
        return blank_bytes(f, C.width);
    } else if constexpr (C.k == kind::ch) {
        return *f != '\0';
    } else {
        return false;
    }
}

// Whether c is a counter column (12 wide, P decimals) that the vector check
// below reads.
constexpr bool vector_counter(const column& c)
{
    return c.k == kind::fixed && c.width == 12 && c.member_size == sizeof(float) && c.precision <= 3;
}

// How many bytes before a field at offset the vector check starts its
// sixteen, so that they stay inside a line of length bytes.
constexpr std::size_t load_shift(std::size_t offset, std::size_t length)
{
    return offset + 16 > length ? offset + 16 - length : 0;
}

#if defined(__SSE2__)

// Whether the 12 bytes of a counter at f, P decimals, are plainly the
// writer's: blanks, one to eight digits (no leading zero before another),
// the point and P digits, whose figure prints back through a float
// unchanged. The sixteen bytes read start Shift bytes before f, so that
// they stay inside the line. True only where column_plainly_written is
// true; a negative figure is left to it.
template <int P, std::size_t Shift>
[[gnu::always_inline]] inline bool counter_vector_written(const char* f)
{
    constexpr unsigned whole = P > 0 ? 11u - static_cast<unsigned>(P) : 12u;
    constexpr unsigned whole_bits = (1u << whole) - 1;
    constexpr unsigned digit_bits = 0xFFFu & ~(P > 0 ? 1u << whole : 0u);
    constexpr unsigned must_be_blank = whole > 8 ? (1u << (whole - 8)) - 1 : 0u;
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f - Shift));
    if constexpr (Shift > 0) v = _mm_srli_si128(v, Shift);
    const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t);
    const auto digits_at = static_cast<unsigned>(_mm_movemask_epi8(digit)) & 0xFFFu;
    const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) & whole_bits;
    const auto zeros_at = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(t, _mm_setzero_si128())));
    // Blanks in front (the ones the column must start with, not all of the
    // whole part) and digits everywhere else but at the point; the first
    // digit is no '0' unless it is the whole part's only one.
    bool ok = ((blanks & (blanks + 1)) == 0) & (digits_at == (digit_bits ^ blanks)) &
              (blanks - must_be_blank < whole_bits - must_be_blank) &
              ((zeros_at & (blanks + 1) & (whole_bits >> 1)) == 0);
    if constexpr (P > 0) ok &= f[whole] == '.';

    // The digits without the point, right-aligned in sixteen bytes, to one
    // figure: pairs, then fours, then eights.
    const __m128i x = _mm_and_si128(t, digit);
    __m128i y;
    if constexpr (P > 0)
        y = _mm_or_si128(_mm_srli_si128(_mm_slli_si128(x, 16 - whole), P),
                         _mm_slli_si128(_mm_srli_si128(x, whole + 1), 16 - P));
    else
        y = _mm_slli_si128(x, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(y, zero), _mm_set1_epi32(0x0001000A)),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(y, zero), _mm_set1_epi32(0x0001000A)));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));
    const std::uint64_t digits =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights))) * 100000000u +
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));

    // The figure prints back through a float when the float read from it,
    // times 10^P (exact in a double), rounds half to even to it, as the
    // writer rounds: the conversion to an integer rounds so.
    constexpr double scale = static_cast<double>(powers_of_ten[P]);
    const double back = static_cast<double>(static_cast<float>(static_cast<double>(digits) / scale)) * scale;
    return ok & (static_cast<std::uint64_t>(_mm_cvtsd_si64(_mm_set_sd(back))) == digits);
}
#endif

// Column I of the table Cols, lines of Length bytes, through the vector
// check when it is a counter; false for the other checks to decide.
template <const auto& Cols, std::size_t I, std::size_t Length>
[[gnu::always_inline]] inline bool column_quickly_written([[maybe_unused]] const char* text)
{
#if defined(__SSE2__)
    constexpr column C = Cols[I];
    constexpr std::size_t shift = load_shift(C.offset, Length);
    if constexpr (vector_counter(C) && C.offset + C.width <= Length && shift <= C.offset)
        return counter_vector_written<C.precision, shift>(text + C.offset);
#endif
    return false;
}

// Bit I set for each counter column I of the table Cols whose bytes the
// vector check finds plainly the writer's.
template <const auto& Cols, std::size_t N, std::size_t Length>
[[gnu::always_inline]] inline std::uint64_t counters_quickly_written(const char* text)
{
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        return (std::uint64_t{0} | ... |
                (column_quickly_written<Cols, I, Length>(text) ? std::uint64_t{1} << I : std::uint64_t{0}));
    }
    (std::make_index_sequence<N>{});
}

#if VELOR_COLUMNS_AVX2
inline const bool has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
// Whether line_as_written takes counters two at a time (a test sets it
// false to check the one-at-a-time road on a processor with AVX2).
inline bool counter_pairs = has_avx2;

// counter_vector_written for the counters at a and a + 12, both P
// decimals, in the two halves of one register; the second's sixteen bytes
// are read from ShiftB bytes before it. Bit 0 for the first, bit 1 for the
// second.
template <int P, std::size_t ShiftB>
[[gnu::target("avx2"), gnu::always_inline]] inline unsigned counter_pair_written(const char* a)
{
    constexpr unsigned whole = P > 0 ? 11u - static_cast<unsigned>(P) : 12u;
    constexpr auto twice = [](std::uint32_t m) { return m | m << 16; };
    constexpr std::uint32_t whole_bits = twice((1u << whole) - 1);
    constexpr std::uint32_t digit_bits = twice(0xFFFu & ~(P > 0 ? 1u << whole : 0u));
    constexpr std::uint32_t must_be_blank = twice(whole > 8 ? (1u << (whole - 8)) - 1 : 0u);
    constexpr std::uint32_t last_whole = twice(1u << (whole - 1));
    constexpr std::uint32_t not_last_whole = twice(((1u << whole) - 1) >> 1);
    constexpr std::uint32_t point = twice(P > 0 ? 1u << whole : 0u);
    constexpr std::uint32_t one_each = twice(1);
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 12 - ShiftB));
    if constexpr (ShiftB > 0) second = _mm_srli_si128(second, ShiftB);
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
    const __m256i t = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(9)), t);
    const auto digits_at = static_cast<std::uint32_t>(_mm256_movemask_epi8(digit)) & twice(0xFFFu);
    const auto blanks =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')))) & whole_bits;
    const auto zeros = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(t, _mm256_setzero_si256())));
    // The shape of counter_vector_written, each half on its own: a bit set
    // in a half is a reason its counter is not plainly written. No carry
    // crosses from one half into the other.
    std::uint32_t wrong = (blanks & (blanks + one_each)) | (digits_at ^ digit_bits ^ blanks) |
                          ((blanks & must_be_blank) ^ must_be_blank) | ((digits_at & last_whole) ^ last_whole) |
                          (zeros & (blanks + one_each) & not_last_whole);
    if constexpr (P > 0)
        wrong |=
            (static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('.')))) & point) ^
            point;

    const __m256i x = _mm256_and_si256(t, digit);
    __m256i y;
    if constexpr (P > 0)
        y = _mm256_or_si256(_mm256_srli_si256(_mm256_slli_si256(x, 16 - whole), P),
                            _mm256_slli_si256(_mm256_srli_si256(x, whole + 1), 16 - P));
    else
        y = _mm256_slli_si256(x, 4);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i pairs =
        _mm256_packs_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(y, zero), _mm256_set1_epi32(0x0001000A)),
                           _mm256_madd_epi16(_mm256_unpackhi_epi8(y, zero), _mm256_set1_epi32(0x0001000A)));
    const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    const __m256i eights = _mm256_madd_epi16(_mm256_packs_epi32(fours, fours), _mm256_set1_epi32(0x00012710));
    // The high and the low eight digits of both: [high 1, high 2, low 1, low 2].
    const __m128i halves = _mm_unpacklo_epi32(_mm256_castsi256_si128(eights), _mm256_extracti128_si256(eights, 1));
    const __m128d digits =
        _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(halves), _mm_set1_pd(1e8)), _mm_cvtepi32_pd(_mm_srli_si128(halves, 8)));
    const __m128d scale = _mm_set1_pd(static_cast<double>(powers_of_ten[P]));
    const __m128d back = _mm_mul_pd(_mm_cvtps_pd(_mm_cvtpd_ps(_mm_div_pd(digits, scale))), scale);
    const auto exact = static_cast<unsigned>(
        _mm_movemask_pd(_mm_cmpeq_pd(_mm_round_pd(back, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC), digits)));
    return exact & (((wrong & 0xFFFFu) == 0 ? 1u : 0u) | ((wrong >> 16) == 0 ? 2u : 0u));
}

// Whether counters I and I + 1 of Cols lie side by side for the pair check.
template <const auto& Cols, std::size_t I, std::size_t N, std::size_t Length>
constexpr bool counter_pair()
{
    if constexpr (I + 1 >= N) {
        return false;
    } else {
        constexpr column A = Cols[I];
        constexpr column B = Cols[I + 1];
        return vector_counter(A) && vector_counter(B) && A.precision == B.precision && B.offset == A.offset + 12 &&
               B.offset + B.width <= Length && load_shift(B.offset, Length) <= 12;
    }
}

// Whether any two counters of Cols lie side by side for the pair check.
template <const auto& Cols, std::size_t N, std::size_t Length>
constexpr bool has_counter_pair()
{
    return []<std::size_t... I>(std::index_sequence<I...>) { return (counter_pair<Cols, I, N, Length>() || ...); }
    (std::make_index_sequence<N>{});
}

// counters_quickly_written, two counters at a time, from column I on.
template <const auto& Cols, std::size_t N, std::size_t Length, std::size_t I = 0>
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t counters_quickly_written_avx2(const char* text)
{
    if constexpr (I >= N) {
        return 0;
    } else if constexpr (counter_pair<Cols, I, N, Length>()) {
        constexpr std::size_t shift = load_shift(Cols[I + 1].offset, Length);
        return std::uint64_t{counter_pair_written<Cols[I].precision, shift>(text + Cols[I].offset)} << I |
               counters_quickly_written_avx2<Cols, N, Length, I + 2>(text);
    } else {
        return (column_quickly_written<Cols, I, Length>(text) ? std::uint64_t{1} << I : std::uint64_t{0}) |
               counters_quickly_written_avx2<Cols, N, Length, I + 1>(text);
    }
}
#endif

// The verdict of line_as_written on line (of the right length, its
// columns in order), given the counters the vector check passed: every
// column is looked at, the verdicts taken together.
template <const auto& Cols, std::size_t N, std::size_t Length>
[[gnu::always_inline]] inline bool line_verdict(std::string_view line, std::uint64_t quick)
{
    const char* const text = line.data();
    constexpr auto end_of = [](std::size_t i) {
        return i == 0 ? std::size_t{0} : Cols[i - 1].offset + Cols[i - 1].width;
    };
    const bool columns = [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        return (true & ... &
                (blank_bytes(text + end_of(I), Cols[I].offset - end_of(I)) &&
                 (((quick >> I) & 1) != 0 || column_plainly_written<Cols, I>(text) ||
                  column_in_written_form(Cols[I], line.substr(Cols[I].offset, Cols[I].width)))));
    }
    (std::make_index_sequence<N>{});
    return columns && blank_bytes(text + end_of(N), Length - 1 - end_of(N));
}

}  // namespace written

// parse_line for the first N columns of the table Cols, lines of Length
// bytes: the same checks, the same record and status.
template <const auto& Cols, std::size_t N, std::size_t Length>
status_code read_line(void* rec, std::string_view line, int* bad_column)
{
    static_assert(Length > 0 && N <= std::size(Cols));
    if (line.size() != Length || line[Length - 1] != '\n') {
        if (bad_column) *bad_column = -1;
        return VELOR_ER_READERR;
    }
    auto* const base = static_cast<unsigned char*>(rec);
    const char* const text = line.data();
    status_code s = VELOR_ER_NORMAL;
    // Column by column in table order, up to the first that fails.
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        (void)((written::column_as_written<Cols, I, Length>(base, text) ||
                (s = parse_column(rec, Cols[I], line, bad_column)) == VELOR_ER_NORMAL) &&
               ...);
    }
    (std::make_index_sequence<N>{});
    return s;
}

#if VELOR_COLUMNS_AVX2
// line_as_written where the processor has AVX2.
template <const auto& Cols, std::size_t N, std::size_t Length>
[[gnu::target("avx2")]] bool line_as_written_avx2(std::string_view line)
{
    return written::line_verdict<Cols, N, Length>(line,
                                                  written::counters_quickly_written_avx2<Cols, N, Length>(line.data()));
}
#endif

// as_written for the first N columns of the table Cols, lines of Length
// bytes: the same verdict, each column first through the quick check of
// the forms the writer gives most figures and names.
template <const auto& Cols, std::size_t N, std::size_t Length>
bool line_as_written(std::string_view line)
{
    static_assert(Length > 0 && N <= std::size(Cols) && N <= 64);
    constexpr bool in_order = [] {
        std::size_t at = 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (Cols[i].offset < at || Cols[i].offset + Cols[i].width > Length - 1) return false;
            at = Cols[i].offset + Cols[i].width;
        }
        return true;
    }();
    if constexpr (!in_order) {
        return false;
    } else {
        if (line.size() != Length || line[Length - 1] != '\n') return false;
#if VELOR_COLUMNS_AVX2
        if constexpr (written::has_counter_pair<Cols, N, Length>())
            if (written::counter_pairs) return line_as_written_avx2<Cols, N, Length>(line);
#endif
        return written::line_verdict<Cols, N, Length>(line,
                                                      written::counters_quickly_written<Cols, N, Length>(line.data()));
    }
}

}  // namespace velor_columns
