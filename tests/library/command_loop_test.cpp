// The command loop as a black box, through the probe interpreter: command-line
// mode, the prompt and continuation lines, over-long lines, the exit verbs
// and end of input, read errors, and interrupts while a command runs.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support.h"

namespace {

std::string probe() { return vt::build_bin("cmdloop_probe"); }

std::map<std::string, std::string> probe_env(const vt::temp_home& home)
{
    auto env = home.env();
    env["TERM"] = "dumb";
    return env;
}

// Drops the notice that a home without a message bundle prints once.
std::string strip_info(std::string out)
{
    const std::string info = "INFO: unable to load resource bundle\n";
    for (std::size_t at; (at = out.find(info)) != std::string::npos;) out.erase(at, info.size());
    return out;
}

std::string plain(const char* sev, const char* name, const std::string& text)
{
    return std::string("%KELP-") + sev + "-" + name + ", " + text + "\n";
}

// A probe run that the test talks to line by line and can interrupt.
class session {
public:
    session(const vt::temp_home& home, const std::vector<std::string>& args, bool ignore_sigint = false,
            bool stdin_directory = false)
    {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
        std::vector<std::string> envs;
        for (const auto& [k, v] : probe_env(home)) envs.push_back(k + "=" + v);
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* v = getenv(keep)) envs.push_back(std::string(keep) + "=" + v);
        const std::string path = probe();
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            if (stdin_directory) {
                int d = open("/", O_RDONLY | O_DIRECTORY);
                dup2(d, 0);
            } else {
                dup2(in[0], 0);
            }
            dup2(out[1], 1);
            dup2(err[1], 2);
            signal(SIGINT, ignore_sigint ? SIG_IGN : SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(path.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        signal(SIGPIPE, SIG_IGN);
    }
    ~session()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            finish();
        }
    }

    void send(const std::string& text) { ASSERT_EQ(write(in_, text.data(), text.size()), (ssize_t)text.size()); }

    // Reads standard output until it holds text for the n-th time (5 seconds at most).
    bool wait_for(const std::string& text, int n = 1)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (count(text) < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buf[4096];
            ssize_t k = read(out_, buf, sizeof buf);
            if (k <= 0) {
                close(out_);
                out_ = -1;
            } else {
                out.append(buf, static_cast<std::size_t>(k));
            }
        }
        return true;
    }

    int count(const std::string& text) const
    {
        int n = 0;
        for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++n;
        return n;
    }

    void interrupt() { kill(pid_, SIGINT); }
    void send_signal(int sig) { kill(pid_, sig); }

    // Closes standard input, reads what is left and returns the exit status
    // (128 + signal number when a signal ended the probe).
    int finish()
    {
        if (in_ >= 0) close(in_);
        in_ = -1;
        char buf[4096];
        ssize_t k;
        while (out_ >= 0 && (k = read(out_, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(k));
        while (err_ >= 0 && (k = read(err_, buf, sizeof buf)) > 0) err.append(buf, static_cast<std::size_t>(k));
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
        out_ = err_ = -1;
        int st = 0;
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
        if (WIFEXITED(st)) return WEXITSTATUS(st);
        if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
        return -1;
    }

    std::string out, err;

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
};

TEST(CommandLoop, CommandLineRunsOnceAndExitsWithItsStatus)
{
    vt::temp_home home(false);
    auto r = vt::run(probe(), {"status", "3"}, probe_env(home), "status 9\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(strip_info(r.out), "status 3\n");

    // The arguments are joined by single blanks.
    r = vt::run(probe(), {"show", "a", "b  c"}, probe_env(home));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(strip_info(r.out), "show [a b  c]\n");

    // A command that does not parse ends the program with the parser's code.
    r = vt::run(probe(), {"frob"}, probe_env(home));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, plain("E", "CMDUNKNOWN", "Unknown command"));

    // A continuation of a command-line command is read from standard input.
    r = vt::run(probe(), {"show", "a", "-"}, probe_env(home), "b\n");
    EXPECT_EQ(strip_info(r.out), "_SELECT>  show [a  b]\n");
}

TEST(CommandLoop, PromptContinuationAndExitStatus)
{
    vt::temp_home home(false);
    auto r = vt::run(probe(), {}, probe_env(home), "show x\nshow a -\nb\\\nc\nstatus 0x05000602\nfrob\nquit\n");
    EXPECT_EQ(strip_info(r.out),
              "SELECT>  show [x]\n"
              "SELECT>  _SELECT>  _SELECT>  show [a  b c]\n"
              "SELECT>  status 0x05000602\n"
              "SELECT>  SELECT>  ");
    EXPECT_EQ(r.err, plain("E", "CMDUNKNOWN", "Unknown command"));
    EXPECT_EQ(r.status, 2);  // quit: the status of the failed parse before it

    struct {
        const char* input;
        int status;
    } const endings[] = {
        {"exit\n", 0},  // nothing ran before
        {"", 0},        // end of input at once
        {"status 3\nbye\n", 3},
        {"status 3\nexit\n", 3},
        {"status 3\n\n", 3},        // an empty line is dropped; then end of input
        {"status 3\nstatus 7", 7},  // a last line without its newline still counts
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.input);
        r = vt::run(probe(), {}, probe_env(home), e.input);
        EXPECT_EQ(r.status, e.status);
        EXPECT_EQ(r.err, "");
    }
    // A command that does not parse fails the script that piped it in,
    // unless a later command runs.
    const struct {
        const char* input;
        int status;
    } parse_failures[] = {
        {"status 1\nfrob\n", 2},
        {"status 1\nfrob\nquit\n", 2},
        {"frob\nstatus 1\n", 1},
        {"status 1\nfrob\n\n", 2},  // the empty line after it changes nothing
    };
    for (const auto& e : parse_failures) {
        SCOPED_TRACE(e.input);
        r = vt::run(probe(), {}, probe_env(home), e.input);
        EXPECT_EQ(r.status, e.status);
    }
    // End of input prints a newline after the prompt.
    r = vt::run(probe(), {}, probe_env(home), "");
    EXPECT_EQ(strip_info(r.out), "SELECT>  \n");
}

