// A_tally: the selection program.
#include "select_commands.h"

int main(int argc, char** argv) { return select_main(argc, argv); }
