#include "velor/columns.h"
#include "velor/vocabulary.h"
#include "column_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace velor_columns {

namespace {

long long largest_for(std::size_t width)
{
    long long v = 0;
    for (std::size_t i = 0; i < width && i < 18; ++i) v = v * 10 + 9;
    return v;
}

long long load_int(const void* p, std::size_t size, bool is_signed)
{
    switch (size) {
    case 1: {
        std::int8_t v;
        std::memcpy(&v, p, 1);
        return is_signed ? static_cast<long long>(v) : static_cast<long long>(static_cast<std::uint8_t>(v));
    }
    case 2: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return is_signed ? static_cast<long long>(v) : static_cast<long long>(static_cast<std::uint16_t>(v));
    }
    case 4: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return is_signed ? static_cast<long long>(v) : static_cast<long long>(static_cast<std::uint32_t>(v));
    }
    default: {
        std::int64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

bool store_int(void* p, std::size_t size, bool is_signed, long long v)
{
    auto fits = [&](long long lo, long long hi) { return v >= lo && v <= hi; };
    switch (size) {
    case 1:
        if (!(is_signed ? fits(INT8_MIN, INT8_MAX) : fits(0, UINT8_MAX))) return false;
        {
            std::int8_t x = static_cast<std::int8_t>(v);
            std::memcpy(p, &x, 1);
        }
        return true;
    case 2:
        if (!(is_signed ? fits(INT16_MIN, INT16_MAX) : fits(0, UINT16_MAX))) return false;
        {
            std::int16_t x = static_cast<std::int16_t>(v);
            std::memcpy(p, &x, 2);
        }
        return true;
    case 4:
        if (!(is_signed ? fits(INT32_MIN, INT32_MAX) : fits(0, UINT32_MAX))) return false;
        {
            std::int32_t x = static_cast<std::int32_t>(v);
            std::memcpy(p, &x, 4);
        }
        return true;
    default:
        if (!is_signed && v < 0) return false;
        {
            std::int64_t x = v;
            std::memcpy(p, &x, 8);
        }
        return true;
    }
}

double load_float(const void* p, std::size_t size)
{
    if (size == sizeof(float)) {
        float f;
        std::memcpy(&f, p, sizeof f);
        return f;
    }
    double d;
    std::memcpy(&d, p, sizeof d);
    return d;
}

void store_float(void* p, std::size_t size, double v)
{
    if (size == sizeof(float)) {
        float f = static_cast<float>(v);
        std::memcpy(p, &f, sizeof f);
    } else
        std::memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline std::string_view field(std::string_view line, std::size_t offset, std::size_t width)
{
    if (offset >= line.size()) return {};
    return line.substr(offset, std::min(width, line.size() - offset));
}

// Wide fields are mostly blanks: they are passed over eight at a time.
constexpr char eight_blanks[] = "        ";

// The first byte from p on (before end) that is not a blank, or end.
[[gnu::always_inline]] inline const char* skip_blanks(const char* p, const char* end)
{
    constexpr std::uint64_t blanks = 0x2020202020202020u;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t other = word ^ blanks;
        if (other != 0) {
            // The lowest byte in memory is the first one on a little-endian
            // machine; the general loop below covers any other.
            if constexpr (std::endian::native == std::endian::little) return p + std::countr_zero(other) / 8;
            break;
        }
        p += 8;
    }
    while (p < end && *p == ' ') ++p;
    return p;
}

std::string_view drop_blank_head(std::string_view s)
{
    while (s.size() >= 8 && std::memcmp(s.data(), eight_blanks, 8) == 0) s.remove_prefix(8);
    return s;
}

std::string_view drop_blank_tail(std::string_view s)
{
    while (s.size() >= 8 && std::memcmp(s.data() + s.size() - 8, eight_blanks, 8) == 0) s.remove_suffix(8);
    return s;
}

std::string_view strip(std::string_view s)
{
    s = drop_blank_head(s);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    s = drop_blank_tail(s);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

}  // namespace

void put_text(std::string& line, std::size_t offset, std::size_t width, std::string_view text)
{
    if (offset >= line.size()) return;
    width = std::min(width, line.size() - offset);
    const std::size_t n = std::min(width, text.size());
    if (n) std::memcpy(line.data() + offset, text.data(), n);
}

bool put_int(std::string& line, std::size_t offset, std::size_t width, long long value, bool zero_pad)
{
    bool clamped = false;
    long long hi = largest_for(width);
    long long lo = width > 1 ? -largest_for(width - 1) : 0;
    if (value > hi) {
        value = hi;
        clamped = true;
    }
    if (value < lo) {
        value = lo;
        clamped = true;
    }
    char buf[32];
    // Right-aligned in width as "%*lld" gives it; "%0*lld" fills with zeros
    // after the sign.
    char digits[sizeof buf];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    const auto n = static_cast<std::size_t>(end - digits);
    const std::size_t w = std::min(width, sizeof buf - 1);
    if (ec != std::errc() || n >= w) {
        std::memcpy(buf, digits, std::min(n, sizeof buf - 1));
        buf[std::min(n, sizeof buf - 1)] = '\0';
    } else if (!zero_pad) {
        std::memset(buf, ' ', w - n);
        std::memcpy(buf + (w - n), digits, n);
        buf[w] = '\0';
    } else {
        const std::size_t sign = value < 0 ? 1 : 0;
        if (sign) buf[0] = '-';
        std::memset(buf + sign, '0', w - n);
        std::memcpy(buf + sign + (w - n), digits + sign, n - sign);
        buf[w] = '\0';
    }
    put_text(line, offset, width, buf);
    return !clamped;
}

namespace {

constexpr std::uint64_t powers_of_ten[] = {1,
                                           10,
                                           100,
                                           1000,
                                           10000,
                                           100000,
                                           1000000,
                                           10000000,
                                           100000000,
                                           1000000000,
                                           10000000000,
                                           100000000000,
                                           1000000000000,
                                           10000000000000,
                                           100000000000000,
                                           1000000000000000,
                                           10000000000000000,
                                           100000000000000000,
                                           1000000000000000000};

// The digits of |value| rounded to precision decimals, as printf rounds them:
// the exact binary value times 10^precision, rounded half to even, in 128-bit
// integers. False when the value is not finite or out of this range.
bool scaled_digits(double value, int precision, std::uint64_t* scaled)
{
    if (!std::isfinite(value) || precision < 0 || precision > 9) return false;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);             // |value| = fraction * 2^exponent
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));  // exact
    const int shift = exponent - 53;
    using wide = unsigned __int128;
    const wide n = static_cast<wide>(mantissa) * powers_of_ten[precision];  // below 2^83
    wide q = 0;
    if (shift >= 0) {
        if (shift > 40) return false;
        q = n << shift;
    } else if (-shift < 100) {
        const int k = -shift;
        q = n >> k;
        const wide rest = n & ((static_cast<wide>(1) << k) - 1);
        const wide half = static_cast<wide>(1) << (k - 1);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    }  // else below 2^-17 of one unit: rounds to 0
    if (q >= powers_of_ten[18]) return false;
    *scaled = static_cast<std::uint64_t>(q);
    return true;
}

