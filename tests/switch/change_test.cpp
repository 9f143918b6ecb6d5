// The switch command's flow with the privileged calls replaced.
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../login/login_fixture.h"
#include "change.h"

namespace {

using lt::count;

// Each test adjusts `alice`, `sys` or `inst` first and then calls `run`, which writes the records
// and starts the command. Results are read back from the captured output, where replaced calls
// show up as `CALL ...` lines and the new shell's variables as `ENV ...` lines, and from the
// recorded activities.
class Change : public ::testing::Test {
protected:
    lt::installation inst;
    lt::fake_system sys;
    // Kept out of `inst.records` so that a test can change its flags up to the moment `run` adds
    // it.
    uaf_user_record alice = lt::installation::user("alice");

    // Sets up two opposite projects: ALPHA asks for its own group and directory, PLAIN asks to go
    // back from them. The gid 4242 makes a switch to ALPHA easy to tell apart in the call trace.
    void SetUp() override
    {
        auto alpha = lt::installation::project("ALPHA", "pw-alpha");
        alpha.switch_gid = 1;
        alpha.gid = 4242;
        alpha.switch_directory = 1;
        std::snprintf(alpha.directory, sizeof alpha.directory, "/projects/alpha");
        auto plain = lt::installation::project("PLAIN", "pw-plain");
        plain.revert_gid = 1;
        plain.revert_directory = 1;
        inst.records = {alpha, plain};
    }

    // Can be called several times in one test; activities from earlier runs stay, so counts are
    // cumulative. Entries in `extra` override the home environment, and passing an empty map
    // leaves out the default SHELL.
    vt::run_result run(std::vector<std::string> args, const std::string& input = "",
                       std::map<std::string, std::string> extra = {{"SHELL", "/bin/probe-shell"}})
    {
        inst.records.push_back(alice);
        inst.write();
        // Takes alice out again so the next run adds her current state once. Without this, a
        // second run would write ALPHA, PLAIN, alice, alice, with the outdated copy first.
        inst.records.pop_back();
        auto env = inst.home.env();
        for (auto& [k, v] : extra) env[k] = v;
        args.insert(args.begin(), "A_change");
        return lt::run({switch_main, std::move(args), env, input, &sys});
    }
};

TEST_F(Change, project_and_password_on_the_command_line)
{
    alice.switch_gid = alice.switch_directory = 1;
    auto r = run({"ALPHA", "pw-alpha"});
    EXPECT_NE(r.out.find("CALL set_group 4242"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("CALL chdir /projects/alpha"), std::string::npos);
    EXPECT_NE(r.out.find("CALL exec /bin/probe-shell [-]"), std::string::npos);
    EXPECT_NE(r.out.find("ENV VELOR_CURRPROJ=ALPHA"), std::string::npos);
    EXPECT_EQ(r.out.find("Password:"), std::string::npos);
    auto acts = inst.activities();
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].activity_type, VELOR_ACT_SWITCH);
    EXPECT_EQ(acts[0].gid, 4242);
    EXPECT_STREQ(acts[0].project, "ALPHA");

    // A wrong one: one attempt, one message, a new shell under the old project.
    r = run({"ALPHA", "wrong"}, "", {{"SHELL", "/bin/probe-shell"}, {"VELOR_CURRPROJ", "OLD"}});
    EXPECT_EQ(count(r.err, "Project authorization error"), 1) << r.err;
    EXPECT_EQ(r.err.find("Retry count exceeded"), std::string::npos);
    EXPECT_NE(r.out.find("ENV VELOR_CURRPROJ=OLD"), std::string::npos);
    EXPECT_EQ(r.out.find("set_group"), std::string::npos);
    // Still the single activity of the first run: the rejected password added none.
    EXPECT_EQ(inst.activities().size(), 1u);
}

