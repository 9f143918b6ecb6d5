// The listing line rules shared by the three listings.
#include <gtest/gtest.h>

#include <map>
#include "parse_helper.h"
#include "report_listing.h"
#include "report_messages.h"
#include "usage_report.h"

namespace {

// Takes column and length as int so that the tables can use plain literals, then narrows them to
// the 16-bit members of out_node. The numbers used must fit in 16 bits.
out_node part(std::int16_t code, int column, int length, std::uint32_t attributes, std::string text = "")
{
    out_node p;
    p.code = code;
    p.column = static_cast<std::int16_t>(column);
    p.length = static_cast<std::int16_t>(length);
    p.attributes = attributes;
    p.text = std::move(text);
    return p;
}

// Runs rpt_build_line on descriptions put together in memory, without parsing a file. The value
// callback stands in for the report's data, and the last status stays in st and the last messages
// in last_err for the test to look at. GoogleTest makes a new fixture for each test, so changes to
// setup do not leak into the next one.
class ListingFormat : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before any line is built, because the tests read the messages that building
        // prints.
        rt::use_report_home(home);
        setup.radix_point = '.';
        setup.digit_separator = ',';
        std::snprintf(setup.monprefix, sizeof setup.monprefix, "$");
    }
    // Builds the line of one part whose raw value is raw.
    status_code line_of(const out_node& p, const std::string& raw, std::string* line, bool* overflow,
                        listing_style style = {})
    {
        report_description d;
        d.body_list = {p};
        // Standard error is redirected just for the call, and the status leaves the lambda through
        // the member st because capture_stderr returns the text alone.
        std::string err = rt::capture_stderr([&] {
            st = rpt_build_line(
                d, setup, style,
                [&](const out_node&, std::string* v) {
                    *v = raw;
                    return RPT_ER_NORMAL;
                },
                line, overflow);
        });
        last_err = err;
        return st;
    }
    // Builds a delimited line of parts: a text part with a text of its own
    // prints it, every other part the raw value.
    std::string delimited_line(const std::string& delimiter, std::vector<out_node> parts, const std::string& raw)
    {
        report_description d;
        d.delimited = true;
        d.delimit_str = delimiter;
        d.body_list = std::move(parts);
        std::string line;
        bool overflow = false;
        // A text part with an empty text falls through to raw. The formula table depends on this
        // to send its own value through a text part.
        st = rpt_build_line(
            d, setup, {},
            [&](const out_node& p, std::string* v) {
                *v = p.code == rpt_field::text && !p.text.empty() ? p.text : raw;
                return RPT_ER_NORMAL;
            },
            &line, &overflow);
        return line;
    }
    vt::temp_home home;
    setup_node_record setup{};
    status_code st = 0;
    std::string last_err;
};

TEST_F(ListingFormat, ValueTable)
{
    using namespace rpt_attr;
    // One part and the whole line expected from it, with the blanks before its column and the
    // padding of its field included.
    struct value_case {
        const char* name;
        out_node p;
        const char* raw;
        char radix;
        const char* line;
    };
    // Widths can be checked by hand: "abc" centred in 8 leaves 5 blanks, 2 before and 3 behind;
    // "abc" at column 2 with length 6 gives 2 blanks, the text and 3 blanks. The end time of
    // fourteen nines is no calendar date, so it must come out unconverted even with a date format.
    const value_case cases[] = {
        {"right number", part(101, 0, 8, right), "12.500", '.', "  12.500"},
        {"left text", part(80, 2, 6, left), "abc", '.', "  abc   "},
        {"center", part(80, 0, 8, center), "abc", '.', "  abc   "},
        {"grouping", part(101, 0, 14, right | digit_sep), "1234567.891", '.', "  1,234,567.891"},
        {"grouping a negative", part(101, 0, 8, right | digit_sep), "-1234.000", '.', "-1,234.000"},
        {"three digits stay", part(101, 0, 7, right | digit_sep), "123.000", '.', "123.000"},
        {"radix comma", part(101, 0, 11, right), "1234567.891", ',', "1234567,891"},
        {"currency prefix", part(201, 0, 6, right | mon_sym), "12.50", '.', "$12.50"},
        {"time as sort_d", part(81, 0, 8, left | sort_d), "20260310123456", '.', "20260310"},
        {"time as vms_d", part(81, 0, 11, left | vms_d), "20260310123456", '.', "10-Mar-2026"},
        {"unbounded stays raw", part(82, 0, 14, left | vms_d), "99999999999999", '.', "99999999999999"},
    };
    for (const value_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, since the fixture's setup lives through the whole loop.
        setup.radix_point = c.radix;
        std::string line;
        bool overflow = false;
        // Fixed widths in the table: the field grows with the value only in
        // the grouping case, whose field holds it.
        out_node p = c.p;
        // "  1,234,567.891" has 15 characters against a length of 14, so the length becomes 15;
        // "-1,234.000" has 10 against 8 and gets 10. Left too short, a field would be filled with
        // stars.
        if (std::string(c.line).size() > static_cast<std::size_t>(p.column + p.length))
            p.length = static_cast<std::int16_t>(std::string(c.line).size() - p.column);
        EXPECT_EQ(line_of(p, c.raw, &line, &overflow), RPT_ER_NORMAL) << last_err;
        EXPECT_EQ(line, c.line);
        EXPECT_FALSE(overflow);
    }
}

