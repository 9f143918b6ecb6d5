// Quoting of delimited fields.
#include <gtest/gtest.h>

#include "velor/csv.h"

namespace {

TEST(CsvField, QuotedWhenItWouldSplitOrWhenAsked)
{
    struct csv_case {
        const char* value;
        bool quote;
        const char* delimiter;
        const char* line;
    } cases[] = {
        {"plain", false, ",", "plain"},
        {"plain", true, ",", "\"plain\""},
        {"", false, ",", ""},
        {"", true, ",", "\"\""},
        {"a,b", false, ",", "\"a,b\""},
        {"a,b", false, ";", "a,b"},
        {"a;b", false, ";", "\"a;b\""},
        {"a\tb", false, "\t", "\"a\tb\""},
        {"say \"hi\"", false, ";", "\"say \"\"hi\"\"\""},
        {"\"", false, ",", "\"\"\"\""},
        {"cr\r", false, ",", "\"cr\r\""},
        {"lf\n", false, ",", "\"lf\n\""},
        {"a|b", false, "||", "a|b"},
        {"a||b", false, "||", "\"a||b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string line;
        velor_csv_append(line, c.value, c.quote, c.delimiter);
        EXPECT_EQ(line, c.line);
    }
    // Appends to what the line holds; the comma is the default delimiter.
    std::string line = "x,";
    velor_csv_append(line, "1,5", false);
    EXPECT_EQ(line, "x,\"1,5\"");
}

// A text cell a spreadsheet would run as a formula gets an apostrophe
// before it, inside quotes; any other text is written as the plain field is.
TEST(CsvField, TextThatWouldBeAFormulaIsShownAsText)
{
    struct text_case {
        const char* value;
        bool quote;
        const char* line;
    } cases[] = {
        {"@SUM(1+1)*cmd|x", false, "\"'@SUM(1+1)*cmd|x\""},
        {"=1", false, "\"'=1\""},
        {"+1", false, "\"'+1\""},
        {"-1", false, "\"'-1\""},
        {"@", false, "\"'@\""},
        {"\t=1", false, "\"'\t=1\""},
        {"\r=1", false, "\"'\r=1\""},
        {"=a,\"b\"", false, "\"'=a,\"\"b\"\"\""},
        {"=1", true, "\"'=1\""},
        {"a=1", false, "a=1"},
        {" =1", false, " =1"},
        {"'=1", false, "'=1"},
        {"", false, ""},
        {"plain", true, "\"plain\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string line;
        velor_csv_append_text(line, c.value, c.quote);
        EXPECT_EQ(line, c.line);
    }
    // The machine feeds' writer leaves such values as they are.
    std::string line;
    velor_csv_append(line, "-1.5", false);
    EXPECT_EQ(line, "-1.5");
}

}  // namespace
