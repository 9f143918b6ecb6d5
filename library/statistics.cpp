/*
 * Reads, writes and looks up statistics records, which take one line for an 'H' header and four
 * fixed-width lines for a job record. Compile-time column tables describe the lines, and the
 * reader and the writer both work from them. Lookups by key go through a process-wide tree of
 * record offsets, built on the first such lookup and extended once the file has grown. Writing
 * does not touch the tree, so an entry is trusted only after the record it points to has been read
 * again and compared. Lookups by user or project read the file in order instead.
 */
#include "velor/statistics.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>
#include "velor/record_lines.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/statistics_stream.h"
#include "column_reader.h"

namespace {

using velor_columns::column;
using velor_columns::layout;
using R = statistics_record;

// The header line and the first line of a job record share this length, because
// velor_read_statistics has to read a line before its first character tells which of the two it
// is.
constexpr std::size_t LINE1_LEN = 324;
constexpr std::size_t LINE2_LEN = 230;
constexpr std::size_t VALUE_LEN = 289;
// The largest number that fits the five-digit uid and gid columns. The writer's report and the
// index key both use it, so they must change together with the width of those columns.
constexpr long long ID_COLUMN_MAX = 99999;

constexpr column header_columns[] = {
    VCOL_CHAR(R, type, 0),
    VCOL_ZINT(R, version, 1, 2),
    VCOL_ZINT(R, deleted, 3, 2),
    VCOL_TRIM(R, period_start, 5, 14),
    VCOL_TRIM(R, period_end, 19, 14),
};
constexpr layout header_layout{header_columns, LINE1_LEN,
                               &velor_columns::read_line<header_columns, std::size(header_columns), LINE1_LEN>,
                               &velor_columns::line_as_written<header_columns, std::size(header_columns), LINE1_LEN>};

// The third argument is the offset and the fourth the width, and each column starts where the one
// before it ends: user covers 197 to 228 and queue_row starts at 229. Widening a column therefore
// moves all the later ones and changes the file format.
constexpr column line1_columns[] = {
    VCOL_CHAR(R, type, 0),
    VCOL_ZINT(R, version, 1, 2),
    VCOL_ZINT(R, deleted, 3, 2),
    VCOL_WORD(R, reserved_name_1, 5, 16),
    VCOL_WORD(R, reserved_name_2, 21, 16),
    VCOL_WORD(R, node, 37, 64),
    VCOL_WORD(R, project, 101, 96),
    VCOL_WORD(R, user, 197, 32),
    VCOL_INT(R, queue_row, 229, 12),
    VCOL_INT(R, package_row, 241, 12),
    VCOL_INT(R, reserved_row, 253, 12),
    VCOL_INT(R, shift_row, 265, 12),
    VCOL_INT(R, terminal_row, 277, 12),
    VCOL_TRIM(R, full_name, 289, 32),
};
constexpr layout line1_layout{line1_columns, LINE1_LEN,
                              &velor_columns::read_line<line1_columns, std::size(line1_columns), LINE1_LEN>,
                              &velor_columns::line_as_written<line1_columns, std::size(line1_columns), LINE1_LEN>};

constexpr column user_columns[] = {
    VCOL_ZINT(R, uid, 0, 5),
    VCOL_TRIM(R, user_grp1, 5, 32),
    VCOL_TRIM(R, user_grp2, 37, 32),
    VCOL_TRIM(R, user_grp3, 69, 32),
    VCOL_TRIM(R, user_grp4, 101, 32),
    VCOL_TRIM(R, user_grp5, 133, 32),
    VCOL_TRIM(R, user_description, 165, 32),
    VCOL_TRIM(R, user_cost_center, 197, 32),
};
constexpr layout user_layout{user_columns, LINE2_LEN,
                             &velor_columns::read_line<user_columns, std::size(user_columns), LINE2_LEN>,
                             &velor_columns::line_as_written<user_columns, std::size(user_columns), LINE2_LEN>};

constexpr column project_columns[] = {
    VCOL_ZINT(R, gid, 0, 5),
    VCOL_TRIM(R, proj_grp1, 5, 32),
    VCOL_TRIM(R, proj_grp2, 37, 32),
    VCOL_TRIM(R, proj_grp3, 69, 32),
    VCOL_TRIM(R, proj_grp4, 101, 32),
    VCOL_TRIM(R, proj_grp5, 133, 32),
    VCOL_TRIM(R, proj_description, 165, 32),
    VCOL_TRIM(R, proj_cost_center, 197, 32),
};
constexpr layout project_layout{
    project_columns, LINE2_LEN, &velor_columns::read_line<project_columns, std::size(project_columns), LINE2_LEN>,
    &velor_columns::line_as_written<project_columns, std::size(project_columns), LINE2_LEN>};

// The value line of each job type: its counter block from offset 0, and
// for storage records the storage group after the one value.
struct value_line {
    // One element more than the counter slots, so that a storage type can add its storage group
    // even if its counters were to use every slot.
    std::array<column, VELOR_COUNTER_SLOTS + 1> columns;
    std::size_t count;
};

// Built in the order of velor_job_types, so the index of a job type there also finds its entry
// here and in value_layouts.
constexpr std::array<value_line, VELOR_JOB_TYPE_COUNT> value_lines = [] {
    std::array<value_line, VELOR_JOB_TYPE_COUNT> lines{};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const velor_job_type& jt = velor_job_types[i];
        value_line& line = lines[i];
        line.count = velor_counter_columns(jt, 0, offsetof(R, counters), line.columns.data());
        // Offset 12 lies directly behind a single 12-wide value, so this works only for storage
        // types that have one counter.
        if (jt.flags & VELOR_JT_STORAGE) line.columns[line.count++] = VCOL_TRIM(R, storage_group, 12, 32);
    }
    return lines;
}();

