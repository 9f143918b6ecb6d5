// The in-line decimal conversion of the field readers, against the plain
// conversion it stands for (the digits as an integer, divided by the power
// of ten), bit for bit: every short text over digits, point, minus and a
// bad character, and the long texts at its limits; and a field's three
// length characters read as one word, against their digits one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include "velor/field_readers.h"

namespace {

// The conversion written plainly, dividing every time.
bool divided_decimal(std::string_view text, double* v)
{
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    long long mantissa = 0;
    std::size_t digits = 0;
    std::size_t decimals = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10 + (c - '0');
            ++digits;
            if (point) ++decimals;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
        if (digits > 15) return false;
    }
    if (digits == 0) return false;
    const double d = static_cast<double>(mantissa) / powers[decimals];
    *v = text[0] == '-' ? -d : d;
    return true;
}

std::uint64_t bits_of(double d)
{
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

void expect_same(const std::string& text)
{
    double want = 12345.0;
    double got = 12345.0;
    const bool want_ok = divided_decimal(text, &want);
    ASSERT_EQ(velor_plain_decimal(text, &got), want_ok) << '"' << text << '"';
    ASSERT_EQ(bits_of(got), bits_of(want)) << '"' << text << '"';
    if (want_ok) {
        ASSERT_EQ(bits_of(got), bits_of(std::strtod(text.c_str(), nullptr))) << '"' << text << '"';
    }
}

// Every text of the alphabet's letters up to length (each position counting
// through them), handed to check.
template <typename Check>
void every_text(const char* alphabet, std::size_t longest, Check check)
{
    const std::size_t letters = std::strlen(alphabet);
    for (std::size_t length = 0; length <= longest; ++length) {
        std::size_t count = 1;
        for (std::size_t k = 0; k < length; ++k) count *= letters;
        std::string text(length, ' ');
        for (std::size_t n = 0; n < count; ++n) {
            std::size_t rest = n;
            for (std::size_t k = 0; k < length; ++k) {
                text[k] = alphabet[rest % letters];
                rest /= letters;
            }
            check(text, n);
        }
    }
}

TEST(PlainDecimal, EveryShortTextMatchesTheDivision)
{
    every_text("0123456789.-x", 6, [](const std::string& text, std::size_t) { expect_same(text); });
}

TEST(PlainDecimal, ZerosSignsAndLimits)
{
    for (const char* text : {"0",
                             "-0",
                             "0.0",
                             "-0.0",
                             "000000000000000",
                             "-000000000000000",
                             "0.00000000000000",
                             "-0.00000000000000",
                             ".000000000000000",
                             "-.000000000000000",
                             "0.",
                             "-0.",
                             ".0",
                             "-.0",
                             "999999999999999",
                             "-999999999999999",
                             "9999999999999999",
                             "99999999999999.9",
                             ".999999999999999",
                             "-.999999999999999",
                             "0.000000000000001",
                             "-0.000000000000001",
                             "0.0000000000000001",
                             "1000000000000000",
                             "000000000000001",
                             "1.5e3",
                             "1,5",
                             " 1",
                             "1 ",
                             "+1",
                             "--1",
                             "1..0",
                             "-",
                             ".",
                             "-.",
                             ""})
        expect_same(text);
}

TEST(PlainDecimal, LongTextsOfEveryPointPosition)
{
    std::mt19937_64 random(20260310);
    for (int round = 0; round < 200000; ++round) {
        const std::size_t digits = 7 + random() % 10;  // 7 to 16
        std::string text = random() % 2 ? "-" : "";
        std::string body;
        for (std::size_t k = 0; k < digits; ++k) body += static_cast<char>('0' + random() % 10);
        if (random() % 8 == 0) body.replace(0, random() % digits, random() % digits, '0');
        body.resize(digits);
        const std::size_t point = random() % (digits + 2);
        if (point <= digits) body.insert(point, ".");
        expect_same(text + body);
    }
}

// The word's conversion against the walk's, bit for bit, with the bytes
// after the text (up to the word's eight) taken from after.
void expect_word_same(const std::string& text, std::uint64_t after)
{
    char bytes[8] = {};
    std::memcpy(bytes, &after, sizeof bytes);
    std::memcpy(bytes, text.data(), std::min(text.size(), sizeof bytes));
    std::uint64_t w = 0;
    std::memcpy(&w, bytes, sizeof w);
    double want = 12345.0;
    double got = 12345.0;
    const bool want_ok = velor_plain_decimal(text, &want);
    ASSERT_EQ(velor_plain_decimal_word(w, text.size(), &got), want_ok) << '"' << text << '"';
    ASSERT_EQ(bits_of(got), bits_of(want)) << '"' << text << '"';
}

TEST(PlainDecimalWord, EveryShortTextAsTheWalk)
{
    std::mt19937_64 random(20260311);
    // The bytes after the text: digits, points and minuses, zeros, or any.
    const std::uint64_t afters[] = {0x3939393939393939ull, 0x2E2E2E2E2E2E2E2Eull, 0x2D2D2D2D2D2D2D2Dull, 0, ~0ull};
    every_text("0123456789.-x", 6, [&](const std::string& text, std::size_t n) {
        expect_word_same(text, n % 2 ? random() : afters[n % 5]);
    });
    every_text("0159.-", 8, [&](const std::string& text, std::size_t n) {
        expect_word_same(text, n % 2 ? random() : afters[n % 5]);
    });
}

// Each byte value in each place of texts of every length and of each
// shape the fields have (a number, with a point, with a minus).
TEST(PlainDecimalWord, EveryByteInEveryPlace)
{
    for (const std::string base : {"12345678", "1234.678", "-1234567", "-123.567", "0.000000", "9999.000"}) {
        for (std::size_t length = 1; length <= 8; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                for (int b = 0; b < 256; ++b) {
                    std::string text = base.substr(0, length);
                    text[at] = static_cast<char>(b);
                    expect_word_same(text, 0x3030303030303030ull);
                }
            }
        }
    }
}

