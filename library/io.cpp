// Whole reads and writes, descriptor and stream owners, the quiet-open guard.
#include "velor/io.h"

#include <unistd.h>

#include "velor/datafile.h"

namespace velor_io {

namespace {

// Gathers count bytes from fd: at the file position when at is negative,
// else at offset at (the position left alone).
ssize_t gather(int fd, void* buf, std::size_t count, off_t at)
{
    auto* bytes = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = at < 0 ? ::read(fd, bytes + got, count - got)
                                 : ::pread(fd, bytes + got, count - got, at + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

ssize_t read_exact(int fd, void* buf, std::size_t count) { return gather(fd, buf, count, -1); }

ssize_t read_exact_at(int fd, void* buf, std::size_t count, off_t at)
{
    if (at < 0) {
        errno = EINVAL;
        return -1;
    }
    return gather(fd, buf, count, at);
}

bool read_whole_at(int fd, void* buf, std::size_t count, off_t at)
{
    const ssize_t got = read_exact_at(fd, buf, count, at);
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) < count) {
        errno = EIO;
        return false;
    }
    return true;
}

bool write_all(int fd, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void unique_fd::reset(int fd)
{
    if (fd_ >= 0 && fd_ != fd) {
        const int saved = errno;
        ::close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

bool unique_fd::close()
{
    if (fd_ < 0) return true;
    const int fd = release();
    return ::close(fd) == 0;
}

void unique_file::reset(FILE* fp)
{
    if (fp_ != nullptr && fp_ != fp) {
        const int saved = errno;
        std::fclose(fp_);
        errno = saved;
    }
    fp_ = fp;
}

bool unique_file::close()
{
    if (fp_ == nullptr) return true;
    FILE* fp = release();
    return std::fclose(fp) == 0;
}

quiet_open::quiet_open() : saved_(report_msg) { report_msg = 0; }

quiet_open::~quiet_open() { report_msg = saved_; }

}  // namespace velor_io
