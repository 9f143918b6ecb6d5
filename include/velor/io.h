// The I/O primitives every program and the library share: whole reads and
// writes that survive interrupted calls, owners for descriptors and streams,
// and the scoped guard that keeps velor_open_fd quiet.
//
// Rules:
// - read_exact returns fewer bytes than asked only at the end of the file; a
//   failed read is -1 with errno as the read set it. A caller that finds a
//   record cut short (a damaged file, not a failed call) says so through
//   velor_io::damaged_record(), so that no stale system-error text follows.
// - write_all never leaves a write half done without saying so: false with
//   errno set (EIO for a write that made no progress).
// - unique_fd / unique_file close what they own on every path; release()
//   hands the resource on, close() reports a failed close.
// - read_line reads one line and says how it ended; a line longer than the
//   bound is cut and the rest of it passed over, so the next call starts on
//   the next line.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velor_io {

// read() until count bytes or the end of the file, continuing short and
// interrupted reads. Returns the bytes read, or -1 with errno set.
ssize_t read_exact(int fd, void* buf, std::size_t count);

// The loop under every whole read: read() into buf, at most count bytes,
// until at least min are read or the file ends, continuing short and
// interrupted reads. *ended tells that the file ended. stop, when given, is
// asked before every read(), and a true answer ends the reading with what
// was read so far (fewer than min, the file not ended): a reader that stops
// when its command is interrupted passes velor_interrupted, as a blocked
// read() returns to it when a signal comes. Returns the bytes read, or -1
// with errno set.
ssize_t read_at_least(int fd, void* buf, std::size_t min, std::size_t count, bool* ended, bool (*stop)() = nullptr);

// The same at offset at, without moving the file position (pread).
ssize_t read_exact_at(int fd, void* buf, std::size_t count, off_t at);

// read_exact_at that wants every byte: false with errno set on a failed read,
// EIO when the file ends first.
bool read_whole_at(int fd, void* buf, std::size_t count, off_t at);

// write() all of data at the current position, continuing short and
// interrupted writes. False with errno set when a write fails or makes no
// progress.
bool write_all(int fd, const void* data, std::size_t count);
inline bool write_all(int fd, std::string_view data) { return write_all(fd, data.data(), data.size()); }
// first and then second, whole, in one run of writes: a caller with the
// start of a record kept apart writes it with the rest without copying.
bool write_all(int fd, std::string_view first, std::string_view second);

// The errno rule after a damaged record: the read did not fail, so errno is
// cleared and no message adds a system-error text to the report.
inline void damaged_record() { errno = 0; }

// How read_line ended.
enum class line_end {
    whole,     // a line and its newline
    unended,   // the last line of the file, without a newline
    too_long,  // longer than the bound: its first max characters kept
    end,       // the end of the file, nothing read
    failed,    // a read failed, errno as it set it; what was read stays in line
};

// A line was read (whole, unended or cut).
inline bool got_line(line_end e) { return e == line_end::whole || e == line_end::unended || e == line_end::too_long; }

// The bound of a reader that takes every line whole, whatever its length.
inline constexpr std::size_t no_line_limit = SIZE_MAX;

// Reads one line into *line, without its newline, keeping at most max
// characters (NUL bytes are characters too).
line_end read_line(std::FILE* fp, std::string* line, std::size_t max);

// The same from a descriptor, one byte per read() so that nothing behind the
// newline is taken from a descriptor that others read on; interrupted reads
// are continued.
line_end read_line(int fd, std::string* line, std::size_t max);

// Owns one descriptor; closes it when destroyed. -1 owns nothing.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    ~unique_fd() { reset(); }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // The address to hand an opener that writes the descriptor (velor_open_fd);
    // whatever was owned before is closed first.
    int* put()
    {
        reset();
        return &fd_;
    }
    // Gives the descriptor up without closing it.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes what is owned (errno kept) and takes fd.
    void reset(int fd = -1);
    // Closes what is owned now; false with errno set when close() fails.
    bool close();

private:
    int fd_ = -1;
};

// Owns one stream; fclose()s it when destroyed.
class unique_file {
public:
    unique_file() = default;
    explicit unique_file(FILE* fp) : fp_(fp) {}
    ~unique_file() { reset(); }
    unique_file(const unique_file&) = delete;
    unique_file& operator=(const unique_file&) = delete;
    unique_file(unique_file&& other) noexcept : fp_(other.release()) {}
    unique_file& operator=(unique_file&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }

    FILE* get() const { return fp_; }
    explicit operator bool() const { return fp_ != nullptr; }
    FILE** put()
    {
        reset();
        return &fp_;
    }
    FILE* release()
    {
        FILE* fp = fp_;
        fp_ = nullptr;
        return fp;
    }
    void reset(FILE* fp = nullptr);
    // fclose()s what is owned now; false with errno set when it fails (a
    // buffered write that could not be flushed).
    bool close();

private:
    FILE* fp_ = nullptr;
};

// While one lives, velor_open_fd does not print its open failure (the
// caller reports it in its own words); the setting before it is restored
// when it goes, so guards nest.
class quiet_open {
public:
    quiet_open();
    ~quiet_open();
    quiet_open(const quiet_open&) = delete;
    quiet_open& operator=(const quiet_open&) = delete;

private:
    std::int32_t saved_;
};

}  // namespace velor_io
