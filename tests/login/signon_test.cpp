// The login command's flow with the privileged calls replaced: shells,
// environment, activity records, group and directory, and its refusals.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "login_fixture.h"
#include "login_input.h"
#include "signon.h"
#include "velor/command.h"

namespace {

using lt::count;

// Each test edits the records, the fake system or alice, runs login_main through login() or
// lt::run, and then searches the captured text. The replaced calls show up there as "CALL ..."
// lines and the shell's environment as "ENV ..." lines, so the order of two calls is the order of
// their positions in r.out.
class Signon : public ::testing::Test {
protected:
    lt::installation inst;
    lt::fake_system sys;
    // Kept apart from inst.records so that a test can change her fields until the moment login()
    // writes her.
    uaf_user_record alice = lt::installation::user("alice");

    void SetUp() override
    {
        std::snprintf(alice.shell, sizeof alice.shell, "/bin/probe-shell");
        auto alpha = lt::installation::project("ALPHA", "pw-alpha");
        // ALPHA has a password, a group and a directory of its own. The tests that expect the
        // group switch also set alice's own switch_gid.
        alpha.switch_gid = 1;
        alpha.gid = 4242;
        alpha.switch_directory = 1;
        std::snprintf(alpha.directory, sizeof alpha.directory, "/projects/alpha");
        inst.records.push_back(alpha);
        // Created without a password, so a test that is not about passwords signs on with the
        // single input line "FREE".
        inst.records.push_back(lt::installation::project("FREE"));
        inst.pairs = {{"alice", "FREE"}};
    }

    // A caller that passes extra replaces the whole default map, TERM included, and must name TERM
    // again if the login needs it.
    vt::run_result login(const std::string& input, std::vector<std::string> args = {"-A_signon"},
                         std::map<std::string, std::string> extra = {{"TERM", "vt100"}})
    {
        // alice is in the list only while it is written. A second login() in the same test then
        // writes her changed fields without leaving a duplicate record behind.
        inst.records.push_back(alice);
        inst.write();
        inst.records.pop_back();
        auto env = inst.home.env();
        for (auto& [k, v] : extra) env[k] = v;
        return lt::run({login_main, std::move(args), env, input, &sys});
    }
};

TEST_F(Signon, accepted_login_switches_group_and_directory_records_and_starts_the_shell)
{
    alice.switch_gid = 1;
    alice.switch_directory = 1;
    const auto r = login("ALPHA\npw-alpha\n");
    EXPECT_NE(r.out.find("CALL set_group 4242"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("CALL chdir /projects/alpha"), std::string::npos);
    const auto groups = r.out.find("CALL init_groups alice 100");
    const auto drop = r.out.find("CALL drop");
    // Each argument stands in its own brackets, the first being the name the shell is started
    // under.
    const auto exec = r.out.find("CALL exec /bin/probe-shell [-A_signon]");
    ASSERT_NE(exec, std::string::npos);
    // npos is the largest value, so a missing init_groups or drop line fails this comparison as
    // well. The order matters because a process that has given up its privileges can no longer set
    // its group list.
    EXPECT_TRUE(groups < drop && drop < exec) << "groups, then ids, then the shell";
    EXPECT_NE(r.out.find("ENV VELOR_CURRPROJ=ALPHA"), std::string::npos);
    EXPECT_NE(r.out.find("ENV SHELL=/bin/probe-shell"), std::string::npos);
    EXPECT_NE(r.out.find("CALL new_process_group"), std::string::npos);

    const auto acts = inst.activities();
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].activity_type, VELOR_ACT_LOGIN);
    EXPECT_EQ(acts[0].uid, 1000);
    // The record carries the project's group 4242, the one switched to, and not the 100 that
    // init_groups was given.
    EXPECT_EQ(acts[0].gid, 4242);
    EXPECT_STREQ(acts[0].project, "ALPHA");
}

