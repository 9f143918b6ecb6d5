// The field qualifiers of user and project records, shared by ADD, COPY,
// RENAME, MODIFY and DEFAULT: each verb reads and checks the qualifiers it
// was given, in its own order, into an override set before it writes
// anything, then applies the set to each record it changes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "velor/status.h"
#include "velor/uaf.h"

enum class field : std::uint8_t {
    background_project,
    batch_project,
    inter_project,
    oracle_project,
    qsl_project,
    sybase_project,
    corvetta_project,
    print_project,
    defproject,
    cost_center,
    description,
    directory,
    grp1,
    grp2,
    grp3,
    grp4,
    grp5,
    shell,
    prtnumber,
    prtdefault_value,
    prt1,
    prt2,
    prt3,
    prt4,
    prt5,
    rate_table,
    enable,
    disable,
    start_time,
    end_time,
    gid,
    password,
    validation_method,
};

// Option switches named by the enable and disable keywords.
enum switch_bit : std::uint16_t {
    SW_DEFAULT_PROJECT = 1 << 0,
    SW_PROJECT_ACCOUNTING = 1 << 1,
    SW_SWITCH_DIRECTORY = 1 << 2,
    SW_SWITCH_GID = 1 << 3,
    SW_SWITCH_PROJECT = 1 << 4,
    SW_PROJECT_VALIDATION = 1 << 5,
    SW_REVERT_DIRECTORY = 1 << 6,
    SW_REVERT_GID = 1 << 7,
};

struct part_override {
    bool given = false;
    std::optional<std::string> prompt;
    std::optional<std::int16_t> start_position, end_position, prt_action, switch_action;
};

struct field_overrides {
    std::map<field, std::string> texts;  // checked texts, stored as given
    bool directory_cleared = false;      // /nodirectory
    std::optional<std::int64_t> start_time, end_time;
    std::optional<std::int32_t> gid;
    std::optional<std::int16_t> prtnumber;
    std::array<part_override, UAF_PARTS> parts{};
    std::optional<std::string> password_hash;  // never the clear text
    std::int8_t validation_set = 0, validation_clear = 0;
    std::uint16_t enable = 0, disable = 0;

    bool dates_given() const { return start_time.has_value() || end_time.has_value(); }
};

// The order in which the qualifiers of each kind are checked (the first bad
// value is the one reported): the rate table first, then the record's fields.
extern const field user_field_order[];
extern const std::size_t user_field_order_size;
extern const field project_field_order[];
extern const std::size_t project_field_order_size;

// Reads and checks the given qualifiers of order (n entries) of the verb
// being run into *out. project: a project record's fields (else a user's).
// The first bad value prints its message (AUTH_ER_INVVALUE with the typed
// value, AUTH_ER_NORATREC, a date's status) and is returned; else
// AUTH_ER_NORMAL. A /password without a value is asked for without echo,
// with the command's locks let go: a caller that decided from the files
// before decides again when velor_locks_let_go() grew.
status_code collect_fields(const field* order, std::size_t n, bool project, field_overrides* out);

// Applies the set to rec: texts, switches of the record's kind, parts,
// validation bits (those set first, then those cleared).
void apply_fields(const field_overrides& set, bool project, uaf_record* rec);

// The start and end order check of a project record after the set was
// applied: AUTH_ER_ENDBEFSTR (printed) when a date was given and the start
// lies after the end; else AUTH_ER_NORMAL.
status_code check_project_dates(const field_overrides& set, const uaf_record& rec);

// The rate table must exist in the rate file: AUTH_ER_NORMAL, NORATREC
// (printed), or the look-up's failure.
status_code check_rate_table_exists(const std::string& table);
