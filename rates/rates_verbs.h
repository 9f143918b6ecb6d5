// The verb handlers of the rate table program.
#pragma once

#include "velor/status.h"

status_code rates_add();
status_code rates_copy();
status_code rates_compress();
status_code rates_default();
status_code rates_exit();
status_code rates_help();
status_code rates_ident();
status_code rates_modify();
status_code rates_remove();
status_code rates_rename();
status_code rates_report();
status_code rates_zero();

// The program: registers the facility, opens the rate file and runs the
// command loop. Returns the exit status.
int rates_main(int argc, const char* const* argv);
