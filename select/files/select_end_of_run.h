// The audit and capacity files of a selection run: opening them (with the
// /ZERO rebuild of the audit file and the capacity file's previous copy),
// and the end of the run that finishes the audit, capacity and statistics
// files.
#pragma once

#include "select_base.h"
#include "select_file_state.h"
#include "velor/audit.h"

struct select_run_context;

// /ZERO with the audit flag: the new file "A_audit.tmp" (audit_fildes)
// receives the old file's header and its records up to the first one that
// has no shift portion outside the window; the old A_audit.dat stays open
// (tmp_audit_fildes) after that record. A_audit.dat is not changed before
// the end of the run puts the new file in its place.
status_code select_open_audit_zeroing(select_run_context& run);

// The capacity flag: reads the previous capacity file (through
// tmp_cap_fildes), checks and indexes it, starts the new file (cap_fildes),
// chooses cap_interval, builds the slot table and sets the /ZERO marks.
// A_cap.sys itself keeps the previous data until the end of the run
// replaces it in one rename, so a run that fails or is interrupted leaves it
// as it was. A previous file that is damaged, or a window of more than
// SELECT_MAX_CAP_INTERVALS intervals, is refused first.
status_code select_open_capacity_file(select_run_context& run);

// End of run. First every output is finished in its work copy: the
// capacity merge into "A_cap.new", the rest of a /ZERO audit rebuild into
// "A_audit.tmp", the widened header into "A_stat.tmp"; each copy is synced
// and takes the mode and owner of the file it replaces. A failure up to
// here is returned (printed) and every data file is as the run found it.
// Then, with SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGTSTP held, one commit
// (velor/commit_journal.h, journal "A_tally.journal") puts them in place:
// the new and grown map and authorization files, the capacity file (the
// previous one staying behind as "A_cap.tmp"), the audit file, the
// statistics file. A step that fails is printed and returned, and the
// steps before it are undone; a kill in the middle is undone by the next
// run before it reads anything (select_recover_commit). So the data files
// hold the whole run or none of it, as the exit status says. An interrupt
// that came before the commit began leaves everything as it was (the
// caller sees velor_interrupted()).
status_code select_finish_files(select_run_context& run);

// Removes the work copy of the capacity file of a run that does not finish.
void select_abandon_capacity(const select_file_state& files);

// The most capacity intervals one run may cover: over four years of hourly
// intervals, 416 days of 15-minute ones. A longer run is refused before
// anything is written.
inline constexpr std::int64_t SELECT_MAX_CAP_INTERVALS = 40000;

// The record without its shift portions that lie wholly inside the window
// (start not before since_stamp, end not after before_stamp). False when no
// portion remains.
bool select_keep_outside_portions(audit_record* rec, const select_run_times& times);

// Name of the new capacity file while a run builds it.
extern const char* const select_cap_work_name;

// The journal of the end of run's commit, beside the data files.
extern const char* const select_journal_name;

// Undoes the commit of a run that was killed or failed in the middle of
// it; run under the run's lock before any data file is read. Its failure
// (printed) ends the run.
status_code select_recover_commit();
