#include "merge_run_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

#include "merge_messages.h"
#include "velor/datafile.h"

status_code merge_run_lock::take()
{
    const std::string path = velor_data_path(MERGE_LOCK_FILE);
    fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd_) {
        velor_type_syserr_message(MERGE_ER_OPENIN, path);
        return MERGE_ER_OPENIN;
    }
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
