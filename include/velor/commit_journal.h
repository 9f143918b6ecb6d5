// One commit of several data files: the renames that put finished work
// files in place, the links of new files, and appends to a live file, done
// as one step that a kill or a failure cannot leave half done.
//
// The journal. Before its first step a commit writes what it will do into
// its journal, a file beside the data files named after the program
// ("A_tally.journal"; opened, locked and synced through the file layer:
// created 0600, never through a link), and syncs it. It names files only
// inside the data directory, by names relative to it (the selection's work
// directory among them), and records when the run started. Only then are
// the steps done, in order:
//   new      a finished work file takes a name where none stands (link, then
//            the work name goes); the journal holds the file's inode, size
//            and modification time;
//   replace  the live file gets a second name "<live>.undo" (a link), then
//            the finished work file is renamed over the live name; the
//            journal holds the work file's inode, size and modification time;
//   second   the live file keeps a second name (its ".tmp" copy), linked
//            under "<copy>.new" and renamed over the copy;
//   append   the work file's bytes go to the end of the live file, which is
//            synced; the journal holds the old length, the bytes added and
//            the inode.
// When every step is done and the directory synced, a last line "C" is
// added to the journal and synced: that is the commit point. The ".undo"
// names are then removed and the journal with them.
//
// The recovery rule: roll back. A journal found without its commit line
// belongs to a run that did not commit (it was killed, or a step failed and
// its own undo failed too), and its exit status said so. Whoever takes the
// journal next (the next commit, velor_commit_recover at the start of a
// program that touches those files, or any command or listing lock on a
// maintained file, velor_file_lock) undoes it, in reverse order: a replaced
// file gets its ".undo" name back, a new file that is still the inode the
// journal names is removed, an appended file that is still the same inode
// is cut back to its old length; the ".tmp" copy stays as it is (the old
// file, as a clean run leaves it too). Each undo finds out by itself how far
// its step went, so an undo that is killed in turn is done again whole.
// An undo never takes back a later change: when a file it would put back,
// remove or cut is no longer what the commit left (another size or
// modification time, another file under the name, more bytes than were
// appended), nothing is undone, the file is named (UNDOCHANGED) and the
// journal is kept for the operator.
// A journal with its commit line only has its ".undo" names removed: the
// commit is complete and is never undone, and the settler says so, with the
// time the run started (COMMITDONE), since that run's exit status said it
// failed. A journal that is not whole (cut short, or a checksum that does
// not agree) was written by a commit that had not begun its steps: it is
// removed. So a commit is either whole or not at all, it is never both
// finished and undone, and the run is never done twice: a rerun of a run
// that failed or was killed gives the same files as one clean run.
//
// Trust. A journal decides what happens to files, so only the suite's own
// is obeyed: one regular file of a single name that belongs to this
// process's user or to root and that no one else may write, every name in it a plain name inside the data
// directory (never absolute, never ".."), every file it names opened from
// the data directory without following a link at any component and a
// regular file where it exists. Anything else is refused before any step
// is undone (JOURNALREFUSED, naming the journal and why) and the journal is
// left in place.
//
// A stopped journal. A refused journal, and one whose undo stopped
// (UNDOCHANGED), stay where they are, so every program that settles them
// stops on them again: only an operator can tell whether the data files are
// right. Both messages say what to look at and name the journal's whole path,
// the file to move out of the data directory once the data has been checked.
//
// A step that fails undoes the steps before it at once, in the same
// process, and removes the journal; only when that undo fails too does the
// journal stay for the next one to take.
//
// Concurrency: a commit holds the journal's whole-file write lock from
// begin() to its end, so one commit per journal runs at a time; a wait for
// it longer than a moment says what it waits for. A commit of appended
// files takes the journal before the live file's lock: every appender of
// those files commits through the same journal, so an undo never cuts what
// another appender wrote after. A process never settles a journal it holds
// itself (its own commit is running).
#pragma once

#include <string>
#include <sys/types.h>
#include <time.h>
#include <vector>

#include "velor/file_life.h"
#include "velor/io.h"
#include "velor/status.h"

// The journal of the selection's end of run. The programs that read or
// maintain the files it puts in place (statistics, audit and capacity
// files, the maps, A_uaf.sys) settle it before they open them, so that none
// of them reads or changes half of a commit.
inline constexpr const char* VELOR_SELECTION_JOURNAL = "A_tally.journal";

// Undoes a journal that a commit that did not finish left (see above); a
// missing or empty journal is no failure. journal_name is a name in the
// data directory. VELOR_ER_NORMAL, VELOR_ER_LOCKERR, or the failure of an
// undo step (printed; the journal is kept).
status_code velor_commit_recover(const std::string& journal_name);

