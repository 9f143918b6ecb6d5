// The report benchmarks, run by hand (never in CI; they check nothing about
// speed):
//   build/tests/test_report --gtest_also_run_disabled_tests --gtest_filter='*ReportBenchmark*'
// VELOR_BENCH_RECORDS sets the number of statistics records (default
// 1,000,000).
//
// GroupByNodeAndUserWithTwoCharges: 10 nodes by 1,000 users, the four
// process job types, keys repeated (10,000 keys).
//
// OwnKeyPerRecordBesideSqlite: what a selection writes, one record per
// distinct key: 10,000 node and user groups, each record of a group with a
// terminal, queue and type of its own; an authorization file of the 1,000
// users, whose records name four rate tables with terminal and queue
// rates. The REPORT groups by node and user and prints two charges. Then
// sqlite3 groups the same records (key columns and the summed counters,
// loaded before the timing) by node and user, without an index and with
// one. Figures: CPU (user + system) and peak memory of each, side by side.
//
// VELOR_BENCH_COPY=dir keeps a copy of the installation of the own-key run.
//
// LongDescription: a description of 100,000 body parts, parsed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include "parse_helper.h"
#include "report_home.h"
#include "report_messages.h"
#include "velor/datafile.h"
#include "velor/statistics_stream.h"

namespace {

long bench_records()
{
    const char* n = std::getenv("VELOR_BENCH_RECORDS");
    return n ? std::atol(n) : 1000000;
}

vt::quiet_run run_report(const rt::report_home& h, const std::string& desc)
{
    return vt::run_to_files(vt::build_bin("A_digest"), {"report", "/desc_file=\"" + desc + "\""}, h.home().env(),
                            h.data("bench.out"), h.data("bench.err"));
}

void print_run(const char* what, const vt::quiet_run& r, double wall_s, long records)
{
    std::printf("%-34s CPU %6.2f s (user %.2f, system %.2f), wall %6.2f s, %9.0f records/s, peak %7ld KiB\n", what,
                r.user_s + r.sys_s, r.user_s, r.sys_s, wall_s, records / (r.user_s + r.sys_s), r.max_rss_kb);
}

// Writes the header and the records that make(i, &rec) builds.
template <typename F>
void write_stats(long records, F make)
{
    int fd = -1;
    ASSERT_EQ(velor_open_fd(&fd, O_WRONLY | O_CREAT | O_EXCL, 0600, "A_stat.dat", VELOR_FID_DATA_NAME),
              VELOR_ER_NORMAL);
    velor_stat_writer w(fd);
    statistics_record header{};
    header.type = 'H';
    header.version = VELOR_STAT_VERSION;
    vt::set_text(header.period_start, "20260301000000");
    vt::set_text(header.period_end, "20260331235959");
    ASSERT_EQ(w.put(header), VELOR_ER_NORMAL);
    for (long i = 0; i < records; ++i) {
        statistics_record r{};
        make(i, &r);
        ASSERT_EQ(w.put(r), VELOR_ER_NORMAL);
    }
    ASSERT_EQ(w.close(), VELOR_ER_NORMAL);
    ::close(fd);
}

const char* const two_charges =
    "select\nnode: \"*\"\nuser: \"*\"\nbody\nnode: 1:0:8\n"
    "user: 1:10:10\nc_tcpu: 1:22:16\nc_cio: 1:40:16\n";

TEST(ReportBenchmark, DISABLED_GroupByNodeAndUserWithTwoCharges)
{
    const long records = bench_records();
    rt::home_options o;
    o.skip = {"A_stat.dat"};
    rt::report_home h(o);
    const char types[] = {'G', 'B', 'I', 'S'};
    write_stats(records, [&](long i, statistics_record* r) {
        *r = vt::stat_record(types[i % 4], "node" + std::to_string(i % 10), "user" + std::to_string((i / 10) % 1000),
                             "proj");
        r->counters[1] = 10.0f;
        r->counters[6] = 1.5f;
        r->counters[7] = 0.5f;
    });
    const std::string desc = h.desc("bench.desc", two_charges);
    const auto t0 = std::chrono::steady_clock::now();
    const vt::quiet_run r = run_report(h, desc);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 1) << vt::read_file(h.data("bench.err"));
    print_run("A_digest REPORT, repeated keys", r, wall, records);
}

// Record i of the own-key shape: group i / per_group (node and user), and
// within the group a terminal, queue and type of its own.
struct own_key_shape {
    long per_group;
    static constexpr int nodes = 10;
    static constexpr int users = 1000;
    static constexpr char types[4] = {'G', 'B', 'I', 'S'};

    void make(long i, statistics_record* r) const
    {
        const long group = i / per_group;
        const long j = i % per_group;
        *r = vt::stat_record(types[j % 4], "node" + std::to_string(group % nodes),
                             "user" + std::to_string(group / nodes % users), "proj");
        r->shift_row = 1;
        r->terminal_row = static_cast<std::int32_t>(1 + j);
        r->queue_row = static_cast<std::int32_t>(j % 7);
        r->counters[1] = static_cast<float>(j % 13);
        r->counters[6] = 1.5f;
        r->counters[7] = 0.25f * static_cast<float>(j % 5);
    }
};

