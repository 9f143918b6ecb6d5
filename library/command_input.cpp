// Line input: one line of standard input after a prompt (optionally without
// echo), and the reading of one command with its continuation lines.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "velor/command.h"

namespace {

// The line buffer shared by every read; a line holds at most 1023 characters.
char input_buffer[VELOR_INPUT_MAX + 1];

// The last command read; the parser's values point into it.
std::string& command_buffer()
{
    static std::string command;
    return command;
}

enum class line_result { line, eof, error, interrupted };

// Reads up to the newline into input_buffer; *length counts every character
// of the line, also those that did not fit.
line_result read_line(std::size_t* length)
{
    std::size_t n = 0;
    for (;;) {
        const int c = std::getc(stdin);
        if (c == EOF) {
            if (std::ferror(stdin)) {
                const int saved = errno;
                std::clearerr(stdin);
                if (saved == EINTR) {
                    if (velor_interrupted())
                        return line_result::interrupted;
                    continue;
                }
                errno = saved;
                return line_result::error;
            }
            if (n == 0)
                return line_result::eof;
            // A last line without its newline is still a line.
            std::clearerr(stdin);
            break;
        }
        if (c == '\n')
            break;
        if (n < VELOR_INPUT_MAX)
            input_buffer[n] = static_cast<char>(c);
        ++n;
    }
    input_buffer[n < VELOR_INPUT_MAX ? n : VELOR_INPUT_MAX] = '\0';
    *length = n;
    return line_result::line;
}

// Switches the terminal's echo off for one read, and back on when it ends.
class echo_off {
public:
    explicit echo_off(bool wanted)
    {
        if (!wanted)
            return;
        if (tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0)
            active_ = true;
    }
    ~echo_off()
    {
        if (active_)
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    echo_off(const echo_off&) = delete;
    echo_off& operator=(const echo_off&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

}  // namespace

status_code velor_get_input(const char* prompt, char* buffer, std::size_t size, int no_echo)
{
    if (buffer && size > 0)
        std::memset(buffer, 0, size);
    input_buffer[0] = '\0';
    if (velor_interrupted())
        return VELOR_ER_EOF;

    status_code st;
    {
        echo_off quiet(no_echo != 0);
        if (prompt)
            std::printf("%s ", prompt);
        std::fflush(stdout);

        std::size_t length = 0;
        switch (read_line(&length)) {
        case line_result::line:
            if (length == 0) {
                st = VELOR_ER_NOINPUT;
            } else if (!buffer || length > VELOR_INPUT_MAX || length + 1 > size) {
                velor_type_error_message(VELOR_ER_BUFTOSMALL);
                st = VELOR_ER_BUFTOSMALL;
            } else {
                std::memcpy(buffer, input_buffer, length + 1);
                st = VELOR_ER_NORMAL;
            }
            break;
        case line_result::eof:
        case line_result::interrupted:
            std::fputc('\n', stdout);
            st = VELOR_ER_EOF;
            break;
        case line_result::error:
        default:
            velor_type_error_message(VELOR_ER_IOERROR, "gets()");
            st = VELOR_ER_IOERROR;
            break;
        }
        // The typed newline was not echoed.
        if (no_echo && st != VELOR_ER_EOF)
            std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return st;
}

status_code velor_get_command(int argc, const char* const* argv, char** command, const char* prompt)
{
    std::string& cmd = command_buffer();
    cmd.clear();
    cmd.shrink_to_fit();
    char line[512];
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            if (i > 1)
                cmd += ' ';
            cmd += argv[i] ? argv[i] : "";
        }
    } else {
        status_code st = velor_get_input(prompt, line, sizeof line, 0);
        if (st != VELOR_ER_NORMAL)
            return st;
        cmd = line;
    }
    while (!cmd.empty() && (cmd.back() == '-' || cmd.back() == '\\')) {
        cmd.back() = ' ';
        std::fputc('_', stdout);
        status_code st = velor_get_input(prompt, line, sizeof line, 0);
        if (st == VELOR_ER_EOF || st == VELOR_ER_NOINPUT)
            break;
        if (st != VELOR_ER_NORMAL)
            return st;
        cmd += line;
    }
    *command = cmd.data();
    return VELOR_ER_NORMAL;
}
