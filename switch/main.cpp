// A_change: the project switch command, installed set-user-id to the
// super-user.
#include "change.h"
#include "command_main.h"

int main(int argc, char** argv) { return login_command_main(switch_main, argc, argv); }
