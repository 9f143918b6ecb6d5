// User and project authorization records: reader, keyed finder, writer and
// the cached look-ups with the DEFAULT fallback.
#include "velor/uaf.h"
#include "velor/file_life.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "velor/record_lines.h"
#include "velor/columns.h"
#include "velor/datafile.h"

namespace {

using velor_columns::column;
using velor_columns::kind;
using velor_columns::layout;

// Turns uaf_record values into fixed-width lines and back by way of column tables, and answers
// look-ups by name and node. Reading works in layers: read_any parses one record, velor_read_uaf
// skips deleted ones, velor_read_eq_uaf scans from the start for a key, and cached_lookup puts a
// cache before that scan and a DEFAULT record behind it. Writing meets in format_record, which
// serves both velor_write_uaf and velor_format_added_uaf. The two caches live as long as the
// process and the writers do not touch them, so a cached record keeps its old contents until it is
// pushed out or velor_clear_uaf_caches runs.
constexpr const char* UAF_FILE = "A_uaf.sys";
constexpr std::size_t LINE1 = 612, LINE2 = 552, LINE3 = 335, LINE4 = 481;
constexpr std::size_t TYPE_COLUMN = 156;
constexpr char USER_TYPE = 'U', PROJECT_TYPE = 'P';
// Both bounds fill the five characters of the gid column; the minus sign takes one of them, which
// is why the lower bound has only four digits.
constexpr std::int32_t GID_COLUMN_MAX = 99999, GID_COLUMN_MIN = -9999;  // "%05d"

// Line 1 begins alike for both kinds; the type letter follows at column 156.
#define UAF_LINE1_COMMON                                                                                            \
    VCOL_ZINT(uaf_record, version, 0, 2), VCOL_ZINT(uaf_record, deleted, 2, 2), VCOL_WORD(uaf_record, node, 4, 64), \
        VCOL_WORD(uaf_record, created_by, 68, 32), VCOL_WORD(uaf_record, modified_by, 100, 32),                     \
        VCOL_INT(uaf_record, created_time, 132, 12), VCOL_INT(uaf_record, modified_time, 144, 12)

// Each column starts where the one before it ends, so widening one moves all that follow. The
// kinds part ways at the name: 32 characters put a user's gid at 194, while a project's 96 put it
// at 258.
constexpr column user_line1_columns[] = {
    UAF_LINE1_COMMON,
    VCOL_FILL(TYPE_COLUMN, 1, "U"),
    VCOL_INT(uaf_record, project_accounting, 157, 1),
    VCOL_INT(uaf_record, default_project, 158, 1),
    VCOL_INT(uaf_record, switch_project, 159, 1),
    VCOL_INT(uaf_record, switch_directory, 160, 1),
    VCOL_INT(uaf_record, switch_gid, 161, 1),
    VCOL_WORD(uaf_record, user, 162, 32),
    VCOL_ZINT(uaf_record, gid, 194, 5),
    VCOL_WORD(uaf_record, shell, 199, 256),
};

// Columns 157 to 159 hold different flags than in a user line, so a line parsed with the wrong
// layout would fill the wrong members without any change in width.
constexpr column project_line1_columns[] = {
    UAF_LINE1_COMMON,
    VCOL_FILL(TYPE_COLUMN, 1, "P"),
    VCOL_INT(uaf_record, project_validation, 157, 1),
    VCOL_INT(uaf_record, revert_directory, 158, 1),
    VCOL_INT(uaf_record, revert_gid, 159, 1),
    VCOL_INT(uaf_record, switch_directory, 160, 1),
    VCOL_INT(uaf_record, switch_gid, 161, 1),
    VCOL_WORD(uaf_record, project, 162, 96),
    VCOL_ZINT(uaf_record, gid, 258, 5),
    VCOL_ZINT(uaf_record, validation_method, 263, 2),
    VCOL_WORD(uaf_record, password, 265, 32),
    VCOL_WORD(uaf_record, directory, 297, 256),
    VCOL_INT(uaf_record, end_time, 553, 12),
    VCOL_INT(uaf_record, start_time, 565, 12),
};

constexpr column line2_columns[] = {
    VCOL_WORD(uaf_record, rate_table, 0, 32),
    VCOL_TRIM(uaf_record, grp1, 32, 32),
    VCOL_TRIM(uaf_record, grp2, 64, 32),
    VCOL_TRIM(uaf_record, grp3, 96, 32),
    VCOL_TRIM(uaf_record, grp4, 128, 32),
    VCOL_TRIM(uaf_record, grp5, 160, 32),
    VCOL_TRIM(uaf_record, description, 192, 32),
    VCOL_TRIM(uaf_record, cost_center, 224, 32),
    VCOL_WORD(uaf_record, qsl_project, 256, 96),
    VCOL_WORD(uaf_record, sybase_project, 352, 96),
    VCOL_WORD(uaf_record, corvetta_project, 448, 96),
};

// One project part of line 3: prompt and four two-digit numbers, 28 columns.
constexpr column part_number(std::size_t member, std::size_t part, std::uint16_t offset)
{
    // The member position is computed because the target is one element of an int16 array: element
    // 2 lies 4 bytes after the member's own offset.
    return column{offset,
                  2,
                  kind::sint,
                  0,
                  true,
                  static_cast<std::uint16_t>(member + part * sizeof(std::int16_t)),
                  sizeof(std::int16_t),
                  nullptr};
}
constexpr column part_prompt(std::size_t part, std::uint16_t offset)
{
    return column{offset,
                  20,
                  kind::trim,
                  0,
                  false,
                  static_cast<std::uint16_t>(offsetof(uaf_record, prompt) + part * sizeof(uaf_record::prompt[0])),
                  sizeof(uaf_record::prompt[0]),
                  nullptr};
}
// Part i starts at 194 + 28 * i. For part 4 that is 306, with its numbers at 326, 328, 330 and
// 332, so the last part ends at 334, inside the 335 of LINE3.
#define UAF_PART(i)                                                                                            \
    part_prompt(i, 194 + 28 * (i)), part_number(offsetof(uaf_record, start_position), i, 194 + 28 * (i) + 20), \
        part_number(offsetof(uaf_record, end_position), i, 194 + 28 * (i) + 22),                               \
        part_number(offsetof(uaf_record, prt_action), i, 194 + 28 * (i) + 24),                                 \
        part_number(offsetof(uaf_record, switch_action), i, 194 + 28 * (i) + 26)

constexpr column line3_columns[] = {
    VCOL_WORD(uaf_record, defproject, 0, 96),
    VCOL_WORD(uaf_record, prtdefault_value, 96, 96),
    VCOL_ZINT(uaf_record, prtnumber, 192, 2),
    UAF_PART(0),
    UAF_PART(1),
    UAF_PART(2),
    UAF_PART(3),
    UAF_PART(4),
};

constexpr column line4_columns[] = {
    VCOL_WORD(uaf_record, background_project, 0, 96), VCOL_WORD(uaf_record, inter_project, 96, 96),
    VCOL_WORD(uaf_record, print_project, 192, 96),    VCOL_WORD(uaf_record, batch_project, 288, 96),
    VCOL_WORD(uaf_record, oracle_project, 384, 96),
};

constexpr layout user_line1{user_line1_columns, LINE1};
constexpr layout project_line1{project_line1_columns, LINE1};
constexpr layout line2{line2_columns, LINE2};
constexpr layout line3{line3_columns, LINE3};
constexpr layout line4{line4_columns, LINE4};

// A user record takes four lines (612 + 552 + 335 + 481 = 1980) and a project record the first two
// (1164). A changed line width stops the build here until the header's lengths agree.
static_assert(LINE1 + LINE2 + LINE3 + LINE4 == UAF_USER_RECORD_LENGTH);
static_assert(LINE1 + LINE2 == UAF_PROJECT_RECORD_LENGTH);

// Every failure of the codec on a record line is a record that cannot be read.
status_code parse_or_readerr(uaf_record* rec, const layout& lay, const std::string& line)
{
    // errno cleared on damage: no call failed, so no stale system text follows.
    return velor_records::as_read_status(velor_records::parse(rec, lay, line));
}

// Reads one record, live or deleted.
status_code read_any(int fd, uaf_record* out)
{
    // The record is built in a local and copied out at the end, so *out is untouched by any
    // failure, even one on the last line.
    std::string line;
    status_code st = velor_records::read_line(fd, line, LINE1, true);
    if (st != VELOR_ER_NORMAL) return st;
    const char type = line[TYPE_COLUMN];
    if (type != USER_TYPE && type != PROJECT_TYPE) {
        velor_io::damaged_record();  // no call failed: no stale errno may follow
        return VELOR_ER_INVRECTYPE;
    }
    const bool user = type == USER_TYPE;

    uaf_record rec{};
    if ((st = parse_or_readerr(&rec, user ? user_line1 : project_line1, line)) != VELOR_ER_NORMAL) return st;
    // The name of the other kind stays empty. format_record picks its layout from the project name
    // and refuses a record with both names set, so a record read here can be written back as the
    // same kind.
    if (user)
        rec.project[0] = '\0';
    else
        rec.user[0] = '\0';

    if ((st = velor_records::read_line(fd, line, LINE2, false)) != VELOR_ER_NORMAL) return st;
    if ((st = parse_or_readerr(&rec, line2, line)) != VELOR_ER_NORMAL) return st;
    if (user) {
        if ((st = velor_records::read_line(fd, line, LINE3, false)) != VELOR_ER_NORMAL) return st;
        if ((st = parse_or_readerr(&rec, line3, line)) != VELOR_ER_NORMAL) return st;
        if ((st = velor_records::read_line(fd, line, LINE4, false)) != VELOR_ER_NORMAL) return st;
        if ((st = parse_or_readerr(&rec, line4, line)) != VELOR_ER_NORMAL) return st;
    }
    *out = rec;
    return VELOR_ER_NORMAL;
}

bool matches(const uaf_record& key, const uaf_record& rec, int mode)
{
    // The record type is not compared. A record of the other kind has an empty name in the
    // compared field, so a key with a non-empty name cannot match it.
    const bool user = velor_field_view(key.user) == velor_field_view(rec.user);
    const bool project = velor_field_view(key.project) == velor_field_view(rec.project);
    const bool node = velor_field_view(key.node) == velor_field_view(rec.node);
    switch (mode) {
    case UAF_MATCH_USER: return user;
    case UAF_MATCH_PROJECT: return project;
    case UAF_MATCH_ALL: return node && user && project;
    case UAF_MATCH_USER_NODE: return user && node;
    case UAF_MATCH_PROJECT_NODE: return project && node;
    // An unknown mode matches nothing, so a search with it reads through the file and ends as not
    // found.
    default: return false;
    }
}

// One look-up cache: ten record slots, of which the first `count` (at most
// nine) are searched; the front is the most recently used.
constexpr std::size_t CACHE_SLOTS = 10;
// One less than the slots, so that cache_insert has a free slot to write to even when the cache is
// full.
constexpr std::size_t CACHE_SEARCHED = CACHE_SLOTS - 1;

struct uaf_cache {
    std::vector<uaf_record> slots;
    std::size_t count = 0;
};

uaf_cache project_cache;
uaf_cache user_cache;

status_code ensure_slots(uaf_cache& cache)
{
    // Slots are allocated on the first look-up and then kept. After a failed allocation the vector
    // is still empty, so the next look-up tries again.
    if (!cache.slots.empty()) return VELOR_ER_NORMAL;
    try {
        cache.slots.resize(CACHE_SLOTS);
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
    cache.count = 0;
    return VELOR_ER_NORMAL;
}

// The new record takes the slot after the last one in use and moves to the
// front; once nine are in use the tenth slot is reused, so the least
// recently used entry falls out.
void cache_insert(uaf_cache& cache, const uaf_record& rec)
{
    // Needs ensure_slots to have run. With count 9 the record goes into slot 9 and is rotated to
    // slot 0; the old slot 8 moves to slot 9, which is not searched and is overwritten by the next
    // insert.
    const std::size_t n = cache.count;
    cache.slots[n] = rec;
    std::rotate(cache.slots.begin(), cache.slots.begin() + static_cast<std::ptrdiff_t>(n),
                cache.slots.begin() + static_cast<std::ptrdiff_t>(n) + 1);
    if (cache.count < CACHE_SEARCHED) ++cache.count;
}

// What sets a user look-up apart from a project look-up, so that cached_lookup can serve both. The
// cache is held by reference and outlives the call.
struct lookup_kind {
    uaf_cache& cache;
    bool project;
    int file_mode;           // velor_read_eq_uaf mode of the key
    status_code no_default;  // printed when no DEFAULT record exists
};

std::string_view name_of(const uaf_record& rec, bool project)
{
    return project ? velor_field_view(rec.project) : velor_field_view(rec.user);
}

void set_name(uaf_record& rec, bool project, std::string_view name)
{
    if (project)
        velor_copy_text(rec.project, name);
    else
        velor_copy_text(rec.user, name);
}

status_code find_default(int fd, const lookup_kind& k, std::string_view node, uaf_record* out)
{
    // Tries the DEFAULT of the given node first, then the one with an empty node. *out is written
    // only when one is found; a read error is returned as it is and does not lead to the second
    // try.
    uaf_record key{};
    set_name(key, k.project, "DEFAULT");
    velor_copy_text(key.node, node);
    status_code st = velor_read_eq_uaf(fd, &key, k.file_mode);
    if (st == VELOR_ER_RNF && !node.empty()) {
        // A failed search leaves the key as it was, node included, so it is rebuilt here with an
        // empty node.
        key = uaf_record{};
        set_name(key, k.project, "DEFAULT");
        st = velor_read_eq_uaf(fd, &key, k.file_mode);
    }
    if (st == VELOR_ER_RNF) {
        return velor_report(k.no_default);
    }
    if (st == VELOR_ER_NORMAL) *out = key;
    return st;
}

// The login name of the real user, looked up once per real user id: a run
// that adds hundreds of accounts would otherwise read the password
// database for each one. False when the id has no entry.
bool real_login_name(std::string* name)
{
    static std::optional<uid_t> known_uid;
    static std::string known_name;
    const uid_t uid = getuid();
    // An empty optional compares unequal to any id, so the first call takes this branch as well. A
    // failed look-up is not remembered and is tried again next time.
    if (known_uid != uid) {
        // getpwuid returns null both for a missing entry and for an error; clearing errno first
        // keeps the two apart.
        errno = 0;
        const passwd* pw = getpwuid(uid);
        if (pw == nullptr) return false;
        // The name is copied because getpwuid may reuse its storage on a later call, and it is set
        // before the id so that the id is never recorded without its name.
        known_name = pw->pw_name;
        known_uid = uid;
    }
    *name = known_name;
    return true;
}

// The record's lines as velor_write_uaf writes them, appended to out.
// VELOR_ER_INVRECTYPE (nothing appended) when both user and project are set.
status_code format_record(const uaf_record& rec, std::string* out)
{
    // A record with a project name is a project; anything else, even one with both names empty, is
    // laid out as a user.
    const bool project = rec.project[0] != '\0';
    if (project && rec.user[0] != '\0') return VELOR_ER_INVRECTYPE;
    // An id that does not fit is reported but does not stop the write: 123456 is announced as
    // 99999 and -12345 as -9999.
    if (rec.gid > GID_COLUMN_MAX || rec.gid < GID_COLUMN_MIN) {
        // The column keeps its width: the id is written as the column's bound.
        const std::string text = "gid " + std::to_string(rec.gid) + " of " + (project ? "project " : "user ") +
                                 std::string(project ? velor_field_view(rec.project) : velor_field_view(rec.user)) +
                                 " written as " + std::to_string(rec.gid > 0 ? GID_COLUMN_MAX : GID_COLUMN_MIN);
        velor_type_error_message(VELOR_ER_NUMERIC, text);
    }
    *out += velor_records::format(&rec, project ? project_line1 : user_line1);
    *out += velor_records::format(&rec, line2);
    if (!project) {
        *out += velor_records::format(&rec, line3);
        *out += velor_records::format(&rec, line4);
    }
    return VELOR_ER_NORMAL;
}

// A copy of rec stamped with the real user's login name and now, as a
// look-up's add writes it.
status_code stamp_added(const uaf_record& rec, uaf_record* added)
{
    // The login name is fetched first, so *added stays untouched when there is none.
    std::string login;
    if (!real_login_name(&login)) {
        return velor_report(VELOR_ER_NOPWDENT);
    }
    *added = rec;
    // One clock reading serves both times, so a new record shows equal creation and modification
    // times.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    added->created_time = now;
    added->modified_time = now;
    velor_copy_text(added->created_by, login);
    velor_copy_text(added->modified_by, login);
    return VELOR_ER_NORMAL;
}

// Appends a copy of rec stamped with the real user's login name and now.
status_code append_added(int fd, const uaf_record& rec)
{
    uaf_record added{};
    const status_code st = stamp_added(rec, &added);
    if (st != VELOR_ER_NORMAL) return st;
    return velor_write_uaf(fd, &added, VELOR_MODE_APPEND);
}

status_code cached_lookup(int fd, uaf_record* rec, int add, const lookup_kind& k, bool* added = nullptr)
{
    // Set before any return, so the flag is valid whatever the status.
    if (added) *added = false;
    status_code st = ensure_slots(k.cache);
    if (st != VELOR_ER_NORMAL) return st;

    const std::string name(name_of(*rec, k.project));
    const std::string node(velor_field_view(rec->node));
    auto& slots = k.cache.slots;
    // A hit does not use fd at all: the entry answers even if the descriptor now stands for
    // another file. Name and node must both be equal, so the same user on two nodes takes two
    // entries.
    for (std::size_t i = 0; i < k.cache.count; ++i) {
        if (name_of(slots[i], k.project) == name && velor_field_view(slots[i].node) == node) {
            *rec = slots[i];
            // Moves the hit to the front and shifts the entries before it back by one. *rec is
            // filled first, because afterwards index i holds a different entry.
            std::rotate(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(i),
                        slots.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return VELOR_ER_NORMAL;
        }
    }

    uaf_record found = *rec;
    // The node must match exactly here: a record with an empty node does not answer for a named
    // node. Only the DEFAULT search falls back to the empty node.
    st = velor_read_eq_uaf(fd, &found, k.file_mode);
    if (st == VELOR_ER_NORMAL) {
        *rec = found;
        cache_insert(k.cache, *rec);
        return VELOR_ER_NORMAL;
    }
    // Only a completed search without a match leads to the DEFAULT. After a read error the record
    // may well exist, and adding a copy could duplicate it.
    if (st != VELOR_ER_RNF) return st;

    uaf_record copy{};
    if ((st = find_default(fd, k, node, &copy)) != VELOR_ER_NORMAL) return st;
    set_name(copy, k.project, name);
    // The copy answers for the key it was made for: it keeps the key's node
    // even when the master DEFAULT supplied it, so that the cache never
    // answers a master look-up with a node's copy.
    velor_copy_text(copy.node, node);

    // A copy is appended only when add is exactly 1 and the key has no node. An added project
    // returns VELOR_ER_ADDEDPROJ, while an added user returns VELOR_ER_NORMAL and is told apart
    // only by the added flag.
    if (add == 1 && node.empty()) {
        if ((st = append_added(fd, copy)) != VELOR_ER_NORMAL) return st;
        if (added) *added = true;
        st = k.project ? VELOR_ER_ADDEDPROJ : VELOR_ER_NORMAL;
    } else if (k.project) {
        *rec = copy;
        // Returned without caching. A cached copy would make the next look-up of this project
        // return VELOR_ER_NORMAL and hide that the file has no such record.
        return VELOR_ER_NOADDPROJ;
    } else {
        st = VELOR_ER_NORMAL;
    }
    *rec = copy;
    cache_insert(k.cache, *rec);
    return st;
}

}  // namespace

status_code velor_append_added_uaf(int fd, const uaf_record* rec) { return append_added(fd, *rec); }

status_code velor_read_uaf(int fd, uaf_record* rec)
{
    // Loops past deleted records, but these are still parsed in full, so damage in one of them
    // ends the read too. *rec changes only when a live record is found.
    for (;;) {
        uaf_record next{};
        status_code st = read_any(fd, &next);
        // Damage is named here, so that no caller fails without a word.
        if (st == VELOR_ER_READERR || st == VELOR_ER_INVRECTYPE) (void)velor_report_damage(fd, "A_uaf.sys", 0);
        if (st != VELOR_ER_NORMAL) return st;
        if (next.deleted == 0) {
            *rec = next;
            return VELOR_ER_NORMAL;
        }
    }
}

status_code velor_read_eq_uaf(int fd, uaf_record* rec, int mode)
{
    // Rewinds first, so a caller walking the same descriptor with velor_read_uaf loses its place.
    // The first live match in file order wins, and the position is left behind it.
    status_code st = velor_lseek(fd, 0, SEEK_SET, nullptr, VELOR_FID_UAF);
    if (st != VELOR_ER_NORMAL) return VELOR_ER_POSERR;
    uaf_record next{};
    while ((st = velor_read_uaf(fd, &next)) == VELOR_ER_NORMAL) {
        if (matches(*rec, next, mode)) {
            *rec = next;
            return VELOR_ER_NORMAL;
        }
    }
    // The end of the file means the key is absent; other failures keep their own status, so
    // callers can tell the two apart.
    return st == VELOR_ER_EOF ? VELOR_ER_RNF : st;
}

status_code velor_write_uaf(int fd, const uaf_record* rec, int mode)
{
    std::string record;
    record.reserve(UAF_USER_RECORD_LENGTH);
    // The whole record is formatted before the file is touched, so a record with both names set is
    // refused with nothing written.
    const status_code st = format_record(*rec, &record);
    if (st != VELOR_ER_NORMAL) return st;
    return velor_write_locked(fd, record, mode, UAF_FILE, false);
}

status_code velor_format_added_uaf(const uaf_record* rec, std::string* bytes)
{
    // Stamps and formats just as append_added does but hands back the text instead of writing it.
    // The text is appended to *bytes, so several records can be gathered in one string.
    uaf_record added{};
    const status_code st = stamp_added(*rec, &added);
    if (st != VELOR_ER_NORMAL) return st;
    return format_record(added, bytes);
}

status_code velor_get_uaf_project(int fd, uaf_project_record* rec, int add)
{
    return cached_lookup(fd, rec, add, lookup_kind{project_cache, true, UAF_MATCH_PROJECT_NODE, VELOR_ER_NODEFPROJ});
}

status_code velor_get_uaf_user(int fd, uaf_user_record* rec, int add)
{
    return cached_lookup(fd, rec, add, lookup_kind{user_cache, false, UAF_MATCH_USER_NODE, VELOR_ER_NODEFUSR});
}

status_code velor_lookup_uaf_user(int fd, uaf_user_record* rec, int add, bool* added)
{
    return cached_lookup(fd, rec, add, lookup_kind{user_cache, false, UAF_MATCH_USER_NODE, VELOR_ER_NODEFUSR}, added);
}

void velor_clear_uaf_caches()
{
    // Only the counts are reset. The slots stay allocated, and ensure_slots returns early for them
    // without touching count, so this is what empties a cache once it is in use.
    project_cache.count = 0;
    user_cache.count = 0;
}

void velor_new_default_user(uaf_user_record* rec, const char* creator, std::int64_t now)
{
    *rec = uaf_record{};
    // The node is left empty, which makes this the record find_default falls back to for every
    // node. Nothing is written here; the caller stores the record.
    rec->version = UAF_VERSION;
    velor_copy_text(rec->user, "DEFAULT");
    velor_copy_text(rec->shell, "/bin/sh");
    rec->prtnumber = 1;
    for (int i = 0; i < UAF_PARTS; ++i) {
        // Positions count from 1 and include the end. In the file each of these numbers has a
        // two-digit column, so values above 99 would not fit.
        rec->start_position[i] = 1;
        rec->end_position[i] = static_cast<std::int16_t>(VELOR_PROJECT_NAME_LEN);  // the whole name
        rec->prt_action[i] = 1;
        rec->switch_action[i] = 1;
    }
    velor_copy_text(rec->prompt[0], "Enter project:      ");
    // A null creator is stored as an empty name. The time comes from the caller, unlike in
    // stamp_added, which reads the clock itself.
    velor_copy_text(rec->created_by, creator ? creator : "");
    velor_copy_text(rec->modified_by, creator ? creator : "");
    rec->created_time = now;
    rec->modified_time = now;
}

void velor_new_default_project(uaf_project_record* rec, const char* creator, std::int64_t now)
{
    *rec = uaf_record{};
    rec->version = UAF_VERSION;
    // Only the project name is set. Filling in user as well would make format_record refuse the
    // record.
    velor_copy_text(rec->project, "DEFAULT");
    rec->gid = 200;
    velor_copy_text(rec->directory, "/usr/users");
    rec->validation_method = UAF_VALIDATE_PASSWORD;
    rec->project_validation = 1;
    rec->revert_directory = 1;
    rec->revert_gid = 1;
    rec->start_time = UAF_NO_TIME_LIMIT;
    rec->end_time = UAF_NO_TIME_LIMIT;
    velor_copy_text(rec->created_by, creator ? creator : "");
    velor_copy_text(rec->modified_by, creator ? creator : "");
    rec->created_time = now;
    rec->modified_time = now;
}
