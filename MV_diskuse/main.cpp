// MV_diskuse: the file-system resource lines of one storage sample file.
//
//   MV_diskuse sample-file node [-user]
#include "diskuse.h"

int main(int argc, char** argv) { return MV_diskuse_main(argc, argv); }