TEST_F(Signon, shell_style_follows_how_the_command_was_called)
{
    // By its own name without arguments: a fresh login shell.
    auto r = login("FREE\n", {"/usr/bin/A_signon"});
    // The newline in the pattern shows that "[-]" is the whole argument list: the path of the
    // command is not passed on.
    EXPECT_NE(r.out.find("CALL exec /bin/probe-shell [-]\n"), std::string::npos) << r.out;
    // A csh keeps the process group.
    std::snprintf(alice.shell, sizeof alice.shell, "/bin/tcsh");
    // This second login() writes alice again, now with the csh, so the change above takes effect.
    r = login("FREE\n", {"-tcsh"});
    EXPECT_NE(r.out.find("CALL exec /bin/tcsh [-tcsh]"), std::string::npos);
    EXPECT_EQ(r.out.find("new_process_group"), std::string::npos);
}

TEST_F(Signon, remote_command_and_inherited_project_skip_the_dialogue)
{
    // The map given here has no TERM and the input is empty, so a login that tried to ask for a
    // project would have neither a terminal type nor an answer.
    auto r = login("", {"-sh", "-c", "ls"}, {{"VELOR_CURRPROJ", "OLD"}});  // no TERM
    EXPECT_NE(r.out.find("CALL exec /bin/probe-shell [-sh] [-c] [ls]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ENV VELOR_CURRPROJ=OLD"), std::string::npos);
    EXPECT_EQ(r.out.find("Enter project"), std::string::npos);

    r = login("", {"-sh"}, {{"TERM", "vt100"}, {"VELOR_CURRPROJ", "OLD"}});
    EXPECT_EQ(r.out.find("Enter project"), std::string::npos);
    EXPECT_NE(r.out.find("ENV VELOR_CURRPROJ=OLD"), std::string::npos);
    // Covers both runs above: a project taken over from the environment leaves no activity record
    // here.
    EXPECT_TRUE(inst.activities().empty());

    // Called by name inside a login: a project is chosen anew.
    r = login("FREE\n", {"A_signon"}, {{"TERM", "vt100"}, {"VELOR_CURRPROJ", "OLD"}});
    EXPECT_NE(r.out.find("ENV VELOR_CURRPROJ=FREE"), std::string::npos) << r.out;
    // The activity file is kept between the runs of a test, so a count of 1 means that only this
    // third login was recorded.
    EXPECT_EQ(inst.activities().size(), 1u);
}

TEST_F(Signon, batch_login_takes_the_inherited_project_only_when_it_needs_no_password)
{
    // HOME is what the login falls back on when the inherited project is turned down. The input is
    // empty in each case, so nothing can be asked.
    alice.default_project = 1;
    std::snprintf(alice.defproject, sizeof alice.defproject, "HOME");
    const std::map<std::string, std::string> batch = {{"ENVIRONMENT", "BATCH"}, {"QSUB_REQID", "4711.host"}};
    struct {
        const char* given;
        const char* charged;
    } cases[] = {
        {"FREE", "FREE"},    // exists, no password, pair allows it
        {"ALPHA", "HOME"},   // needs a password
        {"NOSUCH", "HOME"},  // does not exist
        {"FR EE", "HOME"},   // fails the name test
    };
    for (const auto& c : cases) {
        auto env = batch;
        env["VELOR_CURRPROJ"] = c.given;
        // Starts each case without activity records, so that the size of 1 below counts this login
        // alone.
        std::remove(inst.data("A_activity.sys").c_str());
        const auto r = login("", {"-sh", "-c", "job"}, env);
        // The newline after the name makes the match exact: a longer name with the same beginning
        // would not pass.
        EXPECT_NE(r.out.find(std::string("ENV VELOR_CURRPROJ=") + c.charged + "\n"), std::string::npos)
            << c.given << r.out << r.err;
        const auto acts = inst.activities();
        ASSERT_EQ(acts.size(), 1u) << c.given;
        EXPECT_EQ(acts[0].activity_type, VELOR_ACT_BATCH_LOGIN);
        // In a batch login the line_speed field holds the number at the front of the request id:
        // "4711.host" gives 4711.
        EXPECT_EQ(acts[0].line_speed, 4711);
        EXPECT_STREQ(acts[0].project, c.charged);
        EXPECT_EQ(r.out.find("set_group"), std::string::npos);
    }
}

