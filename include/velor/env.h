// Installation environment: the home and the directories of each kind.
#pragma once

#include <array>
#include "velor/status.h"

enum velor_env_entry : int {
    VELOR_ENV_ACCDAT = 0,
    VELOR_ENV_BIN = 1,
    VELOR_ENV_DATA = 2,
    VELOR_ENV_DESCR = 3,
    VELOR_ENV_ETC = 4,
    VELOR_ENV_EXAMPLES = 5,
    VELOR_ENV_HELP = 6,
    VELOR_ENV_HISTORY = 7,
    VELOR_ENV_HOME = 8,
    VELOR_ENV_LOG = 9,
    VELOR_ENV_SCRIPTS = 10,
    VELOR_ENV_SUPER = 11,
    VELOR_ENV_ENTRIES = 12
};

inline constexpr std::size_t VELOR_ENV_MAX = 256;

// Twelve entries of at most 256 characters each, NUL-terminated.
extern std::array<std::array<char, VELOR_ENV_MAX + 1>, VELOR_ENV_ENTRIES> velor_env;

// Path of the configuration file read for the home when VELOR_HOME is unset.
// A build setting; never taken from the environment.
const char* velor_config_path();

// Sets the entries and the environment variables of the installation.
// MORVG_ER_NORMAL; VELOR_ER_OPENERR when the home is to come from the
// configuration file and the file cannot be opened (printed: the caller ends
// at once with that status, adding nothing); VELOR_ER_READENV or
// VELOR_ER_PUTENV (printed) when a value is missing or too long.
status_code morvg_estab_env(std::int32_t facility);

// The first step of every program, before it opens any file: each of
// descriptors 0, 1 and 2 that is closed (a cron line's ">&-", a job runner
// that starts it without them) is opened on /dev/null, so that no data file
// the program opens later takes that number and receives its listing or its
// messages. Standard input is opened for writing only, standard output and
// error for reading only: a read or write there still fails with EBADF, as on
// the closed descriptor, so a listing that reaches nobody fails with its
// message as before. VELOR_ER_NORMAL, or VELOR_ER_OPENERR (printed where
// standard error can take it) when /dev/null cannot be opened: the program
// then ends at once with that status.
status_code velor_guard_standard_descriptors();