// "%*.*f" of value, right-aligned in width, when it fits; false otherwise
// (the caller then takes the printf road, which also handles the rest).
bool fixed_text(char* buf, std::size_t size, std::size_t width, int precision, double value)
{
    std::uint64_t scaled = 0;
    if (!scaled_digits(value, precision, &scaled)) return false;
    // Written from the last digit back: the decimals, the point, at least
    // one whole digit, the sign.
    char text[48];
    char* at = text + sizeof text;
    for (int i = 0; i < precision; ++i) {
        *--at = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    }
    if (precision > 0) *--at = '.';
    do {
        *--at = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    } while (scaled != 0);
    if (std::signbit(value)) *--at = '-';
    const auto n = static_cast<std::size_t>(text + sizeof text - at);
    if (n > width || width >= size) return false;
    std::memset(buf, ' ', width - n);
    std::memcpy(buf + (width - n), at, n);
    buf[width] = '\0';
    return true;
}

}  // namespace

void put_float(std::string& line, std::size_t offset, std::size_t width, int precision, double value, bool expo)
{
    char buf[512];
    if (!expo && precision >= 0 && fixed_text(buf, sizeof buf, width, precision, value)) {
        put_text(line, offset, width, buf);
        return;
    }
    int w = static_cast<int>(width);
    int n = std::snprintf(buf, sizeof buf, expo ? "%*.*e" : "%*.*f", w, precision, value);
    // Too wide for its column: the exponent form of the same width, with
    // as many digits as fit.
    for (int p = std::min(precision, w); (n < 0 || n > w) && p >= 0; --p)
        n = std::snprintf(buf, sizeof buf, "%*.*e", w, p, value);
    if (n < 0 || n > w) {
        std::string stars(width, '*');
        put_text(line, offset, width, stars);
        return;
    }
    put_text(line, offset, width, buf);
}

