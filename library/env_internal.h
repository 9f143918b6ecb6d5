// Library-internal hooks of the installation environment, for the library
// itself and its tests; not part of the programs' interface.
#pragma once

#include <sys/types.h>

// Replaces the configuration file path for the rest of the process (tests
// reach other files this way; the path is otherwise a build setting).
// An empty text or null restores the built-in path.
void velor_set_config_path_for_tests(const char* path);

// True when a process with these ids and this secure-execution flag runs
// with privileges it did not inherit (set-user-id or set-group-id).
bool velor_privileged_ids(uid_t ruid, uid_t euid, gid_t rgid, gid_t egid, unsigned long secure_flag);
bool velor_privileged_process();
