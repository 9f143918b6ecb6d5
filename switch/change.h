// The project switch command: a logged-in user changes the project that is
// charged and gets a new login shell under it.
#pragma once

#include <cstdint>
#include "login_system.h"
#include "velor/status.h"
#include "velor/uaf.h"

// Runs the command; returns only when it ends without a shell (record-only
// mode, a failure, or when sys "started" the shell), with the exit status.
// A switch whose activity record cannot be written is refused: the old
// group is put back and no shell starts.
int switch_main(int argc, char** argv, login_system& sys);

// Opens the validation file, runs the selection in mode "SWITCH" with the
// arguments after the command name, closes the file, and switches or
// reverts group and directory (not in record-only mode).
// SWITCH_ER_NORMAL, the selection's failure, the validation file's open
// failure, SWITCH_ER_SETGID or SWITCH_ER_CHDIR.
status_code switch_get_project(int uaf_fd, const uaf_user_record* user, uaf_project_record* project,
                               const login_passwd* pw, int argc, char** argv, std::int32_t retry_count);

// Appends the activity record of a switch. SWITCH_ER_NORMAL or the failing
// status (printed where it happened).
status_code switch_write_act_rec(std::int32_t uid, std::int32_t gid, const uaf_user_record* user,
                                 const uaf_project_record* project, std::int32_t time);