// Each value line with its compiled reader.
template <std::size_t... I>
constexpr std::array<layout, VELOR_JOB_TYPE_COUNT> compiled_value_layouts(std::index_sequence<I...>)
{
    // The reader templates take the columns and their count as template arguments, which must be
    // constants. That is why a pack expansion over the indexes builds this table and not a loop.
    // The spans point into value_lines, which has static storage and so outlives them.
    return {layout{std::span<const column>(value_lines[I].columns.data(), value_lines[I].count), VALUE_LEN,
                   &velor_columns::read_line<value_lines[I].columns, value_lines[I].count, VALUE_LEN>,
                   &velor_columns::line_as_written<value_lines[I].columns, value_lines[I].count, VALUE_LEN>}...};
}
constexpr auto value_layouts = compiled_value_layouts(std::make_index_sequence<VELOR_JOB_TYPE_COUNT>{});

// Gives nullptr for a character that is no job type. velor_read_statistics and
// velor_write_statistics use the result unchecked, which holds only because they reject unknown
// types and branch off 'H' beforehand.
const layout* value_layout(char type)
{
    const velor_job_type* jt = velor_job_type_of(type);
    return jt == nullptr ? nullptr : &value_layouts[velor_job_type_index(*jt)];
}

// Prints that an id did not fit its five-digit column and was written as
// the column's largest value.
void report_clamped_id(const char* what, std::uint32_t id, const char* user)
{
    std::string text = std::string(what) + " " + std::to_string(id) + " of user " + user + " written as " +
                       std::to_string(ID_COLUMN_MAX);
    velor_type_error_message(VELOR_ER_NUMERIC, text);
}

// The index: process-wide, for the one statistics file a process looks up.
struct key_index {
    stat_index_tree tree;
    std::int64_t indexed = -1;  // offset up to which the file is indexed; -1 nothing yet
};
// The index does not remember which file it was built from. Before looking up keys in a different
// file, a caller has to pass VELOR_STAT_FREE_INDEX to velor_read_eq_statistics, or the old offsets
// would be applied to the new file.
key_index& the_index()
{
    static key_index index;
    return index;
}

// Both parts go together: an empty tree with an old offset would make find_by_key index only the
// tail of the file and miss the records before it.
void reset_index()
{
    velor_free_stat_index(the_index().tree);
    the_index().indexed = -1;
}

// Compares the built keys and not the fields, so that a record in memory equals its form on disk.
// A uid of 120000 matches the 99999 that was read back for it.
bool same_key(const statistics_record& a, const statistics_record& b)
{
    stat_index_key ka{}, kb{};
    velor_init_stat_index(&ka, &a);
    velor_init_stat_index(&kb, &b);
    return ka == kb;
}

