// Raw login, process and activity records whose names take every length
// the records hold, taken down the road (A_convert, the outputs in time
// order, A_tally SELECT over the day): every name arrives whole, every
// record is selected, and each user's connect hours equal `ac -p` on the
// same login file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "raw_files.h"
#include "raw_logins.h"
#include "support.h"
#include "velor/activity.h"
#include "velor/statistics.h"
#include "velor/vocabulary.h"

namespace {

constexpr const char* ac_tool = "/usr/bin/ac";

// Tuesday 2026-03-10 00:00:00 UTC; the window is that day.
constexpr std::int32_t day_start = 1773100800;

// A name of n characters of those a login name may hold (letters, digits,
// '.', '_', '-', and on every third name a final '$'), different for each n.
std::string login_name(std::size_t n)
{
    static const std::string chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += chars[(n * 7 + i) % chars.size()];
    s[0] = static_cast<char>('a' + n % 26);
    if (n > 1 && n % 3 == 0) s.back() = '$';
    return s;
}

// A terminal line of n characters, different for each n.
std::string line_name(std::size_t n)
{
    std::string s = "t" + std::to_string(n);
    while (s.size() < n) s += static_cast<char>('a' + s.size() % 26);
    return s.substr(0, n);
}

struct session {
    std::string user;
    std::string line;
    std::string id;
    std::int32_t from;
    std::int32_t to;
};

// One login of each name length, 1 to 32, each on a line of the same
// length, the id 0 to 4 characters.
std::vector<session> sessions_of_every_length()
{
    std::vector<session> out;
    for (std::size_t n = 1; n <= 32; ++n) {
        const std::int32_t from = day_start + static_cast<std::int32_t>(n) * 1800 + 60;
        out.push_back({login_name(n), line_name(n), login_name(n % 5).substr(0, n % 5), from,
                       from + 600 + static_cast<std::int32_t>(n) * 37});
    }
    return out;
}

std::string wtmp_of(const std::vector<session>& sessions)
{
    std::vector<rawgen::utmp> logins;
    std::vector<std::int32_t> logouts;
    std::int32_t pid = 100;
    for (const session& s : sessions) {
        rawgen::utmp in;
        in.type = 7;  // USER_PROCESS
        in.pid = ++pid;
        in.line = s.line;
        in.id = s.id;
        in.user = s.user;
        in.host = std::string(s.user.size() * 8, 'h');
        in.sec = s.from;
        logins.push_back(in);
        logouts.push_back(s.to);
    }
    return vt::logins_in_time_order(logins, logouts);
}

// Connect hours per user and the projects met, from the statistics file.
struct selected {
    std::map<std::string, double> connect;
    std::map<std::string, double> rounding;
    std::vector<std::string> projects;
};

selected read_statistics(const std::string& path)
{
    selected out;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    statistics_record r{};
    while (velor_read_statistics(fd, &r) == VELOR_ER_NORMAL) {
        if (std::strchr("GBIS", r.type) != nullptr) {
            out.connect[r.user] += static_cast<double>(r.counters[shift_slot::connect]);
            out.rounding[r.user] += vt::statistics_rounding(r.counters[shift_slot::connect]);
        }
        out.projects.emplace_back(r.project);
        r = statistics_record{};
    }
    ::close(fd);
    return out;
}

// What the selection says of a record it did not take.
void expect_every_record_taken(const vt::run_result& r)
{
    for (const char* refusal : {"not used", "invalid accounting record", "error reading", "invalid user name",
                                "invalid project name", "REFUSEDNAMES", "No username"})
        EXPECT_EQ(r.err.find(refusal), std::string::npos) << refusal << "\n" << r.err.substr(0, 3000);
}

class FieldLengths : public ::testing::TestWithParam<const char*> {};

// Both login types keep every name whole, the selection takes every
// record, and connect time per user is what ac finds in the same file.
TEST_P(FieldLengths, LoginNamesOfEveryLengthAreWholeAndAgreeWithAc)
{
    const std::string type = GetParam();
    vt::temp_home home;
    vt::run_result r = vt::run(vt::build_home() + "/../samples/make_sample_home", {home.data()}, home.env());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<session> sessions = sessions_of_every_length();
    vt::write_file(home.file("wtmp"), wtmp_of(sessions));

    r = vt::run(vt::build_bin("A_convert"), {"format", "/type=" + type, "/zero", "\"" + home.file("wtmp") + "\""},
                home.env());
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string converted = vt::read_file(home.data() + "/A_wtmpstat.sys");
    for (const session& s : sessions) {
        EXPECT_NE(converted.find(rawgen::f(s.user) + rawgen::f(s.line) + rawgen::f(s.id.substr(0, 3))),
                  std::string::npos)
            << s.user << "\n"
            << converted;
    }
    ASSERT_EQ(vt::join_outputs(home.data(), "20260310", {"A_wtmpstat.sys"}), 2 * sessions.size());

    r = vt::run(vt::build_bin("A_tally"), {"select", "/since=10-Mar-2026", "/before=11-Mar-2026"}, home.env());
    ASSERT_EQ(r.status, 1) << r.err.substr(0, 3000);
    expect_every_record_taken(r);
    const selected ours = read_statistics(home.data() + "/A_stat.sys");

    if (::access(ac_tool, X_OK) != 0) GTEST_SKIP() << "ac is not installed";
    r = vt::run(ac_tool, {"-p", "-f", home.file("wtmp")}, home.env());
    ASSERT_EQ(r.status, 0) << r;
    const std::map<std::string, double> ac = vt::ac_hours(r.out);
    ASSERT_EQ(ac.size(), sessions.size()) << r.out;
    for (const session& s : sessions) {
        SCOPED_TRACE(s.user);
        ASSERT_EQ(ours.connect.count(s.user), 1u);
        ASSERT_EQ(ac.count(s.user), 1u) << r.out;
        // ac prints two decimals; each statistics value is a float printed
        // with three.
        EXPECT_NEAR(ours.connect.at(s.user), ac.at(s.user), 0.005 + ours.rounding.at(s.user));
        EXPECT_NEAR(ours.connect.at(s.user), (s.to - s.from) / 3600.0, ours.rounding.at(s.user));
        // On this site a user's project is his own name.
        EXPECT_NE(std::find(ours.projects.begin(), ours.projects.end(), s.user), ours.projects.end());
    }
}

INSTANTIATE_TEST_SUITE_P(BothTypes, FieldLengths, ::testing::Values("wtmp", "xwtmp"));

// Activity records with project names of every length (0 to 96), process
// records with commands of every length the raw record holds (0 to 15, of
// which the record keeps 8) on terminals of several name lengths: all are
// converted and every line is selected.
TEST(FieldLengthsOfAllKinds, ProjectsCommandsAndTerminalsOfEveryLengthAreSelected)
{
    vt::temp_home home;
    vt::run_result r = vt::run(vt::build_home() + "/../samples/make_sample_home", {home.data()}, home.env());
    ASSERT_EQ(r.status, 0) << r.err;

    // root on pts/3, pts/30 and pts/300: a login, project logins of every
    // project length, processes of every command length, a logout.
    std::string wtmp;
    std::string activity;
    std::string pacct;
    std::int32_t pid = 500;
    int k = 0;
    for (const int tty : {3, 30, 300}) {
        const std::string line = "pts/" + std::to_string(tty);
        const std::int32_t from = day_start + 3600 + k * 20000;
        ++k;
        rawgen::utmp in;
        in.type = 7;
        in.pid = ++pid;
        in.line = line;
        in.id = line.substr(4);
        in.user = "root";
        in.sec = from;
        rawgen::utmp out = in;
        out.type = 8;
        out.user.clear();
        out.sec = from + 10000;
        wtmp += rawgen::utmp_record(in);
        wtmp += rawgen::utmp_record(out);
        const std::uint16_t device = static_cast<std::uint16_t>(((136 + tty / 256) << 8) | (tty % 256));
        for (std::size_t n = 0; n <= VELOR_PROJECT_NAME_LEN; ++n) {
            activity_record a{};
            a.activity_type = VELOR_ACT_LOGIN;
            a.uid = 0;
            a.gid = 0;
            std::string project = login_name(n == 0 ? 1 : n).substr(0, n);
            if (!project.empty() && project.back() == '$') project.back() = 'p';
            velor_copy_text(a.project, project);
            a.terminal_device = device;
            a.line_speed = 9600;
            a.connection_type = 1;
            a.activity_time = from + 1 + static_cast<std::int32_t>(n);
            unsigned char b[VELOR_ACTIVITY_LEN];
            velor_pack_activity(a, b);
            activity.append(reinterpret_cast<const char*>(b), sizeof b);
        }
        for (std::size_t n = 0; n <= 15; ++n) {
            rawgen::acct p;
            p.tty = device;
            p.uid = 0;
            p.gid = 0;
            p.pid = static_cast<std::uint32_t>(++pid);
            p.btime = static_cast<std::uint32_t>(from + 200 + static_cast<std::int32_t>(n) * 10);
            p.etime = 500;
            p.utime = rawgen::comp(20);
            p.mem = rawgen::comp(2048);
            p.comm = line_name(n == 0 ? 1 : n).substr(0, n);
            pacct += rawgen::acct_record(p);
        }
    }
    vt::write_file(home.file("wtmp"), wtmp);
    vt::write_file(home.file("activity"), activity);
    vt::write_file(home.file("pacct"), pacct);
    for (const auto& [type, file] : std::vector<std::pair<std::string, std::string>>{
             {"wtmp", "wtmp"}, {"activity", "activity"}, {"acct", "pacct"}}) {
        r = vt::run(vt::build_bin("A_convert"), {"format", "/type=" + type, "\"" + home.file(file) + "\""}, home.env());
        ASSERT_EQ(r.status, 1) << type << "\n" << r.err;
    }
    const std::string projects = vt::read_file(home.data() + "/A_lgistat.sys");
    for (std::size_t n = 1; n <= VELOR_PROJECT_NAME_LEN; ++n) {
        std::string project = login_name(n).substr(0, n);
        if (project.back() == '$') project.back() = 'p';
        EXPECT_NE(projects.find(rawgen::f(project)), std::string::npos) << project;
    }
    const std::size_t lines =
        vt::join_outputs(home.data(), "20260310", {"A_wtmpstat.sys", "A_lgistat.sys", "A_procstat.sys"});
    ASSERT_EQ(lines, 3u * (2 + VELOR_PROJECT_NAME_LEN + 1 + 16));

    r = vt::run(vt::build_bin("A_tally"), {"select", "/since=10-Mar-2026", "/before=11-Mar-2026"}, home.env());
    ASSERT_EQ(r.status, 1) << r.err.substr(0, 3000);
    expect_every_record_taken(r);
}

}  // namespace
