// A_combine against a fixture home: the copy into A_stat.dat with refreshed
// grouping fields, the storage records dropped or kept, and the failures
// that leave the old A_stat.dat as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../library/data_dir_fixture.h"
#include "fixtures.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/maps.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/storage_sample.h"
#include "velor/uaf.h"

namespace {

using data_dir::put;

// Runs the A_combine program in a temporary home and judges it by exit status, messages and the
// A_stat.dat it leaves. The fixture writes the configuration, the user and project entries and the
// database users; a test then writes A_stat.sys, runs merge() and reads the result back as records
// or bytes. Tests of refused runs do a good merge first and keep its bytes, so that an untouched
// file can be told from a rewritten one. The writing helpers truncate, so configuration and input
// can be replaced between two runs of one test.
struct options {
    int users = 1;
    int projects = 1;
    // With 0 a MERGE that carries /NODE is refused; with 1 a MERGE that lacks it is.
    int clump = 0;
    int db_grouping = 0;
};

// The "stale" marks tell a field that the merge refreshed from one it copied as read; counters[0]
// = 3 shows that the figures come through unchanged.
statistics_record stat(char type, const std::string& user, const std::string& project, const std::string& node = "N1")
{
    statistics_record s = vt::stat_record(type, node, user, project);
    put(s.full_name, "stale");
    put(s.user_grp1, "stale");
    put(s.proj_grp1, "stale");
    s.counters[0] = 3;
    return s;
}

statistics_record header(const std::string& start = "20260310000000", const std::string& end = "20260310235959")
{
    return vt::stat_header(start, end);
}

class Merge : public ::testing::Test {
protected:
    // Entries are added in a fixed order, DEFAULT user and project first. Fields set here are the
    // values the tests expect in A_stat.dat, so a change to one of them has to be made in both
    // places.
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
        // Two users whose names begin alike for longer than most.
        uaf_record long1, long2;
        // The two names share their first 25 characters and differ only in the 26th. A lookup that
        // compared a shorter prefix would give both users one grouping, and "first" or "second"
        // would be lacking from the merged file.
        velor_new_default_user(&long1, "root", 1000);
        put(long1.user, "zz_a_user_of_a_long_name_1");
        put(long1.grp1, "first");
        velor_new_default_user(&long2, "root", 1000);
        put(long2.user, "zz_a_user_of_a_long_name_2");
        put(long2.grp1, "second");
        write_records("A_uaf.sys", {du, dp, alice, research, long1, long2}, velor_write_uaf);

        std::vector<odb_user_record> users(3);
        // The position in this list is the row a record's package_row refers to, counted from 0: 1
        // is SCOTT, who has no entry in A_uaf.sys, and 2 is zz_alice, who has one.
        const char* names[] = {"DEFAULT", "SCOTT", "zz_alice"};
        for (int i = 0; i < 3; ++i) {
            users[i] = odb_user_record{};
            users[i].version = MAP_VERSION;
            put(users[i].db_user_name, names[i]);
        }
        write_records("A_odb_user.sys", users, velor_write_odb_user);
    }

