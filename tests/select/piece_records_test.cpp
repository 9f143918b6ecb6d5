// The statistics records of pieces of several users written in turn: each
// record holds its own user's names and sums, whatever the piece before it
// was (another user, a user charged no project, a refused name).
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "select_home.h"

namespace {

// The home of these lines, where bob's own record charges no project.
struct home_without_bobs_projects {
    explicit home_without_bobs_projects(const std::vector<std::string>& lines) : home(sh::options{lines})
    {
        uaf_user_record bob{};
        velor_new_default_user(&bob, "tests", 1109635200);
        std::snprintf(bob.user, sizeof bob.user, "bob");
        bob.project_accounting = 0;
        const int fd = ::open(home.data("A_uaf.sys").c_str(), O_WRONLY | O_APPEND);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(velor_write_uaf(fd, &bob, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        ::close(fd);
    }
    sh::select_home home;
};

std::multiset<std::string> billed_run(const std::vector<std::string>& lines, std::string* err = nullptr)
{
    home_without_bobs_projects h(lines);
    const vt::run_result r = h.home.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    if (err != nullptr) *err = r.err;
    return sh::billed(h.home.stats());
}

TEST(PieceRecords, UsersInTurnAreBilledAsEachAlone)
{
    // Background processes of three users in turn (bob charged no project;
    // a name of 32 characters), each user in every shift, with refused
    // names between them.
    const std::string long_name = "u0123456789.abcdefghij_KLMNOPQ-$";
    ASSERT_EQ(long_name.size(), 32u);
    const std::vector<std::pair<std::string, std::string>> users = {
        {"alice", "501"}, {"bob", "502"}, {long_name, "503"}};
    const char* hours[] = {"07", "09", "12", "18", "23"};
    std::map<std::string, std::vector<std::string>> alone;
    std::vector<std::string> together;
    int n = 0;
    for (const char* hour : hours) {
        for (const auto& [user, uid] : users) {
            const std::string stamp = std::string("20050301") + hour + std::to_string(10 + n % 40) + "00";
            const std::string elapsed = std::to_string(60 + 7 * n++);
            const std::string l = sh::process(stamp.c_str(), uid.c_str(), user.c_str(), "UNKNOWN", elapsed.c_str());
            alone[user].push_back(l);
            together.push_back(l);
        }
        const std::string stamp = std::string("20050301") + hour + "5900";
        together.push_back(sh::process(stamp.c_str(), "504", "bad*name", "UNKNOWN", "30"));
    }

    std::string err;
    const std::multiset<std::string> all = billed_run(together, &err);
    EXPECT_NE(err.find("bad*name"), std::string::npos) << err;
    std::multiset<std::string> each;
    for (const auto& [user, lines] : alone) each.merge(billed_run(lines));
    EXPECT_EQ(all, each);

    // bob's records charge no project; the others charge their own name.
    int bobs = 0;
    for (const std::string& s : all) {
        if (s.find(" [bob] ") != std::string::npos) {
            EXPECT_NE(s.find(" [bob] [] "), std::string::npos) << s;
            ++bobs;
        } else {
            EXPECT_TRUE(s.find(" [alice] [alice] ") != std::string::npos ||
                        s.find(" [" + long_name + "] [" + long_name + "] ") != std::string::npos)
                << s;
        }
    }
    EXPECT_GT(bobs, 0);
}

// A user whose own name is refused as a project has every piece refused,
// however often the name was met and whatever passed in between.
TEST(PieceRecords, OwnProjectRefusedForEveryPiece)
{
    std::vector<std::string> lines;
    const char* hours[] = {"07", "09", "12", "18", "23"};
    for (const char* hour : hours) {
        const std::string stamp = std::string("20050301") + hour + "1000";
        lines.push_back(sh::process(stamp.c_str(), "505", "ann?x", "UNKNOWN", "60"));
        const std::string later = std::string("20050301") + hour + "2000";
        lines.push_back(sh::process(later.c_str(), "501", "alice", "UNKNOWN", "60"));
        const std::string last = std::string("20050301") + hour + "3000";
        lines.push_back(sh::process(last.c_str(), "505", "ann?x", "UNKNOWN", "60"));
    }
    std::string err;
    const std::multiset<std::string> all = billed_run(lines, &err);
    std::size_t refusals = 0;
    for (std::size_t at = err.find("INVPRONAM"); at != std::string::npos; at = err.find("INVPRONAM", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 2 * std::size(hours)) << err;
    EXPECT_FALSE(all.empty());
    for (const std::string& s : all) EXPECT_NE(s.find(" [alice] [alice] "), std::string::npos) << s;
}

// A user's pieces of two job types in turn (a terminal session's processes
// and background processes) in the same shifts: each type has records of
// its own, as when the user ran that type alone.
TEST(PieceRecords, JobTypesInTurnAreBilledAsEachAlone)
{
    std::vector<std::string> terminal, background, together;
    const char* hours[] = {"09", "12", "18", "23"};
    int n = 0;
    for (const char* hour : hours) {
        const std::string h = std::string("20050301") + hour;
        const std::vector<std::string> session = {
            sh::login((h + "0500").c_str(), "alice", "pts/1"),
            sh::process((h + "1000").c_str(), "501", "alice", "pts/1", "240"),
            sh::process((h + "3000").c_str(), "501", "alice", "pts/1", std::to_string(60 + 7 * n).c_str()),
            sh::logout((h + "4000").c_str(), "alice", "pts/1")};
        const std::vector<std::string> alone = {
            sh::process((h + "2000").c_str(), "501", "alice", "UNKNOWN", std::to_string(90 + 11 * n).c_str()),
            sh::process((h + "5000").c_str(), "501", "alice", "UNKNOWN", "120")};
        ++n;
        terminal.insert(terminal.end(), session.begin(), session.end());
        background.insert(background.end(), alone.begin(), alone.end());
        together.insert(together.end(), {session[0], session[1], alone[0], session[2], session[3], alone[1]});
    }
    const std::multiset<std::string> all = billed_run(together);
    std::multiset<std::string> each = billed_run(terminal);
    each.merge(billed_run(background));
    EXPECT_EQ(all, each);
    std::set<char> types;
    for (const std::string& s : all) types.insert(s[0]);
    EXPECT_GE(types.size(), 2u);
}

// Charged by the group method, a user's background processes with a group
// name charge the group and those without one the user's own name; in turn
// in the same shifts, each project has records of its own, as when the
// user ran the processes of that project alone.
TEST(PieceRecords, OwnAndGroupProjectsInTurnAreBilledAsEachAlone)
{
    const auto process = [](const std::string& stamp, const char* group, int elapsed) {
        return sh::line((stamp + "VI").c_str(), {"501", "100", "alice", group, "8801", "UNKNOWN", "1.20", "0.60",
                                                 std::to_string(elapsed), "2048.000", "500", "0", "vi", "0"});
    };
    std::vector<std::string> own, grouped, together;
    const char* hours[] = {"09", "12", "18", "23"};
    int n = 0;
    for (const char* hour : hours) {
        const std::string h = std::string("20050301") + hour;
        own.push_back(process(h + "1000", "", 60 + 7 * n));
        grouped.push_back(process(h + "2000", "staff", 90 + 11 * n));
        own.push_back(process(h + "3000", "", 120));
        ++n;
        together.insert(together.end(), {own[own.size() - 2], grouped.back(), own.back()});
    }
    const auto run = [](const std::vector<std::string>& lines) {
        home_without_bobs_projects h(lines);
        h.home.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005", "/unknown_project_method=group"});
        return sh::billed(h.home.stats());
    };
    const std::multiset<std::string> all = run(together);
    std::multiset<std::string> each = run(own);
    each.merge(run(grouped));
    EXPECT_EQ(all, each);
    std::set<std::string> projects;
    for (const std::string& s : all) projects.insert(s.substr(0, s.find(']', s.find(']') + 1)));
    EXPECT_EQ(projects, (std::set<std::string>{"G [alice] [alice", "G [alice] [staff"}));
}

}  // namespace
