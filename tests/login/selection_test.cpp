// The project dialogue: building the name from the parts, the list of
// allowed projects, the validity window, each validation method, the
// automatic add and the retries.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "authorize_shared.h"
#include "login_fixture.h"
#include "login_messages.h"
#include "project_select.h"
#include "signon.h"
#include "velor/vocabulary.h"

namespace {

using lt::count;

// Runs velor_get_project in mode LOGIN against the installation and prints
// the outcome as "RESULT <row> <project>".
struct selection_case {
    lt::installation* inst;
    uaf_user_record user;
    const char* mode = "LOGIN";
};

// An entry function receives only argc, argv and the system, so the case travels through this
// pointer. select() sets it before the fork, and the child reads its inherited copy.
selection_case* current_case = nullptr;

int run_selection(int argc, char** argv, login_system& sys)
{
    selection_case& c = *current_case;
    login_use_system(sys, LOGIN_ER_UNTRUSTED);
    // 90 keeps a failure to establish the installation apart from a refused selection, which
    // returns 1, and from 99, which run_child returns when it cannot prepare the input.
    if (login_establish(&login_messages, LOGIN_ER_UNTRUSTED) != VELOR_ER_NORMAL) return 90;
    // Opened for writing as well, since an unknown project may be added to this file during the
    // selection. Neither descriptor is marked close-on-exec, which gives the Routine tests
    // something to detect.
    int uaf = ::open(c.inst->data("A_uaf.sys").c_str(), O_RDWR);
    int val = ::open(c.inst->data("A_validate.sys").c_str(), O_RDONLY);
    uaf_project_record out{};
    const status_code st =
        velor_get_project(uaf, val, &c.user, &out, c.mode, argc - 1, argv + 1, c.inst->setup.retry_count);
    if (st == VELOR_ER_NORMAL)
        std::printf("RESULT OK %s\n", out.project);
    else
        std::printf("RESULT %u %s\n", velor_code_row(st), out.project);
    return st == VELOR_ER_NORMAL ? 0 : 1;
}

class Selection : public ::testing::Test {
protected:
    lt::installation inst;
    lt::fake_system sys;
    // Holds a pointer to inst, so inst has to be declared before it and live as long.
    selection_case c{&inst, lt::installation::user("alice")};

