// A_combine against a fixture home: the copy into A_stat.dat with refreshed
// grouping fields, the storage records dropped or kept, and the failures
// that leave the old A_stat.dat as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "../library/data_dir_fixture.h"
#include "fixtures.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/maps.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/storage_sample.h"
#include "velor/uaf.h"

namespace {

using data_dir::put;

struct options {
    int users = 1;
    int projects = 1;
    int clump = 0;
    int db_grouping = 0;
};

statistics_record stat(char type, const std::string& user, const std::string& project, const std::string& node = "N1")
{
    statistics_record s{};
    s.version = VELOR_STAT_VERSION;
    s.type = type;
    put(s.node, node);
    put(s.user, user);
    put(s.project, project);
    put(s.full_name, "stale");
    put(s.user_grp1, "stale");
    put(s.proj_grp1, "stale");
    s.counters[0] = 3;
    return s;
}

statistics_record header(const std::string& start = "20260310000000", const std::string& end = "20260310235959")
{
    statistics_record h{};
    h.version = VELOR_STAT_VERSION;
    h.type = 'H';
    put(h.period_start, start);
    put(h.period_end, end);
    return h;
}

class Merge : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_dir::point_data_at(home.data());
        write_config(options{});
        uaf_record du, dp, alice, research;
        velor_new_default_user(&du, "root", 1000);
        put(du.grp1, "staff");
        put(du.description, "anyone");
        put(du.cost_center, "CC0");
        velor_new_default_project(&dp, "root", 1000);
        put(dp.grp1, "general");
        velor_new_default_user(&alice, "root", 1000);
        put(alice.user, "zz_alice");
        put(alice.grp1, "physics");
        put(alice.grp5, "five");
        put(alice.description, "Alice");
        put(alice.cost_center, "CC7");
        velor_new_default_project(&research, "root", 1000);
        put(research.project, "research");
        put(research.grp1, "science");
        put(research.grp3, "three");
        put(research.description, "Research");
        put(research.cost_center, "CC9");
        write_records("A_uaf.sys", {du, dp, alice, research}, velor_write_uaf);

