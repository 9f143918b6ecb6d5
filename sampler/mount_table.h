// The mounted file systems of this host, as the sampler sees them.
//
// Linux keeps its mount list in /proc/self/mounts; it is read once per run
// through getmntent_r. The file-system types whose directories may be
// sampled are a setting: VELOR_STORAGE_FSTYPES, a list of type names
// separated by blanks or commas, replaces the default list of local disk
// types. Network and automounted types are never sampled, whatever the
// setting says. VELOR_MOUNT_LIST names another mount list in the same
// format (for tests and for hosts that keep it elsewhere).
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "velor/status.h"

struct storage_mount {
    std::string device;  // the special device as the list gives it
    std::string mount_point;
    std::string type;
};

// The path of the mount list (VELOR_MOUNT_LIST, else "/proc/self/mounts").
std::string storage_mount_list_path();

// Every entry of the mount list, in its order. VELOR_ER_OPENERR when the
// list cannot be opened, SAMPLER_ER_GETMNTERR when reading it fails; errno
// is left as the failed call set it. Nothing is printed.
status_code storage_read_mount_list(std::vector<storage_mount>* mounts);

// 1 when directories of this type may be sampled.
bool storage_type_accepted(const std::string& type);
// 1 for network and automounted types (nfs, autofs, cifs, fuse.*, ...).
bool storage_type_left_alone(const std::string& type);

// The size of the file system holding path in 512-byte blocks (statvfs,
// f_blocks times the fragment size, the block size where that is 0).
// False with errno set when statvfs fails.
bool storage_filesystem_blocks(const std::string& path, std::uint64_t* blocks);
