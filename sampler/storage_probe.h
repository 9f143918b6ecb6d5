// A_probe: one run of the storage sampler, from the parameter file to the
// finished sample file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "mount_table.h"
#include "storage_walk.h"
#include "velor/io.h"
#include "velor/status.h"

inline constexpr int STORAGE_PLAIN = 0;
inline constexpr int STORAGE_MIGRATED = 1;
inline constexpr int STORAGE_AFS = 2;

// One line of the parameter file.
struct storage_param_entry {
    std::string directory;
    int kind = STORAGE_PLAIN;
};

// A mounted file system whose directories may be sampled.
struct storage_filesys_entry {
    std::string device;
    std::string mount_point;
    std::uint64_t size = 0;  // 512-byte blocks
};

// Reads the parameter file into *entries (file order). Lines whose
// directory is "/proc" are skipped; *afs_backup becomes the third word of
// the last AFS line. Directories too long for a sample record are printed
// (PARAMINV), counted in *refused and skipped.
status_code storage_get_name(FILE* stream, std::vector<storage_param_entry>* entries, std::string* afs_backup,
                             int* refused);

// The parent of a path: the text before its last "/", "/" when that is the
// first character, empty for a path without "/".
std::string storage_cutdir(const std::string& path);

// The sample file, written through one stream whose every write is
// checked; the first failure sticks and is printed once.
class storage_sample_stream {
public:
    explicit storage_sample_stream(FILE* fp) : fp_(fp) {}
    storage_sample_stream(const storage_sample_stream&) = delete;
    storage_sample_stream& operator=(const storage_sample_stream&) = delete;

    // Appends line at the end; *offset (when given) is where it starts.
    status_code append(const std::string& line, off_t* offset = nullptr);
    // Writes line over the one of the same length at offset, then goes back
    // to the end. POSERR (printed) when positioning fails.
    status_code rewrite(off_t offset, const std::string& line);
    // Flushes what was written to the file. WRITEERR (printed) on failure.
    status_code flush();
    // Flushes, syncs and closes. WRITEERR (printed) on failure.
    status_code close();
    status_code status() const { return status_; }

private:
    status_code fail(status_code st);
    velor_io::unique_file fp_;
    status_code status_ = VELOR_ER_NORMAL;
};

// The state of one run.
struct storage_probe {
    std::vector<storage_mount> mounts;
    std::vector<storage_filesys_entry> filesystems;
    std::vector<storage_param_entry> params;
    std::string afs_backup;
    int unlisted = 0;  // parameter lines refused while reading: directories not sampled
    dev_t head_device = 0;
    storage_sample_stream* results = nullptr;
};

// 1 when the directory must not be walked: it or one of its parents is a
// network or automounted mount. (The walk itself stays on the device of
// the directory it starts in.)
int storage_isnfs(const storage_probe& probe, const std::string& path);

// Samples one plain or AFS directory, or one migrated directory, into the
// sample file (dir_fd, the opened directory, is taken over and closed).
// SAMPLER_ER_NORMAL when its usage records are whole and marked so;
// SAMPLER_ER_UNSETTLED when they are written and marked but the tree still
// changed in the walk's last pass (the directories were printed).
status_code storage_do_dirtree(storage_probe& probe, const storage_param_entry& entry, int dir_fd);
status_code storage_do_migrate(storage_probe& probe, const storage_param_entry& entry, int dir_fd);

// The whole run; returns the status the process ends with: SMPLRDONE when
// every listed directory was sampled whole (or left alone as a network
// file system), INCOMPLETE when the sample file was written but a listed
// directory is missing from it or its usage is not whole, NOTSETTLED (a
// warning) when every directory was read whole but a tree kept changing,
// else the failure that stopped the run.
status_code storage_probe_run();
