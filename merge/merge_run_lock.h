// The run lock of a MERGE: the file layer's run lock on "A_combine.lock" in
// the data directory, held from before A_stat.sys is read until the new
// A_stat.dat has its name, so that one MERGE at a time reads A_stat.sys and
// replaces A_stat.dat. The kernel drops it with the process, so the lock
// file a crashed run leaves behind blocks nothing.
#pragma once

#include "velor/file_life.h"
#include "velor/status.h"

inline constexpr const char* MERGE_LOCK_FILE = "A_combine.lock";

// Holds the run lock while it lives.
class merge_run_lock {
public:
    // Waits for a MERGE of another process to end (WAITLOCK is printed once
    // when the wait lasts). MERGE_ER_NORMAL, MERGE_ER_OPENIN (printed: the
    // lock file cannot be made, is a link, or cannot be locked) or, when an
    // interrupt ended the wait, VELOR_ER_LOCKERR (not printed).
    status_code take();

private:
    velor_run_lock lock_;
};
