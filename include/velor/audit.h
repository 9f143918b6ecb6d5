// The audit file A_audit.dat: one record per accounted piece of usage, its
// usage cut into shift portions.
//
// On disk a record is line 1 (291 bytes) followed by its portion lines (329
// bytes each): one per portion for types G B I S U D O, exactly one for L
// and P, none for the header (A) and for storage records (W).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>
#include "velor/statistics.h"
#include "velor/status.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

inline constexpr std::int8_t VELOR_AUDIT_VERSION = 3;
inline constexpr std::size_t VELOR_AUDIT_LINE_LEN = 291;
inline constexpr std::size_t VELOR_AUDIT_PORTION_LEN = 329;
// The portion count column holds five digits.
inline constexpr std::int32_t VELOR_AUDIT_MAX_PORTIONS = 99999;

struct audit_shift_portion {
    float fraction;  // share of the piece; not on disk
    std::int32_t shift_row;
    char portion_start[VELOR_STAMP_LEN + 1];
    char portion_end[VELOR_STAMP_LEN + 1];
    char shift_start[VELOR_STAMP_LEN + 1];  // not on disk
    char shift_end[VELOR_STAMP_LEN + 1];    // not on disk
    float counters[VELOR_COUNTER_SLOTS];
};

struct audit_record {
    std::int8_t version;
    std::int32_t portion_count;  // portion lines after line 1, as read or as last written
    reserved_name_field reserved_name_1;
    reserved_name_field reserved_name_2;
    node_name_field node;
    project_name_field project;
    user_name_field user;
    char type;
    std::int32_t uid;  // written in 5 digits; a larger id is written as 99999 (with a message)
    std::int32_t gid;
    std::int32_t queue_row;
    std::int32_t package_row;
    std::int32_t reserved_row;
    std::int32_t terminal_row;
    std::vector<audit_shift_portion> portions;  // in file order
};

// True for A and the job-type letters of the statistics files.
bool velor_is_audit_type(char type);

// Creates A_audit.dat (permission 0600; truncate non-zero truncates, zero
// refuses an existing file) holding its header record. VELOR_ER_NORMAL,
// VELOR_ER_CREATE (printed) or the writer's status.
status_code velor_create_audit(int truncate);

// Reads the next record into *rec, its portion list replaced by the portions
// read. VELOR_ER_NORMAL, VELOR_ER_EOF, VELOR_ER_READERR (also for a record
// cut short), VELOR_ER_INVJOBTYPE or VELOR_ER_MEMALLOC (printed).
status_code velor_read_audit(int fd, audit_record* rec);

// Writes line 1 with the count of the portion lines and the portion lines,
// all in one write under the whole-file write lock; VELOR_MODE_APPEND appends, any
// other mode writes at the current position. A data record (other than W)
// without portions, or with more than the count column holds, is refused
// with VELOR_ER_INVRECTYPE and nothing is written. VELOR_ER_NORMAL,
// VELOR_ER_LOCKERR, VELOR_ER_POSERR, VELOR_ER_WRITEERR, VELOR_ER_UNLOCKERR,
// VELOR_ER_INVJOBTYPE; only an id clamped to its column is printed.
// The record's portion count is set to the count written in line 1 (1 for
// the header and for W, which carry no portion line).
status_code velor_write_audit(int fd, audit_record* rec, int mode);
