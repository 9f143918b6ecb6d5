// Records a selection run cannot take: each is named with its date (or
// line), the run ends with the warning status and says how many it left
// out, and every good record of the file is billed as if the bad one were
// not there.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>
#include "select_handler_support.h"
#include "select_home.h"

namespace {

using sh::line;

// A name of n characters of those a login name may hold, a final '$'.
std::string login_name(std::size_t n)
{
    static const std::string chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
    std::string s = "u";
    while (s.size() < n) s += chars[(s.size() * 11) % chars.size()];
    s.back() = '$';
    return s;
}

// The good records of the day: alice's terminal session with one process,
// bob's background process, carol's print jobs.
const std::vector<std::string>& good_lines()
{
    static const std::vector<std::string> lines = {
        sh::login("20050301090000", "alice", "pts/1"),
        sh::process("20050301093000", "501", "alice", "pts/1", "300"),
        sh::process("20050301100000", "502", "bob", "UNKNOWN", "600", "cc"),
        sh::logout("20050301113000", "", "pts/1"),
        line("20050301120000VP", {"carol", "lp0", "3", "12.50"}),
    };
    return lines;
}

// The fields of a process record of system V, one of them replaced.
std::vector<std::string> process_with(std::size_t at, const std::string& value)
{
    std::vector<std::string> f = {"503",  "100", "dave",     "staff", "8801", "UNKNOWN", "1.20",
                                  "0.60", "30",  "2048.000", "500",   "0",    "vi",      "0"};
    f[at] = value;
    return f;
}

std::vector<std::string> rolled_up_with(std::size_t at, const std::string& value)
{
    std::vector<std::string> f = {"504", "100", "erin", "staff", "20050301100000", "1.20", "0.60", "30", "2048.000",
                                  "500", "0",   "vi",   "1"};
    f[at] = value;
    return f;
}

struct refused_case {
    const char* name;
    std::string bad_line;  // goes in at 10:30, between the good records
    const char* message;   // the record's own message
};

const refused_case refused_cases[] = {
    {"process user of 33 characters", line("20050301103000VI", process_with(2, login_name(33))),
     "No username in accounting on"},
    {"process group of 97 characters", line("20050301103000VI", process_with(3, std::string(97, 'g'))),
     "invalid accounting record on"},
    {"process uid that is not a number", line("20050301103000VI", process_with(0, "x001")),
     "invalid accounting record on"},
    {"process CPU time that is not a number", line("20050301103000VI", process_with(6, "1.2x")),
     "invalid accounting record on"},
    {"process with an empty terminal", line("20050301103000VI", process_with(5, "")),
     "null or unknown terminal in accounting record on"},
    {"rolled-up elapsed time that is not a number", line("20050301103000VR", rolled_up_with(7, "3O")),
     "invalid accounting record on"},
    {"rolled-up start that is not a time", line("20050301103000VR", rolled_up_with(4, "19691231235959")),
     "accounting record dated - 19691231235959 not used"},  // the bundle's text of BADSTIME
    {"print job count that is not a number", line("20050301103000VP", {"frank", "lp0", "three", "2.00"}),
     "invalid accounting record on"},
    {"activity uid that is not a number",
     line("20050301103000VE", {"x001", "100", "gina", "staff", "p1", "pts/9", "9600", "1"}),
     "invalid accounting record on"},
    {"unknown record letter", line("20050301103000Vg", {"dave"}), "Unknown record type g"},
    {"unknown system letter", line("20050301103000QI", process_with(0, "503")), "Unknown system type Q"},
    {"storage record", line("20050301103000SA", {"dave"}), "cannot process KELP storage record"},
    {"line without a stamp and letters", "20050301103000", "accounting record on line 4 not used"},
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

class RefusedRecords : public ::testing::TestWithParam<refused_case> {};

TEST_P(RefusedRecords, AreNamedCountedAndLeaveTheGoodRecordsBilled)
{
    const refused_case& c = GetParam();
    sh::select_home clean(sh::options{good_lines()});
    const vt::run_result clean_run = clean.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    ASSERT_EQ(clean_run.status, 1) << clean_run.err;

    std::vector<std::string> lines = good_lines();
    lines.insert(lines.begin() + 3, c.bad_line);
    sh::select_home h(sh::options{lines});
    const vt::run_result r = h.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 accounting records were refused as damaged and not counted"), std::string::npos) << r.err;
    EXPECT_EQ(sh::billed(h.stats()), sh::billed(clean.stats()));
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedRecords, ::testing::ValuesIn(refused_cases),
                         [](const ::testing::TestParamInfo<refused_case>& info) {
                             std::string n;
                             for (const char ch : std::string(info.param.name)) n += std::isalnum(ch) ? ch : '_';
                             return n;
                         });

// What is no refusal: a blank line, a login name of every length it may
// have, a record outside the window.
TEST(RefusedRecords, BlankLinesNamesUpTo32AndOtherDaysAreNoRefusal)
{
    std::vector<std::string> lines = {line("20050228230000VI", process_with(0, "503"))};
    for (std::size_t n = 9; n <= 32; ++n) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "200503010%1zu%02zu00VI", n / 20, n);
        lines.push_back(line(stamp, process_with(2, login_name(n))));
    }
    lines.push_back("");
    lines.push_back("   ");
    sh::select_home h(sh::options{lines});
    const vt::run_result r = h.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("refused"), std::string::npos) << r.err;
    std::set<std::string> users;
    for (const statistics_record& s : h.stats()) users.insert(s.user);
    for (std::size_t n = 9; n <= 32; ++n) EXPECT_EQ(users.count(login_name(n)), 1u) << login_name(n);
}

