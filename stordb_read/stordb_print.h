// Printing the database storage records: the report for people, and the
// comma-separated lines of the two enterprise feed formats, record by record
// or summed per Oracle database, user and tablespace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "stordb_record.h"
#include "velor/status.h"

struct stordb_mode {
    bool enterprise = false;
    bool mv_enterprise = false;
    bool aggregate = false;
    bool dfile = false;  // Oracle data files instead of segments and tablespaces
};

// One summed key of the aggregate list: the first record of the key (its
// segment name and time stand for the entry), with the sums of all of them.
struct stordb_agg_entry {
    stordb_record first;
    float bytes = 0;
    float blocks = 0;
    std::int64_t extents = 0;
};

struct stordb_printer {
    stordb_mode mode;
    std::string node;  // SYSTEM_ID of the feed lines
    std::FILE* out = stdout;
    bool segment_title_done = false;
    bool qsl_title_done = false;
    // Entries in the order their key first appeared.
    std::vector<stordb_agg_entry> list;
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> index;
};

// Prints one record in the printer's mode (nothing for a kind the mode
// leaves out; the invalid-record line for an unknown type).
void stordb_print_storage(stordb_printer& p, const stordb_record& rec);

// Aggregate mode: QSL records are printed at once, data files dropped,
// segments summed into the list; an unknown type prints VELOR_ER_INVRECTYPE.
// VELOR_ER_NORMAL, or VELOR_ER_MEMALLOC (printed) when the list cannot grow.
status_code stordb_load_agg(stordb_printer& p, const stordb_record& rec);

// Adds a segment record to the list: a new entry for a new key, else into
// the sums of its key. A value the collector could not convert adds nothing;
// its warning line is printed at once.
void stordb_add(stordb_printer& p, const stordb_record& rec);

// Prints the summed lines of the list, in list order.
void stordb_print_agg(const stordb_printer& p);

// The node name as the feeds carry it: uname's node name up to its first ".".
std::string stordb_node_name();
