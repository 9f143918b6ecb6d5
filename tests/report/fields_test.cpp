/*
 * Pins down the table that ties the words of the description language to numeric codes, counter
 * blocks and slots. Rows are reached by walking rpt_fields() and by rpt_field_of(code), words by
 * desc_lookup_word, and the tests compare these routes with lists written out by hand. Because the
 * word and slot lists are literals, a change to the table cannot move the expectation along with
 * it. The tests keep no state between them and can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include "desc_scanner.h"
#include "report_fields.h"

namespace {

// Every code of the description language has one row, found by its code;
// every other code, none.
TEST(ReportFields, EachCodeHasOneRow)
{
    std::set<int> codes;
    for (const rpt_field_row& f : rpt_fields()) {
        // insert() reports false in second when the code is already in the set, so two rows with
        // one code fail here.
        EXPECT_TRUE(codes.insert(f.code).second) << f.code;
        // The addresses are compared, not the contents: the lookup has to return the very row of
        // the table, not an equal copy.
        EXPECT_EQ(rpt_field_of(f.code), &f);
    }
    // The 34 codes outside the two counter ranges. With 58 statistics and 58 charges added below,
    // the table must hold 150 codes, with no gap and no extra.
    std::set<int> expected = {4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                              21, 22, 23, 24, 25, 26, 27, 28, 40, 41, 42, 43, 60, 80, 81, 82, 180};
    for (int c = rpt_field::first_statistic; c <= rpt_field::last_statistic; ++c) expected.insert(c);
    for (int c = rpt_field::first_charge; c <= rpt_field::last_charge; ++c) expected.insert(c);
    EXPECT_EQ(codes, expected);
    // The sweep takes in negative codes and goes past both ends of a signed 16-bit integer, the
    // type parts carry their code in. The assertion ends the test at the first wrong code instead
    // of printing thousands of failures.
    for (int c = -40000; c < 40000; ++c)
        if (expected.count(c) == 0) {
            ASSERT_EQ(rpt_field_of(c), nullptr) << c;
        }
}

// The number of every word, as descriptions and listings already hold it:
// reordering the field list or the counter sums, or adding a sum anywhere
// but at the end, renumbers words and fails here.
TEST(ReportFields, EveryWordKeepsItsCode)
{
    // "or_base" stands at the end because it is a second spelling of 41, the code of "qsl_base".
    // Two words may share a code, so the table is checked from word to code and not back.
    const struct {
        const char* word;
        int code;
    } named[] = {{"node", 4},
                 {"user", 5},
                 {"project", 6},
                 {"user_group1", 7},
                 {"user_group2", 8},
                 {"user_group3", 9},
                 {"user_group4", 10},
                 {"user_group5", 11},
                 {"project_group1", 12},
                 {"project_group2", 13},
                 {"project_group3", 14},
                 {"project_group4", 15},
                 {"project_group5", 16},
                 {"user_description", 17},
                 {"project_description", 18},
                 {"shift", 19},
                 {"u_gos", 20},
                 {"user_cost_center", 21},
                 {"project_cost_center", 22},
                 {"uid", 23},
                 {"gid", 24},
                 {"queue", 25},
                 {"terminal", 26},
                 {"packagename", 27},
                 {"storage_group", 28},
                 {"or_user", 40},
                 {"qsl_base", 41},
                 {"qsl_inst", 42},
                 {"qsl_user", 43},
                 {"jobtype", 60},
                 {"text", 80},
                 {"start_time", 81},
                 {"end_time", 82},
                 {"cap_interval", 180},
                 {"or_base", 41}};
    for (const auto& w : named) EXPECT_EQ(desc_lookup_word(w.word).code, w.code) << w.word;
    // The position in this list is the code: "ucpu" has index 6, so it must be 106, and "c_ucpu"
    // must be 206. A word put in the middle would shift the expected codes of those behind it.
    const char* const statistics[] = {"cio",
                                      "dio",
                                      "image_time",
                                      "chg_image_time",
                                      "connect_time",
                                      "chg_connect_time",
                                      "ucpu",
                                      "scpu",
                                      "memory",
                                      "image_count",
                                      "logins",
                                      "su_image_count",
                                      "su_count",
                                      "su_time",
                                      "chg_su_time",
                                      "win_time",
                                      "chg_win_time",
                                      "pages",
                                      "prt_jobs",
                                      "block_weeks",
                                      "or_logins",
                                      "or_sess_cpu",
                                      "or_connect",
                                      "or_uga_memory",
                                      "or_pga_memory",
                                      "or_rec_cpu",
                                      "or_user_commits",
                                      "or_physical_reads",
                                      "or_physical_writes",
                                      "or_db_block_gets",
                                      "or_disk_sorts",
                                      "or_messages_sent",
                                      "or_messages_received",
                                      "tcpu",
                                      "qsl_logins",
                                      "qsl_connect",
                                      "qsl_ucpu",
                                      "qsl_scpu",
                                      "qsl_pd_lreads",
                                      "qsl_pd_preads",
                                      "qsl_pd_writes",
                                      "qsl_pi_lreads",
                                      "qsl_pi_preads",
                                      "qsl_pi_writes",
                                      "qsl_direct_reads",
                                      "qsl_direct_writes",
                                      "qsl_rows_deleted",
                                      "qsl_rows_inserted",
                                      "qsl_rows_updated",
                                      "qsl_rows_selected",
                                      "qsl_uow_log_space_used",
                                      "qsl_commit_sql_stmts",
                                      "qsl_rollback_sql_stmts",
                                      "qsl_lock_wait_time",
                                      "qsl_deadlocks",
                                      "qsl_int_deadlock_rollbacks",
                                      "qsl_total_sorts",
                                      "qsl_sort_overflows"};
    // Stops before the loop if a word was added or lost here, since the codes run from 100 to 157
    // and from 200 to 257 without gaps.
    ASSERT_EQ(std::size(statistics), 58u);
    for (std::size_t i = 0; i < std::size(statistics); ++i) {
        const desc_word stat = desc_lookup_word(statistics[i]);
        // A charge word is the statistic's word behind "c_", so one list serves both classes.
        const desc_word charge = desc_lookup_word(std::string("c_") + statistics[i]);
        EXPECT_EQ(stat.cls, word_class::statistic) << statistics[i];
        EXPECT_EQ(stat.code, 100 + static_cast<int>(i)) << statistics[i];
        EXPECT_EQ(charge.cls, word_class::charge) << statistics[i];
        EXPECT_EQ(charge.code, 200 + static_cast<int>(i)) << statistics[i];
    }
    // The named constants must agree with the positions above: "block_weeks" is at index 19 and
    // "tcpu" at index 33, which gives 119 and 133, and 100 more for their charges.
    EXPECT_EQ(rpt_field::block_weeks, 119);
    EXPECT_EQ(rpt_field::tcpu, 133);
    EXPECT_EQ(rpt_field::c_block_weeks, 219);
    EXPECT_EQ(rpt_field::c_tcpu, 233);
    EXPECT_EQ(rpt_field::last_statistic, 157);
    EXPECT_EQ(rpt_field::last_charge, 257);
}

// A charge is its statistic priced: same block and slots, code + 100.
TEST(ReportFields, ChargesFollowTheirStatistics)
{
    for (int c = rpt_field::first_statistic; c <= rpt_field::last_statistic; ++c) {
        const rpt_field_row& stat = *rpt_field_of(c);
        // Both lookups are dereferenced directly, which relies on a row for each code of the two
        // ranges; EachCodeHasOneRow checks that.
        const rpt_field_row& charge = *rpt_field_of(c + 100);
        SCOPED_TRACE(stat.word);
        EXPECT_EQ(stat.value, rpt_value::statistic);
        EXPECT_EQ(charge.value, rpt_value::charge);
        // The row of a charge holds the bare word of its statistic. The "c_" belongs to looking up
        // and printing words, not to the table.
        EXPECT_STREQ(charge.word, stat.word);
        EXPECT_EQ(charge.block, stat.block);
        EXPECT_EQ(charge.slot, stat.slot);
        EXPECT_EQ(charge.second_slot, stat.second_slot);
        // The same counter is money under its charge code and a plain amount under its statistic
        // code.
        EXPECT_FALSE(rpt_field_money(stat));
    }
    // Total CPU is a sum of two slots, so its row needs a second slot. The loop above has already
    // shown that its charge names the same pair.
    EXPECT_EQ(rpt_field_of(rpt_field::tcpu)->second_slot, shift_slot::scpu);
    EXPECT_EQ(rpt_field_of(rpt_field::block_weeks)->block, velor_counter_block::storage);
}

// The process slot of each code: cio and dio swapped, then image_time to
// su_count, su_time and chg_su_time, the window times; -1 for every other
// code, total CPU and the charges included.
TEST(ReportFields, ProcessSlotsOfEveryCode)
{
    // Indexed by code minus 100. Slot 13 is skipped and the window times jump to 22 and 23: code
    // 113 has index 13 and expects slot 14, code 115 has index 15 and expects slot 22.
    const int slots[] = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 22, 23};
    for (int c = -1; c <= 400; ++c) {
        const int i = c - rpt_field::first_statistic;
        const int expected = i >= 0 && i < 17 ? slots[i] : -1;
        const rpt_field_row* f = rpt_field_of(c);
        // Three conditions together pick out a process slot. The value kind keeps out charges,
        // which share block and slot with their statistic; the block keeps out counters stored
        // elsewhere, such as block_weeks; the second slot keeps out sums such as tcpu.
        const bool one_process_slot = f != nullptr && f->value == rpt_value::statistic &&
                                      f->block == velor_counter_block::shift && f->second_slot < 0;
        EXPECT_EQ(one_process_slot ? f->slot : -1, expected) << c;
    }
}

}  // namespace
