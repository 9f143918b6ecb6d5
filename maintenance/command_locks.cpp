// The running maintenance command's locks, let go while it asks.
#include "command_locks.h"

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "velor/io.h"

namespace {

// A command running under its locks: what it locks, and the locks it holds.
struct locked_command {
    const velor_lock_plan* plan;
    bool exclusive;
    velor_command_locks locks;

    status_code take() { return exclusive ? locks.take(plan->files) : locks.take_shared(plan->files); }
};

// The commands of this process: the one that runs now (a handler may run
// another inside it) and how often a question let the locks go.
//
// Why one object of the process, and not one handed down: a handler is
// called through its program's verb table with no argument, and asks its
// questions from deep inside (velor_confirm, a field's prompt), so the
// running command cannot be passed to velor_ask_unlocked; it is known here
// only for the duration of run(), which sets it on entry and puts the outer
// one back on exit. The count is the process's, not one command's: a count
// read before a command and after it differs by every let-go in between.
class command_session {
public:
    status_code run(const velor_lock_plan& plan, velor_lock_kind kind, status_code (*handler)())
    {
        locked_command command{&plan, kind == velor_lock_kind::exclusive, {}};
        const status_code st = command.take();
        if (st != VELOR_ER_NORMAL) return st;
        locked_command* const outer = std::exchange(running_, &command);
        const status_code done = handler();
        running_ = outer;
        command.locks.release();
        return done;
    }

    status_code ask_unlocked(const std::function<status_code()>& ask)
    {
        if (!running_) return ask();
        running_->locks.release();
        ++let_go_;
        const status_code said = ask();
        const status_code st = running_->take();
        return st != VELOR_ER_NORMAL ? st : said;
    }

    status_code finish_unlocked(velor_listing* listing)
    {
        if (running_) {
            running_->locks.release();
            ++let_go_;
            // Nothing is taken again for the rest of the command.
            running_ = nullptr;
        }
        return listing->finish();
    }

    unsigned let_go() const { return let_go_; }

private:
    locked_command* running_ = nullptr;
    unsigned let_go_ = 0;
};

command_session& session()
{
    static command_session commands;
    return commands;
}

}  // namespace

status_code velor_run_locked(const velor_lock_plan& plan, velor_lock_kind kind, status_code (*handler)())
{
    const std::uint64_t failed_before = velor_failed_writes();
    const status_code done = session().run(plan, kind, handler);
    if (!plan.failed_write_fails || velor_failed_writes() == failed_before) return done;
    int saved = 0;
    const std::string file = velor_last_failed_write(&saved);
    return velor_report_syserr(VELOR_ER_WRITEERR, velor_saved_errno{saved}, file);
}

status_code velor_ask_unlocked(const std::function<status_code()>& ask) { return session().ask_unlocked(ask); }

status_code velor_finish_unlocked(velor_listing* listing) { return session().finish_unlocked(listing); }

unsigned velor_locks_let_go() { return session().let_go(); }

status_code velor_see_record(int* fd, const char* file, const std::string& record, std::size_t length,
                             velor_record_seen* seen)
{
    *seen = velor_record_seen{};
    seen->fd = fd;
    seen->file = file ? file : "";
    seen->record = record;
    const off_t end = ::lseek(*fd, 0, SEEK_CUR);
    if (end < static_cast<off_t>(length)) {
        return velor_report_syserr(VELOR_ER_POSERR, seen->file);
    }
    seen->at = end - static_cast<off_t>(length);
    seen->bytes.resize(length);
    struct stat st {};
    if (!velor_io::read_whole_at(*fd, seen->bytes.data(), length, seen->at) || ::fstat(*fd, &st) != 0) {
        if (errno == 0) errno = EIO;
        return velor_report_syserr(VELOR_ER_READERR, seen->file);
    }
    seen->dev = st.st_dev;
    seen->ino = st.st_ino;
    return VELOR_ER_NORMAL;
}

