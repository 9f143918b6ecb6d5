// Every lock the suite takes, the suite's own files, whole-file replacement
// and the naming and syncing of work files.
#include "velor/file_life.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "velor/command.h"
#include "velor/io.h"

namespace {

std::string base_name(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr std::size_t copy_block_size = 64 * 1024;

// The directory sync after a rename; tests put a failing call in its place.
int (*directory_sync_call)(int fd) = ::fsync;

// Gives the replaced file a second name, copy, in one step: linked under a
// unique name first and renamed over copy, so a stale or racing copy never
// makes the link fail.
bool link_copy(const std::string& live, const std::string& copy)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string unique = copy + ".XXXXXX";
        velor_io::unique_fd probe(::mkostemp(unique.data(), O_CLOEXEC));
        if (!probe) return false;
        probe.reset();
        ::unlink(unique.c_str());
        if (::link(live.c_str(), unique.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (::rename(unique.c_str(), copy.c_str()) != 0) {
            const int saved = errno;
            ::unlink(unique.c_str());
            errno = saved;
            return false;
        }
        return true;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

// ---- locks -----------------------------------------------------------------

namespace {

// What this process holds on one file. fcntl gives the process one lock per
// file, so the lock the file has is the strongest any taker here wants.
struct held_file {
    dev_t dev;
    ino_t ino;
    int exclusive;  // takers of the write lock (commands, steps, journals)
    int shared;     // takers of the read lock
};
std::vector<held_file> held_files;

held_file* find_held(dev_t dev, ino_t ino)
{
    for (held_file& h : held_files)
        if (h.dev == dev && h.ino == ino) return &h;
    return nullptr;
}

short strongest(const held_file& h) { return h.exclusive > 0 ? F_WRLCK : (h.shared > 0 ? F_RDLCK : F_UNLCK); }

struct flock whole_file(short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // the whole file, however long it grows
    return fl;
}

// How long a lock is waited for before the wait is announced.
constexpr std::chrono::milliseconds quiet_wait{1000};
constexpr std::chrono::milliseconds longest_poll{50};

// The file fd was opened as, for a wait message that was given no name.
std::string name_of_descriptor(int fd)
{
    std::string target(4096, '\0');
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), target.data(), target.size());
    if (n <= 0) return "descriptor " + std::to_string(fd);
    target.resize(static_cast<std::size_t>(n));
    return base_name(target);
}

// Takes a lock through attempt (attempt(false) tries without waiting,
// attempt(true) waits; each returns 0 or -1 with errno set, busy being one
// of EAGAIN, EACCES, EWOULDBLOCK). A busy lock is tried again for about a
// second; then the wait message is printed once with the file's name and
// the lock waited for. An interrupt of the command ends the wait (false,
// errno EINTR); another signal does not. False with errno set on a failure.
template <typename Attempt, typename Name>
bool wait_for_lock(Attempt attempt, Name name, status_code wait_message)
{
    auto busy = [](int e) { return e == EAGAIN || e == EACCES || e == EWOULDBLOCK; };
    if (attempt(false) == 0) return true;
    if (!busy(errno)) return false;
    const auto until = std::chrono::steady_clock::now() + quiet_wait;
    std::chrono::milliseconds pause{1};
    while (std::chrono::steady_clock::now() < until) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(pause).count();
        const struct timespec rest {
            0, static_cast<long>(ns)
        };
        if (::nanosleep(&rest, nullptr) != 0 && errno == EINTR && velor_interrupted()) return false;
        if (attempt(false) == 0) return true;
        if (!busy(errno)) return false;
        pause = std::min(pause * 2, longest_poll);
    }
    {
        const int saved = errno;
        velor_type_error_message(wait_message, name());
        errno = saved;
    }
    for (;;) {
        if (attempt(true) == 0) return true;
        if (errno != EINTR || velor_interrupted()) return false;
    }
}

bool set_file_lock(int fd, short type, const std::string& name, status_code wait_message)
{
    return wait_for_lock(
        [fd, type](bool wait) {
            struct flock fl = whole_file(type);
            return ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl);
        },
        [&] { return name.empty() ? name_of_descriptor(fd) : name; }, wait_message);
}

// Adds a taker of the exclusive (or shared) lock on the file of fd, known by
// st, and waits for the lock when the process does not hold it as strongly
// already. False with errno set.
bool hold_file(int fd, const struct stat& st, bool exclusive, const std::string& name,
               status_code wait_message = VELOR_ER_WAITLOCK)
{
    held_file* h = find_held(st.st_dev, st.st_ino);
    const short have = h ? strongest(*h) : F_UNLCK;
    const short want = exclusive ? F_WRLCK : F_RDLCK;
    if (have != F_WRLCK && have != want && !set_file_lock(fd, want, name, wait_message)) return false;
    if (!h) {
        held_files.push_back({st.st_dev, st.st_ino, 0, 0});
        h = &held_files.back();
    }
    ++(exclusive ? h->exclusive : h->shared);
    return true;
}

// Removes a taker and leaves the file with the lock the others still want:
// none, or the shared one after the last writer. fd need not name the file
// any more (a replacement closed the locked descriptor, and the lock went
// with it). False with errno set when the unlock failed.
bool unhold_file(int fd, dev_t dev, ino_t ino, bool exclusive)
{
    held_file* h = find_held(dev, ino);
    if (!h) return true;
    const short before = strongest(*h);
    int& takers = exclusive ? h->exclusive : h->shared;
    if (takers > 0) --takers;
    const short after = strongest(*h);
    if (after == F_UNLCK) std::erase_if(held_files, [](const held_file& f) { return f.exclusive + f.shared == 0; });
    if (after == before) return true;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != dev || st.st_ino != ino) return true;
    struct flock fl = whole_file(after);
    return ::fcntl(fd, F_SETLK, &fl) == 0;
}

