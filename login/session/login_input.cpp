/*
 * Reads one line from standard input into a caller's buffer, on request without echo, and reports
 * how the read ended as a status. login_read_line clears the buffer and prints the prompt, a
 * quiet_terminal guards the terminal for the length of read_line, and the result is judged only
 * after the guard is gone. The guard and the signal handler share the file-level variables, so one
 * quiet read at a time is the limit.
 */
#include "login_input.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <termios.h>
#include <unistd.h>
#include <openssl/crypto.h>

namespace {

// State the signal handler needs to put the terminal back.
termios saved_terminal{};
volatile sig_atomic_t echo_is_off = 0;
char* volatile pending_buffer = nullptr;
volatile std::size_t pending_size = 0;

constexpr int restored_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGALRM};
constexpr int held_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Keeps to tcsetattr, plain stores and raise, which a signal handler may use. What was typed so
// far is zeroed before the process dies. The signal is blocked while its own handler runs, so the
// raised one waits until the return.
void restore_and_die(int sig)
{
    if (echo_is_off) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    echo_is_off = 0;
    char* b = pending_buffer;
    for (std::size_t i = 0; b && i < pending_size; ++i) b[i] = 0;
    // The handler was installed to run once: the signal now takes its
    // default effect when the handler returns.
    raise(sig);
}

// Echo off for one read; every way out of the read puts it back.
class quiet_terminal {
public:
    quiet_terminal(char* buffer, std::size_t size)
    {
        // Input that is no terminal, such as a pipe, fails here: active_ stays false, no signal
        // action changes, and the read goes on as usual.
        if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
        pending_buffer = buffer;
        pending_size = size;
        struct sigaction act {};
        act.sa_handler = restore_and_die;
        act.sa_flags = SA_RESETHAND;
        sigemptyset(&act.sa_mask);
        for (std::size_t i = 0; i < std::size(restored_signals); ++i) {
            struct sigaction old {};
            sigaction(restored_signals[i], nullptr, &old);
            saved_actions_[i] = old;
            // A signal that was already ignored, as SIGHUP is under nohup, stays ignored.
            if (old.sa_handler != SIG_IGN) sigaction(restored_signals[i], &act, nullptr);
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        // A stop from the keyboard during the read would hand the terminal back to the calling
        // shell with echo still off.
        for (std::size_t i = 0; i < std::size(held_signals); ++i)
            sigaction(held_signals[i], &ignore, &held_actions_[i]);
        termios quiet = saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        // Set before the change, so that a signal arriving in between still restores the terminal;
        // restoring unchanged settings does no harm.
        echo_is_off = 1;
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) echo_is_off = 0;
        active_ = true;
    }
    ~quiet_terminal()
    {
        if (!active_) return;
        // The terminal goes first and the signal actions after it: until echo is back, a fatal
        // signal must still reach restore_and_die.
        if (echo_is_off) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        echo_is_off = 0;
        for (std::size_t i = 0; i < std::size(restored_signals); ++i)
            sigaction(restored_signals[i], &saved_actions_[i], nullptr);
        for (std::size_t i = 0; i < std::size(held_signals); ++i)
            sigaction(held_signals[i], &held_actions_[i], nullptr);
        pending_buffer = nullptr;
        pending_size = 0;
    }
    quiet_terminal(const quiet_terminal&) = delete;
    quiet_terminal& operator=(const quiet_terminal&) = delete;

private:
    bool active_ = false;
    struct sigaction saved_actions_[std::size(restored_signals)] {};
    struct sigaction held_actions_[std::size(held_signals)] {};
};

enum class line_end { line, eof, error };

// Reads up to the newline; *length counts every character of the line,
// those that did not fit too.
line_end read_line(char* buffer, std::size_t size, std::size_t* length)
{
    std::size_t n = 0;
    for (;;) {
        char c = 0;
        // One byte at a time, so nothing behind the newline is taken from a program that reads the
        // same descriptor later.
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0) {
            if (errno == EINTR) continue;
            return line_end::error;
        }
        if (got == 0) {
            if (n == 0) return line_end::eof;
            break;   // a last line without its newline is still a line
        }
        if (c == '\n') break;
        // Keeps room for the NUL but goes on counting. With size 4, "abcdef" stores "abc", puts
        // the NUL at index 3 and gives length 6; "ab" puts it at index 2.
        if (n + 1 < size) buffer[n] = c;
        ++n;
    }
    buffer[n + 1 < size ? n : size - 1] = '\0';
    *length = n;
    return line_end::line;
}

}  // namespace

// OPENSSL_cleanse is not optimized away, as a memset of a buffer that is not read again may be.
void login_wipe(void* buffer, std::size_t size) { OPENSSL_cleanse(buffer, size); }

status_code login_read_line(const char* prompt, char* buffer, std::size_t size, bool no_echo)
{
    if (!buffer || size == 0) return VELOR_ER_BUFTOSMALL;
    std::memset(buffer, 0, size);
    status_code st;
    {
        std::optional<quiet_terminal> quiet;
        if (prompt) std::printf("%s ", prompt);
        // The prompt has no newline, so it could stay in the stdio buffer while the read waits.
        std::fflush(stdout);
        if (no_echo) quiet.emplace(buffer, size);

        std::size_t length = 0;
        const line_end end = read_line(buffer, size, &length);
        // Restoring the terminal and writing the newline may change errno, which the read error
        // message still needs.
        const int saved = errno;
        quiet.reset();
        // The typed newline was not echoed.
        if (no_echo && end != line_end::eof) std::fputc('\n', stdout);
        switch (end) {
        case line_end::line:
            if (length == 0) {
                st = VELOR_ER_NOINPUT;
            } else if (length + 1 > size) {
                // A line that is too long is refused whole, not cut: with size 8, seven characters
                // pass and eight are wiped.
                login_wipe(buffer, size);
                velor_type_error_message(VELOR_ER_BUFTOSMALL);
                st = VELOR_ER_BUFTOSMALL;
            } else {
                st = VELOR_ER_NORMAL;
            }
            break;
        case line_end::eof:
            std::fputc('\n', stdout);
            st = VELOR_ER_EOF;
            break;
        default:
            login_wipe(buffer, size);
            errno = saved;
            velor_type_error_message(VELOR_ER_IOERROR, "read()");
            st = VELOR_ER_IOERROR;
            break;
        }
        std::fflush(stdout);
    }
    return st;
}