// Whether the record at offset is still a live data record of the key of
// rec: VELOR_ER_NORMAL when it is, VELOR_ER_RNF when not, else the failure.
// Moves the file position.
status_code live_record_of_key_at(int fd, std::int64_t offset, const statistics_record& rec)
{
    // 0 is what velor_find_stat_index gives for a key it does not have.
    if (offset <= 0) return VELOR_ER_RNF;
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return VELOR_ER_POSERR;
    statistics_record r = rec;
    status_code s = velor_read_statistics(fd, &r);
    if (s != VELOR_ER_NORMAL) return s;
    return r.type != 'H' && r.deleted == 0 && same_key(r, rec) ? VELOR_ER_NORMAL : VELOR_ER_RNF;
}

// Indexes every live data record from offset start to the end of the file.
// Any failure resets the whole index, so that the next lookup builds it
// again from the start instead of meeting its own entries twice.
status_code index_from(int fd, std::int64_t start)
{
    key_index& index = the_index();
    if (::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) {
        reset_index();
        return VELOR_ER_POSERR;
    }
    // offset is the start of the record about to be read and next is its end, so the tree gets the
    // position from which the whole record can be read again.
    std::int64_t offset = start;
    for (;;) {
        statistics_record r{};
        status_code s = velor_read_statistics(fd, &r);
        // The loop ends normally here. offset then stands behind the last record read, which is
        // where a later call continues once records have been appended.
        if (s == VELOR_ER_EOF) break;
        if (s != VELOR_ER_NORMAL) {
            reset_index();
            return s;
        }
        off_t next = ::lseek(fd, 0, SEEK_CUR);
        if (next < 0) {
            reset_index();
            return VELOR_ER_POSERR;
        }
        if (r.type != 'H' && r.deleted == 0) {
            stat_index_key key{};
            velor_init_stat_index(&key, &r);
            // A false result can also mean that memory ran out. The lookup then gives 0, the live
            // check answers VELOR_ER_RNF, and the assignment below tries the insertion again; if
            // that throws, velor_read_eq_statistics catches it and resets the index.
            if (!velor_add_index(index.tree, key, offset)) {
                // The key is indexed already. Two live records of it are a
                // duplicate; an entry whose record has been deleted since it
                // was indexed gives way to the new record.
                s = live_record_of_key_at(fd, velor_find_stat_index(index.tree, key), r);
                if (s != VELOR_ER_RNF) {
                    reset_index();
                    return s == VELOR_ER_NORMAL ? VELOR_ER_STINXERR : s;
                }
                index.tree[key] = offset;
                // The live check has moved the file position to the older record, so it must be
                // put back before the loop reads on.
                if (::lseek(fd, next, SEEK_SET) < 0) {
                    reset_index();
                    return VELOR_ER_POSERR;
                }
            }
        }
        offset = next;
    }
    index.indexed = offset;
    return VELOR_ER_NORMAL;
}

// Reads the indexed record at offset: NORMAL with it in *found when it is
// still live and of the key, RNF when not (its entry is dropped), else the
// failure.
status_code read_indexed(int fd, std::int64_t offset, const statistics_record& wanted, const stat_index_key& key,
                         statistics_record* found)
{
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return VELOR_ER_POSERR;
    // find_by_key passes the same record as wanted and as found. Reading into a copy keeps the
    // wanted key intact for the comparison and leaves the caller's record unchanged unless the
    // lookup succeeds.
    statistics_record r = wanted;
    status_code s = velor_read_statistics(fd, &r);
    if (s != VELOR_ER_NORMAL) return s;
    if (r.type == 'H' || r.deleted != 0 || !same_key(r, wanted)) {
        // With the stale entry gone, a newer record of the same key can be added by index_from
        // without a conflict.
        the_index().tree.erase(key);
        return VELOR_ER_RNF;
    }
    *found = r;
    // The file position is now directly behind the record found.
    return VELOR_ER_NORMAL;
}

