// Texts copied from raw files: printable UTF-8 stays, everything else is "?".
#include <gtest/gtest.h>

#include <string>

#include "text_clean.h"

TEST(TextClean, ControlCharactersAndInvalidBytesBecomeQuestionMarks)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"bash", "bash"},
        {"pts/12 x", "pts/12 x"},        // blanks are text
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // two-byte character
        {"\xe2\x82\xac"
         "5",
         "\xe2\x82\xac"
         "5"},                                     // three bytes
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // four bytes
        {"a\tb\nc\rd", "a?b?c?d"},                 // C0
        {std::string("a\0b", 3), "a?b"},
        {"del\x7f", "del?"},
        {"\x1b[31mred\x1b[0m", "?[31mred?[0m"},  // escape sequences lose their ESC
        {"\xc2\x9b"
         "31m",
         "?31m"},                                    // C1 CSI: one "?" per character
        {"\xc2\x80\xc2\x9f\xc2\xa0", "??\xc2\xa0"},  // U+0080, U+009F; U+00A0 is text
        {"\xff\xfe", "??"},                          // one per bad byte
        {"\x80x", "?x"},                             // a lone continuation byte
        {"ab\xc3", "ab?"},                           // a character cut short at the end
        {"\xe2\x82x", "??x"},
        {"\xc0\xaf", "??"},  // overlong
        {"\xe0\x80\xaf", "???"},
        {"\xed\xa0\x80", "???"},       // a surrogate
        {"\xf4\x90\x80\x80", "????"},  // past U+10FFFF
        {"\xf5\x80", "??"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_clean_text(c.in), c.out) << c.in;
        std::string reused = "old contents";
        format_clean_text(c.in, reused);
        EXPECT_EQ(reused, c.out);
    }
}