// How a lock-and-follow loop waits and what it does under the lock.
struct follow_plan {
    bool exclusive = true;
    // Run under each lock taken, before the check (the command lock's
    // settling of the selection's journal: an undo may put another file
    // under the name); its failure lets the lock go and is returned.
    status_code (*under_lock)() = nullptr;
    status_code wait_message = VELOR_ER_WAITLOCK;
};

// The lock-and-follow loop of every writer of a live file: locks *fd and,
// while path names another file than the locked one, closes it, reopens
// path into *fd and locks again. On success *st is the locked file.
status_code lock_following(int* fd, const std::string& path, const std::string& name, const follow_plan& plan,
                           const std::function<status_code(int*)>& reopen, struct stat* st)
{
    const bool exclusive = plan.exclusive;
    for (;;) {
        if (*fd < 0) {
            const status_code opened = reopen(fd);
            if (opened != VELOR_ER_NORMAL) {
                *fd = -1;
                return opened;
            }
        }
        if (::fstat(*fd, st) != 0) return velor_report_syserr(VELOR_ER_STATERR, name);
        if (!hold_file(*fd, *st, exclusive, name, plan.wait_message))
            return velor_report_syserr(VELOR_ER_LOCKERR, name);
        if (plan.under_lock) {
            const status_code settled = plan.under_lock();
            if (settled != VELOR_ER_NORMAL) {
                (void)unhold_file(*fd, st->st_dev, st->st_ino, exclusive);
                return settled;
            }
        }
        struct stat live {};
        if (::stat(path.c_str(), &live) == 0 && live.st_dev == st->st_dev && live.st_ino == st->st_ino)
            return VELOR_ER_NORMAL;
        // Replaced (or removed) while we waited: the descriptor names a file
        // no one reads any more. Its lock goes with it.
        (void)unhold_file(*fd, st->st_dev, st->st_ino, exclusive);
        ::close(*fd);
        *fd = -1;
    }
}

}  // namespace

