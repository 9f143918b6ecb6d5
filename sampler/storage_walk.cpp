// Sampler directory walk by descriptors, with the AFS rights of each
// subdirectory granted before and put back after its walk.
#include "storage_walk.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "afs_command.h"
#include "sampler_messages.h"

namespace {

storage_walk_hook walk_hook = nullptr;

// Rights granted on one AFS directory, to be put back when its walk ends.
struct afs_grant {
    std::string path;
    storage_acl acl;
};

struct frame {
    DIR* dir;
    std::size_t parent_length;   // the path's length before this directory's name
    std::optional<afs_grant> grant;
};

void add_usage(storage_usage_tree* tree, const struct stat& st, std::int64_t blocks)
{
    storage_usage_totals& t = (*tree)[{static_cast<std::int32_t>(st.st_uid), static_cast<std::int32_t>(st.st_gid)}];
    t.blocks += blocks;
    t.files += 1;
}

std::int64_t size_blocks(const struct stat& st)
{
    if (st.st_size <= 0) return 1;
    return (static_cast<std::int64_t>(st.st_size) + 511) / 512;
}

std::string child_path(const std::string& path, const char* name)
{
    std::string child = path;
    if (child.empty() || child.back() != '/') child += '/';
    child += name;
    return child;
}

// The AFS steps before a subdirectory is entered: false in *walk when the
// servers of the directory are not this host's.
status_code afs_prepare(const std::string& path, const storage_walk_options& options, bool* walk,
                        std::optional<afs_grant>* grant)
{
    std::string servers;
    status_code st = storage_afs_whereis(path, &servers);
    if (st != SAMPLER_ER_NORMAL) {
        velor_type_error_message(st, path);
        return st;
    }
    std::vector<std::string> words;
    {
        std::size_t i = 0;
        while (words.size() < 6) {
            i = servers.find_first_not_of(" \t", i);
            if (i == std::string::npos) break;
            const std::size_t j = servers.find_first_of(" \t", i);
            words.push_back(servers.substr(i, j == std::string::npos ? std::string::npos : j - i));
            i = j;
        }
    }
    *walk = words.size() == 6 && !options.node_name.empty() && words[5].find(options.node_name) != std::string::npos;
    if (!*walk) return SAMPLER_ER_NORMAL;

    afs_grant g;
    g.path = path;
    st = storage_afs_listacl(path, &g.acl);
    if (st != SAMPLER_ER_NORMAL) {
        if (st == SAMPLER_ER_AFSCMDERR)
            velor_type_error_message(st, path);
        else
            velor_type_error_message(st);
        return st;
    }
    if (g.acl.administrators) return SAMPLER_ER_NORMAL;
    std::vector<storage_acl_entry> granted = {{"system:administrators", "rl"}};
    granted.insert(granted.end(), g.acl.normal.begin(), g.acl.normal.end());
    st = storage_afs_setacl(path, granted, false, true);
    if (st != SAMPLER_ER_NORMAL) {
        velor_type_error_message(st, path);
        return st;
    }
    *grant = std::move(g);
    return SAMPLER_ER_NORMAL;
}

// Puts back the access list read before the grant.
status_code afs_restore(const afs_grant& g)
{
    status_code st = SAMPLER_ER_NORMAL;
    if (!g.acl.normal.empty()) st = storage_afs_setacl(g.path, g.acl.normal, false, true);
    if (st == SAMPLER_ER_NORMAL && !g.acl.negative.empty())
        st = storage_afs_setacl(g.path, g.acl.negative, true, g.acl.normal.empty());
    if (st != SAMPLER_ER_NORMAL) velor_type_error_message(st, g.path);
    return st;
}

class walker {
public:
    walker(const storage_walk_options& options, storage_usage_tree* tree) : options_(options), tree_(tree) {}

    ~walker()
    {
        while (!frames_.empty()) pop();
    }

