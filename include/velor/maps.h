// Map record files: each name's fixed row number and its attributes.
//
// A name's row is its record's offset divided by the file's record length;
// row 0 is the header row the creator writes. Rows are only appended and
// deleted in place, so a row stays a name's identity.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include "velor/status.h"
#include "velor/vocabulary.h"

// Row types of velor_offset_to_row and velor_row_to_offset.
inline constexpr int VELOR_ROW_SHIFT = 1;
inline constexpr int VELOR_ROW_TERM_PARAM = 2;
inline constexpr int VELOR_ROW_QUEUE_MAP = 3;
inline constexpr int VELOR_ROW_IMAGE_MAP = 4;
inline constexpr int VELOR_ROW_ODB_BASE = 5;
inline constexpr int VELOR_ROW_ODB_USER = 6;
inline constexpr int VELOR_ROW_APP_ID = 7;

inline constexpr std::size_t TERM_PARAM_RECORD_LENGTH = 366;
inline constexpr std::size_t TERM_PARAM_OLD_RECORD_LENGTH = 314;
inline constexpr std::size_t IMAGE_MAP_RECORD_LENGTH = 47;
inline constexpr std::size_t QUEUE_MAP_RECORD_LENGTH = 38;
inline constexpr std::size_t ODB_BASE_RECORD_LENGTH = 101;
inline constexpr std::size_t ODB_USER_RECORD_LENGTH = 67;
inline constexpr std::size_t APP_ID_RECORD_LENGTH = 69;

inline constexpr int TERM_PARAM_VERSION = 2;
inline constexpr int MAP_VERSION = 1;  // the other map files
inline constexpr int TP_GROUPS = 5;

struct term_param_record {
    std::int8_t deleted;
    std::int16_t version;
    node_name_field node;
    terminal_type_field terminal_type;
    terminal_name_field terminal_name;
    description_field description;
    float factor;
    float tp_factor;
    terminal_group_field tp_group[TP_GROUPS];
};
static_assert(sizeof(term_param_record) == 360);

struct image_map_record {
    std::int8_t deleted;
    std::int16_t version;
    image_name_field image_name;
    package_name_field package_name;
};
static_assert(sizeof(image_map_record) == 48);

// queue_type: 'B' batch queue, 'P' print queue, 'H' the header row.
struct queue_map_record {
    std::int8_t deleted;
    std::int16_t version;
    char queue_type;
    queue_name_field queue_name;
};
static_assert(sizeof(queue_map_record) == 38);

struct odb_base_record {
    std::int8_t deleted;
    std::int16_t version;
    base_name_field base_name;
    map_note_field base_note;
};
static_assert(sizeof(odb_base_record) == 102);

struct odb_user_record {
    std::int8_t deleted;
    std::int16_t version;
    db_user_name_field db_user_name;
    map_note_field user_note;
};
static_assert(sizeof(odb_user_record) == 68);

struct app_id_record {
    std::int16_t version;
    app_name_field app_name;
};
static_assert(sizeof(app_id_record) == 68);

// Readers: the next row at the current position, deleted rows included.
// VELOR_ER_NORMAL, VELOR_ER_EOF (no byte left), VELOR_ER_READERR (failed
// read, a row cut short, an unreadable number). Print nothing.
status_code velor_read_term_param(int fd, term_param_record* rec);
status_code velor_read_image_map(int fd, image_map_record* rec);
status_code velor_read_queue_map(int fd, queue_map_record* rec);
status_code velor_read_odb_base(int fd, odb_base_record* rec);
status_code velor_read_odb_user(int fd, odb_user_record* rec);
status_code velor_read_app_id(int fd, app_id_record* rec);

// Writers: VELOR_MODE_APPEND appends, any other mode writes at the current position,
// under the whole-file write lock; each failure is printed with the file name.
status_code velor_write_term_param(int fd, const term_param_record* rec, int mode);
status_code velor_write_image_map(int fd, const image_map_record* rec, int mode);
status_code velor_write_queue_map(int fd, const queue_map_record* rec, int mode);
status_code velor_write_odb_base(int fd, const odb_base_record* rec, int mode);
status_code velor_write_odb_user(int fd, const odb_user_record* rec, int mode);
status_code velor_write_app_id(int fd, const app_id_record* rec, int mode);

// Creators: make the missing file exclusively (mode 0600) with its header
// row. VELOR_ER_CREATE (printed) when it cannot be created; an existing file
// is left untouched.
status_code velor_create_term_param();
status_code velor_create_queue_map();
status_code velor_create_odb_base();
status_code velor_create_odb_user();
status_code velor_create_app_id();

// The header rows the creators write (the DEFAULT terminal, the 'H' queue
// row, the DEFAULT database base and user, the empty application name).
void velor_default_term_param(term_param_record* rec);

// Row from a byte offset: the offset must be a non-negative exact multiple
// of the row type's record length. For terminal parameters the older
// 314-byte layout is used alone with old_layout 1, else tried after 366.
// VELOR_ER_INVOFFSET otherwise (not printed).
status_code velor_offset_to_row(off_t offset, std::int32_t* row, int row_type, int old_layout);

// Byte offset of a row: row times the record length. VELOR_ER_INVOFFSET
// (offset left unchanged, not printed) for a row type outside 1..7 or a
// negative row.
status_code velor_row_to_offset(std::int32_t row, off_t* offset, int row_type);