// The same records as sqlite3 reads them: one CSV line per record.
void write_csv(const std::string& path, long records, const own_key_shape& shape)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (long i = 0; i < records; ++i) {
        statistics_record r{};
        shape.make(i, &r);
        std::fprintf(f, "%s,%s,%s,%c,%d,%d,%d,%d,%g,%g,%g\n", r.node, r.user, r.project, r.type, r.shift_row,
                     r.queue_row, r.terminal_row, r.package_row, r.counters[1], r.counters[6], r.counters[7]);
    }
    std::fclose(f);
}

TEST(ReportBenchmark, DISABLED_OwnKeyPerRecordBesideSqlite)
{
    const long records = bench_records();
    const own_key_shape shape{std::max(1L, records / (own_key_shape::nodes * own_key_shape::users))};
    rt::home_options o;
    o.skip = {"A_stat.dat", "A_uaf.sys", "A_tariff.sys"};
    rt::report_home h(o);

    // 1,000 authorized users; their tables price CPU and I/O by terminal
    // (interactive) and queue (batch).
    std::vector<uaf_record> users;
    for (int u = 0; u < own_key_shape::users; ++u)
        users.push_back(vt::uaf_user("", "user" + std::to_string(u), "T" + std::to_string(u % 4)));
    vt::write_uaf(users);
    std::vector<rate_record> rates;
    for (int t = 0; t < 4; ++t) {
        const std::string table = "T" + std::to_string(t);
        std::vector<float> base(24, 0.0f);
        base[1] = 0.01f * static_cast<float>(t + 1);
        base[6] = base[7] = 0.5f + static_cast<float>(t);
        for (char type : own_key_shape::types) rates.push_back(vt::rate_row(table, type, 0, 0, 1, 0, base));
        for (int k = 1; k <= 20; ++k) {
            std::vector<float> own = base;
            own[6] = own[7] = base[6] + 0.1f * static_cast<float>(k);
            rates.push_back(vt::rate_row(table, 'I', 0, 0, 1, k, own));
            if (k < 7) rates.push_back(vt::rate_row(table, 'B', k, 0, 1, 0, own));
        }
    }
    vt::write_tariff(rates);
    write_stats(records, [&](long i, statistics_record* r) { shape.make(i, r); });

    const std::string desc = h.desc("bench.desc", two_charges);
    // VELOR_BENCH_COPY=dir keeps a copy of the installation, to profile the
    // report on its own (VELOR_HOME=dir A_digest report ...).
    if (const char* copy = std::getenv("VELOR_BENCH_COPY"))
        std::filesystem::copy(h.home().path(), copy, std::filesystem::copy_options::recursive);
    auto t0 = std::chrono::steady_clock::now();
    const vt::quiet_run report = run_report(h, desc);
    const double report_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(report.status, 1) << vt::read_file(h.data("bench.err"));
    const std::size_t listing = vt::read_file(h.data("bench.out")).size();
    std::printf("statistics records: %ld in %ld node and user groups, %zu listing bytes\n", records,
                records / shape.per_group, listing);
    print_run("A_digest REPORT, own key a record", report, report_wall, records);

    const std::string sqlite = "/usr/bin/sqlite3";
    if (::access(sqlite.c_str(), X_OK) != 0) {
        std::printf("%s not found: no comparison\n", sqlite.c_str());
        return;
    }
    const std::string csv = h.data("bench.csv");
    const std::string db = h.data("bench.db");
    write_csv(csv, records, shape);
    const std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"HOME", h.data("")}};
    const auto sql = [&](const std::string& statement) {
        return vt::run_to_files(sqlite, {db, statement}, env, h.data("sqlite.out"), h.data("sqlite.err"));
    };
    // Loading is not timed.
    vt::write_file(h.data("load.sql"),
                   "create table stat(node text, user text, project text, type text, shift int, queue int, "
                   "terminal int, package int, cio real, ucpu real, scpu real);\n.mode csv\n.import " +
                       csv + " stat\n");
    ASSERT_EQ(sql(".read " + h.data("load.sql")).status, 0) << vt::read_file(h.data("sqlite.err"));
    const std::string group =
        "select node, user, sum(ucpu + scpu), sum(cio) from stat group by node, user order by node, user;";
    for (const bool indexed : {false, true}) {
        if (indexed) {
            ASSERT_EQ(sql("create index stat_key on stat(node, user);").status, 0);
        }
        t0 = std::chrono::steady_clock::now();
        const vt::quiet_run r = sql(group);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_EQ(r.status, 0) << vt::read_file(h.data("sqlite.err"));
        print_run(indexed ? "sqlite3 GROUP BY, with an index" : "sqlite3 GROUP BY, no index", r, wall, records);
    }
}

TEST(ReportBenchmark, DISABLED_LongDescription)
{
    long parts = 100000;
    if (const char* n = std::getenv("VELOR_BENCH_PARTS")) parts = std::atol(n);
    std::string text = "select\nnode: a\nbody\n";
    for (long i = 0; i < parts; ++i)
        text += "text = \"x\": " + std::to_string(1 + i / 1000) + ":" + std::to_string(i % 1000) + ":1\n";
    const auto t0 = std::chrono::steady_clock::now();
    const rt::parsed p = rt::parse_text(text, report_kind::usage);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(p.st, RPT_ER_NORMAL) << p.err;
    EXPECT_EQ(p.d.body_list.size(), static_cast<std::size_t>(parts));
    std::printf("description of %ld body parts parsed in %.3f s\n", parts, s);
}

}  // namespace
