// Selection benchmarks of terminals that several users share, run by hand:
//   build/tests/test_select --gtest_also_run_disabled_tests --gtest_filter='*SharedTerminalBenchmark*'
//
// Each builds a raw process accounting file of one day (this kernel's
// 64-byte records), converts it (A_convert FORMAT /TYPE=ACCT, not timed),
// and times A_tally SELECT over the converted day beside `sa -m` on the raw
// file, printing CPU time (user + system, best of VELOR_BENCH_RUNS runs,
// default 3) and peak memory of each. They check nothing about speed.
// VELOR_BENCH_PROGRAM names another A_tally to time (an older build),
// VELOR_BENCH_SAVE a file that receives the statistics file's bytes, and
// VELOR_BENCH_KEEP a directory that receives a copy of the home with the
// converted day (to run A_tally by hand, under a profiler, with VELOR_HOME
// set to it).
//
//   ManyUsersOnSharedPseudoTerminals: VELOR_BENCH_RECORDS processes
//     (default 1,000,000) on 200 pseudo-terminals, each shared by three of
//     fifteen users who take turns.
//   ThreeUsersTakingTurnsOnOneTerminal: one pseudo-terminal on which a user
//     runs commands as herself and through sudo as two other accounts, in
//     turn; 100,000 and 300,000 processes (VELOR_BENCH_RECORDS sets the
//     smaller count), and the ratio of the two peaks.
//   StackedEntrySize: the bytes of an su entry of one process, as the
//     session table holds it at the top of a stack and packed deeper down.
//
// The users are Debian's fixed system accounts, so that the converter and
// sa find the same names for the same ids on this host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "raw_files.h"
#include "select_sessions.h"
#include "support.h"

namespace {

constexpr const char* sa_tool = "/usr/sbin/sa";

// Tuesday 2026-03-10 00:00:00 UTC, the day of the sample home.
constexpr std::uint32_t day_start = 1773100800;

constexpr std::uint32_t accounts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 33, 34, 38, 39};
constexpr int account_count = sizeof accounts / sizeof accounts[0];

long env_number(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    return v ? std::atol(v) : fallback;
}

// n processes in order of their end over the day: process i runs on
// pseudo-terminal i mod terminals, by the (i / terminals) mod 3'th of the
// terminal's three users, up to two seconds of elapsed time and a few clock
// ticks of processor time each.
std::string shared_day(long n, int terminals)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(n) * 64);
    static const char* commands[] = {"sh", "ls", "make", "cc", "sudo", "grep"};
    for (long i = 0; i < n; ++i) {
        const int t = static_cast<int>(i % terminals);
        const int turn = static_cast<int>(i / terminals % 3);
        const std::uint32_t uid = accounts[(t + 5 * turn) % account_count];
        rawgen::acct a;
        a.tty = static_cast<std::uint16_t>(0x8800 + t % 256 + (t / 256) * 0x100);
        a.uid = uid;
        a.gid = uid;
        a.pid = 1000 + static_cast<std::uint32_t>(i % 30000);
        const std::uint32_t end = day_start + 60 + static_cast<std::uint32_t>(i * (86000 - 120) / n);
        const std::uint32_t elapsed = static_cast<std::uint32_t>(i % 3);
        a.etime = static_cast<float>(elapsed * 100);  // clock ticks
        a.btime = end - elapsed;
        a.utime = rawgen::comp(static_cast<std::uint64_t>(i % 7));
        a.stime = rawgen::comp(static_cast<std::uint64_t>(i % 3));
        a.mem = rawgen::comp(2048 + static_cast<std::uint64_t>(i % 1000));
        a.comm = commands[i % 6];
        out += rawgen::acct_record(a);
    }
    return out;
}

struct timing {
    double cpu_s = 1e30;  // best of the runs
    long peak_kib = 0;    // largest of the runs
    int status = -1;
};

constexpr const char* time_tool = "/usr/bin/time";

// One run of program, its CPU time and peak memory added to t. Through
// /usr/bin/time where it is installed: a child forked straight from this
// process would count this process's own pages in its peak.
void timed_run(timing* t, const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& dir)
{
    const bool wrapped = ::access(time_tool, X_OK) == 0;
    std::vector<std::string> all = args;
    std::string tool = program;
    if (wrapped) {
        all = {"-f", "%U %S %M", "-o", dir + "/time.txt", program};
        all.insert(all.end(), args.begin(), args.end());
        tool = time_tool;
    }
    const vt::quiet_run r = vt::run_to_files(tool, all, env, dir + "/run.out", dir + "/run.err");
    double user = r.user_s, sys = r.sys_s;
    long peak = r.max_rss_kb;
    if (wrapped) {
        // The last line: a failing program's status line comes first.
        const std::vector<std::string> lines = vt::lines_of(vt::read_file(dir + "/time.txt"));
        if (lines.empty() || std::sscanf(lines.back().c_str(), "%lf %lf %ld", &user, &sys, &peak) != 3)
            ADD_FAILURE() << "no figures from " << time_tool;
    }
    t->cpu_s = std::min(t->cpu_s, user + sys);
    t->peak_kib = std::max(t->peak_kib, peak);
    t->status = r.status;
}

struct day_result {
    timing tally;
    timing sa;
};

