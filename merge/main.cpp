// A_combine: the merge program.
#include "merge_commands.h"
#include "velor/help.h"

int main(int argc, char** argv)
{
    // Help comes before the start-up: it reads the help file alone and
    // changes nothing.
    if (velor_help_option(argc, argv)) return static_cast<int>(velor_help_summary("A_combine.hlp", "A_combine"));
    return merge_main(argc, argv);
}
