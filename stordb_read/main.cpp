// A_stordump: lists the database storage file, or writes it as the lines of
// an enterprise accounting feed.
//
//   A_stordump [file] [enterprise [aggregate] | MV_enterprise [aggregate | dfile]]
#include "stordb_dump.h"
#include "velor/help.h"
#include "velor/env.h"

int main(int argc, char** argv)
{
    // Before anything is opened: no file may become standard input, output or error.
    if (const status_code guarded = velor_guard_standard_descriptors(); guarded != VELOR_ER_NORMAL)
        return static_cast<int>(guarded);
    if (velor_help_option(argc, argv)) return velor_help_usage(stordb_usage, 0);
    return stordb_run(argc, argv);
}
