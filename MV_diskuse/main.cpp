// MV_diskuse: the file-system resource lines of one storage sample file.
//
//   MV_diskuse sample-file node [-user]
#include "diskuse.h"
#include "velor/env.h"

int main(int argc, char** argv)
{
    // Before anything is opened: no file may become standard input, output or error.
    if (const status_code guarded = velor_guard_standard_descriptors(); guarded != VELOR_ER_NORMAL)
        return static_cast<int>(guarded);
    return MV_diskuse_main(argc, argv);
}
