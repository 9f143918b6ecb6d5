// Echo off for one secret answer, with the terminal put back on every way
// out: the guard's end, a signal that ends the process, and a stop.
//
// The signal handlers touch only the state below and call only
// async-signal-safe functions (tcsetattr, tcgetpgrp, sigaction,
// sigprocmask, raise, write).
#include "velor/echo_off.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int ending_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGALRM};
constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

struct quiet_prompt {
    int fd = -1;
    termios saved{};
    termios quiet{};
    const char* prompt = nullptr;
    std::size_t prompt_length = 0;
    unsigned char* wipe = nullptr;
    std::size_t wipe_size = 0;
    struct sigaction ending_before[std::size(ending_signals)]{};
    bool ending_replaced[std::size(ending_signals)]{};
    struct sigaction stop_before[std::size(stop_signals)]{};
    bool stop_replaced[std::size(stop_signals)]{};
    struct sigaction cont_before {};
    bool cont_replaced = false;
};

quiet_prompt state;
volatile sig_atomic_t live = 0;         // a guard holds the state
volatile sig_atomic_t echo_is_off = 0;  // the terminal now has state.quiet
volatile sig_atomic_t resumed = 0;      // SIGCONT came after a stop

void put_terminal_back()
{
    if (!echo_is_off) return;
    (void)tcsetattr(state.fd, TCSANOW, &state.saved);
    echo_is_off = 0;
}

void set_default(int sig, struct sigaction* before)
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    (void)sigaction(sig, &dfl, before);
}

void on_ending(int sig)
{
    put_terminal_back();
    volatile unsigned char* w = state.wipe;
    for (std::size_t i = 0; w && i < state.wipe_size; ++i) w[i] = 0;
    // Pending until the handler returns, then the signal's own effect.
    set_default(sig, nullptr);
    (void)raise(sig);
}

void on_continue(int) { resumed = 1; }

void on_stop(int sig)
{
    const int saved_errno = errno;
    put_terminal_back();

    // Stop as the signal would have stopped us: with its default action,
    // raised again and let through. A process group with no shell above it
    // is not stopped; the code below runs at once then.
    struct sigaction mine {};
    set_default(sig, &mine);
    resumed = 0;
    (void)raise(sig);
    sigset_t just, before;
    sigemptyset(&just);
    sigaddset(&just, sig);
    (void)sigprocmask(SIG_UNBLOCK, &just, &before);
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
    (void)sigaction(sig, &mine, nullptr);

    // Back at the prompt: quiet again, but only in the foreground (a
    // background job must not take the terminal's settings).
    if (live && tcgetpgrp(state.fd) == getpgrp() && tcsetattr(state.fd, TCSANOW, &state.quiet) == 0) {
        echo_is_off = 1;
        if (resumed && state.prompt_length > 0) {
            ssize_t n = write(STDOUT_FILENO, state.prompt, state.prompt_length);
            if (n >= 0) n = write(STDOUT_FILENO, " ", 1);
            (void)n;
        }
    }
    errno = saved_errno;
}

// Installs handler for sig when the signal is at its default action.
bool take_over(int sig, void (*handler)(int), struct sigaction* before)
{
    if (sigaction(sig, nullptr, before) != 0 || before->sa_handler != SIG_DFL) return false;
    if ((before->sa_flags & SA_SIGINFO) != 0) return false;
    struct sigaction act {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    // The terminal may be set from a handler without a background stop
    // cutting in.
    for (int s : stop_signals) sigaddset(&act.sa_mask, s);
    act.sa_flags = SA_RESTART;
    return sigaction(sig, &act, nullptr) == 0;
}

}  // namespace

velor_echo_off::velor_echo_off(int fd, const char* prompt, void* wipe, std::size_t wipe_size)
{
    if (live) return;
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return;
    state = quiet_prompt{};
    state.fd = fd;
    state.saved = saved;
    state.quiet = saved;
    state.quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    state.prompt = prompt;
    state.prompt_length = prompt ? std::strlen(prompt) : 0;
    state.wipe = static_cast<unsigned char*>(wipe);
    state.wipe_size = wipe ? wipe_size : 0;
    live = 1;
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
        state.ending_replaced[i] = take_over(ending_signals[i], on_ending, &state.ending_before[i]);
    for (std::size_t i = 0; i < std::size(stop_signals); ++i)
        state.stop_replaced[i] = take_over(stop_signals[i], on_stop, &state.stop_before[i]);
    state.cont_replaced = take_over(SIGCONT, on_continue, &state.cont_before);
    // Set after the handlers, so that no signal can find echo off unguarded;
    // text typed ahead is dropped rather than taken, unseen, as the answer.
    echo_is_off = 1;
    if (tcsetattr(fd, TCSAFLUSH, &state.quiet) != 0) echo_is_off = 0;
    active_ = true;
}

velor_echo_off::~velor_echo_off()
{
    if (!active_) return;
    const int saved_errno = errno;
    put_terminal_back();
    // The handlers go only after the terminal is back: a signal in between
    // finds nothing left to restore.
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
        if (state.ending_replaced[i]) (void)sigaction(ending_signals[i], &state.ending_before[i], nullptr);
    for (std::size_t i = 0; i < std::size(stop_signals); ++i)
        if (state.stop_replaced[i]) (void)sigaction(stop_signals[i], &state.stop_before[i], nullptr);
    if (state.cont_replaced) (void)sigaction(SIGCONT, &state.cont_before, nullptr);
    live = 0;
    state.wipe = nullptr;
    state.wipe_size = 0;
    errno = saved_errno;
}
