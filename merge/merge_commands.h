// The merge program's command tables and its verbs other than MERGE.
#pragma once

#include "velor/command.h"
#include "velor/status.h"

extern qualifier_table_row merge_quals[];
extern verb_table_row merge_command_table[];

status_code merge_exit();
status_code merge_help();
status_code merge_ident();

// Registers the facility and runs the command loop; the exit status.
int merge_main(int argc, const char* const* argv);
