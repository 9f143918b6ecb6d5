// A session left at a question holds neither file's lock: another A_permit
// (a cron ADD) runs at once, and what it changed meanwhile is not undone by
// the answer.
#include <gtest/gtest.h>

#include "permit_fixture.h"
#include "prompt_session.h"

namespace {

class PermitQuestions : public pt::PermitHome {
protected:
    void SetUp() override
    {
        PermitHome::SetUp();
        create_files();
        for (const char* u : {"ann", "amy"}) expect(1, {"add", u});
    }
    vt::session asking(const std::vector<std::string>& args)
    {
        return vt::session(vt::build_bin("A_permit"), args, home.env());
    }
    void runs_at_once(const std::vector<std::string>& args, int status)
    {
        vt::session other(vt::build_bin("A_permit"), args, home.env());
        ASSERT_TRUE(other.ended_within(10)) << "A_permit " << args[0] << " waited for the session's lock";
        const vt::run_result r = other.finish();
        EXPECT_EQ(r.status, status) << r;
    }
    std::string description(const std::string& user) { return record(user, false).description; }
};

TEST_F(PermitQuestions, AnAddRunsWhileAModifyWaitsAndAChangeMadeMeanwhileStands)
{
    vt::session first = asking({"modify", "a*", "/description=first"});
    ASSERT_TRUE(first.wait_for("ann: Modify ? [n]: "));
    runs_at_once({"add", "bob"}, 1);
    runs_at_once({"add", "/validate", "/noverify", "bob", "p1"}, 1);
    runs_at_once({"modify", "ann", "/description=second"}, 1);
    first.send("y");
    ASSERT_TRUE(first.wait_for("amy: Modify ? [n]: "));
    first.send("y");
    const vt::run_result r = first.finish();
    EXPECT_NE(r.err.find("A_uaf.sys: ann was changed by another process during the question"), std::string::npos) << r;
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(description("ann"), "second");
    EXPECT_EQ(description("amy"), "first");
    EXPECT_EQ(record("bob", false).version, UAF_VERSION);
}

TEST_F(PermitQuestions, ARemoveWaitingAtItsQuestionLeavesARecordChangedMeanwhile)
{
    vt::session first = asking({"remove", "a*"});
    ASSERT_TRUE(first.wait_for("User ann, Node DEFAULT: Delete ? [n]: "));
    runs_at_once({"add", "bob"}, 1);
    runs_at_once({"modify", "ann", "/description=kept"}, 1);
    first.send("a");
    const vt::run_result r = first.finish();
    EXPECT_NE(r.err.find("A_uaf.sys: ann was changed by another process during the question"), std::string::npos) << r;
    EXPECT_EQ(description("ann"), "kept");
    EXPECT_EQ(record("amy", false).version, 0);  // removed without a question after all
}

TEST_F(PermitQuestions, APasswordTypedAfterAnotherAddMadeTheNameIsRefused)
{
    vt::session first = asking({"add", "/project", "p1", "/password"});
    ASSERT_TRUE(first.wait_for("Password: "));
    runs_at_once({"add", "/project", "p1", "/description=theirs"}, 1);
    first.send("secret1");
    const vt::run_result r = first.finish();
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r;
    EXPECT_EQ(r.status, 2) << r;
    int copies = 0;
    for (const uaf_record& rec : records()) copies += std::string(rec.project) == "p1";
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(std::string(record("p1", true).description), "theirs");
}

}  // namespace
