// The audit and capacity files of a selection run: opening them (with the
// /ZERO rebuild of the audit file and the capacity file's previous copy),
// and the end of the run that finishes the audit, capacity and statistics
// files.
#pragma once

#include "select_run.h"
#include "velor/audit.h"

struct setup_node_record;

// /ZERO with the audit flag: the new file "A_audit.tmp" (audit_fildes)
// receives the old file's header and its records up to the first one that
// has no shift portion outside the window; the old A_audit.dat stays open
// (tmp_audit_fildes) after that record. A_audit.dat is not changed before
// the end of the run puts the new file in its place.
status_code select_open_audit_zeroing(select_run_names& names, select_run_flags& flags, select_run_times& times);

// The capacity flag: keeps the previous capacity file as "A_cap.tmp" (read
// through tmp_cap_fildes), indexes it, starts the new file (cap_fildes),
// chooses cap_interval, builds the slot table and sets the /ZERO marks.
// A_cap.sys itself keeps the previous data until the end of the run
// replaces it in one rename, so a run that fails or is interrupted leaves it
// as it was.
status_code select_open_capacity_file(select_run_names& names, select_run_flags& flags, setup_node_record& setup,
                                      select_run_times& times);

// End of run, in this order: the capacity merge, the audit finish, the
// statistics header. The first failure is returned (printed where it
// happens); the files are then left as they are.
status_code select_finish_files(select_run_names& names, select_run_flags& flags, select_run_times& times);

// The record without its shift portions that lie wholly inside the window
// (start not before since_stamp, end not after before_stamp). False when no
// portion remains.
bool select_keep_outside_portions(audit_record* rec, const select_run_times& times);

// Name of the new capacity file while a run builds it.
extern const char* const select_cap_work_name;
