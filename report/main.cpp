// A_digest: the report program.
#include "report_commands.h"
#include "velor/help.h"

int main(int argc, char** argv)
{
    // Help comes before the start-up: it reads the help file alone and
    // changes nothing.
    if (velor_help_option(argc, argv)) return static_cast<int>(velor_help_summary("A_digest.hlp", "A_digest"));
    return report_main(argc, argv);
}
