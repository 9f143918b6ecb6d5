/*
 * Keeps type, instance and pid records as fixed 32-byte text lines in one data file, so that a
 * line can be replaced in place. One column table drives both formatting and parsing. Reads move
 * the descriptor forward line by line, and the lookup by key rewinds and repeats that read until a
 * live record matches. A rewrite steps back over the line just read, so it must follow a read on
 * the same descriptor with no seek between. Deletion is a flag in the line: live reads pass over
 * flagged lines, free-slot reads return only those.
 */
#include "velor/dbpid.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/io.h"

namespace {

namespace vc = velor_columns;

// Columns of the 32-byte line; 29-30 stay blank, 31 is the newline.
constexpr vc::column dbpid_columns[] = {
    VCOL_ZINT(dbpid_record, version, 0, 2), VCOL_ZINT(dbpid_record, deleted, 2, 2),
    VCOL_ZINT(dbpid_record, db_type, 4, 2), VCOL_WORD(dbpid_record, instance, 6, VELOR_INSTANCE_NAME_LEN),
    VCOL_ZINT(dbpid_record, pid, 21, 8),
};
constexpr vc::layout dbpid_layout{dbpid_columns, DBPID_LINE_LEN};

// Reads one whole line; VELOR_ER_EOF at the end, VELOR_ER_READERR for a
// failed read or a line cut short.
status_code read_line(int fd, char (&line)[DBPID_LINE_LEN])
{
    const ssize_t got = velor_io::read_exact(fd, line, sizeof line);
    if (got < 0) return VELOR_ER_READERR;
    if (got == 0) return VELOR_ER_EOF;
    if (static_cast<std::size_t>(got) == sizeof line) return VELOR_ER_NORMAL;
    velor_io::damaged_record();
    return VELOR_ER_READERR;
}

// The version and deleted flag are read alone (a free slot is found by its
// flag only), from their own columns of the table.
constexpr const vc::column& version_column = dbpid_columns[0];
constexpr const vc::column& deleted_column = dbpid_columns[1];
// The two columns are picked by index, so reordering the table stops the build here instead of
// reading the wrong column.
static_assert(version_column.member_offset == offsetof(dbpid_record, version));
static_assert(deleted_column.member_offset == offsetof(dbpid_record, deleted));

bool column_int(std::string_view line, const vc::column& c, long long* value)
{
    return vc::get_int(line, c.offset, c.width, value);
}

// An unknown mode matches nothing, so a lookup with one ends in VELOR_ER_RNF unless a read fails
// first.
bool keys_match(const dbpid_record& a, const dbpid_record& b, int mode)
{
    bool same_type = a.db_type == b.db_type;
    bool same_instance = strncmp(a.instance, b.instance, sizeof a.instance) == 0;
    switch (mode) {
    case DBPID_KEY_TYPE: return same_type;
    case DBPID_KEY_INSTANCE: return same_instance;
    case DBPID_KEY_TYPE_INSTANCE: return same_type && same_instance;
    case DBPID_KEY_PID: return a.pid == b.pid;
    default: return false;
    }
}

}  // namespace

// Works on a copy, so the caller's record keeps its full name while the line gets the cut one: "ab
// cd" is written as "ab". The unsigned comparison keeps bytes above 127 from counting as blanks.
void dbrtl_format_dbpid(const dbpid_record& rec, char (&line)[DBPID_LINE_LEN])
{
    dbpid_record clean = rec;
    // The name is read back up to its first blank: keep only what reads back.
    std::size_t n = 0;
    while (n<VELOR_INSTANCE_NAME_LEN&& static_cast<unsigned char>(rec.instance[n])> ' ') ++n;
    velor_copy_text(clean.instance, std::string_view(rec.instance, n));
    std::string text = vc::format_line(&clean, dbpid_layout);
    std::memcpy(line, text.data(), DBPID_LINE_LEN);
}

