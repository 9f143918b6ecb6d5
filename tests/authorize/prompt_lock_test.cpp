// A session left at a question holds neither file's lock: another A_permit
// (a cron ADD) runs at once, and what it changed meanwhile is not undone by
// the answer.
#include <gtest/gtest.h>

#include <functional>

#include "permit_fixture.h"
#include "prompt_questions.h"
#include "prompt_session.h"

namespace {

// Each case leaves an A_permit session at a question, lets other A_permit commands run to their
// end meanwhile, then answers and checks what the files hold. The fixture gives every test a home
// with the users ann and amy, so that "a*" selects both. The table holds the preceding commands,
// the session, its questions with the commands run during each, the record to be named as changed,
// and the final check; one parameterized test runs all of it. Two single tests then cover a typed
// password and a report whose reader sleeps.
class PermitQuestions : public pt::PermitHome {
public:
    // For the cases' checks.
    using PermitHome::pairs;
    using PermitHome::record;
    std::string description(const std::string& user) { return record(user, false).description; }
    // A removed pair must be absent from pairs() for this to be false, which no_pair_left relies
    // on.
    bool has_pair(const std::string& project, const std::string& user)
    {
        for (const validation_record& p : pairs())
            if (p.project == project && p.user == user) return true;
        return false;
    }

protected:
    void SetUp() override
    {
        PermitHome::SetUp();
        create_files();
        // R1 has to exist for the cases that give ann's node record /rate_table=R1.
        rate_tables({"R1"});
        for (const char* u : {"ann", "amy"}) expect(1, {"add", u});
    }
    vt::session asking(const std::vector<std::string>& args)
    {
        return vt::session(vt::build_bin("A_permit"), args, home.env());
    }
};

using question_case = vt::question_case<void(PermitQuestions&)>;

// The holds of cases that end alike.
void ann_kept_amy_removed(PermitQuestions& h)
{
    EXPECT_EQ(h.description("ann"), "kept");
    // A name without a record comes back with version 0, a record in the file with UAF_VERSION.
    EXPECT_EQ(h.record("amy", false).version, 0);
}
void ann_east_stands_amy_removed(PermitQuestions& h)
{
    // Only the node record was changed, yet the master stands too: one answer covers the whole
    // name, so a change to one of its records keeps them all.
    EXPECT_EQ(h.record("ann", false).version, UAF_VERSION);
    EXPECT_STREQ(h.record("ann", false, "east").rate_table, "R1");
    EXPECT_EQ(h.record("amy", false).version, 0);
}
void ann_kept_amy_kept(PermitQuestions& h)
{
    EXPECT_EQ(h.record("ann", false).version, UAF_VERSION);
    EXPECT_EQ(h.record("amy", false).version, UAF_VERSION);
    // Matters for the modify case, whose session would have written "first" on a "y"; in the
    // remove cases nothing writes that text.
    EXPECT_NE(h.description("ann"), "first");
    EXPECT_NE(h.description("amy"), "first");
}
void no_pair_left(PermitQuestions& h)
{
    // ann's pair was removed by the other process, amy's by the session after its "y".
    EXPECT_FALSE(h.has_pair("p1", "ann"));
    EXPECT_FALSE(h.has_pair("p1", "amy"));
}

// The text differs from the sessions' "first", so a check can tell whose write stands.
const std::vector<std::string> change_ann = {"modify", "ann", "/description=kept"};
const std::vector<std::string> change_amy = {"modify", "amy", "/description=kept"};
// A node record changes only its rate table.
const std::vector<std::string> change_ann_east = {"modify", "ann", "/node=east", "/noverify", "/rate_table=R1"};

const question_case question_cases[] = {
    {"ModifyLeavesARecordChangedMeanwhile",
     {},
     {"modify", "a*", "/description=first"},
     {{"ann: Modify ? [n]: ",
       {{"add", "bob"}, {"add", "/validate", "/noverify", "bob", "p1"}, {"modify", "ann", "/description=second"}},
       "y"},
      {"amy: Modify ? [n]: ", {}, "y"}},
     "A_uaf.sys: ann",
     [](PermitQuestions& h) {
         // The other process wrote "second" after ann's question was put, so the "y" must not put
         // "first" over it.
         EXPECT_EQ(h.description("ann"), "second");
         // Leaving ann alone does not end the run: amy, unchanged during her question, is still
         // modified.
         EXPECT_EQ(h.description("amy"), "first");
         // bob was added while the question was open; writing back the file as it was read before
         // would lose him.
         EXPECT_EQ(h.record("bob", false).version, UAF_VERSION);
     }},
    {"RemoveLeavesARecordChangedMeanwhile",
     {},
     {"remove", "a*"},
     {{"User ann, Node DEFAULT: Delete ? [n]: ", {{"add", "bob"}, change_ann}, "a"}},
     "A_uaf.sys: ann",
     ann_kept_amy_removed},  // amy removed without a question after all
    // The answer at a master record stands for the name's node records,
    // which follow without a question of their own.
    {"RemoveLeavesANameWhoseNodeRecordChangedDuringItsQuestion",
     {{"add", "ann", "/node=east", "/noverify"}},
     {"remove", "a*"},
     {{"User ann, Node DEFAULT: Delete ? [n]: ", {change_ann_east}, "y"},
      {"User amy, Node DEFAULT: Delete ? [n]: ", {}, "y"}},
     "A_uaf.sys: ann",
     ann_east_stands_amy_removed},
    {"RemoveLeavesANodeRecordChangedDuringALaterQuestion",
     {{"add", "ann", "/node=east", "/noverify"}},
     {"remove", "a*"},
     {{"User ann, Node DEFAULT: Delete ? [n]: ", {}, "y"},
      {"User amy, Node DEFAULT: Delete ? [n]: ", {change_ann_east}, "y"}},
     "A_uaf.sys: ann",
     [](PermitQuestions& h) {
         // Here the node record changed only after ann's own question had been answered, so the
         // master goes and the node record alone is left.
         EXPECT_EQ(h.record("ann", false).version, 0);
         EXPECT_STREQ(h.record("ann", false, "east").rate_table, "R1");
         EXPECT_EQ(h.record("amy", false).version, 0);
     }},
    // The other record answered "n": nothing is removed or modified, and
    // the record left still makes the warning, whichever was asked first.
    {"RemoveLeavesOneAndIsToldNoForTheOther",
     {},
     {"remove", "a*"},
     {{"User ann, Node DEFAULT: Delete ? [n]: ", {change_ann}, "y"},
      {"User amy, Node DEFAULT: Delete ? [n]: ", {}, "n"}},
     "A_uaf.sys: ann",
     ann_kept_amy_kept},
    {"RemoveIsToldNoAndThenLeavesTheOther",
     {},
     {"remove", "a*"},
     {{"User ann, Node DEFAULT: Delete ? [n]: ", {}, "n"},
      {"User amy, Node DEFAULT: Delete ? [n]: ", {change_amy}, "y"}},
     "A_uaf.sys: amy",
     ann_kept_amy_kept},
    {"ModifyLeavesOneAndIsToldNoForTheOther",
     {},
     {"modify", "a*", "/description=first"},
     {{"ann: Modify ? [n]: ", {change_ann}, "y"}, {"amy: Modify ? [n]: ", {}, "n"}},
     "A_uaf.sys: ann",
     ann_kept_amy_kept},
    // Neither user is in the password database.
    {"PurgeLeavesARecordChangedMeanwhile",
     {},
     {"purge"},
     {{"ann, node DEFAULT: Delete ? [n]: ", {change_ann}, "y"}, {"amy, node DEFAULT: Delete ? [n]: ", {}, "y"}},
     "A_uaf.sys: ann",
     ann_kept_amy_removed},
    {"PurgeLeavesANameWhoseNodeRecordChangedDuringItsQuestion",
     {{"add", "ann", "/node=east", "/noverify"}},
     {"purge"},
     {{"ann, node DEFAULT: Delete ? [n]: ", {change_ann_east}, "y"}, {"amy, node DEFAULT: Delete ? [n]: ", {}, "y"}},
     "A_uaf.sys: ann",
     ann_east_stands_amy_removed},
    // A pair has nothing to change but its deleted flag: the other
    // process's removal is the change, and the pair is not removed twice.
    {"RemoveOfAPairLeavesItChangedMeanwhile",
     {{"add", "/validate", "/noverify", "ann", "p1"}, {"add", "/validate", "/noverify", "amy", "p1"}},
     {"remove", "/validate", "a*", "p1"},
     {{"p1/ann: Delete ? [n]: ", {{{"remove", "/validate", "ann", "p1", "/noconfirm"}, 3}}, "y"},
      {"p1/amy: Delete ? [n]: ", {}, "y"}},
     "A_validate.sys: p1/ann",
     no_pair_left},
    {"PurgeOfAPairLeavesItChangedMeanwhile",
     {{"add", "/validate", "/noverify", "ann", "p1"}, {"add", "/validate", "/noverify", "amy", "p1"}},
     {"purge", "/validate", "/confirm"},
     {{"p1/ann: Delete ? [n]: ", {{{"remove", "/validate", "ann", "p1", "/noconfirm"}, 3}}, "y"},
      {"p1/amy: Delete ? [n]: ", {}, "y"}},
     "A_validate.sys: p1/ann",
     no_pair_left},
};

class PermitQuestionCases : public PermitQuestions, public ::testing::WithParamInterface<question_case> {};

TEST_P(PermitQuestionCases, AChangeMadeDuringTheQuestionStands)
{
    const question_case& c = GetParam();
    for (const auto& args : c.before) expect(1, args);
    // A fatal failure in a helper returns from the helper only; the macro ends the test here, so
    // that the holds are not checked after a session that went wrong.
    ASSERT_NO_FATAL_FAILURE(vt::answer_while_others_change("A_permit", c.asking, c.steps, c.changed, home.env()));
    c.holds(*this);
}

// Test names must be unique within the suite, so a new case needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Verbs, PermitQuestionCases, ::testing::ValuesIn(question_cases), vt::question_case_name());

TEST_F(PermitQuestions, APasswordTypedAfterAnotherAddMadeTheNameIsRefused)
{
    vt::session first = asking({"add", "/project", "p1", "/password"});
    // Without this wait the other add could run before the session reaches its prompt, and the
    // test would no longer show a name made during the question.
    ASSERT_TRUE(first.wait_for("Password: "));
    vt::runs_at_once("A_permit", {"add", "/project", "p1", "/description=theirs"}, home.env());
    first.send("secret1");
    const vt::run_result r = first.finish();
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r;
    EXPECT_EQ(r.status, 2) << r;
    int copies = 0;
    // A lookup by name could hide a second p1, so the records are counted; each comparison adds 0
    // or 1.
    for (const uaf_record& rec : records()) copies += std::string(rec.project) == "p1";
    EXPECT_EQ(copies, 1);
    // The record is still the other process's, not one overwritten by the refused add.
    EXPECT_EQ(std::string(record("p1", true).description), "theirs");
}

// A listing whose reader sleeps (a pager left at its first page) keeps no
// writer waiting, and is whole once it is read.
TEST_F(PermitQuestions, AReportWhoseReaderSleepsKeepsNoWriterWaiting)
{
    std::string adds;
    // The names run from user100 to user179, and one A_permit run takes all the adds from its
    // input.
    for (int i = 0; i < 80; ++i) adds += "add user" + std::to_string(100 + i) + "\n";
    ASSERT_EQ(permit({}, adds).status, 1);
    const vt::run_result whole = expect(1, {"report", "*"});
    // The listing must be larger than a pipe holds (64 KiB by default on Linux), or the report
    // would end without ever waiting for its reader.
    ASSERT_GT(whole.out.size(), 128u * 1024);
    const vt::beside_a_sleeping_reader r =
        vt::write_beside_a_sleeping_reader(vt::build_bin("A_permit"), {"report", "*"}, {"add", "zed"}, home.env());
    // If the pipe never filled, the report was not held up and the checks below would prove
    // nothing.
    ASSERT_TRUE(r.filled) << r.report;
    EXPECT_TRUE(r.writer_at_once) << "A_permit add waited for the listing's reader";
    EXPECT_EQ(r.writer.status, 1) << r.writer;
    EXPECT_EQ(r.writer.err.find("waiting for another process"), std::string::npos) << r.writer;
    EXPECT_EQ(r.report.status, 1) << r.report.err;
    // The first listing was taken before zed was added, so equality means that the held-up report
    // shows the users as they were when it began, without zed.
    EXPECT_EQ(r.report.out, whole.out);
    // The add did reach the file, although the report does not show it.
    EXPECT_EQ(record("zed", false).version, UAF_VERSION);
}

}  // namespace
