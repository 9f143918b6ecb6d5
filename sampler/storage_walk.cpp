// Sampler directory walk by descriptors, with the AFS rights of each
// subdirectory granted before and put back after its walk, and passes over
// the tree until its directories stay as they were read.
#include "storage_walk.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "afs_command.h"
#include "change_time.h"
#include "inode_set.h"
#include "sampler_messages.h"
#include "velor/io.h"

namespace {

storage_walk_hook walk_hook = nullptr;

// Rights granted on one AFS directory, to be put back when its walk ends.
struct afs_grant {
    std::string path;
    storage_acl acl;
};

struct dir_closer {
    void operator()(DIR* dir) const { closedir(dir); }
};
using dir_stream = std::unique_ptr<DIR, dir_closer>;

constexpr int DIR_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// One directory on the way down. While it is read as a stream it holds a
// descriptor; a directory set aside to keep the walk within its
// descriptors has its remaining names listed and is reopened (and checked
// to be the same directory) when the walk comes back to it.
struct frame {
    std::string name;  // relative to the parent (the whole directory for the first)
    dev_t dev = 0;
    ino_t ino = 0;
    dir_stream stream;       // while read as a stream
    velor_io::unique_fd fd;  // after it was set aside and reopened
    bool listed = false;     // its remaining names are in names
    std::vector<std::string> names;
    std::size_t next = 0;
    std::size_t parent_length = 0;  // the path's length before this directory's name
    std::optional<afs_grant> grant;
    std::size_t node = 0;  // what the walk knows of it
    bool reading = false;  // its entries are read (else only the directories below it are gone through)

    int descriptor() const { return stream ? dirfd(stream.get()) : fd.get(); }
    bool is_open() const { return stream || fd; }
};

// Whether fd is open on the directory dev and ino name; *st is its state.
bool is_directory(int fd, dev_t dev, ino_t ino, struct stat* st)
{
    return fstat(fd, st) == 0 && S_ISDIR(st->st_mode) && st->st_dev == dev && st->st_ino == ino;
}

bool same_directory(int fd, const frame& f)
{
    struct stat st;
    return is_directory(fd, f.dev, f.ino, &st);
}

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
        return velor_report(st, path);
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
        return velor_report(st, path);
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

// A file or directory of the walk by its device and inode: what makes it
// count once however often, and wherever, the walk meets it.
using inode_key = std::pair<dev_t, ino_t>;

struct inode_hash {
    std::size_t operator()(const inode_key& k) const
    {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(k.second) * 0x9e3779b97f4a7c15u ^
                                          static_cast<std::uint64_t>(k.first));
    }
};

inode_key key_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// A directory the walk has read: its change time then, and the directories
// below it then, which a later pass goes through without reading it again
// while its change time stays.
struct dir_node {
    bool read = false;
    timespec changed{};
    bool doubt = false;
    int pass = 0;  // the last pass that went through it
    std::vector<std::string> subdirs;
};

// The walk reads the whole tree once, then goes through every directory
// it read again, pass after pass: a directory whose change time moved
// since its reading (a file or directory moved into or out of it, one
// created or removed) is read again, and what is new in it is counted and
// walked. A pass that reads nothing again proves the sample: between the
// end of the pass before it and its start every directory held what was
// read of it, so every file that stayed in the tree was met, and each one
// counts once by its inode.
class walker {
public:
    walker(const storage_walk_options& options, storage_usage_tree* tree) : options_(options), tree_(tree) {}

    ~walker()
    {
        while (!frames_.empty()) pop();
    }

