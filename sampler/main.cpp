// A_probe: samples the disk occupancy of the directories of the parameter
// file into the storage sample file. Takes no arguments.
#include "storage_probe.h"

int main() { return static_cast<int>(storage_probe_run()); }
