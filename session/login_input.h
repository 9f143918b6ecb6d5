// Answers typed at the prompts of the login and switch commands.
#pragma once

#include <cstddef>
#include "velor/status.h"

// Prints prompt and a blank, then reads one line of standard input into
// buffer (size bytes, at most size - 1 characters). Input is read straight
// from the descriptor, one byte at a time, so nothing typed stays behind in
// a stream buffer. With no_echo the terminal's echo is off during the read
// and restored on every way out, an interrupting or stopping signal
// included (velor/echo_off.h); the buffer is wiped when the read fails.
// Results: VELOR_ER_NORMAL, VELOR_ER_NOINPUT (empty line), VELOR_ER_EOF,
// VELOR_ER_BUFTOSMALL (line too long; printed), VELOR_ER_IOERROR (printed).
status_code login_read_line(const char* prompt, char* buffer, std::size_t size, bool no_echo);

// Overwrites size bytes in a way the compiler keeps.
void login_wipe(void* buffer, std::size_t size);
