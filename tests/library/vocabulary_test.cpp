#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "velor/vocabulary.h"

namespace {

// Every field of the record: the text, then NULs to the last byte.
template <std::size_t N>
std::string bytes_of(const char (&field)[N])
{
    return std::string(field, N);
}

TEST(Vocabulary, CopyCutsTerminatesAndClearsTheTail)
{
    struct copy_case {
        std::string_view text;
        std::string expected;  // all 6 bytes of the field
    };
    const copy_case cases[] = {
        {"", std::string(6, '\0')},
        {"ab", std::string("ab") + std::string(4, '\0')},
        {"abcde", std::string("abcde") + '\0'},
        {"abcdefgh", std::string("abcde") + '\0'},  // cut to the width
        {std::string_view("a\0b", 3), std::string("a\0b", 3) + std::string(3, '\0')},
    };
    for (const copy_case& c : cases) {
        char field[6];
        std::memset(field, 'x', sizeof field);  // an earlier value leaves nothing behind
        velor_copy_text(field, c.text);
        EXPECT_EQ(bytes_of(field), c.expected) << c.text;
    }
}

TEST(Vocabulary, CopyReadsNoFurtherThanItsSource)
{
    char field[8];
    // An unterminated fixed field of four bytes copies whole and no further
    // (the sanitizer build catches a read past it).
    const char narrow[4] = {'a', 'b', 'c', 'd'};
    velor_copy_text(field, narrow);
    EXPECT_EQ(bytes_of(field), std::string("abcd") + std::string(4, '\0'));
    // A wider field is cut to the destination.
    const char wide[12] = "0123456789";
    velor_copy_text(field, wide);
    EXPECT_EQ(bytes_of(field), std::string("0123456") + '\0');
    // C strings: a literal, a pointer, a null pointer, a std::string.
    velor_copy_text(field, "DEFAULT");
    EXPECT_STREQ(field, "DEFAULT");
    const char* none = nullptr;
    velor_copy_text(field, none);
    EXPECT_EQ(bytes_of(field), std::string(8, '\0'));
    char buffer[] = "xyz";
    char* text = buffer;
    velor_copy_text(field, text);
    EXPECT_STREQ(field, "xyz");
    velor_copy_text(field, std::string("longer than the field"));
    EXPECT_STREQ(field, "longer ");
    // The pointer form bounds by the capacity it is given.
    char raw[3];
    velor_copy_text(raw, sizeof raw, "abc");
    EXPECT_EQ(std::string(raw, 3), std::string("ab") + '\0');
}

TEST(Vocabulary, ViewStopsAtTheNulOrTheWidth)
{
    const char terminated[8] = "node";
    EXPECT_EQ(velor_field_view(terminated), "node");
    const char full[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(velor_field_view(full), "wxyz");
    const unsigned char raw[6] = {'t', 't', 'y', '1', 0, 'q'};
    EXPECT_EQ(velor_field_view(raw, 6), "tty1");
    EXPECT_EQ(velor_field_view(raw, 2), "tt");
}

TEST(Vocabulary, PadFillsWithBlanks)
{
    char field[6];
    velor_pad_text(field, "ab");
    EXPECT_EQ(bytes_of(field), std::string("ab   ") + '\0');
    velor_pad_text(field, "abcdefg");
    EXPECT_EQ(bytes_of(field), std::string("abcde") + '\0');
    velor_pad_text(field, "");
    EXPECT_EQ(bytes_of(field), std::string(5, ' ') + '\0');
}

}  // namespace