// The refusals of both kinds in one run: each kind says its count, and
// the status is the warning.
TEST(RefusedRecords, NamesAndRecordsAreCountedApart)
{
    std::vector<std::string> lines = good_lines();
    lines.insert(lines.begin() + 3, line("20050301103000VI", process_with(0, "x001")));
    lines.insert(lines.begin() + 3, line("20050301102000VI", process_with(2, "bad,name")));
    lines.insert(lines.begin() + 3, line("20050301101000Vg", {"dave"}));
    sh::select_home h(sh::options{lines});
    const vt::run_result r = h.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("1 pieces of usage were refused for an invalid user or project name"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("2 accounting records were refused as damaged"), std::string::npos) << r.err;
}

// A process on "UNKNOWN" in any case is background usage; a terminal whose
// name only begins, ends or nearly reads so is a terminal.
TEST(ProcessTerminal, UnknownInAnyCaseIsTheBackground)
{
    const auto bills = [](const std::string& tty) {
        sh::select_home h(sh::options{{line("20050301100000VI", process_with(5, tty))}});
        const vt::run_result r = h.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
        EXPECT_EQ(r.status, 1) << tty << "\n" << r.err;
        return sh::billed(h.stats());
    };
    const std::multiset<std::string> background = bills("UNKNOWN");
    ASSERT_FALSE(background.empty());
    for (const char* same : {"unknown", "Unknown", "uNKNOWn"}) EXPECT_EQ(bills(same), background) << same;
    for (const char* other : {"UNKNOWN1", "UNKNOW", "xUNKNOWN", "Vnknown", "pts/1"})
        EXPECT_NE(bills(other), background) << other;
}

TEST(NumberFields, OnlyNumbersAsTheConverterWritesThemPass)
{
    struct number_case {
        const char* text;
        bool as_integer;
        bool as_float;
    };
    const number_case cases[] = {
        {"0", true, true},     {"501", true, true},       {"-5", true, true},      {"+5", true, true},
        {"1.20", false, true}, {"2048.000", false, true}, {"5.", false, true},     {".5", false, true},
        {"1e5", false, true},  {"-1.5E-03", false, true}, {"x001", false, false},  {"001x", false, false},
        {"-", false, false},   {".", false, false},       {"1.2.3", false, false}, {" 5", false, false},
        {"5 ", false, false},  {"0x10", false, false},    {"nan", false, false},   {"inf", false, false},
        {"1e", false, false},  {"1e+", false, false},     {"e5", false, false},    {"--5", false, false},
    };
    for (const number_case& c : cases) {
        EXPECT_EQ(select_number_text(c.text, false), c.as_integer) << c.text;
        EXPECT_EQ(select_number_text(c.text, true), c.as_float) << c.text;
    }
}

}  // namespace
