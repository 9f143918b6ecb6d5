// Conversion of the activity file (the records the project login and switch
// commands append, and records of the same layout from other producers)
// into formatted activity records, with the login-project list: one line
// per user and day giving the project of the user's first login that day.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>
#include "convert_lookups.h"
#include "velor/status.h"
#include "velor/vocabulary.h"

inline constexpr const char* ACTIVITY_OUTPUT_NAME = "A_lgistat.sys";
inline constexpr const char* LGIPROJ_NAME = "A_lgiproj.sys";

struct login_project_entry {
    std::string user;         // at most VELOR_USER_NAME_LEN characters
    std::string project;      // at most VELOR_PROJECT_NAME_LEN characters
    std::int32_t login_time;  // seconds since the epoch
};
using login_project_list = std::vector<login_project_entry>;

// Checks an open activity file before anything is written: a length that is
// not a whole number of records means a record was torn somewhere (a writer
// killed half-way), and every record after the tear would be misread, so the
// file is refused: FRMT_ER_TORNFILE (printed with the file's name). Else
// VELOR_ER_NORMAL.
status_code format_check_activity_file(int fd, const char* name);

// Converts the whole activity file from the current position of in_fd (name
// names it in messages) to out; with a list stream (null with /NOLGIPROJ)
// also writes the login-project list to it. FRMT_ER_NORMAL; FRMT_ER_LGIPROJLST
// or FRMT_ER_LGIPROJNODE (printed); the reader's status after a read failure
// or a record cut short (printed; the list of the records before it is still
// written); VELOR_ER_WRITEERR (printed with the file's name) when a stream
// refuses a line. Every line started is written whole, newline included.
status_code format_proc_act(int in_fd, const char* name, FILE* out, FILE* list);
status_code format_proc_act_with(int in_fd, const char* name, FILE* out, FILE* list, const format_name_lookups& names);

// Adds the user's login to the list unless the list already holds a login
// of that user on the same day of the year (local time; the year is not
// compared). FRMT_ER_NORMAL, or FRMT_ER_LGIPROJLST (not printed) when the
// entry could not be allocated.
status_code format_update_lgiproj(login_project_list& list, std::string_view user, std::string_view project,
                                  std::int32_t login_time);

// Writes one line per entry, in list order, with the node name (cut to
// VELOR_NODE_NAME_LEN characters). VELOR_ER_NORMAL, or VELOR_ER_WRITEERR (not printed).
status_code format_write_lgiproj(const login_project_list& list, std::string_view node, FILE* stream);