// The numbers read back: a plain decimal text is converted in place; any
// other text (a sign "+", a hexadecimal or out-of-range figure, an embedded
// NUL) takes the strtoll/strtod road, whose rules stand for every text.
bool get_int(std::string_view line, std::size_t offset, std::size_t width, long long* value)
{
    std::string_view s = strip(field(line, offset, width));
    if (s.empty()) return false;
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (ec == std::errc() && end == s.data() + s.size()) {
        *value = v;
        return true;
    }
    std::string tmp(s);
    char* stop = nullptr;
    errno = 0;
    v = std::strtoll(tmp.c_str(), &stop, 10);
    if (errno != 0 || stop == tmp.c_str() || *stop != '\0') return false;
    *value = v;
    return true;
}

namespace {

// A plain decimal of at most 15 significant digits ("-12.500"): its digits
// as an integer divided by a power of ten, both exact in a double, is the
// correctly rounded value, as strtod gives it. False for any other text.
bool short_decimal(std::string_view s, double* value)
{
    std::size_t i = 0;
    const bool negative = s[0] == '-';
    if (negative) ++i;
    std::uint64_t digits = 0;
    int count = 0;
    int places = -1;
    bool any = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.' && places < 0) {
            places = 0;
            continue;
        }
        if (c < '0' || c > '9') return false;
        any = true;
        if (digits != 0 || c != '0') ++count;
        if (count > 15) return false;
        digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
        if (places >= 0) ++places;
    }
    if (!any || places > 18) return false;
    double v = static_cast<double>(digits);
    // Most counters are zero: they need no division.
    if (places > 0 && digits != 0) v /= static_cast<double>(powers_of_ten[places]);
    *value = negative ? -v : v;
    return true;
}

}  // namespace

namespace {

// The field every fixed-point column writes: blanks, then [-]digits[.digits]
// up to the field's end, at most 15 digits. Read in one pass with the
// arithmetic of short_decimal (so to the same value); false for any other
// field, which then takes the general road.
bool blank_led_decimal(std::string_view s, double* value)
{
    const char* p = s.data();
    const char* const end = p + s.size();
    p = skip_blanks(p, end);
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    std::uint64_t digits = 0;
    const char* const first = p;
    while (p < end && static_cast<unsigned char>(*p - '0') < 10)
        digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
    std::ptrdiff_t total = p - first;
    int places = 0;
    if (p < end && *p == '.') {
        const char* const fraction = ++p;
        while (p < end && static_cast<unsigned char>(*p - '0') < 10)
            digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
        places = static_cast<int>(p - fraction);
        total += places;
    }
    if (p != end || total == 0 || total > 15) return false;
    double v = static_cast<double>(digits);
    if (places > 0 && digits != 0) v /= static_cast<double>(powers_of_ten[places]);
    *value = negative ? -v : v;
    return true;
}

}  // namespace

