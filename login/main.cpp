// A_signon: the project login command, installed set-user-id to the
// super-user as the login shell of users whose work is charged to projects.
#include "command_main.h"
#include "signon.h"

int main(int argc, char** argv) { return login_command_main(login_main, argc, argv); }
