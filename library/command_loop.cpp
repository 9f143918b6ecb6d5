// The command loop shared by the interactive programs, and the interrupt
// flag that stands in for jumping out of a running command.
//
// While a command runs, SIGINT only sets a flag; the command looks at it at
// its safe points (between records, never inside a locked write, a file
// rewrite or an allocation), releases what it holds and returns. The loop
// then goes back to the prompt. A jump out of the signal handler would leave
// locks held, files half written and SIGINT blocked for the next command.
//
// A command whose files are in place may hold the signals that would end
// the program (velor_hold_ending_signals): they then wait for the command's
// end, so that the program never ends as killed with its work done.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "velor/command.h"

namespace {

volatile std::sig_atomic_t interrupt_flag = 0;
bool committed_flag = false;
bool ending_held = false;  // the running command holds the ending signals
sigset_t mask_at_start{};  // the signal mask the running command started with

// The signals that would end the program, which a command may hold.
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGQUIT};

// The ending signals the command held that were not blocked when it
// started: a signal blocked before is not the command's to take or free.
sigset_t held_by_command()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ending_signals)
        if (sigismember(&mask_at_start, sig) != 1) sigaddset(&set, sig);
    return set;
}

// Ends the command's hold on the ending signals. A command-line command is
// the program's last: the program ends with its status, and a signal that
// came is dropped with it. At the prompt one that came ends the program
// with the command's status; otherwise they are let through again.
void end_hold(bool last_command)
{
    if (!ending_held) return;
    ending_held = false;
    if (last_command) return;
    const sigset_t held = held_by_command();
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0)
        for (int sig : ending_signals)
            if (sigismember(&held, sig) == 1 && sigismember(&pending, sig) == 1) {
                std::fflush(nullptr);
                std::exit(static_cast<int>(velor_final_status));
            }
    sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

extern "C" void velor_interrupt_handler(int) { interrupt_flag = 1; }

bool is_ignored(const struct sigaction& act) { return !(act.sa_flags & SA_SIGINFO) && act.sa_handler == SIG_IGN; }

// Ends the process the way an interrupted program should end, so that a
// calling shell or script sees the interrupt.
[[noreturn]] void die_by_interrupt()
{
    std::fflush(nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGINT, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(SIGINT);
    std::_Exit(128 + SIGINT);
}

}  // namespace

bool velor_interrupted() { return interrupt_flag != 0; }

void velor_clear_interrupt() { interrupt_flag = 0; }

void velor_mark_committed() { committed_flag = true; }

sigset_t velor_hold_ending_signals()
{
    committed_flag = true;
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ending_signals) sigaddset(&set, sig);
    if (!ending_held) ending_held = sigprocmask(SIG_BLOCK, &set, nullptr) == 0;
    return set;
}

bool velor_committed() { return committed_flag; }

status_code velor_exit_verb()
{
    std::fflush(nullptr);
    std::exit(static_cast<int>(velor_final_status));
}

status_code velor_command_loop(int argc, const char* const* argv, verb_table_row* table, const char* prompt)
{
    return velor_command_loop(argc, argv, table, prompt, nullptr);
}

status_code velor_command_loop(int argc, const char* const* argv, verb_table_row* table, const char* prompt,
                               void* context)
{
    for (;;) {
        velor_clear_interrupt();
        committed_flag = false;
        const status_code parsed = velor_parse_command(argc, argv, table, prompt);
        if (parsed == VELOR_ER_EOF) return velor_final_status;
        // A failing input must not be read for ever.
        if (parsed == VELOR_ER_IOERROR) return parsed;
        // A command that does not parse is a failed command: a script that
        // pipes its commands in must not end with success after it. An
        // empty line is no command at all.
        if (parsed != VELOR_ER_NORMAL && parsed != VELOR_ER_NOINPUT) velor_final_status = parsed;

        // SIGINT is caught only while the command runs; one started with
        // SIGINT ignored keeps ignoring it.
        struct sigaction ignore {
        }, previous{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        const bool have_previous = sigaction(SIGINT, &ignore, &previous) == 0;
        const bool catching = have_previous && !is_ignored(previous);
        if (catching) {
            struct sigaction catcher {};
            catcher.sa_handler = velor_interrupt_handler;
            sigemptyset(&catcher.sa_mask);
            catcher.sa_flags = 0;  // no restart: a blocked read returns at once
            sigaction(SIGINT, &catcher, nullptr);
        }

        status_code status = parsed;
        const status_code before = velor_final_status;
        sigprocmask(SIG_BLOCK, nullptr, &mask_at_start);
        if (parsed == VELOR_ER_NORMAL) status = velor_dispatch_command(table, context);

        if (have_previous) sigaction(SIGINT, &previous, nullptr);

        // A command interrupted once its work was committed has completed.
        if (velor_interrupted() && committed_flag) velor_clear_interrupt();
        if (velor_interrupted()) {
            // The abandoned command leaves no status of its own behind, and a
            // command-line command is not run again: that would count its
            // usage twice.
            velor_final_status = before;
            if (argc > 1) die_by_interrupt();
            velor_clear_interrupt();
            std::fflush(stdout);
            continue;
        }
        end_hold(argc > 1);
        if (argc > 1) return status;
    }
}