TEST_F(Signon, project_accounting_off_sets_an_empty_project_and_records_nothing)
{
    alice.project_accounting = 0;
    const auto r = login("");
    // The newline right after the equals sign shows that the variable is set but empty, not
    // missing.
    EXPECT_NE(r.out.find("ENV VELOR_CURRPROJ=\n"), std::string::npos) << r.out;
    EXPECT_TRUE(inst.activities().empty());
}

TEST_F(Signon, unknown_user_is_added_from_the_default_user)
{
    // The name the system reports for the caller, for which the fixture writes no user record.
    sys.pw.name = "newcomer";
    // The new user takes this setting over, so no project is asked for and the empty input is
    // enough.
    inst.default_user.project_accounting = 0;
    const auto r = login("");
    EXPECT_NE(r.out.find("CALL exec /bin/sh"), std::string::npos) << r.out << r.err;
    int fd = ::open(inst.data("A_uaf.sys").c_str(), O_RDONLY);
    // The key names only the user and leaves the rest zero. Finding it shows that the login wrote
    // the new record to the file and did not just use it in memory.
    uaf_record key{};
    std::snprintf(key.user, sizeof key.user, "newcomer");
    EXPECT_EQ(velor_read_eq_uaf(fd, &key, UAF_MATCH_ALL), VELOR_ER_NORMAL);
    ::close(fd);
}

TEST_F(Signon, refusal_gives_no_shell_and_no_record)
{
    // Each wrong password leads back to the project prompt, so one try takes two lines: ALPHA with
    // x, then y, then z. The third failure ends the login.
    const auto r = login("ALPHA\nx\nALPHA\ny\nALPHA\nz\n");
    EXPECT_EQ(r.out.find("CALL exec"), std::string::npos) << r.out;
    // The refusal comes before the privileges are given up, so neither of the two later steps may
    // appear.
    EXPECT_EQ(r.out.find("CALL drop"), std::string::npos);
    EXPECT_NE(r.out.find("CALL wait 5"), std::string::npos);
    EXPECT_TRUE(inst.activities().empty());
    EXPECT_NE(r.err.find("Retry count exceeded"), std::string::npos);
}

// The command's messages come from the installation's own bundle, which
// the reduced environment of the command would not name by itself.
TEST_F(Signon, messages_come_from_the_installed_bundle)
{
    // Looked for in both streams joined together, so it is found whichever one carries it.
    const std::string notice = "unable to load resource bundle";
    auto r = login("ALPHA\nx\nALPHA\ny\nALPHA\nz\n");
    EXPECT_EQ((r.out + r.err).find(notice), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("Retry count exceeded"), std::string::npos) << r.err;
    // The counter-check: with the bundle gone the same login must print the notice, which proves
    // that its absence above means the bundle was loaded.
    std::filesystem::remove_all(inst.home.help() + "/kelpulcol");
    r = login("ALPHA\nx\nALPHA\ny\nALPHA\nz\n");
    EXPECT_NE((r.out + r.err).find(notice), std::string::npos) << r.out << r.err;
}

// At the end of its input the dialogue ends: neither the project nor the
// password prompt is asked again, and the refusal is told once.
TEST_F(Signon, end_of_input_ends_the_dialogue_at_once)
{
    // The empty input ends at the project prompt, "ALPHA" with its newline at the password prompt.
    for (const char* input : {"", "ALPHA\n"}) {
        SCOPED_TRACE(input);
        const auto r = login(input);
        EXPECT_EQ(count(r.out, "Enter project"), 1) << r.out;
        // At most one and not exactly one, because the empty input never gets as far as the
        // password.
        EXPECT_LE(count(r.out, "Password:"), 1) << r.out;
        EXPECT_EQ(count(r.err, "Retry count exceeded"), 1) << r.err;
        EXPECT_LE(count(r.err, "end of file detected"), 1) << r.err;
        EXPECT_EQ(r.out.find("CALL exec /bin/probe-shell"), std::string::npos) << r.out;
        EXPECT_TRUE(inst.activities().empty());
    }
}

