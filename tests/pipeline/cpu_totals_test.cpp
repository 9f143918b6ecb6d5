// A generated day of raw process and login records, taken down the whole
// road (A_convert, the outputs in time order, A_tally SELECT over the day),
// against the host's own accounting tools on the same raw files: each
// user's processor minutes against `sa -m`, each user's connect hours
// against `ac -p`. Skipped where the tools are not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "raw_files.h"
#include "raw_logins.h"
#include "support.h"
#include "velor/statistics.h"

namespace {

constexpr const char* sa_tool = "/usr/sbin/sa";
constexpr const char* ac_tool = "/usr/bin/ac";

// Tuesday 2026-03-10 00:00:00 UTC; the window is that day.
constexpr std::int64_t day_start = 1773100800;
constexpr std::int64_t day_seconds = 86400;

// Debian's fixed system accounts (group id = user id), so that the
// converter, sa and ac all find these names for these ids.
struct account {
    const char* name;
    std::uint32_t id;
};
constexpr account users[] = {{"news", 9}, {"www-data", 33}, {"backup", 34}, {"list", 38}, {"irc", 39}};
constexpr int user_count = sizeof users / sizeof users[0];

constexpr int processes = 100000;
constexpr int login_lines = 40;        // pts/0 .. pts/39 carry the logins
constexpr int sessions_per_line = 50;  // 2,000 logins in all
constexpr int window_lines = 5;        // pts/40 .. pts/44: no logins, one user each

struct login_session {
    int line;
    int user;
    std::int32_t from;  // epoch seconds
    std::int32_t to;
};

// A user's sums over the statistics records, and how far each may be off
// through the records' own rounding (see the test).
struct totals {
    double cpu_minutes = 0;
    double connect_hours = 0;
    double cpu_rounding = 0;
    double connect_rounding = 0;
};

std::uint16_t pts(int n) { return static_cast<std::uint16_t>(0x8800 + n); }

// Logins one after the other on each of the login lines, each inside the day.
std::vector<login_session> generate_sessions(std::mt19937& rng)
{
    std::uniform_int_distribution<int> user(0, user_count - 1);
    constexpr std::int32_t slot = static_cast<std::int32_t>(day_seconds) / sessions_per_line;
    std::vector<login_session> out;
    for (int line = 0; line < login_lines; ++line)
        for (int k = 0; k < sessions_per_line; ++k) {
            const std::int32_t from = static_cast<std::int32_t>(day_start) + k * slot +
                                      std::uniform_int_distribution<std::int32_t>(1, 300)(rng);
            const std::int32_t to = from + std::uniform_int_distribution<std::int32_t>(60, slot - 310)(rng);
            out.push_back({line, user(rng), from, to});
        }
    return out;
}

// The login records in time order, as the system writes them.
std::string wtmp_of(const std::vector<login_session>& sessions)
{
    std::vector<rawgen::utmp> logins;
    std::vector<std::int32_t> logouts;
    std::int32_t pid = 100;
    for (const login_session& s : sessions) {
        rawgen::utmp in;
        in.type = 7;  // USER_PROCESS
        in.pid = ++pid;
        in.line = "pts/" + std::to_string(s.line);
        in.id = in.line.substr(1);
        in.user = users[s.user].name;
        in.sec = s.from;
        logins.push_back(in);
        logouts.push_back(s.to);
    }
    return vt::logins_in_time_order(logins, logouts);
}

// Processes that run inside the day, 70 % of them on a pseudo-terminal:
// half of those inside a login of their user on its line, half on lines
// without logins, each used by one user all day (a window session of
// several thousand processes). The rest ran without a terminal. Most use a few
// clock ticks of processor time, as most processes do; a few use minutes.
std::string generate_pacct(std::mt19937& rng, const std::vector<login_session>& sessions)
{
    std::uniform_int_distribution<int> user(0, user_count - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> session(0, sessions.size() - 1);
    std::uniform_int_distribution<int> window_line(0, window_lines - 1);
    std::string out;
    out.reserve(static_cast<std::size_t>(processes) * 64);
    for (int i = 0; i < processes; ++i) {
        const int kind = percent(rng);
        const std::uint64_t ceiling = kind < 60 ? 6 : kind < 95 ? 300 : 60000;
        rawgen::acct a;
        a.utime = rawgen::comp(std::uniform_int_distribution<std::uint64_t>(0, ceiling)(rng));
        a.stime = rawgen::comp(std::uniform_int_distribution<std::uint64_t>(0, ceiling / 2)(rng));
        // From..to: the span the process lies in; it ends before to, and
        // the converter's rounding of the elapsed ticks keeps it there.
        const int where = percent(rng);
        std::int32_t from = static_cast<std::int32_t>(day_start);
        std::int32_t to = static_cast<std::int32_t>(day_start + day_seconds);
        int who = user(rng);
        if (where < 35) {
            const login_session& s = sessions[session(rng)];
            a.tty = pts(s.line);
            who = s.user;
            from = s.from;
            to = s.to;
        } else if (where < 70) {
            const int line = window_line(rng);
            a.tty = pts(login_lines + line);
            who = line % user_count;
        }
        const std::int32_t elapsed = std::uniform_int_distribution<std::int32_t>(0, std::min(3600, to - from - 1))(rng);
        const std::int32_t start = std::uniform_int_distribution<std::int32_t>(from, to - 1 - elapsed)(rng);
        a.btime = static_cast<std::uint32_t>(start);
        a.etime = static_cast<float>(elapsed * 100 + std::uniform_int_distribution<int>(0, 40)(rng));
        a.uid = users[who].id;
        a.gid = users[who].id;
        a.pid = 1000 + static_cast<std::uint32_t>(i);
        a.mem = rawgen::comp(2048);
        a.comm = i % 3 ? "sh" : "make";
        out += rawgen::acct_record(a);
    }
    return out;
}

std::map<std::string, totals> selection_totals(const std::string& path)
{
    std::map<std::string, totals> out;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    statistics_record r{};
    while (velor_read_statistics(fd, &r) == VELOR_ER_NORMAL) {
        if (std::strchr("GBIS", r.type) != nullptr) {
            totals& t = out[r.user];
            for (const int slot : {shift_slot::ucpu, shift_slot::scpu}) {
                t.cpu_minutes += static_cast<double>(r.counters[slot]);
                t.cpu_rounding += vt::statistics_rounding(r.counters[slot]);
            }
            t.connect_hours += static_cast<double>(r.counters[shift_slot::connect]);
            t.connect_rounding += vt::statistics_rounding(r.counters[shift_slot::connect]);
        }
        r = statistics_record{};
    }
    ::close(fd);
    return out;
}

TEST(PeerTotals, ProcessorMinutesAndConnectHoursAgreeWithTheHostTools)
{
    if (::access(sa_tool, X_OK) != 0 || ::access(ac_tool, X_OK) != 0) GTEST_SKIP() << "sa or ac is not installed";
    for (const account& a : users) {
        const passwd* pw = getpwnam(a.name);
        if (pw == nullptr || pw->pw_uid != a.id)
            GTEST_SKIP() << "no user " << a.name << " with id " << a.id << " on this host";
    }
    vt::temp_home home;
    const auto data = [&home](const std::string& name) { return home.data() + "/" + name; };
    vt::run_result r = vt::run(vt::build_home() + "/../samples/make_sample_home", {home.data()}, home.env());
    ASSERT_EQ(r.status, 0) << r.err;

    std::mt19937 rng(20260310);
    const std::vector<login_session> sessions = generate_sessions(rng);
    vt::write_file(home.file("wtmp"), wtmp_of(sessions));
    vt::write_file(home.file("pacct"), generate_pacct(rng, sessions));

    r = vt::run(vt::build_bin("A_convert"), {"format", "/type=acct", "/zero", "\"" + home.file("pacct") + "\""},
                home.env());
    ASSERT_EQ(r.status, 1) << r.err.substr(0, 2000);
    r = vt::run(vt::build_bin("A_convert"), {"format", "/type=wtmp", "/zero", "\"" + home.file("wtmp") + "\""},
                home.env());
    ASSERT_EQ(r.status, 1) << r.err.substr(0, 2000);

    // The selection wants its input in time order: the two outputs become
    // one "acc_" file ordered by the lines' stamps (their first 14
    // characters), logins first among equal stamps.
    std::size_t logins = 0, procs = 0;
    vt::join_converter_outputs(home.data(), "20260310", &logins, &procs);
    ASSERT_EQ(logins, 2 * sessions.size());
    ASSERT_EQ(procs, static_cast<std::size_t>(processes));

    r = vt::run(vt::build_bin("A_tally"), {"select", "/since=10-Mar-2026", "/before=11-Mar-2026"}, home.env());
    ASSERT_EQ(r.status, 1) << r.out.substr(0, 2000) << r.err.substr(0, 2000);
    const std::map<std::string, totals> ours = selection_totals(data("A_stat.sys"));

    r = vt::run(sa_tool, {"-m", home.file("pacct")}, home.env());
    ASSERT_EQ(r.status, 0) << r;
    const std::map<std::string, double> sa = vt::sa_minutes(r.out);
    r = vt::run(ac_tool, {"-p", "-f", home.file("wtmp")}, home.env());
    ASSERT_EQ(r.status, 0) << r;
    const std::map<std::string, double> ac = vt::ac_hours(r.out);

    // sa and ac print two decimals: up to 0.005 off. Each value of a
    // statistics record is rounded once (vt::statistics_rounding). Below that, each
    // piece of usage passes a few four-byte float steps (seconds to minutes
    // or hours, its share of each shift), each within 2^-24 of the piece,
    // so their sum stays within a few times 2^-24 of the total: 2^-21 of it
    // covers them. Before the selection summed exactly, the day's user
    // minutes came out 0.1 to 0.2 below sa's.
    constexpr double printed = 0.005;
    for (const account& a : users) {
        SCOPED_TRACE(a.name);
        const auto mine = ours.find(a.name);
        ASSERT_NE(mine, ours.end());
        ASSERT_EQ(sa.count(a.name), 1u);
        ASSERT_EQ(ac.count(a.name), 1u);
        const totals& t = mine->second;
        std::printf("%-9s minutes %10.4f (sa -m %9.2f)   connect hours %9.4f (ac -p %8.2f)\n", a.name, t.cpu_minutes,
                    sa.at(a.name), t.connect_hours, ac.at(a.name));
        EXPECT_NEAR(t.cpu_minutes, sa.at(a.name), printed + t.cpu_rounding + t.cpu_minutes * 0x1p-21);
        EXPECT_NEAR(t.connect_hours, ac.at(a.name), printed + t.connect_rounding + t.connect_hours * 0x1p-21);
    }
}

}  // namespace
