// Whole-file rebuild of the compress verbs.
#pragma once

#include "velor/datafile.h"
#include "velor/status.h"

// Rebuilds the data file name (A_uaf.sys, A_validate.sys) whose open
// descriptor is *fd (the command holds its lock): copy(old, new) writes the
// live records into the work file of velor_replace_file, which keeps the old
// file's mode, owner and group. Only when the copy succeeded is the old file
// kept as its ".tmp" copy and the new one renamed into place; *fd is then a
// descriptor of the new file and the command counts as committed. On any
// failure the live file and *fd are unchanged and the work file gone.
status_code authorize_rebuild(const char* name, data_file_id id, int* fd, status_code (*copy)(int from, int to));
