// Whole reads and writes, descriptor and stream owners, the quiet-open guard.
#include "velor/io.h"

#include <algorithm>
#include <new>
#include <sys/uio.h>
#include <unistd.h>

#include "velor/datafile.h"

namespace velor_io {

namespace {

// Reads from fd at the file position when at is negative, else at offset
// at (the position left alone), until min bytes of at most count are read,
// the file ends or stop answers true.
ssize_t gather(int fd, void* buf, std::size_t min, std::size_t count, off_t at, bool* ended, bool (*stop)())
{
    auto* bytes = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    bool end = false;
    // A read may return fewer bytes than asked, so the loop goes on until min is reached. Each
    // call still offers the rest of the buffer, and the result may lie anywhere between min and
    // count. With min 0 nothing is read and *ended becomes false.
    while (got < min) {
        // Asked before each read, also after one broken off by a signal, so a flag set by a
        // handler is noticed before the next read can block.
        if (stop != nullptr && stop()) break;
        const ssize_t n = at < 0 ? ::read(fd, bytes + got, count - got)
                                 : ::pread(fd, bytes + got, count - got, at + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes gathered before the error are not counted for the caller, and *ended is left
            // as it was.
            return -1;
        }
        if (n == 0) {
            end = true;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (ended != nullptr) *ended = end;
    return static_cast<ssize_t>(got);
}

// One character for the line reader: the byte, or end / failed.
struct next_char {
    // Only whole, end and failed are used here; gather_line() works out unended and too_long
    // itself.
    line_end stop;  // whole while a byte came
    char c;
};

// The line loop both readers share; next() yields one character at a time.
template <typename Next>
line_end gather_line(std::string* line, std::size_t max, Next next)
{
    line->clear();
    bool any = false, cut = false;
    for (;;) {
        const next_char n = next();
        if (n.stop == line_end::failed) return line_end::failed;
        if (n.stop == line_end::end) {
            // A cut line that also lacks its newline counts as too long, not as unended.
            if (cut) return line_end::too_long;
            return any ? line_end::unended : line_end::end;
        }
        any = true;
        // The newline is tested before the length, so a line of exactly max characters is still
        // whole: with max 3, "abc" passes.
        if (n.c == '\n') return cut ? line_end::too_long : line_end::whole;
        if (line->size() >= max) {
            // The rest of an overlong line is read and dropped, so the next call starts on a fresh
            // line. With max 3, "abcde" leaves "abc" in *line and gives too_long.
            cut = true;
            continue;
        }
        try {
            line->push_back(n.c);
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;  // a line longer than memory: a failed read, as getline() says it
            return line_end::failed;
        }
    }
}

}  // namespace

line_end read_line(std::FILE* fp, std::string* line, std::size_t max)
{
    flockfile(fp);
    const line_end e = gather_line(line, max, [fp] {
        const int c = getc_unlocked(fp);
        if (c != EOF) return next_char{line_end::whole, static_cast<char>(c)};
        return next_char{ferror_unlocked(fp) ? line_end::failed : line_end::end, 0};
    });
    // Unlocking may change errno, which the caller needs after a failed read.
    const int saved = errno;
    funlockfile(fp);
    errno = saved;
    return e;
}

line_end read_line(int fd, std::string* line, std::size_t max)
{
    return gather_line(line, max, [fd] {
        for (;;) {
            char c = 0;
            // One byte at a time leaves the descriptor just past the newline; a larger read would
            // swallow bytes that belong to the next reader.
            const ssize_t n = ::read(fd, &c, 1);
            if (n == 1) return next_char{line_end::whole, c};
            if (n == 0) return next_char{line_end::end, 0};
            if (errno != EINTR) return next_char{line_end::failed, 0};
        }
    });
}

ssize_t read_at_least(int fd, void* buf, std::size_t min, std::size_t count, bool* ended, bool (*stop)())
{
    // A min above count would make gather() ask for zero bytes once the buffer is full and take
    // the answer 0 for the end of the file.
    return gather(fd, buf, std::min(min, count), count, -1, ended, stop);
}

ssize_t read_exact(int fd, void* buf, std::size_t count) { return gather(fd, buf, count, count, -1, nullptr, nullptr); }

ssize_t read_exact_at(int fd, void* buf, std::size_t count, off_t at)
{
    // gather() takes a negative offset as a plain read at the file position, so it must be refused
    // here.
    if (at < 0) {
        errno = EINVAL;
        return -1;
    }
    return gather(fd, buf, count, count, at, nullptr, nullptr);
}

bool read_whole_at(int fd, void* buf, std::size_t count, off_t at)
{
    const ssize_t got = read_exact_at(fd, buf, count, at);
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) < count) {
        // A short read sets no errno of its own; EIO gives the caller something to report.
        errno = EIO;
        return false;
    }
    return true;
}

bool write_all(int fd, std::string_view first, std::string_view second)
{
    iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                      {const_cast<char*>(second.data()), second.size()}};
    iovec* part = parts;
    iovec* const end = parts + 2;
    while (part != end) {
        // Empty parts are stepped over, so two empty views succeed without a call instead of
        // meeting the zero-byte test below.
        if (part->iov_len == 0) {
            ++part;
            continue;
        }
        const ssize_t n = ::writev(fd, part, static_cast<int>(end - part));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        auto left = static_cast<std::size_t>(n);
        // Steps past the parts written in full, then trims the one cut short. With parts of 5 and
        // 4 bytes and 7 written, the first is done and the second goes on from its byte 2 with 2
        // left.
        while (part != end && left >= part->iov_len) {
            left -= part->iov_len;
            ++part;
        }
        if (left > 0) {
            part->iov_base = static_cast<char*>(part->iov_base) + left;
            part->iov_len -= left;
        }
    }
    return true;
}

bool write_all(int fd, const void* data, std::size_t count)
{
    return write_all(fd, std::string_view(static_cast<const char*>(data), count), std::string_view());
}

void unique_fd::reset(int fd)
{
    // Resetting to the descriptor already held must not close it. errno is kept, so cleaning up
    // after a failure does not hide its cause.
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
    // Ownership is given up before the close, so a failed close is reported once and not tried
    // again.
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

// Guards may nest: an inner one saves 0 and puts 0 back, and the outermost restores the caller's
// setting.
quiet_open::quiet_open() : saved_(report_msg) { report_msg = 0; }

quiet_open::~quiet_open() { report_msg = saved_; }

}  // namespace velor_io
