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

// Runs A_digest with its output in files (a long silent run would make the
// test runner give up) and returns its exit status and peak memory.
int run_quietly(const rt::report_home& h, const std::vector<std::string>& args, long* max_rss_kb, double* user_s,
                double* sys_s)
{
    std::vector<std::string> words = {vt::build_bin("A_digest")};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars;
    for (const auto& [k, v] : h.home().env())
        vars.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string out = h.data("bench.out");
    const std::string err = h.data("bench.err");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    *max_rss_kb = usage.ru_maxrss;
    *user_s = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
    *sys_s = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
