// An input line's fields are split once, when the line is read, and the
// handlers' reader takes them from there with the library readers' rules:
// the same values, the same refusals, and a refusal for every field behind
// one that cannot be read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include "select_handler_support.h"
#include "select_input.h"

namespace {

std::string field(const std::string& text)
{
    char length[4];
    std::snprintf(length, sizeof length, "%03zu", text.size());
    return length + text;
}

select_input_record record_of(const std::string& fields)
{
    select_input_record r;
    EXPECT_TRUE(select_parse_line("20050301120000VI" + fields, &r));
    return r;
}

TEST(RecordFields, SplitOnceUpToTheFirstUnreadableField)
{
    struct split_case {
        std::string fields;
        std::size_t count;
        std::vector<std::string> texts;
    };
    const split_case cases[] = {
        {field("501") + field("") + field("alice"), 3, {"501", "", "alice"}},
        // The fields end at the first blank: a field holding one cannot be read.
        {field("1") + field("a b") + field("2"), 1, {"1"}},
        {field("1") + "012short", 1, {"1"}},
        {field("1") + "01", 1, {"1"}},
        {"", 0, {}},
    };
    for (const split_case& c : cases) {
        const select_input_record r = record_of(c.fields);
        ASSERT_EQ(r.field_count, c.count) << c.fields;
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(std::string(r.fields_text + r.fields[i].at, r.fields[i].size), c.texts[i]) << c.fields;
        std::size_t behind = 0;
        for (std::size_t i = 0; i < c.count; ++i) behind += 3 + r.fields[i].size;
        EXPECT_EQ(r.unreadable_at, behind) << c.fields;
    }
}

// The stamp is the first run of up to 14 characters without a blank, the
// two letters follow it at once: a stamp of 14 digits splits as any other.
TEST(RecordFields, StampAndLettersOfEveryForm)
{
    struct stamp_case {
        std::string line;
        bool parses;
        std::string stamp;
        char system_type;
        char record_type;
    };
    const stamp_case cases[] = {
        {"20050301120000VI", true, "20050301120000", 'V', 'I'},
        {" \t20050301120000VI", true, "20050301120000", 'V', 'I'},
        {"200503011200001VI", true, "20050301120000", '1', 'V'},
        {"2005030112000VIx", true, "2005030112000V", 'I', 'x'},
        {"2005O301120000VI", true, "2005O301120000", 'V', 'I'},
        {"2005030112000/VI", true, "2005030112000/", 'V', 'I'},
        {"0VI", false, "", 0, 0},
        {"2005030112000 VI", false, "", 0, 0},
        {"20050301 120000VI", false, "", 0, 0},
        {"20050301120000V", false, "", 0, 0},
        {"20050301120000", false, "", 0, 0},
        {"   ", false, "", 0, 0},
    };
    for (const stamp_case& c : cases) {
        select_input_record r;
        ASSERT_EQ(select_parse_line(c.line, &r), c.parses) << '"' << c.line << '"';
        if (!c.parses) continue;
        EXPECT_EQ(std::string(r.stamp), c.stamp) << c.line;
        EXPECT_EQ(r.system_type, c.system_type) << c.line;
        EXPECT_EQ(r.record_type, c.record_type) << c.line;
    }
}

// The record loop reads every line into one of two records by turns: a
// record that held a longer line reads a shorter one exactly as a fresh
// record does, up to a last field whose length runs past the text.
TEST(RecordFields, ARecordReadAgainHoldsOnlyItsOwnLine)
{
    const std::string fields = field("12") + "0051";
    select_input_record reused;
    ASSERT_TRUE(select_parse_line("20050301120000VI" + field("123456789") + field(std::string(300, '7')), &reused));
    ASSERT_TRUE(select_parse_line("20050301120000VI" + fields, &reused));
    const select_input_record fresh = record_of(fields);
    const select_input_record& again = reused;
    EXPECT_EQ(reused.field_count, fresh.field_count);
    EXPECT_EQ(reused.unreadable_at, fresh.unreadable_at);
    EXPECT_STREQ(reused.fields_text, fresh.fields_text);
    for (const select_input_record* r : {&again, &fresh}) {
        select_field_reader in(*r);
        std::int32_t first = 0;
        std::int32_t second = -99;
        EXPECT_EQ(in.integer(&first, SELECT_ER_BADACCREC), SELECT_ER_NORMAL);
        EXPECT_EQ(first, 12);
        EXPECT_EQ(in.integer(&second, SELECT_ER_BADACCREC), SELECT_ER_BADACCREC);
        EXPECT_EQ(second, -99);
    }
}

TEST(RecordFields, NumberTextsAreTheOnesTheHandlersTake)
{
    const char* const texts[] = {"12", "-7", "+5", "1.5", ".5", "5.", "1e3",     "1E-3", "1e",   "1e+",
                                 "-",  "+",  "",   ".",   "e5", "1x", "1.5e-3x", "--1",  "0x1f", "1.2.3"};
    // Each text is short and in range: the reader takes it exactly when it
    // is a number text (an empty field is the library reader's to judge,
    // see below).
    for (const char* t : texts) {
        if (*t == '\0') continue;
        const select_input_record r = record_of(field(t));
        ASSERT_EQ(r.field_count, 1u) << t;
        for (const bool long_form : {false, true}) {
            select_field_reader in(r);
            std::int32_t v = 0;
            const status_code st =
                long_form ? in.long_integer(&v, SELECT_ER_BADACCREC) : in.integer(&v, SELECT_ER_BADACCREC);
            EXPECT_EQ(st == SELECT_ER_NORMAL, select_number_text(t, false)) << '"' << t << '"';
        }
        select_field_reader in(r);
        float f = 0.0f;
        EXPECT_EQ(in.real(&f, SELECT_ER_BADACCREC) == SELECT_ER_NORMAL, select_number_text(t, true)) << '"' << t << '"';
    }
}

// One field read as an integer, a long integer and a float: the value, or
// the failure given for the field (a text the converter never writes as a
// number is one, and so is one the library's reader refuses).
TEST(RecordFields, NumbersReadAsTheLibraryReadsThem)
{
    struct number_case {
        std::string text;
        bool integer_ok;
        std::int32_t integer;
        bool real_ok;
        float real;
    };
    const number_case cases[] = {
        {"12", true, 12, true, 12.0f},
        {"-7", true, -7, true, -7.0f},
        {"+5", true, 5, true, 5.0f},
        {"000000000012", true, 12, true, 12.0f},
        {"2147483647", true, 2147483647, true, 2147483647.0f},
        {"2147483648", false, 0, true, 2147483648.0f},
        {"1.5", false, 0, true, 1.5f},
        {"1e3", false, 0, true, 1000.0f},
        {"1e39", false, 0, false, 0.0f},
        {"", false, 0, true, 0.0f},
        {"5x", false, 0, false, 0.0f},
        {"nan", false, 0, false, 0.0f},
        {"-", false, 0, false, 0.0f},
    };
    for (const number_case& c : cases) {
        const select_input_record r = record_of(field(c.text) + field("next"));
        for (const bool long_form : {false, true}) {
            select_field_reader in(r);
            std::int32_t v = -99;
            const status_code st =
                long_form ? in.long_integer(&v, SELECT_ER_NULUSRNAM) : in.integer(&v, SELECT_ER_NULUSRNAM);
            EXPECT_EQ(st, c.integer_ok ? SELECT_ER_NORMAL : SELECT_ER_NULUSRNAM) << '"' << c.text << '"';
            if (c.integer_ok) {
                EXPECT_EQ(v, c.integer) << c.text;
            }
            char next[8] = {};
            // A refusal holds for the rest of the record.
            EXPECT_EQ(in.text(next, SELECT_ER_BADACCREC), c.integer_ok ? SELECT_ER_NORMAL : SELECT_ER_NULUSRNAM);
        }
        select_field_reader in(r);
        float f = -99.0f;
        EXPECT_EQ(in.real(&f, SELECT_ER_BADACCREC), c.real_ok ? SELECT_ER_NORMAL : SELECT_ER_BADACCREC)
            << '"' << c.text << '"';
        if (c.real_ok) {
            EXPECT_EQ(f, c.real) << c.text;
        }
    }
}

TEST(RecordFields, TextsFitTheirFieldOrFailTheRecord)
{
    const select_input_record r = record_of(field("alice") + field("") + field("x") + field("a b"));
    select_field_reader in(r);
    char user[6] = {};
    char empty[1] = {'?'};
    EXPECT_EQ(in.user(user), SELECT_ER_NORMAL);
    EXPECT_STREQ(user, "alice");
    EXPECT_EQ(in.text(empty, SELECT_ER_BADACCREC), SELECT_ER_NORMAL);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(in.view(SELECT_ER_BADACCREC), "x");
    // The field cut at its blank: unreadable, whatever the room.
    EXPECT_EQ(in.skip(SELECT_ER_BADACCREC), SELECT_ER_BADACCREC);
    EXPECT_EQ(in.status(), SELECT_ER_BADACCREC);

    select_field_reader small(r);
    char four[5] = {};
    EXPECT_EQ(small.text(four, SELECT_ER_BADACCREC), SELECT_ER_BADACCREC);  // "alice" needs six bytes

    // An empty user is refused with the user failure the handler set.
    const select_input_record blank_user = record_of(field("") + field("x"));
    select_field_reader blank(blank_user);
    blank.set_user_failure(SELECT_ER_BADACCREC);
    EXPECT_EQ(blank.user(user), SELECT_ER_BADACCREC);
}

}  // namespace
