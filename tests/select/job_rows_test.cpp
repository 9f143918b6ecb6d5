// The map rows of a piece's statistics record, as the record writing sets
// them in line for most pieces: the same rows as select_set_job_information
// sets, for every job type letter, every way of keeping terminal rows, and
// sessions with and without the names the rows are looked up by.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include "select_file_state.h"
#include "select_maps.h"
#include "select_run_context.h"
#include "velor/setup.h"
#include "velor/statistics.h"

namespace {

struct rows {
    std::int32_t queue, package, reserved, terminal;
    bool operator==(const rows&) const = default;
};

rows rows_of(const statistics_record& r) { return {r.queue_row, r.package_row, r.reserved_row, r.terminal_row}; }

// A record whose rows are none a look-up gives, so that a row set or kept
// shows.
statistics_record marked_record()
{
    statistics_record r{};
    r.queue_row = 71;
    r.package_row = 72;
    r.reserved_row = 73;
    r.terminal_row = 74;
    return r;
}

select_proc_info_struct session_of(char type, bool named)
{
    select_proc_info_struct s;
    s.job_type = type;
    s.package_offset = 5;
    if (named) {
        std::snprintf(s.queue_name, sizeof s.queue_name, "SYS$BATCH");
        std::snprintf(s.package_name, sizeof s.package_name, "dbuser");
        std::snprintf(s.terminal, sizeof s.terminal, "pts/3");
    }
    return s;
}

// The session's names in the run's maps, each at a row of its own.
void know_names(select_run_context& run)
{
    select_map_lists& maps = run.files->maps;
    maps.qm_root.emplace("SYS$BATCH", qm_node{3, 'B', {}});
    maps.odb_base_root.emplace("SYS$BATCH", odb_base_node{4, {}});
    maps.odb_user_root.emplace("dbuser", odb_user_node{6, {}});
    maps.tp_root.emplace("pts/3", tp_node{8, 1.0f, {}});
}

TEST(JobRows, InLineRowsAreTheCallsForEveryTypeAndSetup)
{
    // Each road in a run of its own, both knowing the same names.
    select_run_context plain_run;
    select_run_context fast_run;
    know_names(plain_run);
    know_names(fast_run);
    for (int by_user : {-1, 0, 1, 2}) {
        setup_node_record setup{};
        setup.terminal_by_user = static_cast<std::int8_t>(by_user);
        for (int letter = 0; letter < 256; ++letter) {
            for (bool named : {false, true}) {
                const select_proc_info_struct s = session_of(static_cast<char>(letter), named);
                statistics_record plain = marked_record();
                statistics_record fast = marked_record();
                select_set_job_information(plain_run, &plain, &s, setup);
                select_set_job_rows(fast_run, &fast, &s, setup);
                EXPECT_EQ(rows_of(plain), rows_of(fast))
                    << "type " << letter << " terminal_by_user " << by_user << (named ? " named" : " unnamed");
            }
        }
    }
}

}  // namespace
