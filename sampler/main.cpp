// A_probe: samples the disk occupancy of the directories of the parameter
// file into the storage sample file. Takes no arguments.
#include <sys/resource.h>

#include "storage_probe.h"

int main()
{
    // Every level of a deep tree holds one directory descriptor open.
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<int>(storage_probe_run());
}
