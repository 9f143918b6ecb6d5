// Line input on a terminal: the no-echo read turns the terminal's echo off for
// the one read and back on after it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "velor/command.h"

namespace {

// Reads the terminal's output until it holds text at or after from (or the
// child has gone).
bool read_until(int master, std::string& out, const std::string& text, std::size_t from = 0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.find(text, from) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[256];
        const ssize_t k = read(master, buf, sizeof buf);
        if (k <= 0) return false;  // EIO once the child has closed the terminal
        out.append(buf, static_cast<std::size_t>(k));
    }
    return true;
}

// Runs one velor_get_input on a pseudo-terminal, typing answer after the
// prompt; returns what the terminal showed.
std::string read_on_terminal(int no_echo, const std::string& answer)
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        dup2(slave, 0);
        dup2(slave, 1);
        close(slave);
        char buf[64];
        const status_code st = velor_get_input("Password:", buf, sizeof buf, no_echo);
        termios t{};
        tcgetattr(0, &t);
        std::printf("[%s] %08x echo=%d\n", buf, st, (t.c_lflag & ECHO) ? 1 : 0);
        std::fflush(stdout);
        _exit(0);
    }
    close(slave);
    std::string out;
    if (read_until(master, out, "Password: ")) {
        if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) out += "write failed";
        if (read_until(master, out, "echo=")) read_until(master, out, "\n", out.find("echo="));
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    close(master);
    return out;
}

TEST(CommandInput, NoEchoReadUnderATerminal)
{
    // The typed text is not shown; a newline follows the answer; echo is back on.
    EXPECT_EQ(read_on_terminal(1, "secret\n"), "Password: \r\n[secret] 05002301 echo=1\r\n");
    // The same read with echo shows what was typed.
    EXPECT_EQ(read_on_terminal(0, "secret\n"), "Password: secret\r\n[secret] 05002301 echo=1\r\n");
    // An empty answer in no-echo mode also moves to a new line.
    EXPECT_EQ(read_on_terminal(1, "\n"), "Password: \r\n[] 05001d03 echo=1\r\n");
}

}  // namespace