namespace {

// Whether fd is no longer the file read before the question (closed, or
// another file now); FILECHANGED is printed when it is not.
bool replaced_since(int fd, dev_t dev, ino_t ino, const std::string& file)
{
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino) return false;
    velor_type_error_message(VELOR_ER_FILECHANGED, file);
    return true;
}

}  // namespace

velor_record_check velor_check_record(const velor_record_seen& seen)
{
    if (replaced_since(*seen.fd, seen.dev, seen.ino, seen.file)) return velor_record_check::replaced;
    std::string now(seen.bytes.size(), '\0');
    if (!velor_io::read_whole_at(*seen.fd, now.data(), now.size(), seen.at) || now != seen.bytes) {
        velor_type_error_message(VELOR_ER_RECCHANGED, seen.file, seen.record);
        return velor_record_check::changed;
    }
    return velor_record_check::same;
}

namespace {

// The record of length that ends at the current position of fd.
bool read_record_behind(int fd, std::size_t length, off_t* at, std::string* bytes)
{
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < static_cast<off_t>(length)) return false;
    *at = end - static_cast<off_t>(length);
    bytes->assign(length, '\0');
    return velor_io::read_whole_at(fd, bytes->data(), length, *at);
}

// Runs scan into *found from the file's start, and puts the position back.
status_code scan_records(int* fd, const std::string& file, const velor_record_scan& scan,
                         std::map<off_t, std::string>* found)
{
    found->clear();
    const off_t was = ::lseek(*fd, 0, SEEK_CUR);
    if (was < 0) {
        return velor_report_syserr(VELOR_ER_POSERR, file);
    }
    status_code st = scan([&](std::size_t length) {
        off_t at = 0;
        std::string bytes;
        if (!read_record_behind(*fd, length, &at, &bytes)) {
            if (errno == 0) errno = EIO;
            return velor_report_syserr(VELOR_ER_READERR, file);
        }
        (*found)[at] = std::move(bytes);
        return VELOR_ER_NORMAL;
    });
    if (::lseek(*fd, was, SEEK_SET) < 0 && st == VELOR_ER_NORMAL) {
        velor_type_syserr_message(VELOR_ER_POSERR, file);
        st = VELOR_ER_POSERR;
    }
    return st;
}

void tell_changed(velor_records_seen* seen)
{
    if (seen->told) return;
    seen->told = true;
    velor_type_error_message(VELOR_ER_RECCHANGED, seen->file, seen->record);
}

}  // namespace

status_code velor_see_records(int* fd, const char* file, const std::string& record, const velor_record_scan& scan,
                              velor_records_seen* seen)
{
    *seen = velor_records_seen{};
    seen->fd = fd;
    seen->file = file ? file : "";
    seen->record = record;
    struct stat st {};
    if (::fstat(*fd, &st) != 0) {
        return velor_report_syserr(VELOR_ER_STATERR, seen->file);
    }
    seen->dev = st.st_dev;
    seen->ino = st.st_ino;
    return scan_records(fd, seen->file, scan, &seen->bytes);
}

velor_record_check velor_check_records(velor_records_seen* seen, const velor_record_scan& scan)
{
    if (replaced_since(*seen->fd, seen->dev, seen->ino, seen->file)) return velor_record_check::replaced;
    std::map<off_t, std::string> now;
    if (scan_records(seen->fd, seen->file, scan, &now) != VELOR_ER_NORMAL || now != seen->bytes) {
        tell_changed(seen);
        return velor_record_check::changed;
    }
    return velor_record_check::same;
}

bool velor_record_among(velor_records_seen* seen, std::size_t length)
{
    off_t at = 0;
    std::string bytes;
    const auto it = read_record_behind(*seen->fd, length, &at, &bytes) ? seen->bytes.find(at) : seen->bytes.end();
    if (it != seen->bytes.end() && it->second == bytes) return true;
    tell_changed(seen);
    return false;
}