namespace {

// The length of the word at the front of s: up to the first blank, NUL or
// newline, as get_word reads it.
[[gnu::always_inline]] inline std::size_t word_length(std::string_view s)
{
    std::size_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; s.size() - n >= 8; n += 8)
            if (const std::size_t k = written::word_length<8>(s.data() + n); k < 8) return n + k;
    }
    while (n < s.size() && s[n] != ' ' && s[n] != '\0' && s[n] != '\n') ++n;
    return n;
}

}  // namespace

namespace {

// Whether s is blanks only (no NUL, tab or newline among them).
bool all_blank(std::string_view s) { return skip_blanks(s.data(), s.data() + s.size()) == s.data() + s.size(); }

// The field every integer column writes: blanks, then [-]digits up to the
// field's end, at most 18 digits. The value from_chars gives the same text;
// false for any other field, which then takes the general road.
bool blank_led_integer(std::string_view s, long long* value)
{
    const char* p = s.data();
    const char* const end = p + s.size();
    p = skip_blanks(p, end);
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    if (p == end || end - p > 18) return false;
    long long v = 0;
    for (; p < end; ++p) {
        const auto d = static_cast<unsigned char>(*p - '0');
        if (d >= 10) return false;
        v = v * 10 + d;
    }
    *value = negative ? -v : v;
    return true;
}

}  // namespace

bool get_float(std::string_view line, std::size_t offset, std::size_t width, double* value)
{
    if (blank_led_decimal(field(line, offset, width), value)) return true;
    std::string_view s = strip(field(line, offset, width));
    if (s.empty()) return false;
    if (short_decimal(s, value)) return true;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && end == s.data() + s.size()) {
        *value = v;
        return true;
    }
    std::string tmp(s);
    char* stop = nullptr;
    v = std::strtod(tmp.c_str(), &stop);
    if (stop == tmp.c_str() || *stop != '\0') return false;
    *value = v;
    return true;
}

void get_word(std::string_view line, std::size_t offset, std::size_t width, char* dst, std::size_t cap)
{
    if (cap == 0) return;
    std::string_view s = field(line, offset, width);
    velor_copy_text(dst, cap, s.substr(0, word_length(s)));
}

void get_trim(std::string_view line, std::size_t offset, std::size_t width, char* dst, std::size_t cap)
{
    if (cap == 0) return;
    std::string_view s = field(line, offset, width);
    if (const void* z = std::memchr(s.data(), '\0', s.size()))
        s = s.substr(0, static_cast<std::size_t>(static_cast<const char*>(z) - s.data()));
    s = drop_blank_tail(s);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.remove_suffix(1);
    velor_copy_text(dst, cap, s);
}

void append_line(std::string& out, const void* rec, const layout& lay, int* clamped)
{
    out += format_line(rec, lay, clamped);
}

namespace {

// One column of rec into line at at + the column's offset; false when an
// integer was clamped to its column.
bool put_column(std::string& line, std::size_t at, const column& c, const unsigned char* base)
{
    const unsigned char* m = base + c.member_offset;
    const std::size_t offset = at + c.offset;
    switch (c.k) {
    case kind::sint:
    case kind::uint: return put_int(line, offset, c.width, load_int(m, c.member_size, c.k == kind::sint), c.zero_pad);
    case kind::fixed:
    case kind::expo:
        put_float(line, offset, c.width, c.precision, load_float(m, c.member_size), c.k == kind::expo);
        break;
    case kind::word:
    case kind::trim: {
        const char* text = reinterpret_cast<const char*>(m);
        put_text(line, offset, c.width, velor_field_view(text, c.member_size));
        break;
    }
    case kind::ch: {
        char ch = static_cast<char>(*m);
        if (ch == '\0') ch = ' ';
        put_text(line, offset, 1, std::string_view(&ch, 1));
        break;
    }
    case kind::fill: {
        std::size_t len = c.fill_text ? std::strlen(c.fill_text) : 0;
        for (std::size_t i = 0; len && i < c.width; i += len)
            put_text(line, offset + i, std::min<std::size_t>(len, c.width - i), c.fill_text);
        break;
    }
    }
    return true;
}

}  // namespace

