// A_config: the setup program.
#include "setup_commands.h"

int main(int argc, char** argv) { return setup_main(argc, argv); }
