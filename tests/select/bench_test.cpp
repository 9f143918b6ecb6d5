// The selection benchmark, run by hand:
//   build/tests/test_select --gtest_also_run_disabled_tests --gtest_filter='*SelectBenchmark*'
// VELOR_BENCH_RECORDS sets the number of process records (default 1,000,000):
// one day of processes of 300 users on 200 terminals, every third one in the
// background, with a login and a logout per terminal. It prints records per
// second and the program's peak memory; it checks nothing about speed.
// VELOR_BENCH_TZ sets the zone (default UTC; "unset" runs without TZ, as
// under cron), VELOR_BENCH_PROGRAM another A_tally to time (an older build),
// VELOR_BENCH_SAVE a file that receives the statistics file's bytes, for
// comparing two builds' output, VELOR_BENCH_KEEP a directory that receives a
// copy of the home as the run finds it (to run A_tally by hand, e.g. under a
// profiler, with VELOR_HOME set to it).
// AddAccountsAgainstWithout times the day of VELOR_BENCH_RECORDS records
// (default 20,000 here) with and without /ADD_ACCOUNTS, each run from the
// same authorization file, and prints the ratio of the two times.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include "select_home.h"

namespace {

vt::quiet_run run_quietly(const sh::select_home& h, const std::vector<std::string>& args)
{
    std::map<std::string, std::string> env = h.home().env();
    if (const char* zone = std::getenv("VELOR_BENCH_TZ")) {
        if (std::string(zone) == "unset")
            env.erase("TZ");
        else
            env["TZ"] = zone;
    }
    const char* program = std::getenv("VELOR_BENCH_PROGRAM");
    return vt::run_to_files(program ? program : vt::build_bin("A_tally"), args, env, h.data("bench.out"),
                            h.data("bench.err"));
}

std::string day_of_records(long n)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(n) * 110);
    char stamp[64], user[32], tty[32];
    for (int t = 0; t < 200; ++t) {
        std::snprintf(user, sizeof user, "u%d", t % 300);
        std::snprintf(tty, sizeof tty, "pts/%d", t);
        out += sh::login("20050301000000", user, tty);
        out += '\n';
    }
    for (long i = 0; i < n; ++i) {
        const long second = 60 + i * (86000 - 60) / n;
        std::snprintf(stamp, sizeof stamp, "20050301%02ld%02ld%02ld", second / 3600, second / 60 % 60, second % 60);
        std::snprintf(user, sizeof user, "u%ld", i % 300);
        if (i % 3 == 0)
            std::snprintf(tty, sizeof tty, "UNKNOWN");
        else
            std::snprintf(tty, sizeof tty, "pts/%ld", i % 200);
        out += sh::process(stamp, "500", user, tty, "3", i % 2 ? "cc" : "ls");
        out += '\n';
    }
    for (int t = 0; t < 200; ++t) {
        std::snprintf(tty, sizeof tty, "pts/%d", t);
        out += sh::logout("20050301235900", "", tty);
        out += '\n';
    }
    return out;
}

struct bench_result {
    int status = -1;
    double records_per_second = 0;
    long peak_kib = 0;
};

bench_result run_day(long n)
{
    sh::select_home h(sh::options{});
    vt::write_file(h.data("acc_0301"), day_of_records(n));
    if (const char* keep = std::getenv("VELOR_BENCH_KEEP"))
        std::filesystem::copy(h.home().path(), keep, std::filesystem::copy_options::recursive);
    const auto t0 = std::chrono::steady_clock::now();
    const vt::quiet_run r = run_quietly(h, {"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "records %ld  seconds %.2f (user %.2f, system %.2f)  records/s %.0f  peak memory %ld KiB  "
        "statistics records %zu\n",
        n, secs, r.user_s, r.sys_s, static_cast<double>(n) / secs, r.max_rss_kb, h.stats().size());
    if (const char* save = std::getenv("VELOR_BENCH_SAVE")) vt::write_file(save, vt::read_file(h.data("A_stat.sys")));
    EXPECT_EQ(r.status, 1) << vt::read_file(h.data("bench.err")).substr(0, 2000);
    return bench_result{r.status, static_cast<double>(n) / secs, r.max_rss_kb};
}

long records_asked()
{
    const char* env = std::getenv("VELOR_BENCH_RECORDS");
    return env ? std::atol(env) : 1000000;
}

TEST(SelectBenchmark, DISABLED_ADayOfProcessRecords) { run_day(records_asked()); }

// The same day without TZ in the environment: the system zone, and the same speed.
TEST(SelectBenchmark, DISABLED_ADayWithoutTZ)
{
    const char* before = std::getenv("VELOR_BENCH_TZ");
    const std::string saved = before ? before : "";
    setenv("VELOR_BENCH_TZ", "unset", 1);
    run_day(records_asked());
    if (before)
        setenv("VELOR_BENCH_TZ", saved.c_str(), 1);
    else
        unsetenv("VELOR_BENCH_TZ");
}

// One and three times the records: the rate and the peak memory should stay.
TEST(SelectBenchmark, DISABLED_LinearToThreeTimesTheRecords)
{
    const long n = records_asked();
    const bench_result one = run_day(n);
    const bench_result three = run_day(3 * n);
    std::printf("rate at %ld over rate at %ld: %.2f  peak memory %ld KiB and %ld KiB\n", 3 * n, n,
                three.records_per_second / one.records_per_second, one.peak_kib, three.peak_kib);
}

// Wall seconds of one run of the day from the home's first authorization
// file, with the qualifiers given.
double timed_select(sh::select_home& h, const std::string& uaf, const std::vector<std::string>& extra)
{
    vt::write_file(h.data("A_uaf.sys"), uaf);
    ::unlink(h.data("A_stat.sys").c_str());
    std::vector<std::string> args = {"select", "/since=01-Mar-2005", "/before=02-Mar-2005"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto t0 = std::chrono::steady_clock::now();
    const vt::quiet_run r = run_quietly(h, args);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status & 0xff, 1) << vt::read_file(h.data("bench.err")).substr(0, 2000);
    return secs;
}

TEST(SelectBenchmark, DISABLED_AddAccountsAgainstWithout)
{
    const char* env = std::getenv("VELOR_BENCH_RECORDS");
    const long n = env ? std::atol(env) : 20000;
    sh::select_home h(sh::options{});
    vt::write_file(h.data("acc_0301"), day_of_records(n));
    const std::string uaf = vt::read_file(h.data("A_uaf.sys"));
    double without = 1e30, with = 1e30;
    for (int k = 0; k < 3; ++k) {
        without = std::min(without, timed_select(h, uaf, {}));
        with = std::min(with, timed_select(h, uaf, {"/add_accounts"}));
    }
    std::printf("records %ld of 300 users: SELECT %.3f s, SELECT /ADD_ACCOUNTS %.3f s, ratio %.2f\n", n, without, with,
                with / without);
}

}  // namespace
