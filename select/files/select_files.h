// The data file set of a selection run: the setup DEFAULT record, the map
// files loaded into memory, the terminal prefixes, the authorization file
// and the statistics file, opened (and created when missing) before the
// first record is read.
//
// A run does all of its work or changes nothing. Every input is read and
// checked here, before the first record, under the run lock
// (select_work_files.h); the statistics and audit files are copied to a
// work file beside them ("A_stat.tmp", "A_audit.tmp"), the capacity file is rebuilt in
// "A_cap.new", the files it must create and the map and authorization files
// it adds rows to are in its work directory (select_work_files.h), and the
// run writes only to those. The end of the run puts them in place
// (select_end_of_run.h); a run that fails or is killed leaves no new file
// and no changed one.
#pragma once

#include <cstdio>
#include "select_base.h"
#include "select_file_state.h"

struct select_run_context;

// Opens the run's files into run.files (names, flags and setup as the
// command and A_config.sys give them).
status_code select_open_files(select_run_context& run);

// Closes every descriptor of the run (an abandoned or failed run, and the
// end of run once it has finished the files).
void select_release_files(select_file_state& files);
// A run that stops before its end: its work copies are removed and every
// descriptor closed, so the data files stay as the run found them.
void select_abandon_files(select_file_state& files);

// End of run: finishes and closes the files.
status_code select_close_files(select_run_context& run);

// Reads the terminal prefixes of one stream into maps.collapse_list.
void select_read_collapse_list(select_map_lists& maps, FILE* fp);
