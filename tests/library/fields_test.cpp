/*
 * Tests the small helpers that take records apart: readers of fields with a three-character
 * length, zero-filled memory, pattern matching, name checks and the decoding of four-character
 * groups. One table of fields drives both the separate readers and the cursor, so the two must
 * give the same answers. The matcher is held against a plain recursive definition over all short
 * patterns and texts, and the name check against a list of allowed characters for every byte.
 * Failing calls are tested as closely as successful ones: outputs start with recognisable values
 * that a refusal must leave in place.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "velor/fields.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// One text with the answers of the integer, float and string readers, since the same field may
// suit one and not another. A value counts only where its status is normal.
struct field_case {
    const char* text;
    status_code integer;  // status of velor_get_integer
    std::int32_t int_value;
    status_code real;  // status of velor_get_float
    float float_value;
    status_code string;  // status of velor_get_string (16-byte buffer)
    const char* string_value;
    // Three characters of length plus the field itself. It is 0 where no reader succeeds, and is
    // used just for the readers that do.
    std::size_t consumed;  // next cursor - cursor on success
};

// "0041.5e" shows the layout: the length 004 covers "1.5e", the integer reader stops at the point
// and gives 1, the float reader gives 1.5, the string reader takes all four characters, and the
// cursor moves by 7. In the row with an embedded NUL the length claims ten characters but the text
// ends after two, so it is refused like "010abc".
const field_case field_cases[] = {
    {"005hello", VELOR_ER_NORMAL, 0, VELOR_ER_NORMAL, 0.0f, VELOR_ER_NORMAL, "hello", 8},
    {"000", VELOR_ER_INTEGERERR, 0, VELOR_ER_NORMAL, 0.0f, VELOR_ER_NORMAL, "", 3},
    {"010abc", VELOR_ER_INTEGERERR, 0, VELOR_ER_FLOATERR, 0.0f, VELOR_ER_STRINGERR, "", 0},
    {"0041.5e", VELOR_ER_NORMAL, 1, VELOR_ER_NORMAL, 1.5f, VELOR_ER_NORMAL, "1.5e", 7},
    {"003 42", VELOR_ER_NORMAL, 42, VELOR_ER_NORMAL, 42.0f, VELOR_ER_NORMAL, " 42", 6},
    {"002-7rest", VELOR_ER_NORMAL, -7, VELOR_ER_NORMAL, -7.0f, VELOR_ER_NORMAL, "-7", 5},
    {" 02+9", VELOR_ER_NORMAL, 9, VELOR_ER_NORMAL, 9.0f, VELOR_ER_NORMAL, "+9", 5},        // blank in the length
    {"-01x", VELOR_ER_INTEGERERR, 0, VELOR_ER_FLOATERR, 0.0f, VELOR_ER_STRINGERR, "", 0},  // negative length
    {"00", VELOR_ER_INTEGERERR, 0, VELOR_ER_FLOATERR, 0.0f, VELOR_ER_STRINGERR, "", 0},    // ends in the digits
    {"", VELOR_ER_INTEGERERR, 0, VELOR_ER_FLOATERR, 0.0f, VELOR_ER_STRINGERR, "", 0},
    {"010ab\0cdefghij", VELOR_ER_INTEGERERR, 0, VELOR_ER_FLOATERR, 0.0f, VELOR_ER_STRINGERR, "", 0},
    // Values beyond the 32-bit range and non-finite floats are refused.
    {"0102147483647", VELOR_ER_NORMAL, 2147483647, VELOR_ER_NORMAL, 2147483647.0f, VELOR_ER_NORMAL, "2147483647", 13},
    {"0102147483648", VELOR_ER_INTEGERERR, 0, VELOR_ER_NORMAL, 2147483648.0f, VELOR_ER_NORMAL, "2147483648", 13},
    {"0051e300", VELOR_ER_NORMAL, 1, VELOR_ER_FLOATERR, 0.0f, VELOR_ER_NORMAL, "1e300", 8},
    {"003nan", VELOR_ER_NORMAL, 0, VELOR_ER_FLOATERR, 0.0f, VELOR_ER_NORMAL, "nan", 6},
    {"003abc", VELOR_ER_NORMAL, 0, VELOR_ER_NORMAL, 0.0f, VELOR_ER_NORMAL, "abc", 6},  // no digits gives 0
    // At the edges of the plain forms (nine digits; a minus alone; fifteen
    // digits with a point) the values are still those of strtoll and strtod.
    {"009999999999", VELOR_ER_NORMAL, 999999999, VELOR_ER_NORMAL, 999999999.0f, VELOR_ER_NORMAL, "999999999", 12},
    {"001-", VELOR_ER_NORMAL, 0, VELOR_ER_NORMAL, 0.0f, VELOR_ER_NORMAL, "-", 4},
    {"0161234567890.12345", VELOR_ER_NORMAL, 1234567890, VELOR_ER_NORMAL, 1234567890.12345f, VELOR_ER_STRINGERR, "",
     19},
    // A field longer than the destination (16 bytes) is refused, not cut.
    {"016abcdefghijklmnop", VELOR_ER_NORMAL, 0, VELOR_ER_NORMAL, 0.0f, VELOR_ER_STRINGERR, "", 19},
    {"015abcdefghijklmno", VELOR_ER_NORMAL, 0, VELOR_ER_NORMAL, 0.0f, VELOR_ER_NORMAL, "abcdefghijklmno", 18},
};

TEST(FieldReaders, EachReaderOnATableOfFields)
{
    for (const auto& c : field_cases) {
        SCOPED_TRACE(c.text);
        // An address that no reader can produce, so an unchanged next is told apart from one set
        // to the start of the text.
        const char* const sentinel = "untouched";
        // Compared at the end of the row to show that no reader changes the text it reads.
        const std::string before = c.text;

        std::int32_t iv = -99;
        const char* next = sentinel;
        EXPECT_EQ(velor_get_integer(&iv, c.text, &next), c.integer);
        if (c.integer == VELOR_ER_NORMAL) {
            EXPECT_EQ(iv, c.int_value);
            EXPECT_EQ(next, c.text + c.consumed);
        } else {
            EXPECT_EQ(iv, -99);
            EXPECT_EQ(next, sentinel);
        }

        std::int32_t lv = -99;
        next = sentinel;
        // The long reader shares the integer's values and refusals but reports a refusal with a
        // code of its own.
        const status_code long_expected = c.integer == VELOR_ER_NORMAL ? VELOR_ER_NORMAL : VELOR_ER_LONGERR;
        EXPECT_EQ(velor_get_long_integer(&lv, c.text, &next), long_expected);
        EXPECT_EQ(lv, c.integer == VELOR_ER_NORMAL ? c.int_value : -99);

        float fv = -99.0f;
        next = sentinel;
        EXPECT_EQ(velor_get_float(&fv, c.text, &next), c.real);
        if (c.real == VELOR_ER_NORMAL) {
            EXPECT_FLOAT_EQ(fv, c.float_value);
            EXPECT_EQ(next, c.text + c.consumed);
        } else {
            EXPECT_EQ(fv, -99.0f);
            EXPECT_EQ(next, sentinel);
        }

        // Sixteen bytes hold fifteen characters and the NUL, so the row with length 015 fits and
        // the one with 016 is refused.
        char buf[16];
        std::memset(buf, 'X', sizeof buf);
        next = sentinel;
        EXPECT_EQ(velor_get_string(buf, c.text, &next), c.string);
        if (c.string == VELOR_ER_NORMAL) {
            EXPECT_STREQ(buf, c.string_value);
            EXPECT_EQ(next, c.text + c.consumed);
        } else {
            // The first byte still being 'X' shows that a refused field is not begun and then
            // abandoned.
            EXPECT_EQ(buf[0], 'X');
            EXPECT_EQ(next, sentinel);
        }
        EXPECT_EQ(std::string(c.text), before);
    }
}

// The cursor over a measured text gives every reader's answer on the same
// table: its end check stands for the readers' search for a NUL.
TEST(FieldReaders, CursorAgreesWithTheReadersOnTheTable)
{
    for (const auto& c : field_cases) {
        SCOPED_TRACE(c.text);
        char text[32];
        // For "010abc" the filler supplies more than the ten characters the length asks for, so a
        // cursor that looked past the NUL would wrongly succeed.
        std::memset(text, 'Z', sizeof text);  // nothing after the NUL may count
        std::memcpy(text, c.text, std::strlen(c.text) + 1);

        std::int32_t iv = -99;
        // Each reader gets a fresh cursor, because a successful read moves it past the only field
        // there is.
        velor_field_cursor ints(text);
        EXPECT_EQ(ints.integer(&iv), c.integer);
        EXPECT_EQ(iv, c.integer == VELOR_ER_NORMAL ? c.int_value : -99);
        std::int32_t lv = -99;
        velor_field_cursor longs(text);
        EXPECT_EQ(longs.long_integer(&lv), c.integer == VELOR_ER_NORMAL ? VELOR_ER_NORMAL : VELOR_ER_LONGERR);

        float fv = -99.0f;
        velor_field_cursor reals(text);
        EXPECT_EQ(reals.real(&fv), c.real);
        if (c.real == VELOR_ER_NORMAL)
            EXPECT_FLOAT_EQ(fv, c.float_value);
        else
            EXPECT_EQ(fv, -99.0f);

        char buf[16];
        std::memset(buf, 'X', sizeof buf);
        velor_field_cursor texts(text);
        EXPECT_EQ(texts.text(buf), c.string);
        if (c.string == VELOR_ER_NORMAL)
            EXPECT_STREQ(buf, c.string_value);
        else
            EXPECT_EQ(buf[0], 'X');
    }
}

// Each read moves on to the next field only when it succeeds; a text not
// terminated within its array ends at the array's end.
TEST(FieldReaders, CursorMovesOnlyPastFieldsItRead)
{
    // Three fields in a row: "-1", "hello" and "abc". The reads below depend on their order, as
    // each starts where the last successful one stopped.
    const char record[] = "002-1005hello003abc";
    velor_field_cursor in(record);
    // Room for three characters and the NUL, too little for "hello".
    char small[4];
    char word[8];
    std::int32_t v = 0;
    EXPECT_EQ(in.integer(&v), VELOR_ER_NORMAL);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(in.text(small), VELOR_ER_STRINGERR);  // "hello" does not fit: the cursor stays
    EXPECT_EQ(in.text(word), VELOR_ER_NORMAL);
    EXPECT_STREQ(word, "hello");
    EXPECT_EQ(in.text(word), VELOR_ER_NORMAL);
    EXPECT_STREQ(word, "abc");
    EXPECT_EQ(in.text(word), VELOR_ER_STRINGERR);  // the end of the text

    // There is no NUL here, so the array's size is the only bound: length 004 needs seven
    // characters and six exist.
    const char unterminated[6] = {'0', '0', '4', 'a', 'b', 'c'};
    velor_field_cursor cut(unterminated);
    EXPECT_EQ(cut.text(word), VELOR_ER_STRINGERR);  // the field would pass the array's end
    // Length 003 ends exactly at the sixth character, which shows that a field may reach the
    // array's end without a NUL after it.
    const char fits[6] = {'0', '0', '3', 'a', 'b', 'c'};
    velor_field_cursor whole(fits);
    EXPECT_EQ(whole.text(word), VELOR_ER_NORMAL);
    EXPECT_STREQ(word, "abc");
}

TEST(FieldReaders, ReadsARecordFieldByField)
{
    const char* record = "005hello003abc";
    char a[8], b[8];
    const char* next = nullptr;
    ASSERT_EQ(velor_get_string(a, record, &next), VELOR_ER_NORMAL);
    // The same variable is both the start and the result: its value is passed in before the reader
    // stores the new position.
    ASSERT_EQ(velor_get_string(b, next, &next), VELOR_ER_NORMAL);
    EXPECT_STREQ(a, "hello");
    EXPECT_STREQ(b, "abc");
    // Eight characters for the first field and six for the second bring the cursor to 14, the
    // terminating NUL.
    EXPECT_EQ(next, record + std::strlen(record));
    EXPECT_EQ(*next, '\0');
}

TEST(FieldReaders, PrintTheirStatus)
{
    // The results stay uninitialized and are never read, since all three calls are meant to fail;
    // only the printed messages count.
    std::int32_t v;
    float f;
    char s[4];
    const char* next;
    // Capturing has to begin before the calls, and fetching the text ends it.
    CaptureStderr();
    velor_get_integer(&v, "000", &next);
    velor_get_float(&f, "010abc", &next);
    velor_get_string(s, "010abc", &next);
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Error reading number"), std::string::npos) << err;
    EXPECT_NE(err.find("Error reading string value"), std::string::npos) << err;
}

TEST(GetMemory, ZeroFilledBlock)
{
    unsigned char* p = nullptr;
    ASSERT_EQ(velor_get_memory(&p, 4096), VELOR_ER_NORMAL);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
    std::free(p);
    // An allocator may answer a request for zero bytes with null, so the non-null result is a
    // promise of velor_get_memory itself. The block is released with std::free like any other.
    void* z = nullptr;
    ASSERT_EQ(velor_get_memory(&z, 0), VELOR_ER_NORMAL);
    EXPECT_NE(z, nullptr);
    std::free(z);
}

#if !defined(__SANITIZE_ADDRESS__)
// Left out under AddressSanitizer, which by default ends the program on so large a request instead
// of letting the allocation fail.
TEST(GetMemory, FailureIsReportedAndLeavesTheAddress)
{
    // Its own address is a recognisable non-null value, so a pointer cleared or replaced on
    // failure would be noticed.
    void* p = &p;
    CaptureStderr();
    EXPECT_EQ(velor_get_memory(&p, SIZE_MAX / 2), VELOR_ER_MEMALLOC);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(p, &p);
    EXPECT_NE(err.find("Error allocating memory"), std::string::npos) << err;
}
#endif

// In a pattern "*" stands for any run of characters, the empty one included, and "%" for exactly
// one character. Letters match only in their own case.
struct match_case {
    const char* pattern;
    const char* text;
    int expected;
};

const match_case match_cases[] = {
    {"*", "", 1},
    {"*", "anything", 1},
    {"%", "a", 1},
    {"%", "", 0},
    {"%", "ab", 0},
    {"a*c", "abc", 1},
    {"a*c", "ac", 1},
    {"a*c", "abcbc", 1},
    {"a*c", "abcb", 0},
    {"*ab", "aab", 1},
    {"*ab", "abab", 1},
    {"*ab", "aba", 0},
    {"*%", "", 0},
    {"*%", "x", 1},
    {"*%", "xyz", 1},
    {"a**", "abc", 1},
    {"ABC", "abc", 0},
    {"", "", 1},
    {"", "a", 0},
    {"abc", "ab", 0},
    {"ab", "abc", 0},
    {"*a*b*c*", "xaybzc", 1},
    {"*a*b*c*", "xcybza", 0},
    {"%*%", "ab", 1},
    {"%*%", "a", 0},
    {"*%b", "ab", 1},
    {"*%b", "b", 0},
    {"*.sys", "A_stat.sys.sys", 1},
    {"A_*.s%s", "A_uaf.sys", 1},
    {"**x", "x", 1},
    {"*aab", "aaab", 1},
    {"a%c*", "abcdef", 1},
};

TEST(MatchPattern, TableOfCases)
{
    for (const auto& c : match_cases)
        EXPECT_EQ(velor_match_pattern(c.pattern, c.text), c.expected) << c.pattern << " / " << c.text;
    // In these calls a null argument behaves as an empty string: it matches an empty text or "*",
    // but not a pattern that needs a character.
    EXPECT_EQ(velor_match_pattern(nullptr, ""), 1);
    EXPECT_EQ(velor_match_pattern("*", nullptr), 1);
    EXPECT_EQ(velor_match_pattern("a", nullptr), 0);
}

// Plain recursive definition of the match, the reference for the exhaustive check.
bool reference_match(const char* p, const char* t)
{
    // An exhausted pattern matches only an exhausted text, which is what refuses "ab" against
    // "abc".
    if (*p == '\0') return *t == '\0';
    // The star either ends here, matching nothing more, or takes one character and stays. Each
    // call shortens the pattern or the text, so the recursion ends.
    if (*p == '*') return reference_match(p + 1, t) || (*t != '\0' && reference_match(p, t + 1));
    if (*t == '\0') return false;
    return (*p == '%' || *p == *t) && reference_match(p + 1, t + 1);
}

// The older matcher that binds a literal after "*" to its first occurrence
// and never goes back: everything it accepts must still be accepted.
bool first_occurrence_match(const char* p, const char* t)
{
    // Runs until both strings are used up together; if just one ends, the branches below return
    // the answer.
    while (*p != '\0' || *t != '\0') {
        if (*p == '*') {
            const char* q = p;
            while (*q == '*') ++q;
            // A star at the end takes whatever is left, without looking at it.
            if (*q == '\0') return true;
            // "%" has no literal to search for, so here alone each starting place is tried in
            // turn.
            if (*q == '%') {
                for (;; ++t) {
                    if (*t == '\0') return false;
                    if (first_occurrence_match(q, t)) return true;
                }
            }
            while (*t != '\0' && *t != *q) ++t;
            if (*t == '\0') return false;
            // The choice is final from here on. For "*ab" against "aab" the first 'a' is taken,
            // then 'b' meets the second 'a' and the match fails, although the full definition
            // accepts it.
            p = q + 1;
            ++t;
        } else if (*p == '%') {
            if (*t == '\0') return false;
            ++p;
            ++t;
        } else {
            // Also covers a pattern that has ended before the text, as its NUL differs from the
            // next character.
            if (*p != *t) return false;
            ++p;
            ++t;
        }
    }
    return true;
}

// Appends the strings in order of length, each one built from a string one shorter: "ab" up to 2
// gives "", a, b, aa, ab, ba, bb. The vector must be empty on entry, because start counts from its
// beginning.
void all_strings(const std::string& alphabet, std::size_t max_len, std::vector<std::string>& out)
{
    out.push_back("");
    for (std::size_t start = 0, len = 1; len <= max_len; ++len) {
        // The end is fixed before anything is appended, so the loop extends only the previous
        // length and not its own results. Indexes stay valid when the vector grows; iterators
        // would not.
        const std::size_t end = out.size();
        for (std::size_t i = start; i < end; ++i)
            for (char ch : alphabet) out.push_back(out[i] + ch);
        start = end;
    }
}

TEST(MatchPattern, AgreesWithTheDefinitionOnAllSmallCases)
{
    std::vector<std::string> patterns, texts;
    // Gives 1365 patterns, and the next call 127 texts, so 173355 pairs are compared. Another
    // letter or a greater length multiplies the run time.
    all_strings("ab*%", 5, patterns);
    all_strings("ab", 6, texts);
    // Counts the pairs the older matcher accepts, so that the comparison with it cannot pass
    // merely because it accepted next to nothing.
    int older_accepted = 0;
    for (const auto& p : patterns)
        for (const auto& t : texts) {
            const int got = velor_match_pattern(p.c_str(), t.c_str());
            ASSERT_EQ(got == 1, reference_match(p.c_str(), t.c_str())) << p << " / " << t;
            if (first_occurrence_match(p.c_str(), t.c_str())) {
                ++older_accepted;
                ASSERT_EQ(got, 1) << p << " / " << t;
            }
        }
    EXPECT_GT(older_accepted, 1000);
}

// The class is a plain number so that the table can also hold 12 and 0xffffffff, which are no
// classes and refuse every name, even the empty one.
struct name_case {
    std::uint32_t name_class;
    const char* name;
    int expected;
};

// clang-format off
const name_case name_cases[] = {
    {8, "", 1},
    {8, "PROJ_1-x$&", 1},
    {8, "proj.1", 1},
    {8, "first.last", 1},
    {8, "pro j", 0},
    {8, "proj\t", 0},
    {8, "pr\x7foj", 0},
    {8, "pr\xc3\xa9", 0},
    {8, "a*b", 0},
    {10, "john.doe", 1},
    {10, "who?", 1},
    {10, "a/b", 0},
    {10, "root\n", 0},
    {7, "sh", 1},
    {7, "[bash]~#!", 1},
    {7, "a:b", 0},
    {1, "pts/3", 1},
    {1, "console:0", 1},
    {1, "pts 3", 0},
    {0, "$x_-.", 1},
    {0, "x/y", 0},
    {2, "$_-/@[]~#.&*%", 1},
    {2, "a?", 0},
    {3, "_-/:*%", 1},
    {3, "$", 0},
    {4, "$?&_-.*%", 1},
    {4, "a/b", 0},
    {5, "$&_-.*%", 1},
    {5, "a.b", 1},
    {5, "a/b", 0},
    {6, "$?&_-.*%", 1},
    {6, "a@b", 0},
    {9, "$_-!@#.&", 1},
    {9, "a[b", 0},
    {11, "_-/:.+%$", 1},
    {11, "a&b", 0},
    {12, "abc", 0},
    {12, "", 0},
    {0xffffffffu, "a", 0},
};
// clang-format on

TEST(TestIfValid, TableOfNamesAndClasses)
{
    for (const auto& c : name_cases)
        EXPECT_EQ(velor_test_if_valid(c.name, c.name_class), c.expected)
            << "class " << c.name_class << " name '" << c.name << "'";
    // A null name is refused, whereas class 8 accepts an empty one.
    EXPECT_EQ(velor_test_if_valid(nullptr, 8), 0);
    for (std::uint32_t cls = 0; cls < VELOR_CLASS_COUNT; ++cls) {
        EXPECT_EQ(velor_test_if_valid("Abc019xyzXYZ", cls), 1) << cls;
        EXPECT_EQ(velor_test_if_valid("a b", cls), 0) << cls;
        EXPECT_EQ(velor_test_if_valid("a\x01", cls), 0) << cls;
    }
}

// Every byte value, alone and between two letters, in every class: allowed
// exactly when it is an ASCII letter or digit or one of the class's extras.
TEST(TestIfValid, EveryByteInEveryClass)
{
    // Position in this list is the class number, so a new class needs its characters added at the
    // matching place.
    const char* extras[VELOR_CLASS_COUNT] = {"$_-.",     "_-/:",     "$_-/@[]~#.&*%", "_-/:*%",
                                             "$?&_-.*%", "$&_-.*%",  "$?&_-.*%",      "$_-!@[]~#.&",
                                             "$&_-.",    "$_-!@#.&", "$?&_-.",        "_-/:.+%$"};
    // Starts at 1, because byte 0 would end the name and not be tested as part of it.
    for (std::uint32_t cls = 0; cls < VELOR_CLASS_COUNT; ++cls)
        for (int b = 1; b < 256; ++b) {
            const char c = static_cast<char>(b);
            // Written as ASCII ranges over the integer b: isalpha would follow the locale, and a
            // char above 127 may be negative.
            const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
            // The condition covers the whole "or": 1 for a letter, a digit or a listed extra,
            // otherwise 0.
            const int want = alnum || std::string_view(extras[cls]).find(c) != std::string_view::npos ? 1 : 0;
            const char alone[] = {c, '\0'};
            const char between[] = {'a', c, 'Z', '\0'};
            ASSERT_EQ(velor_test_if_valid(alone, cls), want) << "class " << cls << " byte " << b;
            ASSERT_EQ(velor_test_if_valid(between, cls), want) << "class " << cls << " byte " << b;
        }
}

// Every character a login name may hold, in every place of names of 1 to
// 32 characters, passes each class a user's own name can reach: the user
// name, the project name (his own by default) and their patterns.
TEST(TestIfValid, EveryLoginNamePassesTheUserAndProjectClasses)
{
    std::string chars;
    for (char c = 'a'; c <= 'z'; ++c) chars += c;
    for (char c = 'A'; c <= 'Z'; ++c) chars += c;
    for (char c = '0'; c <= '9'; ++c) chars += c;
    chars += "._-";
    // The two plain numbers are the pattern classes that belong to the user and project names.
    const std::uint32_t classes[] = {VELOR_CLASS_USER, VELOR_CLASS_PROJECT, 5, 6};
    // 528 places in names of 1 to 32 characters, with 65 characters each, make 34320 names, and
    // each is also tried with a final '$'.
    for (std::size_t length = 1; length <= 32; ++length)
        for (std::size_t at = 0; at < length; ++at)
            for (char c : chars) {
                std::string name(length, 'u');
                name[at] = c;
                std::string with_dollar = name;
                // Replaces the last character and does not lengthen the name; for a name of one
                // character only "$" remains.
                with_dollar.back() = '$';
                for (std::uint32_t cls : classes) {
                    ASSERT_EQ(velor_test_if_valid(name.c_str(), cls), 1) << cls << " '" << name << "'";
                    ASSERT_EQ(velor_test_if_valid(with_dollar.c_str(), cls), 1) << cls << " '" << with_dollar << "'";
                }
            }
}

// The length is given apart from the text, so a row can claim more than the text holds, less than
// it holds, or a negative number.
struct decode_case {
    const char* text;
    int length;
    status_code status;
    std::vector<unsigned char> bytes;
};

// Each character carries six bits, its code less 32 and cut to six bits, and four of them fill
// three bytes from the top bit down. "!!!!" is four times 000001, regrouped as 00000100 00010000
// 01000001, or 4, 16, 65. The row of five underscores has length 4, so its last character is not
// read.
const decode_case decode_cases[] = {
    {"    ", 4, 0, {0, 0, 0}},
    {"````", 4, 0, {0, 0, 0}},
    {"!!!!", 4, 0, {4, 16, 65}},
    {"a   ", 4, 0, {4, 0, 0}},    // "a" gives 1
    {"A   ", 4, 0, {132, 0, 0}},  // "A" gives 33
    {"_____", 4, 0, {255, 255, 255}},
    {"!!!!    ", 8, 0, {4, 16, 65, 0, 0, 0}},
    {"", 0, 0, {}},
    {"abcdef", 6, MORVG_ER_INVLEN, {}},
    {"abc", 3, MORVG_ER_INVLEN, {}},
    {"ab", 4, MORVG_ER_INVLEN, {}},  // text ends before its length
    {"abcd", -4, MORVG_ER_INVLEN, {}},
};

TEST(DecodeString, TableOfTexts)
{
    for (const auto& c : decode_cases) {
        SCOPED_TRACE(c.text);
        unsigned char out[8];
        // The filler shows where writing stopped: bytes after the decoded ones must still be 0xee,
        // and for a refused text that means the entire buffer.
        std::memset(out, 0xee, sizeof out);
        EXPECT_EQ(morvg_decode_string(c.text, c.length, out), c.status);
        for (std::size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(out[i], c.bytes[i]) << i;
        for (std::size_t i = c.bytes.size(); i < sizeof out; ++i)
            EXPECT_EQ(out[i], 0xee) << "written beyond the decoded bytes at " << i;
    }
}

TEST(DecodeString, RefusesOutputThatDoesNotFit)
{
    // Eight characters decode to six bytes, one more than this array holds. The call is given no
    // size, so the limit comes from the array's type.
    char out[5];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(morvg_decode_string("!!!!!!!!", 8, out), MORVG_ER_INVLEN);
    EXPECT_EQ(out[0], 'Z');
    // Exactly six bytes are accepted; the last one is 65, the end of the second group.
    char exact[6];
    EXPECT_EQ(morvg_decode_string("!!!!!!!!", 8, exact), 0u);
    EXPECT_EQ(exact[5], 65);
}

}  // namespace
