// The multi-file commit and its journal: written and synced before the
// first step, undone by whoever takes it next unless it holds its commit
// line (the rule is in the header).
#include "velor/commit_journal.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/io.h"

namespace {

using velor_io::unique_fd;
using step = velor_commit::step;
using kind = velor_commit::kind;

constexpr std::string_view journal_head = "VELOR COMMIT 1\n";
constexpr std::string_view commit_line = "C\n";
// A journal names a few dozen files; anything far larger is not one.
constexpr off_t journal_limit = 1 << 20;

int points_passed = 0;

#ifdef VELOR_COMMIT_FAULTS
// The test builds' fault: "kill:N" or "fail:N" from the environment.
struct injected_fault {
    bool kill = false;
    int at = 0;
};

// Read at every point, so that a forked test child may set its own.
injected_fault fault_wanted()
{
    injected_fault f;
    const char* text = std::getenv("VELOR_COMMIT_FAULT");
    if (!text) return f;
    const std::string_view v(text);
    const std::size_t colon = v.find(':');
    if (colon == std::string_view::npos) return f;
    f.kill = v.substr(0, colon) == "kill";
    f.at = std::atoi(text + colon + 1);
    return f;
}
#endif

// Every system call that changes a file of the commit passes here first.
// True (errno EIO) when a test build injects a failure at this point.
bool fault_here()
{
    ++points_passed;
#ifdef VELOR_COMMIT_FAULTS
    // VELOR_COMMIT_POINTS names a file that gets one byte per point passed:
    // a test learns how many points a clean commit has.
    if (const char* count = std::getenv("VELOR_COMMIT_POINTS")) {
        unique_fd fd(::open(count, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, VELOR_DATA_FILE_MODE));
        if (fd) (void)!::write(fd.get(), "p", 1);
    }
    const injected_fault f = fault_wanted();
    if (f.at == points_passed) {
        if (f.kill) ::raise(SIGKILL);
        errno = EIO;
        return true;
    }
#endif
    return false;
}

std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sync_directory(const std::string& dir)
{
    unique_fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return false;
    return ::fsync(fd.get()) == 0;
}

bool same_file(const struct stat& a, dev_t dev, ino_t ino) { return a.st_dev == dev && a.st_ino == ino; }

status_code print_step_failure(const step& s, int saved)
{
    errno = saved;
    if (s.two_names) {
        // The second name: the copy it takes, or the live name.
        const std::string& from = s.what == kind::second ? s.live : s.work;
        velor_type_syserr_message(s.error, from, s.what == kind::second ? s.backup : s.live);
    } else {
        velor_type_syserr_message(s.error, s.shown);
    }
    errno = saved;
    return s.error;
}

status_code print_failure(status_code code, const std::string& name, int saved)
{
    errno = saved;
    velor_type_syserr_message(code, name);
    errno = saved;
    return code;
}

// ---- the journal's text ----------------------------------------------------
// One line per step; each text field is its length, a colon and its bytes,
// so that no name can be mistaken for another field.

void put_field(std::string& out, std::string_view text)
{
    out += ' ';
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

void put_number(std::string& out, unsigned long long n)
{
    out += ' ';
    out += std::to_string(n);
}

std::uint64_t checksum(std::string_view text)
{
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

class reader {
public:
    explicit reader(std::string_view text) : text_(text) {}
    bool done() const { return at_ >= text_.size(); }
    std::size_t at() const { return at_; }

    bool letter(char* c)
    {
        if (done()) return false;
        *c = text_[at_++];
        return true;
    }
    bool field(std::string* out)
    {
        unsigned long long n = 0;
        if (!number(&n) || at_ >= text_.size() || text_[at_] != ':') return false;
        ++at_;
        if (n > text_.size() - at_) return false;
        out->assign(text_.substr(at_, n));
        at_ += n;
        return true;
    }
    bool number(unsigned long long* n)
    {
        if (at_ >= text_.size() || text_[at_] != ' ') return false;
        ++at_;
        const std::size_t start = at_;
        *n = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            if (*n > (UINT64_MAX - 9) / 10) return false;
            *n = *n * 10 + static_cast<unsigned>(text_[at_++] - '0');
        }
        return at_ > start;
    }
    bool end_of_line()
    {
        if (at_ >= text_.size() || text_[at_] != '\n') return false;
        ++at_;
        return true;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

std::string journal_text(const std::vector<step>& steps)
{
    std::string out(journal_head);
    for (const step& s : steps) {
        switch (s.what) {
        case kind::fresh:
            out += 'F';
            put_field(out, s.live);
            put_field(out, s.work);
            put_number(out, s.dev);
            put_number(out, s.ino);
            break;
        case kind::replace:
            out += 'R';
            put_field(out, s.live);
            put_field(out, s.work);
            put_field(out, s.backup);
            break;
        case kind::second:
            out += 'S';
            put_field(out, s.live);
            put_field(out, s.work);
            put_field(out, s.backup);
            break;
        case kind::append:
            out += 'A';
            put_field(out, s.live);
            put_number(out, s.dev);
            put_number(out, s.ino);
            put_number(out, static_cast<unsigned long long>(s.old));
            put_number(out, static_cast<unsigned long long>(s.size));
            break;
        }
        out += '\n';
    }
    out += 'E';
    put_number(out, steps.size());
    put_number(out, checksum(out));
    out += '\n';
    return out;
}

enum class journal_state { empty, partial, ready, committed };

// Reads the journal's steps. partial: not whole, so no step was begun.
journal_state parse_journal(std::string_view text, std::vector<step>* steps)
{
    steps->clear();
    if (text.empty()) return journal_state::empty;
    if (!text.starts_with(journal_head)) return journal_state::partial;
    reader r(text.substr(journal_head.size()));
    for (;;) {
        char c = 0;
        if (!r.letter(&c)) return journal_state::partial;
        step s;
        unsigned long long a = 0, b = 0, old = 0, size = 0;
        bool ok = true;
        switch (c) {
        case 'F':
            s.what = kind::fresh;
            ok = r.field(&s.live) && r.field(&s.work) && r.number(&a) && r.number(&b);
            s.dev = static_cast<dev_t>(a);
            s.ino = static_cast<ino_t>(b);
            break;
        case 'R':
            s.what = kind::replace;
            ok = r.field(&s.live) && r.field(&s.work) && r.field(&s.backup);
            break;
        case 'S':
            s.what = kind::second;
            ok = r.field(&s.live) && r.field(&s.work) && r.field(&s.backup);
            break;
        case 'A':
            s.what = kind::append;
            ok = r.field(&s.live) && r.number(&a) && r.number(&b) && r.number(&old) && r.number(&size);
            s.dev = static_cast<dev_t>(a);
            s.ino = static_cast<ino_t>(b);
            s.old = static_cast<off_t>(old);
            s.size = static_cast<off_t>(size);
            break;
        case 'E': {
            const std::size_t before = journal_head.size() + r.at() - 1;
            unsigned long long count = 0, sum = 0;
            if (!r.number(&count) || count != steps->size()) return journal_state::partial;
            const std::uint64_t want = checksum(std::string(text.substr(0, before)) + "E " + std::to_string(count));
            if (!r.number(&sum) || sum != want || !r.end_of_line()) return journal_state::partial;
            const std::string_view rest = text.substr(journal_head.size() + r.at());
            return rest == commit_line ? journal_state::committed : journal_state::ready;
        }
        default: return journal_state::partial;
        }
        if (!ok || !r.end_of_line()) return journal_state::partial;
        steps->push_back(std::move(s));
    }
}

// ---- undoing and finishing -------------------------------------------------
// Each undo looks at the files to learn how far its step went, so it may be
// done again after a kill. in_process: the live descriptors of an append are
// this process's (another descriptor of a locked file would drop its lock).

bool undo_step(const step& s, bool in_process)
{
    struct stat st {};
    switch (s.what) {
    case kind::fresh:
        if (::lstat(s.live.c_str(), &st) == 0 && same_file(st, s.dev, s.ino)) {
            if (fault_here() || ::unlink(s.live.c_str()) != 0)
                return print_failure(VELOR_ER_WRITEERR, s.live, errno), false;
        }
        // The work name goes with the run it belonged to.
        if (!s.work.empty() && ::lstat(s.work.c_str(), &st) == 0 && same_file(st, s.dev, s.ino) &&
            ::unlink(s.work.c_str()) != 0)
            return print_failure(VELOR_ER_WRITEERR, s.work, errno), false;
        return true;
    case kind::replace:
        if (::lstat(s.backup.c_str(), &st) == 0) {
            struct stat live {};
            const bool same = ::lstat(s.live.c_str(), &live) == 0 && same_file(live, st.st_dev, st.st_ino);
            // Two names of one file: rename() would keep both.
            if (fault_here() || (same ? ::unlink(s.backup.c_str()) : ::rename(s.backup.c_str(), s.live.c_str())) != 0) {
                errno = errno != 0 ? errno : EIO;
                velor_type_syserr_message(VELOR_ER_RENAMERR, s.backup, s.live);
                return false;
            }
        }
        if (!s.work.empty() && ::unlink(s.work.c_str()) != 0 && errno != ENOENT)
            return print_failure(VELOR_ER_WRITEERR, s.work, errno), false;
        return true;
    case kind::second:
        if (::unlink(s.work.c_str()) != 0 && errno != ENOENT)
            return print_failure(VELOR_ER_WRITEERR, s.work, errno), false;
        return true;
    case kind::append: {
        unique_fd own;
        int fd = s.live_fd;
        if (!in_process || fd < 0) {
            own.reset(::open(s.live.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
            if (!own) return errno == ENOENT ? true : (print_failure(VELOR_ER_WRITEERR, s.live, errno), false);
            fd = own.get();
        }
        // A file another program put in its place, or cut shorter, is not ours to cut.
        if (::fstat(fd, &st) != 0) return print_failure(VELOR_ER_STATERR, s.live, errno), false;
        if (!same_file(st, s.dev, s.ino) || st.st_size <= s.old) return true;
        if (fault_here() || ::ftruncate(fd, s.old) != 0 || ::fsync(fd) != 0)
            return print_failure(VELOR_ER_WRITEERR, s.live, errno), false;
        return true;
    }
    }
    return true;
}

// After the commit point: the names kept for an undo go.
void finish_step(const step& s)
{
    if (s.what == kind::replace) (void)::unlink(s.backup.c_str());
}

std::set<std::string> directories_of(const std::vector<step>& steps)
{
    std::set<std::string> dirs;
    for (const step& s : steps) dirs.insert(directory_of(s.live));
    return dirs;
}

bool undo_steps(const std::vector<step>& steps, std::size_t count, bool in_process)
{
    bool ok = true;
    for (std::size_t i = count; i-- > 0;)
        if (!undo_step(steps[i], in_process)) ok = false;
    for (const std::string& dir : directories_of(steps)) (void)sync_directory(dir);
    return ok;
}

// Waits for the journal's lock; one line says what is awaited when another
// process holds it.
bool lock_journal(int fd, const std::string& name)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &fl) == 0) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    velor_type_error_message(MORVG_ER_COMMITWAIT, name);
    for (;;) {
        if (::fcntl(fd, F_SETLKW, &fl) == 0) return true;
        if (errno != EINTR || velor_interrupted()) return false;
    }
}

// The journal open on fd (locked, still under its name) is settled: undone,
// finished or removed as its state asks, and left empty. False after a
// printed failure (the journal is kept).
bool settle(int fd, const std::string& name, const std::string& path)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return print_failure(VELOR_ER_STATERR, name, errno), false;
    if (st.st_size == 0) return true;
    if (!S_ISREG(st.st_mode) || st.st_size > journal_limit) {
        errno = EINVAL;
        return print_failure(VELOR_ER_READERR, name, errno), false;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (!velor_io::read_whole_at(fd, text.data(), text.size(), 0))
        return print_failure(VELOR_ER_READERR, name, errno), false;
    std::vector<step> steps;
    switch (parse_journal(text, &steps)) {
    case journal_state::empty:
    case journal_state::partial: break;  // no step was begun
    case journal_state::committed:
        for (const step& s : steps) finish_step(s);
        break;
    case journal_state::ready:
        if (!undo_steps(steps, steps.size(), false)) return false;
        velor_type_error_message(MORVG_ER_COMMITUNDONE, name);
        break;
    }
    if (::ftruncate(fd, 0) != 0 || ::fsync(fd) != 0) return print_failure(VELOR_ER_WRITEERR, name, errno), false;
    (void)path;
    return true;
}

// Opens the journal path and takes its lock, until the locked file is the
// one under the name (a commit that ended meanwhile removed its journal).
// create: a missing journal is made. -1 with *missing set when there is none.
int take_journal(const std::string& path, const std::string& name, bool create, bool* missing, status_code* st)
{
    *missing = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
        unique_fd fd(::open(path.c_str(), flags, VELOR_DATA_FILE_MODE));
        if (!fd) {
            if (errno == ENOENT && !create) {
                *missing = true;
                return -1;
            }
            *st = print_failure(create ? VELOR_ER_CREATE : VELOR_ER_OPENERR, name, errno);
            return -1;
        }
        if (!lock_journal(fd.get(), name)) {
            *st = print_failure(VELOR_ER_LOCKERR, name, errno);
            return -1;
        }
        struct stat mine {};
        struct stat named {};
        if (::fstat(fd.get(), &mine) != 0) {
            *st = print_failure(VELOR_ER_STATERR, name, errno);
            return -1;
        }
        if (::lstat(path.c_str(), &named) == 0 && same_file(named, mine.st_dev, mine.st_ino)) {
            if (!S_ISREG(mine.st_mode)) {
                *st = print_failure(VELOR_ER_OPENERR, name, EINVAL);
                return -1;
            }
            return fd.release();
        }
    }
    *st = print_failure(VELOR_ER_LOCKERR, name, EAGAIN);
    return -1;
}

// A work file without a name gets "<live>.new" (a stale one of a dead run
// goes first): linked where the system can, else copied. False with errno.
bool name_unnamed(int fd, const std::string& name)
{
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) return false;
    if (velor_link_unnamed(fd, name)) return true;
    unique_fd copy(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, VELOR_DATA_FILE_MODE));
    if (!copy) return false;
    struct stat from {};
    if (::fstat(fd, &from) == 0) {
        (void)!::fchown(copy.get(), from.st_uid, from.st_gid);
        (void)::fchmod(copy.get(), from.st_mode & 07777);
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size >= 0 && velor_copy_content(fd, size, copy.get(), 0) && ::fsync(copy.get()) == 0 && copy.close())
        return true;
    const int saved = errno;
    ::unlink(name.c_str());
    errno = saved;
    return false;
}

}  // namespace

