// A data file's life after it is opened: every lock the suite takes (the
// commit journals' locks among them), the whole-file replacement, the
// suite's own files that say what happens to other files (the journals),
// and the naming and syncing of work files. The listing a command writes
// has its own layer (velor/listing.h); a commit of several files is
// velor/commit_journal.h, which uses this one. This layer never calls the
// journal: the command locks (velor_file_lock, velor_command_locks), which
// settle it, are made of this layer's lock-and-follow and the journal's
// settling in library/command_lock.cpp, above both.
//
// The lock rule (every maintenance program keeps it):
//   A maintenance command takes the file's exclusive lock (velor_file_lock)
//   before it reads what it will decide on (does this name exist? which row
//   is free?) and holds it through its write or its rename. A rewrite holds
//   it from its read through the rename (velor_replace_file). After taking
//   the lock a writer checks that its descriptor is still the live file
//   (fstat of the descriptor against stat of the name) and opens the live
//   file again when a rewrite replaced it; velor_file_lock::take does both,
//   and before that check it settles a journal that a stopped commit of the
//   selection left (velor_commit_settle_for_lock), so that a command never
//   reads or changes a file that an undo would take back afterwards.
//   A reader of a maintained file takes its shared lock around the read
//   (velor_read_lock, or velor_file_lock::take_shared for a listing): no
//   record is seen half written, and a reader never keeps a writer out for
//   longer than its read.
//
// Why: two programs that check "no such name" and then append, each on its
// own, both append; a program that keeps its descriptor for a whole session
// would write into the ".tmp" copy or an unlinked file once another process
// replaced the file under it.
//
// Only two kinds of lock exist, and this layer takes them all (no other
// file calls fcntl locks or flock):
// - fcntl whole-file locks on a data file or a journal: exclusive for a
//   writer (command, step and record locks, a journal's lock), shared for a
//   reader. fcntl locks belong to the process, one per file: a second lock
//   on the file converts the first, and any unlock, or the close of any
//   descriptor of the file, drops it. So the layer counts what the process
//   holds on each file: a lock taken inside another (a record write under a
//   command lock, a read under a write) neither weakens nor drops the outer
//   one, and a locked command reads the file through the locked descriptor
//   only.
// - run locks (velor_run_lock): flock on a lock file that the suite makes
//   itself (mode 0600, never through a link), one run of a program at a
//   time. Nothing else is ever locked: a directory or a file that another
//   user may open would let that user stop every run.
// Every wait for a lock that lasts longer than about a second prints once
// which file it waits for (VELOR_ER_WAITLOCK, or the caller's message of the
// same form), and then waits on; an interrupt ends the wait.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/status.h"

// The command lock on one data file, held until release() or the end of
// its scope.
class velor_file_lock {
public:
    velor_file_lock() = default;
    ~velor_file_lock() { release(); }
    velor_file_lock(const velor_file_lock&) = delete;
    velor_file_lock& operator=(const velor_file_lock&) = delete;

    // Waits for the whole-file write lock on *fd. When the name of id (in the
    // data directory) no longer names the locked file, the live file is
    // opened again by id (read-write, its version checked), *fd becomes that
    // descriptor (the old one is closed) and the lock is taken on it, until
    // the two agree. Failures are printed with the file name: LOCKERR (an
    // interrupted wait among them), STATERR, or what the opener gave (*fd is
    // then -1). Under the lock, before that check, a journal that a stopped
    // commit of the selection left is settled (velor_commit_settle_for_lock):
    // its failure is returned (printed) and the lock let go.
    status_code take(int* fd, data_file_id id);

    // The same with the shared lock: what a listing holds while it reads, so
    // that no writer changes the file under it while other readers go on.
    status_code take_shared(int* fd, data_file_id id);
    // (take and take_shared are defined with the settling, in
    // library/command_lock.cpp.)

    // Releases the lock (when the descriptor still names the locked file:
    // after a replacement the lock went with the old file).
    void release();

    bool held() const { return fd_ != nullptr; }

private:
    // The lock-and-follow of take: under_lock (when not null) runs under
    // each lock taken, before the check against the name.
    status_code take_as(int* fd, data_file_id id, bool exclusive, status_code (*under_lock)());

    int* fd_ = nullptr;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool exclusive_ = true;
};

// The command locks of a program's files, taken one after the other in the
// suite's one lock order (velor/lock_order.h), whatever order they are given
// in, so that no two holders of some of the same files wait for each other
// crosswise, and released together, the last taken first.
class velor_command_locks {
public:
    struct file {
        int* fd;
        data_file_id id;
        // A file that is not open (*fd < 0) is opened by id and locked, as
        // velor_file_lock::take opens it, instead of being passed over.
        bool reopen = false;
    };
    // Takes each lock as velor_file_lock::take does, passing over a file
    // that is not open (*fd < 0: its commands fail in the file layer) unless
    // it is to be opened again; on a failure (printed) the locks taken so
    // far are released and its status returned.
    status_code take(std::span<const file> files);
    // The same with shared locks (velor_file_lock::take_shared).
    status_code take_shared(std::span<const file> files);
    void release();

private:
    status_code take_all(std::span<const file> files, bool exclusive);

