// A_stordump: lists the database storage file, or writes it as the lines of
// an enterprise accounting feed.
//
//   A_stordump [file] [enterprise [aggregate] | MV_enterprise [aggregate | dfile]]
#include "stordb_dump.h"

int main(int argc, char** argv) { return stordb_run(argc, argv); }