    // Writes the records in the order given, one append each, into an emptied file. A failed
    // ASSERT leaves only this helper, not the calling test, which goes on with the failure
    // recorded.
    template <typename R>
    void write_records(const std::string& name, const std::vector<R>& recs, status_code (*writer)(int, const R*, int))
    {
        const int fd = ::open((home.data() + "/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        for (const auto& r : recs) ASSERT_EQ(writer(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        ::close(fd);
    }

    // Without a node the record keeps the name that velor_new_setup_record gives it, which the
    // merge accepts; another name makes the run end for want of a DEFAULT record.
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

    // Collects records until the reader reports anything but success, then demands that this was
    // the end of the file. A damaged tail therefore fails the test instead of just giving a
    // shorter list.
    std::vector<statistics_record> read_stat_dat()
    {
        std::vector<statistics_record> out;
        const int fd = ::open(path("A_stat.dat").c_str(), O_RDONLY);
        // EXPECT and not ASSERT, because the fatal macros return without a value and so do not
        // compile in a function that returns one.
        EXPECT_GE(fd, 0);
        statistics_record r{};
        status_code st;
        while ((st = velor_read_statistics(fd, &r)) == VELOR_ER_NORMAL) {
            out.push_back(r);
            // Cleared before the next read, so that a field the reader might leave alone, such as
            // the header's period in a later record, cannot show an earlier record's value.
            r = statistics_record{};
        }
        EXPECT_EQ(st, VELOR_ER_EOF);
        ::close(fd);
        return out;
    }

    // Takes the command either as arguments or, with args empty, as lines on standard input, which
    // lets one process run several commands.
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

// Seven records go in and five come out: both 'W' records are dropped, the one of node N2 as well,
// because clump support is off. The others keep their order, which the indexes below rely on.
TEST_F(Merge, CopiesWithFreshGroupingAndDropsStorage)
{
    // One record lacks the user and the other the project, so each half of the grouping is seen to
    // be refreshed or kept without regard to the other.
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
    // The entry of zz_alice is given no full name, and the empty value still replaces "stale": a
    // found entry overwrites the field even when it has nothing to put there.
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
    // Only the grouping comes from DEFAULT; the record keeps the unknown name it came with.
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
    // A_uaf.sys has no zz_other, so the record's own user would lead to the DEFAULT group "staff".
    // "physics" can only be reached through row 2 of the database users.
    statistics_record by_db = stat('O', "zz_other", "research");
    by_db.package_row = 2;  // zz_alice
    // The reverse case: the row leads to SCOTT, for whom there is no user entry, and the merge
    // falls back on the record's user zz_alice. Both records thus end in "physics" by different
    // ways.
    statistics_record unknown_db = stat('O', "zz_alice", "research");
    unknown_db.package_row = 1;  // SCOTT: no entry, the record's own user
    write_stat_sys({header(), by_db, unknown_db});
    const vt::run_result r = merge({"MERGE"});
    EXPECT_EQ(r.status, NO_STORAGE_EXIT) << r.err;
    const auto dat = read_stat_dat();
    ASSERT_EQ(dat.size(), 3u);
    // The database user decides the grouping fields only; the user name in the record is not
    // replaced.
    EXPECT_STREQ(dat[1].user, "zz_other");
    EXPECT_STREQ(dat[1].user_grp1, "physics");
    EXPECT_STREQ(dat[2].user_grp1, "physics");

    // A row beyond the database user map stops the merge.
    const std::string before = vt::read_file(path("A_stat.dat"));
    // The map written by SetUp has rows 0 to 2, so 40 lies well outside it.
    by_db.package_row = 40;
    write_stat_sys({header(), by_db});
    EXPECT_NE(merge({"MERGE"}).status, NO_STORAGE_EXIT);
    EXPECT_EQ(vt::read_file(path("A_stat.dat")), before);
}

TEST_F(Merge, ClumpSupportKeepsOtherNodesStorage)
{
    write_config(options{.clump = 1});
    write_stat_sys(
        {header(), stat('W', "u1", "p1", "EAST"), stat('W', "u2", "p2", "WEST"), stat('G', "u3", "p3", "EAST")});
    // Of the four records three remain. EAST's 'W' is dropped as the storage this run would
    // replace, WEST's is kept for its own merge, and the 'G' record is copied whatever its node.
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
    // Turns clump support off again, so the same /NODE=EAST that was accepted above is now the
    // error.
    write_config(options{});
    r = merge({"MERGE", "/NODE=EAST"});
    EXPECT_NE(r.err.find("Invalid use of NODE qualifier."), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(vt::read_file(path("A_stat.dat")), before);
}

TEST_F(Merge, RefusedRunsLeaveTheOldFile)
{
    write_stat_sys({header(), stat('G', "zz_alice", "research")});
    // Makes the A_stat.dat that the refusals below must leave byte for byte as it is.
    ASSERT_EQ(merge({"MERGE"}).status, NO_STORAGE_EXIT);
    const std::string before = vt::read_file(path("A_stat.dat"));

    // Each case brings its own configuration and input, so none depends on the one before. The
    // period must end later than it starts: equal stamps are refused like reversed ones. A header
    // has to be the first record and the only one, and for these two cases just the file name is
    // looked for in the message.
    struct refusal {
        const char* what;
        options opts;
        std::vector<statistics_record> stat_sys;
        const char* message;
    } cases[] = {
        {"both accountings off", options{.users = 0, .projects = 0}, {header(), stat('G', "a", "b")}, "Nothing to do."},
        {"end equals start", options{}, {header("20260310000000", "20260310000000")}, "is on or before start date"},
        {"end before start", options{}, {header("20260311000000", "20260310000000")}, "is on or before start date"},
        {"a second header", options{}, {header(), stat('G', "a", "b"), header(), stat('G', "c", "d")}, "A_stat.sys"},
        {"no header first", options{}, {stat('G', "a", "b"), header()}, "A_stat.sys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_config(c.opts);
        write_stat_sys(c.stat_sys);
        // /STATISTICS is given so that the check on standard output means something: the block was
        // asked for and still must not appear on a refused run.
        const vt::run_result r = merge({"MERGE", "/STATISTICS"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("A_combine Statistics"), std::string::npos);
        EXPECT_EQ(vt::read_file(path("A_stat.dat")), before);
        EXPECT_FALSE(vt::file_exists(path("A_combine.tmp")));
    }

    // No DEFAULT node record.
    write_config(options{}, "OTHER");
    // The input itself is well formed, so the node record's name is the only thing that can stop
    // this run.
    write_stat_sys({header(), stat('G', "a", "b")});
    const vt::run_result r = merge({"MERGE"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("No DEFAULT node record"), std::string::npos) << r.err;
    EXPECT_EQ(vt::read_file(path("A_stat.dat")), before);
}

// A damaged record anywhere in A_stat.sys fails the merge with the file
// named, whether or not the records before it were copied as their bytes,
// and A_stat.dat stays as it was.
TEST_F(Merge, DamagedRecordsFailTheMergeAndLeaveTheOldFile)
{
    write_stat_sys({header(), stat('G', "zz_alice", "research")});
    ASSERT_EQ(merge({"MERGE"}).status, NO_STORAGE_EXIT);
    const std::string before = vt::read_file(path("A_stat.dat"));

    // The 'B' record is the third, with a good record on either side of it, so damage there is met
    // after a copied record and before the end of the file. The last 'G' serves the cases at the
    // tail.
    write_stat_sys({header(), stat('G', "zz_alice", "research"), stat('B', "u1", "p1"), stat('G', "u2", "p2")});
    const std::string good = vt::read_file(path("A_stat.sys"));
    // Skips the header and the first 'G' record; records after the header have one fixed length,
    // so offsets can be computed.
    const std::size_t second = VELOR_STAT_HEADER_LEN + VELOR_STAT_RECORD_LEN;  // the 'B' record
    // The counter line is the last 289 bytes of a record, its newline included. Byte value - 1 is
    // therefore the newline of the line before, which one of the cases overwrites with a space.
    const std::size_t value = second + VELOR_STAT_RECORD_LEN - 289;            // its counter line
    // A counter the writer would not have written: not finite, negative,
    // or a figure in a form of its own (the third of its counters).
    const auto counter = [&](const char* text) {
        // Columns are 12 characters wide, so the third begins at value + 24. Each text is padded
        // to 12 as well: the replacement shifts nothing, and only the figure is wrong. text is
        // captured by value because the returned function is called later, when the parameter is
        // gone.
        return [&, text](std::string& f) { f.replace(value + 24, 12, text); };
    };
    // Most cases damage record 3; two reach record 4, by cutting 100 bytes off the file or by
    // writing -0.000 into the second column of its counter line. That figure equals zero but is
    // refused for its sign. The texts 1e38 and 1.0e2 can be read as numbers, yet the writer would
    // not lay them out so.
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        int status;  // a damaged record is a read error; a letter of no job type is refused as such
        int record;  // the damaged record's number (the header is 1)
    } cases[] = {
        {"a counter that is no figure", [&](std::string& f) { f.replace(value, 12, "    12x4.500"); }, 4, 3},
        {"a line without its newline", [&](std::string& f) { f[value - 1] = ' '; }, 4, 3},
        {"a type letter of no job type", [&](std::string& f) { f[second] = 'Q'; }, 2, 3},
        {"a row that is no figure", [&](std::string& f) { f.replace(second + 229, 12, "         1-2"); }, 4, 3},
        {"the last record cut short", [&](std::string& f) { f.resize(f.size() - 100); }, 4, 4},
        {"the second line cut short", [&](std::string& f) { f.resize(second + 324 + 50); }, 4, 3},
        {"a counter nan", counter("         nan"), 4, 3},
        {"a counter inf", counter("         inf"), 4, 3},
        {"a counter -inf", counter("        -inf"), 4, 3},
        {"a counter 1e38", counter("        1e38"), 4, 3},
        {"a negative counter", counter("      -1.000"), 4, 3},
        {"a hexadecimal counter", counter("    0x10.000"), 4, 3},
        {"a counter with a plus", counter("      +1.000"), 4, 3},
        {"a counter with leading zeros", counter("   00001.000"), 4, 3},
        {"a counter in an exponent form of its own", counter("       1.0e2"), 4, 3},
        {"the last record's counter negative",
         [&](std::string& f) { f.replace(f.size() - 289 + 12, 12, "      -0.000"); }, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy of the good bytes for each case, so that damage does not add up.
        std::string damaged = good;
        c.damage(damaged);
        vt::write_file(path("A_stat.sys"), damaged);
        const vt::run_result r = merge({"MERGE"});
        EXPECT_EQ(r.status, c.status) << r.err;
        // The number in the message counts the header as record 1, which makes the 'B' record 3.
        EXPECT_NE(r.err.find("Error reading file - A_stat.sys: record " + std::to_string(c.record) + " is damaged"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(vt::read_file(path("A_stat.dat")), before);
    }

    // A figure too wide for the fixed form, in the exponent form the
    // writer gives it, is no damage: it is copied as it reads.
    std::string wide = good;
    // In fixed form 100000000.000 takes 13 characters, one more than the column has. The exponent
    // form fits with three spaces in front and keeps the width at 12.
    wide.replace(value + 24, 12, "   1.000e+08");
    vt::write_file(path("A_stat.sys"), wide);
    const vt::run_result r = merge({"MERGE"});
    EXPECT_EQ(r.status, NO_STORAGE_EXIT) << r.err;
    const std::string merged = vt::read_file(path("A_stat.dat"));
    // No 'W' record is in the input and no sample exists, so nothing is dropped or added. With
    // equal sizes the offset value points at the same counter line in both files.
    ASSERT_EQ(merged.size(), wide.size());
    EXPECT_EQ(merged.substr(value, 289), wide.substr(value, 289));
}

// One storage sample at the period start: zz_alice holds 604800 blocks of
// group research for the whole period.
std::string storage_sample()
{
    // The same instant as the start of the default header, so the blocks count as held from the
    // first second of the period.
    const char* stamp = "20260310000000";
    return vt::storage_run_line(stamp) + vt::storage_filesys_line(stamp) +
           vt::storage_usage_line(stamp, 4242, 4343, "zz_alice", "research", 604800);
}

TEST_F(Merge, StorageSamplesBecomeStorageRecords)
{
    // The old 'W' stands before the 'G' on purpose: in the output the new one comes after the
    // copied records, which shows that it was made afresh and not kept in place.
    write_stat_sys({header(), stat('W', "zz_alice", "research"), stat('G', "zz_alice", "research")});
    vt::write_file(path("str_20260310"), storage_sample());
    const vt::run_result r = merge({"MERGE", "/STATISTICS"});
    // With a sample in the period the run ends with 1, not with the 0 of the missing-storage
    // warning.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("A_combine Statistics"), std::string::npos) << r.out;
    // Both figures are 1 here although A_stat.dat ends up with three records, so Records is not
    // the length of that file.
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
    // From 00:00:00 to 23:59:59 is 23 * 3600 + 59 * 60 + 59 = 86399 seconds. A tolerance is needed
    // since the counter is a float that went through a printed figure.
    EXPECT_NEAR(w.counters[0], 86399.0, 0.01);
}

// Anything the program keeps from one command to the next must not show in the second result. The
// last MERGE writes the file that is compared, so it has to equal that of a process which merged
// once.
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
    // A header alone is enough, as the version shown is that of the statistics file.
    write_stat_sys({header()});
    vt::run_result r = merge({"IDENT"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("A_combine Utility Version V04.01"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Statistics File version 3"), std::string::npos) << r.err;

    ::unlink(path("A_stat.sys").c_str());
    r = merge({"IDENT"});
    EXPECT_EQ(r.status, 4) << r.err;  // the open's fatal status, not success
    EXPECT_NE(r.err.find("A_stat.sys"), std::string::npos);
}

// Records of many shapes: job types, empty names, unknown names, counters
// from tiny to those written in exponent form.
std::vector<statistics_record> varied_records(int count)
{
    std::vector<statistics_record> out{header()};
    const char types[] = {'G', 'O', 'D', 'L', 'P', 'B', 'U', 'I', 'G', 'P'};
    // The fixed seed gives the same records on each call, so the first 400 of a longer list equal
    // a list of 400. The multiplication may wrap, which is well defined for an unsigned type.
    std::uint64_t seed = 12345;
    auto next = [&seed] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
    for (int i = 0; i < count; ++i) {
        // Moduli without a common factor mix known, unknown and empty names over the job types.
        // 'W' is not among the types, so a merge without samples keeps each of these records.
        statistics_record r = stat(types[i % 10], i % 3 == 0 ? "zz_alice" : "u" + std::to_string(i % 17),
                                   i % 4 == 0 ? "research" : (i % 7 == 0 ? "" : "p" + std::to_string(i % 5)));
        if (i % 11 == 0) r.user[0] = '\0';
        // Remainders 5 and 6 give the endings 1 and 2, so the two long names come in neighbouring
        // records. This line must follow the one that empties the name: i = 44 meets both
        // conditions and gets the long name.
        if (i % 13 == 5 || i % 13 == 6) put(r.user, "zz_a_user_of_a_long_name_" + std::to_string(i % 13 - 4));
        r.uid = static_cast<std::uint32_t>(next() % 100000);
        // Ranges from -1000 to 999, so negative rows occur too.
        r.terminal_row = static_cast<std::int32_t>(next() % 2000) - 1000;
        for (float& c : r.counters) {
            const std::uint64_t v = next();
            const int magnitude = static_cast<int>(v % 12);
            // v >> 20 is below 2^44, so the quotient lies from 0 up to but not including 1. It is
            // scaled by 10^-3 to 10^8: v % 12 == 0 gives counters under 0.001, 11 gives them up to
            // about 100000000.
            c = static_cast<float>(static_cast<double>(v >> 20) / static_cast<double>(1ull << 44) *
                                   std::pow(10.0, magnitude - 3));
        }
        out.push_back(r);
    }
    return out;
}

TEST_F(Merge, RecordsCopiedAsTheirBytesGiveTheBytesOfRecordsWrittenAgain)
{
    write_stat_sys(varied_records(3000));
    ASSERT_EQ(merge({"MERGE"}).status, NO_STORAGE_EXIT);
    const std::string fast = vt::read_file(path("A_stat.dat"));
    // Each of the two long names keeps its own grouping.
    EXPECT_NE(fast.find("first"), std::string::npos);
    EXPECT_NE(fast.find("second"), std::string::npos);

    // The same records with a "+" in front of the queue row: they read the
    // same but are not as the writer lays them out, so every one of them is
    // read and written whole.
    std::string sys = vt::read_file(path("A_stat.sys"));
    int changed = 0;
    for (std::size_t at = VELOR_STAT_HEADER_LEN; at + VELOR_STAT_RECORD_LEN <= sys.size();
         at += VELOR_STAT_RECORD_LEN) {
        const std::size_t row = at + 229;
        const std::size_t figure = sys.find_first_not_of(' ', row);
        // There must be a space before the figure for the sign to take, the figure must lie inside
        // its 12 columns, and a negative one is passed over since "+-" is no number. A blank
        // column gives npos and fails the second test.
        if (figure > row && figure < row + 12 && sys[figure] != '-') {
            // Overwrites a space instead of inserting, so the record length and the offsets of
            // later records stay as they are.
            sys[figure - 1] = '+';
            ++changed;
        }
    }
    // Guards the comparison below: if few records had been altered, both runs would have copied
    // bytes and their agreement would prove nothing.
    ASSERT_GT(changed, 2500);
    vt::write_file(path("A_stat.sys"), sys);
    ASSERT_EQ(merge({"MERGE"}).status, NO_STORAGE_EXIT);
    // Compared inside EXPECT_TRUE so that a difference does not print two files of 3000 records
    // each.
    EXPECT_TRUE(vt::read_file(path("A_stat.dat")) == fast) << "the two roads differ";
}

TEST_F(Merge, WorkFileIsUniqueAndKeepsTheModeOfTheFileItReplaces)
{
    write_stat_sys({header(), stat('G', "zz_alice", "research")});
    vt::write_file(path("A_stat.dat"), "old");
    // Set with chmod because the mode given at creation is subject to the umask.
    ASSERT_EQ(::chmod(path("A_stat.dat").c_str(), 0640), 0);
    // A lock file left by a run that died blocks nothing.
    vt::write_file(path("A_combine.lock"), "");
    const vt::run_result r = merge({"MERGE"});
    ASSERT_EQ(r.status, NO_STORAGE_EXIT) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(path("A_stat.dat").c_str(), &st), 0);
    // The mask removes the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_stat_dat().size(), 2u);
    EXPECT_FALSE(vt::file_exists(path("A_combine.tmp")));
    for (const std::string& name : vt::lines_of(vt::run("/bin/ls", {home.data()}, home.env()).out))
        EXPECT_EQ(name.find("A_stat.dat."), std::string::npos) << "a work file was left: " << name;
}

TEST_F(Merge, ASecondMergeWaitsForTheRunLock)
{
    write_stat_sys({header(), stat('G', "zz_alice", "research")});
    velor_io::unique_fd lock(::open(path("A_combine.lock").c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_TRUE(lock);
    // The test plays the other merge. An flock belongs to the open file, which a forked child
    // shares, so it ends only when both copies are closed or one is unlocked; the child therefore
    // drops its copy first.
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    const std::string err = path("merge.err");
    const pid_t child = vt::start_child([&] {
        lock.reset();  // the fork's copy would hold the test's lock
        return vt::run_to_files(vt::build_bin("A_combine"), {"MERGE"}, home.env(), path("merge.out"), err).status;
    });
    ASSERT_GT(child, 0);
    // Waits up to 200 * 20 ms = 4 seconds for the message, which shows that the child has reached
    // the lock and not merely started slowly.
    for (int i = 0; i < 200 && vt::read_file(err).find("waiting for another MERGE") == std::string::npos; ++i)
        ::usleep(20000);
    EXPECT_NE(vt::read_file(err).find("waiting for another MERGE to end (A_combine.lock)"), std::string::npos);
    EXPECT_FALSE(vt::file_exists(path("A_stat.dat"))) << "it went on under a held lock";
    // Has to come before wait_child, as the child cannot finish while the test holds the lock.
    lock.reset();
    EXPECT_EQ(vt::wait_child(child), NO_STORAGE_EXIT) << vt::read_file(err);
    EXPECT_EQ(read_stat_dat().size(), 2u);
}

TEST_F(Merge, ALinkPlantedAtTheRunLockIsRefusedAndItsTargetNotMade)
{
    write_stat_sys({header(), stat('G', "zz_alice", "research")});
    // The link's target does not exist. An open with O_CREAT that followed the link would create
    // it, so the absence of "planted" shows that the link was not followed.
    ASSERT_EQ(::symlink(path("planted").c_str(), path("A_combine.lock").c_str()), 0);
    const vt::run_result r = merge({"MERGE"});
    EXPECT_NE(r.status, NO_STORAGE_EXIT);
    EXPECT_NE(r.err.find("A_combine.lock"), std::string::npos) << r.err;
    EXPECT_FALSE(vt::file_exists(path("planted"))) << "the merge made the file the link points at";
    EXPECT_FALSE(vt::file_exists(path("A_stat.dat"))) << "it went on without its lock";
}

// Two merges at once while a selection puts new versions of A_stat.sys in
// place: every A_stat.dat is one whole merge of one version.
TEST_F(Merge, ConcurrentMergesEachWriteOneWholeFile)
{
    std::vector<std::string> versions;
    for (int v = 0; v < 3; ++v) {
        // Gives 400, 550 and 700 records, so the three expected files differ in length as well as
        // in content.
        std::vector<statistics_record> recs = varied_records(400 + 150 * v);
        write_stat_sys(recs);
        ASSERT_EQ(merge({"MERGE"}).status, NO_STORAGE_EXIT);
        versions.push_back(vt::read_file(path("A_stat.dat")));
        // Moves the input aside under its own name; the rounds below put it back by linking, which
        // leaves this copy for the next use.
        ASSERT_EQ(::rename(path("A_stat.sys").c_str(), path("stat." + std::to_string(v)).c_str()), 0);
    }
    ::unlink(path("A_stat.dat").c_str());
    for (int round = 0; round < 4; ++round) {
        std::vector<pid_t> children;
        for (int k = 0; k < 3; ++k)
            children.push_back(vt::start_child([&, k] {
                const std::string name = "m" + std::to_string(k);
                return vt::run_to_files(vt::build_bin("A_combine"), {"MERGE"}, home.env(), path(name + ".out"),
                                        path(name + ".err"))
                    .status;
            }));
        for (int v = 0; v < 6; ++v) {
            const std::string from = path("stat." + std::to_string(v % 3));
            // The link gets a temporary name and the rename then replaces A_stat.sys in one step,
            // so a merge opens one version or the other. Neighbouring swaps must use different
            // versions: renaming between two links to one file does nothing, and A_stat.new would
            // remain and make the next link fail. The order 0, 1, 2, 0, 1, 2 keeps to this across
            // rounds too.
            ASSERT_EQ(::link(from.c_str(), path("A_stat.new").c_str()), 0);
            ASSERT_EQ(::rename(path("A_stat.new").c_str(), path("A_stat.sys").c_str()), 0);
            ::usleep(3000);
        }
        for (pid_t c : children) EXPECT_EQ(vt::wait_child(c), NO_STORAGE_EXIT);
        const std::string dat = vt::read_file(path("A_stat.dat"));
        EXPECT_TRUE(dat == versions[0] || dat == versions[1] || dat == versions[2])
            << "round " << round << ": A_stat.dat of " << dat.size() << " bytes is no whole merge";
    }
}

// An interrupt that comes once A_stat.dat is in place: the command is
// complete and ends with its own status, not by the signal. The merge's
// standard output is a full pipe, so the statistics block of the shutdown
// step (after the rename) holds it there until the interrupt has come.
TEST_F(Merge, InterruptAfterTheRenameLetsTheCommandEndWithItsStatus)
{
    write_stat_sys({header(), stat('G', "zz_alice", "research")});
    vt::write_file(path("str_20260310"), storage_sample());
    int out[2];
    ASSERT_TRUE(vt::full_pipe(out));
    std::vector<std::string> words = {vt::build_bin("A_combine"), "MERGE", "/STATISTICS"};
    std::vector<std::string> vars;
    for (const auto& [k, v] : home.env()) vars.push_back(k + "=" + v);
    // Executes the program in the child itself, so that child is the process id of A_combine and
    // SIGINT reaches it and no helper in between.
    const pid_t child = vt::start_child([&] {
        std::vector<char*> argv, envp;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        const int err = ::open(path("merge.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out[1], 1);
        ::dup2(err, 2);
        ::close(out[0]);
        ::execve(argv[0], argv.data(), envp.data());
        // Reached only if execve failed, since a successful call does not return.
        return 127;
    });
    ::close(out[1]);
    ASSERT_GT(child, 0);
    // The file did not exist before, so its appearance marks the rename. The wait is at most 500 *
    // 10 ms = 5 seconds.
    for (int i = 0; i < 500 && !vt::file_exists(path("A_stat.dat")); ++i) ::usleep(10000);
    ASSERT_TRUE(vt::file_exists(path("A_stat.dat")));
    ::usleep(100000);
    ::kill(child, SIGINT);
    char buf[65536];
    // Emptying the pipe frees the blocked write. The loop ends at end of file, which needs the
    // parent's own write end to be closed already, as it was right after the fork.
    while (::read(out[0], buf, sizeof buf) > 0) {}
    ::close(out[0]);
    EXPECT_EQ(vt::wait_child(child), 1) << vt::read_file(path("merge.err"));
    EXPECT_NE(
        vt::read_file(path("merge.err")).find("interrupt came after the merge was complete; A_stat.dat is written"),
        std::string::npos);
    // Header, copied 'G' and the storage record of the sample: the interrupt took nothing from the
    // file.
    EXPECT_EQ(read_stat_dat().size(), 3u);
}

}  // namespace

// A MERGE killed before its rename leaves its work file, as large as
// A_stat.dat; the next MERGE, under the run lock only a MERGE takes,
// removes it and leaves every other name alone.
TEST_F(Merge, TheWorkFileOfAKilledMergeGoesWithTheNextMerge)
{
    write_stat_sys({header(), stat('G', "zz_alice", "research")});
    // The three names test both parts of the match. A_stat.dat with a six-character ending is
    // removed, the same stem with "keep" stays, and so does another stem with the very same
    // ending.
    vt::write_file(path("A_stat.dat.Ab3dE9"), std::string(100000, 'x'));
    vt::write_file(path("A_stat.dat.keep"), "not a work file");
    vt::write_file(path("A_stat.sys.Ab3dE9"), "another file's");
    const vt::run_result r = merge({"MERGE"});
    EXPECT_EQ(r.status, NO_STORAGE_EXIT) << r;
    EXPECT_FALSE(vt::file_exists(path("A_stat.dat.Ab3dE9")));
    EXPECT_TRUE(vt::file_exists(path("A_stat.dat.keep")));
    EXPECT_TRUE(vt::file_exists(path("A_stat.sys.Ab3dE9")));
    EXPECT_EQ(read_stat_dat().size(), 2u);
}
