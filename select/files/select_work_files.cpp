#include "select_work_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "select_messages.h"
#include "velor/command.h"
#include "velor/commit_journal.h"
#include "velor/env.h"
#include "velor/file_life.h"
#include "velor/io.h"
#include "velor/lock_order.h"

namespace {

const char* const work_dir_name = "A_tally.work";

struct work_file {
    data_file_id id;
    const char* name;         // in the data directory and in the work directory
    bool created;             // made by the run: linked into place
    bool copied = false;      // the run's descriptor is on the copy
    bool grown = false;       // the copy holds rows the original has not
    struct stat original {};  // the original as the run found it
};

// The command lock of a maintained file that the commit replaces, on a
// descriptor of its own: held from the check that the file is as the run
// found it through the rename, so that a maintenance command that adds a
// row meanwhile waits, and then finds the new file.
struct commit_lock {
    int fd = -1;
    velor_file_lock lock;
    ~commit_lock()
    {
        lock.release();
        if (fd >= 0) ::close(fd);
    }
};

velor_run_lock run_lock;  // one run at a time on the data directory
std::vector<work_file> work_files;
std::vector<std::unique_ptr<commit_lock>> commit_locks;

std::string work_path(const char* name) { return velor_data_path(work_dir_name) + "/" + name; }

work_file* find(data_file_id id)
{
    for (work_file& f : work_files)
        if (f.id == id) return &f;
    return nullptr;
}

bool same_state(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// While it lives, the data directory of the library's creators is the work
// directory.
class data_dir_redirect {
public:
    explicit data_dir_redirect(const std::string& dir) : saved_(velor_env[VELOR_ENV_DATA])
    {
        ok_ = dir.size() <= VELOR_ENV_MAX;
        if (ok_) {
            std::memcpy(velor_env[VELOR_ENV_DATA].data(), dir.c_str(), dir.size() + 1);
        }
    }
    ~data_dir_redirect() { velor_env[VELOR_ENV_DATA] = saved_; }
    data_dir_redirect(const data_dir_redirect&) = delete;
    data_dir_redirect& operator=(const data_dir_redirect&) = delete;
    bool ok() const { return ok_; }

private:
    std::array<char, VELOR_ENV_MAX + 1> saved_;
    bool ok_ = false;
};

}  // namespace

status_code select_start_work_dir()
{
    select_end_work_dir();
    velor_run_lock_plan plan;
    plan.name = SELECT_LOCK_FILE;
    const status_code locked = run_lock.take(plan);
    if (locked != VELOR_ER_NORMAL) return locked;
    // Under the lock no other run is alive: what is in the work directory
    // was left by a run that was killed.
    const std::string dir = velor_data_path(work_dir_name);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (::mkdir(dir.c_str(), VELOR_DATA_DIR_MODE) != 0) {
        const status_code st = velor_report_syserr(VELOR_ER_CREATE, dir);
        select_end_work_dir();
        return st;
    }
    return SELECT_ER_NORMAL;
}

void select_end_work_dir()
{
    commit_locks.clear();
    work_files.clear();
    if (!run_lock.held()) return;
    std::error_code ec;
    std::filesystem::remove_all(velor_data_path(work_dir_name), ec);
    run_lock.release();
}

status_code select_create_in_work_dir(status_code (*create)())
{
    data_dir_redirect redirect(velor_data_path(work_dir_name));
    if (!redirect.ok()) {
        errno = ENAMETOOLONG;
        return velor_report_syserr(VELOR_ER_CREATE, work_dir_name);
    }
    return create();
}

status_code select_open_in_work_dir(int* fd, data_file_id id)
{
    const std::string dir = velor_data_path(work_dir_name) + "/";
    return velor_open_fd(fd, O_RDWR, 0, dir.c_str(), id);
}

status_code select_track_work_file(int fd, data_file_id id, bool created)
{
    work_file f{id, velor_fd_file_name(id), created};
    if (f.name == nullptr) return velor_report_syserr(VELOR_ER_STATERR, "");
    if (::fstat(fd, &f.original) != 0) return velor_report_syserr(VELOR_ER_STATERR, f.name);
    if (work_file* old = find(id))
        *old = f;
    else
        work_files.push_back(f);
    return SELECT_ER_NORMAL;
}

status_code select_writable_copy(int* fd, data_file_id id)
{
    work_file* f = find(id);
    if (f == nullptr || f->created || f->copied) return SELECT_ER_NORMAL;
    const std::string path = work_path(f->name);
    const off_t at = ::lseek(*fd, 0, SEEK_CUR);
    if (at < 0) return velor_report_syserr(VELOR_ER_POSERR, f->name);
    velor_io::unique_fd copy(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, VELOR_DATA_FILE_MODE));
    if (!copy) return velor_report_syserr(VELOR_ER_CREATE, path);
    {
        // The original is read under the reader's lock: a row that a
        // maintenance command is writing is copied whole or not at all.
        velor_read_lock reading(*fd, f->name);
        status_code st = reading.take();
        if (st != VELOR_ER_NORMAL) return st;
        std::vector<char> block(65536);
        for (off_t offset = 0;;) {
            const ssize_t got = velor_io::read_exact_at(*fd, block.data(), block.size(), offset);
            if (got < 0) return velor_report_syserr(SELECT_ER_READERR, f->name);
            if (got > 0 && !velor_io::write_all(copy.get(), block.data(), static_cast<std::size_t>(got)))
                return velor_report_syserr(VELOR_ER_WRITEERR, path);
            if (static_cast<std::size_t>(got) < block.size()) break;
            offset += got;
        }
    }
    // The run's descriptor keeps its number (the traces print it) and now
    // names the copy.
    if (::dup3(copy.get(), *fd, O_CLOEXEC) < 0) return velor_report_syserr(VELOR_ER_CREATE, path);
    if (::lseek(*fd, at, SEEK_SET) < 0) return velor_report_syserr(VELOR_ER_POSERR, path);
    f->copied = true;
    return SELECT_ER_NORMAL;
}

