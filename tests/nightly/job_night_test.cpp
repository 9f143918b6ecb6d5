// The nightly job as cron runs it (an empty environment but for the
// home, PATH=/usr/bin:/bin, umask 022), on a site of its own: what it bills
// from project switches and print logs, and what an operator meets when
// there is nothing yet, a day is mistyped, two runs meet, or a period is
// closed twice.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "raw_files.h"
#include "readme_site.h"
#include "support.h"
#include "velor/activity.h"

namespace fs = std::filesystem;

namespace {

// A home as the installation lays it out, with a configured data
// directory (the sample site: the DEFAULT user charges projects of the
// users' own names) and a small tree to sample. bin/ holds links to the
// build's programs, so that a test can put a script in place of one.
struct job_site {
    vt::temp_home home{false};

    job_site()
    {
        fs::remove(home.file("bin"));
        fs::create_directory(home.file("bin"));
        for (const auto& e : fs::directory_iterator(vt::build_home() + "/bin"))
            fs::create_symlink(e.path(), home.file("bin/" + e.path().filename().string()));
        vt::ship_descriptions_and_examples(home);
        vt::configure_sample_site(home);
        fs::create_directories(home.file("storage"));
        vt::write_file(home.file("storage/results.dat"), std::string(4096, 'x'));
        vt::write_file(home.data() + "/A_storage.par", home.file("storage") + "\n");
    }

    // Settings for one night: the day and the raw files (none unless given).
    std::map<std::string, std::string> settings(const std::string& day) const
    {
        return {{"JOB_DAY", day}, {"PACCT_FILES", home.file("none")}, {"WTMP_FILES", home.file("none")}};
    }

    std::map<std::string, std::string> cron_env(const std::map<std::string, std::string>& settings) const
    {
        std::map<std::string, std::string> e = {{"PATH", "/usr/bin:/bin"},
                                                {"VELOR_HOME", home.path()},
                                                {"VELOR_STORAGE_FSTYPES", "ext2 ext3 ext4 xfs btrfs tmpfs overlay"}};
        for (const auto& [k, v] : settings) e[k] = v;
        return e;
    }

    vt::run_result night(const std::map<std::string, std::string>& settings) const
    {
        return vt::run("/bin/sh", {"-c", "umask 022; exec \"$0\"", home.file("examples/nightly-job.sh")},
                       cron_env(settings));
    }

