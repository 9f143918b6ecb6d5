// The merge benchmark, run by hand:
//   build/tests/test_merge --gtest_also_run_disabled_tests --gtest_filter='*MergeBenchmark*'
// VELOR_BENCH_RECORDS sets the number of statistics records (default
// 1,000,000): 1000 users, each with records of four job types in five
// projects, repeated. It prints records per second and the program's peak
// memory; it checks nothing about speed.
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
#include <vector>

#include "../library/data_dir_fixture.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/uaf.h"

namespace {

using data_dir::put;

int run_quietly(const vt::temp_home& home, const std::vector<std::string>& args, long* peak_kb)
{
    const vt::quiet_run r = vt::run_to_files(vt::build_bin("A_combine"), args, home.env(), home.data() + "/bench.out",
                                             home.data() + "/bench.err");
    *peak_kb = r.max_rss_kb;
    return r.status;
}

TEST(MergeBenchmark, DISABLED_MillionRecords)
{
    long records = 1000000;
    if (const char* n = std::getenv("VELOR_BENCH_RECORDS")) records = std::atol(n);
    vt::temp_home home;
    data_dir::point_data_at(home.data());

    auto open_new = [&](const char* name) {
        const int fd = ::open((home.data() + "/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        return fd;
    };
    setup_node_record s;
    velor_new_setup_record(&s);
    s.user_accounting = 1;
    s.project_accounting = 1;
    int fd = open_new("A_config.sys");
    ASSERT_EQ(velor_write_setup(fd, &s, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ::close(fd);

    fd = open_new("A_uaf.sys");
    uaf_record u;
    velor_new_default_user(&u, "root", 1000);
    ASSERT_EQ(velor_write_uaf(fd, &u, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    velor_new_default_project(&u, "root", 1000);
    ASSERT_EQ(velor_write_uaf(fd, &u, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    for (int i = 0; i < 500; ++i) {
        velor_new_default_user(&u, "root", 1000);
        put(u.user, "bench_u" + std::to_string(i));
        put(u.grp1, "g" + std::to_string(i % 7));
        ASSERT_EQ(velor_write_uaf(fd, &u, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    }
    ::close(fd);

    // One block of distinct records, written through the library, then
    // repeated up to the record count.
    const std::string block_path = home.data() + "/block";
    fd = ::open(block_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const char types[] = {'G', 'B', 'I', 'P'};
    for (int i = 0; i < 1000; ++i) {
        for (int p = 0; p < 5; ++p) {
            statistics_record r{};
            r.version = VELOR_STAT_VERSION;
            r.type = types[(i + p) % 4];
            put(r.node, "bench");
            put(r.user, "bench_u" + std::to_string(i));
            put(r.project, "proj" + std::to_string(p));
            r.shift_row = 1 + p % 3;
            for (int k = 0; k < 24; ++k) r.counters[k] = static_cast<float>(k * i);
            ASSERT_EQ(velor_write_statistics(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        }
    }
    ::close(fd);
    const std::string block = vt::read_file(block_path);
    const long per_block = 5000;

    fd = open_new("A_stat.sys");
    statistics_record h{};
    h.version = VELOR_STAT_VERSION;
    h.type = 'H';
    put(h.period_start, "20260310000000");
    put(h.period_end, "20260310235959");
    ASSERT_EQ(velor_write_statistics(fd, &h, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    for (long written = 0; written < records; written += per_block) {
        const std::size_t n = static_cast<std::size_t>(std::min(per_block, records - written)) * VELOR_STAT_RECORD_LEN;
        ASSERT_EQ(::write(fd, block.data(), n), static_cast<ssize_t>(n));
    }
    ::close(fd);

    long peak_kb = 0;
    const auto start = std::chrono::steady_clock::now();
    const int status = run_quietly(home, {"MERGE"}, &peak_kb);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status, 0) << vt::read_file(home.data() + "/bench.err");
    std::printf("MERGE of %ld records: %.2f s, %.0f records/s, peak memory %ld kB\n", records, seconds,
                static_cast<double>(records) / seconds, peak_kb);
}

}  // namespace
