// The statistics record files A_stat.sys and A_stat.dat: one header record,
// then one record of accounted usage per key (node, user, project, job type,
// user and group ids, map rows), each holding one block of counters.
//
// On disk the header is one line of 324 bytes; every other record is four
// lines of 324, 230, 230 and 289 bytes (1073 bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include "velor/job_types.h"
#include "velor/status.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

inline constexpr std::int8_t VELOR_STAT_VERSION = 3;
inline constexpr std::size_t VELOR_STAT_HEADER_LEN = 324;
inline constexpr std::size_t VELOR_STAT_RECORD_LEN = 1073;

// The counter blocks and their slot counts by job type are in job_types.h.

// The slot numbers by name (shift_slot, odb_slot, ...) are in job_types.h,
// beside the names of the slots, which are given by them.

// Number of counter slots that a statistics record of type carries
// (0 for the header and for letters that are not job types).
int velor_stat_counter_slots(char type);
// Name of a slot of the block of type, or nullptr for a slot without a name
// (or outside the block).
const char* velor_counter_slot_name(char type, int slot);
// True for the eleven letters of the statistics files (H and the job types).
bool velor_is_stat_type(char type);

struct statistics_record {
    std::int8_t version;
    std::int8_t deleted;
    char period_start[VELOR_STAMP_LEN + 1];  // header only
    char period_end[VELOR_STAMP_LEN + 1];    // header only
    reserved_name_field reserved_name_1;
    reserved_name_field reserved_name_2;
    node_name_field node;
    project_name_field project;
    user_name_field user;
    char type;
    std::uint32_t uid;  // written in 5 digits; a larger id is written as 99999 (with a message)
    std::uint32_t gid;
    full_name_field full_name;
    grouping_name_field user_grp1;
    grouping_name_field user_grp2;
    grouping_name_field user_grp3;
    grouping_name_field user_grp4;
    grouping_name_field user_grp5;
    description_field user_description;
    cost_center_field user_cost_center;
    grouping_name_field proj_grp1;
    grouping_name_field proj_grp2;
    grouping_name_field proj_grp3;
    grouping_name_field proj_grp4;
    grouping_name_field proj_grp5;
    description_field proj_description;
    cost_center_field proj_cost_center;
    storage_name_field storage_group;  // type W only
    std::int32_t queue_row;
    std::int32_t package_row;
    std::int32_t reserved_row;
    std::int32_t shift_row;
    std::int32_t terminal_row;
    float counters[VELOR_COUNTER_SLOTS];
};

static_assert(sizeof(statistics_record) == 916);

// The header is a statistics record of type H with only version, deleted
// flag and the period set.
using statistics_header_record = statistics_record;

// The counters of rec as the file gives them back once rec is written: each
// slot of its type's block as its column writes and reads it. Slots that the
// type does not carry are left in out as they are (a read leaves them as
// they were in the record it reads into); nothing is changed for a letter
// that is no job type.
void velor_stat_counters_as_read(const statistics_record* rec, float* out);

// which: 1 A_stat.dat, 2 A_stat.sys.
inline constexpr int VELOR_STAT_DAT = 1;
inline constexpr int VELOR_STAT_SYS = 2;

// Creates the file (permission 0600; truncate non-zero truncates an existing
// file, zero refuses one) holding its header record for today. VELOR_ER_NORMAL,
// VELOR_ER_CREATE (printed) or the writer's status.
status_code velor_create_statistics(int which, int truncate);

// Reads the next record at the current position into *rec: VELOR_ER_NORMAL,
// VELOR_ER_EOF, VELOR_ER_READERR (also for a record cut short) or
// VELOR_ER_INVJOBTYPE. Header and deleted records are returned too. Fields
// that the record's type does not carry keep their values. Nothing is printed.
status_code velor_read_statistics(int fd, statistics_record* rec);

// Writes the record under the whole-file write lock; VELOR_MODE_APPEND appends, any
// other mode writes at the current position. VELOR_ER_NORMAL,
// VELOR_ER_LOCKERR, VELOR_ER_WRITEERR, VELOR_ER_UNLOCKERR or
// VELOR_ER_INVJOBTYPE; only an id clamped to its column is printed.
status_code velor_write_statistics(int fd, const statistics_record* rec, int mode);

// Find modes.
inline constexpr int VELOR_STAT_FIND_USER = 1;
inline constexpr int VELOR_STAT_FIND_PROJECT = 2;
inline constexpr int VELOR_STAT_FIND_KEY = 3;
inline constexpr int VELOR_STAT_FREE_INDEX = 8;

// Finds a live record by the key fields of *rec (mode 3, through the
// process-wide key index), or the first live data record of the user
// (mode 1) or project (mode 2) from the current position (the start when
// rewind is 1). On success the record is in *rec and the file positioned
// after it. Mode 8 releases the key index. VELOR_ER_NORMAL, VELOR_ER_RNF,
// VELOR_ER_STINXERR (two live records of one key: the index is reset),
// VELOR_ER_POSERR or a reader status.
status_code velor_read_eq_statistics(int fd, statistics_record* rec, int mode, int rewind);

// The key of a record, laid out for bytewise comparison. Names are taken as
// the reader gives them back (up to the first blank, cut to their columns)
// and ids as written, so a key built from a record before writing equals the
// key of the record read back.
struct stat_index_key {
    std::array<char, 2 * sizeof(reserved_name_field) + sizeof(node_name_field) + sizeof(project_name_field) +
                         sizeof(user_name_field) + 1 + 4 + 4 + 2 + 5 * 4 + sizeof(storage_name_field)>
        bytes;
    auto operator<=>(const stat_index_key&) const = default;
};

using stat_index_tree = std::map<stat_index_key, std::int64_t>;

// Writes every byte of *key (blanks where no field is).
void velor_init_stat_index(stat_index_key* key, const statistics_record* rec);
// Inserts; false when the key is present already (or memory ran out).
bool velor_add_index(stat_index_tree& tree, const stat_index_key& key, std::int64_t offset);
// The offset of the record of that key, or 0 (no data record starts at 0).
std::int64_t velor_find_stat_index(const stat_index_tree& tree, const stat_index_key& key);
void velor_free_stat_index(stat_index_tree& tree);
