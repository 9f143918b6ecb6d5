// The run of the database storage dump: arguments, the file, the records.
#pragma once

#include <string>
#include "stordb_print.h"

// The usage line: on standard output for "--help", on standard error after
// arguments it does not take.
extern const char stordb_usage[];

// Reads the arguments after the program name: an optional file name first,
// then the keywords "enterprise", "MV_enterprise", "aggregate", "dfile".
// false for more than three arguments, a second name, or a combination the
// feeds do not have.
bool stordb_parse_arguments(int argc, const char* const* argv, stordb_mode* mode, std::string* file);

// The whole program; returns the exit status (0, or 1 after a usage error
// or a file that cannot be opened or read whole).
int stordb_run(int argc, const char* const* argv);
