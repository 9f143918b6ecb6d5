// Every field list's position names against the list: a name set one short
// or long, or in the wrong place, would let a reader name a field it does
// not take.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>
#include "velor/accounting_fields.h"

namespace {

// Checks that the position enums and the field lists they index stay in step. The first test walks
// a table that pairs each list with its enum's count and a few telling positions, comparing the
// size first and then the names found there. The second test looks lists up by system and record
// letter with velor_record_fields and asks the position functions where the later fields are,
// since that place depends on the system. A change to a list therefore needs the same change in
// its enum, and in the functions if it moves the command or the processes.
struct named_list {
    const char* what;
    accrec_fields list;
    // The enum's own count, taken from the position names and not from the list, so that comparing
    // it with list.size() sets two independent sources against each other.
    std::size_t count;
    // Positions whose name tells the list apart from its neighbours.
    std::vector<std::pair<std::size_t, std::string>> names;
};

TEST(AccountingFieldPositions, EveryListsNamesAgreeWithIt)
{
    // Two rows can share one enum: "process" and "cx process" both use accrec_process_at, and the
    // same position characters must read "characters" in the first list and "job id" in the
    // second. A row names only some positions; a shift of the fields before a named one shows up
    // there, and the count covers the length.
    const named_list lists[] = {
        {"process",
         accrec_process_fields,
         accrec_process_at::count,
         {{accrec_process_at::tty, "tty"},
          {accrec_process_at::characters, "characters"},
          {accrec_process_at::flag, "flag"}}},
        {"cx process", accrec_cx_process_fields, accrec_process_at::count, {{accrec_process_at::characters, "job id"}}},
        {"plain process",
         accrec_plain_process_fields,
         accrec_plain_process_at::count,
         {{accrec_plain_process_at::blocks, "blocks"}, {accrec_plain_process_at::command, "command"}}},
        {"rollup",
         accrec_rollup_fields,
         accrec_rollup_at::count,
         {{accrec_rollup_at::start, "start"}, {accrec_rollup_at::processes, "processes"}}},
        {"plain rollup",
         accrec_plain_rollup_fields,
         accrec_plain_rollup_at::count,
         {{accrec_plain_rollup_at::command, "command"}, {accrec_plain_rollup_at::processes, "processes"}}},
        {"login",
         accrec_login_fields,
         accrec_login_at::count,
         {{accrec_login_at::pid, "pid"}, {accrec_login_at::exit, "exit"}}},
        {"print", accrec_print_fields, accrec_print_at::count, {{accrec_print_at::pages, "pages"}}},
        {"activity", accrec_activity_head, accrec_activity_at::count, {{accrec_activity_at::project, "project"}}},
        {"activity login",
         accrec_activity_login_tail,
         accrec_activity_login_at::count,
         {{accrec_activity_login_at::connection_type, "connection type"}}},
        {"activity port",
         accrec_activity_port_tail,
         accrec_activity_port_at::count,
         {{accrec_activity_port_at::part_2, "port part 2"}}},
        {"activity session",
         accrec_activity_session_tail,
         accrec_activity_session_at::count,
         {{accrec_activity_session_at::terminal, "terminal"}, {accrec_activity_session_at::counter_4, "counter 4"}}},
        {"activity switch",
         accrec_activity_switch_tail,
         accrec_activity_switch_at::count,
         {{accrec_activity_switch_at::line_speed, "line speed"}, {accrec_activity_switch_at::counter_4, "counter 4"}}},
        {"activity batch",
         accrec_activity_batch_tail,
         accrec_activity_batch_at::count,
         {{accrec_activity_batch_at::job_id, "job id"}}},
        {"batch login",
         accrec_batch_login_fields,
         accrec_batch_login_at::count,
         {{accrec_batch_login_at::job, "job"}, {accrec_batch_login_at::queue, "queue"}}},
        {"batch logout",
         accrec_batch_logout_fields,
         accrec_batch_logout_at::count,
         {{accrec_batch_logout_at::job, "job"}, {accrec_batch_logout_at::system_cpu, "system cpu"}}},
        {"oracle",
         accrec_oracle_head,
         accrec_oracle_at::count,
         {{accrec_oracle_at::database_user, "database user"}, {accrec_oracle_at::terminal, "terminal"}}},
        {"oracle session",
         accrec_oracle_session,
         accrec_oracle_session_at::count,
         {{accrec_oracle_session_at::project, "project"}}},
        {"oracle counters",
         accrec_oracle_counters,
         accrec_oracle_counters_at::count,
         {{accrec_oracle_counters_at::counter_1, "counter 1"}}},
        {"qsl",
         accrec_qsl_head,
         accrec_qsl_at::count,
         {{accrec_qsl_at::database, "database"},
          {accrec_qsl_at::application, "application"},
          {accrec_qsl_at::project, "project"}}},
        {"qsl counters",
         accrec_qsl_counters,
         accrec_qsl_counters_at::count,
         {{accrec_qsl_counters_at::counter_1, "counter 1"}}},
        {"nt session",
         accrec_nt_session_fields,
         accrec_nt_session_at::count,
         {{accrec_nt_session_at::terminal, "terminal"}}},
        {"nt project session",
         accrec_nt_project_session_fields,
         accrec_nt_project_session_at::count,
         {{accrec_nt_project_session_at::project, "project"}, {accrec_nt_project_session_at::terminal, "terminal"}}},
        {"nt process",
         accrec_nt_process_fields,
         accrec_nt_process_at::count,
         {{accrec_nt_process_at::image, "image"}, {accrec_nt_process_at::elapsed, "elapsed"}}},
    };
    for (const named_list& l : lists) {
        // This has to be an ASSERT and come before the names: the positions below index the list,
        // and with a list shorter than its enum they could read past its end. A failure ends the
        // test, so the rows after it are not checked in that run.
        ASSERT_EQ(l.list.size(), l.count) << l.what;
        // The expected name is a std::string, so EXPECT_EQ compares characters. In the test below
        // both sides are plain C strings and need EXPECT_STREQ, because EXPECT_EQ would compare
        // their addresses.
        for (const auto& [at, name] : l.names) EXPECT_EQ(l.list[at].name, name) << l.what << " " << at;
    }
}

// The readers find the characters' place, and the fields after it, by the
// system that wrote the record.
TEST(AccountingFieldPositions, FieldsAfterTheCharactersBySystem)
{
    for (const char system : {'V', 'c', 'U', 'X', 'C'}) {
        // The letters are the second character of the record code: 'I' selects the process list
        // and 'R' the rollup list of the given system.
        const accrec_fields process = velor_record_fields(system, 'I');
        const accrec_fields rollup = velor_record_fields(system, 'R');
        // The position comes from a function of the system, not from an enum constant, because
        // process lists exist both with and without a field between the blocks and the command.
        EXPECT_STREQ(process[accrec_process_command_at(system)].name, "command") << system;
        EXPECT_STREQ(rollup[accrec_rollup_command_at(system)].name, "command") << system;
        EXPECT_STREQ(rollup[accrec_rollup_processes_at(system)].name, "processes") << system;
        // Both sides are bools, so the check works in both directions: a full-length list must
        // belong to a system that accrec_has_characters accepts, and a shorter one to a system
        // that it refuses.
        EXPECT_EQ(process.size() == accrec_process_at::count, accrec_has_characters(system)) << system;
    }
}

}  // namespace
