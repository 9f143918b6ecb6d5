// A_config: the setup program.
#include "setup_commands.h"
#include "velor/help.h"

int main(int argc, char** argv)
{
    // Help comes before the start-up: it reads the help file alone and
    // changes nothing.
    if (velor_help_option(argc, argv)) return static_cast<int>(velor_help_summary("A_config.hlp", "A_config"));
    return setup_main(argc, argv);
}
