// A_tally: the selection program. A record takes these layers in order:
//   run/       the SELECT, AUDIT and CAPACITY commands and the run context
//              (flags, window, debug switches);
//   input/     the data files of the run, the dating of the "acc_" input
//              files and the record loop that reads them in time order;
//   handlers/  the handler of each system and record letter;
//   sessions/  the open sessions a record joins, and their close-out;
//   spread/    proration to the window, spreading over the shifts, the
//              capacity slots;
//   output/    the statistics and audit records, and at the end of the run
//              the statistics, audit and capacity files.
#include "select_commands.h"
#include "velor/timestamp.h"

int main(int argc, char** argv)
{
    // A run converts several stamps per record: from here on each local
    // hour goes through mktime and localtime once, whatever TZ holds.
    velor_use_hour_cache(true);
    return select_main(argc, argv);
}