day_result run_shared_day(long n, int terminals)
{
    day_result out;
    for (const std::uint32_t id : accounts) {
        const passwd* pw = getpwuid(id);
        if (pw == nullptr) {
            ADD_FAILURE() << "no account with id " << id << " on this host";
            return out;
        }
    }
    vt::temp_home home;
    vt::run_result r = vt::run(vt::build_home() + "/../samples/make_sample_home", {home.data()}, home.env());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string pacct = home.file("pacct");
    vt::write_file(pacct, shared_day(n, terminals));
    r = vt::run(vt::build_bin("A_convert"), {"format", "/type=acct", "/zero", "\"" + pacct + "\""}, home.env());
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 2000);
    const std::string converted = home.data() + "/A_procstat.sys";
    const std::string acc = home.data() + "/acc_20260310";
    EXPECT_EQ(::rename(converted.c_str(), acc.c_str()), 0);

    if (const char* keep = std::getenv("VELOR_BENCH_KEEP"))
        std::filesystem::copy(home.path(), keep, std::filesystem::copy_options::recursive);
    const int runs = static_cast<int>(env_number("VELOR_BENCH_RUNS", 3));
    const std::string stats = home.data() + "/A_stat.sys";
    const char* program = std::getenv("VELOR_BENCH_PROGRAM");
    for (int k = 0; k < runs; ++k) {
        ::unlink(stats.c_str());
        ::unlink((home.data() + "/A_stat.dat").c_str());
        timed_run(&out.tally, program ? program : vt::build_bin("A_tally"),
                  {"select", "/since=10-Mar-2026", "/before=11-Mar-2026"}, home.env(), home.path());
        EXPECT_EQ(out.tally.status, 1) << vt::read_file(home.file("run.err")).substr(0, 2000);
        if (::access(sa_tool, X_OK) == 0) timed_run(&out.sa, sa_tool, {"-m", pacct}, home.env(), home.path());
    }
    if (const char* save = std::getenv("VELOR_BENCH_SAVE")) vt::write_file(save, vt::read_file(stats));
    std::printf("records %ld on %d terminal(s): A_tally SELECT cpu %.3f s (%.0f records/s), peak %ld KiB", n, terminals,
                out.tally.cpu_s, static_cast<double>(n) / out.tally.cpu_s, out.tally.peak_kib);
    if (out.sa.status >= 0)
        std::printf("; sa -m cpu %.3f s, peak %ld KiB; ratio %.1f", out.sa.cpu_s, out.sa.peak_kib,
                    out.tally.cpu_s / std::max(out.sa.cpu_s, 1e-3));
    std::printf("\n");
    return out;
}

TEST(SharedTerminalBenchmark, DISABLED_ManyUsersOnSharedPseudoTerminals)
{
    const day_result d = run_shared_day(env_number("VELOR_BENCH_RECORDS", 1000000), 200);
    EXPECT_EQ(d.tally.status, 1);
}

TEST(SharedTerminalBenchmark, DISABLED_ThreeUsersTakingTurnsOnOneTerminal)
{
    const long n = env_number("VELOR_BENCH_RECORDS", 100000);
    const day_result one = run_shared_day(n, 1);
    const day_result three = run_shared_day(3 * n, 1);
    std::printf("peak at %ld over peak at %ld: %.2f (%ld KiB and %ld KiB)\n", 3 * n, n,
                static_cast<double>(three.tally.peak_kib) / static_cast<double>(std::max(one.tally.peak_kib, 1L)),
                one.tally.peak_kib, three.tally.peak_kib);
}

TEST(SharedTerminalBenchmark, DISABLED_StackedEntrySize)
{
    // An su entry that one process of a user taking turns has gone into.
    select_session_table table;
    select_proc_info_ptr r = select_new_proc_info(table);
    ASSERT_TRUE(r);
    std::snprintf(r->username, sizeof r->username, "news");
    std::snprintf(r->group_name, sizeof r->group_name, "news");
    std::snprintf(r->project_name, sizeof r->project_name, "news");
    std::snprintf(r->terminal, sizeof r->terminal, "pts/17");
    r->job_type = 'I';
    r->uid = r->gid = 9;
    r->su_time = 1;
    r->package_offset = -1;
    for (auto* stamp : {&r->session_start, &r->start_time, &r->end_time, &r->first_image_start, &r->last_image_end})
        std::snprintf(*stamp, sizeof *stamp, "20260310101112");
    shift_node n;
    n.fraction = 1.0f;
    n.offset = 1;
    for (std::size_t slot : {0, 2, 6, 7, 8, 11}) n.stats[slot] = r->current_stats[slot] = 0.0417f;
    r->image_sum_stats.push_back(n);
    r->user_stats.reserve(1);
    // The same user's next process, a minute on, with other counters.
    select_proc_info_ptr next = select_new_proc_info(table);
    ASSERT_TRUE(next);
    *next = *r;
    for (auto* stamp :
         {&next->session_start, &next->start_time, &next->end_time, &next->first_image_start, &next->last_image_end})
        std::snprintf(*stamp, sizeof *stamp, "20260310101212");
    for (std::size_t slot : {0, 2, 6, 7}) next->image_sum_stats[0].stats[slot] = next->current_stats[slot] = 0.0833f;
    std::printf(
        "session record %zu bytes; an su entry of one process %zu bytes at the top of a stack, %zu packed, %zu "
        "packed after an entry of the same user, each with a stack place of %zu bytes\n",
        sizeof(select_proc_info_struct), select_unpacked_size(r.get()), select_packed_size(r.get()),
        select_packed_size(next.get(), r.get()), sizeof(select_stack_slot));
}

}  // namespace
