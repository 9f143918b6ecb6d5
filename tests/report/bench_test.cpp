// The usage report benchmark, run by hand:
//   build/tests/test_report --gtest_also_run_disabled_tests --gtest_filter='*ReportBenchmark*'
// VELOR_BENCH_RECORDS sets the number of statistics records (default
// 1,000,000): 10 nodes by 1,000 users, every job type of the process
// block. The REPORT groups by node and user and prints two charge fields.
// It prints records per second and the program's peak memory; it checks
// nothing about speed.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include "report_home.h"
#include "velor/datafile.h"

namespace {

int run_quietly(const rt::report_home& h, const std::vector<std::string>& args, long* max_rss_kb, double* user_s,
                double* sys_s)
{
    const vt::quiet_run r = vt::run_to_files(vt::build_bin("A_digest"), args, h.home().env(), h.data("bench.out"),
                                             h.data("bench.err"));
    *max_rss_kb = r.max_rss_kb;
    *user_s = r.user_s;
    *sys_s = r.sys_s;
    return r.status;
}

TEST(ReportBenchmark, DISABLED_GroupByNodeAndUserWithTwoCharges)
{
    long records = 1000000;
    if (const char* n = std::getenv("VELOR_BENCH_RECORDS"))
        records = std::atol(n);
    rt::home_options o;
    o.skip = {"A_stat.dat"};
    rt::report_home h(o);

    const auto t0 = std::chrono::steady_clock::now();
    {
        int fd = -1;
        ASSERT_EQ(velor_open_fd(&fd, O_WRONLY | O_CREAT | O_EXCL, 0600, "A_stat.dat", VELOR_FID_DATA_NAME),
                  VELOR_ER_NORMAL);
        statistics_record header{};
        header.type = 'H';
        header.version = VELOR_STAT_VERSION;
        vt::set_text(header.period_start, "20260301000000");
        vt::set_text(header.period_end, "20260331235959");
        ASSERT_EQ(velor_write_statistics(fd, &header, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        const char types[] = {'G', 'B', 'I', 'S'};
        for (long i = 0; i < records; ++i) {
            statistics_record r = vt::stat_record(types[i % 4], "node" + std::to_string(i % 10),
                                                  "user" + std::to_string((i / 10) % 1000), "proj");
            r.counters[1] = 10.0f;
            r.counters[6] = 1.5f;
            r.counters[7] = 0.5f;
            ASSERT_EQ(velor_write_statistics(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        }
        ::close(fd);
    }
    const auto t1 = std::chrono::steady_clock::now();

    const std::string desc = h.desc("bench.desc", "select\nnode: \"*\"\nuser: \"*\"\nbody\nnode: 1:0:8\n"
                                                  "user: 1:10:10\nc_tcpu: 1:22:16\nc_cio: 1:40:16\n");
    long rss = 0;
    double user_s = 0, sys_s = 0;
    const int status = run_quietly(h, {"report", "/desc_file=\"" + desc + "\""}, &rss, &user_s, &sys_s);
    const auto t2 = std::chrono::steady_clock::now();
    EXPECT_EQ(status, 1) << vt::read_file(h.data("bench.err"));

    const double write_s = std::chrono::duration<double>(t1 - t0).count();
    const double run_s = std::chrono::duration<double>(t2 - t1).count();
    std::printf("statistics records: %ld (written in %.2f s)\n", records, write_s);
    std::printf("report: %.2f s (user %.2f s, system %.2f s), %.0f records/s, peak memory %ld KiB, %zu listing bytes\n",
                run_s, user_s, sys_s, records / run_s, rss, vt::read_file(h.data("bench.out")).size());
}

}  // namespace