// Makes up to two passes. The first asks the index as it stands; if that fails and the file has
// grown past the indexed part, the new tail is indexed and the second pass asks again. A record
// that was deleted and then appended anew is found this way: its old entry is dropped in the first
// pass and the new one is met in the second.
status_code find_by_key(int fd, statistics_record* rec)
{
    key_index& index = the_index();
    if (index.indexed < 0) {
        status_code s = index_from(fd, 0);
        if (s != VELOR_ER_NORMAL) return s;
    }
    stat_index_key key{};
    velor_init_stat_index(&key, rec);
    for (int pass = 0; pass < 2; ++pass) {
        std::int64_t offset = velor_find_stat_index(index.tree, key);
        if (offset > 0) {
            status_code s = read_indexed(fd, offset, *rec, key, rec);
            if (s != VELOR_ER_RNF) return s;
        }
        if (pass == 1) break;
        off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) return VELOR_ER_POSERR;
        // Nothing has been appended since the last indexing, so a second pass could not find more.
        // The file position stays at the end, as it does after the last return below.
        if (end <= index.indexed) return VELOR_ER_RNF;
        status_code s = index_from(fd, index.indexed);
        if (s != VELOR_ER_NORMAL) return s;
    }
    if (::lseek(fd, 0, SEEK_END) < 0) return VELOR_ER_POSERR;
    return VELOR_ER_RNF;
}

// Only a rewind of 1 starts at the beginning; other values continue from the current position, so
// repeated calls step through all the records of one user or project. A mode that is neither of
// the two matches nothing and reads on to the end, giving VELOR_ER_RNF.
status_code find_sequential(int fd, statistics_record* rec, int mode, int rewind)
{
    if (rewind == 1 && ::lseek(fd, 0, SEEK_SET) < 0) return VELOR_ER_POSERR;
    for (;;) {
        // Each record is read into a copy, because rec still holds the user or project being
        // searched for.
        statistics_record r = *rec;
        status_code s = velor_read_statistics(fd, &r);
        if (s == VELOR_ER_EOF) return VELOR_ER_RNF;
        if (s != VELOR_ER_NORMAL) return s;
        if (r.type == 'H' || r.deleted != 0) continue;
        bool match = false;
        if (mode == VELOR_STAT_FIND_USER)
            match = velor_field_view(r.user) == velor_field_view(rec->user);
        else if (mode == VELOR_STAT_FIND_PROJECT)
            match = velor_field_view(r.project) == velor_field_view(rec->project);
        if (match) {
            *rec = r;
            return VELOR_ER_NORMAL;
        }
    }
}

// Key text as the reader gives it back: up to the first blank, at most width.
void put_key_word(char*& at, const char* text, std::size_t cap, std::size_t width)
{
    // The text is cut to width, but at moves on by width + 1 whatever its length, so each part of
    // the key has a fixed place. With a width of 16, "ab" writes three bytes and moves on by 17;
    // the other 14 keep the blanks of the initial fill.
    std::size_t n = 0;
    while (n < cap && n < width && text[n] != '\0' && text[n] != ' ' && text[n] != '\n') ++n;
    std::memcpy(at, text, n);
    at[n] = '\0';
    at += width + 1;
}

// Most significant byte first, written as one word (every lookup of a
// held record builds a key).
void put_key_u32(char*& at, std::uint32_t v)
{
    // For example, 258 becomes the bytes 0, 0, 1, 2 on every machine, whatever its own byte order.
    const unsigned char bytes[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                    static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    std::memcpy(at, bytes, sizeof bytes);
    at += sizeof bytes;
}

}  // namespace

int velor_stat_counter_slots(char type)
{
    const velor_job_type* jt = velor_job_type_of(type);
    return jt == nullptr ? 0 : jt->slots;
}

// The slot is checked against the type's own number of slots, so a caller can count up from 0
// until it gets nullptr.
const char* velor_counter_slot_name(char type, int slot)
{
    const velor_job_type* jt = velor_job_type_of(type);
    if (jt == nullptr || slot < 0 || slot >= jt->slots) return nullptr;
    return velor_rate_name(*jt, slot);
}

// The header letter is tested by itself because it has no entry of its own to supply counters or a
// value line.
bool velor_is_stat_type(char type) { return type == 'H' || velor_job_type_of(type) != nullptr; }

// For a null record or a type without counters, out is left as it was, so the caller should set it
// beforehand.
void velor_stat_counters_as_read(const statistics_record* rec, float* out)
{
    if (const velor_job_type* jt = rec == nullptr ? nullptr : velor_job_type_of(rec->type))
        velor_counters_as_read(*jt, rec->counters, out);
}