int velor_commit_points_passed() { return points_passed; }

status_code velor_commit_recover(const std::string& journal_name)
{
    const std::string path = velor_data_path(journal_name);
    bool missing = false;
    status_code st = VELOR_ER_NORMAL;
    unique_fd fd(take_journal(path, journal_name, false, &missing, &st));
    if (missing) return VELOR_ER_NORMAL;
    if (!fd) return st;
    if (!settle(fd.get(), journal_name, path)) return VELOR_ER_WRITEERR;
    (void)::unlink(path.c_str());
    (void)sync_directory(directory_of(path));
    return VELOR_ER_NORMAL;
}

velor_commit::velor_commit(std::string journal_name) : name_(std::move(journal_name)) {}

velor_commit::~velor_commit() { close_journal(true); }

void velor_commit::close_journal(bool remove)
{
    if (fd_ < 0) return;
    const int saved = errno;
    if (remove) {
        (void)::unlink(path_.c_str());  // under its lock: no one else is inside it
        (void)sync_directory(directory_of(path_));
    }
    ::close(fd_);
    fd_ = -1;
    errno = saved;
}

status_code velor_commit::begin()
{
    close_journal(false);
    path_ = velor_data_path(name_);
    bool missing = false;
    status_code st = VELOR_ER_NORMAL;
    fd_ = take_journal(path_, name_, true, &missing, &st);
    if (fd_ < 0) return st;
    if (!settle(fd_, name_, path_)) {
        close_journal(false);
        return VELOR_ER_WRITEERR;
    }
    return VELOR_ER_NORMAL;
}

