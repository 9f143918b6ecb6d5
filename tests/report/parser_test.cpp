#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include "fixtures.h"
#include "parse_helper.h"
#include "report_messages.h"
#include "velor/datafile.h"

namespace {

class DescParser : public ::testing::Test {
protected:
    void SetUp() override { rt::use_report_home(home); }
    vt::temp_home home;
};

struct failure_case {
    const char* name;
    const char* text;
    report_kind kind;
    status_code st;
    int line;         // line quoted by the last message
    const char* out;  // scanner echo and "syntax error"
};

constexpr report_kind U = report_kind::usage;
constexpr report_kind A = report_kind::audit;
constexpr report_kind C = report_kind::capacity;

TEST_F(DescParser, FailureTable)
{
    const failure_case cases[] = {
        {"only a job type", "select\nbatch\nbody\nnode: 1:0:8\n", U, RPT_ER_DFILSYN, 4, ""},
        {"only a job type, audit", "select\nbatch\nbody\nnode: 1:0:8\n", A, RPT_ER_AUDFILSYN, 4, ""},
        {"only a job type, capacity", "select\nbatch\nbody\nnode: 1:0:8\n", C, RPT_ER_CAPDFILSYN, 4, ""},
        {"field selected twice", "select\nuser: abc, def\nuser: ghi\nbody\nuser: 1:0:8\n", U, RPT_ER_DUPSELKWD, 5, ""},
        {"job type twice", "select\nnode: a\nbatch\nbatch\nbody\nnode: 1:0:8\n", U, RPT_ER_DUPSELKWD, 6, ""},
        {"sort not selected: the line of the sort item", "select\nnode: a\nsort\nuser\nbody\nnode: 1:0:8\n", U,
         RPT_ER_NOSELSORT, 4, ""},
        {"sort not selected, with an order", "select\nnode: a\nsort\nnode\nuser: descending\nbody\nnode: 1:0:8\n", U,
         RPT_ER_NOSELSORT, 5, ""},
        {"sorted twice: the line of the second", "select\nnode: a\nsort\nnode\nnode\nbody\nnode: 1:0:8\n", U,
         RPT_ER_DUPSORTKWD, 5, ""},
        {"two rate tables", "select\nnode: a\nrate_table: x\nrate_table: y\nbody\nnode: 1:0:8\n", U, RPT_ER_MULRTAB, 6,
         ""},
        {"rate table name of 33", "select\nnode: a\nrate_table: abcdefghijabcdefghijabcdefghijabc\nbody\nnode: 1:0:8\n",
         U, RPT_ER_DFILSYN, 5, ""},
        {"delimiter of 13", "select\nnode: a\ndelimiter: \"1234567890123\"\nbody\nnode: 1:0:8\n", U, RPT_ER_DELIMLEN, 5,
         ""},
        {"two delimiters", "select\nnode: a\ndelimiter: \",\"\ndelimiter: \";\"\nbody\nnode: 1:0:8\n", U,
         RPT_ER_MULDELIM, 6, ""},
        {"justification with delimiter", "select\nnode: a\ndelimiter: \",\"\nbody\nnode: 1:0:8:right\n", U,
         RPT_ER_INCBODATT, 5, ""},
        {"two justifications", "select\nnode: a\nbody\ncio: 1:0:8:left,right\n", U, RPT_ER_INCBODATT, 4, ""},
        {"mon_sym on text", "select\nnode: a\nbody\ntext = \"x\": 1:0:8:mon_sym\n", U, RPT_ER_INCBODATT, 5, ""},
        {"time format on cio", "select\nnode: a\nbody\ncio: 1:0:8:unix_dt\n", U, RPT_ER_INCBODATT, 5, ""},
        {"group field in audit", "select\nnode: a\nuser_group1: x\nbody\nnode: 1:0:8\n", A, RPT_ER_AUDFILSYN, 6, ""},
        {"user in capacity", "select\nnode: a\nuser: x\nbody\nnode: 1:0:8\n", C, RPT_ER_DFILSYN, 6, ""},
        {"two categorizations", "select\nnode: a\ncategorization: days\ncategorization: hours\nbody\nnode: 1:0:8\n", C,
         RPT_ER_DFILSYN, 7, ""},
        {"categorization in usage", "select\nnode: a\ncategorization: days\nbody\nnode: 1:0:8\n", U, RPT_ER_INVKW, 3,
         ""},
        {"sort section in audit", "select\nnode: a\nsort\nnode\nbody\nnode: 1:0:8\n", A, RPT_ER_INVKW, 6, ""},
        {"jobtype in usage", "select\nnode: a\nbody\njobtype: 1:0:8\n", U, RPT_ER_DFILSYN, 5, ""},
        {"trailing text", "select\nnode: a\nbody\nnode: 1:0:8\nextra\n", U, RPT_ER_DFILSYN, 5, "syntax error\n"},
        {"stray character", "select\nnode: a;\nbody\nnode: 1:0:8\n", U, RPT_ER_DFILSYN, 2, ";syntax error\n"},
        {"carriage return", "select\nnode: a\r\nbody\nnode: 1:0:8\n", U, RPT_ER_DFILSYN, 2, "\\rsyntax error\n"},
        {"carriage return after a header", "select\r\nnode: a\nbody\nnode: 1:0:8\n", U, RPT_ER_DFILSYN, 1,
         "syntax error\n"},
        {"no select header", "node: a\nbody\nnode: 1:0:8\n", A, RPT_ER_AUDFILSYN, 1, "syntax error\n"},
        {"missing colon", "select\nnode a\nbody\nnode: 1:0:8\n", U, RPT_ER_DFILSYN, 2, "syntax error\n"},
        {"keyword as value", "select\nuser: node\nbody\nnode: 1:0:8\n", U, RPT_ER_DFILSYN, 2, "syntax error\n"},
        {"empty body", "select\nnode: a\nbody\n", U, RPT_ER_DFILSYN, 4, "syntax error\n"},
        {"body word at end without newline", "select\nnode: a\nbody", U, RPT_ER_DFILSYN, 3, "syntax error\n"},
        {"column past the line", "select\nnode: a\nbody\nnode: 1:1020:6\n", U, RPT_ER_DFILSYN, 5, ""},
        {"length past the line", "select\nnode: a\nbody\nnode: 1:0:1025\n", U, RPT_ER_DFILSYN, 5, ""},
        {"number too large", "select\nnode: a\nbody\nnode: 1:0:40000\n", U, RPT_ER_DFILSYN, 4, "syntax error\n"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        const rt::parsed p = rt::parse_text(c.text, c.kind);
        EXPECT_EQ(p.st, c.st);
        EXPECT_NE(p.err.rfind("line " + std::to_string(c.line)), std::string::npos) << p.err;
        EXPECT_EQ(p.out, c.out);
        EXPECT_TRUE(p.d.select_list.empty());
    }
}

TEST_F(DescParser, RefusedWordsAreEachReportedBeforeTheParseFails)
{
    const rt::parsed p = rt::parse_text("select\nnode: a\nu_gos: x\nbody\nblock_weeks: 1:0:8\n", A);
    EXPECT_EQ(p.st, RPT_ER_AUDFILSYN);
    EXPECT_NE(p.err.find("line 3"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("line 5"), std::string::npos) << p.err;
}

TEST_F(DescParser, SortMergeOrdersSelectionLevels)
{
    const rt::parsed p = rt::parse_text(
        "select\nnode: a\nuser: -smith, \"*\"\nproject: p\nsort\nuser: descending\nproject\nbody\nnode: 1:0:8\n", U);
    ASSERT_EQ(p.st, RPT_ER_NORMAL) << p.err;
    ASSERT_EQ(p.d.select_list.size(), 3u);
    EXPECT_EQ(p.d.select_list[0].code, 5);
    EXPECT_EQ(p.d.select_list[0].order, 1);
    EXPECT_EQ(p.d.select_list[0].members, (std::vector<std::string>{"-smith", "*"}));
    EXPECT_EQ(p.d.select_list[1].code, 6);
    EXPECT_EQ(p.d.select_list[1].order, 0);
    EXPECT_EQ(p.d.select_list[2].code, 4);
}

TEST_F(DescParser, BodyOrderAndAttributeDefaults)
{
    const rt::parsed p = rt::parse_text(
        "select\nnode: a\nbody\ncio: 1:10:8\nc_cio: 1:5:4\n"
        "c_or_logins: 1:10:3\nnode: 1:0:4\ntcpu: 1:20:8:left,digit_sep\n",
        U);
    ASSERT_EQ(p.st, RPT_ER_NORMAL) << p.err;
    ASSERT_EQ(p.d.body_list.size(), 5u);
    // By column; of two parts at one column the later comes first.
    const std::int16_t columns[] = {0, 5, 10, 10, 20};
    const std::int16_t codes[] = {4, 200, 220, 100, 133};
    const std::uint32_t attributes[] = {2, 1 | 8, 1, 1, 2 | 16};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.d.body_list[i].column, columns[i]);
        EXPECT_EQ(p.d.body_list[i].code, codes[i]);
        EXPECT_EQ(p.d.body_list[i].attributes, attributes[i]);
    }
    EXPECT_TRUE(p.d.chargable_body_part);
}

TEST_F(DescParser, DelimitedBodyKeepsFileOrder)
{
    const rt::parsed p =
        rt::parse_text("select\nnode: a\ndelimiter: \";\"\nbody\ncio: 1:10:8\nnode: 1:10:8\nstart_time: 1:0:0\n", A);
    ASSERT_EQ(p.st, RPT_ER_NORMAL) << p.err;
    ASSERT_EQ(p.d.body_list.size(), 3u);
    EXPECT_EQ(p.d.body_list[0].code, 100);
    EXPECT_EQ(p.d.body_list[1].code, 4);
    EXPECT_EQ(p.d.body_list[2].attributes, std::uint32_t{2 | 32});
    EXPECT_EQ(p.d.delimit_str, ";");
    EXPECT_TRUE(p.d.audit_shift_flag == false);
}

TEST_F(DescParser, RateTableSourceStartsAtTheUsersTableForEveryFile)
{
    const rt::parsed first = rt::parse_text("select\nuser: a\nrate_table: project\nbody\nnode: 1:0:8\n", U);
    ASSERT_EQ(first.st, RPT_ER_NORMAL) << first.err;
    EXPECT_EQ(first.d.rtab_type, RPT_RTAB_PROJECT);
    const rt::parsed chosen = rt::parse_text("select\nproject: a\nuser: b\nbody\nnode: 1:0:8\n", U);
    EXPECT_EQ(chosen.d.rtab_type, RPT_RTAB_PROJECT);
    const rt::parsed named = rt::parse_text("select\nnode: a\nrate_table: PRIME\nbody\nnode: 1:0:8\n", U);
    EXPECT_EQ(named.d.rtab_type, RPT_RTAB_NAMED);
    EXPECT_EQ(named.d.rate_name, "PRIME");
    const rt::parsed plain = rt::parse_text("select\nnode: a\nbody\nnode: 1:0:8\n", U);
    EXPECT_EQ(plain.d.rtab_type, RPT_RTAB_USER);
    EXPECT_EQ(plain.d.rate_name, "");
}

TEST_F(DescParser, CapacityAndAuditWords)
{
    const rt::parsed cap = rt::parse_text(
        "select\nnode: \"*\"\nbatch:\ncategorization: weekdays\nbody\ncap_interval: 1:0:12\ntcpu: 1:14:10\n", C);
    ASSERT_EQ(cap.st, RPT_ER_NORMAL) << cap.err;
    EXPECT_TRUE(cap.d.category_flag);
    EXPECT_EQ(cap.d.capacity_category_type, 4);
    EXPECT_EQ(cap.d.jobtype_list, (std::vector<std::int16_t>{51}));
    const rt::parsed audit = rt::parse_text("select\nnode: a\nbody\njobtype: 1:0:1\nshift: 1:2:8\n", A);
    ASSERT_EQ(audit.st, RPT_ER_NORMAL) << audit.err;
    EXPECT_TRUE(audit.d.audit_shift_flag);
}

TEST_F(DescParser, UsageTimesComeFromTheStatisticsHeader)
{
    vt::write_stat_dat("20260301000000", "20260331235959", {vt::stat_record('G', "n", "u", "p")});
    int fd = -1;
    ASSERT_EQ(velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_STAT_DAT), VELOR_ER_NORMAL);
    const rt::parsed p = rt::parse_text("select\nnode: a\nbody\nstart_time: 1:0:14\nend_time: 1:20:8:sort_d\n", U, fd);
    ::close(fd);
    ASSERT_EQ(p.st, RPT_ER_NORMAL) << p.err;
    ASSERT_EQ(p.d.body_list.size(), 2u);
    EXPECT_EQ(p.d.body_list[0].text, "20260301000000");
    EXPECT_EQ(p.d.body_list[1].text, "20260331235959");
    EXPECT_EQ(p.d.body_list[1].attributes, std::uint32_t{2 | 64});

    // A file whose first record is not the header.
    vt::write_file(home.data() + "/bad.dat", vt::read_file(home.data() + "/A_stat.dat").substr(324));
    fd = ::open((home.data() + "/bad.dat").c_str(), O_RDONLY);
    const rt::parsed bad = rt::parse_text("select\nnode: a\nbody\nstart_time: 1:0:14\n", U, fd);
    ::close(fd);
    EXPECT_EQ(bad.st, RPT_ER_RDSTHD);
}

}  // namespace