status_code velor_create_statistics(int which, int truncate)
{
    const char* name = which == VELOR_STAT_DAT ? "A_stat.dat" : "A_stat.sys";
    const data_file_id id = which == VELOR_STAT_DAT ? VELOR_FID_STAT_DAT_NOCHECK : VELOR_FID_STAT_SYS_NOCHECK;
    // The header takes the start of the new file, so no job record has offset 0 and the index can
    // use 0 for a missing key.
    return velor_create_record_file(id, name, truncate != 0, [](int fd) {
        statistics_record header{};
        header.type = 'H';
        header.version = VELOR_STAT_VERSION;
        header.deleted = 0;
        const char* today = velor_julian_date(std::time(nullptr));
        std::memcpy(header.period_start, today, 8);
        // Seven bytes are the six digits and their terminating zero. Behind the eight characters
        // of the date they fill the 14-wide column, and the period runs from the first to the last
        // second of today.
        std::memcpy(header.period_start + 8, "000000", 7);
        std::memcpy(header.period_end, today, 8);
        std::memcpy(header.period_end + 8, "235959", 7);
        return velor_write_statistics(fd, &header, VELOR_MODE_IN_PLACE);
    });
}

// Reads one record from the current position and leaves the position behind it. *rec changes only
// when all the lines have been read and parsed; after a failure the position may be in the middle
// of a record, so a caller has to seek before reading again.
status_code velor_read_statistics(int fd, statistics_record* rec)
{
    using velor_records::as_read_status;
    using velor_records::read_line;
    std::string line;
    status_code s = read_line(fd, line, LINE1_LEN, true);
    if (s != VELOR_ER_NORMAL) return s;
    // The type is checked before any layout is chosen, since value_layout has none for an unknown
    // letter and the table below dereferences its result.
    const char type = line[0];
    if (!velor_is_stat_type(type)) return VELOR_ER_INVJOBTYPE;

    statistics_record r = *rec;
    if (type == 'H') {
        s = as_read_status(velor_columns::parse_line(&r, header_layout, line));
        if (s == VELOR_ER_NORMAL) *rec = r;
        return s;
    }
    s = as_read_status(velor_columns::parse_line(&r, line1_layout, line));
    if (s != VELOR_ER_NORMAL) return s;
    struct part {
        const layout* lay;
        std::size_t length;
    };
    // The order here is the order of the lines on disk and must stay the same as that of the
    // append_line calls in velor_write_statistics.
    const part rest[] = {{&user_layout, LINE2_LEN}, {&project_layout, LINE2_LEN}, {value_layout(type), VALUE_LEN}};
    for (const part& p : rest) {
        s = read_line(fd, line, p.length, false);
        if (s != VELOR_ER_NORMAL) return s;
        s = as_read_status(velor_columns::parse_line(&r, *p.lay, line));
        if (s != VELOR_ER_NORMAL) return s;
    }
    *rec = r;
    return VELOR_ER_NORMAL;
}

status_code velor_write_statistics(int fd, const statistics_record* rec, int mode)
{
    // Passing this check also guarantees that value_layout finds a layout for the last line of a
    // job record.
    if (rec == nullptr || !velor_is_stat_type(rec->type)) return VELOR_ER_INVJOBTYPE;
    std::string record;
    if (rec->type == 'H') {
        record = velor_columns::format_line(rec, header_layout);
    } else {
        const std::string user_name(velor_field_view(rec->user));
        // An id that is too large is reported but does not stop the write. A uid of 99999 passes
        // silently, while 100000 is reported as written as 99999.
        if (rec->uid > ID_COLUMN_MAX) report_clamped_id("uid", rec->uid, user_name.c_str());
        if (rec->gid > ID_COLUMN_MAX) report_clamped_id("gid", rec->gid, user_name.c_str());
        record.reserve(VELOR_STAT_RECORD_LEN);
        // The four lines are gathered in one string so that the record goes out in a single locked
        // write.
        velor_columns::append_line(record, rec, line1_layout);
        velor_columns::append_line(record, rec, user_layout);
        velor_columns::append_line(record, rec, project_layout);
        velor_columns::append_line(record, rec, *value_layout(rec->type));
    }
    status_code s = velor_write_locked(fd, record, mode, "A_stat.sys", false);
    // A failed move to the end is the lock step's failure for this file.
    return s == VELOR_ER_POSERR ? VELOR_ER_LOCKERR : s;
}