TEST(CommandLoop, PromptedParameter)
{
    vt::temp_home home(false);
    auto r = vt::run(probe(), {}, probe_env(home), "status\n4\nstatus\n\nexit\n");
    EXPECT_EQ(strip_info(r.out), "SELECT>  Code: status 4\nSELECT>  Code: SELECT>  ");
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "");
}

TEST(CommandLoop, OverlongLineIsReportedAndTheLoopGoesOn)
{
    vt::temp_home home(false);
    const std::string input =
        std::string(600, 'x') + "\nshow ok\n" + std::string(1500, 'y') + "\nshow " + std::string(500, 'z') + "\n";
    auto r = vt::run(probe(), {}, probe_env(home), input);
    EXPECT_EQ(strip_info(r.out),
              "SELECT>  SELECT>  show [ok]\nSELECT>  SELECT>  show [" + std::string(500, 'z') + "]\nSELECT>  \n");
    const std::string msg = plain("E", "BUFTOSMALL", "Buffer too small for input");
    EXPECT_EQ(r.err, msg + msg);
    EXPECT_EQ(r.status, 1);
}

TEST(CommandLoop, ReadErrorAtThePromptEndsTheProgram)
{
    vt::temp_home home(false);
    session s(home, {}, false, true);
    EXPECT_EQ(s.finish(), 4);  // VELOR_ER_IOERROR is fatal
    EXPECT_EQ(strip_info(s.out), "SELECT>  ");
    EXPECT_EQ(s.err, plain("F", "IOERROR", "IO error returned from C routine - gets()"));
}

