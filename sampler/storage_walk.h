// Sampler directory walk: what every (uid, gid) pair owns below a directory.
//
// The walk goes by descriptors: each directory is opened relative to its
// parent with O_NOFOLLOW and O_DIRECTORY and checked against the entry's
// lstat, so a symbolic link, or a directory swapped for one while the walk
// runs, is never followed, the working directory never changes, and a path
// has no length limit. It stays on the device of the directory it starts
// in and enters no other mount point.
//
// A tree may be deeper than the process has descriptors: only the deepest
// directories (max_open of them, and the first) stay open. One above them
// has its remaining names listed and is closed; coming back, the walk
// reopens it through "..", or by name from the nearest open directory, and
// checks at each step that it is the directory it went through.
//
// A tree changes while it is walked: its owner moves a file or a directory
// from one of his directories to another. Every entry counts once by its
// device and inode, and once the tree was read, the walk goes through its
// directories again, pass after pass, and reads again each one whose
// change time moved since it was read, until a pass finds none (then the
// usage is whole: every file that stayed in the tree counted exactly once)
// or the passes run out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include "velor/status.h"

struct storage_usage_totals {
    std::int64_t blocks = 0;  // 512-byte blocks
    std::int64_t files = 0;
};

// The usage of one directory by (uid, gid), ascending by uid, then gid.
using storage_usage_tree = std::map<std::pair<std::int32_t, std::int32_t>, storage_usage_totals>;

struct storage_walk_options {
    dev_t head_device = 0;                 // the device the walk stays on
    std::set<std::string> mount_points;    // full paths never entered
    std::set<std::string> parameter_dirs;  // full paths never entered (plain and AFS walks)
    bool afs = false;                      // grant and restore AFS access rights per subdirectory
    std::string afs_backup;                // entry name an AFS walk skips
    std::string node_name;                 // this host, as the AFS servers name it
    // Size mode, for migrated directories whose blocks may lie elsewhere:
    // every entry, the directory itself included, counts one file and
    // ceil(size / 512) blocks (one block when empty); no hard link is
    // recognised and parameter directories are entered.
    bool size_mode = false;
    std::size_t max_open = 32;  // directory descriptors kept open below the first
    // Passes over the tree after its first reading, at most, to find the
    // directories that changed meanwhile (none for an AFS walk).
    int rounds = 4;
};

// Walks directory (opened as dir_fd, which the walk takes over and closes)
// into *tree. SAMPLER_ER_NORMAL when every directory was read to its end;
// else the failure that made the usage incomplete, after it was printed.
// OPENFAIL, AFSCMDERR and SCANFERR end the walk; an entry that cannot be
// examined (STATFAIL; one removed meanwhile counts nothing and is no
// failure), a subdirectory that cannot be entered or reopened, or is no
// longer the directory its entry named (CHDIRFAIL), and a directory that
// cannot be read to its end (STATDIRFAIL) are left out and the walk goes
// on; the last of them is returned. When directories still changed in the
// last pass, each of them is printed (UNSETTLED) and UNSETTLED returned:
// nothing is counted twice, but a file moved into one of them late may be
// missing.
// An entry counts once per walk, however many names it has and wherever
// it moves meanwhile. AFS rights granted for a subdirectory are put back
// whatever the walk's outcome.
status_code storage_walk(const std::string& directory, int dir_fd, const storage_walk_options& options,
                         storage_usage_tree* tree);

// For tests: called after each entry's lstat, before it is counted and
// entered, with the directory's descriptor, the entry's name and the pass
// (1 for the first reading of the tree).
using storage_walk_hook = void (*)(int dir_fd, const char* name, int pass);
void storage_set_walk_hook(storage_walk_hook hook);