    status_code run(const std::string& directory, int dir_fd)
    {
        path_ = directory;
        if (options_.size_mode) {
            struct stat st;
            if (fstat(dir_fd, &st) == 0) add_usage(tree_, st, size_blocks(st));
        }
        DIR* dir = fdopendir(dir_fd);
        if (dir == nullptr) {
            velor_type_syserr_message(SAMPLER_ER_OPENFAIL, path_);
            close(dir_fd);
            return SAMPLER_ER_OPENFAIL;
        }
        frames_.push_back({dir, path_.size(), std::nullopt});
        while (!frames_.empty() && failure_ == SAMPLER_ER_NORMAL) {
            errno = 0;
            const dirent* de = readdir(frames_.back().dir);
            if (de == nullptr) {
                if (errno != 0) {
                    velor_type_syserr_message(SAMPLER_ER_STATDIRFAIL, path_);
                    incomplete_ = SAMPLER_ER_STATDIRFAIL;
                }
                pop();
                continue;
            }
            visit(de->d_name);
        }
        while (!frames_.empty()) pop();
        return failure_ != SAMPLER_ER_NORMAL ? failure_ : incomplete_;
    }

private:
    void pop()
    {
        frame& f = frames_.back();
        closedir(f.dir);
        if (f.grant) {
            const status_code st = afs_restore(*f.grant);
            if (st != SAMPLER_ER_NORMAL && failure_ == SAMPLER_ER_NORMAL) failure_ = st;
        }
        path_.resize(f.parent_length);
        frames_.pop_back();
    }

    void visit(const char* name)
    {
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
        if (options_.afs && !options_.afs_backup.empty() && options_.afs_backup == name) return;
        const int dir_fd = dirfd(frames_.back().dir);
        struct stat st;
        if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            velor_type_syserr_message(SAMPLER_ER_STATFAIL, path_, name);
            return;
        }
        if (walk_hook != nullptr) walk_hook(dir_fd, name);
        if (options_.size_mode) {
            add_usage(tree_, st, size_blocks(st));
        } else {
            if (S_ISREG(st.st_mode) && st.st_nlink > 1 && !linked_.insert({st.st_dev, st.st_ino}).second) return;
            const bool counted = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode);
            if (counted && st.st_size > 0) add_usage(tree_, st, static_cast<std::int64_t>(st.st_blocks));
        }
        if (!S_ISDIR(st.st_mode) || st.st_dev != options_.head_device) return;
        const std::string child = child_path(path_, name);
        if (options_.mount_points.count(child) != 0) return;
        if (!options_.size_mode && options_.parameter_dirs.count(child) != 0) return;
        enter(dir_fd, name, child, st);
    }

    void enter(int parent_fd, const char* name, const std::string& child, const struct stat& seen)
    {
        std::optional<afs_grant> grant;
        if (options_.afs) {
            bool walk = false;
            failure_ = afs_prepare(child, options_, &walk, &grant);
            if (failure_ != SAMPLER_ER_NORMAL || !walk) return;
        }
        const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat now;
        if (fd < 0 || fstat(fd, &now) != 0 || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) {
            // Not entered: unreadable, or no longer the directory the entry named.
            if (fd >= 0) {
                close(fd);
                errno = ENOTDIR;
            }
            velor_type_syserr_message(SAMPLER_ER_CHDIRFAIL, child);
            if (grant) {
                const status_code st = afs_restore(*grant);
                if (st != SAMPLER_ER_NORMAL) failure_ = st;
            }
            return;
        }
        DIR* dir = fdopendir(fd);
        if (dir == nullptr) {
            velor_type_syserr_message(SAMPLER_ER_OPENFAIL, child);
            close(fd);
            failure_ = SAMPLER_ER_OPENFAIL;
            if (grant) afs_restore(*grant);
            return;
        }
        const std::size_t parent_length = path_.size();
        path_ = child;
        frames_.push_back({dir, parent_length, std::move(grant)});
    }

    const storage_walk_options& options_;
    storage_usage_tree* tree_;
    std::string path_;
    std::vector<frame> frames_;
    std::set<std::pair<dev_t, ino_t>> linked_;
    status_code failure_ = SAMPLER_ER_NORMAL;      // ends the walk
    status_code incomplete_ = SAMPLER_ER_NORMAL;   // the walk goes on, its usage is not whole
};

}  // namespace

status_code storage_walk(const std::string& directory, int dir_fd, const storage_walk_options& options,
                         storage_usage_tree* tree)
{
    try {
        walker w(options, tree);
        return w.run(directory, dir_fd);
    } catch (const std::bad_alloc&) {
        velor_type_error_message(VELOR_ER_MEMALLOC);
        return VELOR_ER_MEMALLOC;
    }
}

void storage_set_walk_hook(storage_walk_hook hook)
{
    walk_hook = hook;
}
