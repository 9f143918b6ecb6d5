// Readers of length-prefixed fields, and the one zero-filling allocation
// routine.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include "velor/status.h"

// A length-prefixed field is three decimal digits of length N followed by N
// characters ("005hello"). Each reader takes the cursor (the first length
// digit of the field, inside a NUL-terminated text) and stores the cursor of
// the following field in *next (cursor + 3 + N). The record text is never
// changed; the value and *next are written only on success.
//
// A length below 0, a length beyond the end of the text, or a text ending
// inside the three digits prints the reader's status (no arguments) and
// returns it. A length of 0 is an error for the integer readers only.
//
// Integers convert like a decimal integer conversion (white space, sign,
// digits up to the first other character; no digits gives 0); a value beyond
// the 32-bit range is refused with the reader's status.
status_code velor_get_integer(std::int32_t* value, const char* cursor, const char** next);       // INTEGERERR
status_code velor_get_long_integer(std::int32_t* value, const char* cursor, const char** next);  // LONGERR
// Converts like a decimal floating-point conversion; a value that is not a
// finite four-byte float (overflow, "inf", "nan") is FLOATERR.
status_code velor_get_float(float* value, const char* cursor, const char** next);  // FLOATERR
// Copies the N characters and a NUL into buffer, which holds capacity bytes;
// a field that does not fit (N + 1 > capacity) is STRINGERR.
status_code velor_get_string(char* buffer, std::size_t capacity, const char* cursor, const char** next);

template <std::size_t N>
status_code velor_get_string(char (&buffer)[N], const char* cursor, const char** next)
{
    return velor_get_string(buffer, N, cursor, next);
}

// The length of a field from its three length characters when each of
// them is a decimal digit ("028" is 28); false for any other bytes. Each
// digit is tested on its own: an OR of the three values would refuse
// lengths such as 28, whose digits share no bits yet OR to more than 9.
inline bool velor_three_digit_length(const char* p, std::size_t* n)
{
    const unsigned a = static_cast<unsigned>(static_cast<unsigned char>(p[0])) - '0';
    const unsigned b = static_cast<unsigned>(static_cast<unsigned char>(p[1])) - '0';
    const unsigned c = static_cast<unsigned>(static_cast<unsigned char>(p[2])) - '0';
    if (a > 9 || b > 9 || c > 9) return false;
    *n = a * 100 + b * 10 + c;
    return true;
}

// The three length characters at p and the byte after them (four bytes
// within the text), read as one word with '0' taken from each of the
// three, the first character in the lowest byte. A length character is a
// digit when, and only when, its byte is then 0 to 9.
[[gnu::always_inline]] inline std::uint32_t velor_length_word(const char* p)
{
    std::uint32_t w = 0;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return w ^ 0x00303030u;
}

// A length byte of velor_length_word's is above 9 when its high bit is
// set in velor_length_marks: its own high bit, or the one adding 0x76 sets
// in a byte of 10 to 127. Adding carries out of a byte only when its high
// bit marks it already, so each byte is marked on its own, and the marks
// of many lengths may be gathered with OR and their high bits tested once.
inline constexpr std::uint32_t velor_length_high_bits = 0x00808080u;

[[gnu::always_inline]] inline std::uint32_t velor_length_marks(std::uint32_t t) { return t | (t + 0x00767676u); }

// The length from velor_length_word's bytes when they are digits (0 to 9
// each), as velor_three_digit_length gives it. A split's every step waits
// on the length before it, and a field is seldom 100 characters long: the
// hundreds are added on a road of their own, off the path from one length
// to the next. The tens and ones come from one product: t times 2561 (10
// times 256, and 1) puts tens * 10 + ones in its third byte, since the
// bytes below it (hundreds, and hundreds * 10 + tens) stay below 256 and
// carry nothing up, and the fourth byte and every higher product lands
// above it.
[[gnu::always_inline]] inline std::size_t velor_length_size(std::uint32_t t)
{
    std::size_t size = ((t * 2561u) >> 16) & 0xFFu;
    if ((t & 0xFFu) != 0) [[unlikely]]
        size += (t & 0xFFu) * 100;
    return size;
}

// Whether every byte of a word (eight characters loaded as one) is a
// decimal digit: its high half is 3 and adding 6 leaves it 3. No byte
// carries into the next when every high half is 3, and any other word
// fails the first test whatever the carries make of the second.
[[gnu::always_inline]] inline bool velor_eight_digits(std::uint64_t w)
{
    constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0ull;
    constexpr std::uint64_t threes = 0x3030303030303030ull;
    return (w & high) == threes && ((w + 0x0606060606060606ull) & high) == threes;
}

