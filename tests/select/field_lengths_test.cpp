// Every kind of field the converter writes, at every length it writes it,
// through a whole selection run: each record is taken, none refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>
#include "select_home.h"

namespace {

using sh::line;

// A name of n letters and digits, different for each n and field.
std::string name_of(std::size_t n, char first)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += i == 0 ? first : static_cast<char>("0123456789abcdef"[(n + i) % 16]);
    return s;
}

// The stamp k seconds after 01:00 on 1 March 2005.
std::string stamp_at(int k)
{
    char s[32];
    std::snprintf(s, sizeof s, "20050301%02d%02d%02d", 1 + k / 3600 % 20, k / 60 % 60, k % 60);
    return s;
}

// One field of a record kind and the longest text the converter gives it.
struct field_kind {
    const char* name;
    const char* code;
    std::vector<std::string> fields;  // a record of the kind, the field to vary among them
    std::size_t at;
    std::size_t shortest;
    std::size_t longest;
};

// A process and a rolled-up record; the field a kind varies is replaced,
// whatever these hold there.
const std::vector<std::string> process = {"501",  "100", "bob",      "staff", "ffffffff", "UNKNOWN", "1.20",
                                          "0.60", "30",  "2048.000", "500",   "0",        "vi",      "0"};
const std::vector<std::string> rolled_up = {
    "501", "100", "bob", "staff", "20050301000000", "1.20", "0.60", "30", "2048.000", "500", "0", "vi", "1"};

std::vector<std::string> with(std::vector<std::string> fields, std::size_t at, const std::string& value)
{
    fields[at] = value;
    return fields;
}

const field_kind kinds[] = {
    {"login user", "VA", {"", "pts/1", "ts/", "4d2", "7", "0", "0"}, 0, 1, 32},
    {"login line", "VA", {"alice", "", "ts/", "4d2", "7", "0", "0"}, 1, 1, 32},
    {"login id", "VA", {"alice", "pts/2", "", "4d2", "7", "0", "0"}, 2, 0, 3},
    {"process user", "VI", process, 2, 1, 32},
    {"process group", "VI", process, 3, 0, 96},
    {"process terminal", "VI", with(process, 4, "8801"), 5, 1, 35},
    {"process command", "VI", process, 12, 0, 8},
    {"rolled-up user", "VR", rolled_up, 2, 1, 32},
    {"rolled-up group", "VR", rolled_up, 3, 0, 96},
    {"rolled-up command", "VR", rolled_up, 11, 0, 8},
    {"print user", "VP", {"", "lp0", "1", "2.00"}, 0, 1, 32},
    {"printer", "VP", {"carol", "", "1", "2.00"}, 1, 0, 32},
    {"activity project", "VE", {"501", "100", "alice", "staff", "", "pts/9", "9600", "1"}, 4, 0, 96},
    {"activity group", "VE", {"501", "100", "alice", "", "p1", "pts/9", "9600", "1"}, 3, 0, 96},
};

TEST(FieldLengths, EveryFieldOfEveryLengthIsTaken)
{
    std::vector<std::string> lines;
    std::set<std::string> users;
    int k = 0;
    for (const field_kind& kind : kinds)
        for (std::size_t n = kind.shortest; n <= kind.longest; ++n) {
            std::vector<std::string> fields = kind.fields;
            fields[kind.at] = name_of(n, static_cast<char>('a' + k % 26));
            lines.push_back(line((stamp_at(++k) + kind.code).c_str(), fields));
            if (std::string(kind.code) == "VA") {
                // Its logout on the same line, so that the session is written.
                lines.push_back(line((stamp_at(++k) + "VZ").c_str(), {"", fields[1], fields[2], "4d2", "8", "0", "0"}));
                if (kind.at == 0) users.insert(fields[0]);
            }
        }
    sh::select_home h(sh::options{lines});
    const vt::run_result r = h.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    ASSERT_EQ(r.status, 1) << r.err.substr(0, 3000);
    for (const char* refusal :
         {"not used", "invalid accounting record", "Error reading", "error reading", "No username", "REFUSEDNAMES"})
        EXPECT_EQ(r.err.find(refusal), std::string::npos) << refusal << "\n" << r.err.substr(0, 3000);
    std::set<std::string> selected;
    for (const statistics_record& s : h.stats()) selected.insert(s.user);
    for (const std::string& u : users) EXPECT_TRUE(selected.count(u)) << u;
}

}  // namespace
