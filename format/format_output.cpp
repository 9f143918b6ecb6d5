#include "format_output.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <unistd.h>

#include "format_messages.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/timestamp.h"

// ---- Output files ----

namespace {

constexpr std::size_t output_buffer_size = 64 * 1024;

// Holds the signals that end a program by default (and the interrupt, whose
// handler only sets a flag) while a block of lines is appended and, on
// failure, cut back: a block is in the file whole or not at all. SIGKILL
// cannot be held; the next writer cuts back what it leaves.
class stop_signals_held {
public:
    stop_signals_held()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&held, s);
        active_ = sigprocmask(SIG_BLOCK, &held, &saved_) == 0;
    }
    ~stop_signals_held()
    {
        if (active_) sigprocmask(SIG_SETMASK, &saved_, nullptr);
    }
    stop_signals_held(const stop_signals_held&) = delete;
    stop_signals_held& operator=(const stop_signals_held&) = delete;

private:
    sigset_t saved_{};
    bool active_ = false;
};

// The whole-file write lock, taken for the repair of the file's end and the
// append that follows it. velor_write_locked takes the same lock again (a
// process's own lock is granted at once) and releases it when it returns;
// the release here is then a no-op.
class output_lock {
public:
    explicit output_lock(int fd) : fd_(fd) {}
    ~output_lock() { set(F_UNLCK, F_SETLK); }
    output_lock(const output_lock&) = delete;
    output_lock& operator=(const output_lock&) = delete;
    bool take() { return set(F_WRLCK, F_SETLKW); }

private:
    bool set(short type, int command)
    {
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        return fcntl(fd_, command, &fl) == 0;   // l_start 0, l_len 0: the whole file
    }
    int fd_;
};

// Cuts a partial last line off the file (the lock is held). False with errno
// set when the file cannot be read or cut.
bool cut_partial_line(int fd, const std::string& name)
{
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) return false;
    if (end == 0) return true;
    char last = 0;
    if (!velor_io::read_whole_at(fd, &last, 1, end - 1)) return false;
    if (last == '\n') return true;
    off_t keep = 0;
    char block[4096];
    for (off_t at = end; at > 0;) {
        const auto n = static_cast<std::size_t>(std::min<off_t>(at, sizeof block));
        at -= static_cast<off_t>(n);
        if (!velor_io::read_whole_at(fd, block, n, at)) return false;
        if (const void* nl = memrchr(block, '\n', n)) {
            keep = at + (static_cast<const char*>(nl) - block) + 1;
            break;
        }
    }
    if (ftruncate(fd, keep) != 0) return false;
    velor_type_error_message(FRMT_ER_PARTLINE, name, static_cast<long long>(end - keep));
    return true;
}

// Appends whole lines under the lock; nothing of them stays when it fails.
// VELOR_ER_NORMAL, or VELOR_ER_LOCKERR / READERR / WRITEERR with errno set
// (not printed).
status_code append_lines(int fd, std::string_view lines, const std::string& name)
{
    stop_signals_held held;
    output_lock lock(fd);
    if (!lock.take()) return VELOR_ER_LOCKERR;
    if (!cut_partial_line(fd, name)) return VELOR_ER_READERR;
    return velor_write_locked(fd, lines, VELOR_MODE_APPEND, name.c_str(), false);
}

}  // namespace

// The stream's back end: takes what the stream's buffer hands over, keeps the
// start of an unfinished line and appends the whole lines before it.
struct format_line_sink {
    int fd = -1;
    std::string name;
    std::string pending;
    bool failed = false;
    int error = 0;

    ssize_t write(const char* data, std::size_t size)
    {
        if (failed) {
            errno = error;
            return -1;
        }
        try {
            const void* nl = memrchr(data, '\n', size);
            if (nl == nullptr) {
                pending.append(data, size);
                return static_cast<ssize_t>(size);
            }
            const auto whole = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
            status_code st;
            if (pending.empty()) {
                st = append_lines(fd, std::string_view(data, whole), name);
            } else {
                pending.append(data, whole);
                st = append_lines(fd, pending, name);
                pending.clear();
            }
            if (st != VELOR_ER_NORMAL) return fail(errno);
            pending.assign(data + whole, size - whole);
            return static_cast<ssize_t>(size);
        } catch (const std::bad_alloc&) {
            return fail(ENOMEM);
        }
    }

