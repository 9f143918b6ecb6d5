// The command lock, whole-file replacement and the listing file.
#include "velor/file_life.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "velor/io.h"

namespace {

// The files this process holds a command lock on, with how many takers.
struct held_lock {
    dev_t dev;
    ino_t ino;
    int takers;
};
std::vector<held_lock> held_locks;

held_lock* find_held(dev_t dev, ino_t ino)
{
    for (held_lock& h : held_locks)
        if (h.dev == dev && h.ino == ino) return &h;
    return nullptr;
}

struct flock whole_file(short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return fl;
}

std::string base_name(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

status_code report(status_code code, int saved, const std::string& a)
{
    errno = saved;
    velor_type_syserr_message(code, a);
    errno = saved;
    return code;
}

status_code report(status_code code, int saved, const std::string& a, const std::string& b)
{
    errno = saved;
    velor_type_syserr_message(code, a, b);
    errno = saved;
    return code;
}

std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr std::size_t copy_block_size = 64 * 1024;

void sync_directory(const std::string& path)
{
    velor_io::unique_fd dfd(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd) (void)::fsync(dfd.get());
}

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

// Gives the hidden work file fd a unique name beside path: a link to it
// where the system can make one, else a named copy. The name, or empty with
// errno set.
std::string name_hidden_file(int fd, const std::string& path)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string name = path + ".XXXXXX";
        velor_io::unique_fd reserved(::mkostemp(name.data(), O_CLOEXEC));
        if (!reserved) return {};
        ::unlink(name.c_str());
        if (velor_link_unnamed(fd, name)) return name;
        if (errno == EEXIST) continue;  // taken meanwhile: another name
        // No link to an unnamed file here: copy it under a name of its own.
        name = path + ".XXXXXX";
        velor_io::unique_fd copy(::mkostemp(name.data(), O_CLOEXEC));
        if (!copy) return {};
        // The copy is the work file in everything: its mode, owner and group too.
        struct stat from {};
        if (::fstat(fd, &from) == 0) {
            (void)::fchown(copy.get(), from.st_uid, from.st_gid);
            (void)::fchmod(copy.get(), from.st_mode & 07777);
        }
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (size >= 0 && velor_copy_content(fd, size, copy.get(), 0) && ::fsync(copy.get()) == 0 && copy.close())
            return name;
        const int saved = errno;
        ::unlink(name.c_str());
        errno = saved;
        return {};
    }
    errno = EEXIST;
    return {};
}

}  // namespace

velor_step_lock::~velor_step_lock()
{
    if (!taken_) return;
    struct flock fl = whole_file(F_UNLCK);
    const int saved = errno;
    (void)::fcntl(fd_, F_SETLK, &fl);
    errno = saved;
}

bool velor_step_lock::take()
{
    struct flock fl = whole_file(F_WRLCK);
    taken_ = ::fcntl(fd_, F_SETLKW, &fl) == 0;
    return taken_;
}

