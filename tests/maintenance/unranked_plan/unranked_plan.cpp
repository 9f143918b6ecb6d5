// A plan of command locks that names a file outside the lock order: this
// must not compile (the ctest that builds it expects the failure).
#include "command_locks.h"

namespace {

int holder_fd = -1;
constexpr velor_command_locks::file unranked_files[] = {{&holder_fd, VELOR_FID_TARIFF},
                                                        {&holder_fd, VELOR_FID_STAT_SYS}};
constexpr velor_lock_plan unranked_locks{unranked_files};

}  // namespace

const velor_lock_plan& unranked_plan() { return unranked_locks; }