    std::string log() const { return vt::read_file(home.file("log/nightly-job.log")); }
    std::string csv(const std::string& day) const { return vt::read_file(home.file("log/charges_" + day + ".csv")); }
};

// The rows of a charge CSV file by "user,project", its header left out.
std::map<std::string, std::vector<std::string>> csv_rows(const std::string& text)
{
    std::map<std::string, std::vector<std::string>> rows;
    const std::vector<std::string> lines = vt::lines_of(text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::stringstream in(lines[i]);
        for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
        if (fields.size() >= 2) rows[fields[0] + "," + fields[1]] = fields;
    }
    return rows;
}

double column(const std::map<std::string, std::vector<std::string>>& rows, const std::string& key, std::size_t col)
{
    const auto it = rows.find(key);
    if (it == rows.end() || it->second.size() <= col) return -1;
    return std::stod(it->second[col]);
}

constexpr std::size_t ucpu_column = 3, pages_column = 5;

// 2026-03-10 00:00:00 UTC, a Tuesday.
constexpr std::int32_t march_10 = 1773100800;
constexpr std::uint16_t pts3 = (136u << 8) | 3u;

std::string process(std::int32_t start, std::int32_t seconds, std::uint64_t cpu_seconds, const std::string& comm)
{
    rawgen::acct a;
    a.uid = 0;
    a.gid = 0;
    a.tty = pts3;
    a.pid = static_cast<std::uint32_t>(start % 30000 + 2);
    a.btime = static_cast<std::uint32_t>(start);
    a.etime = static_cast<float>(seconds) * 100.0f;
    a.utime = rawgen::comp(cpu_seconds * 100);
    a.comm = comm;
    return rawgen::acct_record(a);
}

std::string login_record(std::int16_t type, std::int32_t sec, const std::string& user)
{
    rawgen::utmp u;
    u.type = type;
    u.pid = 4242;
    u.line = "pts/3";
    u.id = "ts/3";
    u.user = user;
    u.host = "10.0.0.7";
    u.sec = sec;
    return rawgen::utmp_record(u);
}

// A switch to a project, as A_change writes it from pts/3.
std::string switch_record(std::int32_t time, const std::string& project)
{
    activity_record rec{};
    rec.activity_type = VELOR_ACT_SWITCH;
    rec.uid = 0;
    rec.gid = 0;
    project.copy(rec.project, sizeof rec.project - 1);
    rec.terminal_device = pts3;
    rec.activity_time = time;
    unsigned char bytes[VELOR_ACTIVITY_LEN];
    velor_pack_activity(rec, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// root logs in on pts/3 at 09:00 and out at 12:00, and switches to p1 at
// 10:00: the CPU of the process before the switch stays with root's own
// project, the CPU after it goes to p1, and a rerun bills it the same.
TEST(JobBillsActivity, WorkAfterAProjectSwitchIsBilledToTheProject)
{
    job_site s;
    ASSERT_FALSE(HasFailure());
    const std::string wtmp = s.home.file("wtmp"), pacct = s.home.file("pacct");
    vt::write_file(wtmp, login_record(7, march_10 + 9 * 3600, "root") + login_record(8, march_10 + 12 * 3600, ""));
    vt::write_file(pacct, process(march_10 + 9 * 3600 + 600, 600, 60, "make") +
                              process(march_10 + 10 * 3600 + 600, 1200, 120, "cc1"));
    vt::write_file(s.home.data() + "/A_activity.sys", switch_record(march_10 + 10 * 3600, "p1"));
    std::map<std::string, std::string> night = s.settings("20260310");
    night["PACCT_FILES"] = pacct;
    night["WTMP_FILES"] = wtmp;
    vt::run_result r = s.night(night);
    ASSERT_EQ(r.status, 1) << r << s.log();
    const auto rows = csv_rows(s.csv("20260310"));
    EXPECT_NEAR(column(rows, "root,p1", ucpu_column), 2.0, 0.01) << s.csv("20260310") << s.log();
    EXPECT_NEAR(column(rows, "root,root", ucpu_column), 1.0, 0.01) << s.csv("20260310");

    const std::string first = s.csv("20260310");
    r = s.night(night);
    EXPECT_EQ(r.status, 1) << r << s.log();
    EXPECT_EQ(s.csv("20260310"), first);
}

// Today's day and the day before, yyyymmdd in UTC: print records carry
// the time of their conversion, which must fall inside the night's window.
std::string utc_day(int days_back)
{
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days_back) * 86400;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

// A print log billed over two nights while it grows (its last line not yet
// ended on the first night): each job's pages are billed once, to its
// user and printer, and two printers whose logs begin with the same line
// are kept apart.
TEST(JobBillsPrintLogs, PagesOfAGrowingLogAreBilledOnce)
{
    job_site s;
    ASSERT_FALSE(HasFailure());
    const std::string lp0 = s.home.file("lp0.acct"), lp1 = s.home.file("lp1.acct");
    const std::string list = s.home.file("printers.list");
    vt::write_file(list, "lp0 " + lp0 + "\nlp1 " + lp1 + "\n");
    vt::write_file(lp0, "   3.00\tvm:root\n  12.00\tvm:daemon\n   2.00\tvm:ro");
    vt::write_file(lp1, "   3.00\tvm:root\n");
    std::map<std::string, std::string> night = s.settings(utc_day(1));
    night["PRINT_LOGS"] = list;
    vt::run_result r = s.night(night);
    ASSERT_EQ(r.status, 1) << r << s.log();
    auto rows = csv_rows(s.csv(utc_day(1)));
    EXPECT_NEAR(column(rows, "root,root", pages_column), 6.0, 0.001) << s.csv(utc_day(1)) << s.log();
    EXPECT_NEAR(column(rows, "daemon,daemon", pages_column), 12.0, 0.001);

    vt::write_file(lp0, vt::read_file(lp0) + "ot\n   5.00\tvm:daemon\n");
    night["JOB_DAY"] = utc_day(0);
    r = s.night(night);
    ASSERT_EQ(r.status, 1) << r << s.log();
    rows = csv_rows(s.csv(utc_day(0)));
    EXPECT_NEAR(column(rows, "root,root", pages_column), 8.0, 0.001) << s.csv(utc_day(0)) << s.log();
    EXPECT_NEAR(column(rows, "daemon,daemon", pages_column), 17.0, 0.001);
}

// What an operator meets: a new site without a record of any kind, a day
// that is not one, two runs at once.
TEST(JobOperator, NothingToBillYetIsAWarning)
{
    job_site s;
    ASSERT_FALSE(HasFailure());
    const vt::run_result r = s.night(s.settings("20260310"));
    EXPECT_EQ(r.status, 1) << r << s.log();
    EXPECT_EQ(r.err, "");
    EXPECT_NE(s.log().find("nightly-job: warning: nothing to bill yet"), std::string::npos) << s.log();
}

TEST(JobOperator, BadJobDayIsNamedInOneLine)
{
    for (const char* day : {"20261345", "2026-03-10", "20260230"}) {
        SCOPED_TRACE(day);
        job_site s;
        ASSERT_FALSE(HasFailure());
        const vt::run_result r = s.night(s.settings(day));
        EXPECT_EQ(r.status, 2) << r;
        EXPECT_EQ(vt::lines_of(r.err).size(), 1u) << r;
        EXPECT_NE(r.err.find(std::string("JOB_DAY=") + day), std::string::npos) << r;
        EXPECT_NE(s.log().find(std::string("JOB_DAY=") + day), std::string::npos) << s.log();
        EXPECT_FALSE(fs::exists(s.home.file("history/nightly/period")));
    }
}

// The first run is held inside its selection; the second starts then,
// says that it waits and for what, and runs when the first has ended.
TEST(JobOperator, SecondRunWaitsForTheFirst)
{
    job_site s;
    ASSERT_FALSE(HasFailure());
    const std::string gate = s.home.file("gate");
    fs::remove(s.home.file("bin/A_tally"));
    vt::write_file(s.home.file("bin/A_tally"), "#!/bin/sh\n: >\"" + gate + ".in\"\nwhile [ ! -e \"" + gate +
                                                   "\" ]; do sleep 0.1; done\nexec \"" + vt::build_bin("A_tally") +
                                                   "\" \"$@\"\n");
    ASSERT_EQ(::chmod(s.home.file("bin/A_tally").c_str(), 0755), 0);
    std::map<std::string, std::string> night = s.settings("20260310");
    night["PACCT_FILES"] = vt::source_top() + "/samples/pacct";
    night["WTMP_FILES"] = vt::source_top() + "/samples/wtmp";
    vt::run_result first;
    std::thread t([&] { first = s.night(night); });
    for (int i = 0; i < 300 && !fs::exists(gate + ".in"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(gate + ".in")) << s.log();
    vt::run_result second;
    std::thread u([&] { second = s.night(night); });
    bool waiting = false;
    for (int i = 0; i < 300 && !waiting; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        waiting = s.log().find("another run of the job holds the night: waiting") != std::string::npos;
    }
    vt::write_file(gate, "");
    t.join();
    u.join();
    EXPECT_TRUE(waiting) << s.log();
    EXPECT_NE(s.log().find("lock file " + s.home.file("history/nightly/lock")), std::string::npos);
    EXPECT_EQ(first.status, 1) << first << s.log();
    EXPECT_EQ(second.status, 1) << second << s.log();
    EXPECT_EQ(s.log().find("sort:"), std::string::npos) << s.log();
}

// A period is closed once: the night of the new period run twice (a rerun
// after the close) leaves the old period's final bill and history as the
// first run made them, and bills the new period the same.
TEST(JobPeriods, NewPeriodTwiceForTheSameNightClosesOnce)
{
    job_site s;
    ASSERT_FALSE(HasFailure());
    std::map<std::string, std::string> night = s.settings("20260310");
    night["PACCT_FILES"] = vt::source_top() + "/samples/pacct";
    night["WTMP_FILES"] = vt::source_top() + "/samples/wtmp";
    ASSERT_EQ(s.night(night).status, 1) << s.log();
    night["JOB_DAY"] = "20260311";
    night["JOB_NEW_PERIOD"] = "yes";
    ASSERT_EQ(s.night(night).status, 1) << s.log();
    const std::string bill = s.csv("20260310"), next = s.csv("20260311");
    const std::string old_stat = vt::read_file(s.home.file("history/period_20260310/A_stat.sys"));
    EXPECT_GT(column(csv_rows(bill), "news,news", ucpu_column), 30) << bill;

    ASSERT_EQ(s.night(night).status, 1) << s.log();
    EXPECT_EQ(s.csv("20260310"), bill);
    EXPECT_EQ(s.csv("20260311"), next);
    EXPECT_EQ(vt::read_file(s.home.file("history/period_20260310/A_stat.sys")), old_stat);
    EXPECT_EQ(vt::read_file(s.home.file("history/nightly/period")), "20260311\n");
    std::size_t closes = 0;
    for (std::size_t at = s.log().find("its bill"); at != std::string::npos; at = s.log().find("its bill", at + 1))
        ++closes;
    EXPECT_EQ(closes, 1u) << s.log();
    EXPECT_FALSE(fs::exists(s.home.file("history/nightly/20260310")));
}

}  // namespace
