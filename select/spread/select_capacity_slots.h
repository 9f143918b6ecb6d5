// Capacity slots: the selection window cut into equal intervals, each
// gathering the usage of the pieces that cover it, one group per job type.
// At the end of the run the slots become the node's capacity records.
#pragma once

#include <array>
#include <cstdint>
#include <vector>
#include "select_counters.h"
#include "select_base.h"
#include "velor/capacity.h"
#include "velor/job_types.h"

// The job types the capacity file keeps.
inline constexpr std::size_t SELECT_CAP_TYPES = [] {
    std::size_t n = 0;
    for (const velor_job_type& jt : velor_job_types) n += (jt.flags & VELOR_JT_CAPACITY) != 0;
    return n;
}();

// One interval of the window and what the pieces put into it: a group per
// capacity job type, in the order of the job-type table, each holding its
// block in its first floats.
struct cap_slot {
    std::int32_t start = 0;  // the interval's first second (epoch)
    std::array<select_counter_block, SELECT_CAP_TYPES> groups{};
};

// The run's slot table is in its context (select_spread_state.h).

// Builds the table for the run's window unless it has been built in this
// run. An interval that is not positive falls back to an hour.
status_code select_setup_cap(select_run_context& run);

// The empty capacity record: version 3, blank texts and job type, zeros.
void select_init_cap_record(capacity_record* rec);

// Adds the piece (already prorated: it never starts before the window) to
// the slots it covers, in proportion to its seconds in each; the count goes
// only to the slot in which the piece began. SELECT_ER_NORMAL, or the status
// of a stamp that does not convert (printed; nothing is added).
status_code select_spread_cap(select_run_context& run, select_proc_info_struct* piece);

// The counters of one job type's group of a slot, or null for a job type
// the file does not keep (S, L, ...).
float* select_cap_group(cap_slot& slot, const velor_job_type& jt);
