// Project selection and validation, shared by the project login and the
// project switch commands: the dialogue that builds the project name from
// the user's project parts, lists the allowed projects, checks the validity
// window and the validation methods, adds an unknown project when
// validation is off, and allows a number of attempts.
#pragma once

#include <cstdint>
#include "login_system.h"
#include "velor/status.h"
#include "velor/uaf.h"

// Set to 1 when the project named at a switch begins with '-': the switch
// then only records the activity.
extern std::int32_t switch_activity_only;

// The privileged calls and the "untrusted" code of the running command
// (the installed commands use login_real_system()).
void login_use_system(login_system& sys, status_code untrusted);
login_system& login_current_system();
status_code login_untrusted_code();

// Runs the selection in mode "LOGIN" or "SWITCH". argc and argv are the
// switch command's arguments after the command name (project, optional
// password); the login passes none. A password given in argv is wiped
// there once read. Returns VELOR_ER_NORMAL with the chosen project in
// *project, or AUTHFAIL, RETCOUEXC or PROJCTEXP of the mode.
status_code velor_get_project(int uaf_fd, int val_fd, const uaf_user_record* user, uaf_project_record* project,
                              const char* mode, int argc, char** argv, std::int32_t retry_count);

// Opens the validation file, runs the selection in mode (as
// velor_get_project) and closes the file. VELOR_ER_NORMAL, the selection's
// failure or the validation file's open failure.
status_code login_select_project(int uaf_fd, const uaf_user_record* user, uaf_project_record* project, const char* mode,
                                 int argc, char** argv, std::int32_t retry_count);

// Builds the project name into project->project from the command line (a
// switch with arguments) or the part prompts. VELOR_ER_NORMAL, AUTHFAIL of
// the mode, or the failed read's status.
status_code velor_get_project_parts(const char* mode, const uaf_user_record* user, uaf_project_record* project,
                                    int argc, char** argv);

// 1 when the start of today lies inside the project's validity window.
int velor_valid_proj_time(const uaf_project_record* project);

// 1 when a live pair of the validation file allows user to use project.
int velor_valid_user_proj(int val_fd, const char* user, const char* project);

// Runs the site's validation program of the DEFAULT setup record with the
// user and project names as arguments and password on its standard input.
// VELOR_ER_NORMAL when it exits 0, VELOR_ER_VROUTFAIL otherwise (also when
// none is configured or it is not trusted), or the setup look-up's failure.
status_code velor_val_routine(const char* user, const char* project, const char* password, int* exit_status);

// Prints the projects the user's pairs allow, with their descriptions.
status_code velor_swilog_display_projects(int uaf_fd, int val_fd, const uaf_user_record* user);
