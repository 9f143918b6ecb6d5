// The capacity file A_cap.sys: per node and capacity interval one record per
// job type, after a header record holding the interval length.
//
// On disk line 1 is 117 bytes (the type letter at its end); data records add
// a value line of 289 bytes (406 bytes in all).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>
#include "velor/statistics.h"
#include "velor/status.h"
#include "velor/vocabulary.h"

inline constexpr std::int8_t VELOR_CAP_VERSION = 3;
inline constexpr std::size_t VELOR_CAP_LINE_LEN = 117;
inline constexpr std::size_t VELOR_CAP_RECORD_LEN = 406;

struct capacity_record {
    std::int8_t version;
    std::int8_t deleted;
    std::int64_t interval;  // header: interval length in seconds; data: interval start (epoch seconds)
    reserved_name_field reserved_name_1;
    reserved_name_field reserved_name_2;
    node_name_field node;
    char type;  // C header; G B I D O P
    float counters[VELOR_COUNTER_SLOTS];
};

static_assert(sizeof(capacity_record) == 216);

using capacity_header_record = capacity_record;

// True for C and the six job types of the file.
bool velor_is_cap_type(char type);

// Creates A_cap.sys (permission 0600; truncate non-zero truncates, zero
// refuses an existing file) holding its header (interval 0). VELOR_ER_NORMAL,
// VELOR_ER_CREATE (printed) or the writer's status.
status_code velor_create_capacity(int truncate);

// Opens A_cap.sys of the data directory, checks its version (3) and reads its
// header for the interval length, then leaves it open with flags at its
// start. VELOR_ER_NORMAL, VELOR_ER_OPENERR, VELOR_ER_FILNOTCONV or the
// reader's status, each printed. *fd is usable only on VELOR_ER_NORMAL.
status_code velor_open_capacity(int* fd, int flags, std::int64_t* interval);

// VELOR_ER_NORMAL, VELOR_ER_EOF, VELOR_ER_READERR (also for a record cut
// short) or VELOR_ER_INVJOBTYPE, unprinted.
status_code velor_read_capacity(int fd, capacity_record* rec);

// Line 1 and, for data records, the value line in one write under the
// whole-file write lock; VELOR_MODE_APPEND appends. VELOR_ER_NORMAL, VELOR_ER_LOCKERR,
// VELOR_ER_WRITEERR, VELOR_ER_UNLOCKERR or VELOR_ER_INVJOBTYPE, unprinted.
status_code velor_write_capacity(int fd, const capacity_record* rec, int mode);

// The capacity offset list: per node (in order of first appearance) a head
// holding the node's interval entries in strictly ascending interval order,
// each with the file offset of the first record of the interval's group.
// The first entry is the head's own interval.
struct cap_offset_entry {
    node_name_field node;
    std::int64_t interval;
    std::int16_t zero;  // set by a run that replaces this interval
    std::int64_t offset;
};
struct cap_offset_head {
    node_name_field node;
    std::vector<cap_offset_entry> entries;
};
using cap_offset_list = std::vector<cap_offset_head>;

// Process-wide: rebuilt by every load.
extern cap_offset_list cap_offset_array;

// Builds cap_offset_array from the records of fd from its current position
// to its end. VELOR_ER_NORMAL; VELOR_ER_INCCLIST (printed) when a node's
// groups are out of interval order; VELOR_ER_POSERR (printed),
// VELOR_ER_MEMALLOC (printed) or the reader's status.
status_code velor_load_caplist(int fd);

// The head of the node named exactly node, or nullptr.
cap_offset_head* velor_get_cap_nodehead(cap_offset_list& list, const char* node);
// The head of node, appended (without entries) unless present; nullptr when
// memory runs out. The pointer is valid until the list grows.
cap_offset_head* velor_add_cap_nodehead(cap_offset_list& list, const char* node);
// The node's entry for interval: the existing one (its offset unchanged), or
// a new one appended with offset; nullptr when an entry of a later interval
// exists (out of order) or memory runs out. The pointer is valid until the
// head's entries grow.
cap_offset_entry* velor_get_cap_listent(cap_offset_head& head, std::int64_t interval, std::int64_t offset,
                                        const char* node);
// Debugging aid: prints the list on out.
void velor_display_cap_listent(const cap_offset_list& list, std::FILE* out = stdout);
