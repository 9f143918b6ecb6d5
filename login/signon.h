// The project login command: installed as the login shell of users whose
// work is charged to projects.
#pragma once

#include <cstdint>
#include "login_system.h"
#include "session.h"
#include "velor/activity.h"
#include "velor/status.h"
#include "velor/uaf.h"

// Runs the command with its own arguments; returns only when no shell could
// be started (or when sys "started" it), with the status to exit with.
int login_main(int argc, char** argv, login_system& sys);

// Opens the validation file, runs the selection in mode "LOGIN", closes the
// file and applies the project's group and directory. LOGIN_ER_NORMAL, the
// selection's failure, the validation file's open failure or LOGIN_ER_CHDIR.
status_code login_get_project(int uaf_fd, const uaf_user_record* user, uaf_project_record* project,
                              std::int32_t retry_count);

// Appends the activity record of a login. LOGIN_ER_NORMAL or the failing
// status (printed where it happened).
status_code login_write_act_rec(std::int32_t uid, std::int32_t gid, const uaf_user_record* user,
                                const uaf_project_record* project, std::int32_t time);
