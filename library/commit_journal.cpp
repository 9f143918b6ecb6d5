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
#include <ctime>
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

// The first form named whole paths and held no start time; it is still
// read, its names taken only where they lie in the data directory.
constexpr std::string_view first_head = "VELOR COMMIT 1\n";
constexpr std::string_view journal_head = "VELOR COMMIT 2\n";
constexpr std::string_view commit_line = "C\n";
// A journal names a few dozen files; anything far larger is not one.
constexpr off_t journal_limit = 1 << 20;

// When this run started, as a journal records it for whoever settles it.
const std::time_t run_started = std::time(nullptr);

// The journals this process holds now (its own commit runs): never settled
// from inside.
std::set<std::string> journals_held;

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

bool same_file(const struct stat& a, dev_t dev, ino_t ino) { return a.st_dev == dev && a.st_ino == ino; }

// ---- names inside the data directory ---------------------------------------
// A journal names its files relative to the data directory and every one of
// them is opened from the directory's descriptor, one component at a time,
// following no link: a journal can reach no file outside it.

// A name of one or more plain components: not absolute, no "." or "..", no
// empty component.
bool plain_name(std::string_view name)
{
    if (name.empty() || name.size() >= 4096 || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return false;
    std::size_t at = 0;
    for (;;) {
        const std::size_t slash = name.find('/', at);
        const std::string_view part = name.substr(at, slash == std::string_view::npos ? slash : slash - at);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        at = slash + 1;
    }
}

// The name of the whole path path in the data directory; false when path
// lies outside it.
bool name_in_data_directory(const std::string& path, std::string* name)
{
    const std::string dir = velor_data_path("");
    if (!path.starts_with(dir)) return false;
    *name = path.substr(dir.size());
    return plain_name(*name);
}

std::string whole_path(const std::string& name) { return velor_data_path(name); }

int open_data_directory() { return ::open(velor_data_path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Where a name of the journal lies: the directory that holds it, opened
// beneath the data directory, and its last component.
struct place {
    unique_fd own;  // the directory, when it is not the data directory itself
    int dir = -1;
    std::string leaf;
    bool missing = false;  // a directory on the way does not exist, nor does the file

    // lstat of the file; -1 with errno ENOENT when a directory is missing.
    int stat(struct stat* st) const
    {
        if (missing) {
            errno = ENOENT;
            return -1;
        }
        return ::fstatat(dir, leaf.c_str(), st, AT_SYMLINK_NOFOLLOW);
    }
    int unlink() const
    {
        if (missing) {
            errno = ENOENT;
            return -1;
        }
        return ::unlinkat(dir, leaf.c_str(), 0);
    }
};

// Opens the directories on the way to name, following no link. False with
// errno set (ELOOP or ENOTDIR: a link or a file on the way).
bool open_place(int data_dir, const std::string& name, place* p)
{
    p->own.reset();
    p->dir = data_dir;
    p->missing = false;
    std::size_t at = 0;
    for (;;) {
        const std::size_t slash = name.find('/', at);
        if (slash == std::string::npos) {
            p->leaf = name.substr(at);
            return true;
        }
        if (!p->missing) {
            const std::string part = name.substr(at, slash - at);
            unique_fd next(::openat(p->dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next && errno != ENOENT) return false;
            if (!next) p->missing = true;
            p->own = std::move(next);
            p->dir = p->own ? p->own.get() : -1;
        }
        at = slash + 1;
    }
}

bool rename_place(const place& from, const place& to)
{
    if (from.missing || to.missing) {
        errno = ENOENT;
        return false;
    }
    return ::renameat(from.dir, from.leaf.c_str(), to.dir, to.leaf.c_str()) == 0;
}

bool link_place(const place& from, const place& to)
{
    if (from.missing || to.missing) {
        errno = ENOENT;
        return false;
    }
    return ::linkat(from.dir, from.leaf.c_str(), to.dir, to.leaf.c_str(), 0) == 0;
}

// A step names one file, or the two of its rename or link.
status_code print_step_failure(const step& s, int saved)
{
    const velor_saved_errno failed{saved};
    if (!s.two_names) return velor_report_syserr(s.error, failed, s.shown);
    // The second name: the copy it takes, or the live name.
    const std::string& from = s.what == kind::second ? s.live : s.work;
    return velor_report_syserr(s.error, failed, whole_path(from),
                               whole_path(s.what == kind::second ? s.backup : s.live));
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

void put_identity(std::string& out, const step& s)
{
    put_number(out, s.dev);
    put_number(out, s.ino);
    put_number(out, static_cast<unsigned long long>(s.size));
    put_number(out, static_cast<unsigned long long>(s.mtime.tv_sec));
    put_number(out, static_cast<unsigned long long>(s.mtime.tv_nsec));
    put_number(out, s.unnamed ? 1 : 0);
}

std::string journal_text(const std::vector<step>& steps)
{
    std::string out(journal_head);
    out += 'T';
    put_number(out, static_cast<unsigned long long>(run_started));
    put_number(out, static_cast<unsigned long long>(::getpid()));
    out += '\n';
    for (const step& s : steps) {
        switch (s.what) {
        case kind::fresh:
            out += 'F';
            put_field(out, s.live);
            put_field(out, s.work);
            put_identity(out, s);
            break;
        case kind::replace:
            out += 'R';
            put_field(out, s.live);
            put_field(out, s.work);
            put_field(out, s.backup);
            put_identity(out, s);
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

// What a journal says besides its steps.
struct journal_facts {
    bool first_form = false;  // names are whole paths
    std::time_t started = 0;  // 0: not recorded
};

bool read_identity(reader& r, step* s)
{
    unsigned long long dev = 0, ino = 0, size = 0, sec = 0, nsec = 0, unnamed = 0;
    if (!(r.number(&dev) && r.number(&ino) && r.number(&size) && r.number(&sec) && r.number(&nsec) &&
          r.number(&unnamed)))
        return false;
    s->dev = static_cast<dev_t>(dev);
    s->ino = static_cast<ino_t>(ino);
    s->size = static_cast<off_t>(size);
    s->mtime.tv_sec = static_cast<time_t>(sec);
    s->mtime.tv_nsec = static_cast<long>(nsec);
    s->unnamed = unnamed != 0;
    return true;
}

// Reads the journal's steps. partial: not whole, so no step was begun.
journal_state parse_journal(std::string_view text, std::vector<step>* steps, journal_facts* facts)
{
    steps->clear();
    *facts = journal_facts{};
    if (text.empty()) return journal_state::empty;
    std::size_t head = 0;
    if (text.starts_with(journal_head))
        head = journal_head.size();
    else if (text.starts_with(first_head))
        head = first_head.size(), facts->first_form = true;
    else
        return journal_state::partial;
    const bool first = facts->first_form;
    reader r(text.substr(head));
    for (;;) {
        char c = 0;
        if (!r.letter(&c)) return journal_state::partial;
        step s;
        s.checked = !first;
        unsigned long long a = 0, b = 0, old = 0, size = 0;
        bool ok = true;
        switch (c) {
        case 'T':
            ok = !first && steps->empty() && r.number(&a) && r.number(&b);
            facts->started = static_cast<std::time_t>(a);
            if (!ok || !r.end_of_line()) return journal_state::partial;
            continue;
        case 'F':
            s.what = kind::fresh;
            ok = r.field(&s.live) && r.field(&s.work);
            if (ok && first) {
                ok = r.number(&a) && r.number(&b);
                s.dev = static_cast<dev_t>(a);
                s.ino = static_cast<ino_t>(b);
            } else if (ok) {
                ok = read_identity(r, &s);
            }
            break;
        case 'R':
            s.what = kind::replace;
            ok = r.field(&s.live) && r.field(&s.work) && r.field(&s.backup) && (first || read_identity(r, &s));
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
            const std::size_t before = head + r.at() - 1;
            unsigned long long count = 0, sum = 0;
            if (!r.number(&count) || count != steps->size()) return journal_state::partial;
            const std::uint64_t want = checksum(std::string(text.substr(0, before)) + "E " + std::to_string(count));
            if (!r.number(&sum) || sum != want || !r.end_of_line()) return journal_state::partial;
            const std::string_view rest = text.substr(head + r.at());
            return rest == commit_line ? journal_state::committed : journal_state::ready;
        }
        default: return journal_state::partial;
        }
        if (!ok || !r.end_of_line()) return journal_state::partial;
        steps->push_back(std::move(s));
    }
}

// Makes every name of the journal's steps a name in the data directory (the
// first form's whole paths where they lie in it) and checks that each is
// reached without a link and is a regular file where it exists. False with
// the reason.
bool trust_names(std::vector<step>& steps, bool first_form, int data_dir, std::string* why)
{
    for (step& s : steps) {
        for (std::string* name : {&s.live, &s.work, &s.backup}) {
            if (name->empty() && name != &s.live) continue;
            std::string inside;
            const bool ok = first_form ? name_in_data_directory(*name, &inside) : plain_name(*name);
            if (!ok) {
                *why = "it names " + *name + ", which is no file of the data directory";
                return false;
            }
            if (first_form) *name = inside;
            place p;
            struct stat st {};
            if (!open_place(data_dir, *name, &p)) {
                *why = "it names " + *name + " through a link or a file that is not a directory";
                return false;
            }
            if (p.stat(&st) == 0 && !S_ISREG(st.st_mode)) {
                *why = "it names " + *name + ", which is not a regular file";
                return false;
            }
        }
    }
    return true;
}

// ---- undoing and finishing -------------------------------------------------
// Each undo looks at the files to learn how far its step went, so it may be
// done again after a kill. in_process: the live descriptors of an append are
// this process's (another descriptor of a locked file would drop its lock).

// Whether st is the work file of a new or replacing step (an unnamed one may
// have been copied under its name: no inode to go by).
bool is_our_file(const struct stat& st, const step& s)
{
    if (same_file(st, s.dev, s.ino)) return true;
    return s.unnamed && s.checked && st.st_size == s.size && st.st_mtim.tv_sec == s.mtime.tv_sec &&
           st.st_mtim.tv_nsec == s.mtime.tv_nsec;
}

// Whether it is still as the commit left it: a file written into after
// would lose that change to the undo.
bool is_as_left(const struct stat& st, const step& s)
{
    if (!s.checked) return true;  // the first form recorded nothing to compare
    return S_ISREG(st.st_mode) && is_our_file(st, s) && st.st_size == s.size && st.st_mtim.tv_sec == s.mtime.tv_sec &&
           st.st_mtim.tv_nsec == s.mtime.tv_nsec;
}

// The name of a file that changed after the journal was written and that
// the undo of s would put back, remove or cut; empty when there is none.
std::string changed_since(const step& s, int data_dir)
{
    place live;
    struct stat st {};
    if (!open_place(data_dir, s.live, &live) || live.stat(&st) != 0) return {};
    switch (s.what) {
    case kind::fresh:
        if (is_our_file(st, s) && !is_as_left(st, s)) return s.live;
        return {};
    case kind::replace: {
        place backup;
        struct stat old {};
        if (!open_place(data_dir, s.backup, &backup) || backup.stat(&old) != 0) return {};
        if (same_file(st, old.st_dev, old.st_ino)) return {};  // not replaced yet
        return is_as_left(st, s) ? std::string() : s.live;
    }
    case kind::append:
        if (same_file(st, s.dev, s.ino) && st.st_size > s.old + s.size) return s.live;
        return {};
    case kind::second: return {};
    }
    return {};
}

status_code undo_step(const step& s, int data_dir, bool in_process)
{
    struct stat st {};
    place live;
    if (!open_place(data_dir, s.live, &live)) return velor_report_syserr(VELOR_ER_OPENERR, whole_path(s.live));
    place work;
    if (!s.work.empty() && !open_place(data_dir, s.work, &work))
        return velor_report_syserr(VELOR_ER_OPENERR, whole_path(s.work));
    switch (s.what) {
    case kind::fresh:
        if (live.stat(&st) == 0 && is_our_file(st, s)) {
            if (fault_here() || live.unlink() != 0) return velor_report_syserr(VELOR_ER_WRITEERR, whole_path(s.live));
        }
        // The work name goes with the run it belonged to.
        if (!s.work.empty() && work.stat(&st) == 0 && is_our_file(st, s) && work.unlink() != 0)
            return velor_report_syserr(VELOR_ER_WRITEERR, whole_path(s.work));
        return VELOR_ER_NORMAL;
    case kind::replace: {
        place backup;
        if (!open_place(data_dir, s.backup, &backup))
            return velor_report_syserr(VELOR_ER_OPENERR, whole_path(s.backup));
        if (backup.stat(&st) == 0) {
            struct stat now {};
            const bool same = live.stat(&now) == 0 && same_file(now, st.st_dev, st.st_ino);
            // Two names of one file: rename() would keep both.
            if (fault_here() || !(same ? backup.unlink() == 0 : rename_place(backup, live))) {
                const velor_saved_errno failed{errno != 0 ? errno : EIO};
                return velor_report_syserr(VELOR_ER_RENAMERR, failed, whole_path(s.backup), whole_path(s.live));
            }
        }
        if (!s.work.empty() && work.unlink() != 0 && errno != ENOENT)
            return velor_report_syserr(VELOR_ER_WRITEERR, whole_path(s.work));
        return VELOR_ER_NORMAL;
    }
    case kind::second:
        if (work.unlink() != 0 && errno != ENOENT) return velor_report_syserr(VELOR_ER_WRITEERR, whole_path(s.work));
        return VELOR_ER_NORMAL;
    case kind::append: {
        unique_fd own;
        int fd = s.live_fd;
        if (!in_process || fd < 0) {
            if (live.missing) return VELOR_ER_NORMAL;
            own.reset(::openat(live.dir, live.leaf.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!own)
                return errno == ENOENT ? VELOR_ER_NORMAL : velor_report_syserr(VELOR_ER_WRITEERR, whole_path(s.live));
            fd = own.get();
        }
        // A file another program put in its place, or cut shorter, is not ours to cut.
        if (::fstat(fd, &st) != 0) return velor_report_syserr(VELOR_ER_STATERR, s.shown);
        if (!same_file(st, s.dev, s.ino) || st.st_size <= s.old) return VELOR_ER_NORMAL;
        if (fault_here() || ::ftruncate(fd, s.old) != 0 || ::fsync(fd) != 0)
            return velor_report_syserr(VELOR_ER_WRITEERR, whole_path(s.live));
        return VELOR_ER_NORMAL;
    }
    }
    return VELOR_ER_NORMAL;
}

// After the commit point: the names kept for an undo go.
void finish_step(const step& s, int data_dir)
{
    place backup;
    if (s.what == kind::replace && open_place(data_dir, s.backup, &backup)) (void)backup.unlink();
}

// Syncs the directories that hold the steps' live files. False with errno
// set and *which naming the one that failed.
bool sync_directories(const std::vector<step>& steps, int data_dir, std::string* which = nullptr, bool faults = false)
{
    std::set<std::string> done;
    for (const step& s : steps) {
        const std::size_t slash = s.live.rfind('/');
        const std::string dir = slash == std::string::npos ? std::string() : s.live.substr(0, slash);
        if (!done.insert(dir).second) continue;
        place p;
        if (!open_place(data_dir, s.live, &p) || p.missing) continue;
        if ((faults && fault_here()) || !velor_sync_directory(p.dir)) {
            if (which) *which = dir.empty() ? velor_data_path("") : whole_path(dir);
            return false;
        }
    }
    return true;
}

bool undo_steps(const std::vector<step>& steps, std::size_t count, int data_dir, bool in_process)
{
    bool ok = true;
    for (std::size_t i = count; i-- > 0;)
        if (undo_step(steps[i], data_dir, in_process) != VELOR_ER_NORMAL) ok = false;
    (void)sync_directories(steps, data_dir);
    return ok;
}

std::string start_time_text(std::time_t started)
{
    if (started == 0) return "at a time it did not record";
    struct tm local {};
    char text[64] = "";
    if (!::localtime_r(&started, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return std::to_string(static_cast<long long>(started));
    return text;
}

// The journal open on fd (locked, still under its name) is settled: undone,
// finished or removed as its state asks, and left empty. A journal that is
// not to be trusted, or whose undo would take back a later change, is left
// as it is; so is one whose undo failed. The failure is printed.
status_code settle(int fd, const std::string& name, int data_dir)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return velor_report_syserr(VELOR_ER_STATERR, name);
    if (st.st_size == 0) return VELOR_ER_NORMAL;
    if (st.st_size > journal_limit) {
        return velor_report(MORVG_ER_JOURNALREFUSED, name, "it is too large to be a journal", velor_data_path(name));
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (!velor_io::read_whole_at(fd, text.data(), text.size(), 0))
        return velor_report_syserr(VELOR_ER_READERR, velor_saved_errno{errno != 0 ? errno : EIO}, name);
    std::vector<step> steps;
    journal_facts facts;
    const journal_state state = parse_journal(text, &steps, &facts);
    if (state == journal_state::ready || state == journal_state::committed) {
        std::string why;
        if (!trust_names(steps, facts.first_form, data_dir, &why)) {
            return velor_report(MORVG_ER_JOURNALREFUSED, name, why, velor_data_path(name));
        }
    }
    switch (state) {
    case journal_state::empty:
    case journal_state::partial: break;  // no step was begun
    case journal_state::committed:
        for (const step& s : steps) finish_step(s, data_dir);
        velor_type_error_message(MORVG_ER_COMMITDONE, start_time_text(facts.started), name);
        break;
    case journal_state::ready:
        for (const step& s : steps) {
            const std::string changed = changed_since(s, data_dir);
            if (!changed.empty()) {
                return velor_report(MORVG_ER_UNDOCHANGED, whole_path(changed), name, whole_path(changed),
                                    velor_data_path(name));
            }
        }
        if (!undo_steps(steps, steps.size(), data_dir, false)) return VELOR_ER_WRITEERR;
        velor_type_error_message(MORVG_ER_COMMITUNDONE, name);
        break;
    }
    if (::ftruncate(fd, 0) != 0 || ::fsync(fd) != 0) return velor_report_syserr(VELOR_ER_WRITEERR, name);
    return VELOR_ER_NORMAL;
}

// Opens the journal through the file layer (the suite's own file, never
// through a link) and takes its lock, following it while a commit that
// ended meanwhile removed it. create: a missing journal is made. *missing
// set when there is none.
status_code take_journal(const std::string& name, bool create, velor_step_lock* lock, int* fd, bool* missing)
{
    *missing = false;
    *fd = -1;
    const status_code st = lock->take_live(fd, velor_data_path(name), [&](int* opened) {
        const status_code got = velor_open_own_file(name, create, MORVG_ER_JOURNALREFUSED, opened);
        if (got == VELOR_ER_RNF) *missing = true;
        return got;
    });
    return *missing ? VELOR_ER_NORMAL : st;
}

}  // namespace

int velor_commit_points_passed() { return points_passed; }

status_code velor_commit_recover(const std::string& journal_name)
{
    if (journals_held.contains(journal_name)) return VELOR_ER_NORMAL;
    velor_step_lock lock(-1, journal_name, MORVG_ER_COMMITWAIT);
    int raw = -1;
    bool missing = false;
    status_code st = take_journal(journal_name, false, &lock, &raw, &missing);
    if (missing || st != VELOR_ER_NORMAL) return st;
    unique_fd fd(raw);
    unique_fd dir(open_data_directory());
    if (!dir) st = velor_report_syserr(VELOR_ER_OPENERR, velor_data_path(""));
    if (st == VELOR_ER_NORMAL) st = settle(fd.get(), journal_name, dir.get());
    if (st == VELOR_ER_NORMAL) {
        // Under its lock: no one else is inside it.
        (void)::unlinkat(dir.get(), journal_name.c_str(), 0);
        (void)velor_sync_directory(dir.get());
    }
    (void)lock.release();
    return st;
}

status_code velor_commit_settle_for_lock() { return velor_commit_recover(VELOR_SELECTION_JOURNAL); }

velor_commit::velor_commit(std::string journal_name)
    : name_(std::move(journal_name)), lock_(-1, name_, MORVG_ER_COMMITWAIT)
{
}

velor_commit::~velor_commit() { close_journal(true); }

void velor_commit::close_journal(bool remove)
{
    if (fd_ < 0) return;
    const int saved = errno;
    if (remove) {
        (void)::unlinkat(dir_.get(), name_.c_str(), 0);  // under its lock: no one else is inside it
        (void)velor_sync_directory(dir_.get());
    }
    (void)lock_.release();  // before the close, which would drop it unseen
    ::close(fd_);
    fd_ = -1;
    journals_held.erase(name_);
    errno = saved;
}

status_code velor_commit::begin()
{
    close_journal(false);
    dir_.reset(open_data_directory());
    if (!dir_) return velor_report_syserr(VELOR_ER_OPENERR, velor_data_path(""));
    bool missing = false;
    const status_code st = take_journal(name_, true, &lock_, &fd_, &missing);
    if (st != VELOR_ER_NORMAL) return st;
    if (fd_ < 0) return velor_report_syserr(VELOR_ER_CREATE, velor_saved_errno{ENOENT}, name_);
    journals_held.insert(name_);
    const status_code settled = settle(fd_, name_, dir_.get());
    if (settled != VELOR_ER_NORMAL) {
        close_journal(false);
        return settled;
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

// Fixes what each step needs before the journal is written: the names in
// the data directory, the new files' identities, the appended files' old
// lengths, the names kept for the undo (any such name a dead run left goes
// now: no hot journal is left under our lock, so it is stale).
status_code velor_commit::prepare()
{
    for (step& s : steps_) {
        for (std::string* name : {&s.live, &s.work, &s.backup}) {
            if (name->empty() && name != &s.live) continue;
            std::string inside;
            if (!name_in_data_directory(*name, &inside)) {
                velor_type_error_message(MORVG_ER_JOURNALREFUSED, name_,
                                         "it would name " + *name + ", which is no file of the data directory",
                                         velor_data_path(name_));
                return MORVG_ER_JOURNALREFUSED;
            }
            *name = inside;
        }
    }
    for (step& s : steps_) {
        struct stat st {};
        place live;
        if (!open_place(dir_.get(), s.live, &live)) return velor_report_syserr(VELOR_ER_OPENERR, s.shown);
        if (s.what == kind::append) {
            if (::fstat(s.live_fd, &st) != 0) return velor_report_syserr(VELOR_ER_STATERR, s.shown);
            s.dev = st.st_dev;
            s.ino = st.st_ino;
            s.old = st.st_size;
            continue;
        }
        if (s.what == kind::second) {
            place link;
            if (!open_place(dir_.get(), s.work, &link) || (link.unlink() != 0 && errno != ENOENT))
                return print_step_failure(s, errno);
            continue;
        }
        // An unnamed work file gets its name as the first act of its step,
        // after the journal names it: a kill before leaves nothing.
        if (s.work_fd >= 0 && s.work.empty()) {
            s.work = s.live + ".new";
            s.name_pending = true;
            s.unnamed = true;
            place named;
            if (!open_place(dir_.get(), s.work, &named) || (named.unlink() != 0 && errno != ENOENT))
                return print_step_failure(s, errno);
        }
        if (s.what == kind::replace && !s.wanted_new && live.stat(&st) != 0) {
            if (errno != ENOENT) return velor_report_syserr(VELOR_ER_STATERR, s.shown);
            s.what = kind::fresh;
        }
        // What the live name will hold: an undo tells by it whether anyone
        // changed the file after.
        place work;
        if (!s.name_pending && !open_place(dir_.get(), s.work, &work)) return print_step_failure(s, errno);
        if ((s.name_pending ? ::fstat(s.work_fd, &st) : work.stat(&st)) != 0) return print_step_failure(s, errno);
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
        if (s.what == kind::replace) {
            s.backup = s.live + ".undo";
            place backup;
            if (!open_place(dir_.get(), s.backup, &backup) || (backup.unlink() != 0 && errno != ENOENT))
                return print_step_failure(s, errno);
        }
    }
    return VELOR_ER_NORMAL;
}

status_code velor_commit::write_journal()
{
    const std::string text = journal_text(steps_);
    if (fault_here() || ::ftruncate(fd_, 0) != 0 ||
        ::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return velor_report_syserr(VELOR_ER_WRITEERR, velor_saved_errno{errno != 0 ? errno : EIO}, name_);
    if (fault_here() || ::fsync(fd_) != 0 || !velor_sync_directory(dir_.get()))
        return velor_report_syserr(VELOR_ER_WRITEERR, name_);
    return VELOR_ER_NORMAL;
}

status_code velor_commit::do_step(step& s)
{
    place live;
    place work;
    if (!open_place(dir_.get(), s.live, &live) || !open_place(dir_.get(), s.work, &work))
        return print_step_failure(s, errno);
    if (s.name_pending) {
        if (fault_here() || work.missing || !velor_name_work_file_at(s.work_fd, work.dir, work.leaf))
            return print_step_failure(s, errno);
        s.name_pending = false;
        struct stat st {};
        // A copy where the system links no unnamed file: the undo here
        // knows its inode (the journal's is the unnamed file's).
        if (work.stat(&st) == 0) {
            s.dev = st.st_dev;
            s.ino = st.st_ino;
        }
    }
    switch (s.what) {
    case kind::fresh:
        if (fault_here() || !link_place(work, live)) return print_step_failure(s, errno);
        // The work name goes: a later run would write through it into the live file.
        if (fault_here() || work.unlink() != 0) return print_step_failure(s, errno);
        return VELOR_ER_NORMAL;
    case kind::replace: {
        place backup;
        if (!open_place(dir_.get(), s.backup, &backup)) return print_step_failure(s, errno);
        if (fault_here() || !link_place(live, backup)) return print_step_failure(s, errno);
        if (fault_here() || !rename_place(work, live)) return print_step_failure(s, errno);
        return VELOR_ER_NORMAL;
    }
    case kind::second: {
        place copy;
        if (!open_place(dir_.get(), s.backup, &copy)) return print_step_failure(s, errno);
        struct stat st {};
        if (live.stat(&st) != 0) {
            if (errno == ENOENT) return VELOR_ER_NORMAL;
            return print_step_failure(s, errno);
        }
        // Already its second name (an undone commit left it so): rename()
        // between two names of one file would keep both.
        struct stat old {};
        if (copy.stat(&old) == 0 && same_file(old, st.st_dev, st.st_ino)) return VELOR_ER_NORMAL;
        if (fault_here() || !link_place(live, work)) return print_step_failure(s, errno);
        if (fault_here() || !rename_place(work, copy)) return print_step_failure(s, errno);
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

bool velor_commit::undo_all(std::size_t done) { return undo_steps(steps_, done, dir_.get(), true); }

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
        std::string dir;
        if (!sync_directories(steps_, dir_.get(), &dir, true)) st = velor_report_syserr(VELOR_ER_WRITEERR, dir);
    }
    if (st == VELOR_ER_NORMAL) {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (fault_here() || end < 0 ||
            ::pwrite(fd_, commit_line.data(), commit_line.size(), end) != static_cast<ssize_t>(commit_line.size()) ||
            ::fdatasync(fd_) != 0)
            st = velor_report_syserr(VELOR_ER_WRITEERR, velor_saved_errno{errno != 0 ? errno : EIO}, name_);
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
    for (const step& s : steps_) {
        place backup;
        if (s.what == kind::replace &&
            (fault_here() || !open_place(dir_.get(), s.backup, &backup) || (backup.unlink() != 0 && errno != ENOENT)))
            clean = false;
    }
    close_journal(clean && !fault_here());
    return VELOR_ER_NORMAL;
}
