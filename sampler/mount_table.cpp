// Mount list and file-system sizes on Linux.
#include "mount_table.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mntent.h>
#include <sys/statvfs.h>

#include "sampler_messages.h"

namespace {

// Reads the mount list, decides by type name which file systems may be sampled, and measures them
// in 512-byte blocks. The probe loads the list once, then sizes only mounts whose type is
// accepted. Both settings are read from the environment at each call, with nothing cached.
const char* const default_types[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "zfs", "jfs", "f2fs", "ufs", "vxfs"};
const char* const left_alone_types[] = {"nfs", "nfs4", "autofs", "cifs", "smb3", "smbfs", "ceph", "9p", "afs"};

std::vector<std::string> accepted_types()
{
    const char* setting = std::getenv("VELOR_STORAGE_FSTYPES");
    if (setting == nullptr || *setting == '\0') return {std::begin(default_types), std::end(default_types)};
    std::vector<std::string> types;
    std::string word;
    // The terminator ends a word too, so the last one is kept. "ext4,,xfs" gives two words;
    // separators alone give an empty list, which accepts no type.
    for (const char* p = setting;; ++p) {
        if (*p == '\0' || *p == ',' || *p == ' ' || *p == '\t') {
            if (!word.empty()) types.push_back(word);
            word.clear();
            if (*p == '\0') break;
        } else {
            word += *p;
        }
    }
    return types;
}

}  // namespace

std::string storage_mount_list_path()
{
    const char* setting = std::getenv("VELOR_MOUNT_LIST");
    return setting != nullptr && *setting != '\0' ? setting : "/proc/self/mounts";
}

status_code storage_read_mount_list(std::vector<storage_mount>* mounts)
{
    const std::string path = storage_mount_list_path();
    FILE* list = setmntent(path.c_str(), "re");
    if (list == nullptr) return VELOR_ER_OPENERR;
    mounts->clear();
    char buffer[8192];
    mntent entry;
    errno = 0;
    // The entry points into buffer, which the next call overwrites, so the strings are copied
    // here.
    while (getmntent_r(list, &entry, buffer, sizeof buffer) != nullptr)
        mounts->push_back({entry.mnt_fsname, entry.mnt_dir, entry.mnt_type});
    const bool failed = ferror(list) != 0;
    // endmntent may change errno, which the caller reports.
    const int saved = errno;
    endmntent(list);
    errno = saved;
    return failed ? SAMPLER_ER_GETMNTERR : VELOR_ER_NORMAL;
}

bool storage_type_left_alone(const std::string& type)
{
    if (type.rfind("fuse.", 0) == 0 || type == "fuse") return true;
    for (const char* t : left_alone_types)
        if (type == t) return true;
    return false;
}

bool storage_type_accepted(const std::string& type)
{
    // Asked first, so that naming nfs in the setting cannot admit it.
    if (storage_type_left_alone(type)) return false;
    for (const std::string& t : accepted_types())
        if (type == t) return true;
    return false;
}

bool storage_filesystem_blocks(const std::string& path, std::uint64_t* blocks)
{
    struct statvfs fs;
    if (statvfs(path.c_str(), &fs) != 0) return false;
    const unsigned long unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    // The product may exceed 64 bits, so it is formed in 128 and capped below. 1000 fragments of
    // 4096 bytes give 8000 blocks.
    const unsigned __int128 total = static_cast<unsigned __int128>(fs.f_blocks) * unit / 512;
    *blocks = total > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(total);
    return true;
}
