// A session left at a question holds none of the file set's locks: another
// A_config runs at once, and what it changed meanwhile is not undone by the
// answer.
#include <gtest/gtest.h>

#include <unistd.h>

#include "fixtures.h"
#include "prompt_session.h"
#include "setup_fixture.h"
#include "velor/maps.h"

namespace {

struct SetupQuestions : setup_test::SetupHome {
    void runs_at_once(const std::vector<std::string>& args)
    {
        vt::session other(vt::build_bin("A_config"), args, home.env());
        ASSERT_TRUE(other.ended_within(10)) << "A_config " << args[0] << " waited for the session's locks";
        const vt::run_result r = other.finish();
        EXPECT_EQ(r.status, 1) << r;
    }
    // The terminal row of name.
    std::string row_of(const std::string& name)
    {
        for (const std::string& row : setup_test::rows_of(file("A_term_par.sys"), TERM_PARAM_RECORD_LENGTH))
            if (row.find(name + " ") != std::string::npos) return row;
        return "";
    }
};

TEST_F(SetupQuestions, AnAddRunsWhileAModifyWaitsAndAChangeMadeMeanwhileStands)
{
    fresh();
    for (const char* t : {"tty01", "tty02"}) ASSERT_EQ(config({"add", "/terminal", t}).status, 1);
    vt::session first(vt::build_bin("A_config"), {"modify", "/terminal", "tty0*", "/tp_group=GRPA"}, home.env());
    ASSERT_TRUE(first.wait_for("tty01: Modify ? [n]: "));
    runs_at_once({"add", "/terminal", "tty03"});
    runs_at_once({"modify", "/terminal", "tty01", "/tp_group=GRPB"});
    first.send("y");
    ASSERT_TRUE(first.wait_for("tty02: Modify ? [n]: "));
    first.send("y");
    ASSERT_TRUE(first.wait_for("tty03: Modify ? [n]: "));
    first.send("n");
    const vt::run_result r = first.finish();
    EXPECT_NE(r.err.find("A_term_par.sys: tty01 was changed by another process during the question"), std::string::npos)
        << r;
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_NE(row_of("tty01").find("GRPB"), std::string::npos) << row_of("tty01");
    EXPECT_NE(row_of("tty02").find("GRPA"), std::string::npos) << row_of("tty02");
    EXPECT_EQ(row_of("tty03").find("GRPA"), std::string::npos) << row_of("tty03");
}

// A listing whose reader sleeps (a pager left at its first page) keeps no
// writer waiting, and is whole once it is read.
TEST_F(SetupQuestions, AReportWhoseReaderSleepsKeepsNoWriterWaiting)
{
    fresh();
    std::vector<std::string> terminals = {"DEFAULT"};
    for (int i = 0; i < 1600; ++i) terminals.push_back("pts/" + std::to_string(i));
    vt::use_home(home);
    ASSERT_EQ(::unlink(data("A_term_par.sys").c_str()), 0);
    vt::write_term_params(terminals);
    const vt::run_result whole = config({"report", "/terminal", "*"});
    ASSERT_EQ(whole.status, 1) << whole;
    ASSERT_GT(whole.out.size(), 128u * 1024);
    const vt::beside_a_sleeping_reader r = vt::write_beside_a_sleeping_reader(
        vt::build_bin("A_config"), {"report", "/terminal", "*"}, {"add", "/terminal", "late"}, home.env());
    ASSERT_TRUE(r.filled) << r.report;
    EXPECT_TRUE(r.writer_at_once) << "A_config add waited for the listing's reader";
    EXPECT_EQ(r.writer.status, 1) << r.writer;
    EXPECT_EQ(r.writer.err.find("waiting for another process"), std::string::npos) << r.writer;
    EXPECT_EQ(r.report.status, 1) << r.report.err;
    EXPECT_EQ(r.report.out, whole.out);
    EXPECT_FALSE(row_of("late").empty());
}

}  // namespace
