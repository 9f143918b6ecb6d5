// Shared helpers of the authorization subsystem: the maintenance helpers
// (maintenance.h, among them the setup look-up by node name) and the reader
// of the validation file.
#pragma once

#include <cstdint>
#include "maintenance.h"
#include "velor/columns.h"
#include "velor/setup.h"
#include "velor/status.h"

inline constexpr int VALIDATE_VERSION = 3;
inline constexpr std::size_t VALIDATE_RECORD_LENGTH = 197;

// One line of "A_validate.sys": a user may use the projects that project
// names or matches (a pattern; "*" stands for every project).
struct validation_record {
    std::uint8_t version;
    char node[65];
    char user[33];
    char project[97];
    std::int8_t deleted;
};

// Column table of a validation line, for its writer.
extern const velor_columns::layout validation_layout;

// Reads the next live validation record at the current position.
// VELOR_ER_NORMAL, VELOR_ER_EOF, VELOR_ER_READERR (failed read, a record cut
// short, an unreadable number; not printed).
status_code velor_read_validate(int fd, validation_record* rec);
