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
#include "velor/commit_journal.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/io.h"
#include "velor/timestamp.h"

// ---- Output files ----

namespace {

constexpr std::size_t output_buffer_size = 64 * 1024;

// Holds the signals that end a program by default (and the interrupt, whose
// handler only sets a flag) while the outputs are committed: the commit and
// its undo on failure happen whole. SIGKILL cannot be held; the next
// converter undoes what it leaves (velor/commit_journal.h).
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
                written = velor_io::write_all(fd, pending, std::string_view(data, whole));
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
    // What a converter that was stopped in the middle of its commit left is
    // undone before anything else is looked at.
    if (const status_code st = recover(); st != VELOR_ER_NORMAL) return st;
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

namespace {

bool is_failure(status_code st)
{
    const int severity = velor_code_severity(st);
    return severity == 2 || severity > 3;
}

}  // namespace

status_code format_output::finish(status_code status) { return finish_together(status, {this}); }

status_code format_output::finish_together(status_code status, std::initializer_list<format_output*> outputs)
{
    // Records written while a name table could not be loaded carry no names
    // for its keys: the outputs are not committed.
    const status_code names = velor_name_tables_status();
    if (names != VELOR_ER_NORMAL && !is_failure(status)) status = is_failure(names) ? names : VELOR_ER_MEMALLOC;
    bool failed = names != VELOR_ER_NORMAL;
    std::vector<format_output*> open;
    for (format_output* out : outputs) {
        if (!out || !out->sink_) continue;
        status = out->flush(status);
        failed = failed || out->sink_->failed;
        open.push_back(out);
    }
    failed = failed || is_failure(status);
    if (!failed && !open.empty()) {
        const status_code committed = commit(open);
        if (committed != VELOR_ER_NORMAL) status = committed;
    }
    for (format_output* out : open) out->discard();
    return status;
}

status_code format_output::recover() { return velor_commit_recover(format_journal_name); }

// The outputs change in one commit of the converter's journal: an appended
// output gets the work file's lines at its end under its whole-file lock
// (after a partial last line that another writer left has been cut back),
// an emptied one (/ZERO) and a missing one take the work file whole. The
// journal is taken before any output's lock, as by every converter.
status_code format_output::commit(const std::vector<format_output*>& outputs)
{
    stop_signals_held held;
    velor_commit commit(format_journal_name);
    status_code st = commit.begin();
    if (st != VELOR_ER_NORMAL) return st;
    std::vector<std::unique_ptr<velor_step_lock>> locks;
    for (format_output* out : outputs) {
        st = out->replace_ ? out->add_replace(commit) : out->add_append(commit, &locks);
        if (st != VELOR_ER_NORMAL) return st;
    }
    st = commit.run();
    if (st != VELOR_ER_NORMAL) return st;
    for (format_output* out : outputs) {
        if (out->live_ && !out->live_.close()) {
            print_failure(VELOR_ER_WRITEERR, errno, out->sink_->name);
            return VELOR_ER_WRITEERR;
        }
    }
    return VELOR_ER_NORMAL;
}

// The work file is synced and takes the old output's mode, owner and group
// where this process may give them (unless root, the file stays the
// writer's).
status_code format_output::add_replace(velor_commit& commit)
{
    const std::string& name = sink_->name;
    struct stat old {};
    if (live_ && fstat(live_.get(), &old) == 0) {
        (void)!fchown(sink_->fd, old.st_uid, old.st_gid);
        (void)fchmod(sink_->fd, old.st_mode & 07777);
    }
    if (fsync(sink_->fd) != 0) {
        print_failure(VELOR_ER_WRITEERR, errno, name);
        return VELOR_ER_WRITEERR;
    }
    commit.put_unnamed(sink_->fd, path_, name, VELOR_ER_WRITEERR);
    return VELOR_ER_NORMAL;
}

// An output that another conversion replaced meanwhile is opened again; a
// missing one is made from the work file whole.
status_code format_output::add_append(velor_commit& commit, std::vector<std::unique_ptr<velor_step_lock>>* locks)
{
    const std::string& name = sink_->name;
    const off_t size = lseek(sink_->fd, 0, SEEK_END);
    if (size < 0) {
        print_failure(VELOR_ER_READERR, errno, name);
        return VELOR_ER_READERR;
    }
    if (!live_) {
        velor_io::quiet_open quiet;
        const status_code st = velor_open_fd(live_.put(), O_RDWR | O_NOFOLLOW, 0, path_.c_str(), VELOR_FID_PATH);
        if (st != VELOR_ER_NORMAL) {
            if (errno != ENOENT) {
                print_failure(st, errno, name);
                return st;
            }
            return add_replace(commit);  // a new output, whole or not at all
        }
    }
    // The lock for the repair of its end and the append, on the file now
    // under the name (another conversion may have replaced it meanwhile).
    bool gone = false;
    int fd = live_.release();
    auto lock = std::make_unique<velor_step_lock>(-1, name);
    const status_code locked = lock->take_live(&fd, path_, [&](int* opened) {
        velor_io::quiet_open quiet;
        const status_code st = velor_open_fd(opened, O_RDWR | O_NOFOLLOW, 0, path_.c_str(), VELOR_FID_PATH);
        if (st != VELOR_ER_NORMAL && errno == ENOENT)
            gone = true;
        else if (st != VELOR_ER_NORMAL)
            print_failure(st, errno, name);
        return st;
    });
    live_.reset(fd);
    if (gone) return add_replace(commit);  // removed meanwhile: a new output
    if (locked != VELOR_ER_NORMAL) return locked;
    if (!cut_partial_line(live_.get(), name)) {
        print_failure(VELOR_ER_WRITEERR, errno, name);
        return VELOR_ER_WRITEERR;
    }
    commit.append(sink_->fd, size, live_.get(), path_, name, VELOR_ER_WRITEERR);
    locks->push_back(std::move(lock));
    return VELOR_ER_NORMAL;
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
    if (status != VELOR_ER_WRITEERR) return status;
    return velor_report_syserr(VELOR_ER_WRITEERR, name ? name : "");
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
