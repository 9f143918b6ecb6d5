// The selection program's command tables and small verbs.
#pragma once

#include "velor/command.h"

extern verb_table_row select_command_table[];
extern qualifier_table_row select_quals[];

status_code select_exit();
status_code select_help();
status_code select_ident();

// The program: registers the facility and runs the command loop; returns
// the exit status.
int select_main(int argc, const char* const* argv);
