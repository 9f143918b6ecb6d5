// End-to-end usage reports through the installed A_digest.
#include <gtest/gtest.h>

#include <unistd.h>
#include "report_home.h"
#include "report_messages.h"

namespace {

statistics_record rec(char type, const char* node, const char* user, float ucpu, float scpu = 0, float cio = 0)
{
    statistics_record r = vt::stat_record(type, node, user, "proj");
    r.counters[6] = ucpu;
    r.counters[7] = scpu;
    r.counters[1] = cio;
    return r;
}

std::vector<statistics_record> usage()
{
    statistics_record deleted = rec('G', "node1", "alice", 1000);
    deleted.deleted = 1;
    return {
        rec('G', "node1", "alice", 1.5f, 0.25f, 1234567.5f),
        rec('I', "node1", "alice", 2.0f),
        rec('S', "node1", "alice", 100.0f),  // package usage: not in the process sums unless named
        rec('G', "node1", "bob", 3.0f),
        rec('B', "node2", "carol", 0.5f),
        deleted,
    };
}

struct usage_home : rt::report_home {
    explicit usage_home(std::vector<statistics_record> stats = usage(),
                        std::function<void(setup_node_record&)> edit = nullptr)
        : rt::report_home(rt::home_options{std::move(edit), {}, std::move(stats)})
    {
    }
    vt::run_result report(const std::string& desc_text) const
    {
        return run({"report", "/desc_file=\"" + desc("r.desc", desc_text) + "\""});
    }
};

TEST(UsageReport, FixedColumnsByNodeAndUser)
{
    usage_home h;
    const vt::run_result r = h.report(
        "select\nnode: \"*\"\nuser: \"*\"\nbody\nnode: 1:0:6\nuser: 1:6:6\n"
        "tcpu: 1:12:10\ncio: 1:22:16:digit_sep\ntext = \"|\": 1:38:1\n");
    EXPECT_EQ(r.status, 1) << r.err;
    // alice: tcpu 1.5 + 0.25 (background) + 2 (interactive); her package
    // usage and her deleted record are not counted.
    EXPECT_EQ(r.out,
              "node1 alice      3.750   1,234,567.500|\n"
              "node1 bob        3.000           0.000|\n"
              "node2 carol      0.500           0.000|\n");
}

TEST(UsageReport, DelimitedWithTheNodesRadixAndSeparator)
{
    usage_home h(usage(), [](setup_node_record& s) {
        s.radix_point = ',';
        s.digit_separator = '.';
    });
    const vt::run_result r = h.report(
        "select\nnode: \"*\"\nuser: alice, bob\ndelimiter: \";\"\nbody\n"
        "node: 1:0:0\nuser: 1:0:0\ntcpu: 1:0:0:digit_sep\ncio: 1:0:0:digit_sep\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "node1;alice;3,750;1.234.567,500\nnode1;bob;3,000;0,000\n");
}

// The groups of a level are found again when their records come back
// after others, under another upper entity with the same value, or after a
// value that the members refuse.
TEST(UsageReport, RecordsOfAGroupNeedNotFollowEachOther)
{
    usage_home h({
        rec('G', "node1", "alice", 1.0f),
        rec('G', "node1", "bob", 2.0f),
        rec('G', "node1", "alice", 4.0f),
        rec('G', "node2", "alice", 8.0f),
        rec('G', "node2", "smith", 16.0f),
        rec('G', "node2", "alice", 32.0f),
        rec('G', "node1", "alice", 64.0f),
        rec('G', "node3", "alice", 128.0f),
        rec('G', "node1", "bob", 256.0f),
    });
    const vt::run_result r = h.report(
        "select\nnode: -node3, \"*\"\nuser: -smith, \"*\"\nbody\nnode: 1:0:6\n"
        "user: 1:6:6\ntcpu: 1:12:10\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out,
              "node1 alice     69.000\n"
              "node1 bob      258.000\n"
              "node2 alice     40.000\n");
}

// A value that holds the delimiter is quoted, so a spreadsheet reads the
// line as one field per part.
TEST(UsageReport, DelimitedValueHoldingTheDelimiterIsQuoted)
{
    statistics_record news = rec('G', "node1", "alice", 1396.56f);
    vt::set_text(news.user_description, "News, wire");
    usage_home h({news});
    const vt::run_result r = h.report(
        "select\nuser: \"*\"\ndelimiter: \",\"\nbody\nuser: 1:0:0\n"
        "user_description: 1:0:0\ntcpu: 1:0:0:digit_sep\nucpu: 1:0:0\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "alice,\"News, wire\",\"1,396.560\",1396.560\n");
}

TEST(UsageReport, SortOrderJobTypesAndExclusion)
{
    usage_home h;
    const vt::run_result sorted =
        h.report("select\nnode: \"*\"\nuser: \"*\"\nsort\nuser: descending\nbody\nuser: 1:0:6\nnode: 1:6:5\n");
    EXPECT_EQ(sorted.out, "carol node2\nbob   node1\nalice node1\n") << sorted.err;

    const vt::run_result package = h.report("select\nuser: \"*\"\npackage\nbody\nuser: 1:0:6\ntcpu: 1:6:8\n");
    EXPECT_EQ(package.out, "alice  100.000\n") << package.err;

    const vt::run_result excluded = h.report("select\nuser: -bob, \"*\"\nbody\nuser: 1:0:5\n");
    EXPECT_EQ(excluded.out, "alice\ncarol\n") << excluded.err;
}

TEST(UsageReport, UidsGroupInTextOrder)
{
    statistics_record a = rec('G', "n", "a", 1);
    a.uid = 99;
    statistics_record b = rec('G', "n", "b", 1);
    b.uid = 100;
    statistics_record c = rec('G', "n", "c", 1);
    c.uid = 70000;  // kept whole
    usage_home h({a, b, c});
    const vt::run_result r = h.report("select\nuid: \"*\"\nbody\nuid: 1:0:5\n");
    EXPECT_EQ(r.out, "100  \n70000\n99   \n") << r.err;
}

TEST(UsageReport, Failures)
{
    usage_home h;
    const vt::run_result none = h.report("select\nuser: nobody\nbody\nuser: 1:0:8\n");
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("No records match"), std::string::npos) << none.err;
    EXPECT_EQ(none.out, "");

    const vt::run_result inst = h.report("select\nqsl_inst: \"*\"\nbody\nnode: 1:0:8\n");
    EXPECT_EQ(inst.status, 2);
    EXPECT_NE(inst.err.find("invalid selection type"), std::string::npos) << inst.err;

    const vt::run_result overlap = h.report("select\nuser: \"*\"\nbody\nuser: 1:0:8\nnode: 1:4:8\n");
    EXPECT_EQ(overlap.status, 2);
    EXPECT_EQ(overlap.out, "");

    usage_home plot({rec('G', "n", "a", 1), rec('L', "n", "a", 1)});
    const vt::run_result l = plot.report("select\nuser: \"*\"\nbody\nuser: 1:0:8\n");
    EXPECT_EQ(l.status, 2);
    EXPECT_NE(l.err.find("jobtype"), std::string::npos) << l.err;
    EXPECT_NE(l.err.find("internal tree"), std::string::npos) << l.err;
    const vt::run_result kept = plot.report("select\nuser: \"*\"\nbackground\nbody\nuser: 1:0:1\n");
    EXPECT_EQ(kept.status, 1) << kept.err;
    EXPECT_EQ(kept.out, "a\n");
}

TEST(UsageReport, StatisticsFileWithoutHeader)
{
    usage_home h;
    const std::string path = h.data("A_stat.dat");
    const std::string bytes = vt::read_file(path);
    vt::write_file(path, bytes.substr(324));
    const vt::run_result r = h.report("select\nuser: \"*\"\nbody\nuser: 1:0:8\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("statistics file header"), std::string::npos) << r.err;
}

// A counter the writer would not have written makes a damaged record of
// A_stat.dat, named by its number, and nothing is listed; a figure too
// wide for the fixed form, in the writer's exponent form, is billed.
TEST(UsageReport, CountersTheWriterWouldNotWriteAreDamage)
{
    const std::string desc = "select\nuser: \"*\"\nbody\nuser: 1:0:6\nucpu: 1:6:16\n";
    // The ucpu counter (slot 6) of bob's record, the fifth of the file.
    const std::size_t at = 324 + 3 * 1073 + 324 + 230 + 230 + 6 * 12;
    for (const char* text : {"         nan", "         inf", "        -inf", "        1e38", "      -1.000",
                             "    0x10.000", "      +1.000", "   00001.000", "       1.0e2", "         1e3"}) {
        SCOPED_TRACE(text);
        usage_home h;
        std::string bytes = vt::read_file(h.data("A_stat.dat"));
        ASSERT_EQ(bytes.substr(at, 12), "       3.000");
        bytes.replace(at, 12, text);
        vt::write_file(h.data("A_stat.dat"), bytes);
        const vt::run_result r = h.report(desc);
        EXPECT_EQ(r.status, 4) << r.err;  // the read error's fatal status
        EXPECT_NE(r.err.find("Error reading file - A_stat.dat: record 5 is damaged"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    usage_home h;
    std::string bytes = vt::read_file(h.data("A_stat.dat"));
    bytes.replace(at, 12, "   3.000e+09");
    vt::write_file(h.data("A_stat.dat"), bytes);
    const vt::run_result r = h.report(desc);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("bob     3000000000.000\n"), std::string::npos) << r.out;
}

TEST(UsageReport, ListingFileIsCompleteAndNotOverwritten)
{
    usage_home h;
    const std::string desc = h.desc("r.desc", "select\nuser: \"*\"\nbody\nuser: 1:0:8\n");
    char buf[4096];
    const std::string old = getcwd(buf, sizeof buf) ? buf : "/";
    ASSERT_EQ(chdir(h.home().path().c_str()), 0);
    const vt::run_result first = h.run({"report", "/desc_file=\"" + desc + "\"", "/output"});
    const vt::run_result second = h.run({"report", "/desc_file=\"" + desc + "\"", "/output"});
    const std::string name256 = "./" + std::string(254, 'y');
    const vt::run_result fits = h.run({"report", "/desc_file=\"" + desc + "\"", "/output=\"" + name256 + "\""});
    ASSERT_EQ(chdir(old.c_str()), 0);
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_NE(first.err.find("A_digest.lis"), std::string::npos) << first.err;
    EXPECT_EQ(vt::read_file(h.home().file("A_digest.lis")), "alice   \nbob     \ncarol   \n");
    EXPECT_EQ(second.status, 4) << second.err;
    EXPECT_EQ(vt::read_file(h.home().file("A_digest.lis")), "alice   \nbob     \ncarol   \n");
    EXPECT_EQ(fits.status, 1) << fits.err;
    EXPECT_TRUE(vt::file_exists(h.home().file(name256)));
}

}  // namespace
