// A project password given with the command is kept from other eyes: one
// typed at the program's prompt leaves no copy in memory once the command
// is done (a core taken at the next prompt holds none), and one given on
// the shell's command line is blanked in the process's arguments, which
// every local user can read in /proc/PID/cmdline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "permit_fixture.h"
#include "velor/password.h"
#include "prompt_session.h"

namespace {

namespace fs = std::filesystem;

class PermitSecret : public pt::PermitHome {
protected:
    // The contents of the cores in the home's directory (removed).
    std::string take_cores()
    {
        std::string all;
        for (const auto& e : fs::directory_iterator(home.path()))
            if (e.path().filename().string().rfind("core", 0) == 0) {
                all += vt::read_file(e.path().string());
                fs::remove(e.path());
            }
        return all;
    }
};

TEST_F(PermitSecret, APasswordTypedAtThePromptIsNotInACoreAtTheNextPrompt)
{
    create_files();
    const std::string secret = "Typed7Secret";
    std::vector<std::string> envs;
    for (const auto& [k, v] : home.env()) envs.push_back(k + "=" + v);
    const std::string bin = vt::build_bin("A_permit");
    // The commands come on a pipe that stays open, so the program then
    // waits at its prompt; the terminal shows what it writes.
    const std::string typed = "add /project pz /gid=4444 /password=" + secret + "\nident\n";
    std::string seen;
    const bool core = vt::core_when_quit_at(
        home.path(), "version",
        [&] {
            int in[2];
            if (pipe(in) != 0 || write(in[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
                _exit(92);
            dup2(in[0], STDIN_FILENO);
            std::vector<char*> argv{const_cast<char*>("A_permit"), nullptr};
            std::vector<char*> envp;
            for (std::string& e : envs) envp.push_back(e.data());
            envp.push_back(nullptr);
            execve(bin.c_str(), argv.data(), envp.data());
        },
        &seen);
    ASSERT_NE(seen.find("successfully added"), std::string::npos) << seen;
    if (!core) GTEST_SKIP() << "this system makes no core at the command prompt";
    const std::string dump = take_cores();
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(dump.find(secret), std::string::npos) << "the typed password is in the core";
    // The command still did its work with the password.
    EXPECT_EQ(record("pz", true).gid, 4444);
}

// The argument memory of a running process, as other users read it.
std::string cmdline_of(pid_t pid) { return vt::read_file("/proc/" + std::to_string(pid) + "/cmdline"); }

TEST_F(PermitSecret, APasswordOnTheCommandLineIsBlankedInTheArguments)
{
    create_files();
    ASSERT_EQ(permit({"add", "/project", "pq1", "/gid=4445"}).status % 2, 1);
    const std::string secret = "Shell9Secret";
    for (const std::string& given :
         {"/password=" + secret, "/PASSW = \"" + secret + "\"", "/gid=4445/password=" + secret + "/grp1=abc"}) {
        SCOPED_TRACE(given);
        // A pattern makes the command ask about each record: the process
        // then waits with its command read.
        vt::session s(vt::build_bin("A_permit"), {"modify", "/project", "pq*", given}, home.env());
        ASSERT_TRUE(s.wait_for("pq1: Modify ? [n]: ")) << s.finish();
        const std::string args = cmdline_of(s.pid());
        EXPECT_NE(args.find("pq*"), std::string::npos) << args;
        EXPECT_EQ(args.find(secret), std::string::npos) << args;
        s.send("y");
        const vt::run_result r = s.finish();
        EXPECT_EQ(r.status % 2, 1) << r;
        EXPECT_TRUE(velor_password_check(record("pq1", true).password, secret)) << r;
        ASSERT_EQ(permit({"modify", "/project", "pq1", "/password=other"}).status % 2, 1);
    }
}

}  // namespace
