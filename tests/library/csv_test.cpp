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

}  // namespace