status_code dbrtl_open_dbpid(int* fd, int flags, mode_t mode)
{
    const std::string dir = velor_data_path("");
    if (velor_open_fd(fd, flags, mode, dir.c_str(), VELOR_FID_DBPID) != VELOR_ER_NORMAL) return VELOR_ER_OPENERR;
    return VELOR_ER_NORMAL;
}

status_code dbrtl_lseek_dbpid(int fd, off_t offset, int whence, off_t* position)
{
    off_t pos = lseek(fd, offset, whence);
    if (pos < 0) return VELOR_ER_POSERR;
    struct stat st {};
    if (fstat(fd, &st) != 0) return VELOR_ER_STATERR;
    // An offset equal to the size passes, which lets a caller stand at the end to append. The
    // descriptor has already moved when this check refuses.
    if (offset > st.st_size) return VELOR_ER_POSERR;
    if (position) *position = pos;
    return VELOR_ER_NORMAL;
}

status_code dbrtl_read_dbpid(int fd, dbpid_record* rec, int mode)
{
    for (;;) {
        char line[DBPID_LINE_LEN];
        status_code st = read_line(fd, line);
        if (st != VELOR_ER_NORMAL) return st;
        std::string_view text(line, sizeof line);
        long long flag = 0, version = 0;
        if (text.back() != '\n' || !column_int(text, deleted_column, &flag) ||
            !column_int(text, version_column, &version)) {
            velor_io::damaged_record();
            return VELOR_ER_READERR;
        }
        bool is_deleted = flag != 0;
        if (mode == DBPID_READ_FREE) {
            if (!is_deleted) continue;
            // Only these two members are filled; the rest of *rec keeps the caller's values, and
            // the line's other columns are not parsed.
            rec->deleted = static_cast<std::int8_t>(flag);
            rec->version = static_cast<std::uint8_t>(version);
            return VELOR_ER_NORMAL;
        }
        if (is_deleted) continue;
        dbpid_record got{};
        if (vc::parse_line(&got, dbpid_layout, text) != VELOR_ER_NORMAL) {
            velor_io::damaged_record();
            return VELOR_ER_READERR;
        }
        *rec = got;
        return VELOR_ER_NORMAL;
    }
}

status_code dbrtl_read_eq_dbpid(int fd, dbpid_record* rec, int mode)
{
    // The search covers the whole file wherever the descriptor stood, and the first match in file
    // order wins.
    if (lseek(fd, 0, SEEK_SET) < 0) return VELOR_ER_POSERR;
    for (;;) {
        dbpid_record got{};
        status_code st = dbrtl_read_dbpid(fd, &got, DBPID_READ_LIVE);
        if (st == VELOR_ER_EOF) return VELOR_ER_RNF;
        if (st != VELOR_ER_NORMAL) return st;
        // *rec is both key and result, so each candidate is read into got and the key survives
        // until a match replaces it.
        if (keys_match(got, *rec, mode)) {
            *rec = got;
            return VELOR_ER_NORMAL;
        }
    }
}

status_code dbrtl_get_dbpid(int fd, dbpid_record* rec, int mode) { return dbrtl_read_eq_dbpid(fd, rec, mode); }

status_code dbrtl_write_dbpid(int fd, const dbpid_record* rec, int mode)
{
    char line[DBPID_LINE_LEN];
    dbrtl_format_dbpid(*rec, line);
    return velor_write_locked(fd, std::string_view(line, sizeof line), mode, DBPID_FILE_NAME, false);
}

status_code dbrtl_rewrite_dbpid(int fd, const dbpid_record* rec)
{
    // After the third line is read the position is 96, and this returns it to 64, where that line
    // starts.
    if (lseek(fd, -static_cast<off_t>(DBPID_LINE_LEN), SEEK_CUR) < 0) return VELOR_ER_POSERR;
    if (dbrtl_write_dbpid(fd, rec, DBPID_WRITE_HERE) != VELOR_ER_NORMAL) return VELOR_ER_WRITEERR;
    return VELOR_ER_NORMAL;
}
