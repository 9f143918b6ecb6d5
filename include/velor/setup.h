// The setup file's node records, the shift file and the holiday file.
//
// A node record is four blank-filled lines (411, 424, 405 and 401 bytes,
// 1641 in all); the record named "DEFAULT" holds the settings every program
// reads. The database password is held in clear in memory only: on disk it
// is 6-bit encoded, and it is never printed or logged.
#pragma once

#include <cstdint>
#include "velor/columns.h"
#include "velor/status.h"
#include "velor/vocabulary.h"

inline constexpr int SETUP_VERSION = 5;
inline constexpr std::size_t SETUP_RECORD_LENGTH = 1641;
// Bytes of clear password: four encoded characters carry three bytes.
inline constexpr std::size_t SETUP_PASSWORD_MAX = VELOR_DB_PASSWORD_LEN / 4 * 3;
static_assert(SETUP_PASSWORD_MAX == 24);
inline constexpr int SETUP_MATCH_NODE = 1;
inline constexpr int SETUP_OPTION_COUNT = 19;

struct setup_node_record {
    std::int8_t deleted;
    std::int8_t release_major;
    std::int8_t release_minor;
    std::int8_t version;
    node_name_field node;
    std::int32_t oracle_frequency;
    db_user_name_field oracle_user;
    db_password_field oracle_password;
    std::int8_t reserved_byte_1;
    std::int8_t reserved_byte_2;
    std::int8_t cxbatch_proj_method;  // 0 none, 1 name, 2 symbol
    float reserved_numbers[10];
    velor_field<VELOR_HEADER_TEXT_LEN> header;
    std::int16_t capacity_interval;  // minutes
    std::int8_t reserved_byte_3;
    std::int32_t reserved_count_1;
    routine_name_field validation_routine;
    velor_field<VELOR_SETUP_RESERVED_TEXT_LEN> reserved_name;
    std::int8_t memory_demand_algorithm;
    velor_field<VELOR_AFFIX_LEN> monprefix;
    velor_field<VELOR_AFFIX_LEN> monsuffix;
    std::int8_t gid_method;        // 1 group file, 2 project gid
    std::int8_t proration_method;  // 1 login, 2 connect, 3 absolute, 4 logout
    char digit_separator;
    char radix_point;
    std::int32_t retry_count;
    path_name_field Xsession_location;
    std::int32_t reserved_counts[3];
    float reserved_rates[4];
    std::int8_t reserved_byte_4;
    // The nineteen option digits, in column order.
    std::int8_t db_absolute_daily;
    std::int8_t db_absolute_shift;
    std::int8_t db_user_grouping;
    std::int8_t option_reserved_4;
    std::int8_t CXbatch_accounting;
    std::int8_t option_reserved_6;
    std::int8_t option_reserved_7;
    std::int8_t option_reserved_8;
    std::int8_t proprietary_software;
    std::int8_t option_reserved_10;
    std::int8_t project_accounting;
    std::int8_t option_reserved_12;
    std::int8_t option_reserved_13;
    std::int8_t clump_support;
    std::int8_t option_reserved_15;
    std::int8_t terminal_by_user;
    std::int8_t user_accounting;
    std::int8_t option_reserved_18;
    std::int8_t option_reserved_19;
    velor_field<VELOR_SETUP_RESERVED_LINE_LEN> reserved_line;
};
static_assert(sizeof(setup_node_record) == 1120);

inline constexpr int SHIFT_VERSION = 1;
inline constexpr std::size_t SHIFT_RECORD_LENGTH = 115;
inline constexpr int SHIFT_PLACEHOLDER_DAY = -1;
inline constexpr int SHIFT_HOLIDAY_DAY = 7;

struct shift_record {
    std::int32_t version;
    shift_name_field shift_name;
    description_field description;
    std::int32_t start;  // seconds since midnight
    std::int32_t day;    // 0 Sunday .. 6 Saturday, 7 holiday, -1 placeholder
    velor_field<VELOR_SHIFT_NODE_LEN> node;
};
static_assert(sizeof(shift_record) == 116);

inline constexpr int HOLIDAY_VERSION = 1;
inline constexpr std::size_t HOLIDAY_RECORD_LENGTH = 45;

struct holiday_record {
    std::int8_t deleted;
    std::int8_t version;
    velor_field<VELOR_DATE_LEN> date;  // yyyymmdd; "00000000" in the placeholder
    description_field description;
};
static_assert(sizeof(holiday_record) == 44);

// Column tables of the shift and holiday rows, for their writers.
extern const velor_columns::layout shift_layout;
extern const velor_columns::layout holiday_layout;

// Reads the next live node record. VELOR_ER_NORMAL, VELOR_ER_EOF (no byte
// left at the start of a record), VELOR_ER_READERR (failed read, a line cut
// short or missing, an unreadable number), VELOR_ER_SCANFERR (a float column
// that does not convert). Prints nothing.
status_code velor_read_setup(int fd, setup_node_record* rec);

// Rewinds and copies the first live record whose node equals rec->node
// (mode 1; other modes find nothing). VELOR_ER_RNF when none; a failed
// rewind is printed with "A_config.sys".
status_code velor_read_eq_setup(int fd, setup_node_record* rec, int mode);

// The next shift row (every row, the placeholder too) and the next holiday
// row (deleted rows too). VELOR_ER_NORMAL, VELOR_ER_EOF, VELOR_ER_READERR.
status_code velor_read_shift(int fd, shift_record* rec);
status_code velor_read_holiday(int fd, holiday_record* rec);

// Writes rec under the whole-file write lock; VELOR_MODE_APPEND appends, any other mode
// writes at the current position. A password whose length is not a multiple
// of 3 is padded with blanks in rec first. MORVG_ER_INVLEN (nothing written)
// for a password longer than SETUP_PASSWORD_MAX. Prints nothing.
status_code velor_write_setup(int fd, setup_node_record* rec, int mode);

// Replaces the record just read (1641 bytes back from the current position).
// Failures are printed with "A_config.sys".
status_code velor_rewrite_setup(int fd, setup_node_record* rec);

// Creates "A_config.sys" with the DEFAULT record of a new file.
status_code velor_create_setup();

// The DEFAULT record of a new setup file.
void velor_new_setup_record(setup_node_record* rec);
