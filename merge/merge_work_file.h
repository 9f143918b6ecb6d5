// The work file of a MERGE and the run lock around it.
//
// A MERGE builds the new A_stat.dat under a name of its own, made unique by
// mkstemp in the data directory ("A_stat.dat.XXXXXX"), so two merges never
// share a work file. commit() gives it the mode, owner and group of the
// A_stat.dat it replaces, syncs it, renames it over A_stat.dat and syncs
// the directory; a work file not committed is removed when its owner goes,
// so a failed or interrupted MERGE leaves the previous A_stat.dat as it was.
//
// The run lock is an flock() on "A_combine.lock" in the data directory,
// held from before A_stat.sys is read until the work file has its name.
// The kernel drops it with the process, so a crashed run's lock file blocks
// nothing.
#pragma once

#include <string>
#include "velor/io.h"
#include "velor/status.h"

inline constexpr const char* MERGE_LOCK_FILE = "A_combine.lock";

// Holds the run lock while it lives.
class merge_run_lock {
public:
    // Waits for a MERGE of another process to end (WAITLOCK is printed
    // first). MERGE_ER_NORMAL, MERGE_ER_OPENIN (printed) or, when an
    // interrupt ended the wait, VELOR_ER_LOCKERR (not printed).
    status_code take();

private:
    velor_io::unique_fd fd_;
};

class merge_work_file {
public:
    merge_work_file() = default;
    ~merge_work_file();
    merge_work_file(const merge_work_file&) = delete;
    merge_work_file& operator=(const merge_work_file&) = delete;

    // Creates the empty work file. VELOR_ER_NORMAL or VELOR_ER_CREATE (printed).
    status_code create();
    int fd() const { return fd_.get(); }
    // Puts the work file in place of A_stat.dat: VELOR_ER_NORMAL, or
    // MERGE_ER_WRITEERR, VELOR_ER_STATERR, VELOR_ER_RENAMERR (printed), and
    // then the work file is gone and A_stat.dat is as it was.
    status_code commit();

private:
    void discard();
    velor_io::unique_fd fd_;
    std::string path_;   // empty once committed or discarded
};