bool velor_command_lock_held(int fd)
{
    if (held_locks.empty() || fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    return find_held(st.st_dev, st.st_ino) != nullptr;
}

status_code velor_file_lock::take(int* fd, data_file_id id)
{
    release();
    const char* file = velor_fd_file_name(id);
    const std::string name = file ? file : "";
    const std::string path = velor_data_path(name);
    for (;;) {
        if (*fd < 0) {
            const status_code st = velor_open_fd(fd, O_RDWR, 0, nullptr, id);
            if (st != VELOR_ER_NORMAL) {
                *fd = -1;
                return st;
            }
        }
        struct stat mine {};
        if (::fstat(*fd, &mine) != 0) return report(VELOR_ER_STATERR, errno, name);
        held_lock* already = find_held(mine.st_dev, mine.st_ino);
        if (!already) {
            struct flock fl = whole_file(F_WRLCK);
            if (::fcntl(*fd, F_SETLKW, &fl) != 0) return report(VELOR_ER_LOCKERR, errno, name);
        }
        struct stat live {};
        const bool named = ::stat(path.c_str(), &live) == 0;
        if (named && live.st_dev == mine.st_dev && live.st_ino == mine.st_ino) {
            if (already)
                ++already->takers;
            else
                held_locks.push_back({mine.st_dev, mine.st_ino, 1});
            fd_ = fd;
            dev_ = mine.st_dev;
            ino_ = mine.st_ino;
            return VELOR_ER_NORMAL;
        }
        // Replaced (or removed) while we waited: the descriptor names a file
        // no one reads any more. Its lock goes with it.
        int fresh = -1;
        const status_code st = velor_open_fd(&fresh, O_RDWR, 0, nullptr, id);
        ::close(*fd);
        *fd = -1;
        if (st != VELOR_ER_NORMAL) return st;
        *fd = fresh;
    }
}

void velor_file_lock::release()
{
    if (!fd_) return;
    const int saved = errno;
    held_lock* h = find_held(dev_, ino_);
    if (h && --h->takers == 0) {
        std::erase_if(held_locks, [](const held_lock& l) { return l.takers == 0; });
        struct stat st {};
        if (*fd_ >= 0 && ::fstat(*fd_, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
            struct flock fl = whole_file(F_UNLCK);
            (void)::fcntl(*fd_, F_SETLK, &fl);
        }
    }
    fd_ = nullptr;
    errno = saved;
}

status_code velor_command_locks::take(std::initializer_list<file> files)
{
    release();
    for (const file& f : files) {
        if (*f.fd < 0) continue;
        auto lock = std::make_unique<velor_file_lock>();
        const status_code st = lock->take(f.fd, f.id);
        if (st != VELOR_ER_NORMAL) {
            release();
            return st;
        }
        locks_.push_back(std::move(lock));
    }
    return VELOR_ER_NORMAL;
}

void velor_command_locks::release()
{
    // The last taken goes first.
    while (!locks_.empty()) locks_.pop_back();
}

status_code velor_report_damage(int fd, const char* name, std::size_t record_length)
{
    const std::string file = name ? name : "";
    if (errno != 0) return report(VELOR_ER_READERR, errno, file);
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
    const int fd = ::open(directory_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = path + ".XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

bool velor_link_unnamed(int fd, const std::string& path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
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

status_code velor_install_work_file(const velor_install_plan& plan, int work, std::string* work_name)
{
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
    if (have_old) {
        struct stat mine {};
        if (::fstat(work, &mine) != 0) return abandon(report(plan.create_error, errno, shown));
        const bool owned =
            (mine.st_uid == old.st_uid && mine.st_gid == old.st_gid) || ::fchown(work, old.st_uid, old.st_gid) == 0;
        if (!owned && plan.owner_required) return abandon(report(plan.create_error, errno, shown));
        if (::fchmod(work, old.st_mode & 07777) != 0 && plan.owner_required)
            return abandon(report(plan.create_error, errno, shown));
    }
    if (::fsync(work) != 0) return abandon(report(VELOR_ER_WRITEERR, errno, shown));
    if (named.empty()) {
        named = name_hidden_file(work, path);
        if (named.empty()) return report(plan.create_error, errno, plan.name);
    }

    if (plan.keep_tmp && have_old) {
        const std::string copy = velor_tmp_name(path);
        if (!link_copy(path, copy)) return abandon(report(plan.rename_error, errno, plan.name, base_name(copy)));
    }
    // A writer that waits for the old file's lock finds the new file once
    // it has the lock.
    velor_step_lock held(plan.lock_old ? plan.old_fd : -1);
    if (plan.lock_old && plan.old_fd >= 0 && !held.take()) return abandon(report(VELOR_ER_LOCKERR, errno, plan.name));
    if (::rename(named.c_str(), path.c_str()) != 0)
        return abandon(report(plan.rename_error, errno, base_name(named), plan.name));
    named.clear();
    sync_directory(path);
    return VELOR_ER_NORMAL;
}

status_code velor_replace_file(const velor_replace_plan& plan, int* fd,
                               const std::function<status_code(int out)>& write_content)
{
    const std::string name = plan.name ? plan.name : "";
    velor_install_plan install;
    install.path = velor_data_path(name);
    install.name = name;
    install.old_fd = fd ? *fd : -1;
    install.keep_tmp = plan.keep_tmp;
    install.create_error = plan.create_error;
    install.rename_error = plan.rename_error;

    std::string work = install.path + ".XXXXXX";
    velor_io::unique_fd out(::mkostemp(work.data(), O_CLOEXEC));
    if (!out) return report(plan.create_error, errno, base_name(work));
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
    const status_code installed = velor_install_work_file(install, out.get(), &work);
    if (installed != VELOR_ER_NORMAL) return installed;

    (void)::lseek(out.get(), 0, SEEK_SET);
    if (fd) {
        if (*fd >= 0) ::close(*fd);
        *fd = out.release();
    }
    return VELOR_ER_NORMAL;
}

bool velor_put_new_file(const std::string& work, const std::string& live)
{
    return ::link(work.c_str(), live.c_str()) == 0;
}

bool velor_put_in_place(const std::string& work, const std::string& live)
{
    return ::rename(work.c_str(), live.c_str()) == 0;
}

bool velor_keep_second_name(const std::string& live, const std::string& copy)
{
    if (::unlink(copy.c_str()) != 0 && errno != ENOENT) return false;
    return ::link(live.c_str(), copy.c_str()) == 0;
}
