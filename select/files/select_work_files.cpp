#include "select_work_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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

std::string work_path(const char* name) { return velor_data_path(work_dir_name) + "/" + name; }

select_work_file* find(select_file_state& files, data_file_id id)
{
    for (select_work_file& f : files.work_files)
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

// Opens a data file read and write. One that is missing is created with
// its header in the run's work directory, announced, and opened there: it
// takes its place in the data directory only when the run commits. A file
// that exists but cannot be opened is reported with the real cause and
// left alone. quiet_first: the first open's failure is not printed (the
// files whose absence is ordinary). *how (when given) tells which.
enum class made { found, created };
status_code open_or_create(int* fd, data_file_id id, const char* name, status_code (*create)(), bool quiet_first,
                           made* how = nullptr)
{
    if (how) *how = made::found;
    status_code st;
    int open_errno = 0;
    {
        std::optional<velor_io::quiet_open> quiet;
        if (quiet_first) quiet.emplace();
        st = velor_open_fd(fd, O_RDWR, 0, nullptr, id);
        open_errno = errno;
    }
    if (st != VELOR_ER_OPENERR) return st;
    if (open_errno != ENOENT) {
        if (quiet_first) velor_type_syserr_message(VELOR_ER_OPENERR, name);  // errno still the open's
        return st;
    }
    st = select_create_in_work_dir(create);
    if (st != VELOR_ER_NORMAL) return st;
    velor_type_error_message(SELECT_ER_CREATED, name);
    if (how) *how = made::created;
    return select_open_in_work_dir(fd, id);
}

}  // namespace

select_commit_lock::~select_commit_lock()
{
    lock.release();
    if (fd >= 0) ::close(fd);
}

select_file_state::~select_file_state()
{
    for (int* fd : {&im_fildes, &qm_fildes, &odb_u_fildes, &odb_b_fildes, &app_id_fildes, &tp_fildes, &uaf_fildes,
                    &audit_fildes, &tmp_audit_fildes, &cap_fildes, &tmp_cap_fildes, &stat_fildes, &stat_live_fildes})
        if (*fd >= 0) ::close(*fd);
}

bool select_open_work_path(const std::string& path, int flags, int* fd)
{
    int opened = -1;
    status_code st;
    int open_errno = 0;
    {
        velor_io::quiet_open quiet;
        st = velor_open_fd(&opened, flags, VELOR_DATA_FILE_MODE, path.c_str(), VELOR_FID_PATH);
        open_errno = errno;
    }
    errno = open_errno;
    *fd = st == VELOR_ER_NORMAL ? opened : -1;
    return st == VELOR_ER_NORMAL;
}

status_code select_start_work_dir(select_file_state& files)
{
    select_end_work_dir(files);
    velor_run_lock_plan plan;
    plan.name = SELECT_LOCK_FILE;
    const status_code locked = files.run_lock.take(plan);
    if (locked != VELOR_ER_NORMAL) return locked;
    // Under the lock no other run is alive: what is in the work directory
    // was left by a run that was killed.
    const std::string dir = velor_data_path(work_dir_name);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (::mkdir(dir.c_str(), VELOR_DATA_DIR_MODE) != 0) {
        const status_code st = velor_report_syserr(VELOR_ER_CREATE, dir);
        select_end_work_dir(files);
        return st;
    }
    return SELECT_ER_NORMAL;
}

void select_end_work_dir(select_file_state& files)
{
    files.commit_locks.clear();
    files.work_files.clear();
    if (!files.run_lock.held()) return;
    std::error_code ec;
    std::filesystem::remove_all(velor_data_path(work_dir_name), ec);
    files.run_lock.release();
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

status_code select_track_work_file(select_file_state& files, int fd, data_file_id id, bool created)
{
    select_work_file f{id, velor_fd_file_name(id), created};
    if (f.name == nullptr) return velor_report_syserr(VELOR_ER_STATERR, "");
    if (::fstat(fd, &f.original) != 0) return velor_report_syserr(VELOR_ER_STATERR, f.name);
    if (select_work_file* old = find(files, id))
        *old = f;
    else
        files.work_files.push_back(f);
    return SELECT_ER_NORMAL;
}

status_code select_writable_copy(select_file_state& files, int* fd, data_file_id id)
{
    select_work_file* f = find(files, id);
    if (f == nullptr || f->created || f->copied) return SELECT_ER_NORMAL;
    const std::string path = work_path(f->name);
    const off_t at = ::lseek(*fd, 0, SEEK_CUR);
    if (at < 0) return velor_report_syserr(VELOR_ER_POSERR, f->name);
    int copy_fd = -1;
    select_open_work_path(path, O_RDWR | O_CREAT | O_TRUNC, &copy_fd);
    velor_io::unique_fd copy(copy_fd);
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

status_code select_ready_work_files(select_file_state& files)
{
    files.commit_locks.clear();
    // The command locks are taken in the one lock order that the
    // maintenance programs keep too, not in the order the run happened to
    // open its files: a maintenance command holding some of the same files
    // never waits for this run while it waits for that command.
    std::vector<select_work_file*> ordered;
    for (select_work_file& f : files.work_files) ordered.push_back(&f);
    std::stable_sort(ordered.begin(), ordered.end(), [](const select_work_file* a, const select_work_file* b) {
        return velor_lock_rank(a->id) < velor_lock_rank(b->id);
    });
    for (select_work_file* const file : ordered) {
        select_work_file& f = *file;
        if (!f.created && !f.copied) continue;
        const std::string path = work_path(f.name);
        const std::string live = velor_data_path(f.name);
        int work_fd = -1;
        select_open_work_path(path, O_RDONLY, &work_fd);
        velor_io::unique_fd work(work_fd);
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
            auto held = std::make_unique<select_commit_lock>();
            const status_code locked = held->lock.take(&held->fd, f.id);
            if (locked != VELOR_ER_NORMAL) return locked;
            if (::fstat(held->fd, &named) != 0) return velor_report_syserr(VELOR_ER_STATERR, f.name);
            files.commit_locks.push_back(std::move(held));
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
    if (const char* pause = std::getenv("VELOR_TEST_COMMIT_PAUSE_MS"); pause && !files.commit_locks.empty())
        ::usleep(static_cast<useconds_t>(std::strtoul(pause, nullptr, 10) * 1000));
    return SELECT_ER_NORMAL;
}

void select_commit_work_files(const select_file_state& files, velor_commit& commit)
{
    for (const select_work_file& f : files.work_files) {
        if (f.created)
            commit.put_new(work_path(f.name), velor_data_path(f.name), f.name, SELECT_ER_RENAMERR);
        else if (f.grown)
            commit.put(work_path(f.name), velor_data_path(f.name), f.name, SELECT_ER_RENAMERR);
    }
}

status_code select_open_or_create(int* fd, data_file_id id, const char* name, status_code (*create)(), bool* existed,
                                  bool quiet_first)
{
    made how = made::found;
    const status_code st = open_or_create(fd, id, name, create, quiet_first, &how);
    if (existed) *existed = how != made::created;
    return st;
}

status_code select_damaged(const char* file, long record)
{
    velor_io::damaged_record();
    return velor_report(SELECT_ER_DAMAGED, file, static_cast<int>(record));
}
