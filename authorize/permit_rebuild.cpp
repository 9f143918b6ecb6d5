// Whole-file rebuild: new file under a temporary name, old file kept as the
// ".tmp" copy, then one rename into place.
#include "permit_rebuild.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "permit_messages.h"

status_code authorize_rebuild(const char* name, data_file_id id, int* fd, status_code (*copy)(int from, int to))
{
    const std::string live = velor_data_path(name);
    const std::string tmp = velor_tmp_name(live);
    std::string fresh = live + ".XXXXXX";

    struct stat old {};
    if (::fstat(*fd, &old) != 0) {
        velor_type_syserr_message(VELOR_ER_STATERR, name);
        return VELOR_ER_STATERR;
    }
    const int out = ::mkstemp(fresh.data());
    if (out < 0) {
        velor_type_syserr_message(AUTH_ER_COMPCREAT, fresh);
        return AUTH_ER_COMPCREAT;
    }
    auto discard = [&](status_code st) {
        ::close(out);
        ::unlink(fresh.c_str());
        return st;
    };
    if (::fchmod(out, old.st_mode & 07777) != 0 ||
        ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(out, old.st_uid, old.st_gid) != 0)) {
        velor_type_syserr_message(AUTH_ER_COMPCREAT, fresh);
        return discard(AUTH_ER_COMPCREAT);
    }
    if (::lseek(*fd, 0, SEEK_SET) < 0) {
        velor_type_syserr_message(VELOR_ER_POSERR, name);
        return discard(VELOR_ER_POSERR);
    }
    status_code st = copy(*fd, out);
    if (st != VELOR_ER_NORMAL) return discard(st);
    if (::fsync(out) != 0) {
        velor_type_syserr_message(VELOR_ER_WRITEERR, fresh);
        return discard(VELOR_ER_WRITEERR);
    }
    ::close(out);

    // The previous file stays behind as the ".tmp" copy, a second name of
    // the same file, so the live name is never missing.
    if ((::unlink(tmp.c_str()) != 0 && errno != ENOENT) || ::link(live.c_str(), tmp.c_str()) != 0) {
        velor_type_syserr_message(AUTH_ER_RENAMERR, live, tmp);
        ::unlink(fresh.c_str());
        return AUTH_ER_RENAMERR;
    }
    if (::rename(fresh.c_str(), live.c_str()) != 0) {
        velor_type_syserr_message(AUTH_ER_RENAMERR, fresh, live);
        ::unlink(fresh.c_str());
        return AUTH_ER_RENAMERR;
    }
    int reopened = -1;
    st = velor_open_fd(&reopened, O_RDWR, 0, nullptr, id);
    if (st != VELOR_ER_NORMAL) return st;
    ::close(*fd);
    *fd = reopened;
    return VELOR_ER_NORMAL;
}
