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
    jc_background, jc_batch, jc_interactive, jc_qsl, jc_oracle, jc_package, jc_print, jc_storage, jc_count
};
// The class of a statistics type letter, or -1 for a letter without one.
int rpt_job_class(char type);

struct entity_node;
// One level of the tree: entities by value, in byte-wise order.
using entity_tree = std::map<std::string, entity_node, std::less<>>;

struct entity_node {
    std::int16_t code = 0;
    std::string value;
    std::unique_ptr<statistics_record> record;   // last level: the first record entered
    std::array<std::unique_ptr<counter_sum>, jc_count> stats;
    std::array<std::unique_ptr<counter_sum>, jc_count> charges;
    entity_tree next;                            // the next level's entities
};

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
