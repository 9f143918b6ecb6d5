// Terminal sessions through whole selection runs of 1 March 2005: the login
// and logout terminal names, window sessions of a display session, su
// stacks, usage written at once, reboots and the end of input.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "select_home.h"

namespace {

using sh::find;
using sh::login;
using sh::logout;
using sh::process;

struct run_output {
    vt::run_result result;
    std::vector<statistics_record> stats;
};

run_output run_day(sh::options o)
{
    sh::select_home h(std::move(o));
    run_output out;
    out.result = h.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    out.stats = h.stats();
    return out;
}

struct terminal_case {
    const char* name;
    const char* user;
    const char* login_tty;
    const char* logout_user;
    const char* logout_tty;
    const char* charged_user;
};

// A login at 09:00 and a logout at 11:00 are one session of two connect
// hours only when both land on the same terminal name.
TEST(TerminalNames, LoginsAndLogoutsMeetOnTheNormalisedTerminal)
{
    const terminal_case cases[] = {
        {"display :0 is the console", "alice", ":0", "alice", "console", "alice"},
        {"lft lines are the console", "alice", "lft0", "alice", "console", "alice"},
        {"dtremote is the user's X session", "alice", "dtremote", "alice", "dtremote", "alice"},
        {"an empty user is UNKNOWN", "", "pts/3", "", "pts/3", "UNKNOWN"},
    };
    for (const terminal_case& c : cases) {
        SCOPED_TRACE(c.name);
        const run_output r = run_day(
            {{login("20050301090000", c.user, c.login_tty), logout("20050301110000", c.logout_user, c.logout_tty)}});
        ASSERT_EQ(r.result.status, 1) << r.result.err;
        ASSERT_EQ(r.stats.size(), 1u) << r.result.out << r.result.err;
        const statistics_record* i = find(r.stats, 'I', c.charged_user);
        ASSERT_NE(i, nullptr);
        EXPECT_NEAR(i->counters[shift_slot::connect], 2.0f, 0.0005);
        EXPECT_EQ(i->counters[shift_slot::logins], 1.0f);
        if (c.user[0] == '\0') {
            EXPECT_NE(r.result.err.find("Username field is empty, using UNKNOWN"), std::string::npos);
        }
    }
}

TEST(WindowSessions, AWindowEndsWithItsDisplaySession)
{
    // alice's console session runs 09:00 to 12:00. Her process on pts/2
    // (09:50 to 10:00) makes a window session that joins the console's ring
    // and ends with it, at its last process: 600 s of window time. A process
    // on pts/2 after the console logout opens a new window session (12:50 to
    // 13:00, ended by the end of input). Unjoined, pts/2 would be one window
    // of 09:50 to 13:00.
    const run_output r = run_day(
        {{login("20050301090000", "alice", ":0"), process("20050301100000", "501", "alice", "pts/2", "600"),
          logout("20050301120000", "alice", "console"), process("20050301130000", "501", "alice", "pts/2", "600")}});
    ASSERT_EQ(r.result.status, 1) << r.result.err;
    // Two records: the console session has no user id (its login record
    // carries none), the windows take their processes' id 501. The window
    // time (1200 s) is written in two additions of 0.167 hours.
    ASSERT_EQ(r.stats.size(), 2u);
    const statistics_record& console = r.stats[0];
    const statistics_record& windows = r.stats[1];
    EXPECT_EQ(console.uid, 0u);
    EXPECT_NEAR(console.counters[shift_slot::connect], 3.0f, 0.0005);
    EXPECT_EQ(console.counters[shift_slot::logins], 1.0f);
    EXPECT_EQ(windows.uid, 501u);
    EXPECT_NEAR(windows.counters[shift_slot::win_time], 1200.0f / 3600.0f, 0.001);
    EXPECT_EQ(windows.counters[shift_slot::connect], 0.0f);
    EXPECT_EQ(windows.counters[shift_slot::logins], 2.0f);
    EXPECT_EQ(windows.counters[shift_slot::image_count], 2.0f);
}

TEST(WindowSessions, ALogoutOfAWindowLeavesItOpenUntilItsDisplayEnds)
{
    // alice's X session from 09:00 (a project login on "X:alice") to 12:00.
    // Her terminal login on pts/4 belongs to it and makes no entry; her
    // process there (09:25 to 09:30) makes a window, linked to the X entry.
    // The logout of pts/4 at 10:00 only closes a window: the entry stays
    // open, so her process at 11:00 still joins it. The window ends with the
    // X session, at its last process: 09:25 to 11:00.
    const run_output r =
        run_day({{sh::line("20050301090000VE", {"501", "100", "alice", "staff", "PX", "X:alice", "9600", "1"}),
                  login("20050301091000", "alice", "pts/4"), process("20050301093000", "501", "alice", "pts/4", "300"),
                  logout("20050301100000", "", "pts/4"), process("20050301110000", "501", "alice", "pts/4", "300"),
                  sh::line("20050301120000VZ", {"", "X:alice", "s41", "0", "8", "0", "0"})}});
    ASSERT_EQ(r.result.status, 1) << r.result.err;
    ASSERT_EQ(r.stats.size(), 1u) << r.result.out;
    const statistics_record& i = r.stats[0];
    EXPECT_STREQ(i.project, "PX");  // the window took its display session's project
    EXPECT_NEAR(i.counters[shift_slot::connect], 3.0f, 0.0005);
    EXPECT_NEAR(i.counters[shift_slot::win_time], 5700.0f / 3600.0f, 0.0005);
    EXPECT_EQ(i.counters[shift_slot::logins], 2.0f);
    EXPECT_EQ(i.counters[shift_slot::image_count], 2.0f);
}

TEST(SuStacks, AnotherUsersProcessIsAnSuOnTheTerminal)
{
    // alice is logged in on pts/1 from 09:00 to 11:00; root's process there
    // (09:50 to 10:00) is an su pushed on her session: 600 s of su time and
    // the su count for root, her connect time and login for alice.
    const run_output r =
        run_day({{login("20050301090000", "alice", "pts/1"), process("20050301100000", "0", "root", "pts/1", "600"),
                  logout("20050301110000", "", "pts/1")}});
    ASSERT_EQ(r.result.status, 1) << r.result.err;
    ASSERT_EQ(r.stats.size(), 2u);
    const statistics_record* su = find(r.stats, 'I', "root");
    ASSERT_NE(su, nullptr);
    EXPECT_NEAR(su->counters[shift_slot::su_time], 600.0f / 3600.0f, 0.0005);
    EXPECT_EQ(su->counters[shift_slot::su_count], 1.0f);
    EXPECT_EQ(su->counters[shift_slot::su_image_count], 1.0f);
    EXPECT_EQ(su->counters[shift_slot::image_count], 0.0f);
    EXPECT_EQ(su->counters[shift_slot::logins], 0.0f);
    EXPECT_EQ(su->counters[shift_slot::connect], 0.0f);
    const statistics_record* alice = find(r.stats, 'I', "alice");
    ASSERT_NE(alice, nullptr);
    EXPECT_NEAR(alice->counters[shift_slot::connect], 2.0f, 0.0005);
    EXPECT_EQ(alice->counters[shift_slot::logins], 1.0f);
    EXPECT_EQ(alice->counters[shift_slot::ucpu], 0.0f);
    // The su ended first: it was on top of the stack.
    EXPECT_STREQ(r.stats[0].user, "root");
}

TEST(WrittenAtOnce, PackageUsageIsWrittenWhenTheProcessEnds)
{
    sh::options o{{login("20050301090000", "alice", "pts/1"), process("20050301093000", "501", "alice", "pts/1", "300"),
                   logout("20050301113000", "", "pts/1")}};
    o.proprietary_software = true;
    o.images = {{"vi", "EDITORS"}};
    const run_output r = run_day(std::move(o));
    ASSERT_EQ(r.result.status, 1) << r.result.err;
    ASSERT_EQ(r.stats.size(), 2u) << r.result.out;
    // First the package usage (at 09:30), then the session (at its logout),
    // which still gathers the process.
    const statistics_record& s = r.stats[0];
    EXPECT_EQ(s.type, 'S');
    EXPECT_STREQ(s.user, "alice");
    EXPECT_STREQ(s.project, "alice");
    EXPECT_EQ(s.package_row, 1);
    EXPECT_EQ(s.counters[shift_slot::image_count], 1.0f);
    EXPECT_NEAR(s.counters[shift_slot::ucpu], 0.02f, 0.0005);
    EXPECT_EQ(s.counters[shift_slot::logins], 0.0f);
    const statistics_record& i = r.stats[1];
    EXPECT_EQ(i.type, 'I');
    EXPECT_NEAR(i.counters[shift_slot::ucpu], 0.02f, 0.0005);
    EXPECT_NEAR(i.counters[shift_slot::connect], 2.5f, 0.0005);
}

TEST(WrittenAtOnce, EveryBackgroundProcessIsItsOwnRecordAtOnce)
{
    // Two background processes of two users in a row: each written at once,
    // each leaving no session behind (the end of input writes nothing more).
    const run_output r = run_day({{process("20050301100000", "500", "bob", "UNKNOWN", "600", "cc"),
                                   process("20050301100500", "501", "alice", "unknown", "60", "ls")}});
    ASSERT_EQ(r.result.status, 1) << r.result.err;
    ASSERT_EQ(r.stats.size(), 2u);
    EXPECT_EQ(r.stats[0].type, 'G');
    EXPECT_STREQ(r.stats[0].user, "bob");
    EXPECT_EQ(r.stats[1].type, 'G');
    EXPECT_STREQ(r.stats[1].user, "alice");
    EXPECT_EQ(r.stats[1].counters[shift_slot::image_count], 1.0f);
}

TEST(Reboot, EveryOpenSessionEndsAtTheRebootStamp)
{
    // alice from 09:00 and bob from 09:30 are still logged in when the host
    // reboots at 10:00: one hour and half an hour. The reboot's own entry is
    // a session of no length. A logout after the reboot finds nothing.
    const run_output r = run_day({{login("20050301090000", "alice", "pts/1"), login("20050301093000", "bob", "pts/2"),
                                   sh::line("20050301100000VB", {"reboot", "~", "~", "0", "2", "0", "0"}),
                                   logout("20050301110000", "", "pts/1")}});
    ASSERT_EQ(r.result.status, 1) << r.result.err;
    ASSERT_EQ(r.stats.size(), 3u);
    EXPECT_STREQ(r.stats[0].user, "reboot");
    EXPECT_EQ(r.stats[0].counters[shift_slot::connect], 0.0f);
    const statistics_record* alice = find(r.stats, 'I', "alice");
    const statistics_record* bob = find(r.stats, 'I', "bob");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    EXPECT_NEAR(alice->counters[shift_slot::connect], 1.0f, 0.0005);
    EXPECT_NEAR(bob->counters[shift_slot::connect], 0.5f, 0.0005);
}

TEST(EndOfInput, OpenSessionsEndAtTheirLastProcessOrTheirStart)
{
    // No logouts: alice's session ends at the end of her last process
    // (10:00), bob's, without processes, at its own start (no hours, but
    // still a login).
    const run_output r = run_day({{login("20050301090000", "alice", "pts/1"), login("20050301090000", "bob", "pts/2"),
                                   process("20050301100000", "501", "alice", "pts/1", "600")}});
    ASSERT_EQ(r.result.status, 1) << r.result.err;
    ASSERT_EQ(r.stats.size(), 2u);
    const statistics_record* alice = find(r.stats, 'I', "alice");
    const statistics_record* bob = find(r.stats, 'I', "bob");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    EXPECT_NEAR(alice->counters[shift_slot::connect], 1.0f, 0.0005);
    EXPECT_EQ(bob->counters[shift_slot::connect], 0.0f);
    EXPECT_EQ(bob->counters[shift_slot::logins], 1.0f);
}

TEST(EndOfInput, SuEntriesEndAtTheirOwnProcesses)
{
    // No logout on pts/1: root's su (09:50 to 10:00) and bob's su on top
    // of it (a process of no length at 10:30) end from the top down at the
    // ends of their own processes, alice's login under them at its start.
    const run_output r =
        run_day({{login("20050301090000", "alice", "pts/1"), process("20050301100000", "0", "root", "pts/1", "600"),
                  process("20050301103000", "502", "bob", "pts/1", "0")}});
    ASSERT_EQ(r.result.status, 1) << r.result.err;
    ASSERT_EQ(r.stats.size(), 3u);
    EXPECT_STREQ(r.stats[0].user, "bob");
    EXPECT_STREQ(r.stats[1].user, "root");
    const statistics_record* bob = find(r.stats, 'I', "bob");
    const statistics_record* root = find(r.stats, 'I', "root");
    const statistics_record* alice = find(r.stats, 'I', "alice");
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(bob->counters[shift_slot::su_time], 0.0f);
    EXPECT_EQ(bob->counters[shift_slot::su_count], 1.0f);
    EXPECT_NEAR(root->counters[shift_slot::su_time], 600.0f / 3600.0f, 0.0005);
    EXPECT_EQ(root->counters[shift_slot::su_count], 1.0f);
    EXPECT_EQ(alice->counters[shift_slot::connect], 0.0f);
    EXPECT_EQ(alice->counters[shift_slot::logins], 1.0f);
}

TEST(Shifts, ASessionOverTwoBoundariesCountsItsLoginOnce)
{
    // 16:00 to 23:00: DAY 1 h (row 1, the login), EVENING 5 h (row 2), NIGHT
    // 1 h (row 3).
    const run_output r = run_day({{login("20050301160000", "alice", "pts/1"), logout("20050301230000", "", "pts/1")}});
    ASSERT_EQ(r.result.status, 1) << r.result.err;
    ASSERT_EQ(r.stats.size(), 3u);
    const float want_hours[] = {1.0f, 5.0f, 1.0f};
    const float want_logins[] = {1.0f, 0.0f, 0.0f};
    for (int row = 1; row <= 3; ++row) {
        const statistics_record* i = find(r.stats, 'I', "alice", row);
        ASSERT_NE(i, nullptr) << row;
        EXPECT_FLOAT_EQ(i->counters[shift_slot::connect], want_hours[row - 1]) << row;
        EXPECT_EQ(i->counters[shift_slot::logins], want_logins[row - 1]) << row;
    }
}

TEST(AccountingLogin, TheLoginsProjectIsCharged)
{
    // A terminal login at 09:00, the project login on the same terminal a
    // second later naming PROJX, the logout at 11:00.
    const run_output r =
        run_day({{login("20050301090000", "alice", "pts/1"),
                  sh::line("20050301090001VE", {"501", "100", "alice", "staff", "PROJX", "pts/1", "9600", "1"}),
                  logout("20050301110000", "", "pts/1")}});
    ASSERT_EQ(r.result.status, 1) << r.result.err;
    ASSERT_EQ(r.stats.size(), 1u);
    EXPECT_STREQ(r.stats[0].project, "PROJX");
    EXPECT_EQ(r.stats[0].uid, 501u);
    EXPECT_NEAR(r.stats[0].counters[shift_slot::connect], 2.0f, 0.0005);
}

TEST(ConsoleLogout, AnAdjustedLogoutEndsFiveSecondsEarly)
{
    const run_output r = run_day({{login("20050301090000", "alice", ":0"),
                                   sh::line("20050301120000VZ", {"alice", "console", "co", "4d2", "8", "ADJ", "0"})}});
    ASSERT_EQ(r.result.status, 1) << r.result.err;
    ASSERT_EQ(r.stats.size(), 1u);
    EXPECT_NEAR(r.stats[0].counters[shift_slot::connect], (3 * 3600 - 5) / 3600.0f, 0.0005);
}

TEST(Window, ASessionStraddlingTheWindowStartIsClipped)
{
    // A login on 28 February at 22:00 and a logout on 1 March at 02:00:
    // under the connect method the two hours inside the window remain, in
    // NIGHT, with the login (the count rounds up).
    const run_output r = run_day({{login("20050228220000", "alice", "pts/1"), logout("20050301020000", "", "pts/1")}});
    ASSERT_EQ(r.result.status, 1) << r.result.err;
    ASSERT_EQ(r.stats.size(), 1u);
    EXPECT_EQ(r.stats[0].shift_row, 3);
    EXPECT_NEAR(r.stats[0].counters[shift_slot::connect], 2.0f, 0.0005);
    EXPECT_EQ(r.stats[0].counters[shift_slot::logins], 1.0f);
}

TEST(AddAccounts, UnknownUsersAndProjectsAreAddedOnce)
{
    sh::select_home h(sh::options{
        {login("20050301090000", "alice", "pts/1"), process("20050301093000", "501", "alice", "pts/1", "300"),
         process("20050301094000", "500", "bob", "UNKNOWN", "60", "cc"),
         process("20050301095000", "500", "bob", "UNKNOWN", "60", "cc"),
         process("20050301095500", "502", "b*b", "UNKNOWN", "60", "cc"), logout("20050301113000", "", "pts/1")}});
    const vt::run_result r = h.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005", "/add_accounts"});
    // Each addition is reported once; a name that fails the name test is
    // refused, not added, and its usage lost is damage: the run warns.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("%SELECT-W-REFUSEDNAMES, 1 pieces of usage were refused"), std::string::npos) << r.err;
    for (const char* line : {"user bob added", "project bob added", "user alice added", "project alice added"}) {
        const std::size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << r.err;
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << line << "\n" << r.err;
    }
    EXPECT_EQ(r.err.find("b*b added"), std::string::npos) << r.err;
    const int fd = ::open(h.data("A_uaf.sys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<std::string> users, projects;
    uaf_record rec{};
    while (velor_read_uaf(fd, &rec) == VELOR_ER_NORMAL) {
        if (rec.user[0])
            users.push_back(rec.user);
        else
            projects.push_back(rec.project);
        rec = uaf_record{};
    }
    ::close(fd);
    EXPECT_EQ(users, (std::vector<std::string>{"DEFAULT", "bob", "alice"}));
    EXPECT_EQ(projects, (std::vector<std::string>{"DEFAULT", "bob", "alice"}));
    EXPECT_EQ(h.stats().size(), 2u);  // bob's two processes share one record
}

}  // namespace

TEST(WrittenAtOnce, ThePiecesOfOneKeyAddUpExactlyAndAreRoundedOnce)
{
    // Background processes of bob, one record: the record is written once
    // at the end of the run with the exact sum of its pieces, rounded once
    // to the column's three decimals. Rounding after every piece, as
    // reading the record back from the file would, gives 0.167, 0.334,
    // 0.501 for three processes of 600 s (1/6 hour each), and keeps nothing
    // of five processes of one second (0.00028 hours each).
    struct sum_case {
        const char* elapsed;
        int processes;
        float image_hours;
    };
    for (const sum_case c : {sum_case{"600", 3, 0.5f}, sum_case{"1", 5, 0.001f}}) {
        SCOPED_TRACE(c.elapsed);
        std::vector<std::string> lines;
        for (int i = 0; i < c.processes; ++i) {
            const std::string stamp = "200503011" + std::to_string(i) + "0000";
            lines.push_back(process(stamp.c_str(), "500", "bob", "UNKNOWN", c.elapsed, "cc"));
        }
        const run_output r = run_day({lines});
        ASSERT_EQ(r.result.status, 1) << r.result.err;
        ASSERT_EQ(r.stats.size(), 1u);
        EXPECT_EQ(r.stats[0].counters[shift_slot::image_time], c.image_hours);
        EXPECT_EQ(r.stats[0].counters[shift_slot::image_count], static_cast<float>(c.processes));
    }
}

TEST(GatheredProcesses, ManySmallProcessesOfOneSessionAllCount)
{
    // One window session on pts/1: a process of 1,000 user minutes, then
    // 3,000 processes of one clock tick (0.01 s, 1/6000 minute) each. As
    // plain floats every tick added to a total of 1,000 (whose last bit is
    // 1/16384) became 3 of those bits, 10 % too much: 1000.549 in all.
    std::vector<std::string> lines;
    const auto at = [](int second) {
        char stamp[15];
        std::snprintf(stamp, sizeof stamp, "20050301%02d%02d%02d", 1 + second / 3600, second / 60 % 60, second % 60);
        return std::string(stamp) + "VI";
    };
    const auto cpu_process = [](const std::string& stamp_and_code, const char* user_seconds) {
        return sh::line(stamp_and_code.c_str(), {"501", "100", "alice", "staff", "8801", "pts/1", user_seconds, "0.00",
                                                 "0", "2048.000", "0", "0", "sh", "0"});
    };
    lines.push_back(cpu_process(at(0), "60000.00"));
    for (int i = 1; i <= 3000; ++i) lines.push_back(cpu_process(at(i), "0.01"));
    const run_output r = run_day({lines});
    ASSERT_EQ(r.result.status, 1) << r.result.err;
    ASSERT_EQ(r.stats.size(), 1u);  // all in the shift in force at 01:00
    const statistics_record& i = r.stats[0];
    EXPECT_EQ(i.type, 'I');
    EXPECT_STREQ(i.user, "alice");
    EXPECT_NEAR(i.counters[shift_slot::ucpu], 1000.5f, 0.0006);
    EXPECT_EQ(i.counters[shift_slot::image_count], 3001.0f);
}
