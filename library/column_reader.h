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
#include "velor/field_readers.h"
#include "counter_check.h"
#if defined(__SSE2__)
#include <emmintrin.h>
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

// Whether all eight bytes are digits: the library's one word test.
[[gnu::always_inline]] inline bool eight_digits(std::uint64_t w) { return velor_eight_digits(w); }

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

// A fixed column of width W with P decimals (a float member) exactly as
// the writer prints a figure: blanks, an optional '-', the whole digits
// without a leading zero, the point and the decimals, a figure that prints
// back through a float unchanged. Gives the figure's digits without the
// point and its sign; false for the general check to decide.
template <std::size_t W, int P>
[[gnu::always_inline]] inline bool plain_fixed(const char* f, std::uint64_t* figure, bool* negative)
{
    constexpr std::size_t places = static_cast<std::size_t>(P);
    constexpr std::size_t whole = P > 0 ? W - places - 1 : W;
    std::uint64_t digits = 0;
    bool ok = blank_bytes(f, whole - 8) & plain_figure_word(load_word(f + whole - 8), &digits, negative);
    if constexpr (P > 0) {
        ok &= f[whole] == '.';
        for (std::size_t i = whole + 1; i < W; ++i) {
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
    *figure = digits;
    return ok & ((digits < (std::uint64_t{1} << 23)) | exact);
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
            if constexpr (C.counter) {
                // Only the writer's own text of a figure that is not
                // negative reads as a counter; any other the general
                // reader refuses.
                std::uint64_t digits = 0;
                bool negative = false;
                if (is_zero_text<C.width, C.precision>(f)) {
                    v = 0.0;
                } else {
                    if (!plain_fixed<C.width, C.precision>(f, &digits, &negative) || negative) return false;
                    v = static_cast<double>(digits);
                    if (C.precision > 0 && digits != 0) v /= static_cast<double>(powers_of_ten[C.precision]);
                }
            } else if (!decimal<C.width, C.precision>(f, &v)) {
                return false;
            }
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
        std::uint64_t digits = 0;
        bool negative = false;
        const bool plain = plain_fixed<C.width, C.precision>(f, &digits, &negative);
        // A counter is never negative.
        return plain & !(C.counter & negative);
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
// reads.
constexpr bool vector_counter(const column& c)
{
    return c.k == kind::fixed && c.width == 12 && c.member_size == sizeof(float) && c.precision <= 3;
}

// How many vector counters of Cols, from column I on, lie side by side
// with the decimals of column I: the run the vector check takes in one call.
template <const auto& Cols, std::size_t I, std::size_t N>
constexpr std::size_t counter_run()
{
    if (!vector_counter(Cols[I])) return 0;
    std::size_t n = 1;
    while (I + n < N && vector_counter(Cols[I + n]) && Cols[I + n].precision == Cols[I].precision &&
           Cols[I + n].offset == Cols[I + n - 1].offset + 12)
        ++n;
    return n;
}

// Whether column I of Cols starts a run of counters (no counter of its
// run before it).
template <const auto& Cols, std::size_t I>
constexpr bool starts_counter_run()
{
    if (!vector_counter(Cols[I])) return false;
    if constexpr (I == 0) {
        return true;
    } else {
        constexpr column before = Cols[I - 1];
        return !(vector_counter(before) && before.precision == Cols[I].precision &&
                 Cols[I].offset == before.offset + 12);
    }
}

// Bit I set for each counter column I of the table Cols whose bytes the
// vector check on road finds plainly the writer's.
template <const auto& Cols, std::size_t N, std::size_t Length>
[[gnu::always_inline]] inline std::uint64_t counters_quickly_written(const char* text, counter_road road)
{
    if (road == counter_road::scalar) return 0;
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        const auto run_at = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) -> std::uint64_t {
            if constexpr (starts_counter_run<Cols, J>()) {
                constexpr column C = Cols[J];
                return counters_plainly_written(text + C.offset, counter_run<Cols, J, N>(), Length - C.offset,
                                                C.precision, road)
                       << J;
            } else {
                return 0;
            }
        };
        return (std::uint64_t{0} | ... | run_at(std::integral_constant<std::size_t, I>{}));
    }
    (std::make_index_sequence<N>{});
}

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

// as_written for the first N columns of the table Cols, lines of Length
// bytes: the same verdict, each column first through the quick check of
// the forms the writer gives most figures and names.
template <const auto& Cols, std::size_t N, std::size_t Length>
bool line_as_written(std::string_view line, counter_road road)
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
        return written::line_verdict<Cols, N, Length>(
            line, written::counters_quickly_written<Cols, N, Length>(line.data(), road));
    }
}

}  // namespace velor_columns