void velor_commit::put_new(const std::string& work, const std::string& live, const std::string& shown,
                           status_code error, bool two_names)
{
    step s;
    s.what = kind::fresh;
    s.work = work;
    s.live = live;
    s.shown = shown;
    s.error = error;
    s.two_names = two_names;
    s.wanted_new = true;
    steps_.push_back(std::move(s));
}

void velor_commit::put(const std::string& work, const std::string& live, const std::string& shown, status_code error,
                       bool two_names)
{
    step s;
    s.what = kind::replace;  // or fresh, when run() finds no live file
    s.work = work;
    s.live = live;
    s.shown = shown;
    s.error = error;
    s.two_names = two_names;
    steps_.push_back(std::move(s));
}

void velor_commit::put_unnamed(int work, const std::string& live, const std::string& shown, status_code error,
                               bool two_names)
{
    step s;
    s.what = kind::replace;
    s.work_fd = work;
    s.live = live;
    s.shown = shown;
    s.error = error;
    s.two_names = two_names;
    steps_.push_back(std::move(s));
}

void velor_commit::keep_second_name(const std::string& live, const std::string& copy, const std::string& shown,
                                    status_code error, bool two_names)
{
    step s;
    s.what = kind::second;
    s.live = live;
    s.backup = copy;
    s.work = copy + ".new";
    s.shown = shown;
    s.error = error;
    s.two_names = two_names;
    steps_.push_back(std::move(s));
}

