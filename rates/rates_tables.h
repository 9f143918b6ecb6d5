// The verb table of the rate table program, with its qualifier, parameter
// and disallow tables.
#pragma once

#include "velor/command.h"

extern verb_table_row rates_command_table[];
