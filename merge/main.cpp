// A_combine: the merge program.
#include "merge_commands.h"

int main(int argc, char** argv) { return merge_main(argc, argv); }