void velor_commit::append(int work, off_t size, int live, const std::string& path, const std::string& shown,
                          status_code error)
{
    step s;
    s.what = kind::append;
    s.work_fd = work;
    s.size = size;
    s.live_fd = live;
    s.live = path;
    s.shown = shown;
    s.error = error;
    s.two_names = false;
    steps_.push_back(std::move(s));
}

// Fixes what each step needs before the journal is written: the new
// files' inodes, the appended files' old lengths, the names kept for the
// undo (any such name a dead run left goes now: no hot journal is left
// under our lock, so it is stale).
status_code velor_commit::prepare()
{
    for (step& s : steps_) {
        struct stat st {};
        if (s.what == kind::append) {
            if (::fstat(s.live_fd, &st) != 0) return print_failure(VELOR_ER_STATERR, s.shown, errno);
            s.dev = st.st_dev;
            s.ino = st.st_ino;
            s.old = st.st_size;
            continue;
        }
        if (s.what == kind::second) {
            if (::unlink(s.work.c_str()) != 0 && errno != ENOENT) return print_step_failure(s, errno);
            continue;
        }
        // An unnamed work file gets its name as the first act of its step,
        // after the journal names it: a kill before leaves nothing.
        if (s.work_fd >= 0 && s.work.empty()) {
            s.work = s.live + ".new";
            s.name_pending = true;
            if (::unlink(s.work.c_str()) != 0 && errno != ENOENT) return print_step_failure(s, errno);
        }
        if (s.what == kind::replace && !s.wanted_new && ::lstat(s.live.c_str(), &st) != 0) {
            if (errno != ENOENT) return print_failure(VELOR_ER_STATERR, s.shown, errno);
            s.what = kind::fresh;
        }
        if (s.what == kind::fresh) {
            if ((s.name_pending ? ::fstat(s.work_fd, &st) : ::lstat(s.work.c_str(), &st)) != 0)
                return print_step_failure(s, errno);
            s.dev = st.st_dev;
            s.ino = st.st_ino;
        } else {
            s.backup = s.live + ".undo";
            if (::unlink(s.backup.c_str()) != 0 && errno != ENOENT) return print_step_failure(s, errno);
        }
    }
    return VELOR_ER_NORMAL;
}

