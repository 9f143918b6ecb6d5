// The selection benchmark, run by hand:
//   build/tests/test_select --gtest_also_run_disabled_tests --gtest_filter='*SelectBenchmark*'
// VELOR_BENCH_RECORDS sets the number of process records (default 1,000,000):
// one day of processes of 300 users on 200 terminals, every third one in the
// background, with a login and a logout per terminal. It prints records per
// second and the program's peak memory; it checks nothing about speed.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include "select_home.h"

namespace {

int run_quietly(const sh::select_home& h, const std::vector<std::string>& args)
{
    return vt::run_to_files(vt::build_bin("A_tally"), args, h.home().env(), h.data("bench.out"), h.data("bench.err"))
        .status;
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

TEST(SelectBenchmark, DISABLED_ADayOfProcessRecords)
{
    const char* env = std::getenv("VELOR_BENCH_RECORDS");
    const long n = env ? std::atol(env) : 1000000;
    sh::select_home h(sh::options{});
    vt::write_file(h.data("acc_0301"), day_of_records(n));
    const auto t0 = std::chrono::steady_clock::now();
    const int status = run_quietly(h, {"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("records %ld  seconds %.2f  records/s %.0f  peak memory %ld KiB  statistics records %zu\n", n, secs,
                static_cast<double>(n) / secs, usage.ru_maxrss, h.stats().size());
    EXPECT_EQ(status, 1) << vt::read_file(h.data("bench.err")).substr(0, 2000);
}

}  // namespace
