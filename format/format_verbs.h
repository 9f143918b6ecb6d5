// The converter's command tables, the FORMAT dispatcher and the openers of
// its six input types.
#pragma once

#include "velor/command.h"
#include "velor/status.h"

extern verb_table_row format_command_table[];

inline constexpr const char* FORMAT_PROMPT = "FORMAT>";
inline constexpr const char* FORMAT_HELP_FILE = "A_convert.hlp";

status_code format_dispatch();
status_code format_exit();
status_code format_help();
status_code format_ident();

status_code format_format_acct();
status_code format_format_wtmpx();
status_code format_format_wtmp();
status_code format_format_act();
status_code format_format_print();
status_code format_format_dbacct();