    ssize_t fail(int e)
    {
        failed = true;
        error = e != 0 ? e : EIO;
        errno = error;
        return -1;
    }
};

namespace {

ssize_t sink_write(void* cookie, const char* data, std::size_t size)
{
    return static_cast<format_line_sink*>(cookie)->write(data, size);
}

// The descriptor is closed by format_output, which reports its failure.
int sink_close(void*)
{
    return 0;
}

}  // namespace

format_output::format_output() = default;

format_output::~format_output()
{
    if (fp_ == nullptr) return;
    std::fclose(fp_);   // the last whole lines still go out
    velor_io::unique_fd fd(sink_->fd);
}

const char* format_output::name() const
{
    return sink_ ? sink_->name.c_str() : "";
}

status_code format_output::open(const char* file_name, bool empty)
{
    int fd = -1;
    const status_code st =
        velor_open_fd(&fd, O_RDWR | O_CREAT | O_NOFOLLOW, 0600, file_name, VELOR_FID_DATA_NAME);
    if (st != VELOR_ER_NORMAL) return st;
    return attach(fd, file_name, empty);
}

status_code format_output::open_path(const std::string& path, const char* name, bool empty)
{
    int fd = -1;
    const status_code st = velor_open_fd(&fd, O_RDWR | O_CREAT | O_NOFOLLOW, 0600, path.c_str(), VELOR_FID_PATH);
    if (st != VELOR_ER_NORMAL) return st;
    return attach(fd, name, empty);
}

status_code format_output::attach(int fd, const char* name, bool empty)
{
    velor_io::unique_fd owned(fd);
    auto sink = std::make_unique<format_line_sink>();
    sink->name = name ? name : "";
    {
        output_lock lock(fd);
        if (!lock.take()) {
            velor_type_syserr_message(VELOR_ER_LOCKERR, sink->name);
            return VELOR_ER_LOCKERR;
        }
        if (empty ? ftruncate(fd, 0) != 0 : !cut_partial_line(fd, sink->name)) {
            velor_type_syserr_message(VELOR_ER_WRITEERR, sink->name);
            return VELOR_ER_WRITEERR;
        }
    }
    const cookie_io_functions_t io{nullptr, sink_write, nullptr, sink_close};
    FILE* fp = fopencookie(sink.get(), "w", io);
    if (fp == nullptr) {
        velor_type_syserr_message(VELOR_ER_OPENERR, sink->name);
        return VELOR_ER_OPENERR;
    }
    buffer_.resize(output_buffer_size);
    std::setvbuf(fp, buffer_.data(), _IOFBF, buffer_.size());   // on failure the standard buffer serves
    sink->fd = owned.release();
    sink_ = std::move(sink);
    fp_ = fp;
    return VELOR_ER_NORMAL;
}

status_code format_output::finish(status_code status)
{
    if (fp_ == nullptr) return status;
    FILE* fp = fp_;
    fp_ = nullptr;
    const bool flushed = std::fflush(fp) == 0;
    std::fclose(fp);
    velor_io::unique_fd fd(sink_->fd);
    const bool closed = fd.close();
    const int close_error = errno;
    if (!flushed || sink_->failed || !closed) {
        if (status != VELOR_ER_WRITEERR) {
            const int e = sink_->failed ? sink_->error : close_error;
            const message_arg args[] = {message_arg(sink_->name)};
            velor_type_syserr_message_args(VELOR_ER_WRITEERR, e, args);
            status = VELOR_ER_WRITEERR;
        }
    }
    sink_.reset();
    return status;
}

status_code format_check_write(status_code status, const char* name)
{
    if (status == VELOR_ER_WRITEERR) velor_type_syserr_message(VELOR_ER_WRITEERR, name ? name : "");
    return status;
}

namespace {

// Rank of a severity: success and information 0, warning 1, error 2, fatal 3.
int severity_rank(status_code s)
{
    switch (velor_code_severity(s)) {
    case 1: case 3: return 0;
    case 0: return 1;
    case 2: return 2;
    default: return 3;
    }
}

}  // namespace

status_code format_worse_status(status_code a, status_code b)
{
    return severity_rank(b) > severity_rank(a) ? b : a;
}
