// A session left at a question holds none of the file set's locks: another
// A_config runs at once, and what it changed meanwhile is not undone by the
// answer.
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include "fixtures.h"
#include "prompt_questions.h"
#include "prompt_session.h"
#include "setup_fixture.h"
#include "velor/maps.h"

namespace {

struct SetupQuestions : setup_test::SetupHome {
    // The terminal row of name.
    std::string row_of(const std::string& name)
    {
        for (const std::string& row : setup_test::rows_of(file("A_term_par.sys"), TERM_PARAM_RECORD_LENGTH))
            if (row.find(name + " ") != std::string::npos) return row;
        return "";
    }
};

using question_case = vt::question_case<void(SetupQuestions&)>;

// The names a plain REPORT lists of one kind.
std::string listed(SetupQuestions& h, const std::vector<std::string>& report) { return h.config(report).out; }

const question_case question_cases[] = {
    {"ModifyOfATerminalLeavesItChangedMeanwhile",
     {{"add", "/terminal", "tty01"}, {"add", "/terminal", "tty02"}},
     {"modify", "/terminal", "tty0*", "/tp_group=GRPA"},
     {{"tty01: Modify ? [n]: ",
       {{"add", "/terminal", "tty03"}, {"modify", "/terminal", "tty01", "/tp_group=GRPB"}},
       "y"},
      {"tty02: Modify ? [n]: ", {}, "y"},
      {"tty03: Modify ? [n]: ", {}, "n"}},
     "A_term_par.sys: tty01",
     [](SetupQuestions& h) {
         EXPECT_NE(h.row_of("tty01").find("GRPB"), std::string::npos) << h.row_of("tty01");
         EXPECT_NE(h.row_of("tty02").find("GRPA"), std::string::npos) << h.row_of("tty02");
         EXPECT_EQ(h.row_of("tty03").find("GRPA"), std::string::npos) << h.row_of("tty03");
     }},
    {"RemoveOfATerminalLeavesItChangedMeanwhile",
     {{"add", "/terminal", "tty01"}, {"add", "/terminal", "tty02"}},
     {"remove", "/terminal", "tty0*"},
     {{"tty01: Delete ? [n]: ", {{"modify", "/terminal", "tty01", "/tp_group=GRPB"}}, "y"},
      {"tty02: Delete ? [n]: ", {}, "y"}},
     "A_term_par.sys: tty01",
     [](SetupQuestions& h) {
         const std::string out = listed(h, {"report", "/terminal", "*"});
         EXPECT_NE(out.find("tty01"), std::string::npos) << out;
         EXPECT_EQ(out.find("tty02"), std::string::npos) << out;
         EXPECT_NE(h.row_of("tty01").find("GRPB"), std::string::npos) << h.row_of("tty01");
     }},
    // A map row has nothing to change but its deleted flag: the other
    // process's removal is the change, and the row is not removed twice.
    {"RemoveOfAnImageLeavesItChangedMeanwhile",
     {{"add", "/image", "cc", "DEV"}, {"add", "/image", "ld", "DEV"}},
     {"remove", "/image", "*"},
     {{"cc: Delete ? [n]: ", {{"remove", "/image", "cc"}}, "y"}, {"ld: Delete ? [n]: ", {}, "y"}},
     "A_imgmap.sys: cc",
     [](SetupQuestions& h) {
         const vt::run_result listing = h.config({"report", "/image"});
         EXPECT_EQ(listing.status, 0) << listing;  // no image left
     }},
    {"RemoveOfAQueueLeavesItChangedMeanwhile",
     {{"add", "/queue", "night", "/batch"}, {"add", "/queue", "noon", "/batch"}},
     {"remove", "/queue", "n*", "/batch"},
     {{"night: Delete ? [n]: ", {{"remove", "/queue", "night", "/batch"}}, "y"}, {"noon: Delete ? [n]: ", {}, "y"}},
     "A_queuemap.sys: night",
     [](SetupQuestions& h) {
         const std::string out = listed(h, {"report", "/queue"});
         EXPECT_EQ(out.find("night"), std::string::npos) << out;
         EXPECT_EQ(out.find("noon"), std::string::npos) << out;
     }},
};

class SetupQuestionCases : public SetupQuestions, public ::testing::WithParamInterface<question_case> {};

TEST_P(SetupQuestionCases, AChangeMadeDuringTheQuestionStands)
{
    const question_case& c = GetParam();
    fresh();
    for (const auto& args : c.before) ASSERT_EQ(config(args).status, 1) << args[1];
    ASSERT_NO_FATAL_FAILURE(vt::answer_while_others_change("A_config", c.asking, c.steps, c.changed, home.env()));
    c.holds(*this);
}

INSTANTIATE_TEST_SUITE_P(Verbs, SetupQuestionCases, ::testing::ValuesIn(question_cases), vt::question_case_name());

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