std::string format_line(const void* rec, const layout& lay, int* clamped)
{
    std::string line(lay.length, ' ');
    if (!line.empty()) line.back() = '\n';
    const auto* base = static_cast<const unsigned char*>(rec);
    int clamps = 0;
    for (const column& c : lay.columns)
        if (!put_column(line, 0, c, base)) ++clamps;
    if (clamped) *clamped += clamps;
    return line;
}

void put_members(std::string& line, std::size_t at, const void* rec, const layout& lay, std::size_t member_from,
                 std::size_t member_to)
{
    const auto* base = static_cast<const unsigned char*>(rec);
    for (const column& c : lay.columns) {
        if (c.k == kind::fill || c.member_offset < member_from || c.member_offset >= member_to) continue;
        if (at + c.offset >= line.size()) continue;
        // A text shorter than the one it replaces leaves blanks behind it.
        std::memset(line.data() + at + c.offset, ' ', std::min<std::size_t>(c.width, line.size() - at - c.offset));
        put_column(line, at, c, base);
    }
}

namespace {

// The largest value of an integer member, and the smallest.
bool fits_member(long long v, std::size_t size, bool is_signed)
{
    if (!is_signed && v < 0) return false;
    switch (size) {
    case 1: return is_signed ? v >= INT8_MIN && v <= INT8_MAX : v <= UINT8_MAX;
    case 2: return is_signed ? v >= INT16_MIN && v <= INT16_MAX : v <= UINT16_MAX;
    case 4: return is_signed ? v >= INT32_MIN && v <= INT32_MAX : v <= static_cast<long long>(UINT32_MAX);
    default: return true;
    }
}

// The digits of s, as put_int or the fixed form writes a figure: an
// optional '-', then digits without a leading zero (a lone "0" before the
// point or at the end is one); with places >= 0 a point and exactly that
// many decimals follow. *digits is the figure without its point.
bool plain_figure(std::string_view s, int places, bool* negative, std::uint64_t* digits)
{
    std::size_t i = 0;
    *negative = !s.empty() && s[0] == '-';
    if (*negative) ++i;
    const std::size_t whole_start = i;
    std::uint64_t v = 0;
    int count = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (++count > 18) return false;
        v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
    }
    const std::size_t whole = i - whole_start;
    if (whole == 0 || (whole > 1 && s[whole_start] == '0')) return false;
    if (places > 0) {
        if (i >= s.size() || s[i] != '.') return false;
        ++i;
        if (s.size() - i != static_cast<std::size_t>(places)) return false;
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9' || ++count > 18) return false;
            v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
        }
    }
    if (i != s.size()) return false;
    *digits = v;
    return true;
}

// An integer column as put_int writes the value get_int reads from it:
// right-aligned without leading zeros, or, zero-padded, a sign and zeros
// filling the column in front of the digits.
bool int_as_written(std::string_view col, const column& c)
{
    bool negative = false;
    std::uint64_t digits = 0;
    if (c.zero_pad) {
        negative = !col.empty() && col[0] == '-';
        const std::string_view figure = col.substr(negative ? 1 : 0);
        if (figure.empty() || figure.size() > 18) return false;
        for (const char ch : figure) {
            if (ch < '0' || ch > '9') return false;
            digits = digits * 10 + static_cast<std::uint64_t>(ch - '0');
        }
    } else {
        std::size_t lead = 0;
        while (lead < col.size() && col[lead] == ' ') ++lead;
        if (!plain_figure(col.substr(lead), -1, &negative, &digits)) return false;
    }
    if (negative && digits == 0) return false;  // "-0" is written back as "0"
    const long long v = negative ? -static_cast<long long>(digits) : static_cast<long long>(digits);
    return fits_member(v, c.member_size, c.k == kind::sint);
}