TEST_F(Signon, login_that_cannot_be_recorded_is_refused_under_the_old_group)
{
    alice.switch_gid = 1;
    // The 100 bytes are less than one activity record, which is why the message below speaks of
    // record 1.
    vt::write_file(inst.data("A_activity.sys"), std::string(100, 'x'));
    const auto r = login("ALPHA\npw-alpha\n");
    EXPECT_NE(r.err.find("File A_activity.sys is damaged: record 1 is not whole"), std::string::npos) << r.err;
    const auto to_project = r.out.find("CALL set_group 4242\n");
    // The group has already been switched when the record fails, so the login must set the
    // caller's own group again, and after the switch, not before it.
    const auto back = r.out.find("CALL set_group " + std::to_string(getgid()) + "\n");
    EXPECT_TRUE(to_project != std::string::npos && back != std::string::npos && to_project < back) << r.out;
    EXPECT_EQ(r.out.find("CALL exec"), std::string::npos);
    EXPECT_EQ(r.status, 4);
    // The damaged file must stay byte for byte as it was, with no new record added behind the
    // broken one.
    EXPECT_EQ(vt::read_file(inst.data("A_activity.sys")), std::string(100, 'x'));
}

TEST_F(Signon, super_user_still_gets_the_standard_shell_after_a_failure)
{
    sys.pw.uid = 0;
    // The missing setup file is the failure meant here. Only A_uaf.sys is written below, and
    // login() is not used, so that the setup file stays away.
    std::remove(inst.data("A_config.sys").c_str());
    inst.records.push_back(alice);
    inst.write_records(inst.data("A_uaf.sys"));
    inst.records.pop_back();
    auto env = inst.home.env();
    const auto r = lt::run({login_main, {"-A_signon"}, env, "", &sys});
    EXPECT_NE(r.err.find("Root account allowed to login"), std::string::npos) << r.err;
    // alice's record names /bin/probe-shell. Getting /bin/sh shows that the emergency login does
    // not depend on the user's record.
    EXPECT_NE(r.out.find("CALL exec /bin/sh [-A_signon]"), std::string::npos) << r.out;
}