// Longer texts are left to the walk; the whole eight-digit range converts.
TEST(PlainDecimalWord, RefusesLongTextsAndReadsEightDigits)
{
    double d = 7.0;
    EXPECT_FALSE(velor_plain_decimal_word(0x3131313131313131ull, 9, &d));
    EXPECT_EQ(d, 7.0);
    for (std::uint32_t v = 0; v < 100000000u; v += v < 1000000u ? 1 : 7919) {
        std::uint64_t digits = 0;
        std::uint32_t rest = v;
        for (int k = 7; k >= 0; --k, rest /= 10) digits |= std::uint64_t{rest % 10} << (8 * k);
        ASSERT_EQ(velor_eight_digit_value(digits), v);
    }
}

// A length read as one word: its marks and its size agree with
// velor_three_digit_length for every three bytes a length may hold, with
// every byte after them.
TEST(LengthWord, EveryThreeBytesAsTheDigitLength)
{
    std::size_t refused = 0;
    for (std::uint32_t v = 0; v < (1u << 24); ++v) {
        const char p[4] = {static_cast<char>(v & 0xFFu), static_cast<char>((v >> 8) & 0xFFu),
                           static_cast<char>(v >> 16), static_cast<char>((v * 0x9E3779B1u) >> 24)};
        std::size_t want = 0;
        const bool digits = velor_three_digit_length(p, &want);
        const std::uint32_t t = velor_length_word(p);
        const bool marked = (velor_length_marks(t) & velor_length_high_bits) != 0;
        ASSERT_NE(marked, digits) << v;
        if (digits) {
            ASSERT_EQ(velor_length_size(t), want) << v;
        } else {
            ++refused;
        }
    }
    EXPECT_EQ(refused, (1u << 24) - 1000u);
}

// The size of a digit length does not depend on the byte after it: every
// length of three digits, with every byte that may follow.
TEST(LengthWord, DigitLengthSizeWithEveryNextByte)
{
    for (unsigned v = 0; v < 1000; ++v) {
        for (unsigned next = 0; next < 256; ++next) {
            const char p[4] = {static_cast<char>('0' + v / 100), static_cast<char>('0' + v / 10 % 10),
                               static_cast<char>('0' + v % 10), static_cast<char>(next)};
            ASSERT_EQ(velor_length_size(velor_length_word(p)), v) << v << ' ' << next;
        }
    }
}

}  // namespace
