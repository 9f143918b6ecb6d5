#include "login_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <openssl/crypto.h>

#include "velor/echo_off.h"
#include "velor/password.h"

namespace {

enum class line_end { line, eof, error };

// Reads up to the newline; *length counts every character of the line,
// those that did not fit too.
line_end read_line(char* buffer, std::size_t size, std::size_t* length)
{
    std::size_t n = 0;
    for (;;) {
        char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0) {
            if (errno == EINTR) continue;
            return line_end::error;
        }
        if (got == 0) {
            if (n == 0) return line_end::eof;
            break;  // a last line without its newline is still a line
        }
        if (c == '\n') break;
        if (n + 1 < size) buffer[n] = c;
        ++n;
    }
    buffer[n + 1 < size ? n : size - 1] = '\0';
    *length = n;
    return line_end::line;
}

}  // namespace

void login_wipe(void* buffer, std::size_t size) { OPENSSL_cleanse(buffer, size); }

status_code login_read_line(const char* prompt, char* buffer, std::size_t size, bool no_echo)
{
    if (!buffer || size == 0) return VELOR_ER_BUFTOSMALL;
    std::memset(buffer, 0, size);
    status_code st;
    {
        // Echo goes off before the prompt shows: the guard drops text typed
        // ahead, so an answer typed on seeing the prompt must come after it.
        // A secret answer is no part of a core dump (the caller keeps its
        // own guard while it uses its copy).
        std::optional<velor_no_core_dumps> no_dumps;
        if (no_echo) no_dumps.emplace();
        std::optional<velor_echo_off> quiet;
        if (no_echo) quiet.emplace(STDIN_FILENO, prompt, buffer, size);
        if (prompt) std::printf("%s ", prompt);
        std::fflush(stdout);

        std::size_t length = 0;
        const line_end end = read_line(buffer, size, &length);
        const int saved = errno;
        quiet.reset();
        // The typed newline was not echoed.
        if (no_echo && end != line_end::eof) std::fputc('\n', stdout);
        switch (end) {
        case line_end::line:
            if (length == 0) {
                st = VELOR_ER_NOINPUT;
            } else if (length + 1 > size) {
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
