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

int main(int argc, char** argv)
{
    if (argc > 3 || (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-')) {
        std::fputs("A_change: usage - A_change [[-]project [password]]\n", stderr);
        return 2;
    }
    return login_command_main(switch_main, argc, argv);
}