status_code velor_commit::write_journal()
{
    const std::string text = journal_text(steps_);
    if (fault_here() || ::ftruncate(fd_, 0) != 0 ||
        ::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return print_failure(VELOR_ER_WRITEERR, name_, errno != 0 ? errno : EIO);
    if (fault_here() || ::fsync(fd_) != 0 || !sync_directory(directory_of(path_)))
        return print_failure(VELOR_ER_WRITEERR, name_, errno);
    return VELOR_ER_NORMAL;
}

status_code velor_commit::do_step(step& s)
{
    if (s.name_pending) {
        if (fault_here() || !name_unnamed(s.work_fd, s.work)) return print_step_failure(s, errno);
        s.name_pending = false;
        struct stat st {};
        // A copy where the system links no unnamed file: the undo here
        // knows its inode (the journal's is the unnamed file's).
        if (s.what == kind::fresh && ::lstat(s.work.c_str(), &st) == 0) {
            s.dev = st.st_dev;
            s.ino = st.st_ino;
        }
    }
    switch (s.what) {
    case kind::fresh:
        if (fault_here() || !velor_put_new_file(s.work, s.live)) return print_step_failure(s, errno);
        // The work name goes: a later run would write through it into the live file.
        if (fault_here() || ::unlink(s.work.c_str()) != 0) return print_step_failure(s, errno);
        return VELOR_ER_NORMAL;
    case kind::replace:
        if (fault_here() || ::link(s.live.c_str(), s.backup.c_str()) != 0) return print_step_failure(s, errno);
        if (fault_here() || !velor_put_in_place(s.work, s.live)) return print_step_failure(s, errno);
        return VELOR_ER_NORMAL;
    case kind::second: {
        struct stat st {};
        if (::lstat(s.live.c_str(), &st) != 0) {
            if (errno == ENOENT) return VELOR_ER_NORMAL;
            return print_step_failure(s, errno);
        }
        // Already its second name (an undone commit left it so): rename()
        // between two names of one file would keep both.
        struct stat copy {};
        if (::lstat(s.backup.c_str(), &copy) == 0 && same_file(copy, st.st_dev, st.st_ino)) return VELOR_ER_NORMAL;
        if (fault_here() || ::link(s.live.c_str(), s.work.c_str()) != 0) return print_step_failure(s, errno);
        if (fault_here() || ::rename(s.work.c_str(), s.backup.c_str()) != 0) return print_step_failure(s, errno);
        return VELOR_ER_NORMAL;
    }
    case kind::append:
        if (fault_here() || !velor_copy_content(s.work_fd, s.size, s.live_fd, s.old))
            return print_step_failure(s, errno != 0 ? errno : EIO);
        if (fault_here() || ::fsync(s.live_fd) != 0) return print_step_failure(s, errno);
        return VELOR_ER_NORMAL;
    }
    return VELOR_ER_NORMAL;
}

bool velor_commit::undo_all(std::size_t done) { return undo_steps(steps_, done, true); }

status_code velor_commit::run()
{
    if (fd_ < 0) {
        const status_code st = begin();
        if (st != VELOR_ER_NORMAL) return st;
    }
    status_code st = prepare();
    if (st != VELOR_ER_NORMAL) {
        return st;
    }
    if ((st = write_journal()) != VELOR_ER_NORMAL) {
        undo_all(steps_.size());  // only the names prepare() made
        close_journal(true);
        return st;
    }
    std::size_t done = 0;
    for (; done < steps_.size(); ++done) {
        if ((st = do_step(steps_[done])) != VELOR_ER_NORMAL) break;
    }
    if (st == VELOR_ER_NORMAL) {
        for (const std::string& dir : directories_of(steps_)) {
            if (fault_here() || !sync_directory(dir)) {
                st = print_failure(VELOR_ER_WRITEERR, dir, errno);
                break;
            }
        }
    }
    if (st == VELOR_ER_NORMAL) {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (fault_here() || end < 0 ||
            ::pwrite(fd_, commit_line.data(), commit_line.size(), end) != static_cast<ssize_t>(commit_line.size()) ||
            ::fdatasync(fd_) != 0)
            st = print_failure(VELOR_ER_WRITEERR, name_, errno != 0 ? errno : EIO);
    }
    if (st != VELOR_ER_NORMAL) {
        // The step that failed may be half done; the steps after it only had
        // their names made. Every undo finds out for itself what to do.
        if (undo_all(steps_.size())) {
            close_journal(true);
        } else {
            close_journal(false);  // kept for the next one to undo
        }
        return st;
    }
    // Committed. A name kept for the undo that cannot be removed now is
    // removed by whoever takes the journal next.
    bool clean = true;
    for (const step& s : steps_)
        if (s.what == kind::replace && (fault_here() || (::unlink(s.backup.c_str()) != 0 && errno != ENOENT)))
            clean = false;
    close_journal(clean && !fault_here());
    return VELOR_ER_NORMAL;
}
