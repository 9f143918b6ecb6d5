// The whole road from raw accounting to statistics, through the built
// programs as an operator runs them: the sample configuration
// (make_sample_home), raw login and process files in this host's formats,
// A_convert, the outputs turned into one "acc_" file in time order, A_tally
// SELECT, and the statistics records it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "raw_files.h"
#include "support.h"
#include "velor/statistics.h"

namespace {

// Tuesday 2026-03-10 00:00:00 UTC.
constexpr std::int32_t day_start = 1773100800;

constexpr std::int32_t at(int hour, int minute) { return day_start + hour * 3600 + minute * 60; }

// The sample shifts on a Tuesday: DAY from 08:00 is row 4, EVENING from
// 17:00 row 5 (rows 1-3 are Monday's).
constexpr std::int32_t day_row = 4;
constexpr std::int32_t evening_row = 5;

// Debian's fixed system accounts, so that the ids have these names here.
struct account {
    const char* name;
    std::uint32_t id;
};
constexpr account news{"news", 9};
constexpr account backup{"backup", 34};
constexpr account www{"www-data", 33};

// A process ending at end after elapsed seconds, with its user and system
// CPU in clock ticks (100 a second; all below 8192, so the compressed counts
// are exact).
std::string process(const account& who, std::uint16_t tty, const char* command, std::int32_t end, std::uint32_t elapsed,
                    std::uint64_t user_ticks, std::uint64_t system_ticks)
{
    rawgen::acct a;
    a.tty = tty;
    a.uid = who.id;
    a.gid = who.id;
    a.pid = 5000 + static_cast<std::uint32_t>(end % 1000);
    a.btime = static_cast<std::uint32_t>(end) - elapsed;
    a.etime = static_cast<float>(elapsed * 100);
    a.utime = rawgen::comp(user_ticks);
    a.stime = rawgen::comp(system_ticks);
    a.mem = rawgen::comp(4096);
    a.comm = command;
    return rawgen::acct_record(a);
}

std::string login_record(std::int16_t type, std::int32_t pid, const char* line, const char* user, std::int32_t sec)
{
    rawgen::utmp u;
    u.type = type;
    u.pid = pid;
    u.line = line;
    u.id = line + 1;  // "pts/0" -> "ts/0"
    u.user = user;
    u.sec = sec;
    return rawgen::utmp_record(u);
}

std::vector<statistics_record> statistics_records(const std::string& path)
{
    std::vector<statistics_record> out;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    statistics_record r{};
    while (velor_read_statistics(fd, &r) == VELOR_ER_NORMAL) {
        if (r.type != 'H') out.push_back(r);
        r = statistics_record{};
    }
    ::close(fd);
    return out;
}

const statistics_record* find(const std::vector<statistics_record>& recs, char type, const char* user,
                              std::int32_t shift_row)
{
    for (const statistics_record& r : recs)
        if (r.type == type && std::strcmp(r.user, user) == 0 && r.shift_row == shift_row) return &r;
    return nullptr;
}

class Pipeline : public testing::Test {
protected:
    void SetUp() override
    {
        for (const account& a : {news, backup, www}) {
            const passwd* pw = getpwnam(a.name);
            if (pw == nullptr || pw->pw_uid != a.id)
                GTEST_SKIP() << "no user " << a.name << " with id " << a.id << " on this host";
        }
    }

    vt::run_result run(const std::string& program, const std::vector<std::string>& args) const
    {
        return vt::run(program, args, home.env());
    }
    std::string data(const std::string& name) const { return home.data() + "/" + name; }