// The command's messages come from the installation's own bundle, and a
// password prompt that meets the end of its input is not asked again.
TEST_F(Change, messages_come_from_the_installed_bundle_and_end_of_input_ends_the_dialogue)
{
    const auto r = run({"ALPHA"});
    EXPECT_EQ((r.out + r.err).find("unable to load resource bundle"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(count(r.out, "Password:"), 1) << r.out;
    EXPECT_EQ(r.out.find("set_group"), std::string::npos);
    EXPECT_TRUE(inst.activities().empty());
}

TEST_F(Change, password_is_asked_when_not_given)
{
    // The password comes through standard input here, so exactly one prompt is expected and the
    // switch must then succeed.
    const auto r = run({"ALPHA"}, "pw-alpha\n");
    EXPECT_EQ(count(r.out, "Password:"), 1);
    EXPECT_NE(r.out.find("ENV VELOR_CURRPROJ=ALPHA"), std::string::npos) << r.out << r.err;
}

TEST_F(Change, leading_dash_only_records_the_switch)
{
    alice.switch_gid = alice.switch_directory = 1;
    // The dash is not part of the name: the activity is recorded for ALPHA, while group, directory
    // and shell stay untouched even though both alice and ALPHA allow the switch.
    auto r = run({"-ALPHA", "pw-alpha"});
    EXPECT_EQ(r.out.find("CALL exec"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("set_group"), std::string::npos);
    EXPECT_EQ(r.out.find("chdir"), std::string::npos);
    auto acts = inst.activities();
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_STREQ(acts[0].project, "ALPHA");

    r = run({"-DEFAULT", "x"});
    EXPECT_NE(r.err.find("Project authorization error"), std::string::npos);
    EXPECT_EQ(inst.activities().size(), 1u);
}

TEST_F(Change, refusals_before_the_dialogue_still_give_a_shell)
{
    alice.switch_project = 0;
    auto r = run({"ALPHA", "pw-alpha"});
    EXPECT_NE(r.err.find("Project switching is disabled for this user"), std::string::npos);
    EXPECT_NE(r.out.find("CALL exec /bin/probe-shell [-]"), std::string::npos);

    // Switching is allowed again so that the accounting flag is what causes the next refusal.
    alice.switch_project = 1;
    alice.project_accounting = 0;
    r = run({"ALPHA", "pw-alpha"});
    EXPECT_NE(r.err.find("Project accounting disabled for this user"), std::string::npos);

    inst.setup.project_accounting = 0;
    r = run({"ALPHA", "pw-alpha"});
    EXPECT_NE(r.err.find("Project accounting disabled"), std::string::npos);
    EXPECT_NE(r.out.find("CALL drop"), std::string::npos);
    EXPECT_TRUE(inst.activities().empty());
}

TEST_F(Change, project_without_switching_reverts_group_and_directory)
{
    alice.switch_gid = alice.switch_directory = 1;
    // PLAIN sets only the revert flags, so the command goes to group 100 and /home/alice instead
    // of a project group or directory.
    const auto r = run({"PLAIN", "pw-plain"});
    EXPECT_NE(r.out.find("CALL set_group 100"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("CALL chdir /home/alice"), std::string::npos);
}

TEST_F(Change, failed_directory_change_keeps_the_old_group)
{
    alice.switch_gid = alice.switch_directory = 1;
    sys.fail_chdir = 1;
    const auto r = run({"ALPHA", "pw-alpha"});
    EXPECT_NE(r.err.find("Error changing working directory to /projects/alpha"), std::string::npos) << r.err;
    // The expected gid is that of the test process, read at run time, so ALPHA's 4242 must not
    // survive the failed chdir. No activity may be recorded either.
    EXPECT_NE(r.out.find("CALL drop 1000 gid " + std::to_string(getgid())), std::string::npos) << r.out;
    EXPECT_TRUE(inst.activities().empty());
}

TEST_F(Change, without_shell_variable_the_standard_shell_starts)
{
    errno = ENOENT;  // what an earlier call may have left behind
    const auto r = run({"ALPHA", "pw-alpha"}, "", {});
    // The newline in the expected text pins the end of the message, so nothing may be appended
    // after "not set".
    EXPECT_NE(r.err.find("Unable to launch the shell - SHELL is not set\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("errno"), std::string::npos) << "no stale system error: " << r.err;
    EXPECT_NE(r.err.find("execing standard shell"), std::string::npos);
    EXPECT_NE(r.out.find("CALL exec /bin/sh [-]"), std::string::npos);
}

TEST_F(Change, switch_that_cannot_be_recorded_is_refused_under_the_old_group)
{
    alice.switch_gid = alice.switch_directory = 1;
    const std::string path = inst.data("A_activity.sys");
    struct {
        const char* what;
        // Serves twice: as the file's content before the run and as the content expected unchanged
        // afterwards.
        std::string before;
        mode_t mode;
        const char* message;
    } cases[] = {
        {"torn activity file", std::string(100, 'x'), 0660, "File A_activity.sys is damaged: record 1 is not whole"},
        {"activity file writable by others", "", 0666, "Refusing"},
    };
    for (const auto& c : cases) {
        vt::write_file(path, c.before);
        // Sets the exact mode whatever the umask, and replaces the mode left on the same path by
        // the previous case.
        chmod(path.c_str(), c.mode);
        const auto r = run({"ALPHA", "pw-alpha"});
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        // The closing newline keeps a gid from matching a longer one, as 100 would match inside
        // 1000.
        const auto to_project = r.out.find("CALL set_group 4242\n");
        const auto back = r.out.find("CALL set_group " + std::to_string(getgid()) + "\n");
        // Both positions are checked against npos because it is the largest value: a missing
        // `back` would otherwise satisfy the order test.
        EXPECT_TRUE(to_project != std::string::npos && back != std::string::npos && to_project < back)
            << c.what << ": the old group is put back: " << r.out;
        // Unlike the refusals before the dialogue, this one ends the command with status 4 instead
        // of giving a shell.
        EXPECT_EQ(r.out.find("CALL exec"), std::string::npos) << c.what << ": no shell";
        EXPECT_EQ(r.out.find("CALL drop"), std::string::npos) << c.what;
        EXPECT_EQ(r.status, 4) << c.what;
        EXPECT_EQ(vt::read_file(path), c.before) << c.what;
    }
}

TEST_F(Change, unknown_user_is_not_added)
{
    sys.pw.name = "stranger";
    // With no record for "stranger", the default user's flags decide, so both must be on for the
    // switch to pass.
    inst.default_user.project_accounting = 1;
    inst.default_user.switch_project = 1;
    const auto r = run({"ALPHA", "pw-alpha"});
    EXPECT_NE(r.out.find("ENV VELOR_CURRPROJ=ALPHA"), std::string::npos) << r.out << r.err;
    int fd = ::open(inst.data("A_uaf.sys").c_str(), O_RDONLY);
    // Zeroed first, so the name is the only field filled in for the lookup, which must find no
    // record after the run.
    uaf_record key{};
    std::snprintf(key.user, sizeof key.user, "stranger");
    EXPECT_EQ(velor_read_eq_uaf(fd, &key, UAF_MATCH_ALL), VELOR_ER_RNF);
    ::close(fd);
}

TEST_F(Change, failed_privilege_drop_never_starts_a_shell)
{
    sys.fail_drop = 1;
    const auto r = run({"ALPHA", "pw-alpha"});
    EXPECT_NE(r.err.find("Error setting effective UID"), std::string::npos);
    EXPECT_EQ(r.out.find("CALL exec"), std::string::npos);
    // The command still reaches its wait call after the failed drop, but must not go on to exec.
    EXPECT_NE(r.out.find("CALL wait 10"), std::string::npos);
}

}  // namespace
