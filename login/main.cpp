// A_signon: the project login command, installed set-user-id to the
// super-user as the login shell of users whose work is charged to projects.
//
// It takes no options of its own: whatever a login program, a remote-
// execution service or a terminal tool gives a login shell ("-c command",
// "-i", "-l", "-s", ...) is passed on to the user's shell, which judges it.
// Only a long option ("--help") is refused, before a project is asked for
// or a record written: no login program passes one to a login shell, and
// an operator trying the command learns how it is used.
#include <cstdio>
#include <cstring>

#include "command_main.h"
#include "signon.h"
#include "velor/env.h"

namespace {

bool shell_arguments(int argc, char** argv) { return argc <= 1 || std::strncmp(argv[1], "--", 2) != 0; }

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: no file may become standard input, output or error.
    if (const status_code guarded = velor_guard_standard_descriptors(); guarded != VELOR_ER_NORMAL)
        return static_cast<int>(guarded);
    if (!shell_arguments(argc, argv)) {
        std::fputs("A_signon: usage - A_signon [shell arguments]\n", stderr);
        return 2;
    }
    return login_command_main(login_main, argc, argv);
}
