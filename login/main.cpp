// A_signon: the project login command, installed set-user-id to the
// super-user as the login shell of users whose work is charged to projects.
//
//   A_signon [-c command [argument ...] | -i | -l]
//
// It takes no options of its own: what a login program, a remote-execution
// service or a terminal tool gives a login shell is passed on to the user's
// shell. Anything else ("--help") is refused before a project is asked for
// or a record written.
#include <cstdio>
#include <cstring>

#include "command_main.h"
#include "signon.h"

namespace {

bool shell_arguments(int argc, char** argv)
{
    if (argc <= 1) return true;
    if (std::strcmp(argv[1], "-c") == 0) return argc >= 3;
    return argc == 2 && (std::strcmp(argv[1], "-i") == 0 || std::strcmp(argv[1], "-l") == 0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!shell_arguments(argc, argv)) {
        std::fputs("A_signon: usage - A_signon [-c command [argument ...] | -i | -l]\n", stderr);
        return 2;
    }
    return login_command_main(login_main, argc, argv);
}