    status_code run(const std::string& directory, int dir_fd)
    {
        top_fd_.reset(dir_fd);
        directory_ = directory;
        struct stat st;
        if (fstat(top_fd_.get(), &st) != 0) {
            return velor_report_syserr(SAMPLER_ER_OPENFAIL, directory);
        }
        dirs_.emplace(key_of(st), 0);
        nodes_.emplace_back();
        if (options_.size_mode) add_usage(tree_, st, size_blocks(st));

        walk_pass();
        // The rights of AFS directories would be granted and put back again
        // at every pass: an AFS walk is read once.
        const int rounds = options_.afs ? 0 : options_.rounds;
        bool settled = rounds == 0;
        // A usage already known not to be whole is not made whole by more
        // passes, which would only report its holes again.
        for (int round = 0; round < rounds && failure_ == SAMPLER_ER_NORMAL && incomplete_ == SAMPLER_ER_NORMAL;
             ++round) {
            wait_out_doubt();
            changed_.clear();
            ++pass_;
            walk_pass();
            if (changed_.empty()) {
                settled = true;
                break;
            }
        }
        if (failure_ != SAMPLER_ER_NORMAL) return failure_;
        if (incomplete_ != SAMPLER_ER_NORMAL) return incomplete_;
        if (settled) return SAMPLER_ER_NORMAL;
        for (const std::string& path : changed_) velor_type_error_message(SAMPLER_ER_UNSETTLED, rounds, path);
        return SAMPLER_ER_UNSETTLED;
    }

private:
    // One pass from the top directory, by a descriptor of its own.
    void walk_pass()
    {
        path_ = directory_;
        const timespec t0 = storage_change_clock();
        velor_io::unique_fd fd(openat(top_fd_.get(), ".", DIR_OPEN_FLAGS));
        struct stat st;
        if (!fd || fstat(fd.get(), &st) != 0) {
            velor_type_syserr_message(SAMPLER_ER_OPENFAIL, directory_);
            failure_ = SAMPLER_ER_OPENFAIL;
            return;
        }
        if (!push_frame(std::move(fd), directory_, 0, st, t0, directory_.size(), std::nullopt)) return;
        std::string name;
        while (!frames_.empty() && failure_ == SAMPLER_ER_NORMAL) {
            if (!frames_.back().is_open() && !reopen_current()) {
                pop();
                continue;
            }
            if (!next_name(frames_.back(), &name, path_)) {
                pop();
                continue;
            }
            visit(name.c_str());
        }
        while (!frames_.empty()) pop();
    }

