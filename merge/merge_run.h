// The MERGE verb: A_stat.sys becomes A_stat.dat with fresh user and project
// grouping fields and this run's storage records.
//
// The steps run in order (setup, phase 1, phase 2, phase 3, shutdown) and
// each goes on only after the one before succeeded. A MERGE holds the run
// lock for its whole run, reads A_stat.sys through the one descriptor the
// setup step opens (a selection that puts a new A_stat.sys in place
// meanwhile cannot mix two periods into one merge) and builds the new file
// as a work file of its own through the library's whole-file replacement
// (a unique name beside it, "A_stat.dat.XXXXXX", the old file's mode,
// owner and group, synced, renamed over A_stat.dat only when the phases are
// done): a MERGE that fails or is interrupted leaves the previous
// A_stat.dat as it was.
//
// Phase 2 copies each record as its bytes, with only the grouping columns
// written afresh, when the record is laid out as the writer lays it out
// (each user's and project's grouping columns are laid out once a command
// and laid over the copy); any other record is read and written whole.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>
#include "velor/columns.h"
#include "velor/io.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/status.h"
#include "velor/vocabulary.h"

// One MERGE command's values; nothing of it outlives the command.
struct merge_context {
    char period_start[VELOR_STAMP_LEN + 1];
    char period_end[VELOR_STAMP_LEN + 1];
    setup_node_record setup;
    node_name_field central_node;  // /NODE, or empty
    std::time_t run_start;
    std::int32_t files;    // sample files read for the storage records
    std::int32_t records;  // usage lines read for the storage records
    std::int32_t verbose;
    velor_io::unique_fd stat_sys;  // A_stat.sys, opened by the setup step for the whole command
    // How the check of the writer's form takes the counters, chosen by the
    // setup step for this processor.
    velor_columns::counter_road road = velor_columns::counter_road::scalar;
};

// 1 when the last MERGE command had /DEBUG.
extern std::int32_t debug;

// The current time in date format 1, in one static buffer; null (ERRGETTIM
// printed) when the clock cannot be read, and the step then fails.
const char* merge_get_current_time();

status_code merge_setup(merge_context* ctx);
status_code merge_phase_1(const merge_context& ctx);
// Writes the header and the copied records of A_stat.sys to out.
status_code merge_phase_2(const merge_context& ctx, int out);
// Appends the storage records of the period to out and counts the sample
// files and usage lines read. MERGE_ER_NOSTRWIT when the period has no
// storage samples (printed; what phase 2 wrote stands); the warning of a
// sample that was not whole after its records are written.
status_code merge_phase_3(merge_context* ctx, int out);
status_code merge_shutdown(const merge_context& ctx);

// The storage ('W') records of the period, valued in block weeks from the
// "str_" sample files of the data directory by the storage subsystem:
// MERGE_ER_NORMAL with the records, MERGE_ER_NOSTRWIT when no sample covers
// the period, or a failure (printed).
status_code merge_storage_records(merge_context* ctx, std::vector<statistics_record>* records);
// True for the warnings of samples that were not whole (MERGE_ER_INCSECTION,
// MERGE_ER_DAMAGED): their storage records are written all the same.
bool merge_storage_warning(status_code st);

// The MERGE verb's handler.
status_code merge_merge();
