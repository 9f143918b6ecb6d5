// A session left at a question holds no lock: another A_tariff runs at once,
// and what it changed meanwhile is not undone by the answer.
#include <gtest/gtest.h>

#include "rates_fixture.h"
#include "prompt_session.h"

namespace {

class RatesQuestions : public rt::RatesHome {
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
    // Runs args while the session waits; it must end at once, not when the
    // question is answered.
    void runs_at_once(const std::vector<std::string>& args, int status)
    {
        vt::session other(vt::build_bin("A_tariff"), args, home.env());
        ASSERT_TRUE(other.ended_within(10)) << "A_tariff " << args[0] << " waited for the session's lock";
        const vt::run_result r = other.finish();
        EXPECT_EQ(r.status, status) << r;
    }
};

TEST_F(RatesQuestions, AnotherCommandRunsWhileAModifyWaitsAndItsChangeStands)
{
    const float dio = one("T1", 'G').rates[0];
    vt::session first = asking({"modify", "T*", "/background", "/dio=1"});
    ASSERT_TRUE(first.wait_for("T1: Modify ? [n]: "));
    runs_at_once({"add", "T3"}, rt::SUCCESS);
    runs_at_once({"report", "T1"}, rt::SUCCESS);
    // Meanwhile T1's background rates change under the question.
    runs_at_once({"modify", "T1", "/background", "/ucpu=7"}, rt::SUCCESS);
    first.send("y");
    ASSERT_TRUE(first.wait_for("T2: Modify ? [n]: "));
    first.send("y");
    ASSERT_TRUE(first.wait_for("T3: Modify ? [n]: "));
    first.send("n");
    const vt::run_result r = first.finish();
    EXPECT_NE(r.err.find("A_tariff.sys: T1 was changed by another process during the question"), std::string::npos)
        << r;
    EXPECT_NE(r.err.find("1 record(s) successfully modified"), std::string::npos) << r;
    EXPECT_EQ(r.status, 0) << r;  // a warning: not every answer was acted on
    const rate_record t1 = one("T1", 'G');
    EXPECT_EQ(t1.rates[6], 7.0f);  // the other command's change stands
    EXPECT_EQ(t1.rates[0], dio);   // and the stale answer was not applied
    EXPECT_EQ(one("T2", 'G').rates[0], 1.0f);
}

TEST_F(RatesQuestions, AnotherCommandRunsWhileARemoveWaitsAndARecordItChangedIsLeft)
{
    const std::size_t records = of("T1").size();
    vt::session first = asking({"remove", "T*"});
    ASSERT_TRUE(first.wait_for("Rate Table - T1: Remove ? [n]: "));
    runs_at_once({"add", "T3"}, rt::SUCCESS);
    runs_at_once({"rename", "T1", "X1"}, rt::SUCCESS);
    first.send("y");
    ASSERT_TRUE(first.wait_for("Rate Table - T2: Remove ? [n]: "));
    first.send("y");
    ASSERT_TRUE(first.wait_for("Rate Table - T3: Remove ? [n]: "));
    first.send("q");
    const vt::run_result r = first.finish();
    EXPECT_NE(r.err.find("A_tariff.sys: T1 was changed by another process during the question"), std::string::npos)
        << r;
    // The table renamed meanwhile is whole; the others follow the answers.
    EXPECT_EQ(of("X1").size(), records);
    EXPECT_TRUE(of("T2").empty());
    EXPECT_EQ(of("T3").size(), records);
}

TEST_F(RatesQuestions, AFileCompressedDuringTheQuestionEndsTheCommand)
{
    const float dio = one("T1", 'G').rates[0];
    ASSERT_EQ(tariff({"remove", "T2"}).status, rt::INFO);
    vt::session first = asking({"modify", "T*", "/background", "/dio=1"});
    ASSERT_TRUE(first.wait_for("T1: Modify ? [n]: "));
    runs_at_once({"compress"}, rt::INFO);
    first.send("y");
    const vt::run_result r = first.finish();
    EXPECT_NE(r.err.find("A_tariff.sys was replaced by another process during the question"), std::string::npos) << r;
    EXPECT_EQ(r.status, rt::ERROR) << r;
    EXPECT_EQ(one("T1", 'G').rates[0], dio);
}

}  // namespace