        std::vector<odb_user_record> users(3);
        const char* names[] = {"DEFAULT", "SCOTT", "zz_alice"};
        for (int i = 0; i < 3; ++i) {
            users[i] = odb_user_record{};
            users[i].version = MAP_VERSION;
            put(users[i].db_user_name, names[i]);
        }
        write_records("A_odb_user.sys", users, velor_write_odb_user);
    }

    template <typename R>
    void write_records(const std::string& name, const std::vector<R>& recs, status_code (*writer)(int, const R*, int))
    {
        const int fd = ::open((home.data() + "/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        for (const auto& r : recs) ASSERT_EQ(writer(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        ::close(fd);
    }

    void write_config(const options& o, const char* node = nullptr)
    {
        setup_node_record s;
        velor_new_setup_record(&s);
        if (node) put(s.node, node);
        s.user_accounting = static_cast<std::int8_t>(o.users);
        s.project_accounting = static_cast<std::int8_t>(o.projects);
        s.clump_support = static_cast<std::int8_t>(o.clump);
        s.db_user_grouping = static_cast<std::int8_t>(o.db_grouping);
        const int fd = ::open(path("A_config.sys").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(velor_write_setup(fd, &s, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        ::close(fd);
    }

    void write_stat_sys(const std::vector<statistics_record>& recs)
    {
        write_records("A_stat.sys", recs, velor_write_statistics);
    }

    std::vector<statistics_record> read_stat_dat()
    {
        std::vector<statistics_record> out;
        const int fd = ::open(path("A_stat.dat").c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        statistics_record r{};
        status_code st;
        while ((st = velor_read_statistics(fd, &r)) == VELOR_ER_NORMAL) {
            out.push_back(r);
            r = statistics_record{};
        }
        EXPECT_EQ(st, VELOR_ER_EOF);
        ::close(fd);
        return out;
    }

    vt::run_result merge(const std::vector<std::string>& args, const std::string& input = "")
    {
        return vt::run(vt::build_bin("A_combine"), args, home.env(), input);
    }

    std::string path(const std::string& name) const { return home.data() + "/" + name; }

    vt::temp_home home;
};

// The exit status of a MERGE whose period has no storage samples: the
// warning NOSTRWIT (severity 0).
constexpr int NO_STORAGE_EXIT = 0;

TEST_F(Merge, CopiesWithFreshGroupingAndDropsStorage)
{
    statistics_record blank_user = stat('P', "", "research");
    statistics_record blank_project = stat('G', "zz_alice", "");
    write_stat_sys({header(), stat('G', "zz_alice", "research"), stat('W', "zz_alice", "research"),
                    stat('I', "zz_nobody", "zz_none"), blank_user, blank_project, stat('W', "x", "y", "N2")});
    const vt::run_result r = merge({"MERGE"});
    EXPECT_EQ(r.status, NO_STORAGE_EXIT) << r.err;
    EXPECT_NE(r.err.find("No storage within the reporting period"), std::string::npos) << r.err;
    EXPECT_FALSE(vt::file_exists(path("A_combine.tmp")));

    const auto dat = read_stat_dat();
    ASSERT_EQ(dat.size(), 5u);
    EXPECT_EQ(dat[0].type, 'H');
    EXPECT_STREQ(dat[0].period_start, "20260310000000");
    EXPECT_STREQ(dat[0].period_end, "20260310235959");

    const statistics_record& a = dat[1];
    EXPECT_EQ(a.type, 'G');
    EXPECT_STREQ(a.full_name, "");
    EXPECT_STREQ(a.user_grp1, "physics");
    EXPECT_STREQ(a.user_grp5, "five");
    EXPECT_STREQ(a.user_description, "Alice");
    EXPECT_STREQ(a.user_cost_center, "CC7");
    EXPECT_STREQ(a.proj_grp1, "science");
    EXPECT_STREQ(a.proj_grp3, "three");
    EXPECT_STREQ(a.proj_description, "Research");
    EXPECT_STREQ(a.proj_cost_center, "CC9");
    EXPECT_EQ(a.counters[0], 3);

    // Unknown names take the DEFAULT entries' fields, full name included.
    EXPECT_EQ(dat[2].type, 'I');
    EXPECT_STREQ(dat[2].user, "zz_nobody");
    EXPECT_STREQ(dat[2].full_name, "");
    EXPECT_STREQ(dat[2].user_grp1, "staff");
    EXPECT_STREQ(dat[2].user_cost_center, "CC0");
    EXPECT_STREQ(dat[2].proj_grp1, "general");

    // An empty name keeps its fields as read.
    EXPECT_STREQ(dat[3].user_grp1, "stale");
    EXPECT_STREQ(dat[3].proj_grp1, "science");
    EXPECT_STREQ(dat[4].user_grp1, "physics");
    EXPECT_STREQ(dat[4].proj_grp1, "stale");
}

TEST_F(Merge, OracleRecordsGroupedByDatabaseUser)
{
    write_config(options{.db_grouping = 1});
    statistics_record by_db = stat('O', "zz_other", "research");
    by_db.package_row = 2;   // zz_alice
    statistics_record unknown_db = stat('O', "zz_alice", "research");
    unknown_db.package_row = 1;   // SCOTT: no entry, the record's own user
    write_stat_sys({header(), by_db, unknown_db});
    const vt::run_result r = merge({"MERGE"});
    EXPECT_EQ(r.status, NO_STORAGE_EXIT) << r.err;
    const auto dat = read_stat_dat();
    ASSERT_EQ(dat.size(), 3u);
    EXPECT_STREQ(dat[1].user, "zz_other");
    EXPECT_STREQ(dat[1].user_grp1, "physics");
    EXPECT_STREQ(dat[2].user_grp1, "physics");

    // A row beyond the database user map stops the merge.
    const std::string before = vt::read_file(path("A_stat.dat"));
    by_db.package_row = 40;
    write_stat_sys({header(), by_db});
    EXPECT_NE(merge({"MERGE"}).status, NO_STORAGE_EXIT);
    EXPECT_EQ(vt::read_file(path("A_stat.dat")), before);
}

TEST_F(Merge, ClumpSupportKeepsOtherNodesStorage)
{
    write_config(options{.clump = 1});
    write_stat_sys({header(), stat('W', "u1", "p1", "EAST"), stat('W', "u2", "p2", "WEST"),
                    stat('G', "u3", "p3", "EAST")});
    vt::run_result r = merge({"MERGE", "/NODE=EAST"});
    EXPECT_EQ(r.status, NO_STORAGE_EXIT) << r.err;
    auto dat = read_stat_dat();
    ASSERT_EQ(dat.size(), 3u);
    EXPECT_EQ(dat[1].type, 'W');
    EXPECT_STREQ(dat[1].node, "WEST");
    EXPECT_EQ(dat[2].type, 'G');

    // Without /NODE under clump support, and with /NODE without it: refused,
    // and A_stat.dat is left alone.
    const std::string before = vt::read_file(path("A_stat.dat"));
    r = merge({"MERGE"});
    EXPECT_NE(r.err.find("Invalid use of NODE qualifier."), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 2);
    write_config(options{});
    r = merge({"MERGE", "/NODE=EAST"});
    EXPECT_NE(r.err.find("Invalid use of NODE qualifier."), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(vt::read_file(path("A_stat.dat")), before);
}

TEST_F(Merge, RefusedRunsLeaveTheOldFile)
{
    write_stat_sys({header(), stat('G', "zz_alice", "research")});
    ASSERT_EQ(merge({"MERGE"}).status, NO_STORAGE_EXIT);
    const std::string before = vt::read_file(path("A_stat.dat"));

    struct refusal {
        const char* what;
        options opts;
        std::vector<statistics_record> stat_sys;
        const char* message;
    } cases[] = {
        {"both accountings off", options{.users = 0, .projects = 0}, {header(), stat('G', "a", "b")},
         "Nothing to do."},
        {"end equals start", options{}, {header("20260310000000", "20260310000000")}, "is on or before start date"},
        {"end before start", options{}, {header("20260311000000", "20260310000000")}, "is on or before start date"},
        {"a second header", options{}, {header(), stat('G', "a", "b"), header(), stat('G', "c", "d")},
         "A_stat.sys"},
        {"no header first", options{}, {stat('G', "a", "b"), header()}, "A_stat.sys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_config(c.opts);
        write_stat_sys(c.stat_sys);
        const vt::run_result r = merge({"MERGE", "/STATISTICS"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("A_combine Statistics"), std::string::npos);
        EXPECT_EQ(vt::read_file(path("A_stat.dat")), before);
        EXPECT_FALSE(vt::file_exists(path("A_combine.tmp")));
    }

    // No DEFAULT node record.
    write_config(options{}, "OTHER");
    write_stat_sys({header(), stat('G', "a", "b")});
    const vt::run_result r = merge({"MERGE"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("No DEFAULT node record"), std::string::npos) << r.err;
    EXPECT_EQ(vt::read_file(path("A_stat.dat")), before);
}

// One storage sample at the period start: zz_alice holds 604800 blocks of
// group research for the whole period.
std::string storage_sample()
{
    const char* stamp = "20260310000000";
    return vt::storage_run_line(stamp) + vt::storage_filesys_line(stamp) +
           vt::storage_usage_line(stamp, 4242, 4343, "zz_alice", "research", 604800);
}

TEST_F(Merge, StorageSamplesBecomeStorageRecords)
{
    write_stat_sys({header(), stat('W', "zz_alice", "research"), stat('G', "zz_alice", "research")});
    vt::write_file(path("str_20260310"), storage_sample());
    const vt::run_result r = merge({"MERGE", "/STATISTICS"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("A_combine Statistics"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Files:                 1   Records:                1"), std::string::npos) << r.out;

    // The old storage record is dropped; this run's follows, with the
    // grouping fields of its user: 604800 blocks held for 86399 seconds.
    const auto dat = read_stat_dat();
    ASSERT_EQ(dat.size(), 3u);
    EXPECT_EQ(dat[1].type, 'G');
    const statistics_record& w = dat[2];
    EXPECT_EQ(w.type, 'W');
    EXPECT_STREQ(w.user, "zz_alice");
    EXPECT_STREQ(w.user_grp1, "physics");
    EXPECT_NEAR(w.counters[0], 86399.0, 0.01);
}

TEST_F(Merge, TwoMergesInOneProcessAreEqual)
{
    write_stat_sys({header(), stat('G', "zz_alice", "research"), stat('I', "zz_nobody", "research")});
    ASSERT_EQ(merge({"MERGE"}).status, NO_STORAGE_EXIT);
    const std::string once = vt::read_file(path("A_stat.dat"));
    const vt::run_result r = merge({}, "MERGE\nMERGE /DISPLAY\nEXIT\n");
    EXPECT_EQ(r.status, NO_STORAGE_EXIT) << r.err;
    EXPECT_EQ(vt::read_file(path("A_stat.dat")), once);
}

TEST_F(Merge, IdentShowsTheFileVersion)
{
    write_stat_sys({header()});
    vt::run_result r = merge({"IDENT"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("A_combine Utility Version V04.01"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Statistics File version 3"), std::string::npos) << r.err;

    ::unlink(path("A_stat.sys").c_str());
    r = merge({"IDENT"});
    EXPECT_EQ(r.status, 4) << r.err;   // the open's fatal status, not success
    EXPECT_NE(r.err.find("A_stat.sys"), std::string::npos);
}

}  // namespace
