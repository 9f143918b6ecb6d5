// The in-line decimal conversion of the field readers, against the plain
// conversion it stands for (the digits as an integer, divided by the power
// of ten), bit for bit: every short text over digits, point, minus and a
// bad character, and the long texts at its limits; and a field's three
// length characters read as one word, against their digits one by one.
#include <gtest/gtest.h>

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

TEST(PlainDecimal, EveryShortTextMatchesTheDivision)
{
    static constexpr char alphabet[] = "0123456789.-x";
    constexpr std::size_t letters = sizeof alphabet - 1;
    for (std::size_t length = 0; length <= 6; ++length) {
        std::size_t count = 1;
        for (std::size_t k = 0; k < length; ++k) count *= letters;
        std::string text(length, ' ');
        for (std::size_t n = 0; n < count; ++n) {
            std::size_t rest = n;
            for (std::size_t k = 0; k < length; ++k) {
                text[k] = alphabet[rest % letters];
                rest /= letters;
            }
            expect_same(text);
        }
    }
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

}  // namespace