// Whether the 14 characters at p are all decimal digits (a stamp's own
// form), read as two overlapping words.
inline bool velor_fourteen_digits(const char* p)
{
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, p, sizeof head);
    std::memcpy(&tail, p + 14 - sizeof tail, sizeof tail);
    return velor_eight_digits(head) && velor_eight_digits(tail);
}

// A field text of an optional minus and 1 to 18 digits, converted without
// a copy; false for any other text (the readers convert that with strtoll).
inline bool velor_plain_integer(std::string_view text, long long* v)
{
    std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() - i > 18) return false;
    long long r = 0;
    for (std::size_t k = i; k < text.size(); ++k) {
        const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(text[k])) - '0';
        if (d > 9) return false;
        r = r * 10 + d;
    }
    *v = i ? -r : r;
    return true;
}

// The powers of ten a plain decimal's digits are divided by, each exact.
inline constexpr double velor_decimal_powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A field text of an optional minus, digits and an optional point with
// digits, 1 to 15 digits: the digits as an integer divided by the power of
// ten is then one correctly rounded division of two exact doubles, the same
// double as strtod gives. False for any other text (the readers convert
// that with strtod).
inline bool velor_plain_decimal(std::string_view text, double* v)
{
    const auto& powers = velor_decimal_powers;
    const std::size_t n = text.size();
    std::size_t i = n > 0 && text[0] == '-' ? 1 : 0;
    if (n - i > 16) return false;  // more than 15 digits and a point
    const auto digit = [&text](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(text[at])) - '0';
    };
    long long mantissa = 0;
    const std::size_t whole_from = i;
    for (; i < n && digit(i) <= 9; ++i) mantissa = mantissa * 10 + digit(i);
    std::size_t digits = i - whole_from;
    std::size_t decimals = 0;
    if (i < n && text[i] == '.') {
        const std::size_t fraction_from = ++i;
        for (; i < n && digit(i) <= 9; ++i) mantissa = mantissa * 10 + digit(i);
        decimals = i - fraction_from;
        digits += decimals;
    }
    if (i != n || digits == 0 || digits > 15) return false;
    // Dividing by 1 gives the mantissa itself, and dividing +0 by a power
    // of ten gives +0: both skip the division (which costs more than the
    // rest of the conversion), with the same double.
    const double m = static_cast<double>(mantissa);
    const double d = decimals == 0 || mantissa == 0 ? m : m / powers[decimals];
    *v = text[0] == '-' ? -d : d;
    return true;
}

