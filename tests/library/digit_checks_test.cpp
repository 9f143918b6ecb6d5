// Checks that test several digits at once, over their whole domain: the
// three length digits of a field, the readers' word-at-a-time digit test,
// and the word-at-a-time digit and stop tests of the column reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include "../../library/column_reader.h"
#include "velor/field_readers.h"

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

TEST(DigitChecks, ThreeDigitLengthOverEveryThreeBytes)
{
    char p[3];
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (int c = 0; c < 256; ++c) {
                p[0] = static_cast<char>(a);
                p[1] = static_cast<char>(b);
                p[2] = static_cast<char>(c);
                std::size_t n = 12345;
                const bool digits = is_digit(a) && is_digit(b) && is_digit(c);
                ASSERT_EQ(velor_three_digit_length(p, &n), digits) << a << " " << b << " " << c;
                if (digits)
                    ASSERT_EQ(n, static_cast<std::size_t>((a - '0') * 100 + (b - '0') * 10 + (c - '0')));
                else
                    ASSERT_EQ(n, 12345u);
            }
}

// Every length reads its text, whichever road the reader takes: the
// cursor's in-line road and the general readers agree on every prefix.
TEST(DigitChecks, EveryFieldLengthReadsItsText)
{
    static char buffer[1000];
    for (int n = 0; n <= 999; ++n) {
        char prefix[4];
        std::snprintf(prefix, sizeof prefix, "%03d", n);
        std::string text;
        for (int i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
        const std::string record = std::string(prefix) + text + "0011";
        const char* next = nullptr;
        ASSERT_EQ(velor_get_string(buffer, record.c_str(), &next), VELOR_ER_NORMAL) << prefix;
        ASSERT_EQ(std::string(buffer), text);
        ASSERT_EQ(next, record.c_str() + 3 + n);
        velor_field_cursor in(record.c_str(), record.size() + 1);
        ASSERT_EQ(in.text(buffer), VELOR_ER_NORMAL) << prefix;
        ASSERT_EQ(std::string(buffer), text);
        std::int32_t one = 0;
        ASSERT_EQ(in.integer(&one), VELOR_ER_NORMAL) << prefix;
        ASSERT_EQ(one, 1);
    }
}

// The word-at-a-time tests of the column reader look at eight bytes at
// once; each byte's verdict may only be disturbed by a carry or borrow
// from the byte below it. Every byte value at every place, against every
// value of the byte below, covers every such interaction.
template <typename Check>
void over_byte_pairs(const char filler, Check check)
{
    for (int place = 0; place < 8; ++place)
        for (int v = 0; v < 256; ++v)
            for (int below = 0; below < (place > 0 ? 256 : 1); ++below) {
                char bytes[8];
                std::memset(bytes, filler, sizeof bytes);
                bytes[place] = static_cast<char>(v);
                if (place > 0) bytes[place - 1] = static_cast<char>(below);
                check(bytes);
            }
}

TEST(DigitChecks, EightDigitsOverEveryPairOfNeighbours)
{
    for (const char filler : {'0', '5', '9'})
        over_byte_pairs(filler, [](const char* bytes) {
            bool want = true;
            for (int i = 0; i < 8; ++i) want = want && is_digit(static_cast<unsigned char>(bytes[i]));
            const std::uint64_t w = velor_columns::written::load_word(bytes);
            ASSERT_EQ(velor_columns::written::eight_digits(w), want) << std::string(bytes, 8);
            if (want) {
                std::uint64_t value = 0;
                for (int i = 0; i < 8; ++i) value = value * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
                ASSERT_EQ(velor_columns::written::eight_digits_value(w), value) << std::string(bytes, 8);
            }
        });
}

// The readers' own word test agrees with the column reader's and with a
// byte-by-byte look; a stamp's 14 characters are two overlapping words,
// so every place among them is tried against every byte below it.
TEST(DigitChecks, ReadersEightAndFourteenDigitsOverEveryPairOfNeighbours)
{
    for (const char filler : {'0', '5', '9'})
        over_byte_pairs(filler, [](const char* bytes) {
            bool want = true;
            for (int i = 0; i < 8; ++i) want = want && is_digit(static_cast<unsigned char>(bytes[i]));
            ASSERT_EQ(velor_eight_digits(velor_columns::written::load_word(bytes)), want) << std::string(bytes, 8);
        });
    for (const char filler : {'0', '9'})
        for (int place = 0; place < 14; ++place)
            for (int v = 0; v < 256; ++v)
                for (int below = 0; below < (place > 0 ? 256 : 1); ++below) {
                    char stamp[15];
                    std::memset(stamp, filler, 14);
                    stamp[14] = '\0';
                    stamp[place] = static_cast<char>(v);
                    if (place > 0) stamp[place - 1] = static_cast<char>(below);
                    bool want = true;
                    for (int i = 0; i < 14; ++i) want = want && is_digit(static_cast<unsigned char>(stamp[i]));
                    ASSERT_EQ(velor_fourteen_digits(stamp), want) << place << " " << v << " " << below;
                }
}

TEST(DigitChecks, WordLengthOverEveryPairOfNeighbours)
{
    for (const char filler : {'a', '\x01', '\xff', '!'})
        over_byte_pairs(filler, [](const char* bytes) {
            char field[16];
            std::memcpy(field, bytes, 8);
            std::memset(field + 8, 'x', 8);
            std::size_t want = 0;
            while (want < 16 && field[want] != ' ' && field[want] != '\0' && field[want] != '\n') ++want;
            ASSERT_EQ(velor_columns::written::word_length<16>(field), want) << std::string(bytes, 8);
            std::size_t below = 0;
            while (below < 16 && static_cast<unsigned char>(field[below]) >= 0x21) ++below;
            std::size_t length = 99;
            const bool plain = velor_columns::written::plain_word_length<16>(field, &length);
            ASSERT_EQ(length, below) << std::string(bytes, 8);
            ASSERT_EQ(plain, below == 16 || field[below] == ' ' || field[below] == '\0' || field[below] == '\n')
                << std::string(bytes, 8);
        });
}

// A right-aligned figure's last eight bytes: blanks, an optional '-', at
// least one digit to the end.
TEST(DigitChecks, BlankLedWordOverEveryPairOfNeighbours)
{
    for (const char filler : {' ', '7', '-'})
        over_byte_pairs(filler, [](const char* bytes) {
            int i = 0;
            while (i < 8 && bytes[i] == ' ') ++i;
            const bool negative = i < 8 && bytes[i] == '-';
            if (negative) ++i;
            bool want = i < 8;
            std::uint64_t value = 0;
            for (int k = i; k < 8; ++k) {
                want = want && is_digit(static_cast<unsigned char>(bytes[k]));
                if (want) value = value * 10 + static_cast<std::uint64_t>(bytes[k] - '0');
            }
            std::uint64_t got = 0;
            bool got_negative = false;
            const bool read =
                velor_columns::written::blank_led_word(velor_columns::written::load_word(bytes), &got, &got_negative);
            ASSERT_EQ(read, want) << std::string(bytes, 8);
            if (want) {
                ASSERT_EQ(got, value) << std::string(bytes, 8);
                ASSERT_EQ(got_negative, negative) << std::string(bytes, 8);
            }
        });
}

}  // namespace
