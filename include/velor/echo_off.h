// The terminal's echo switched off while one secret answer (a password) is
// typed, and put back on every way out of the prompt.
//
// A prompt with echo off must never leave the terminal quiet behind it:
// - the guard going out of scope puts the saved settings back;
// - a signal that would end the process (SIGINT, SIGQUIT, SIGTERM, SIGHUP,
//   SIGALRM left at their default) puts them back, wipes the answer buffer
//   and then ends the process as the signal would have;
// - a stop (SIGTSTP, SIGTTIN, SIGTTOU left at their default) puts them back
//   before the process stops, and when the prompt resumes in the foreground
//   echo goes off again and the prompt is shown once more.
// Signals the program handles or ignores itself are left to it (a command
// loop's interrupt, say); the guard's end then restores the terminal.
// One guard is live at a time; a second one made meanwhile does nothing.
#pragma once

#include <cstddef>

class velor_echo_off {
public:
    // fd is the terminal (standard input); when it is no terminal nothing
    // changes. prompt (kept by pointer, may be null) is shown again after a
    // stop; wipe/wipe_size is the answer's buffer, cleared when a signal
    // ends the process.
    velor_echo_off(int fd, const char* prompt, void* wipe, std::size_t wipe_size);
    ~velor_echo_off();
    velor_echo_off(const velor_echo_off&) = delete;
    velor_echo_off& operator=(const velor_echo_off&) = delete;

    // True while this guard holds the terminal quiet.
    bool active() const { return active_; }

private:
    bool active_ = false;
};