TEST(CommandLoop, InterruptsReturnToThePrompt)
{
    vt::temp_home home(false);
    session s(home, {});
    s.send("status 5\n");
    ASSERT_TRUE(s.wait_for("SELECT>  ", 2));
    for (int i = 1; i <= 2; ++i) {
        s.send("wait\n");
        ASSERT_TRUE(s.wait_for("waiting", i));
        s.interrupt();
        ASSERT_TRUE(s.wait_for("interrupted\nSELECT>  ", i)) << s.out;
    }
    // A read inside a command is cut short by the interrupt.
    s.send("read\n");
    ASSERT_TRUE(s.wait_for("Answer: "));
    s.interrupt();
    ASSERT_TRUE(s.wait_for("SELECT>  ", 5)) << s.out;
    s.send("exit\n");
    // The interrupted commands left no status: exit gives the one before them.
    EXPECT_EQ(s.finish(), 5);
    EXPECT_EQ(strip_info(s.out),
              "SELECT>  status 5\n"
              "SELECT>  waiting\ninterrupted\n"
              "SELECT>  waiting\ninterrupted\n"
              "SELECT>  Answer: \nread 05000602 []\n"
              "SELECT>  ");
    EXPECT_EQ(s.err, "");
}

TEST(CommandLoop, InterruptedCommandLineCommandIsNotRunAgain)
{
    vt::temp_home home(false);
    session s(home, {"wait"});
    ASSERT_TRUE(s.wait_for("waiting"));
    s.interrupt();
    EXPECT_EQ(s.finish(), 128 + SIGINT);
    EXPECT_EQ(strip_info(s.out), "waiting\ninterrupted\n");
}

// An interrupt that comes once the command's work is committed leaves it
// its own exit status.
TEST(CommandLoop, CommandInterruptedAfterItsCommitEndsWithItsStatus)
{
    vt::temp_home home(false);
    session s(home, {"commit"});
    ASSERT_TRUE(s.wait_for("waiting"));
    s.interrupt();
    EXPECT_EQ(s.finish(), 1);
    EXPECT_EQ(strip_info(s.out), "waiting\ninterrupted\n");
}

// A command whose files are in place may hold the signals that would end
// the program: one that comes then waits for the command's end, and the
// program ends with the command's status, not as killed. At the prompt,
// after a command that held them and saw none come, they are let through
// again.
TEST(CommandLoop, EndingSignalsWaitForTheEndOfACommandThatHoldsThem)
{
    vt::temp_home home(false);
    for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        session s(home, {"hold", "1"});
        ASSERT_TRUE(s.wait_for("waiting"));
        s.send_signal(sig);
        EXPECT_EQ(s.finish(), 1);
        EXPECT_EQ(strip_info(s.out), "waiting\ndone\n");
    }
    {
        SCOPED_TRACE("at the prompt, a signal that came");
        session s(home, {});
        ASSERT_TRUE(s.wait_for("SELECT>  "));
        s.send("hold 1\n");
        ASSERT_TRUE(s.wait_for("waiting"));
        s.send_signal(SIGTERM);
        EXPECT_EQ(s.finish(), 1);
        EXPECT_EQ(strip_info(s.out), "SELECT>  waiting\ndone\n");  // no prompt after it
    }
    {
        SCOPED_TRACE("at the prompt, none came");
        session s(home, {});
        ASSERT_TRUE(s.wait_for("SELECT>  "));
        s.send("hold 0\n");
        ASSERT_TRUE(s.wait_for("SELECT>  ", 2));
        s.send("wait 5\n");
        ASSERT_TRUE(s.wait_for("waiting", 2));
        s.send_signal(SIGTERM);
        EXPECT_EQ(s.finish(), 128 + SIGTERM);
    }
}

TEST(CommandLoop, IgnoredInterruptStaysIgnored)
{
    vt::temp_home home(false);
    session s(home, {"wait", "1"}, true);
    ASSERT_TRUE(s.wait_for("waiting"));
    s.interrupt();
    EXPECT_EQ(s.finish(), 1);
    EXPECT_EQ(strip_info(s.out), "waiting\ndone\n");
}

TEST(CommandLoop, InterruptAtThePromptKeepsItsInheritedEffect)
{
    vt::temp_home home(false);
    session s(home, {});
    ASSERT_TRUE(s.wait_for("SELECT>  "));
    s.interrupt();
    EXPECT_EQ(s.finish(), 128 + SIGINT);
}

}  // namespace