// The number of eight decimal digits, one to a byte as their values (0 to
// 9), the first digit in the lowest byte: pairs, then fours, then the
// eight are joined by multiplying, each step adding neighbours weighted by
// their powers of ten.
[[gnu::always_inline]] inline std::uint32_t velor_eight_digit_value(std::uint64_t digits)
{
    digits = (digits * 2561) >> 8;
    digits = ((digits & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    return static_cast<std::uint32_t>(((digits & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32);
}

// velor_plain_decimal for a text of n bytes, 1 to 8, given as the word its
// first eight bytes load as (the bytes after the n are ignored, whatever
// they hold): the same answer and the same double, found without a walk
// of the text's characters. The text's digits are read as one number
// once its point is taken out; a text whose fraction is all zeros is its
// whole part exactly, which spares the division. False for n of 0 or
// above 8, as for every text velor_plain_decimal refuses.
[[gnu::always_inline]] inline bool velor_plain_decimal_word(std::uint64_t w, std::size_t n, double* v)
{
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    constexpr std::uint64_t zeros = 0x3030303030303030ull;
    constexpr unsigned minus = '-' ^ '0';
    constexpr unsigned point = '.' ^ '0';
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    if (n == 0 || n > 8) return false;
    const bool negative = (w & 0xFFu) == '-';
    // Each byte as its digit's value, the text moved up to end in the
    // highest byte: the bytes below it, and a leading minus, are zeros,
    // leading digits of no weight. A byte of any other character, and
    // only such a byte, has its high bit set in other (no carries: the
    // high bits are taken out before adding).
    std::uint64_t x = (w ^ zeros ^ (negative ? minus : 0u)) << (8 * (8 - n));
    const std::uint64_t other = (((x & ~highs) + 0x7676767676767676ull) | x) & highs;
    std::size_t count = n - (negative ? 1 : 0);
    std::size_t decimals = 0;
    if (other != 0) {
        if ((other & (other - 1)) != 0) return false;  // two characters other than digits
        const unsigned at = static_cast<unsigned>(std::countr_zero(other)) - 7;
        if (((x >> at) & 0xFFu) != point) return false;
        const std::uint64_t whole = (std::uint64_t{1} << at) - 1;
        x = ((x & whole) << 8) | (x & (~whole << 8));  // the whole part moved up over the point
        --count;
        decimals = 7 - at / 8;
    }
    if (count == 0) return false;
    if (decimals != 0 && (x >> (8 * (8 - decimals))) == 0) {
        x <<= 8 * decimals;  // a fraction of zeros: the whole part alone
        decimals = 0;
    }
    const std::uint32_t mantissa = velor_eight_digit_value(x);
    const double m = static_cast<double>(mantissa);
    const double d = decimals == 0 || mantissa == 0 ? m : m / velor_decimal_powers[decimals];
    *v = negative ? -d : d;
    return true;
}

// The same readers over one whole fields text, measured once (up to its
// first NUL, within capacity bytes): a field must end at or before the
// text's end, which spares every read a search of its field. Each read
// prints and returns the reader's status like the function of the same
// kind above and moves on to the next field only on success.
//
// A record's fields are read by the million: a field of three length
// digits whose text is a plain number, or a text that fits, is read here
// in line; any other field (and every failure) takes the general road,
// which reads it from the start as the functions above do.
class velor_field_cursor {
public:
    velor_field_cursor(const char* text, std::size_t capacity);
    template <std::size_t N>
    explicit velor_field_cursor(const char (&text)[N]) : velor_field_cursor(text, N)
    {
    }

    // As velor_get_integer and velor_get_long_integer.
    status_code integer(std::int32_t* value) { return integer_field(value, VELOR_ER_INTEGERERR); }
    status_code long_integer(std::int32_t* value) { return integer_field(value, VELOR_ER_LONGERR); }

    // As velor_get_float.
    status_code real(float* value)
    {
        std::string_view text;
        double d = 0;
        if (!plain_field(&text) || !velor_plain_decimal(text, &d)) return general_real(value);
        // Fifteen digits at most: always a finite float.
        if (value) *value = static_cast<float>(d);
        at_ = text.data() + text.size();
        return VELOR_ER_NORMAL;
    }

    // As velor_get_string.
    status_code text(char* buffer, std::size_t capacity)
    {
        std::string_view text;
        if (!buffer || !plain_field(&text) || text.size() + 1 > capacity) return general_text(buffer, capacity);
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        at_ = text.data() + text.size();
        return VELOR_ER_NORMAL;
    }
    template <std::size_t N>
    status_code text(char (&buffer)[N])
    {
        return text(buffer, N);
    }

private:
    // The field at the cursor when its length is three digits and it ends
    // within the text; false otherwise.
    bool plain_field(std::string_view* text) const
    {
        std::size_t n = 0;
        if (end_ - at_ < 3 || !velor_three_digit_length(at_, &n)) return false;
        if (n > static_cast<std::size_t>(end_ - at_ - 3)) return false;
        *text = std::string_view(at_ + 3, n);
        return true;
    }

    status_code integer_field(std::int32_t* value, status_code error)
    {
        std::string_view text;
        long long v = 0;
        // Nine characters at most: always within 32 bits.
        if (!plain_field(&text) || text.size() > 9 || !velor_plain_integer(text, &v))
            return general_integer(value, error);
        if (value) *value = static_cast<std::int32_t>(v);
        at_ = text.data() + text.size();
        return VELOR_ER_NORMAL;
    }

    status_code general_integer(std::int32_t* value, status_code error);
    status_code general_real(float* value);
    status_code general_text(char* buffer, std::size_t capacity);
    status_code step(status_code st);

    const char* at_;
    const char* end_;
    const char* behind_ = nullptr;
};

// Allocates size bytes filled with zeros (the caller releases them with
// free). On failure prints VELOR_ER_MEMALLOC and returns it; *address is
// not written then.
status_code velor_get_memory(void** address, std::size_t size);

template <typename T>
status_code velor_get_memory(T** address, std::size_t size)
{
    void* p = nullptr;
    const status_code st = velor_get_memory(&p, size);
    if (st == VELOR_ER_NORMAL) *address = static_cast<T*>(p);
    return st;
}

// An empty placeholder.
void velor_dummy_1();