    // Before a pass, lets the clock leave the granule of every reading in
    // doubt, so that reading those directories again settles them.
    void wait_out_doubt() const
    {
        for (int i = 0; i < 250; ++i) {  // a second's granule at most, and then some
            if (!storage_time_earlier(storage_change_clock(), doubt_until_)) return;
            const timespec pause{0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }

    // Makes the directory opened as fd (examined as st, the clock read at
    // t0 before that) the one the walk is in. A directory read before whose
    // change time stayed is gone through by the directories below it; any
    // other is read. False (the walk fails) when it cannot be read.
    bool push_frame(velor_io::unique_fd fd, std::string name, std::size_t node, const struct stat& st,
                    const timespec& t0, std::size_t parent_length, std::optional<afs_grant> grant)
    {
        frame f;
        f.name = std::move(name);
        f.dev = st.st_dev;
        f.ino = st.st_ino;
        f.node = node;
        f.parent_length = parent_length;
        f.grant = std::move(grant);
        dir_node& n = nodes_[node];
        n.pass = pass_;
        if (n.read && !n.doubt && storage_time_same(n.changed, st.st_ctim)) {
            f.fd = std::move(fd);
            f.listed = true;
            f.names = n.subdirs;
            frames_.push_back(std::move(f));
            return true;
        }
        f.stream.reset(fdopendir(fd.get()));
        if (!f.stream) {
            velor_type_syserr_message(SAMPLER_ER_OPENFAIL, path_);
            failure_ = SAMPLER_ER_OPENFAIL;
            if (f.grant) afs_restore(*f.grant);
            return false;
        }
        fd.release();
        f.reading = true;
        n.read = true;
        n.changed = st.st_ctim;
        n.doubt = storage_change_in_doubt(st.st_ctim, t0);
        if (n.doubt) {
            const timespec ends = storage_doubt_ends(st.st_ctim);
            if (storage_time_earlier(doubt_until_, ends)) doubt_until_ = ends;
        }
        n.subdirs.clear();
        if (pass_ > 1) changed_.push_back(path_);
        frames_.push_back(std::move(f));
        return true;
    }

    // The next entry of the directory; false at its end. A read that fails
    // leaves the directory's usage incomplete (path names the directory).
    bool next_name(frame& f, std::string* name, const std::string& path)
    {
        if (f.listed) {
            if (f.next >= f.names.size()) return false;
            *name = std::move(f.names[f.next++]);
            return true;
        }
        errno = 0;
        const dirent* de = readdir(f.stream.get());
        if (de == nullptr) {
            if (errno != 0) {
                velor_type_syserr_message(SAMPLER_ER_STATDIRFAIL, path);
                incomplete_ = SAMPLER_ER_STATDIRFAIL;
            }
            return false;
        }
        name->assign(de->d_name);
        return true;
    }

    // Lists the remaining names of the shallowest directory that holds a
    // descriptor and closes it. Neither the first directory, where the walk
    // began, nor the one being read is set aside.
    bool set_aside_one()
    {
        const std::size_t at = frames_.size() - open_frames_;
        if (open_frames_ == 0 || at + 1 >= frames_.size()) return false;
        frame& f = frames_[at];
        if (!f.listed) {
            const std::string path = path_.substr(0, frames_[at + 1].parent_length);
            std::string name;
            while (next_name(f, &name, path))
                if (name != "." && name != "..") f.names.push_back(std::move(name));
            f.listed = true;
        }
        f.stream.reset();
        f.fd.reset();
        --open_frames_;
        return true;
    }

    // Opens name below parent_fd as a directory, setting directories above
    // aside while descriptors run out.
    int open_directory(int parent_fd, const char* name)
    {
        for (;;) {
            const int fd = openat(parent_fd, name, DIR_OPEN_FLAGS);
            if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !set_aside_one()) return fd;
        }
    }

    // Reopens the directory being read after it was set aside: by name from
    // the nearest ancestor that holds a descriptor, each step checked to be
    // the directory the walk went through. A directory that cannot be
    // reopened so is left incomplete.
    bool reopen_current()
    {
        const std::size_t target = frames_.size() - 1;
        std::size_t from = target;
        while (from > 0 && !frames_[from].is_open()) --from;
        velor_io::unique_fd fd;
        int at = frames_[from].descriptor();
        for (std::size_t k = from + 1; k <= target; ++k) {
            fd.reset(open_directory(at, frames_[k].name.c_str()));
            if (!fd || !same_directory(fd.get(), frames_[k])) {
                if (fd) errno = ENOTDIR;
                velor_type_syserr_message(SAMPLER_ER_CHDIRFAIL, path_);
                incomplete_ = SAMPLER_ER_CHDIRFAIL;
                return false;
            }
            at = fd.get();
        }
        frames_[target].fd = std::move(fd);
        ++open_frames_;
        return true;
    }

    void pop()
    {
        frame& f = frames_.back();
        // Coming up to a directory that was set aside: its ".." is the
        // cheapest way back, when it is still that directory.
        if (frames_.size() >= 2 && f.is_open() && !frames_[frames_.size() - 2].is_open()) {
            frame& parent = frames_[frames_.size() - 2];
            velor_io::unique_fd up(openat(f.descriptor(), "..", DIR_OPEN_FLAGS));
            if (up && same_directory(up.get(), parent)) {
                parent.fd = std::move(up);
                ++open_frames_;
            }
        }
        if (frames_.size() >= 2 && f.is_open()) --open_frames_;
        f.stream.reset();
        f.fd.reset();
        if (f.grant) {
            const status_code st = afs_restore(*f.grant);
            if (st != SAMPLER_ER_NORMAL && failure_ == SAMPLER_ER_NORMAL) failure_ = st;
        }
        path_.resize(f.parent_length);
        frames_.pop_back();
    }

    // Adds what an entry holds, once per inode.
    void count(const struct stat& st)
    {
        if (options_.size_mode) {
            if (seen_.insert(st.st_dev, st.st_ino)) add_usage(tree_, st, size_blocks(st));
            return;
        }
        const bool counted = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode);
        // What an entry costs is the blocks it holds: a file preallocated
        // beyond its size (fallocate --keep-size) has size 0 and still holds
        // them. An entry of size 0 that holds none is not counted.
        if (!counted || (st.st_size <= 0 && st.st_blocks <= 0)) return;
        if (seen_.insert(st.st_dev, st.st_ino)) add_usage(tree_, st, static_cast<std::int64_t>(st.st_blocks));
    }

