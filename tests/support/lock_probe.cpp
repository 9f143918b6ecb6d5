/*
 * Asks from a child process, because fcntl locks never conflict with those their own process
 * holds.
 */
#include "lock_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include "support.h"

namespace vt {

char others_may_take(const std::string& path)
{
    const run_result r = in_child([&] {
        const int fd = ::open(path.c_str(), O_RDWR);
        // The zeroed l_start and l_len make each request cover the whole file.
        struct flock fl {};
        fl.l_whence = SEEK_SET;
        fl.l_type = F_WRLCK;
        if (::fcntl(fd, F_SETLK, &fl) == 0) return 'w';
        fl.l_type = F_RDLCK;
        return ::fcntl(fd, F_SETLK, &fl) == 0 ? 'r' : '-';
    });
    return static_cast<char>(r.status);
}

}  // namespace vt
