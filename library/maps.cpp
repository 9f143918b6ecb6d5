// Map record files: terminal parameters, image map, queue map, database
// base and user names, application identifiers.
#include "velor/maps.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <unistd.h>

#include "velor/record_lines.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/setup.h"

namespace {

using velor_columns::column;
using velor_columns::layout;

// A terminal row is stored as two lines. Their columns end at 204 and 160, one byte short of each
// length.
constexpr std::size_t TERM_LINE1 = 205, TERM_LINE2 = 161;
// Lookups and row numbers use the total, reads and writes the two parts; if they disagreed, every
// offset after the first row would be wrong.
static_assert(TERM_LINE1 + TERM_LINE2 == TERM_PARAM_RECORD_LENGTH);

// The two numbers after the member are the start column and the width. Each column starts where
// the one before it ends, for example 84 + 64 = 148, so widening one moves all that follow and
// changes the line length.
constexpr column term_line1_columns[] = {
    VCOL_ZINT(term_param_record, version, 0, 2),         VCOL_ZINT(term_param_record, deleted, 2, 2),
    VCOL_WORD(term_param_record, node, 4, 64),           VCOL_WORD(term_param_record, terminal_type, 68, 16),
    VCOL_WORD(term_param_record, terminal_name, 84, 64), VCOL_TRIM(term_param_record, description, 148, 32),
    VCOL_FIXED(term_param_record, factor, 180, 12, 3),   VCOL_FIXED(term_param_record, tp_factor, 192, 12, 3),
};

// Describes element i of the tp_group array: 32 columns of text at column 32 * i, stored at the
// array's offset plus i elements. Element 3 sits at columns 96 to 127.
constexpr column tp_group(std::size_t i)
{
    return column{
        static_cast<std::uint16_t>(32 * i),
        32,
        velor_columns::kind::trim,
        0,
        false,
        static_cast<std::uint16_t>(offsetof(term_param_record, tp_group) + i * sizeof(term_param_record::tp_group[0])),
        sizeof(term_param_record::tp_group[0]),
        nullptr};
}
// Five groups of 32 fill columns 0 to 159. Another group would need a longer TERM_LINE2 and with
// it a new record length.
constexpr column term_line2_columns[] = {tp_group(0), tp_group(1), tp_group(2), tp_group(3), tp_group(4)};

constexpr column image_columns[] = {
    VCOL_ZINT(image_map_record, version, 0, 2),
    VCOL_ZINT(image_map_record, deleted, 2, 2),
    VCOL_WORD(image_map_record, image_name, 4, 10),
    VCOL_WORD(image_map_record, package_name, 14, 32),
};

// The type takes the single column 4, so the name starts at 5. Batch rows carry 'B', print rows
// 'P' and the header 'H'.
constexpr column queue_columns[] = {
    VCOL_ZINT(queue_map_record, version, 0, 2),
    VCOL_ZINT(queue_map_record, deleted, 2, 2),
    VCOL_CHAR(queue_map_record, queue_type, 4),
    VCOL_WORD(queue_map_record, queue_name, 5, 32),
};

constexpr column odb_base_columns[] = {
    VCOL_ZINT(odb_base_record, version, 0, 2),
    VCOL_ZINT(odb_base_record, deleted, 2, 2),
    VCOL_WORD(odb_base_record, base_name, 4, 64),
    VCOL_TRIM(odb_base_record, base_note, 68, 32),
};

constexpr column odb_user_columns[] = {
    VCOL_ZINT(odb_user_record, version, 0, 2),
    VCOL_ZINT(odb_user_record, deleted, 2, 2),
    VCOL_WORD(odb_user_record, db_user_name, 4, 30),
    VCOL_TRIM(odb_user_record, user_note, 34, 32),
};

// The name is read from columns 2-65; columns 66 and 67 stay blank, since
// a name holds at most 64 characters.
constexpr column app_id_columns[] = {
    VCOL_ZINT(app_id_record, version, 0, 2),
    VCOL_WORD(app_id_record, app_name, 2, 64),
};

// Each layout pairs a column table with its line length. The terminal row alone needs two; for the
// others the line is the whole record.
constexpr layout term_line1{term_line1_columns, TERM_LINE1};
constexpr layout term_line2{term_line2_columns, TERM_LINE2};
constexpr layout image_layout{image_columns, IMAGE_MAP_RECORD_LENGTH};
constexpr layout queue_layout{queue_columns, QUEUE_MAP_RECORD_LENGTH};
constexpr layout odb_base_layout{odb_base_columns, ODB_BASE_RECORD_LENGTH};
constexpr layout odb_user_layout{odb_user_columns, ODB_USER_RECORD_LENGTH};
constexpr layout app_id_layout{app_id_columns, APP_ID_RECORD_LENGTH};

// Reads one row of one line into rec.
// Damage is named here, so that no caller fails without a word.
template <typename R>
status_code read_row(int fd, R* rec, const layout& lay, const char* name)
{
    // The line is read and parsed in full before *rec changes, so a failed call leaves the
    // caller's record as it was.
    std::string line;
    status_code st = velor_records::read_line(fd, line, lay.length, true);
    if (st != VELOR_ER_NORMAL) return velor_records::name_failed_read(fd, name, lay.length, st);
    // Starts from zeros, so members without a column have a known value.
    R row{};
    if (velor_records::parse(&row, lay, line) != VELOR_ER_NORMAL)
        return velor_records::name_failed_read(fd, name, lay.length, VELOR_ER_READERR, true);
    *rec = row;
    return VELOR_ER_NORMAL;
}

template <typename R>
status_code write_row(int fd, const R* rec, const layout& lay, int mode, const char* name)
{
    // Formats the record to text and passes it on in one piece; mode decides where it goes and is
    // not looked at here.
    return velor_write_locked(fd, velor_records::format(rec, lay), mode, name, true);
}

// Creates the file exclusively with its header row.
template <typename R>
status_code create_with(data_file_id id, const char* name, const R& header, status_code (*writer)(int, const R*, int))
{
    // The file is new, so the header is written in place at its start and becomes row 0. The
    // writer is the ordinary one for the record type, so the header has the same layout as the
    // rows after it.
    return velor_create_record_file(id, name, false, [&](int fd) { return writer(fd, &header, VELOR_MODE_IN_PLACE); });
}

std::size_t row_length(int row_type)
{
    switch (row_type) {
    case VELOR_ROW_SHIFT: return SHIFT_RECORD_LENGTH;
    case VELOR_ROW_TERM_PARAM: return TERM_PARAM_RECORD_LENGTH;
    case VELOR_ROW_QUEUE_MAP: return QUEUE_MAP_RECORD_LENGTH;
    case VELOR_ROW_IMAGE_MAP: return IMAGE_MAP_RECORD_LENGTH;
    case VELOR_ROW_ODB_BASE: return ODB_BASE_RECORD_LENGTH;
    case VELOR_ROW_ODB_USER: return ODB_USER_RECORD_LENGTH;
    case VELOR_ROW_APP_ID: return APP_ID_RECORD_LENGTH;
    // Zero marks an unknown row type. Both converters below must test for it before they go on,
    // since row_of() divides by the length.
    default: return 0;
    }
}

bool row_of(off_t offset, std::size_t length, std::int32_t* row)
{
    const off_t len = static_cast<off_t>(length);
    // Only the exact start of a row counts, and the row number must fit 32 bits. With a length of
    // 366, offset 732 is row 2 while 733 is refused; *row is then left alone.
    if (offset % len != 0 || offset / len > std::numeric_limits<std::int32_t>::max()) return false;
    *row = static_cast<std::int32_t>(offset / len);
    return true;
}

}  // namespace

