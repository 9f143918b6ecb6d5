// The usage report: the selection and grouping of the statistics data file
// into the entity tree, and its listing.
#pragma once

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "report_description.h"
#include "report_listing.h"
#include "velor/statistics.h"

// Job classes, in the order of an entity's blocks.
enum job_class : int {
    jc_background,
    jc_batch,
    jc_interactive,
    jc_qsl,
    jc_oracle,
    jc_package,
    jc_print,
    jc_storage,
    jc_count
};
// The class of a statistics type letter, or -1 for a letter without one.
int rpt_job_class(char type);

struct entity_node;
// One level of the tree: entities by value, in byte-wise order.
using entity_tree = std::map<std::string, entity_node, std::less<>>;

// The last level holds, of all the counters its records carry, only the
// sums its listing prints: one per (class, slot) of a statistic and one per
// (class, slot) of a charge that a body part reads, at the places that
// rpt_sum_plan gives them.
struct entity_node {
    std::int16_t code = 0;
    std::string value;
    std::string record;        // last level: the first record entered, packed (rpt_pack_record)
    std::vector<double> sums;  // last level: the sums of the plan
    entity_tree next;          // the next level's entities
};

// Where an entity keeps the sum of a class's slot: -1 for a sum no body
// part reads.
struct rpt_sum_plan {
    std::array<std::array<int, VELOR_COUNTER_SLOTS>, jc_count> stat;
    std::array<std::array<int, VELOR_COUNTER_SLOTS>, jc_count> charge;
    int count = 0;
};
rpt_sum_plan rpt_plan_sums(const report_description& desc);

// A statistics record in few bytes (its runs of zero bytes counted), and
// back: rpt_unpack_record(rpt_pack_record(r)) is r, byte for byte.
std::string rpt_pack_record(const statistics_record& rec);
void rpt_unpack_record(const std::string& packed, statistics_record* rec);

// The value of rec for a field code; INVSELTYPE (reported) for a code
// without one, or a map look-up's failure.
status_code rpt_get_seltype_val(std::string* value, const statistics_record& rec, std::int16_t code);

// The pattern rule: a pattern "-" alone is skipped; "-pattern" matching the
// value gives NOMATCH; a pattern matching as a whole gives MATCH; the first
// pattern that decides wins; none deciding gives NOMATCH.
status_code rpt_match_value(const std::string& value, const std::vector<std::string>& members);
status_code rpt_member_match(std::int16_t code, const statistics_record& rec, const std::vector<std::string>& members);

// 1 when the job-type list keeps records of the type letter (an empty list
// keeps every record), else 0.
int rpt_jt_match(char type, const std::vector<std::int16_t>& jobtype_list);

// Builds the tree from the statistics data file. NORMAL, or a failure
// (STATHEAD, NORECMAT, INVJOBTYPE then INSCOLTRERR, a read or look-up
// failure, a charge failure), reported.
status_code report_process_stats(const report_description& desc, int stat_fd, entity_tree* root);

// Prints one line per entity of the last level, in each level's sort order.
status_code report_display(const report_description& desc, const entity_tree& root, std::FILE* out);