// A fixed float column as put_float writes the value get_float reads from
// it: blanks, an optional '-', the whole digits without a leading zero, the
// point and the column's decimals, read from the right. A figure below 2^23
// (the point left out) prints back through a float unchanged; a longer one
// is read and printed again.
bool fixed_as_written(std::string_view col, const column& c)
{
    const int places = c.precision;
    if (places > 9 || col.empty()) return false;
    std::size_t i = col.size();
    std::uint64_t digits = 0;
    std::uint64_t scale = 1;
    for (int k = 0; k < places; ++k) {
        const char ch = col[--i];
        if (ch < '0' || ch > '9' || i == 0) return false;
        digits += scale * static_cast<std::uint64_t>(ch - '0');
        scale *= 10;
    }
    if (places > 0 && col[--i] != '.') return false;
    const std::size_t whole_end = i;
    while (i > 0 && col[i - 1] >= '0' && col[i - 1] <= '9') {
        if (scale >= powers_of_ten[15]) return false;
        digits += scale * static_cast<std::uint64_t>(col[--i] - '0');
        scale *= 10;
    }
    const std::size_t whole = whole_end - i;
    if (whole == 0 || (whole > 1 && col[i] == '0')) return false;
    if (i > 0 && col[i - 1] == '-') {
        if (c.counter) return false;  // a counter is never negative
        --i;
    }
    for (std::size_t k = 0; k < i; ++k)
        if (col[k] != ' ') return false;
    if (digits < (std::uint64_t{1} << 23)) return true;
    // Read as get_float reads it and stored as the member keeps it ...
    double v = static_cast<double>(digits) / static_cast<double>(powers_of_ten[places]);
    if (c.member_size == sizeof(float) && places <= 8) {
        // ... then a float times 10^places is exact in a double, and
        // rounding it half to even is how the writer rounds.
        const double scaled = static_cast<double>(static_cast<float>(v)) * static_cast<double>(powers_of_ten[places]);
        return std::nearbyint(scaled) == static_cast<double>(digits);
    }
    if (c.member_size == sizeof(float)) v = static_cast<float>(v);
    std::uint64_t again = 0;
    return scaled_digits(v, places, &again) && again == digits;
}

}  // namespace

bool column_in_written_form(const column& c, std::string_view col)
{
    switch (c.k) {
    case kind::sint:
    case kind::uint: return int_as_written(col, c);
    case kind::fixed: return fixed_as_written(col, c);
    case kind::expo: return false;
    case kind::word: {
        std::size_t n = 0;
        while (n < col.size() && col[n] != ' ' && col[n] != '\0' && col[n] != '\n') ++n;
        return c.member_size != 0 && n + 1 <= c.member_size && all_blank(col.substr(n));
    }
    case kind::trim: {
        if (std::memchr(col.data(), '\0', col.size()) || std::memchr(col.data(), '\n', col.size())) return false;
        std::string_view text = drop_blank_tail(col);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        return c.member_size != 0 && text.size() + 1 <= c.member_size;
    }
    case kind::ch: return col[0] != '\0';
    case kind::fill: {
        const std::size_t len = c.fill_text ? std::strlen(c.fill_text) : 0;
        for (std::size_t i = 0; i < c.width; ++i)
            if (col[i] != (len ? c.fill_text[i % len] : ' ')) return false;
        return true;
    }
    }
    return false;
}

bool as_written(const layout& lay, std::string_view line, counter_road road)
{
    if (lay.written) return lay.written(line, road);
    if (line.size() != lay.length || lay.length == 0 || line.back() != '\n') return false;
    std::size_t at = 0;
    for (const column& c : lay.columns) {
        if (c.offset < at || c.offset + c.width > lay.length - 1) return false;
        if (!all_blank(line.substr(at, c.offset - at))) return false;
        if (!column_in_written_form(c, line.substr(c.offset, c.width))) return false;
        at = c.offset + c.width;
    }
    return all_blank(line.substr(at, lay.length - 1 - at));
}