status_code velor_read_term_param(int fd, term_param_record* rec)
{
    using velor_records::name_failed_read;
    constexpr const char* name = "A_term_par.sys";
    std::string line;
    status_code st = velor_records::read_line(fd, line, TERM_LINE1, true);
    // Failures in either line are reported with the length of the whole record, not of the one
    // line, since the two lines make up one row.
    if (st != VELOR_ER_NORMAL) return name_failed_read(fd, name, TERM_PARAM_RECORD_LENGTH, st);
    term_param_record row{};
    if (velor_records::parse(&row, term_line1, line) != VELOR_ER_NORMAL)
        return name_failed_read(fd, name, TERM_PARAM_RECORD_LENGTH, VELOR_ER_READERR, true);
    // The flag is true where a new row begins and false here, in the middle of one. Both lines are
    // parsed into the same row, which is copied to *rec only after the second has passed.
    if ((st = velor_records::read_line(fd, line, TERM_LINE2, false)) != VELOR_ER_NORMAL)
        return name_failed_read(fd, name, TERM_PARAM_RECORD_LENGTH, st);
    if (velor_records::parse(&row, term_line2, line) != VELOR_ER_NORMAL)
        return name_failed_read(fd, name, TERM_PARAM_RECORD_LENGTH, VELOR_ER_READERR, true);
    *rec = row;
    return VELOR_ER_NORMAL;
}

status_code velor_read_image_map(int fd, image_map_record* rec)
{
    return read_row(fd, rec, image_layout, "A_imgmap.sys");
}
status_code velor_read_queue_map(int fd, queue_map_record* rec)
{
    return read_row(fd, rec, queue_layout, "A_queuemap.sys");
}
status_code velor_read_odb_base(int fd, odb_base_record* rec)
{
    return read_row(fd, rec, odb_base_layout, "A_odb_base.sys");
}
status_code velor_read_odb_user(int fd, odb_user_record* rec)
{
    return read_row(fd, rec, odb_user_layout, "A_odb_user.sys");
}
status_code velor_read_app_id(int fd, app_id_record* rec) { return read_row(fd, rec, app_id_layout, "A_app_id.sys"); }

status_code velor_write_term_param(int fd, const term_param_record* rec, int mode)
{
    // Both lines are joined and handed over in one call, so a row is never passed on as two
    // separate writes.
    std::string record = velor_records::format(rec, term_line1);
    record += velor_records::format(rec, term_line2);
    return velor_write_locked(fd, record, mode, "A_term_par.sys", true);
}