status_code select_ready_work_files()
{
    commit_locks.clear();
    // The command locks are taken in the one lock order that the
    // maintenance programs keep too, not in the order the run happened to
    // open its files: a maintenance command holding some of the same files
    // never waits for this run while it waits for that command.
    std::vector<work_file*> ordered;
    for (work_file& f : work_files) ordered.push_back(&f);
    std::stable_sort(ordered.begin(), ordered.end(), [](const work_file* a, const work_file* b) {
        return velor_lock_rank(a->id) < velor_lock_rank(b->id);
    });
    for (work_file* const file : ordered) {
        work_file& f = *file;
        if (!f.created && !f.copied) continue;
        const std::string path = work_path(f.name);
        const std::string live = velor_data_path(f.name);
        velor_io::unique_fd work(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat now {};
        if (!work || ::fstat(work.get(), &now) != 0) return velor_report_syserr(VELOR_ER_STATERR, path);
        struct stat named {};
        const bool present = ::stat(live.c_str(), &named) == 0;
        if (f.created) {
            if (present) {
                return velor_report(SELECT_ER_CHANGED, f.name);
            }
        } else {
            f.grown = now.st_size != f.original.st_size;
            if (!f.grown) continue;
            if (!present) {
                return velor_report(SELECT_ER_CHANGED, f.name);
            }
            // The check and the rename are made under the file's command
            // lock, the one its maintenance program takes.
            auto held = std::make_unique<commit_lock>();
            const status_code locked = held->lock.take(&held->fd, f.id);
            if (locked != VELOR_ER_NORMAL) return locked;
            if (::fstat(held->fd, &named) != 0) return velor_report_syserr(VELOR_ER_STATERR, f.name);
            commit_locks.push_back(std::move(held));
            if (!same_state(named, f.original)) {
                return velor_report(SELECT_ER_CHANGED, f.name);
            }
        }
        // A group the operator may not give away stays the operator's own.
        if (!velor_ready_work_file(work.get(), f.created ? nullptr : &f.original, false))
            return velor_report_syserr(VELOR_ER_WRITEERR, path);
    }
    // For tests only: the window between the check and the renames, made
    // wide enough to race a maintenance command into it.
    if (const char* pause = std::getenv("VELOR_TEST_COMMIT_PAUSE_MS"); pause && !commit_locks.empty())
        ::usleep(static_cast<useconds_t>(std::strtoul(pause, nullptr, 10) * 1000));
    return SELECT_ER_NORMAL;
}

void select_commit_work_files(velor_commit& commit)
{
    for (const work_file& f : work_files) {
        if (f.created)
            commit.put_new(work_path(f.name), velor_data_path(f.name), f.name, SELECT_ER_RENAMERR);
        else if (f.grown)
            commit.put(work_path(f.name), velor_data_path(f.name), f.name, SELECT_ER_RENAMERR);
    }
}
