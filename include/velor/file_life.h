// A data file's life after it is opened: the command lock, whole-file
// replacement, and the listing file a command writes.
//
// The lock rule (every maintenance program keeps it):
//   A maintenance command takes the file's exclusive lock (velor_file_lock)
//   before it reads what it will decide on (does this name exist? which row
//   is free?) and holds it through its write or its rename. A rewrite holds
//   it from its read through the rename (velor_replace_file). After taking
//   the lock a writer checks that its descriptor is still the live file
//   (fstat of the descriptor against stat of the name) and opens the live
//   file again when a rewrite replaced it; velor_file_lock::take does both.
//
// Why: two programs that check "no such name" and then append, each on its
// own, both append; a program that keeps its descriptor for a whole session
// would write into the ".tmp" copy or an unlinked file once another process
// replaced the file under it. Readers wait for the lock of a writer that
// appends, so no reader of a locked command sees a record half written.
//
// While this process holds a command lock on a file, velor_write_locked
// neither takes nor releases the record lock on it (fcntl locks are the
// process's, not the descriptor's: the record writer's unlock would drop the
// command's lock). Closing any descriptor of a locked file drops the lock as
// well, so a locked command reads the file through the locked descriptor only.
#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>
#include <sys/types.h>

#include "velor/datafile.h"
#include "velor/status.h"

// The exclusive command lock on one data file, held until release() or the
// end of its scope.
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
    // then -1).
    status_code take(int* fd, data_file_id id);

    // Releases the lock (when the descriptor still names the locked file:
    // after a replacement the lock went with the old file).
    void release();

    bool held() const { return fd_ != nullptr; }

private:
    int* fd_ = nullptr;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// The command locks of a program's open files, taken one after the other in
// the order given (a program always names its files in one order, so two of
// its commands never wait for each other crosswise) and released together.
class velor_command_locks {
public:
    struct file {
        int* fd;
        data_file_id id;
    };
    // Takes each lock as velor_file_lock::take does, passing over a file
    // that is not open (*fd < 0: its commands fail in the file layer); on a
    // failure (printed) the locks taken so far are released and its status
    // returned.
    status_code take(std::initializer_list<file> files);
    void release();

private:
    std::vector<std::unique_ptr<velor_file_lock>> locks_;
};

// The whole-file write lock on fd for one step (an append and the repair
// before it, a rename), dropped at the end of its scope. Unlike
// velor_file_lock it neither follows a replacement nor counts as a command
// lock.
class velor_step_lock {
public:
    explicit velor_step_lock(int fd) : fd_(fd) {}
    ~velor_step_lock();
    velor_step_lock(const velor_step_lock&) = delete;
    velor_step_lock& operator=(const velor_step_lock&) = delete;
    // Waits for the lock; false with errno set.
    bool take();

private:
    int fd_;
    bool taken_ = false;
};

// Whether this process holds a command lock on the file of fd.
bool velor_command_lock_held(int fd);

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
// the live file and *fd are as they were and no work file stays.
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

// The steps of a commit that puts several finished files in place in its
// own order (the selection's): a new file takes its live name only where
// none stands yet; a finished copy takes the place of its live file; the
// live file keeps a second name (its ".tmp" copy, replacing any old one)
// before a new file takes its name. False with errno set (EEXIST: a new
// file's name was taken meanwhile).
bool velor_put_new_file(const std::string& work, const std::string& live);
bool velor_put_in_place(const std::string& work, const std::string& live);
bool velor_keep_second_name(const std::string& live, const std::string& copy);

// Copies the first size bytes of from to to, written from offset at. False
// with errno set.
bool velor_copy_content(int from, off_t size, int to, off_t at);

// How a finished work file takes the place of a live one.
struct velor_install_plan {
    std::string path;                              // the live name, a whole path
    std::string name;                              // the file as messages name it
    int old_fd = -1;                               // the live file as opened (-1: the file path names, if any)
    bool owner_required = true;                    // false: an owner or mode this process may not give is let be
    bool lock_old = false;                         // the old file's write lock (on old_fd) is held around the rename
    bool keep_tmp = false;                         // the replaced file stays as its ".tmp" copy
    status_code create_error = VELOR_ER_CREATE;    // owner not given, or no name for a hidden work file
    status_code rename_error = VELOR_ER_RENAMERR;  // the ".tmp" link or the rename failed
    // The cached pages of the file replaced are let go before the new
    // content is written: a large file is not held in memory twice (its
    // bytes on disk stay as they are until the rename).
    bool drop_cached_old = false;
};

// Installs the finished work file work over plan.path: it takes the mode,
// owner and group of the file it replaces, is synced, gets a unique name
// beside the live one when it has none (*work_name empty: a hidden work
// file is linked, or copied where the file system links no unnamed file)
// and is renamed over the live name; the directory is synced after. With
// keep_tmp the replaced file stays as its ".tmp" copy (linked under a
// unique name and renamed over the copy, so two replacements never meet on
// the copy's name). work stays open (the caller's), at an unknown offset.
// On failure (printed) the live file is as it was and the work file's name
// is removed; *work_name is empty after either.
// Results: VELOR_ER_NORMAL, plan.create_error, plan.rename_error,
// VELOR_ER_WRITEERR (sync) or VELOR_ER_LOCKERR.
status_code velor_install_work_file(const velor_install_plan& plan, int work, std::string* work_name);