bool velor_step_lock::take()
{
    if (taken_) return true;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !hold_file(fd_, st, true, name_, wait_message_)) return false;
    taken_ = true;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
}

status_code velor_step_lock::take_live(int* fd, const std::string& path, const std::function<status_code(int*)>& reopen)
{
    (void)release();
    if (name_.empty()) name_ = base_name(path);
    struct stat st {};
    follow_plan plan;
    plan.wait_message = wait_message_;
    const status_code got = lock_following(fd, path, name_, plan, reopen, &st);
    if (got != VELOR_ER_NORMAL) return got;
    fd_ = *fd;
    taken_ = true;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return VELOR_ER_NORMAL;
}

bool velor_step_lock::release()
{
    if (!taken_) return true;
    taken_ = false;
    const int saved = errno;
    const bool released = unhold_file(fd_, dev_, ino_, true);
    if (released) errno = saved;
    return released;
}

status_code velor_read_lock::take()
{
    if (taken_) return VELOR_ER_NORMAL;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return velor_report_syserr(VELOR_ER_LOCKERR, name_);
    if (!hold_file(fd_, st, false, name_)) return velor_report_syserr(VELOR_ER_LOCKERR, name_);
    taken_ = true;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return VELOR_ER_NORMAL;
}

void velor_read_lock::release()
{
    if (!taken_) return;
    taken_ = false;
    const int saved = errno;
    (void)unhold_file(fd_, dev_, ino_, false);
    errno = saved;
}

status_code velor_file_lock::take_as(int* fd, data_file_id id, bool exclusive, status_code (*under_lock)())
{
    release();
    const char* file = velor_fd_file_name(id);
    const std::string name = file ? file : "";
    struct stat st {};
    follow_plan plan;
    plan.exclusive = exclusive;
    plan.under_lock = under_lock;
    const status_code got = lock_following(
        fd, velor_data_path(name), name, plan,
        [id](int* opened) { return velor_open_fd(opened, O_RDWR, 0, nullptr, id); }, &st);
    if (got != VELOR_ER_NORMAL) return got;
    fd_ = fd;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    exclusive_ = exclusive;
    return VELOR_ER_NORMAL;
}

void velor_file_lock::release()
{
    if (!fd_) return;
    const int saved = errno;
    (void)unhold_file(*fd_, dev_, ino_, exclusive_);
    fd_ = nullptr;
    errno = saved;
}

status_code velor_run_lock::take(const velor_run_lock_plan& plan)
{
    release();
    const std::string name = plan.name ? plan.name : "";
    const std::string path = velor_data_path(name);
    velor_io::unique_fd fd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, VELOR_DATA_FILE_MODE));
    if (!fd) return velor_report_syserr(plan.refusal, name);
    // Only a file of the suite's own is locked: one that other users could
    // open would let them hold every run.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return velor_report_syserr(plan.refusal, name);
    if (!S_ISREG(st.st_mode)) return velor_report_syserr(plan.refusal, velor_saved_errno{EINVAL}, name);
    if (st.st_nlink != 1) return velor_report_syserr(plan.refusal, velor_saved_errno{EMLINK}, name);
    if ((st.st_mode & 07777) != VELOR_DATA_FILE_MODE && ::fchmod(fd.get(), VELOR_DATA_FILE_MODE) != 0)
        return velor_report_syserr(plan.refusal, name);
    const int lock_fd = fd.get();
    if (!wait_for_lock([lock_fd](bool wait) { return ::flock(lock_fd, LOCK_EX | (wait ? 0 : LOCK_NB)); },
                       [&name] { return name; }, plan.wait_message)) {
        if (errno == EINTR) return VELOR_ER_LOCKERR;
        return velor_report_syserr(plan.refusal, name);
    }
    fd_ = std::move(fd);
    return VELOR_ER_NORMAL;
}

