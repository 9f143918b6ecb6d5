// User and project authorization records of "A_uaf.sys".
//
// One in-memory form serves both kinds: a record whose project name is empty
// is a user record, one whose user name is empty is a project record. A user
// record is four lines on disk (1980 bytes), a project record two (1164).
#pragma once

#include <cstdint>
#include <string>
#include "velor/status.h"
#include "velor/vocabulary.h"

inline constexpr int UAF_VERSION = 8;
inline constexpr int UAF_PARTS = 5;
inline constexpr std::size_t UAF_USER_RECORD_LENGTH = 1980;
inline constexpr std::size_t UAF_PROJECT_RECORD_LENGTH = 1164;
// Validity limit meaning "none".
inline constexpr std::int64_t UAF_NO_TIME_LIMIT = 2147483647;

// validation_method bits
inline constexpr std::int8_t UAF_VALIDATE_PASSWORD = 1;
inline constexpr std::int8_t UAF_VALIDATE_USERPROJ = 2;
inline constexpr std::int8_t UAF_VALIDATE_CUSTOM = 4;

// Modes of velor_read_eq_uaf.
inline constexpr int UAF_MATCH_USER = 0;
inline constexpr int UAF_MATCH_PROJECT = 1;
inline constexpr int UAF_MATCH_ALL = 2;
inline constexpr int UAF_MATCH_USER_NODE = 3;
inline constexpr int UAF_MATCH_PROJECT_NODE = 4;

struct uaf_record {
    std::int8_t version;
    node_name_field node;
    user_name_field user;
    project_name_field project;
    std::int8_t deleted;
    std::int32_t gid;
    cost_center_field cost_center;
    project_name_field defproject;
    project_name_field background_project;
    project_name_field inter_project;
    project_name_field print_project;
    project_name_field batch_project;
    project_name_field oracle_project;
    project_name_field qsl_project;
    project_name_field sybase_project;
    project_name_field corvetta_project;
    description_field description;
    path_name_field directory;
    grouping_name_field grp1;
    grouping_name_field grp2;
    grouping_name_field grp3;
    grouping_name_field grp4;
    grouping_name_field grp5;
    path_name_field shell;
    password_field password;  // a hash made by velor_password_set, or an older clear value
    std::int8_t validation_method;
    std::int8_t project_accounting;
    std::int8_t default_project;
    std::int8_t project_validation;
    std::int8_t switch_directory;
    std::int8_t switch_project;
    std::int8_t switch_gid;
    std::int8_t revert_directory;
    std::int8_t revert_gid;
    project_name_field prtdefault_value;  // the default text of the project parts
    std::int16_t prtnumber;
    prompt_field prompt[UAF_PARTS];
    std::int16_t start_position[UAF_PARTS];
    std::int16_t end_position[UAF_PARTS];
    std::int16_t prt_action[UAF_PARTS];
    std::int16_t switch_action[UAF_PARTS];
    user_name_field modified_by;
    user_name_field created_by;
    // Seconds since the epoch; held wider than their 12-digit columns need.
    std::int64_t modified_time;
    std::int64_t created_time;
    rate_name_field rate_table;
    std::int64_t start_time;
    std::int64_t end_time;
};

static_assert(sizeof(uaf_record) == 2248);

using uaf_user_record = uaf_record;
using uaf_project_record = uaf_record;

// Reads the next live record at the current position. VELOR_ER_NORMAL,
// VELOR_ER_EOF, VELOR_ER_INVRECTYPE (type letter neither 'U' nor 'P') or
// VELOR_ER_READERR (failed read, a line cut short or missing, an unreadable
// number). Those two failures are printed (velor_report_damage), naming the
// file and the damage, so that no caller fails without a word.
status_code velor_read_uaf(int fd, uaf_record* rec);

// Rewinds and copies the first live record matching the key held in rec
// (modes UAF_MATCH_*), leaving the file just behind it. VELOR_ER_RNF when
// none matches; a failed rewind is printed with "A_uaf.sys".
status_code velor_read_eq_uaf(int fd, uaf_record* rec, int mode);

// Writes rec under the whole-file write lock; VELOR_MODE_APPEND appends, any other
// mode writes at the current position. VELOR_ER_INVRECTYPE when both user
// and project are set (nothing written). A gid too wide for its 5-digit
// column is written as the column's bound, with a VELOR_ER_NUMERIC message;
// nothing else is printed.
status_code velor_write_uaf(int fd, const uaf_record* rec, int mode);

// Cached look-ups with the DEFAULT fallback and the optional add (add == 1
// and an empty node). The caches hold the last records delivered, most
// recently used first, for the life of the process.
status_code velor_get_uaf_project(int fd, uaf_project_record* rec, int add);
status_code velor_get_uaf_user(int fd, uaf_user_record* rec, int add);
// velor_get_uaf_user that also says whether this call appended the user.
status_code velor_lookup_uaf_user(int fd, uaf_user_record* rec, int add, bool* added);

// Appends rec as a record added by a look-up (stamped with the real user's
// login name and now), as the look-ups with add do; for a caller that keeps
// its own tables of the file and has made the DEFAULT copy itself.
status_code velor_append_added_uaf(int fd, const uaf_record* rec);
// The bytes velor_append_added_uaf would append for rec, stamped now,
// appended to *bytes: for a caller that gathers the records it adds and
// appends them in one velor_write_locked (VELOR_MODE_APPEND), in the order
// they were made. Prints and returns what the stamp or velor_write_uaf
// would (VELOR_ER_NOPWDENT, VELOR_ER_INVRECTYPE; the gid message); nothing
// is appended on a failure.
status_code velor_format_added_uaf(const uaf_record* rec, std::string* bytes);

// Empties both look-up caches, for a process that turns to another
// authorization file.
void velor_clear_uaf_caches();

// Builds the records of a new authorization file: the master DEFAULT user
// and the master DEFAULT project, stamped with creator and time.
void velor_new_default_user(uaf_user_record* rec, const char* creator, std::int64_t now);
void velor_new_default_project(uaf_project_record* rec, const char* creator, std::int64_t now);
