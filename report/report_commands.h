// The report program's command tables, verb handlers and start-up.
#pragma once

#include <string>
#include "velor/command.h"
#include "velor/status.h"

extern verb_table_row report_command_table[];

status_code report_report();
status_code report_audit();
status_code report_capacity();
status_code report_help();
status_code report_ident();
status_code report_exit();

// The description file of a verb: the desc_file value, else the default
// file of the data directory.
std::string report_desc_file_name(const char* qualifier, const char* default_name);

int report_main(int argc, const char* const* argv);
