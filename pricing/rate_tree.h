// The rate table tree: the tables of the rate file by name, each with one
// entry list per job category. Entries hold a record's offset and keys, not
// its rates; the rates of a chosen entry are read again at its offset.
//
// Each list is in reverse file order: its head (front) is the last record of
// that table and type in the file, its tail the first.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include "velor/job_types.h"
#include "velor/rates.h"
#include "velor/status.h"

struct rtab_entry {
    std::uint32_t offset;       // of the record's key line
    std::int32_t package_row;   // key 2
    std::int32_t queue_row;     // key 1: queue or database base row
    std::int32_t terminal_row;  // key 4
    std::int32_t shift_row;     // key 3
};

using rtab_list = std::deque<rtab_entry>;

// Lists of a table: one per job type with rate records, in the order of
// the job-type table.
inline constexpr int RTAB_LISTS = [] {
    int n = 0;
    for (const velor_job_type& jt : velor_job_types)
        if (jt.flags & VELOR_JT_PRICED) ++n;
    return n;
}();

struct rtab {
    rate_name_field name;
    rtab_list lists[RTAB_LISTS];
};

// Tables by name, compared byte-wise.
using rtab_tree = std::map<std::string, rtab>;

// Index of the list of type in rtab::lists, or -1 for a letter without one.
int velor_rtab_list_index(char type);

// Enters one record read at offset. VELOR_ER_NORMAL, VELOR_ER_INVRECTYPE
// (a letter without a list), VELOR_ER_RTABERR (no memory; the tree keeps
// what it held before).
status_code velor_insert_rate(rtab_tree* tree, const rate_record* rec, std::uint32_t offset);

// Puts the entry of rec's keys and offset at the head of list.
status_code velor_insert_rtab_jt(rtab_list* list, const rate_record* rec, std::uint32_t offset);

// The table of that name, or null.
const rtab* velor_find_rtab(const rtab_tree& tree, const char* name);

// Reads the whole rate file from its start into tree (emptied first), each
// record entered with its own offset. VELOR_ER_NORMAL at the end of the
// file; a failed rewind, a reader failure or a failed insertion is returned
// and leaves the tree empty. Prints nothing.
status_code velor_load_rtab(int fd, rtab_tree* tree);

void velor_free_rtab(rtab_tree* tree);