// A value of 11 characters in a field of 5 is replaced by 5 stars, because a cut number would read
// as a different number. The call still succeeds: the caller learns of it from the overflow flag
// and from a message naming the part by its word.
TEST_F(ListingFormat, WideValuesAreStarredNeverCut)
{
    std::string line;
    bool overflow = false;
    ASSERT_EQ(line_of(part(233, 0, 5, rpt_attr::right), "12345678.90", &line, &overflow), RPT_ER_NORMAL);
    EXPECT_EQ(line, "*****");
    EXPECT_TRUE(overflow);
    EXPECT_NE(last_err.find("c_tcpu"), std::string::npos) << last_err;
}

TEST_F(ListingFormat, NumberWithoutRadixAndLongDelimitedLinesFail)
{
    std::string line;
    bool overflow = false;
    // A number is split at its radix point before it is formatted, so text without one, such as
    // "inf", is refused rather than printed.
    EXPECT_EQ(line_of(part(101, 0, 8, rpt_attr::right), "inf", &line, &overflow), RPT_ER_BADRDX);
    // The capacity listing gives charges no number treatment.
    EXPECT_EQ(line_of(part(201, 0, 8, rpt_attr::right), "", &line, &overflow, {false, false}), RPT_ER_NORMAL);

    report_description d;
    d.delimited = true;
    d.delimit_str = ";";
    d.body_list = {part(80, 0, 0, 0), part(80, 0, 0, 0)};
    // Two values of 600 and the delimiter make 1201 characters, which is too long, while two of
    // 500 make 1001 and fit. The length is that of the joined line, not of one value.
    std::string value(600, 'x');
    const std::string err = rt::capture_stderr([&] {
        st = rpt_build_line(
            d, setup, {},
            [&](const out_node&, std::string* v) {
                *v = value;
                return RPT_ER_NORMAL;
            },
            &line, &overflow);
    });
    EXPECT_EQ(st, RPT_ER_OUTLENEX);
    value = std::string(500, 'x');
    rt::capture_stderr([&] {
        st = rpt_build_line(
            d, setup, {},
            [&](const out_node&, std::string* v) {
                *v = value;
                return RPT_ER_NORMAL;
            },
            &line, &overflow);
    });
    EXPECT_EQ(st, RPT_ER_NORMAL);
    EXPECT_EQ(line, value + ";" + value);
}

