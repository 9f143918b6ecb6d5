/*
 * Runs a program on three pipes and collects its output in result_ while a test talks to it. pump
 * does the reading for wait_for, ended_within and finish; output_full_within reads standard error
 * itself, so that standard output can fill up. A descriptor of -1 marks a closed pipe, and reaped_
 * records that the process has been waited for, after which its id must not be waited for or
 * killed again.
 */
#include "prompt_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace vt {

namespace {

// A program ended by a signal gives 128 plus the signal number, as in a shell: SIGKILL (9) becomes
// 137.
int decode(int st)
{
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

using clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting without limit.
int left_ms(clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

session::session(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env)
{
    vt::child_pipes p;
    pid_ = vt::spawn_piped(program, args, env, &p);
    in_ = p.in;
    out_ = p.out;
    err_ = p.err;
    // Without this, writing to a program that has already ended would kill the test process; now
    // write fails and send throws.
    signal(SIGPIPE, SIG_IGN);
}

session::~session()
{
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        int st = 0;
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
    }
    for (int fd : {in_, out_, err_})
        if (fd >= 0) close(fd);
}

bool session::pump(int timeout_ms)
{
    // poll skips an entry whose descriptor is -1, so one closed output does not disturb the wait
    // on the other.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    const int n = poll(fds, 2, timeout_ms);
    // A timeout or an interrupted poll is not the end of the output; callers check their own
    // deadline.
    if (n <= 0) return true;
    char buf[4096];
    for (int k = 0; k < 2; ++k) {
        int& fd = k == 0 ? out_ : err_;
        if (fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got > 0) {
            (k == 0 ? result_.out : result_.err).append(buf, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close(fd);
            fd = -1;
        }
    }
    return out_ >= 0 || err_ >= 0;
}

bool session::wait_for(const std::string& text, double timeout_s)
{
    const auto until = clock::now() + std::chrono::milliseconds(static_cast<long>(timeout_s * 1000));
    for (;;) {
        // The search comes before any reading, so text that arrived during an earlier wait is
        // found at once, and starting at seen_ keeps an old question from matching twice.
        const std::size_t at = result_.out.find(text, seen_);
        if (at != std::string::npos) {
            seen_ = at + text.size();
            return true;
        }
        if (left_ms(until) == 0 || !pump(left_ms(until))) return false;
    }
}

bool session::output_full_within(double timeout_s)
{
    const auto until = clock::now() + std::chrono::milliseconds(static_cast<long>(timeout_s * 1000));
    const int capacity = fcntl(out_, F_GETPIPE_SZ);
    if (capacity <= 0) return false;
    for (;;) {
        int queued = 0;
        // FIONREAD counts the unread bytes without taking them: a pipe of 65536 bytes counts as
        // full once 65536 are queued.
        if (ioctl(out_, FIONREAD, &queued) == 0 && queued >= capacity) return true;
        if (left_ms(until) == 0) return false;
        pollfd fd = {err_, POLLIN, 0};
        if (err_ >= 0 && poll(&fd, 1, 20) > 0) {
            char buf[4096];
            const ssize_t got = read(err_, buf, sizeof buf);
            if (got > 0) {
                result_.err.append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(err_);
                err_ = -1;
            }
        } else if (err_ < 0) {
            // With standard error closed there is nothing to poll, so this pause keeps the loop
            // from spinning.
            usleep(20000);
        }
    }
}

void session::send(const std::string& line)
{
    const std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("write to the session failed");
}

bool session::ended_within(double timeout_s)
{
    const auto until = clock::now() + std::chrono::milliseconds(static_cast<long>(timeout_s * 1000));
    for (;;) {
        int st = 0;
        const pid_t done = waitpid(pid_, &st, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            result_.status = decode(st);
            // What the program wrote before it ended is still in the pipes, so both are read to
            // their end.
            while (pump(1000)) {}
            return true;
        }
        if (left_ms(until) == 0) return false;
        // pump returns false at once when both outputs are closed, though the program may still
        // run; the sleep then paces the waitpid checks.
        if (!pump(std::min(left_ms(until), 20))) usleep(20000);
    }
}

run_result session::finish()
{
    // The program sees end of file if it asks for more input, instead of waiting for an answer.
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
    if (!reaped_) {
        // Reading must come before waitpid: a program blocked on a full pipe would never end.
        while (pump(-1)) {}
        int st = 0;
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
        reaped_ = true;
        result_.status = decode(st);
    }
    return result_;
}

beside_a_sleeping_reader write_beside_a_sleeping_reader(const std::string& program,
                                                        const std::vector<std::string>& report,
                                                        const std::vector<std::string>& writer,
                                                        const std::map<std::string, std::string>& env)
{
    beside_a_sleeping_reader r;
    session listing(program, report, env);
    r.filled = listing.output_full_within();
    if (!r.filled) {
        r.report = listing.finish();
        return r;
    }
    session other(program, writer, env);
    r.writer_at_once = other.ended_within(10);
    // A writer still waiting waits for the report, which waits for its
    // reader: the report is read first.
    r.report = listing.finish();
    r.writer = other.finish();
    return r;
}

}  // namespace vt
