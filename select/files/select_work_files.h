// The run's work directory: the data files a selection run creates, and
// the copies of the map and authorization files it adds rows to.
//
// A run that does not commit leaves no new file and no changed one. So a
// file the run must create (a missing map, statistics or audit file) is
// made by its library creator in the work directory "A_tally.work" beside
// the data files, and a map or authorization file the run adds rows to is
// copied there before its first row. The run reads and writes those; the
// commit (select_end_of_run.h) checks that no other program changed the
// originals meanwhile and then puts every new or grown file in place, the
// new ones by an exclusive link, the grown ones by rename. A file the run
// did not add to keeps its bytes and its inode.
//
// One run at a time owns a data directory: select_start_work_dir takes the
// run lock on "A_tally.lock" (the file layer's velor_run_lock), held until
// select_end_work_dir, so two runs never work on the same files at once,
// and the work directory that a killed run left behind is cleared by the
// next one. The statistics, audit and capacity files, which only the
// selection writes, need no lock of their own.
//
// A map or authorization file that the commit replaces is a maintained
// file: from the check that it is as the run found it until the end of the
// run (its rename made) the selection holds its command lock, so that a
// maintenance command adding a row meanwhile waits instead of being lost.
#pragma once

#include <string>
#include "select_file_state.h"
#include "velor/datafile.h"
#include "velor/status.h"

// The run lock's file in the data directory.
inline constexpr const char* SELECT_LOCK_FILE = "A_tally.lock";

// Takes the run lock (waiting for a run that holds it; WAITLOCK says so
// after about a second), clears what a killed run left in the work
// directory and makes it anew. VELOR_ER_LOCKERR or VELOR_ER_CREATE
// (printed) when it cannot; VELOR_ER_LOCKERR unprinted when an interrupt
// ended the wait.
status_code select_start_work_dir(select_file_state& files);

// Removes the work directory and its files and releases the commit's
// command locks and the run lock (a run that committed or gave up; nothing
// of the work directory is kept).
void select_end_work_dir(select_file_state& files);

// Has create (a library creator such as velor_create_queue_map) make its
// file in the work directory instead of the data directory. Its result.
status_code select_create_in_work_dir(status_code (*create)());

// Opens a file of id that select_create_in_work_dir made, read and write.
status_code select_open_in_work_dir(int* fd, data_file_id id);

// The file of id (open on fd, its name in the data directory) is one the
// run may add rows to. created: it was made in the work directory and is
// put in place at the commit. Otherwise fd is open on the original, and
// its state now is what the commit expects to find.
status_code select_track_work_file(select_file_state& files, int fd, data_file_id id, bool created);

// Before the run's first row is added to the tracked file of id: fd, open
// on the original, becomes (under the same number) a descriptor on a copy
// of it in the work directory, at the same position. Nothing for a file
// already in the work directory. A failure is printed and returned.
status_code select_writable_copy(select_file_state& files, int* fd, data_file_id id);

// Checks, before the commit, that the originals of the work files are as
// the run found them (a file the run creates is still missing); otherwise
// SELECT_ER_CHANGED (printed) and nothing may be put in place. The files
// are checked in the suite's lock order (velor/lock_order.h), whatever order
// they were tracked in: each grown file's command lock is taken before its
// check and held until select_end_work_dir. The grown copies are synced and
// take the mode and owner of their originals.
status_code select_ready_work_files(select_file_state& files);

class velor_commit;

// Adds the steps that put the new and the grown work files in place to the
// run's commit: a new file takes its name only where none stands yet.
void select_commit_work_files(const select_file_state& files, velor_commit& commit);

// Opens the data file of id read and write, quietly; one that is missing is
// created by create() (a file that another run creates meanwhile is opened
// instead) and announced as CREATED with name. A file that exists but
// cannot be opened is reported with the real cause. *existed (when given):
// the file was not created by this call.
status_code select_open_or_create(int* fd, data_file_id id, const char* name, status_code (*create)(), bool* existed,
                                  bool quiet_first = true);

// Reports record (counted from 1) of file as damaged: a record cut short is
// not a failed call, so no system-error text follows the message.
status_code select_damaged(const char* file, long record);

// Opens path (a work file of the run, named whole) through the file layer
// with flags and the data files' mode, printing nothing: the caller names
// the failure, errno still the open's.
bool select_open_work_path(const std::string& path, int flags, int* fd);
