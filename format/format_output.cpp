#include "format_output.h"

#include "velor/name_lookup.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "format_messages.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/io.h"
#include "velor/timestamp.h"

// ---- Output files ----

namespace {

constexpr std::size_t output_buffer_size = 64 * 1024;

// Holds the signals that end a program by default (and the interrupt, whose
// handler only sets a flag) while an output is committed: the append and its
// cut-back on failure, or the rename, happen whole. SIGKILL cannot be held;
// the next writer cuts back a partial line it leaves.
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

void print_failure(status_code code, int error, const std::string& name)
{
    const message_arg args[] = {message_arg(name)};
    velor_type_syserr_message_args(code, error, args);
}

}  // namespace

// The stream's back end: takes what the stream's buffer hands over, keeps the
// start of an unfinished line and writes the whole lines before it to the
// work file.
struct format_line_sink {
    int fd = -1;  // the work file, owned by format_output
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
            bool written;
            if (pending.empty()) {
                written = velor_io::write_all(fd, data, whole);
            } else {
                pending.append(data, whole);
                written = velor_io::write_all(fd, pending);
                pending.clear();
            }
            if (!written) return fail(errno);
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

// The work file is closed by format_output.
int sink_close(void*) { return 0; }

}  // namespace

format_output::format_output() = default;

format_output::~format_output() { discard(); }

const char* format_output::name() const { return sink_ ? sink_->name.c_str() : ""; }

status_code format_output::open(const char* file_name, bool empty)
{
    return open_path(velor_data_path(file_name ? file_name : ""), file_name, empty);
}

status_code format_output::open_path(const std::string& path, const char* name, bool empty)
{
    discard();
    auto sink = std::make_unique<format_line_sink>();
    sink->name = name ? name : "";
    velor_io::unique_fd live;
    {
        velor_io::quiet_open quiet;  // a missing output is no failure
        const status_code st = velor_open_fd(live.put(), O_RDWR | O_NOFOLLOW, 0, path.c_str(), VELOR_FID_PATH);
        if (st != VELOR_ER_NORMAL && errno != ENOENT) {
            print_failure(st, errno, sink->name);
            return st;
        }
    }
    velor_io::unique_fd work(velor_hidden_work_file(path));
    if (!work) {
        print_failure(VELOR_ER_CREATE, errno, sink->name);
        return VELOR_ER_CREATE;
    }
    sink->fd = work.get();
    const cookie_io_functions_t io{nullptr, sink_write, nullptr, sink_close};
    FILE* fp = fopencookie(sink.get(), "w", io);
    if (fp == nullptr) {
        print_failure(VELOR_ER_OPENERR, errno, sink->name);
        return VELOR_ER_OPENERR;
    }
    buffer_.resize(output_buffer_size);
    std::setvbuf(fp, buffer_.data(), _IOFBF, buffer_.size());  // on failure the standard buffer serves
    work.release();
    sink_ = std::move(sink);
    fp_ = fp;
    path_ = path;
    replace_ = empty;
    live_ = std::move(live);
    return VELOR_ER_NORMAL;
}

status_code format_output::flush(status_code status)
{
    if (fp_ == nullptr) return status;
    FILE* fp = fp_;
    fp_ = nullptr;
    const bool flushed = std::fflush(fp) == 0;
    std::fclose(fp);
    if ((!flushed || sink_->failed) && status != VELOR_ER_WRITEERR) {
        print_failure(VELOR_ER_WRITEERR, sink_->failed ? sink_->error : errno, sink_->name);
        status = VELOR_ER_WRITEERR;
    }
    if (!flushed || sink_->failed) sink_->failed = true;
    return status;
}

status_code format_output::finish(status_code status)
{
    if (!sink_) return status;
    // Records written while a name table could not be loaded carry no names
    // for its keys: the output is not committed.
    const auto failure = [](status_code st) {
        const int severity = velor_code_severity(st);
        return severity == 2 || severity > 3;
    };
    const status_code names = velor_name_tables_status();
    if (names != VELOR_ER_NORMAL && !failure(status)) status = failure(names) ? names : VELOR_ER_MEMALLOC;
    status = flush(status);
    const bool failed = sink_->failed || failure(status) || names != VELOR_ER_NORMAL;
    if (!failed) {
        const status_code committed = commit();
        if (committed != VELOR_ER_NORMAL) status = committed;
    }
    discard();
    return status;
}

status_code format_output::commit()
{
    stop_signals_held held;
    return replace_ ? commit_replace() : commit_append();
}

// The work file's lines go to the end of the live output under its lock; an
// output that another conversion replaced meanwhile is opened again.
status_code format_output::commit_append()
{
    const std::string& name = sink_->name;
    const off_t size = lseek(sink_->fd, 0, SEEK_END);
    if (size < 0) {
        print_failure(VELOR_ER_READERR, errno, name);
        return VELOR_ER_READERR;
    }
    // The lock for the repair of its end and the append, on the file now
    // under the name.
    int fd = live_.release();
    velor_step_lock lock(-1, name);
    const status_code locked = lock.take_live(&fd, path_, [this](int* opened) {
        return velor_open_fd(opened, O_RDWR | O_CREAT | O_NOFOLLOW, 0600, path_.c_str(), VELOR_FID_PATH);
    });
    live_.reset(fd);
    if (locked != VELOR_ER_NORMAL) return locked;  // printed
    if (!cut_partial_line(live_.get(), name)) {
        print_failure(VELOR_ER_WRITEERR, errno, name);
        return VELOR_ER_WRITEERR;
    }
    const off_t end = lseek(live_.get(), 0, SEEK_END);
    if (end < 0 || !velor_copy_content(sink_->fd, size, live_.get(), end)) {
        const int saved = errno;
        if (end >= 0) (void)ftruncate(live_.get(), end);
        print_failure(VELOR_ER_WRITEERR, saved, name);
        return VELOR_ER_WRITEERR;
    }
    (void)lock.release();
    if (!live_.close()) {
        print_failure(VELOR_ER_WRITEERR, errno, name);
        return VELOR_ER_WRITEERR;
    }
    return VELOR_ER_NORMAL;
}

// The work file takes the old output's place (its mode, owner and group
// where this process may give them) under the old file's lock, so that an
// appender waiting for that lock sees the new file afterwards.
status_code format_output::commit_replace()
{
    velor_install_plan plan;
    plan.path = path_;
    plan.name = sink_->name;
    plan.old_fd = live_.get();
    plan.owner_required = false;  // not allowed unless root: the file stays the writer's
    plan.lock_old = true;
    plan.create_error = VELOR_ER_WRITEERR;
    std::string work_name;
    return velor_install_work_file(plan, sink_->fd, &work_name);
}

void format_output::discard()
{
    if (fp_ != nullptr) {
        sink_->failed = true;  // nothing more reaches the work file
        std::fclose(fp_);
        fp_ = nullptr;
    }
    if (sink_) {
        velor_io::unique_fd work(sink_->fd);
        sink_.reset();
    }
    live_.reset();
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
    case 1:
    case 3: return 0;
    case 0: return 1;
    case 2: return 2;
    default: return 3;
    }
}

}  // namespace

status_code format_worse_status(status_code a, status_code b) { return severity_rank(b) > severity_rank(a) ? b : a; }
