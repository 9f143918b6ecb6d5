// A_digest: the report program.
#include "report_commands.h"
#include "velor/help.h"
#include "velor/env.h"

int main(int argc, char** argv)
{
    // Before anything is opened: no file may become standard input, output or error.
    if (const status_code guarded = velor_guard_standard_descriptors(); guarded != VELOR_ER_NORMAL)
        return static_cast<int>(guarded);
    // Help comes before the start-up: it reads the help file alone and
    // changes nothing.
    if (velor_help_option(argc, argv)) return static_cast<int>(velor_help_summary("A_digest.hlp", "A_digest"));
    return report_main(argc, argv);
}
