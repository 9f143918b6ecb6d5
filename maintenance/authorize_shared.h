// Shared helpers of the authorization subsystem: the maintenance helpers
// (maintenance.h, among them the setup look-up by node name) and the reader
// of the validation file.
#pragma once

#include <cstdint>
#include "maintenance.h"
#include "velor/columns.h"
#include "velor/setup.h"
#include "velor/status.h"
#include "velor/vocabulary.h"

inline constexpr int VALIDATE_VERSION = 3;
inline constexpr std::size_t VALIDATE_RECORD_LENGTH = 197;

// One line of "A_validate.sys": a user may use the projects that project
// names or matches (a pattern; "*" stands for every project).
struct validation_record {
    std::uint8_t version;
    node_name_field node;
    user_name_field user;
    project_name_field project;
    std::int8_t deleted;
};

// Column table of a validation line, for its writer.
extern const velor_columns::layout validation_layout;

// Reads the next live validation record at the current position.
// VELOR_ER_NORMAL, VELOR_ER_EOF, VELOR_ER_READERR (failed read, a record cut
// short, an unreadable number; not printed).
status_code velor_read_validate(int fd, validation_record* rec);

// Keyed look-up modes of velor_read_eq_validate.
inline constexpr int VALIDATE_MATCH_USER = 0;
inline constexpr int VALIDATE_MATCH_PROJECT = 1;
inline constexpr int VALIDATE_MATCH_ALL = 2;  // node, user and project

// Rewinds and copies the first live record whose key (by mode) equals the
// key in rec, leaving the file just behind it. VELOR_ER_NORMAL, VELOR_ER_RNF,
// VELOR_ER_POSERR (printed with "A_validate.sys"), or the reader's failure.
status_code velor_read_eq_validate(int fd, validation_record* rec, int mode);

// Writes rec under the whole-file write lock: mode 2 appends, any other mode
// writes at the current position. A failed append leaves no part of the
// record. VELOR_ER_NORMAL, LOCKERR, POSERR, WRITEERR or UNLOCKERR; prints nothing.
status_code velor_write_validate(int fd, const validation_record* rec, int mode);

// Replaces the record just read: steps back one record and writes rec there.
// A failed step is printed (POSERR with "A_validate.sys") and returned.
status_code velor_rewrite_validate(int fd, const validation_record* rec);

// The password database look-up of the purging verbs, replaceable in tests.
using passwd_lookup = struct passwd* (*)(const char* name);

// Decides whether user is gone from the password database: *gone is true
// only when the look-up answers "no such user" (no entry, errno 0). Any
// other failure (an unreachable directory service) is VELOR_ER_PWERR,
// printed with the system error; callers then delete nothing.
status_code velor_user_is_gone(const char* user, passwd_lookup lookup, bool* gone);