// The settling that every command and listing lock does under the lock it
// has just taken (velor_file_lock, whose take hands it to the lock layer's
// lock-and-follow in library/command_lock.cpp; the lock layer never calls
// the journal itself): the selection's journal, which names the
// maintained files, is recovered as velor_commit_recover does it, so that a
// maintenance session never writes into a file that an undo would take back
// afterwards. Nothing when this process holds that journal itself.
status_code velor_commit_settle_for_lock();

class velor_commit {
public:
    explicit velor_commit(std::string journal_name);
    // A commit that was begun but not run changes nothing and leaves no
    // journal.
    ~velor_commit();
    velor_commit(const velor_commit&) = delete;
    velor_commit& operator=(const velor_commit&) = delete;

    // Takes the journal (waiting for another process's commit to end) and
    // undoes what a commit that did not finish left in it. VELOR_ER_NORMAL,
    // VELOR_ER_LOCKERR, VELOR_ER_CREATE or an undo's failure (printed).
    status_code begin();

    // The steps, done in the order given. work and live are whole paths of
    // files in the data directory (run() refuses any other); shown names
    // the file in messages. error is the status of the step's
    // failure, printed with the work and the live name when two_names is
    // set (a message such as RENAMERR "from %s to %s"), else with shown.
    //
    // work (synced) takes the name live, where no file may stand yet.
    void put_new(const std::string& work, const std::string& live, const std::string& shown,
                 status_code error = VELOR_ER_RENAMERR, bool two_names = true);
    // work (synced, with the mode and owner it is to have) takes the place
    // of live, or its name when there is no live file.
    void put(const std::string& work, const std::string& live, const std::string& shown,
             status_code error = VELOR_ER_RENAMERR, bool two_names = true);
    // The same for a work file without a name (velor_hidden_work_file),
    // which is given one ("<live>.new") as the step's first act.
    void put_unnamed(int work, const std::string& live, const std::string& shown, status_code error = VELOR_ER_WRITEERR,
                     bool two_names = false);
    // live keeps a second name, copy (an old copy is replaced), while it
    // still is the file it was at run(); nothing when live does not exist.
    void keep_second_name(const std::string& live, const std::string& copy, const std::string& shown,
                          status_code error = VELOR_ER_RENAMERR, bool two_names = true);
    // The first size bytes of work go to the end of the live file open on
    // live (the caller holds its lock; its length at run() is the old one).
    void append(int work, off_t size, int live, const std::string& path, const std::string& shown,
                status_code error = VELOR_ER_WRITEERR);

    // Writes and syncs the journal, does the steps, and commits. On a
    // failure (printed) the steps done are undone and the step's error is
    // returned; VELOR_ER_NORMAL once committed.
    status_code run();

    enum class kind { fresh, replace, second, append };
    struct step {
        kind what = kind::fresh;
        std::string live;
        std::string work;    // fresh, replace; second: the temporary link; empty for an unnamed fresh
        std::string backup;  // replace: "<live>.undo"; second: the copy
        std::string shown;
        status_code error = VELOR_ER_RENAMERR;
        bool two_names = true;
        int work_fd = -1;  // an unnamed work file, or the appended bytes
        int live_fd = -1;  // append
        off_t size = 0;    // append: bytes appended; fresh, replace: the work file's length
        off_t old = 0;     // append: the old length
        dev_t dev = 0;     // fresh, replace: the work file; append: the live file
        ino_t ino = 0;
        struct timespec mtime {};   // fresh, replace: the work file's modification time
        bool wanted_new = false;    // put_new: an existing live file is a failure
        bool name_pending = false;  // the unnamed work file gets its name first
        bool unnamed = false;       // the work file had no name (a copy may stand for it)
        bool checked = true;        // the journal holds what the undo compares (not one of the first form)
    };

private:
    status_code prepare();
    status_code write_journal();
    status_code do_step(step& s);
    bool undo_all(std::size_t done);
    void close_journal(bool remove);

    std::string name_;
    velor_io::unique_fd dir_;  // the data directory, that every name of the journal is relative to
    int fd_ = -1;
    velor_step_lock lock_;
    std::vector<step> steps_;
};

// Test builds only: the commit points at which a fault is injected. The
// environment variable VELOR_COMMIT_FAULT="kill:N" or "fail:N" makes the
// N-th point (counted from 1 over every commit of the process) end the
// process by SIGKILL or fail with EIO; VELOR_COMMIT_POINTS names a file to
// which each point adds one byte. Other builds read nothing.
int velor_commit_points_passed();
