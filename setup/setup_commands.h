// The setup program's command tables and its shell verbs.
#pragma once

#include "velor/command.h"

extern verb_table_row setup_command_table[];

status_code setup_add();
status_code setup_modify();
status_code setup_remove();
status_code setup_report();
status_code setup_exit();
status_code setup_help();
status_code setup_ident();

// The program: registers the facility, opens the file set and runs the
// command loop; returns the exit status.
int setup_main(int argc, const char* const* argv);
