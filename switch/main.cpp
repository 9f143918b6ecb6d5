// A_change: the project switch command, installed set-user-id to the
// super-user.
//
//   A_change [[-]project [password]]
//
// A leading "-" on the project asks for the activity record only. More
// arguments, or an option ("--help"), are refused before anything is asked
// or recorded.
#include <cstdio>

#include "change.h"
#include "command_main.h"
#include "velor/env.h"

int main(int argc, char** argv)
{
    // Before anything is opened: no file may become standard input, output or error.
    if (const status_code guarded = velor_guard_standard_descriptors(); guarded != VELOR_ER_NORMAL)
        return static_cast<int>(guarded);
    if (argc > 3 || (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-')) {
        std::fputs("A_change: usage - A_change [[-]project [password]]\n", stderr);
        return 2;
    }
    return login_command_main(switch_main, argc, argv);
}
