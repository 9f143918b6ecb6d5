/*
 * Serializes runs through an flock and swaps a finished work file into the place of A_stat.dat.
 * The caller takes the lock, calls create(), writes through fd() and ends with commit(). A
 * non-empty path_ marks a work file that still has to be removed, which the destructor and each
 * failure up to the rename do through discard().
 */
#include "merge_work_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "merge_messages.h"
#include "velor/datafile.h"

namespace {

constexpr const char* STAT_DAT = "A_stat.dat";

// A rename is durable once the directory that holds the name is synced.
status_code sync_data_directory()
{
    const std::string dir = velor_data_path("");
    velor_io::unique_fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) {
        velor_type_syserr_message(MERGE_ER_WRITEERR, dir);
        return MERGE_ER_WRITEERR;
    }
    return VELOR_ER_NORMAL;
}

}  // namespace

status_code merge_run_lock::take()
{
    const std::string path = velor_data_path(MERGE_LOCK_FILE);
    // The lock goes with the open descriptor: without O_CLOEXEC a program started from here would
    // inherit it and could keep the lock held.
    fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd_) {
        velor_type_syserr_message(MERGE_ER_OPENIN, path);
        return MERGE_ER_OPENIN;
    }
    // Tried without blocking first, so the wait message appears just when another holder exists.
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return MERGE_ER_NORMAL;
    if (errno != EWOULDBLOCK) {
        velor_type_syserr_message(MERGE_ER_OPENIN, path);
        return MERGE_ER_OPENIN;
    }
    velor_type_error_message(MERGE_ER_WAITLOCK, MERGE_LOCK_FILE);
    // SIGINT is caught without restart: an interrupt ends the wait.
    if (::flock(fd_.get(), LOCK_EX) == 0) return MERGE_ER_NORMAL;
    if (errno == EINTR) return VELOR_ER_LOCKERR;
    velor_type_syserr_message(MERGE_ER_OPENIN, path);
    return MERGE_ER_OPENIN;
}

merge_work_file::~merge_work_file() { discard(); }

void merge_work_file::discard()
{
    if (path_.empty()) return;
    // unlink() may change errno; the caller's value is put back.
    const int saved = errno;
    ::unlink(path_.c_str());
    errno = saved;
    path_.clear();
    fd_.reset();
}

status_code merge_work_file::create()
{
    discard();
    std::string path = velor_data_path(STAT_DAT) + ".XXXXXX";
    // mkostemp() writes the chosen name over the X's in path. path_ is set after success, so a
    // failed create leaves nothing to unlink.
    fd_.reset(::mkostemp(path.data(), O_CLOEXEC));
    if (!fd_) {
        velor_type_syserr_message(VELOR_ER_CREATE, path);
        return VELOR_ER_CREATE;
    }
    path_ = std::move(path);
    return VELOR_ER_NORMAL;
}

status_code merge_work_file::commit()
{
    const std::string live = velor_data_path(STAT_DAT);
    struct stat old {};
    if (::stat(live.c_str(), &old) == 0) {
        // mkostemp() made the file with mode 0600. The mask drops the file type bits: 0100644
        // gives 0644.
        if (::fchmod(fd_.get(), old.st_mode & 07777) != 0) {
            velor_type_syserr_message(MERGE_ER_WRITEERR, path_);
            discard();
            return MERGE_ER_WRITEERR;
        }
        // A group the operator may not give away stays the operator's own.
        (void)!::fchown(fd_.get(), old.st_uid, old.st_gid);
    } else if (errno != ENOENT) {
        velor_type_syserr_message(VELOR_ER_STATERR, STAT_DAT);
        discard();
        return VELOR_ER_STATERR;
    }
    // The data must be on disk before the rename, or a crash could leave the live name on an
    // incomplete file.
    if (::fsync(fd_.get()) != 0 || !fd_.close()) {
        velor_type_syserr_message(MERGE_ER_WRITEERR, path_);
        discard();
        return MERGE_ER_WRITEERR;
    }
    if (::rename(path_.c_str(), live.c_str()) != 0) {
        velor_type_syserr_message(VELOR_ER_RENAMERR, path_, live);
        discard();
        return VELOR_ER_RENAMERR;
    }
    // The work name is free now: nothing of this run may remove it again.
    path_.clear();
    return sync_data_directory();
}