status_code velor_write_image_map(int fd, const image_map_record* rec, int mode)
{
    return write_row(fd, rec, image_layout, mode, "A_imgmap.sys");
}

status_code velor_write_queue_map(int fd, const queue_map_record* rec, int mode)
{
    return write_row(fd, rec, queue_layout, mode, "A_queuemap.sys");
}

status_code velor_write_odb_base(int fd, const odb_base_record* rec, int mode)
{
    return write_row(fd, rec, odb_base_layout, mode, "A_odb_base.sys");
}

status_code velor_write_odb_user(int fd, const odb_user_record* rec, int mode)
{
    return write_row(fd, rec, odb_user_layout, mode, "A_odb_user.sys");
}

status_code velor_write_app_id(int fd, const app_id_record* rec, int mode)
{
    return write_row(fd, rec, app_id_layout, mode, "A_app_id.sys");
}

// Clears the whole record before filling it, so *rec may be uninitialised on entry. The groups and
// the description stay empty and the row is not marked deleted; both factors are 1, not 0.
void velor_default_term_param(term_param_record* rec)
{
    *rec = term_param_record{};
    rec->version = TERM_PARAM_VERSION;
    velor_copy_text(rec->node, "DEFAULT");
    velor_copy_text(rec->terminal_type, "UNUSED");
    velor_copy_text(rec->terminal_name, "DEFAULT");
    rec->factor = 1.0f;
    rec->tp_factor = 1.0f;
}

status_code velor_create_term_param()
{
    // Needs no initialiser, because velor_default_term_param() assigns every member.
    term_param_record header;
    velor_default_term_param(&header);
    return create_with(VELOR_FID_TERM_PAR_NOCHECK, "A_term_par.sys", header, velor_write_term_param);
}

status_code velor_create_queue_map()
{
    queue_map_record header{};
    header.version = MAP_VERSION;
    // A type that is neither 'B' nor 'P' keeps the header out of queue searches, so its name can
    // stay empty.
    header.queue_type = 'H';
    return create_with(VELOR_FID_QUEUEMAP_NOCHECK, "A_queuemap.sys", header, velor_write_queue_map);
}

status_code velor_create_odb_base()
{
    odb_base_record header{};
    header.version = MAP_VERSION;
    // The header is a live row with a real name, so a search for the base "DEFAULT" can return it
    // at offset 0.
    velor_copy_text(header.base_name, "DEFAULT");
    return create_with(VELOR_FID_ODB_BASE_NOCHECK, "A_odb_base.sys", header, velor_write_odb_base);
}

status_code velor_create_odb_user()
{
    odb_user_record header{};
    header.version = MAP_VERSION;
    velor_copy_text(header.db_user_name, "DEFAULT");
    return create_with(VELOR_FID_ODB_USER_NOCHECK, "A_odb_user.sys", header, velor_write_odb_user);
}

status_code velor_create_app_id()
{
    // This record type has no deleted column, and the header's name is left empty.
    app_id_record header{};
    header.version = MAP_VERSION;
    return create_with(VELOR_FID_APP_ID_NOCHECK, "A_app_id.sys", header, velor_write_app_id);
}

// Turns the byte offset of a row, such as the velor_get_ functions return, into a row number
// counted from 0; the header is row 0. An offset inside a row gives VELOR_ER_INVOFFSET. old_layout
// matters only for terminal rows.
status_code velor_offset_to_row(off_t offset, std::int32_t* row, int row_type, int old_layout)
{
    const std::size_t length = row_length(row_type);
    if (length == 0 || offset < 0) return VELOR_ER_INVOFFSET;
    if (row_type == VELOR_ROW_TERM_PARAM) {
        // Unless old_layout is 1, the present length is tried first and the old one only if the
        // offset does not fit it. An offset that is a multiple of both, such as 0, is therefore
        // read in the present layout, and the caller is not told which length was used.
        if (old_layout != 1 && row_of(offset, TERM_PARAM_RECORD_LENGTH, row)) return VELOR_ER_NORMAL;
        return row_of(offset, TERM_PARAM_OLD_RECORD_LENGTH, row) ? VELOR_ER_NORMAL : VELOR_ER_INVOFFSET;
    }
    return row_of(offset, length, row) ? VELOR_ER_NORMAL : VELOR_ER_INVOFFSET;
}

// The reverse of velor_offset_to_row() for the present layouts only: terminal row 2 gives 2 * 366
// = 732. Whether the file reaches that far is not checked. Both factors are widened to off_t
// first, so the product is not worked out in 32-bit row arithmetic.
status_code velor_row_to_offset(std::int32_t row, off_t* offset, int row_type)
{
    const std::size_t length = row_length(row_type);
    if (length == 0 || row < 0) return VELOR_ER_INVOFFSET;
    *offset = static_cast<off_t>(row) * static_cast<off_t>(length);
    return VELOR_ER_NORMAL;
}
