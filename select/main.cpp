// A_tally: the selection program. Its folders are layers, from the driver
// down to the shared base; a file includes only headers of its own layer or
// of the layers below it (check_layers.cmake, run as the select_layers test,
// holds the same order):
//   run/       the SELECT, AUDIT and CAPACITY commands and the run itself;
//   input/     the record loop: the dating of the "acc_" input files and
//              the reading of their records in time order;
//   handlers/  the handler of each system and record letter, with the
//              database session handling they share;
//   sessions/  the open sessions a record joins, and their close-out;
//   output/    the statistics and audit records of a piece, and the
//              last-project choices that pick its project;
//   files/     the data files of the run, its map trees and work files, and
//              at the end of the run the statistics, audit and capacity files;
//   spread/    proration to the window, spreading over the shifts, the
//              capacity slots;
//   base/      messages, bounded text, counter blocks, and the records every
//              layer shares: the run context, the input record and handler
//              signature, the session record.
#include "select_commands.h"
#include "velor/help.h"
#include "velor/timestamp.h"
#include "velor/env.h"

int main(int argc, char** argv)
{
    // Before anything is opened: no file may become standard input, output or error.
    if (const status_code guarded = velor_guard_standard_descriptors(); guarded != VELOR_ER_NORMAL)
        return static_cast<int>(guarded);
    if (velor_help_option(argc, argv)) return static_cast<int>(velor_help_summary("A_tally.hlp", "A_tally"));
    // A run converts several stamps per record: from here on each local
    // hour goes through mktime and localtime once, whatever TZ holds.
    velor_use_hour_cache(true);
    return select_main(argc, argv);
}