namespace {

// A counter column of line: its value when the text is one the writer
// prints for a finite figure that is not negative (its fixed form, or the
// exponent form of the same width for a figure too wide for it); false for
// any other text, which no writer of the file has written.
bool read_counter(const column& c, std::string_view line, double* value)
{
    const char* const f = c.offset + c.width <= line.size() ? line.data() + c.offset : nullptr;
    if (f == nullptr) return false;
    const std::string_view col(f, c.width);
    double v = 0;
    // The writer's common form: the figure, and its value, as the
    // compiled reader takes them.
    if (c.width == 12 && c.precision == 3 && written::decimal<12, 3>(f, &v) && fixed_as_written(col, c)) {
        *value = v;
        return true;
    }
    if (c.width == 12 && c.precision == 2 && written::decimal<12, 2>(f, &v) && fixed_as_written(col, c)) {
        *value = v;
        return true;
    }
    if (!blank_led_decimal(col, &v) && !get_float(line, c.offset, c.width, &v)) return false;
    // As the member keeps it, then printed again as the writer prints it.
    const double kept = c.member_size == sizeof(float) ? static_cast<double>(static_cast<float>(v)) : v;
    if (!std::isfinite(kept) || std::signbit(kept)) return false;
    std::string again(c.width, ' ');
    put_float(again, 0, c.width, c.precision, kept, false);
    if (again != col) return false;
    *value = v;
    return true;
}

}  // namespace

status_code parse_column(void* rec, const column& c, std::string_view line, int* bad_column)
{
    unsigned char* m = static_cast<unsigned char*>(rec) + c.member_offset;
    // The counter and map row columns of the record files first, in the
    // writer's own form.
    const char* const f = c.offset + c.width <= line.size() ? line.data() + c.offset : nullptr;
    switch (c.k) {
    case kind::sint:
    case kind::uint: {
        long long v = 0;
        if (!(f && c.width == 12 && written::integer<12>(f, &v)) &&
            !blank_led_integer(field(line, c.offset, c.width), &v) && !get_int(line, c.offset, c.width, &v)) {
            if (bad_column) *bad_column = c.offset;
            return VELOR_ER_INTEGERERR;
        }
        if (!store_int(m, c.member_size, c.k == kind::sint, v)) {
            if (bad_column) *bad_column = c.offset;
            return VELOR_ER_INTEGERERR;
        }
        break;
    }
    case kind::fixed:
    case kind::expo: {
        double v = 0;
        if (c.counter) {
            if (!read_counter(c, line, &v)) {
                if (bad_column) *bad_column = c.offset;
                return VELOR_ER_FLOATERR;
            }
            store_float(m, c.member_size, v);
            break;
        }
        const bool fixed12 = f && c.k == kind::fixed && c.width == 12;
        if (!(fixed12 && c.precision == 3 && written::decimal<12, 3>(f, &v)) &&
            !(fixed12 && c.precision == 2 && written::decimal<12, 2>(f, &v)) &&
            !blank_led_decimal(field(line, c.offset, c.width), &v) && !get_float(line, c.offset, c.width, &v)) {
            if (bad_column) *bad_column = c.offset;
            return VELOR_ER_FLOATERR;
        }
        store_float(m, c.member_size, v);
        break;
    }
    case kind::word: get_word(line, c.offset, c.width, reinterpret_cast<char*>(m), c.member_size); break;
    case kind::trim:
        // Most grouping and description columns are left blank.
        if (c.member_size > 0 && all_blank(field(line, c.offset, c.width)))
            std::memset(m, 0, c.member_size);
        else
            get_trim(line, c.offset, c.width, reinterpret_cast<char*>(m), c.member_size);
        break;
    case kind::ch: *m = static_cast<unsigned char>(line[c.offset]); break;
    case kind::fill: break;
    }
    return VELOR_ER_NORMAL;
}

status_code parse_line(void* rec, const layout& lay, std::string_view line, int* bad_column)
{
    if (lay.read) return lay.read(rec, line, bad_column);
    if (line.size() != lay.length || (lay.length && line.back() != '\n')) {
        if (bad_column) *bad_column = -1;
        return VELOR_ER_READERR;
    }
    for (const column& c : lay.columns)
        if (const status_code s = parse_column(rec, c, line, bad_column); s != VELOR_ER_NORMAL) return s;
    return VELOR_ER_NORMAL;
}

}  // namespace velor_columns
