// A session left at a question holds no lock: another A_tariff runs at once,
// and what it changed meanwhile is not undone by the answer.
#include <gtest/gtest.h>

#include <functional>

#include "prompt_questions.h"
#include "prompt_session.h"
#include "rates_fixture.h"

namespace {

class RatesQuestions : public rt::RatesHome {
public:
    // For the cases' checks.
    using RatesHome::has;
    using RatesHome::of;
    using RatesHome::one;

protected:
    void SetUp() override
    {
        RatesHome::SetUp();
        for (const char* t : {"T1", "T2"}) ASSERT_EQ(tariff({"add", t}).status, rt::SUCCESS);
    }
    vt::session asking(const std::vector<std::string>& args)
    {
        return vt::session(vt::build_bin("A_tariff"), args, home.env());
    }
};

// The check of a case gets the number of records a new table has. The
// record RECCHANGED names is a table of A_tariff.sys.
using question_case = vt::question_case<void(const RatesQuestions&, std::size_t records)>;

// A table removed with a later record changed meanwhile is left whole.
void t1_whole_t2_removed(const RatesQuestions& h, std::size_t records)
{
    EXPECT_EQ(h.of("T1").size(), records);
    EXPECT_EQ(h.one("T1", 'G').rates[6], 7.0f);
    EXPECT_TRUE(h.of("T2").empty());
}

const question_case question_cases[] = {
    {"ModifyLeavesARecordChangedMeanwhile",
     {},
     {"modify", "T*", "/background", "/dio=1"},
     {{"T1: Modify ? [n]: ", {{"add", "T3"}, {"report", "T1"}, {"modify", "T1", "/background", "/ucpu=7"}}, "y"},
      {"T2: Modify ? [n]: ", {}, "y"},
      {"T3: Modify ? [n]: ", {}, "n"}},
     "T1",
     [](const RatesQuestions& h, std::size_t) {
         EXPECT_EQ(h.one("T1", 'G').rates[6], 7.0f);
         EXPECT_NE(h.one("T1", 'G').rates[0], 1.0f);
         EXPECT_EQ(h.one("T2", 'G').rates[0], 1.0f);
     }},
    {"ZeroLeavesARecordChangedMeanwhile",
     {},
     {"zero", "T*", "/background"},
     {{"T1: Modify ? [n]: ", {{"modify", "T1", "/background", "/ucpu=7"}}, "a"}},
     "T1",
     [](const RatesQuestions& h, std::size_t) {
         EXPECT_EQ(h.one("T1", 'G').rates[6], 7.0f);
         EXPECT_EQ(h.one("T2", 'G').rates[6], 0.0f);
     }},
    {"RemoveOfAnEntryLeavesItChangedMeanwhile",
     {{"add", "T1", "/background", "/shift=NIGHT"}},
     {"remove", "T*", "/background", "/shift=NIGHT"},
     {{"Rate Table - T1, Shift - NIGHT:", {{"modify", "T1", "/background", "/shift=NIGHT", "/ucpu=7"}}, "y"}},
     "T1",
     [](const RatesQuestions& h, std::size_t) {
         ASSERT_TRUE(h.has("T1", 'G', 0, 0, 2));
         EXPECT_EQ(h.one("T1", 'G', 0, 0, 2).rates[6], 7.0f);
     }},
    {"RemoveOfARenamedTableLeavesIt",
     {},
     {"remove", "T*"},
     {{"Rate Table - T1: Remove ? [n]: ", {{"add", "T3"}, {"rename", "T1", "X1"}}, "y"},
      {"Rate Table - T2: Remove ? [n]: ", {}, "y"},
      {"Rate Table - T3: Remove ? [n]: ", {}, "n"}},
     "T1",
     [](const RatesQuestions& h, std::size_t records) {
         EXPECT_EQ(h.of("X1").size(), records);
         EXPECT_TRUE(h.of("T2").empty());
         EXPECT_EQ(h.of("T3").size(), records);
     }},
    // The question is asked at a table's first record; a later record of
    // it that changed is the table changed.
    {"RemoveOfATableAnsweredYesLeavesItWholeWhenALaterRecordChanged",
     {},
     {"remove", "T*"},
     {{"Rate Table - T1: Remove ? [n]: ", {{"modify", "T1", "/background", "/ucpu=7"}}, "y"},
      {"Rate Table - T2: Remove ? [n]: ", {}, "y"}},
     "T1",
     t1_whole_t2_removed},
    {"RemoveOfATableAnsweredAllLeavesItWholeWhenALaterRecordChanged",
     {},
     {"remove", "T*"},
     {{"Rate Table - T1: Remove ? [n]: ", {{"modify", "T1", "/background", "/ucpu=7"}}, "a"}},
     "T1",
     t1_whole_t2_removed},
    {"RemoveOfATableLeavesItWholeWhenAnEntryWasAddedMeanwhile",
     {},
     {"remove", "T*"},
     {{"Rate Table - T1: Remove ? [n]: ", {{"add", "T1", "/print", "/queue=laser"}}, "y"},
      {"Rate Table - T2: Remove ? [n]: ", {}, "y"}},
     "T1",
     [](const RatesQuestions& h, std::size_t records) {
         EXPECT_EQ(h.of("T1").size(), records + 1);
         EXPECT_TRUE(h.of("T2").empty());
     }},
    // T1's NIGHT entry lies behind T2's records: the answer given for T1
    // does not stand for it once it changed during T2's question.
    {"RemoveOfATableLeavesARecordChangedDuringALaterQuestion",
     {{"add", "T1", "/background", "/shift=NIGHT"}},
     {"remove", "T*"},
     {{"Rate Table - T1: Remove ? [n]: ", {}, "y"},
      {"Rate Table - T2: Remove ? [n]: ", {{"modify", "T1", "/background", "/shift=NIGHT", "/ucpu=7"}}, "y"}},
     "T1",
     [](const RatesQuestions& h, std::size_t) {
         ASSERT_EQ(h.of("T1").size(), 1u);
         EXPECT_EQ(h.one("T1", 'G', 0, 0, 2).rates[6], 7.0f);
         EXPECT_TRUE(h.of("T2").empty());
     }},
};

class RatesQuestionCases : public RatesQuestions, public ::testing::WithParamInterface<question_case> {};

TEST_P(RatesQuestionCases, AChangeMadeDuringTheQuestionStands)
{
    const question_case& c = GetParam();
    const std::size_t records = of("T1").size();
    for (const auto& args : c.before) ASSERT_EQ(tariff(args).status, rt::SUCCESS) << args[0];
    ASSERT_NO_FATAL_FAILURE(vt::answer_while_others_change("A_tariff", c.asking, c.steps,
                                                           std::string("A_tariff.sys: ") + c.changed, home.env()));
    c.holds(*this, records);
}

INSTANTIATE_TEST_SUITE_P(Verbs, RatesQuestionCases, ::testing::ValuesIn(question_cases), vt::question_case_name());

TEST_F(RatesQuestions, AFileCompressedDuringTheQuestionEndsTheCommand)
{
    const float dio = one("T1", 'G').rates[0];
    ASSERT_EQ(tariff({"remove", "T2"}).status, rt::INFO);
    vt::session first = asking({"modify", "T*", "/background", "/dio=1"});
    ASSERT_TRUE(first.wait_for("T1: Modify ? [n]: "));
    vt::runs_at_once("A_tariff", {"compress"}, home.env(), rt::INFO);
    first.send("y");
    const vt::run_result r = first.finish();
    EXPECT_NE(r.err.find("A_tariff.sys was replaced by another process during the question"), std::string::npos) << r;
    EXPECT_EQ(r.status, rt::ERROR) << r;
    EXPECT_EQ(one("T1", 'G').rates[0], dio);
}

// A listing whose reader sleeps (a pager left at its first page) keeps no
// writer waiting, and is whole once it is read.
TEST_F(RatesQuestions, AReportWhoseReaderSleepsKeepsNoWriterWaiting)
{
    std::string adds;
    for (int i = 0; i < 40; ++i) adds += "add R" + std::to_string(100 + i) + "\n";
    ASSERT_EQ(tariff({}, adds).status, rt::SUCCESS);
    const vt::run_result whole = tariff({"report", "*"});
    ASSERT_EQ(whole.status, rt::SUCCESS) << whole;
    ASSERT_GT(whole.out.size(), 128u * 1024);
    const vt::beside_a_sleeping_reader r =
        vt::write_beside_a_sleeping_reader(vt::build_bin("A_tariff"), {"report", "*"}, {"add", "T9"}, home.env());
    ASSERT_TRUE(r.filled) << r.report;
    EXPECT_TRUE(r.writer_at_once) << "A_tariff add waited for the listing's reader";
    EXPECT_EQ(r.writer.status, rt::SUCCESS) << r.writer;
    EXPECT_EQ(r.writer.err.find("waiting for another process"), std::string::npos) << r.writer;
    EXPECT_EQ(r.report.status, rt::SUCCESS) << r.report.err;
    EXPECT_EQ(r.report.out, whole.out);
    EXPECT_FALSE(of("T9").empty());
}

}  // namespace
