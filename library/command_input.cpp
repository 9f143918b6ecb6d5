// Line input: one line of standard input after a prompt (optionally without
// echo), and the reading of one command with its continuation lines.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <vector>
#include <openssl/crypto.h>
#include <poll.h>
#include <unistd.h>

#include "velor/io.h"

#include "velor/command.h"
#include "velor/echo_off.h"
#include "velor/password.h"
#include "velor/vocabulary.h"

namespace {

// The line buffer shared by every read; a line holds at most 1023 characters.
char input_buffer[VELOR_INPUT_MAX + 1];

// The last command read; the parser's values point into it. It may hold a
// password: it is wiped before it is given up or grows (a reallocation
// would leave the old copy in freed memory), and before the next command.
std::string& command_buffer()
{
    static std::string command;
    return command;
}

void append_command(std::string_view more)
{
    std::string& cmd = command_buffer();
    if (cmd.size() + more.size() > cmd.capacity()) {
        std::string bigger;
        bigger.reserve(2 * (cmd.size() + more.size()) + VELOR_INPUT_MAX);
        bigger = cmd;
        velor_wipe_text(cmd);
        cmd.swap(bigger);
    }
    cmd += more;
}

// Where the command read from the program's arguments came from: each
// argument's place in the command, and its bytes in the process's argument
// memory, which /proc/PID/cmdline shows to every local user.
struct argument_piece {
    std::size_t at;
    char* text;
    std::size_t length;
};
std::vector<argument_piece> argument_pieces;

// The process's argument memory, [start, end), as the kernel shows it; a
// command whose argv lies elsewhere (built by a caller) is left alone.
bool argument_area(std::uintptr_t* start, std::uintptr_t* end)
{
    velor_io::unique_fd fd(::open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char buf[2048];
    const ssize_t got = velor_io::read_exact(fd.get(), buf, sizeof buf - 1);
    if (got <= 0) return false;
    buf[got] = '\0';
    // The fields after the command name, which may hold blanks and ')'.
    const char* p = std::strrchr(buf, ')');
    if (!p) return false;
    unsigned long long arg_start = 0, arg_end = 0;
    int field = 2;
    for (++p; *p != '\0' && field < 49;) {
        while (*p == ' ') ++p;
        ++field;
        if (field == 48) arg_start = std::strtoull(p, nullptr, 10);
        if (field == 49) arg_end = std::strtoull(p, nullptr, 10);
        while (*p != '\0' && *p != ' ') ++p;
    }
    if (field < 49 || arg_start == 0 || arg_end <= arg_start) return false;
    *start = static_cast<std::uintptr_t>(arg_start);
    *end = static_cast<std::uintptr_t>(arg_end);
    return true;
}

void note_arguments(int argc, const char* const* argv)
{
    argument_pieces.clear();
    std::uintptr_t start = 0, end = 0;
    if (!argument_area(&start, &end)) return;
    std::size_t at = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        const std::size_t length = std::strlen(arg);
        const auto first = reinterpret_cast<std::uintptr_t>(arg);
        // Only the kernel's own copy is written: it is the one others see.
        if (argv[i] && first >= start && first + length < end)
            argument_pieces.push_back({at, const_cast<char*>(arg), length});
        at += length + 1;
    }
}

enum class line_result { line, eof, error, interrupted };
enum class char_result { got, eof, error, interrupted };

// Reads one byte of standard input. Nothing beyond the line is taken from
// the descriptor, so a program started afterwards (a shell) gets the rest.
// SIGINT is blocked except inside ppoll, so an interrupt that comes just
// before the wait cannot be missed.
char_result read_char(char* c)
{
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    for (;;) {
        if (sigprocmask(SIG_BLOCK, &block, &previous) != 0) return char_result::error;
        if (velor_interrupted()) {
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            return char_result::interrupted;
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ppoll(&p, 1, nullptr, &previous);
        const int saved = errno;
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (ready < 0) {
            if (saved == EINTR) continue;
            errno = saved;
            return char_result::error;
        }
        const ssize_t k = read(STDIN_FILENO, c, 1);
        if (k == 1) return char_result::got;
        if (k == 0) return char_result::eof;
        if (errno == EINTR || errno == EAGAIN) continue;
        return char_result::error;
    }
}

// Reads up to the newline into input_buffer; *length counts every character
// of the line, also those that did not fit.
line_result read_line(std::size_t* length)
{
    std::size_t n = 0;
    for (;;) {
        char c = 0;
        const char_result r = read_char(&c);
        if (r == char_result::interrupted) return line_result::interrupted;
        if (r == char_result::error) return line_result::error;
        if (r == char_result::eof) {
            if (n == 0) return line_result::eof;
            break;  // a last line without its newline is still a line
        }
        if (c == '\n') break;
        if (n < VELOR_INPUT_MAX) input_buffer[n] = c;
        ++n;
    }
    input_buffer[n < VELOR_INPUT_MAX ? n : VELOR_INPUT_MAX] = '\0';
    *length = n;
    return line_result::line;
}

}  // namespace

status_code velor_get_input(const char* prompt, char* buffer, std::size_t size, int no_echo)
{
    if (buffer && size > 0) std::memset(buffer, 0, size);
    input_buffer[0] = '\0';
    if (velor_interrupted()) return VELOR_ER_EOF;

    status_code st;
    {
        // Echo goes off before the prompt shows: the guard drops text typed
        // ahead, so an answer typed on seeing the prompt must come after it.
        // A secret answer is no part of a core dump (the caller keeps its
        // own guard while it uses its copy).
        std::optional<velor_no_core_dumps> no_dumps;
        if (no_echo) no_dumps.emplace();
        std::optional<velor_echo_off> quiet;
        if (no_echo) quiet.emplace(STDIN_FILENO, prompt, input_buffer, sizeof input_buffer);
        if (prompt) std::printf("%s ", prompt);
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
                velor_copy_text(buffer, size, std::string_view(input_buffer, length));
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
        // The shared buffer may have held a password: nothing of the line
        // stays behind once the caller has its copy.
        explicit_bzero(input_buffer, sizeof input_buffer);
        // The typed newline was not echoed.
        if (no_echo && st != VELOR_ER_EOF) std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return st;
}

void velor_forget_command()
{
    velor_wipe_text(command_buffer());
    argument_pieces.clear();
}

void velor_blank_command_text(const char* from, const char* to)
{
    const std::string& cmd = command_buffer();
    if (from == nullptr || to <= from || from < cmd.data() || to > cmd.data() + cmd.size()) return;
    const std::size_t begin = static_cast<std::size_t>(from - cmd.data());
    const std::size_t end = static_cast<std::size_t>(to - cmd.data());
    for (const argument_piece& piece : argument_pieces) {
        const std::size_t lo = std::max(begin, piece.at);
        const std::size_t hi = std::min(end, piece.at + piece.length);
        if (lo < hi) std::memset(piece.text + (lo - piece.at), ' ', hi - lo);
    }
}

status_code velor_get_command(int argc, const char* const* argv, char** command, const char* prompt)
{
    velor_forget_command();
    std::string& cmd = command_buffer();
    char line[512];
    // The typed line may hold a password: no copy of it stays on the stack.
    struct wipe_line {
        char* text;
        std::size_t size;
        ~wipe_line() { OPENSSL_cleanse(text, size); }
    } line_wiped{line, sizeof line};
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            if (i > 1) append_command(" ");
            append_command(argv[i] ? argv[i] : "");
        }
        note_arguments(argc, argv);
    } else {
        status_code st = velor_get_input(prompt, line, sizeof line, 0);
        if (st != VELOR_ER_NORMAL) return st;
        append_command(line);
    }
    while (!cmd.empty() && (cmd.back() == '-' || cmd.back() == '\\')) {
        cmd.back() = ' ';
        std::fputc('_', stdout);
        status_code st = velor_get_input(prompt, line, sizeof line, 0);
        if (st == VELOR_ER_EOF || st == VELOR_ER_NOINPUT) break;
        if (st != VELOR_ER_NORMAL) return st;
        append_command(line);
    }
    *command = cmd.data();
    return VELOR_ER_NORMAL;
}