    vt::temp_home home;
};

TEST_F(Pipeline, RawFilesToStatisticsPerUserAndShift)
{
    // The sample configuration: setup DEFAULT with user and project
    // accounting, the DEFAULT user charging projects (a session's project is
    // its user's name), three shifts a weekday.
    const std::string make_home = vt::build_home() + "/../samples/make_sample_home";
    vt::run_result r = run(make_home, {home.data()});
    ASSERT_EQ(r.status, 0) << r.err;

    // news on pts/0 from 09:00 to 12:30; backup on pts/1 from 16:00 to 18:30.
    constexpr std::int16_t user_process = 7, dead_process = 8;
    const std::string wtmp = login_record(user_process, 100, "pts/0", "news", at(9, 0)) +
                             login_record(dead_process, 100, "pts/0", "", at(12, 30)) +
                             login_record(user_process, 200, "pts/1", "backup", at(16, 0)) +
                             login_record(dead_process, 200, "pts/1", "", at(18, 30));
    // news's vim on pts/0, 09:50-10:00: 12 s user, 3 s system. www-data's
    // php-fpm without terminal, 11:30-12:00: 30 s user, 6 s system. backup's
    // tar on pts/1, 16:30-17:30: 60 s user, 30 s system.
    constexpr std::uint16_t pts0 = 0x8800, pts1 = 0x8801;
    const std::string pacct = process(news, pts0, "vim", at(10, 0), 600, 1200, 300) +
                              process(www, 0, "php-fpm", at(12, 0), 1800, 3000, 600) +
                              process(backup, pts1, "tar", at(17, 30), 3600, 6000, 3000);
    vt::write_file(home.file("wtmp"), wtmp);
    vt::write_file(home.file("pacct"), pacct);

    r = run(vt::build_bin("A_convert"), {"format", "/type=wtmp", "/zero", "\"" + home.file("wtmp") + "\""});
    ASSERT_EQ(r.status, 1) << r.err;
    r = run(vt::build_bin("A_convert"), {"format", "/type=acct", "/zero", "\"" + home.file("pacct") + "\""});
    ASSERT_EQ(r.status, 1) << r.err;

    // The selection reads its files one after the other, each dated by its
    // first record: the two outputs cover the same hours, so they become one
    // "acc_" file, ordered by time stamp (the line's first 14 characters).
    std::size_t logins = 0, processes = 0;
    vt::join_converter_outputs(home.data(), "20260310", &logins, &processes);
    ASSERT_EQ(logins, 4u);
    ASSERT_EQ(processes, 3u);

    r = run(vt::build_bin("A_tally"), {"select", "/since=10-Mar-2026", "/before=11-Mar-2026"});
    ASSERT_EQ(r.status, 1) << r.out << r.err;

    const std::vector<statistics_record> recs = statistics_records(data("A_stat.sys"));
    ASSERT_EQ(recs.size(), 4u) << r.out << r.err;

    // Connect time in hours, CPU in minutes.
    // news: 09:00-12:30 is 3.5 connect hours, all in DAY; its vim (09:50-10:00,
    // DAY) adds 12 / 60 = 0.2 user and 3 / 60 = 0.05 system minutes.
    const statistics_record* n = find(recs, 'I', "news", day_row);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->project, "news");
    EXPECT_FLOAT_EQ(n->counters[shift_slot::connect], 3.5f);
    EXPECT_FLOAT_EQ(n->counters[shift_slot::ucpu], 12.0f / 60);
    EXPECT_FLOAT_EQ(n->counters[shift_slot::scpu], 3.0f / 60);
    EXPECT_FLOAT_EQ(n->counters[shift_slot::image_count], 1.0f);
    EXPECT_FLOAT_EQ(n->counters[shift_slot::logins], 1.0f);

    // backup: 16:00-17:00 in DAY is 1 connect hour, 17:00-18:30 in EVENING
    // 1.5. Its tar ran 1800 s in each shift, half its time in each: 60 / 60
    // / 2 = 0.5 user and 30 / 60 / 2 = 0.25 system minutes in each. The login
    // and the process count where they began, in DAY.
    const statistics_record* bd = find(recs, 'I', "backup", day_row);
    ASSERT_NE(bd, nullptr);
    EXPECT_FLOAT_EQ(bd->counters[shift_slot::connect], 1.0f);
    EXPECT_FLOAT_EQ(bd->counters[shift_slot::ucpu], 0.5f);
    EXPECT_FLOAT_EQ(bd->counters[shift_slot::scpu], 0.25f);
    EXPECT_FLOAT_EQ(bd->counters[shift_slot::image_count], 1.0f);
    EXPECT_FLOAT_EQ(bd->counters[shift_slot::logins], 1.0f);
    const statistics_record* be = find(recs, 'I', "backup", evening_row);
    ASSERT_NE(be, nullptr);
    EXPECT_FLOAT_EQ(be->counters[shift_slot::connect], 1.5f);
    EXPECT_FLOAT_EQ(be->counters[shift_slot::ucpu], 0.5f);
    EXPECT_FLOAT_EQ(be->counters[shift_slot::scpu], 0.25f);
    EXPECT_FLOAT_EQ(be->counters[shift_slot::image_count], 0.0f);
    EXPECT_FLOAT_EQ(be->counters[shift_slot::logins], 0.0f);

    // www-data's php-fpm had no terminal: a background job (G), no connect
    // time; 30 / 60 = 0.5 user and 6 / 60 = 0.1 system minutes in DAY.
    const statistics_record* w = find(recs, 'G', "www-data", day_row);
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->counters[shift_slot::connect], 0.0f);
    EXPECT_FLOAT_EQ(w->counters[shift_slot::ucpu], 30.0f / 60);
    EXPECT_FLOAT_EQ(w->counters[shift_slot::scpu], 6.0f / 60);
    EXPECT_FLOAT_EQ(w->counters[shift_slot::image_count], 1.0f);

    // The statistics header covers the window.
    statistics_record header{};
    const int fd = ::open(data("A_stat.sys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(velor_read_statistics(fd, &header), VELOR_ER_NORMAL);
    ::close(fd);
    EXPECT_STREQ(header.period_start, "20260310000000");
    EXPECT_STREQ(header.period_end, "20260310235959");
}

// The sample configuration tool refuses to write over an installation's
// own files.
TEST(SampleHome, NeverOverwritesAConfiguration)
{
    vt::temp_home home;
    const std::string make_home = vt::build_home() + "/../samples/make_sample_home";
    ASSERT_EQ(vt::run(make_home, {home.data()}, home.env()).status, 0);
    const std::string setup = vt::read_file(home.data() + "/A_config.sys");
    const vt::run_result again = vt::run(make_home, {home.data()}, home.env());
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("A_config.sys"), std::string::npos) << again.err;
    EXPECT_EQ(vt::read_file(home.data() + "/A_config.sys"), setup);
    EXPECT_EQ(vt::run(make_home, {home.data() + "/missing"}, home.env()).status, 2);
}

}  // namespace
