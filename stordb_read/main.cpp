// A_stordump: lists the database storage file, or writes it as the lines of
// an enterprise accounting feed.
//
//   A_stordump [file] [enterprise [aggregate] | MV_enterprise [aggregate | dfile]]
#include "stordb_dump.h"
#include "velor/help.h"

int main(int argc, char** argv)
{
    if (velor_help_option(argc, argv)) return velor_help_usage(stordb_usage, 0);
    return stordb_run(argc, argv);
}