// A delimited line is one field per part for a spreadsheet: a value
// holding the delimiter, a double quote or a line end is quoted.
TEST_F(ListingFormat, DelimitedValuesStayOneField)
{
    using namespace rpt_attr;
    // Whether a field is quoted depends on the formatted value: 1396.560 has no comma until
    // grouping makes it 1,396.560, so it is quoted under "," and left bare under ";". A longer
    // delimiter counts as a whole, so "a:b" stays bare under "::".
    struct csv_case {
        const char* delimiter;
        out_node p;
        const char* raw;
        const char* field;
    } cases[] = {
        {",", part(14, 0, 0, 0), "News, wire", "\"News, wire\""},
        {";", part(14, 0, 0, 0), "News, wire", "News, wire"},
        {",", part(14, 0, 0, 0), "say \"hi\"", "\"say \"\"hi\"\"\""},
        {";", part(14, 0, 0, 0), "two\nlines", "\"two\nlines\""},
        {"::", part(14, 0, 0, 0), "a::b", "\"a::b\""},
        {"::", part(14, 0, 0, 0), "a:b", "a:b"},
        {",", part(101, 0, 0, digit_sep), "1396.560", "\"1,396.560\""},
        {";", part(101, 0, 0, digit_sep), "1396.560", "1,396.560"},
        {",", part(201, 0, 0, digit_sep | mon_sym), "1396.56", "\"$1,396.56\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.delimiter) + " " + c.raw);
        // The neighbours "x" and "y" show that the delimiter stands on both sides of the value and
        // that no padding gets in.
        const std::string line = delimited_line(
            c.delimiter, {part(rpt_field::text, 0, 0, 0, "x"), c.p, part(rpt_field::text, 0, 0, 0, "y")}, c.raw);
        ASSERT_EQ(st, RPT_ER_NORMAL);
        EXPECT_EQ(line, std::string("x") + c.delimiter + c.field + c.delimiter + "y");
    }
}

// A spreadsheet runs a cell that begins with '=', '+', '-', '@' (or a tab or
// a carriage return before one) as a formula: a text cell that begins so is
// shown as text, an apostrophe before it inside its quotes. Numbers,
// negative ones included, and the ids of a record are left as they are.
TEST_F(ListingFormat, DelimitedTextIsNeverAFormula)
{
    using namespace rpt_attr;
    // The code decides whether the apostrophe is added, not the value alone: "-p1" as a project
    // gets it, "-1" as a uid does not. Just the beginning counts, so "Ann @home - x=1" is
    // unchanged. A grouped -1396.5 is quoted for its comma but gets no apostrophe.
    struct formula_case {
        std::int16_t code;
        std::uint32_t attributes;
        const char* raw;
        const char* field;
    } cases[] = {
        {rpt_field::u_gos, 0, "@SUM(1+1)*cmd|x", "\"'@SUM(1+1)*cmd|x\""},
        {rpt_field::u_gos, 0, "=1+1", "\"'=1+1\""},
        {rpt_field::user_description, 0, "+1", "\"'+1\""},
        {rpt_field::project, 0, "-p1", "\"'-p1\""},
        {rpt_field::user, 0, "@x", "\"'@x\""},
        {rpt_field::u_gos, 0, "\t=cmd", "\"'\t=cmd\""},
        {rpt_field::u_gos, 0, "\r=cmd", "\"'\r=cmd\""},
        {rpt_field::u_gos, 0, "=\"a\",b", "\"'=\"\"a\"\",b\""},
        {rpt_field::text, 0, "-", "\"'-\""},
        {rpt_field::u_gos, 0, "Ann @home - x=1", "Ann @home - x=1"},
        {rpt_field::u_gos, 0, "", ""},
        {rpt_field::first_statistic + 1, 0, "-1.500", "-1.500"},
        {rpt_field::first_statistic + 1, digit_sep, "-1396.5", "\"-1,396.5\""},
        {rpt_field::first_charge + 1, 0, "-1.5", "-1.5"},
        {rpt_field::first_charge + 1, mon_sym, "-1.50", "$-1.50"},
        {rpt_field::uid, 0, "-1", "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const std::string line =
            delimited_line(",", {part(rpt_field::text, 0, 0, 0, "x"), part(c.code, 0, 0, c.attributes)}, c.raw);
        ASSERT_EQ(st, RPT_ER_NORMAL);
        EXPECT_EQ(line, std::string("x,") + c.field);
    }
}

TEST_F(ListingFormat, LayoutTable)
{
    // Parts are listed in column order. The line holds 1024 characters: column 1020 with length 4
    // ends exactly there, length 5 does not fit. A part may begin where the one before ends, as
    // 0+4 and 4, but not earlier, and a part of length 0 takes no room.
    struct layout_case {
        std::vector<out_node> body;
        int valid;
    };
    const layout_case cases[] = {
        {{part(80, 1020, 4, 2)}, 1},
        {{part(80, 1020, 5, 2)}, 0},
        {{part(80, 0, 4, 2), part(80, 4, 4, 2)}, 1},
        {{part(80, 0, 5, 2), part(80, 4, 4, 2)}, 0},
        {{part(80, 10, 0, 2), part(80, 10, 2, 2)}, 1},
        {{part(80, -1, 4, 2)}, 0},
        {{part(80, 0, -4, 2)}, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rpt_valid_bodyparts(cases[i].body), cases[i].valid);
    }
}

TEST(ReportMatch, MemberAndJobTypeTables)
{
    // The first entry that fits decides. With "-smith" before "*", smith is refused; the other way
    // round "*" accepts him first. A list of exclusions alone accepts nobody, a lone "-" excludes
    // nobody here, and "%" needs one character where "*" also fits the empty value.
    struct member_case {
        std::vector<std::string> members;
        const char* value;
        status_code result;
    };
    const member_case members[] = {
        {{"-smith", "*"}, "smith", RPT_ER_NOMATCH},
        {{"-smith", "*"}, "jones", RPT_ER_MATCH},
        {{"*", "-smith"}, "smith", RPT_ER_MATCH},
        {{"-smith"}, "jones", RPT_ER_NOMATCH},
        {{"-", "j%nes"}, "jones", RPT_ER_MATCH},
        {{"*"}, "", RPT_ER_MATCH},
        {{"%"}, "", RPT_ER_NOMATCH},
        {{}, "x", RPT_ER_NOMATCH},
    };
    for (const member_case& c : members) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(rpt_match_value(c.value, c.members), c.result);
    }
    // An empty list lets a job type through; otherwise one fitting entry of the list is enough.
    EXPECT_EQ(rpt_jt_match('L', {}), 1);
    EXPECT_EQ(rpt_jt_match('G', {rpt_job::background}), 1);
    EXPECT_EQ(rpt_jt_match('S', {rpt_job::background, rpt_job::package}), 1);
    EXPECT_EQ(rpt_jt_match('L', {rpt_job::background}), 0);
    EXPECT_EQ(rpt_jt_match('D', {rpt_job::qsl}), 1);
    EXPECT_EQ(rpt_jt_match('O', {rpt_job::qsl}), 0);
}

}  // namespace