status_code velor_read_eq_statistics(int fd, statistics_record* rec, int mode, int rewind)
{
    if (rec == nullptr) return VELOR_ER_RNF;
    // Indexing allocates tree nodes and strings, and running out of memory can leave the tree half
    // filled. The handler resets it, so the next lookup by key starts from an empty index.
    try {
        switch (mode) {
        case VELOR_STAT_FIND_KEY: return find_by_key(fd, rec);
        case VELOR_STAT_FREE_INDEX: reset_index(); return VELOR_ER_NORMAL;
        default: return find_sequential(fd, rec, mode, rewind);
        }
    } catch (const std::bad_alloc&) {
        reset_index();
        return VELOR_ER_STINXERR;
    }
}

// Builds a key that is compared as a whole, so every byte must depend only on what the file would
// give back for the record. Each field has a fixed place, and text is cut and ids are limited just
// as the columns do it.
void velor_init_stat_index(stat_index_key* key, const statistics_record* rec)
{
    // The gaps behind short texts are never written, so without this fill two equal records could
    // get different keys.
    key->bytes.fill(' ');
    char* at = key->bytes.data();
    put_key_word(at, rec->reserved_name_1, sizeof rec->reserved_name_1, VELOR_RESERVED_NAME_LEN);
    put_key_word(at, rec->reserved_name_2, sizeof rec->reserved_name_2, VELOR_RESERVED_NAME_LEN);
    put_key_word(at, rec->node, sizeof rec->node, VELOR_NODE_NAME_LEN);
    put_key_word(at, rec->project, sizeof rec->project, VELOR_PROJECT_NAME_LEN);
    put_key_word(at, rec->user, sizeof rec->user, VELOR_USER_NAME_LEN);
    *at++ = rec->type;
    // The ids as the five-digit columns keep them.
    put_key_u32(at, rec->uid > ID_COLUMN_MAX ? ID_COLUMN_MAX : rec->uid);
    put_key_u32(at, rec->gid > ID_COLUMN_MAX ? ID_COLUMN_MAX : rec->gid);
    // These two bytes belong to no field and keep the blank fill.
    at += 2;
    // The cast keeps the bit pattern of negative rows: -1 becomes four bytes of 255.
    for (std::int32_t row : {rec->queue_row, rec->package_row, rec->reserved_row, rec->shift_row, rec->terminal_row})
        put_key_u32(at, static_cast<std::uint32_t>(row));
    // Other types do not store this field, so whatever a caller left in it must not make their
    // keys differ.
    if (velor_job_type_has(rec->type, VELOR_JT_STORAGE)) {
        // As read back: trailing blanks dropped, at most the column's width.
        std::size_t n = velor_field_view(rec->storage_group, VELOR_STORAGE_NAME_LEN).size();
        while (n > 0 && (rec->storage_group[n - 1] == ' ' || rec->storage_group[n - 1] == '\n')) --n;
        std::memcpy(at, rec->storage_group, n);
        at[n] = '\0';
    }
}

// Leaves an existing entry unchanged and returns false for it, as it also does when memory runs
// out; index_from sorts out the two cases.
bool velor_add_index(stat_index_tree& tree, const stat_index_key& key, std::int64_t offset)
{
    try {
        return tree.emplace(key, offset).second;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::int64_t velor_find_stat_index(const stat_index_tree& tree, const stat_index_key& key)
{
    auto it = tree.find(key);
    return it == tree.end() ? 0 : it->second;
}

void velor_free_stat_index(stat_index_tree& tree) { tree.clear(); }

// Returns how many entries of lines were set: one for a header, four for a job type, and 0 with
// lines untouched for an unknown letter. The pointers refer to the static tables, so the caller
// must not free them.
int velor_stat_layouts(char type, const velor_columns::layout* lines[4])
{
    if (type == 'H') {
        lines[0] = &header_layout;
        return 1;
    }
    const layout* values = value_layout(type);
    if (values == nullptr) return 0;
    lines[0] = &line1_layout;
    lines[1] = &user_layout;
    lines[2] = &project_layout;
    lines[3] = values;
    return 4;
}