TEST_F(Signon, failed_group_list_ends_the_login)
{
    sys.fail_init_groups = 1;
    const auto r = login("FREE\n");
    EXPECT_NE(r.err.find("Error initializing group access list for user - alice"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("CALL exec"), std::string::npos);
    // The group list is set before the ids are dropped, so a failure there must stop the login
    // ahead of both later calls.
    EXPECT_EQ(r.out.find("CALL drop"), std::string::npos);
}

TEST_F(Signon, failed_shell_falls_back_to_the_standard_shell)
{
    sys.fail_exec = 1;
    const auto r = login("FREE\n");
    EXPECT_NE(r.err.find("Unable to launch the shell - /bin/probe-shell"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Standard shell being executed"), std::string::npos);
    // The standard shell is started under the same name, -A_signon, that the failed shell was to
    // have.
    EXPECT_NE(r.out.find("CALL exec /bin/sh [-A_signon]"), std::string::npos);
}

TEST_F(Signon, untrusted_installation_is_refused_and_nothing_recorded)
{
    // The installation is written once for all cases. Each case spoils one thing in place and puts
    // it back, so the cases do not depend on their order.
    inst.records.push_back(alice);
    inst.write();
    inst.records.pop_back();
    const std::string data = inst.home.data();
    struct {
        const char* what;
        std::function<void()> spoil;
        std::function<void()> mend;
    } cases[] = {
        {"data directory writable by all", [&] { chmod(data.c_str(), 0777); }, [&] { chmod(data.c_str(), 0755); }},
        {"authorization file writable by others", [&] { chmod(inst.data("A_uaf.sys").c_str(), 0646); },
         [&] { chmod(inst.data("A_uaf.sys").c_str(), 0644); }},
        {"setup file a symbolic link",
         [&] {
             // The file's content stays the same and is still reachable through the link, so only
             // the link itself can cause the refusal.
             rename(inst.data("A_config.sys").c_str(), inst.home.file("etc/A_config.sys").c_str());
             symlink(inst.home.file("etc/A_config.sys").c_str(), inst.data("A_config.sys").c_str());
         },
         [&] {
             unlink(inst.data("A_config.sys").c_str());
             rename(inst.home.file("etc/A_config.sys").c_str(), inst.data("A_config.sys").c_str());
         }},
    };
    auto env = inst.home.env();
    env["TERM"] = "vt100";
    for (auto& c : cases) {
        c.spoil();
        const auto r = lt::run({login_main, {"-A_signon"}, env, "FREE\n", &sys});
        // Mended before the checks, so that the activity records are read from, and the next case
        // starts with, an installation in order.
        c.mend();
        EXPECT_NE(r.err.find("Refusing"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.out.find("CALL exec"), std::string::npos) << c.what;
        EXPECT_TRUE(inst.activities().empty()) << c.what;
    }
}

// The password prompt under a pseudo-terminal: echo is off while it waits
// and back on after the answer, and after an interrupt.
bool echo_on(int fd)
{
    termios t{};
    // A failed tcgetattr counts as echo off, so a true result also shows that the terminal could
    // be read.
    return tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO);
}

TEST(PasswordPrompt, echo_is_off_while_asking_and_restored_after_answer_and_interrupt)
{
    for (bool interrupt : {false, true}) {
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(master);
            // A new session has no terminal, and only its leader can take one with TIOCSCTTY.
            // Without this the ^C byte sent below would raise no SIGINT in the child.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            char answer[33];
            const status_code st = login_read_line("Password:", answer, sizeof answer, true);
            std::printf("GOT[%s] %s\n", answer, st == VELOR_ER_NORMAL ? "ok" : "fail");
            // _exit does not flush stdio, so the line would be lost without this. _exit itself
            // keeps the child from running the exit handlers of the test program.
            std::fflush(stdout);
            _exit(0);
        }
        std::string seen = vt::read_until(master, "Password: ");
        ASSERT_NE(seen.find("Password: "), std::string::npos);
        // The prompt's text alone does not show that the child has reached its read, so it gets a
        // moment to do so.
        usleep(100000);
        EXPECT_FALSE(echo_on(slave)) << "echo off while asking";
        if (interrupt) {
            ASSERT_EQ(write(master, "\x03", 1), 1);
        } else {
            ASSERT_EQ(write(master, "hush\n", 5), 5);
        }
        // An interrupted child dies inside the prompt and never prints GOT, so there is nothing to
        // read.
        if (!interrupt) seen = vt::read_until(master, "GOT[");
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(echo_on(slave)) << "echo restored, interrupted: " << interrupt;
        if (interrupt) {
            // The prompt has to restore the echo and then still let SIGINT end the process, not
            // return or exit normally.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
        } else {
            EXPECT_NE(seen.find("GOT[hush] ok"), std::string::npos);
            // An echoed newline comes back as "\r\n", so "hush\r\n" can only be the echo. The
            // child's own line has "]" after the word.
            EXPECT_EQ(seen.find("hush\r\n"), std::string::npos) << "the answer was not echoed";
        }
        close(master);
        close(slave);
    }
}

// The process state letter of pid ('T' when stopped), or 0.
char process_state(pid_t pid)
{
    const std::string stat = vt::read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may itself contain ") ", so the last one counts. In "812 (a)
    // b) T 1" it is at 9, and the letter at 11 is T.
    const auto at = stat.rfind(") ");
    return at == std::string::npos || at + 2 >= stat.size() ? 0 : stat[at + 2];
}

// Polls up to 100 times, 20 ms apart, about 2 seconds in all, then tests once more so that a
// change during the last sleep still counts.
template <typename Ready>
bool wait_for(Ready ready)
{
    for (int i = 0; i < 100; ++i) {
        if (ready()) return true;
        usleep(20000);
    }
    return ready();
}

status_code login_prompt(char* answer, std::size_t size) { return login_read_line("Password:", answer, size, true); }
status_code library_prompt(char* answer, std::size_t size) { return velor_get_input("Password:", answer, size, 1); }

// ^Z at either password prompt: the terminal has its echo back while the
// job is stopped, loses it again when the job resumes in the foreground,
// and the prompt is shown anew. The prompt runs in a job of its own under
// a session leader, as under a shell with job control (a process group
// with no parent in its session is never stopped).
TEST(PasswordPrompt, stop_restores_echo_and_resume_turns_it_off_again)
{
    struct {
        const char* name;
        status_code (*prompt)(char*, std::size_t);
    } prompts[] = {
        {"login prompt", login_prompt},
        {"library prompt", library_prompt},
    };
    for (const auto& p : prompts) {
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const pid_t leader = fork();
        ASSERT_GE(leader, 0);
        if (leader == 0) {
            close(master);
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            // The job inherits this. It calls tcsetpgrp from a background group, which would
            // otherwise stop it with SIGTTOU. Once in the foreground it goes back to the default.
            signal(SIGTTOU, SIG_IGN);
            const pid_t job = fork();
            if (job < 0) _exit(90);
            if (job == 0) {
                setpgid(0, 0);
                tcsetpgrp(slave, getpid());
                signal(SIGTTOU, SIG_DFL);
                dup2(slave, 0);
                dup2(slave, 1);
                dup2(slave, 2);
                std::setvbuf(stdin, nullptr, _IONBF, 0);
                // The test process has forked only the leader, so it learns the job's pid from
                // this line.
                std::printf("PID %d\n", static_cast<int>(getpid()));
                char answer[33];
                const status_code st = p.prompt(answer, sizeof answer);
                std::printf("GOT[%s] %s\n", answer, st == VELOR_ER_NORMAL ? "ok" : "fail");
                std::fflush(stdout);
                _exit(0);
            }
            // Done in the job and here, so the group exists whichever of the two runs first.
            setpgid(job, job);
            int status = 0;
            // Without WUNTRACED this returns only when the job ends, so the leader sleeps through
            // the stop and the resume.
            while (waitpid(job, &status, 0) < 0 && errno == EINTR) {}
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
        }
        close(slave);
        slave = -1;
        std::string seen = vt::read_until(master, "Password: ");
        ASSERT_NE(seen.find("Password: "), std::string::npos) << p.name << ": " << seen;
        const pid_t job = static_cast<pid_t>(std::atoi(seen.c_str() + seen.find("PID ") + 4));
        // atoi gives 0 when there are no digits, and kill with pid 0 would signal the test's own
        // process group.
        ASSERT_GT(job, 0);
        auto echo = [&] { return echo_on(master); };
        ASSERT_TRUE(wait_for([&] { return !echo(); })) << p.name << ": echo off while asking";

        kill(job, SIGTSTP);
        EXPECT_TRUE(wait_for([&] { return process_state(job) == 'T'; })) << p.name << ": stopped";
        // Looked at only once the state is T, so the echo must have been restored before the job
        // stopped.
        EXPECT_TRUE(echo()) << p.name << ": echo back on while stopped";

        kill(job, SIGCONT);
        EXPECT_TRUE(wait_for([&] { return !echo(); })) << p.name << ": echo off again on resuming";
        // seen is replaced, not extended, so this prompt can only be one printed after the resume.
        seen = vt::read_until(master, "Password: ");
        EXPECT_NE(seen.find("Password: "), std::string::npos) << p.name << ": the prompt is shown anew";

        ASSERT_EQ(write(master, "hush\n", 5), 5);
        seen = vt::read_until(master, "GOT[");
        // The first read may end right at "GOT[", so the rest of the line is read before it is
        // compared.
        seen += vt::read_until(master, "\n");
        int status = 0;
        waitpid(leader, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << p.name;
        EXPECT_NE(seen.find("GOT[hush] ok"), std::string::npos) << p.name << ": " << seen;
        EXPECT_EQ(seen.find("hush\r\n"), std::string::npos) << p.name << ": the answer was not echoed";
        EXPECT_TRUE(echo()) << p.name << ": echo on after the answer";
        close(master);
    }
}

}  // namespace
