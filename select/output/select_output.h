// Statistics and audit output of the selection program: where a prorated,
// spread piece of usage reaches A_stat.sys and A_audit.dat, charged to the
// user and to the project that the unknown-project rules settle.
#pragma once

#include "select_base.h"
#include "select_maps.h"
#include "velor/job_types.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/uaf.h"

struct select_run_context;

// Writes the piece (its user_stats and user_audit_shifts) and widens the
// run's written range. whole_stamps tells that the piece's start_time and
// end_time are written whole (their text, then NULs to the field's end), as
// the range's own stamps are: they are then ordered as whole fields.
void select_update_files(select_run_context& run, const select_input_record& record, select_proc_info_struct* session,
                         bool whole_stamps = false);

// Writes the statistics records and the audit record of one piece (with
// flags.add_accounts, adding its project when the authorization file lacks it).
void select_update_stats_file(select_run_context& run, const select_input_record& record, select_run_names& names,
                              select_run_flags& flags, select_proc_info_struct* session, setup_node_record& setup,
                              uaf_user_record* user);

// Rewrites the statistics record just read in place.
status_code select_update_statistics_record(int fd, statistics_record* rec);

// Fills an empty project_name by the unknown-project rules.
void select_assign_project(select_run_context& run, const select_run_flags& flags, select_proc_info_struct* session,
                           const uaf_user_record& user);

// 1 when the piece's user (project) name passes its name test; else 0, the
// name printed and the piece counted as refused: usage that is not counted
// is damage the run's status must show (select_refusals.h).
int select_verify_username(select_run_context& run, const select_input_record& record,
                           const select_proc_info_struct* session);
int select_verify_project_name(select_run_context& run, const select_input_record& record,
                               const select_proc_info_struct* session);

// Forgets the authorization records looked up in this run (run start and
// end), with the accounts added and not yet written.
void select_forget_run_users(select_run_context& run);

// Appends the accounts that /ADD_ACCOUNTS added and that are not yet in the
// authorization work copy, in one write, before anything reads, checks or
// puts the copy in place. A failure is printed with "A_uaf.sys" and counted
// by the file layer (velor_failed_writes), so the run does not commit; the
// records are dropped either way.
status_code select_write_added_accounts(select_run_context& run);

// The run keeps its statistics records in memory by key (A_stat.sys is
// locked for the whole run) and writes each once at its end: in place for a
// record the file held, appended in the order first met for a new one.
// Writes them all (a record that fails does not stop the others) and
// forgets them; the first failure is printed and returned.
status_code select_write_held_statistics(select_run_context& run);
// Forgets them unwritten: a run that stops before its end leaves the
// statistics file as it found it.
void select_forget_held_statistics(select_run_context& run);

// The empty statistics record: all zero, type blank, ids 65535.
void select_init_stat_record(statistics_record* rec);
