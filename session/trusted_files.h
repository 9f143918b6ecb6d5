// Trust in the installation: the login and switch commands run with the
// super-user's rights for any user of the host, so every file and directory
// they take data or programs from must belong to the super-user and be
// writable by no one else. A refusal is printed with the command's own
// "untrusted" code and returned; nothing is read from or written to the
// refused file.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include "login_system.h"
#include "velor/datafile.h"
#include "velor/setup.h"
#include "velor/status.h"

// True when st belongs to the trusted owner and no one else may write it:
// not writable by others, writable by its group only when that is the
// trusted group. An ancestor directory with the sticky bit may be writable
// by all (no one can rename or remove another's entries there).
bool login_trusted_status(login_system& sys, const struct stat& st, bool ancestor);

// Checks every directory from "/" down to dir (an absolute path without
// symbolic links).
bool login_trusted_directory(login_system& sys, const char* dir);

// After the installation environment is established: the configuration file
// (when the home came from it) and the data directory must be trusted. The
// data directory entry is replaced by its resolved path, so every later open
// takes the directories just checked.
status_code login_trust_installation(login_system& sys, status_code refuse);

// A regular file (not a symbolic link) in a trusted directory, itself trusted.
status_code login_trust_file(login_system& sys, const char* path, status_code refuse);

// The DEFAULT node record of the setup file "A_config.sys", read once the
// file is trusted. VELOR_ER_NORMAL, the refusal or the look-up's failure.
status_code login_read_default_setup(login_system& sys, status_code refuse, setup_node_record* setup);

// Opens a data file by id, without following a symbolic link and closed
// across exec, and checks the opened file; an untrusted file is closed again.
status_code login_open_data_file(login_system& sys, int* fd, int flags, mode_t mode, data_file_id id,
                                 status_code refuse);

// The site's validation program: an absolute path of a trusted regular
// file in trusted directories; *resolved_path is the path to start it by.
bool login_trusted_program(login_system& sys, const char* path, std::string* resolved_path);
