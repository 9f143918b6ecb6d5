// A_probe: samples the disk occupancy of the directories of the parameter
// file into the storage sample file. Takes no arguments: given one (even
// "--help") it samples nothing and says so.
#include <cstdio>

#include "storage_probe.h"

int main(int argc, char**)
{
    if (argc > 1) {
        std::fputs("A_probe: usage - A_probe (no arguments; the directories come from A_storage.par)\n", stderr);
        return 2;
    }
    return static_cast<int>(storage_probe_run());
}