    std::vector<std::unique_ptr<velor_file_lock>> locks_;
};

// The whole-file write lock on fd for one step (a record write, an append
// and the repair before it, a commit's journal), dropped at the end of its
// scope. Unlike velor_file_lock it follows a replacement only through
// take_live, and it settles no journal. Inside a lock this process holds on
// the file already it changes nothing. name: the file as the wait message names it (by default
// the name the descriptor was opened under); wait_message: printed with it
// after about a second's wait.
class velor_step_lock {
public:
    explicit velor_step_lock(int fd, std::string name = {}, status_code wait_message = VELOR_ER_WAITLOCK)
        : fd_(fd), name_(std::move(name)), wait_message_(wait_message)
    {
    }
    ~velor_step_lock() { (void)release(); }
    velor_step_lock(const velor_step_lock&) = delete;
    velor_step_lock& operator=(const velor_step_lock&) = delete;
    // Waits for the lock; false with errno set.
    bool take();
    // The lock on the live file path names, followed as velor_file_lock
    // follows it: the descriptor given (or, when it is -1, the one reopen
    // opens) is locked, and while path names another file the descriptor is
    // closed, reopen opens path again into it and that is locked. *fd is
    // then the locked descriptor (the caller's to close, after the lock).
    // LOCKERR or STATERR printed with the name; reopen's status as it gives
    // it (printed by reopen), *fd then -1.
    status_code take_live(int* fd, const std::string& path, const std::function<status_code(int*)>& reopen);
    // Gives it back; false with errno set when the unlock failed.
    bool release();
    bool held() const { return taken_; }

private:
    int fd_;
    std::string name_;
    status_code wait_message_;
    bool taken_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// A reader's shared lock on fd around one read of a maintained file (a whole
// file loaded, a record looked up), dropped at the end of its scope. Writers
// wait for it and it waits for them; readers share it. Inside a lock this
// process holds on the file already it changes nothing.
class velor_read_lock {
public:
    velor_read_lock(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    ~velor_read_lock() { release(); }
    velor_read_lock(const velor_read_lock&) = delete;
    velor_read_lock& operator=(const velor_read_lock&) = delete;
    // Waits for the lock. LOCKERR (printed with the name) when it cannot be
    // had or an interrupt ended the wait.
    status_code take();
    void release();

private:
    int fd_;
    std::string name_;
    bool taken_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// How a run lock is named and reported.
struct velor_run_lock_plan {
    const char* name = nullptr;                    // the lock file in the data directory ("A_tally.lock")
    status_code wait_message = VELOR_ER_WAITLOCK;  // printed once, with name, when the run waits
    status_code refusal = VELOR_ER_LOCKERR;        // the lock file cannot be made, opened or locked
};

// One run of a program at a time on a data directory: an exclusive flock on
// the program's own lock file, held while the object lives (the kernel drops
// it with the process, so a lock file left by a run that died blocks
// nothing). The lock file is made by the suite, mode 0600, and opened
// without following a link: a link planted under its name is refused, and
// nothing is created where it points; a file there that is not one regular
// file of a single name is refused too, and one that others could open is
// given mode 0600 first. So no user who cannot write the data directory can
// hold the lock.
class velor_run_lock {
public:
    velor_run_lock() = default;
    velor_run_lock(const velor_run_lock&) = delete;
    velor_run_lock& operator=(const velor_run_lock&) = delete;
    // Waits for a run of another process to end (plan.wait_message once,
    // after about a second). VELOR_ER_NORMAL; plan.refusal (printed with the
    // lock file's name); or VELOR_ER_LOCKERR, not printed, when an interrupt
    // ended the wait.
    status_code take(const velor_run_lock_plan& plan);
    void release() { fd_.reset(); }
    bool held() const { return static_cast<bool>(fd_); }

private:
    velor_io::unique_fd fd_;
};

// A file of the suite's own in the data directory that says what happens to
// other files (a commit's journal), opened read-write without following a
// link (with create, a missing one is made, mode 0600). It is trusted only
// as one regular file of a single name that belongs to this process's user
// or to root and that neither its group nor other users may write: anything
// else is refused (refusal printed with the name, why and the whole path: a
// message of the form "%s ... (%s) ... %s") and left as it is, since a file
// another user could have written or linked there would make the suite
// change whatever it names. VELOR_ER_NORMAL with *fd open; VELOR_ER_RNF,
// not printed, for a missing file not to be made; OPENERR or CREATE
// (printed); refusal.
status_code velor_open_own_file(const std::string& name, bool create, status_code refusal, int* fd);

// Reports a failed record read of the file name on fd and returns
// VELOR_ER_READERR: a failed read call (errno set) in the system-error form;
// a damaged record (errno 0: cut short, a line end missing, a CR before the
// newline, a field that does not read) as "name: record N is damaged", N
// counted from the file position with record_length (0: the byte offset is
// named instead). Readers call it so that every caller's failing exit names
// the file and what is wrong.
status_code velor_report_damage(int fd, const char* name, std::size_t record_length);

// How a replacement names its failures.
struct velor_replace_plan {
    const char* name = nullptr;                    // file name in the data directory ("A_uaf.sys")
    bool keep_tmp = false;                         // the replaced file stays as its ".tmp" copy
    status_code create_error = VELOR_ER_CREATE;    // work file not made or not given the old owner
    status_code rename_error = VELOR_ER_RENAMERR;  // the ".tmp" link or the rename failed
    // The cached pages of the file replaced are let go before the new
    // content is written: a large file is not held in memory twice (its
    // bytes on disk stay as they are until the rename).
    bool drop_cached_old = false;
};

// Replaces the data file plan.name whole. write_content writes the new
// content on the work file's descriptor (at offset 0; it prints its own
// failures). The work file is unique (mkstemp in the data directory), takes
// the mode, owner and group of the file it replaces (of *fd when *fd >= 0,
// else of the name), is synced, and is renamed over the live name; the
// directory is synced after. With keep_tmp the replaced file stays behind as
// its ".tmp" copy (linked under a unique name and renamed over the copy, so
// two replacements never meet on the copy's name). The caller holds the
// command lock on *fd from its read of the old content.
// On success, when fd is given, *fd (if open) is closed and becomes a
// read-write descriptor on the new file at offset 0. On failure (printed)
// the live file and *fd are as they were and no work file stays; except
// that a directory sync failing after the rename is WRITEERR with the new
// file in place and *fd on it.
// Results: VELOR_ER_NORMAL, plan.create_error, plan.rename_error,
// VELOR_ER_WRITEERR (sync), or what write_content gave.
status_code velor_replace_file(const velor_replace_plan& plan, int* fd,
                               const std::function<status_code(int out)>& write_content);

// A work file no other process sees, in the directory of path, gone with
// its last descriptor: unnamed (O_TMPFILE) where the file system offers
// that, else made under a unique name beside path and unlinked at once.
// The descriptor (read-write, mode 0600), or -1 with errno set.
int velor_hidden_work_file(const std::string& path);

// Gives the unnamed file fd (opened with O_TMPFILE) the name path, which
// must not exist yet: nothing ever stands under path but the whole file.
// False with errno set (EEXIST: another process gave the name first).
bool velor_link_unnamed(int fd, const std::string& path);

// Gives the work file fd of velor_hidden_work_file the name leaf in the
// directory dir_fd (a file a dead run left under that name goes first):
// linked where the system links an unnamed file, else copied whole, with
// its mode, owner, group and modification time, and synced. False with
// errno set.
bool velor_name_work_file_at(int fd, int dir_fd, const std::string& leaf);

// The install step of a finished work file, before it takes a live name:
// it is given the mode, owner and group of old (the file it replaces, when
// there is one) and synced, so that the rename changes nothing but the
// contents. An owner or group this process may not give is let be unless
// owner_required. False with errno set; *owner_failed (when given) tells a
// refused owner or mode from a failed sync.
bool velor_ready_work_file(int work, const struct stat* old, bool owner_required, bool* owner_failed = nullptr);

// Syncs the directory open on dir_fd, so that a rename or link in it lasts.
// False with errno set.
bool velor_sync_directory(int dir_fd);
// The same for the data directory.
bool velor_sync_data_directory();

// Copies the first size bytes of from to to, written from offset at. False
// with errno set.
bool velor_copy_content(int from, off_t size, int to, off_t at);

// Work files of dead runs, and the directory sync.
//
// Removes the work files a killed run left of the data file name (its
// unique work names "NAME.XXXXXX" and those of its ".tmp" copy) and gives
// their number. Only a plain file is removed. The caller holds the lock
// that every writer of those names holds while it writes one (the command
// lock of a rewrite, the merge's run lock): each one found is a dead run's.
int velor_remove_dead_work_files(const char* name);

// A test hook: the call that syncs a directory after a rename or a link (a
// replacement's, a commit's; fsync; null restores it). A failed sync fails
// the replacement with WRITEERR printed with the file's name, the new file
// already in place. Gives the call it replaces.
using velor_sync_call = int (*)(int fd);
velor_sync_call velor_set_directory_sync(velor_sync_call call);
