#include <gtest/gtest.h>

#include <set>
#include <string>
#include "report_fields.h"

namespace {

// Every code of the description language has one row, found by its code;
// every other code, none.
TEST(ReportFields, EachCodeHasOneRow)
{
    std::set<int> codes;
    for (const rpt_field_row& f : rpt_fields()) {
        EXPECT_TRUE(codes.insert(f.code).second) << f.code;
        EXPECT_EQ(rpt_field_of(f.code), &f);
    }
    std::set<int> expected = {4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                              21, 22, 23, 24, 25, 26, 27, 28, 40, 41, 42, 43, 60, 80, 81, 82, 180};
    for (int c = rpt_field::first_statistic; c <= rpt_field::last_statistic; ++c) expected.insert(c);
    for (int c = rpt_field::first_charge; c <= rpt_field::last_charge; ++c) expected.insert(c);
    EXPECT_EQ(codes, expected);
    for (int c = -40000; c < 40000; ++c)
        if (expected.count(c) == 0) {
            ASSERT_EQ(rpt_field_of(c), nullptr) << c;
        }
}

// A charge is its statistic priced: same block and slots, code + 100.
TEST(ReportFields, ChargesFollowTheirStatistics)
{
    for (int c = rpt_field::first_statistic; c <= rpt_field::last_statistic; ++c) {
        const rpt_field_row& stat = *rpt_field_of(c);
        const rpt_field_row& charge = *rpt_field_of(c + 100);
        SCOPED_TRACE(stat.word);
        EXPECT_EQ(stat.value, rpt_value::statistic);
        EXPECT_EQ(charge.value, rpt_value::charge);
        EXPECT_STREQ(charge.word, stat.word);
        EXPECT_EQ(charge.block, stat.block);
        EXPECT_EQ(charge.slot, stat.slot);
        EXPECT_EQ(charge.second_slot, stat.second_slot);
        EXPECT_FALSE(rpt_field_money(stat));
    }
    EXPECT_EQ(rpt_field_of(rpt_field::tcpu)->second_slot, shift_slot::scpu);
    EXPECT_EQ(rpt_field_of(rpt_field::block_weeks)->block, velor_counter_block::storage);
}

// The process slot of each code: cio and dio swapped, then image_time to
// su_count, su_time and chg_su_time, the window times; -1 for every other
// code, total CPU and the charges included.
TEST(ReportFields, ProcessSlotsOfEveryCode)
{
    const int slots[] = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 22, 23};
    for (int c = -1; c <= 400; ++c) {
        const int i = c - rpt_field::first_statistic;
        const int expected = i >= 0 && i < 17 ? slots[i] : -1;
        const rpt_field_row* f = rpt_field_of(c);
        const bool one_process_slot = f != nullptr && f->value == rpt_value::statistic &&
                                      f->block == velor_counter_block::shift && f->second_slot < 0;
        EXPECT_EQ(one_process_slot ? f->slot : -1, expected) << c;
    }
}

}  // namespace
