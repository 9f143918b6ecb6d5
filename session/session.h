// What the project login and the project switch commands share beyond the
// project selection (project_select.h).
#pragma once

#include <cstdint>
#include "login_system.h"
#include "velor/activity.h"
#include "velor/status.h"
#include "velor/uaf.h"

// Builds an activity record with build (the login's or the switch's
// builder), naming the project only when the user's project accounting is
// on, and appends it to the activity file, created when missing, opened as
// a trusted file. While it is written the caller's file-size limit is
// lifted and the terminal's signals and SIGXFSZ wait; both are put back
// before it returns. The record is appended whole or not at all, and never
// behind a torn record. VELOR_ER_NORMAL or the failing status (printed
// where it happened).
using login_activity_builder = void (*)(activity_record*, std::int32_t uid, std::int32_t gid, const char* project,
                                        std::int32_t time);
status_code login_append_activity(login_activity_builder build, std::int32_t uid, std::int32_t gid,
                                  const uaf_user_record* user, const uaf_project_record* project, std::int32_t time);

// Registers facility once per process and establishes the installation
// environment; then checks the installation is trusted. VELOR_ER_OPENERR
// (printed) when the configuration file cannot be opened: the command then
// ends at once with it.
status_code login_establish(const message_facility* facility, status_code untrusted);
