// A_probe: samples the disk occupancy of the directories of the parameter
// file into the storage sample file. Takes no arguments: given "--help" or
// "-h" it says how it is used, given anything else it samples nothing and
// says so.
#include <cstdio>

#include "storage_probe.h"
#include "velor/help.h"
#include "velor/env.h"

namespace {

constexpr char USAGE[] = "A_probe: usage - A_probe (no arguments; the directories come from A_storage.par)\n";

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: no file may become standard input, output or error.
    if (const status_code guarded = velor_guard_standard_descriptors(); guarded != VELOR_ER_NORMAL)
        return static_cast<int>(guarded);
    // Not the status of a finished sample (3), which scripts wait for.
    if (velor_help_option(argc, argv)) return velor_help_usage(USAGE, 1);
    if (argc > 1) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    return static_cast<int>(storage_probe_run());
}