    // Rewrites the files on every call: edits made since the last run take effect, and a project
    // added by an earlier run is gone. With the default arguments only the program name is passed,
    // so the project has to come from the dialogue or the user record.
    vt::run_result select(const std::string& input, std::vector<std::string> args = {"A_signon"})
    {
        inst.write();
        current_case = &c;
        lt::run_spec spec{run_selection, std::move(args), inst.home.env(), input, &sys};
        return lt::run(spec);
    }
};

TEST_F(Selection, parts_take_typed_text_and_defaults_at_their_columns)
{
    c.user.prtnumber = 2;
    // Columns count from 1 and include both ends. Part one, with action 1, takes columns 1 to 4
    // from the typed line; part two, with action 3, takes columns 5 to 8 from the default value.
    c.user.start_position[0] = 1, c.user.end_position[0] = 4, c.user.prt_action[0] = 1;
    c.user.start_position[1] = 5, c.user.end_position[1] = 8, c.user.prt_action[1] = 3;
    std::snprintf(c.user.prompt[0], sizeof c.user.prompt[0], "Code:   ");
    std::snprintf(c.user.prtdefault_value, sizeof c.user.prtdefault_value, "ABCDWXYZ");
    inst.records.push_back(lt::installation::project("1234WXYZ"));

    // Part one keeps "1234" and drops "567". Part two gets "WXYZ" from the same columns of
    // "ABCDWXYZ", which makes 1234WXYZ.
    const auto ok = select("1234567\n");
    EXPECT_NE(ok.out.find("Code: "), std::string::npos);
    EXPECT_NE(ok.out.find("RESULT OK 1234WXYZ"), std::string::npos) << ok.out << ok.err;

    // "12" leaves two blanks inside the name: the name test refuses it.
    const auto blanks = select("12\n12\n12\n");
    EXPECT_NE(blanks.out.find("RESULT 4 "), std::string::npos) << blanks.out;
    EXPECT_EQ(count(blanks.err, "Retry count exceeded"), 1);
}

TEST_F(Selection, empty_answer_refuses_a_required_part_and_defaults_an_optional_one)
{
    c.user.prtnumber = 1;
    // Action 2 lets an empty line fall back to the default value.
    c.user.prt_action[0] = 2;
    std::snprintf(c.user.prtdefault_value, sizeof c.user.prtdefault_value, "OPEN");
    inst.records.push_back(lt::installation::project("OPEN"));
    EXPECT_NE(select("\n").out.find("RESULT OK OPEN"), std::string::npos);

    // The default "OPEN" is still set, but action 1 does not use it. Each of the three empty lines
    // uses up one of the three attempts.
    c.user.prt_action[0] = 1;
    const auto r = select("\n\n\n");
    EXPECT_NE(r.out.find("RESULT 4 "), std::string::npos);
    EXPECT_EQ(count(r.out, "Password:"), 0) << "no name, nothing to guard";
}

TEST_F(Selection, question_mark_lists_the_pairs_without_using_an_attempt)
{
    // With a single attempt, a question mark that counted as one would end the dialogue before
    // ALPHA was read.
    inst.setup.retry_count = 1;
    inst.records.push_back(lt::installation::project("ALPHA"));
    // GONE has no project record and is listed with a placeholder; BETA belongs to another user
    // and must stay out of the list.
    inst.pairs = {{"alice", "ALPHA"}, {"alice", "GONE"}, {"bob", "BETA"}};
    const auto r = select("?\n?\nALPHA\n");
    EXPECT_EQ(count(r.out, "Projects You May Access"), 2);
    EXPECT_NE(r.out.find("ALPHA                                           about ALPHA"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<project does not exist>"), std::string::npos);
    EXPECT_EQ(r.out.find("BETA"), std::string::npos);
    EXPECT_NE(r.out.find("RESULT OK ALPHA"), std::string::npos);

    // The validation file still holds its DEFAULT line, which does not count as an entry for
    // alice. ALPHA has validation method 0, so it can be chosen without a pair.
    inst.pairs.clear();
    const auto none = select("?\nALPHA\n");
    EXPECT_NE(none.err.find("no entries in the VELOR UNIX/Linux Collector Validation file for USER alice"),
              std::string::npos)
        << none.err;
}

TEST_F(Selection, wrong_passwords_use_up_the_retries)
{
    inst.records.push_back(lt::installation::project("ALPHA", "s3cret"));
    // Each attempt consumes two lines, a name and a password, so six lines make exactly three
    // attempts.
    const auto r = select("ALPHA\nbad\nALPHA\nworse\nALPHA\nnope\n");
    EXPECT_EQ(count(r.out, "Password:"), 3);
    // Printed at the start of attempts 2 and 3, and once more at the end.
    EXPECT_EQ(count(r.err, "Project authorization error"), 3) << r.err;
    EXPECT_EQ(count(r.err, "Retry count exceeded"), 1);
    EXPECT_NE(r.out.find("RESULT 4 "), std::string::npos);

    const auto ok = select("ALPHA\nbad\nALPHA\ns3cret\n");
    EXPECT_NE(ok.out.find("RESULT OK ALPHA"), std::string::npos) << ok.out << ok.err;
    // The message for the failed first attempt appears as the second one starts; the success adds
    // none.
    EXPECT_EQ(count(ok.err, "Project authorization error"), 1);
}

// A password is requested even where the name alone already decides the refusal, so the dialogue
// does not reveal which names exist.
TEST_F(Selection, refusals_ask_for_a_password_all_the_same)
{
    inst.setup.retry_count = 1;
    auto pairs_only = lt::installation::project("PAIRED");
    pairs_only.validation_method = UAF_VALIDATE_USERPROJ;
    inst.records.push_back(pairs_only);
    // Unknown project (validation on in DEFAULT), DEFAULT itself, no pair.
    for (const char* name : {"NOSUCH", "DEFAULT", "PAIRED"}) {
        // The "x" answers the password prompt.
        const auto r = select(std::string(name) + "\nx\n");
        EXPECT_EQ(count(r.out, "Password:"), 1) << name;
        EXPECT_NE(r.out.find("RESULT 4 "), std::string::npos) << name;
    }
    // The trailing star matches the rest of the name, so PAIRED is accepted, and no password line
    // is needed in the input.
    inst.pairs = {{"alice", "PAI*"}};
    EXPECT_NE(select("PAIRED\n").out.find("RESULT OK PAIRED"), std::string::npos);
}

// Both ends are compared with today's midnight, not with the current time. A start a minute from
// now lies after midnight and is refused, an end one second from now still counts as valid even if
// it passes during the run, and an end two days ago is over.
TEST_F(Selection, validity_window_is_judged_by_the_start_of_today)
{
    const std::int64_t now = std::time(nullptr);
    auto later = lt::installation::project("LATER");
    later.start_time = now + 60;  // starts during today (TZ=UTC; unless the day ends within the minute)
    auto ending = lt::installation::project("ENDING");
    ending.end_time = now + 1;
    auto over = lt::installation::project("OVER");
    over.end_time = now - 2 * 86400;
    inst.records = {later, ending, over};

    // ENDING would be accepted as a second answer, so a result of 13 shows that a date refusal
    // ends the dialogue despite the attempts left.
    const auto refused = select("LATER\nENDING\n");
    EXPECT_NE(refused.err.find("Project expiration date has past"), std::string::npos);
    EXPECT_NE(refused.out.find("RESULT 13 "), std::string::npos) << "no further attempt";
    EXPECT_NE(select("ENDING\n").out.find("RESULT OK ENDING"), std::string::npos);
    EXPECT_NE(select("OVER\n").out.find("RESULT 13 "), std::string::npos);
}

TEST_F(Selection, unknown_project_is_added_when_validation_is_off)
{
    // The switch sits in the DEFAULT project. Left on, as in the refusal test above, an unknown
    // name is turned down.
    inst.default_project.project_validation = 0;
    const auto r = select("NEWPROJ\n");
    EXPECT_NE(r.out.find("RESULT OK NEWPROJ"), std::string::npos) << r.out << r.err;
    // Checks the file itself, since the child's changes never reach inst.records.
    EXPECT_TRUE(inst.has_project("NEWPROJ"));

    // Adding a project now fails for want of an account entry. That ends the selection with its
    // own code instead of asking again.
    sys.have_passwd = false;
    const auto nopw = select("OTHER\n");
    EXPECT_NE(nopw.out.find("RESULT 3 "), std::string::npos) << "ends at once";
    EXPECT_EQ(count(nopw.err, "Project authorization error"), 0);
    EXPECT_FALSE(inst.has_project("OTHER"));
}

TEST_F(Selection, default_project_flag_makes_one_attempt)
{
    c.user.default_project = 1;
    std::snprintf(c.user.defproject, sizeof c.user.defproject, "ALPHA");
    inst.records.push_back(lt::installation::project("ALPHA"));
    // The input is empty because the name comes from defproject and is not typed.
    EXPECT_NE(select("").out.find("RESULT OK ALPHA"), std::string::npos);

    // With no name to use, the single attempt fails, although the setup record allows three.
    c.user.defproject[0] = '\0';
    const auto r = select("");
    EXPECT_NE(r.out.find("RESULT 4 "), std::string::npos);
    EXPECT_EQ(count(r.err, "Retry count exceeded"), 1);
}

// The site's program: records its arguments, descriptors, environment and
// the password line, and accepts only alice/ROUTED/open-sesame.
class Routine : public Selection {
protected:
    std::string log;
    void SetUp() override
    {
        log = inst.home.file("log/routine.txt");
        const std::string script = inst.home.file("bin/check_project");
        // The script logs any open descriptor from 3 to 9, then its arguments, the password line
        // and its environment. It exits with 0 only if user, project and password all match,
        // otherwise with 7. Since it logs on every run, a missing log proves that it never
        // started.
        vt::write_file(
            script, "#!/bin/sh\nfor n in 3 4 5 6 7 8 9; do [ -e /proc/$$/fd/$n ] && echo \"OPEN $n\" >> " + log +
                        "; done\nread pw\n{ echo \"ARGS $#|$1|$2\"; echo \"PW $pw\"; env; } >> " + log +
                        "\n"
                        "[ \"$1\" = alice ] && [ \"$2\" = ROUTED ] && [ \"$pw\" = open-sesame ] && exit 0\nexit 7\n");
        chmod(script.c_str(), 0755);
        velor_copy_text(inst.setup.validation_routine, script);
        auto p = lt::installation::project("ROUTED");
        p.validation_method = UAF_VALIDATE_CUSTOM | UAF_VALIDATE_PASSWORD;
        // The stored password equals the one the script expects, so one typed line can satisfy
        // both methods.
        velor_password_set(p.password, sizeof p.password, "open-sesame");
        inst.records.push_back(p);
    }
};

TEST_F(Routine, receives_names_as_arguments_and_password_on_its_input)
{
    const auto r = select("ROUTED\nopen-sesame\n");
    EXPECT_NE(r.out.find("RESULT OK ROUTED"), std::string::npos) << r.out << r.err;
    const std::string seen = vt::read_file(log);
    EXPECT_NE(seen.find("ARGS 2|alice|ROUTED"), std::string::npos) << seen;
    EXPECT_NE(seen.find("PW open-sesame"), std::string::npos);
    // run_selection holds both data files open, so a descriptor passed on to the script would show
    // up here. The search is case-sensitive and does not trip over "open-sesame".
    EXPECT_EQ(seen.find("OPEN"), std::string::npos) << "only the standard descriptors: " << seen;
    EXPECT_NE(seen.find("PATH=/usr/bin:/bin"), std::string::npos);
    EXPECT_EQ(seen.find("VELOR_HOME"), std::string::npos) << "minimal environment";
}

TEST_F(Routine, failure_prints_its_exit_status_at_the_next_attempt)
{
    // Leaves the script as the only method, so its exit status decides the outcome.
    inst.records.back().validation_method = UAF_VALIDATE_CUSTOM;
    // The status is printed when the next attempt begins, so it takes a second attempt to see it.
    inst.setup.retry_count = 2;
    const auto r = select("ROUTED\nwrong\nROUTED\nwrong\n");
    EXPECT_NE(r.err.find("custom validation routine failed return = 7"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.out, "Password:"), 2);
    EXPECT_NE(r.out.find("RESULT 4 "), std::string::npos);
}

TEST_F(Routine, untrusted_program_is_never_started)
{
    // Write permission for others makes the program untrusted. write() does not touch the script,
    // so the mode lasts through both runs below.
    chmod(inst.setup.validation_routine, 0777);
    inst.records.back().validation_method = UAF_VALIDATE_CUSTOM;
    inst.setup.retry_count = 1;
    const auto r = select("ROUTED\nopen-sesame\n");
    EXPECT_NE(r.err.find("Refusing"), std::string::npos) << r.err;
    EXPECT_FALSE(vt::file_exists(log));
    EXPECT_NE(r.out.find("RESULT 4 "), std::string::npos);

    // A routine named without a full path is refused too.
    std::snprintf(inst.setup.validation_routine, sizeof inst.setup.validation_routine, "check_project");
    EXPECT_NE(select("ROUTED\nopen-sesame\n").out.find("RESULT 4 "), std::string::npos) << "relative path";
}

}  // namespace