bool velor_ready_work_file(int work, const struct stat* old, bool owner_required, bool* owner_failed)
{
    if (owner_failed) *owner_failed = false;
    auto refuse = [owner_failed] {
        if (owner_failed) *owner_failed = true;
        return false;
    };
    if (old) {
        struct stat mine {};
        if (::fstat(work, &mine) != 0) return refuse();
        const bool owned =
            (mine.st_uid == old->st_uid && mine.st_gid == old->st_gid) || ::fchown(work, old->st_uid, old->st_gid) == 0;
        if (!owned && owner_required) return refuse();
        if ((mine.st_mode & 07777) != (old->st_mode & 07777) && ::fchmod(work, old->st_mode & 07777) != 0)
            return refuse();
    }
    return ::fsync(work) == 0;
}

bool velor_sync_directory(int dir_fd) { return directory_sync_call(dir_fd) == 0; }

namespace {

bool sync_directory_of(const std::string& path)
{
    velor_io::unique_fd dfd(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dfd && velor_sync_directory(dfd.get());
}

}  // namespace

bool velor_sync_data_directory() { return sync_directory_of(velor_data_path("A_stat.sys")); }

status_code velor_open_own_file(const std::string& name, bool create, status_code refusal, int* fd)
{
    *fd = -1;
    const std::string path = velor_data_path(name);
    // O_NONBLOCK: a FIFO or a device planted there must not hold us up
    // before it is refused.
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    velor_io::unique_fd own(::open(path.c_str(), flags, VELOR_DATA_FILE_MODE));
    if (!own) {
        const int saved = errno;
        if (saved == ENOENT && !create) return VELOR_ER_RNF;
        if (saved == ELOOP) {
            return velor_report(refusal, name, "it is a symbolic link", path);
        }
        return velor_report_syserr(create ? VELOR_ER_CREATE : VELOR_ER_OPENERR, velor_saved_errno{saved}, name);
    }
    struct stat st {};
    if (::fstat(own.get(), &st) != 0) return velor_report_syserr(VELOR_ER_STATERR, name);
    std::string why;
    if (!S_ISREG(st.st_mode))
        why = "it is not a regular file";
    else if (st.st_nlink != 1)
        why = "it has " + std::to_string(st.st_nlink) + " names";
    else if (st.st_uid != ::geteuid() && st.st_uid != 0)
        why = "it belongs to user " + std::to_string(st.st_uid);
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        why = (st.st_mode & S_IWOTH) != 0 ? "other users may write it" : "its group may write it";
    if (!why.empty()) {
        return velor_report(refusal, name, why, path);
    }
    const int fl = ::fcntl(own.get(), F_GETFL);
    if (fl < 0 || ::fcntl(own.get(), F_SETFL, fl & ~O_NONBLOCK) != 0)
        return velor_report_syserr(VELOR_ER_OPENERR, name);
    *fd = own.release();
    return VELOR_ER_NORMAL;
}

status_code velor_report_damage(int fd, const char* name, std::size_t record_length)
{
    const std::string file = name ? name : "";
    if (errno != 0) return velor_report_syserr(VELOR_ER_READERR, file);
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    std::string what = file;
    if (at >= 0 && record_length > 0)
        what += ": record " + std::to_string((static_cast<std::size_t>(at) + record_length - 1) / record_length) +
                " is damaged";
    else if (at >= 0)
        what += ": damaged record before byte " + std::to_string(at);
    else
        what += ": damaged record";
    velor_io::damaged_record();
    velor_type_error_message(VELOR_ER_READERR, what);
    velor_io::damaged_record();
    return VELOR_ER_READERR;
}

int velor_hidden_work_file(const std::string& path)
{
    const int fd = ::open(directory_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, VELOR_DATA_FILE_MODE);
    if (fd >= 0) return fd;
    std::string name = path + ".XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

namespace {

// Gives the unnamed file open on fd the name name, relative to dir_fd.
bool link_unnamed_at(int fd, int dir_fd, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

bool velor_link_unnamed(int fd, const std::string& path) { return link_unnamed_at(fd, AT_FDCWD, path); }

bool velor_name_work_file_at(int fd, int dir_fd, const std::string& leaf)
{
    if (::unlinkat(dir_fd, leaf.c_str(), 0) != 0 && errno != ENOENT) return false;
    if (link_unnamed_at(fd, dir_fd, leaf)) return true;
    // No link to an unnamed file here: a copy that is the work file in
    // everything, its modification time too (an undo tells by it whether
    // anyone changed the file after).
    velor_io::unique_fd copy(
        ::openat(dir_fd, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, VELOR_DATA_FILE_MODE));
    if (!copy) return false;
    struct stat from {};
    const off_t size = ::lseek(fd, 0, SEEK_END);
    bool ok = ::fstat(fd, &from) == 0 && size >= 0 && velor_copy_content(fd, size, copy.get(), 0) &&
              velor_ready_work_file(copy.get(), &from, false);
    if (ok) {
        const struct timespec times[2] = {from.st_atim, from.st_mtim};
        ok = ::futimens(copy.get(), times) == 0 && copy.close();
    }
    if (ok) return true;
    const int saved = errno;
    ::unlinkat(dir_fd, leaf.c_str(), 0);
    errno = saved;
    return false;
}

bool velor_copy_content(int from, off_t size, int to, off_t at)
{
    std::vector<char> block(copy_block_size);
    if (::lseek(to, at, SEEK_SET) != at) return false;
    for (off_t done = 0; done < size;) {
        const auto n = static_cast<std::size_t>(std::min<off_t>(size - done, static_cast<off_t>(block.size())));
        if (!velor_io::read_whole_at(from, block.data(), n, done) || !velor_io::write_all(to, block.data(), n))
            return false;
        done += static_cast<off_t>(n);
    }
    return true;
}

namespace {

// How a finished work file takes the place of a live one.
struct install_plan {
    std::string path;                              // the live name, a whole path
    std::string name;                              // the file as messages name it
    int old_fd = -1;                               // the live file as opened (-1: the file path names, if any)
    bool keep_tmp = false;                         // the replaced file stays as its ".tmp" copy
    status_code create_error = VELOR_ER_CREATE;    // owner not given
    status_code rename_error = VELOR_ER_RENAMERR;  // the ".tmp" link or the rename failed
};

// Installs the named work file *work_name (open on work) over plan.path:
// it takes the mode, owner and group of the file it replaces, is synced and
// renamed over the live name; the directory is synced after. With keep_tmp
// the replaced file stays as its ".tmp" copy (linked under a unique name
// and renamed over the copy, so two replacements never meet on the copy's
// name). On failure (printed) the live file is as it was and the work
// file's name is removed; *work_name is empty after either. *renamed tells
// whether the new file took the live name (it has even when the directory
// sync after failed: WRITEERR).
status_code install_work_file(const install_plan& plan, int work, std::string* work_name, bool* renamed)
{
    *renamed = false;
    const std::string& path = plan.path;
    std::string& named = *work_name;
    const std::string shown = named.empty() ? plan.name : base_name(named);
    auto abandon = [&](status_code st) {
        if (!named.empty()) {
            const int saved = errno;
            ::unlink(named.c_str());
            named.clear();
            errno = saved;
        }
        return st;
    };

    // The new file is the old one's in everything but content: a program
    // run by its operator group must still be able to open it.
    struct stat old {};
    const bool have_old = plan.old_fd >= 0 ? ::fstat(plan.old_fd, &old) == 0 : ::stat(path.c_str(), &old) == 0;
    bool owner_failed = false;
    if (!velor_ready_work_file(work, have_old ? &old : nullptr, true, &owner_failed))
        return abandon(velor_report_syserr(owner_failed ? plan.create_error : VELOR_ER_WRITEERR, shown));

    if (plan.keep_tmp && have_old) {
        const std::string copy = velor_tmp_name(path);
        if (!link_copy(path, copy)) return abandon(velor_report_syserr(plan.rename_error, plan.name, base_name(copy)));
    }
    if (::rename(named.c_str(), path.c_str()) != 0)
        return abandon(velor_report_syserr(plan.rename_error, base_name(named), plan.name));
    named.clear();
    *renamed = true;
    // The new file has its name, but a crash may still take the name back.
    if (!sync_directory_of(path)) return velor_report_syserr(VELOR_ER_WRITEERR, plan.name);
    return VELOR_ER_NORMAL;
}

}  // namespace

status_code velor_replace_file(const velor_replace_plan& plan, int* fd,
                               const std::function<status_code(int out)>& write_content)
{
    const std::string name = plan.name ? plan.name : "";
    install_plan install;
    install.path = velor_data_path(name);
    install.name = name;
    install.old_fd = fd ? *fd : -1;
    install.keep_tmp = plan.keep_tmp;
    install.create_error = plan.create_error;
    install.rename_error = plan.rename_error;

    std::string work = install.path + ".XXXXXX";
    velor_io::unique_fd out(::mkostemp(work.data(), O_CLOEXEC));
    if (!out) return velor_report_syserr(plan.create_error, base_name(work));
    if (plan.drop_cached_old) {
        // Advice only: a file that cannot be opened or advised is replaced
        // all the same.
        const velor_io::unique_fd old(::open(install.path.c_str(), O_RDONLY | O_CLOEXEC));
        if (old) (void)::posix_fadvise(old.get(), 0, 0, POSIX_FADV_DONTNEED);
    }
    const status_code st = write_content(out.get());
    if (st != VELOR_ER_NORMAL) {
        const int saved = errno;
        ::unlink(work.c_str());
        errno = saved;
        return st;
    }
    bool renamed = false;
    const status_code installed = install_work_file(install, out.get(), &work, &renamed);
    if (!renamed) return installed;

    // In place, even when its name is not yet safe on disk (the failure is
    // returned): the caller goes on with the live file.
    (void)::lseek(out.get(), 0, SEEK_SET);
    if (fd) {
        if (*fd >= 0) ::close(*fd);
        *fd = out.release();
    }
    return installed;
}

// ---------------------------------------------------------------------
// Work files of dead runs, and the directory sync.
//
// A work file of a data file NAME is NAME.XXXXXX (mkstemp's six letters
// and digits): the replacement's content, the named hidden file, and the
// unique link of the ".tmp" copy (NAME.tmp.XXXXXX). A run killed before
// its rename leaves it behind, as large as the file; nothing else ever
// removes it. The run that holds the lock every writer of those names
// takes is the only one that can be writing one: whatever it finds is a
// dead run's.

namespace {

bool is_work_file_of(const std::string& entry, const std::string& base)
{
    constexpr std::size_t unique_letters = 6;
    if (entry.size() != base.size() + 1 + unique_letters || entry.compare(0, base.size(), base) != 0 ||
        entry[base.size()] != '.')
        return false;
    for (std::size_t i = base.size() + 1; i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

}  // namespace

int velor_remove_dead_work_files(const char* name)
{
    if (!name || !*name) return 0;
    const std::string path = velor_data_path(name);
    const std::string dir = directory_of(path);
    const std::string base = base_name(path);
    const std::string copy = base_name(velor_tmp_name(path));
    const int saved = errno;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    int removed = 0;
    if (d) {
        while (const dirent* e = ::readdir(d.get())) {
            const std::string entry = e->d_name;
            if (!is_work_file_of(entry, base) && !is_work_file_of(entry, copy)) continue;
            struct stat st {};
            // Only a plain file of ours: never a link, a directory or a device.
            const std::string full = dir + "/" + entry;
            if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (::unlink(full.c_str()) == 0) ++removed;
        }
    }
    errno = saved;
    return removed;
}

velor_sync_call velor_set_directory_sync(velor_sync_call call)
{
    return std::exchange(directory_sync_call, call ? call : ::fsync);
}