    void visit(const char* name)
    {
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
        if (options_.afs && !options_.afs_backup.empty() && options_.afs_backup == name) return;
        const int dir_fd = frames_.back().descriptor();
        struct stat st;
        if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry removed since the directory was read holds nothing;
            // one that cannot be examined leaves the usage incomplete.
            const int saved = errno;
            velor_type_syserr_message(SAMPLER_ER_STATFAIL, path_, name);
            if (saved != ENOENT) incomplete_ = SAMPLER_ER_STATFAIL;
            return;
        }
        if (walk_hook != nullptr) walk_hook(dir_fd, name, pass_);
        if (!S_ISDIR(st.st_mode) || st.st_dev != options_.head_device) {
            count(st);
            return;
        }
        std::string child = child_path(path_, name);
        if (options_.mount_points.count(child) != 0 ||
            (!options_.size_mode && options_.parameter_dirs.count(child) != 0)) {
            count(st);
            return;
        }
        const auto [at, fresh] = dirs_.try_emplace(key_of(st), nodes_.size());
        const std::size_t node = at->second;
        if (fresh) {
            nodes_.emplace_back();
            count(st);
        }
        // The directories below a directory as it was read, for the next
        // passes; one found new below a directory whose change time did not
        // move (a change the clock did not show) joins them.
        if (frames_.back().reading || fresh) nodes_[frames_.back().node].subdirs.emplace_back(name);
        // Met already in this pass: moved here from where the pass met it.
        if (nodes_[node].pass == pass_) return;
        enter(dir_fd, name, std::move(child), st, node);
    }

    void enter(int parent_fd, const char* name, std::string child, const struct stat& seen, std::size_t node)
    {
        std::optional<afs_grant> grant;
        if (options_.afs) {
            bool walk = false;
            failure_ = afs_prepare(child, options_, &walk, &grant);
            if (failure_ != SAMPLER_ER_NORMAL || !walk) return;
        }
        const timespec t0 = storage_change_clock();
        velor_io::unique_fd fd(open_directory(parent_fd, name));
        struct stat st;
        if (!fd || !is_directory(fd.get(), seen.st_dev, seen.st_ino, &st)) {
            // Not entered: unreadable, or no longer the directory the entry
            // named. What it holds is missing from the usage.
            if (fd) errno = ENOTDIR;
            velor_type_syserr_message(SAMPLER_ER_CHDIRFAIL, child);
            incomplete_ = SAMPLER_ER_CHDIRFAIL;
            if (grant) {
                const status_code restored = afs_restore(*grant);
                if (restored != SAMPLER_ER_NORMAL) failure_ = restored;
            }
            return;
        }
        const std::size_t parent_length = path_.size();
        path_ = std::move(child);
        if (!push_frame(std::move(fd), name, node, st, t0, parent_length, std::move(grant))) {
            path_.resize(parent_length);
            return;
        }
        ++open_frames_;
        while (open_frames_ > options_.max_open && set_aside_one()) {}
    }

    const storage_walk_options& options_;
    storage_usage_tree* tree_;
    velor_io::unique_fd top_fd_;  // the directory walked, kept for every pass
    std::string directory_;
    std::string path_;
    std::vector<frame> frames_;
    std::size_t open_frames_ = 0;  // frames below the first that hold a descriptor: the deepest ones
    storage_inode_set seen_;       // entries counted
    std::unordered_map<inode_key, std::size_t, inode_hash> dirs_;  // directories met, by node
    std::vector<dir_node> nodes_;
    int pass_ = 1;
    std::vector<std::string> changed_;  // directories this pass read again
    timespec doubt_until_{};
    status_code failure_ = SAMPLER_ER_NORMAL;     // ends the walk
    status_code incomplete_ = SAMPLER_ER_NORMAL;  // the walk goes on, its usage is not whole
};

}  // namespace

status_code storage_walk(const std::string& directory, int dir_fd, const storage_walk_options& options,
                         storage_usage_tree* tree)
{
    try {
        walker w(options, tree);
        return w.run(directory, dir_fd);
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
}

void storage_set_walk_hook(storage_walk_hook hook) { walk_hook = hook; }
