// The merge benchmark, run by hand (never timed in CI):
//   build/tests/test_merge --gtest_also_run_disabled_tests --gtest_filter='*MergeBenchmark*'
// A_stat.sys holds VELOR_BENCH_RECORDS statistics records (default
// 1,000,000), each of its own key, as a selection writes them, and the
// authorization file holds 1,000 users and 100 projects. It prints the CPU
// and wall time of MERGE beside a tight read + rewrite + fsync loop of the
// same file (in a process of its own, as MERGE runs) and "dd conv=fsync",
// each the best of VELOR_BENCH_RUNS runs (default 5), and the merge's peak
// memory and records per CPU second; it checks nothing about speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../library/data_dir_fixture.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/statistics_stream.h"
#include "velor/uaf.h"

namespace {

using data_dir::put;

constexpr int bench_users = 1000;
constexpr int bench_projects = 100;

struct timing {
    double cpu = 1e9;  // user + system seconds
    double user = 0;   // of the run with the least CPU
    double wall = 1e9;
    void keep(double u, double s, double w)
    {
        if (u + s < cpu) {
            cpu = u + s;
            user = u;
        }
        wall = std::min(wall, w);
    }
};

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void write_setup_and_uaf(const std::string& data)
{
    setup_node_record s;
    velor_new_setup_record(&s);
    s.user_accounting = 1;
    s.project_accounting = 1;
    velor_io::unique_fd fd(::open((data + "/A_config.sys").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_EQ(velor_write_setup(fd.get(), &s, VELOR_MODE_APPEND), VELOR_ER_NORMAL);

    fd.reset(::open((data + "/A_uaf.sys").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
    ASSERT_TRUE(fd);
    uaf_record u;
    velor_new_default_user(&u, "root", 1000);
    ASSERT_EQ(velor_write_uaf(fd.get(), &u, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    velor_new_default_project(&u, "root", 1000);
    ASSERT_EQ(velor_write_uaf(fd.get(), &u, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    for (int i = 0; i < bench_users; ++i) {
        velor_new_default_user(&u, "root", 1000);
        put(u.user, "bench_u" + std::to_string(i));
        put(u.grp1, "g" + std::to_string(i % 7));
        put(u.description, "user " + std::to_string(i));
        put(u.cost_center, "CC" + std::to_string(i % 13));
        ASSERT_EQ(velor_write_uaf(fd.get(), &u, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    }
    for (int p = 0; p < bench_projects; ++p) {
        velor_new_default_project(&u, "root", 1000);
        put(u.project, "proj" + std::to_string(p));
        put(u.grp2, "area" + std::to_string(p % 5));
        ASSERT_EQ(velor_write_uaf(fd.get(), &u, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    }
}

// Every record of its own key: user, project, job type and terminal row
// together differ from record to record. The counters run from small
// figures to those of a long day.
void write_stat_sys(const std::string& path, long records)
{
    velor_io::unique_fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
    ASSERT_TRUE(fd);
    velor_stat_writer out(fd.get());
    statistics_record h{};
    h.version = VELOR_STAT_VERSION;
    h.type = 'H';
    put(h.period_start, "20260310000000");
    put(h.period_end, "20260310235959");
    ASSERT_EQ(out.put(h), VELOR_ER_NORMAL);
    const char types[] = {'G', 'B', 'I', 'P'};
    for (long i = 0; i < records; ++i) {
        statistics_record r{};
        r.version = VELOR_STAT_VERSION;
        r.type = types[i % 4];
        put(r.node, "bench");
        put(r.user, "bench_u" + std::to_string(i % bench_users));
        put(r.project, "proj" + std::to_string((i / bench_users) % bench_projects));
        r.uid = static_cast<std::uint32_t>(1000 + i % bench_users);
        r.shift_row = 1 + static_cast<std::int32_t>(i % 3);
        r.terminal_row = static_cast<std::int32_t>(i / (bench_users * bench_projects));
        for (int k = 0; k < VELOR_COUNTER_SLOTS; ++k)
            r.counters[k] = static_cast<float>((i * 7919 + k * 104729) % 9000000) / 64.0f;
        ASSERT_EQ(out.put(r), VELOR_ER_NORMAL);
    }
    ASSERT_EQ(out.close(), VELOR_ER_NORMAL);
}

// What the merge is measured against: the file read in large blocks and
// written to a new file, synced, with nothing done to the records. False
// when a step fails.
bool tight_copy(const std::string& from, const std::string& to)
{
    velor_io::unique_fd in(::open(from.c_str(), O_RDONLY));
    velor_io::unique_fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (!in || !out) return false;
    std::vector<char> buf(1u << 20);
    for (;;) {
        const ssize_t got = velor_io::read_exact(in.get(), buf.data(), buf.size());
        if (got < 0) return false;
        if (got == 0) break;
        if (!velor_io::write_all(out.get(), buf.data(), static_cast<std::size_t>(got))) return false;
    }
    return ::fsync(out.get()) == 0;
}

// The tight loop in a process of its own, as MERGE runs in one: its CPU
// time is the child's. False when the copy failed.
bool tight_copy_in_child(const std::string& from, const std::string& to, double* user, double* sys)
{
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) ::_exit(tight_copy(from, to) ? 0 : 1);
    int status = 0;
    rusage u{};
    if (::wait4(pid, &status, 0, &u) != pid) return false;
    *user = static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) / 1e6;
    *sys = static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(MergeBenchmark, DISABLED_MillionRecordsEachOfItsOwnKey)
{
    long records = 1000000;
    if (const char* n = std::getenv("VELOR_BENCH_RECORDS")) records = std::atol(n);
    vt::temp_home home;
    data_dir::point_data_at(home.data());
    write_setup_and_uaf(home.data());
    const std::string stat_sys = home.data() + "/A_stat.sys";
    write_stat_sys(stat_sys, records);

    timing merge, tight, dd;
    long peak_kb = 0;
    int rounds = 5;
    if (const char* n = std::getenv("VELOR_BENCH_RUNS")) rounds = std::max(1, std::atoi(n));
    for (int round = 0; round < rounds; ++round) {
        double start = now();
        const vt::quiet_run r = vt::run_to_files(vt::build_bin("A_combine"), {"MERGE"}, home.env(),
                                                 home.data() + "/bench.out", home.data() + "/bench.err");
        merge.keep(r.user_s, r.sys_s, now() - start);
        peak_kb = r.max_rss_kb;
        ASSERT_EQ(r.status, 0) << vt::read_file(home.data() + "/bench.err");  // no storage samples: a warning

        double user = 0;
        double sys = 0;
        start = now();
        ASSERT_TRUE(tight_copy_in_child(stat_sys, home.data() + "/tight.copy", &user, &sys));
        tight.keep(user, sys, now() - start);

        start = now();
        const vt::quiet_run d =
            vt::run_to_files("/bin/dd", {"if=" + stat_sys, "of=" + home.data() + "/dd.copy", "bs=1M", "conv=fsync"},
                             home.env(), home.data() + "/dd.out", home.data() + "/dd.err");
        dd.keep(d.user_s, d.sys_s, now() - start);
        ASSERT_EQ(d.status, 0) << vt::read_file(home.data() + "/dd.err");
    }
    const double n = static_cast<double>(records);
    std::printf("%ld statistics records (%ld bytes), best of %d, CPU (of it user) / wall seconds:\n", records,
                static_cast<long>(vt::read_file(stat_sys).size()), rounds);
    std::printf("  A_combine MERGE      %6.2f (%4.2f) / %6.2f s   %8.0f records/s (CPU)   peak memory %ld kB\n",
                merge.cpu, merge.user, merge.wall, n / merge.cpu, peak_kb);
    std::printf("  read+rewrite+fsync   %6.2f (%4.2f) / %6.2f s   (a process of its own)\n", tight.cpu, tight.user,
                tight.wall);
    std::printf("  dd conv=fsync        %6.2f (%4.2f) / %6.2f s\n", dd.cpu, dd.user, dd.wall);
    std::printf("  MERGE / tight loop   %6.2f (CPU)  %6.2f (wall)\n", merge.cpu / std::max(tight.cpu, 1e-3),
                merge.wall / tight.wall);
}

}  // namespace
