// Capacity slots: building the table and spreading pieces over it.
#include <gtest/gtest.h>

#include <cstring>
#include "select_capacity_slots.h"
#include "select_messages.h"
#include "select_run_context.h"
#include "select_spread_state.h"
#include "select_text.h"

namespace {

// The group of a capacity job type in a slot.
float* group(cap_slot& slot, char type)
{
    // Use this helper just for job types that have a group in the slot. For S, select_cap_group
    // returns null, so the check here would fail; the test of the layouts asks select_cap_group
    // directly for that reason.
    float* g = select_cap_group(slot, *velor_job_type_of(type));
    EXPECT_NE(g, nullptr) << type;
    return g;
}

// 2024-03-01 00:00:00 UTC (tests run under TZ=UTC).
constexpr std::int32_t day_start = 1709251200;

// The references below are bound to members of run, so run has to be declared first: members are
// initialised in declaration order. They follow the run's state, so a table rebuilt by the code
// under test is visible through cap_list at once.
struct CapacitySlots : ::testing::Test {
    select_run_context run;
    select_run_times& times = run.times;
    std::vector<cap_slot>& cap_list = run.spread->cap_list;
    std::int32_t& cap_interval = run.spread->cap_interval;
    std::int32_t& cap_interval_count = run.spread->cap_interval_count;
    // Zero means that the table still has to be built. The next call of select_setup_cap or
    // select_spread_cap then builds it from the window and the interval, so a test may spread a
    // piece without setting up the table itself.
    std::int32_t& setup_cap_list = run.spread->setup_cap_list;

    // The window is one whole day in hours, which gives 86400 / 3600 = 24 slots. before_time is
    // the first second after the window, while before_stamp names the last second inside it.
    void SetUp() override
    {
        times.since_time = day_start;
        times.before_time = day_start + 86400;
        select_set_text(times.since_stamp, "20240301000000");
        select_set_text(times.before_stamp, "20240301235959");
        cap_interval = 3600;
        setup_cap_list = 0;
        run.debug.capacity = 0;
    }

    // make_unique value-initialises the piece, so a test sets just the counters it looks at.
    // Stamps are YYYYMMDDhhmmss in UTC.
    static std::unique_ptr<select_proc_info_struct> piece(char type, const char* from, const char* to)
    {
        auto p = std::make_unique<select_proc_info_struct>();
        p->job_type = type;
        select_set_text(p->username, "alice");
        select_set_text(p->terminal, "pts/1");
        select_set_text(p->start_time, from);
        select_set_text(p->end_time, to);
        return p;
    }
};

TEST_F(CapacitySlots, TableCoversTheWindowInWholeIntervals)
{
    cap_interval = 3600 * 5;  // 24 h / 5 h: four slots, a remainder of 4 h without one
    ASSERT_EQ(select_setup_cap(run), VELOR_ER_NORMAL);
    ASSERT_EQ(cap_interval_count, 4);
    ASSERT_EQ(cap_list.size(), 4u);
    EXPECT_EQ(cap_list[0].start, day_start);
    // Slot 3 starts at 15:00 and ends at 20:00, so the hours from 20:00 to midnight belong to no
    // slot.
    EXPECT_EQ(cap_list[3].start, day_start + 3 * 18000);
    // Built once per run: a second call keeps the filled table.
    group(cap_list[0], 'B')[0] = 7.0f;
    ASSERT_EQ(select_setup_cap(run), VELOR_ER_NORMAL);
    EXPECT_EQ(group(cap_list[0], 'B')[0], 7.0f);
}

TEST_F(CapacitySlots, AnIntervalThatIsNotPositiveFallsBackToAnHour)
{
    cap_interval = 0;
    ASSERT_EQ(select_setup_cap(run), VELOR_ER_NORMAL);
    // The fallback is written back to the run's own interval, so later steps see the same 3600
    // seconds that the table was built with.
    EXPECT_EQ(cap_interval, 3600);
    EXPECT_EQ(cap_interval_count, 24);
}

// A batch piece from 00:30 to 02:15 (6300 s): 1800/6300 into slot 0,
// 3600/6300 into slot 1, 900/6300 into slot 2. A piece inside slot 0 goes
// there whole.
TEST_F(CapacitySlots, PieceIsSplitByItsSecondsInEachInterval)
{
    auto b = piece('B', "20240301003000", "20240301021500");
    b->current_stats[6] = 63.0f;
    b->current_stats[10] = 1.0f;
    ASSERT_EQ(select_spread_cap(run, b.get()), SELECT_ER_NORMAL);
    // The three shares are 18, 36 and 9, which add up to the 63 of the piece: splitting neither
    // loses nor adds usage.
    EXPECT_FLOAT_EQ(group(cap_list[0], 'B')[6], 63.0f * 1800 / 6300);
    EXPECT_FLOAT_EQ(group(cap_list[1], 'B')[6], 63.0f * 3600 / 6300);
    EXPECT_FLOAT_EQ(group(cap_list[2], 'B')[6], 63.0f * 900 / 6300);
    EXPECT_EQ(group(cap_list[3], 'B')[6], 0.0f);
    // The count goes whole into the slot where the piece began.
    EXPECT_EQ(group(cap_list[0], 'B')[10], 1.0f);
    EXPECT_EQ(group(cap_list[1], 'B')[10], 0.0f);
    EXPECT_EQ(group(cap_list[2], 'B')[10], 0.0f);

    auto g = piece('G', "20240301003000", "20240301005000");
    g->current_stats[6] = 2.5f;
    ASSERT_EQ(select_spread_cap(run, g.get()), SELECT_ER_NORMAL);
    EXPECT_FLOAT_EQ(group(cap_list[0], 'G')[6], 2.5f);
    EXPECT_EQ(group(cap_list[1], 'G')[6], 0.0f);
}

TEST_F(CapacitySlots, EndingExactlyAtTheNextIntervalSpansIt)
{
    auto b = piece('I', "20240301003000", "20240301010000");
    b->current_stats[4] = 0.5f;
    ASSERT_EQ(select_spread_cap(run, b.get()), SELECT_ER_NORMAL);
    // The end equals the start of slot 1, so the piece reaches that slot with zero seconds. All
    // 1800 of its seconds lie in slot 0, which gets the full 0.5.
    EXPECT_FLOAT_EQ(group(cap_list[0], 'I')[4], 0.5f);
    // The piece left counter 10 at zero, so this 1 is added by the spreading itself for an
    // interactive piece. The batch piece above brought its count along in current_stats.
    EXPECT_FLOAT_EQ(group(cap_list[0], 'I')[10], 1.0f);
    EXPECT_EQ(group(cap_list[1], 'I')[4], 0.0f);
    EXPECT_EQ(group(cap_list[1], 'I')[10], 0.0f);
}

TEST_F(CapacitySlots, LastSlotTakesTheWholePieceAndTheRemainderNothing)
{
    // The piece runs five hours past the window. Slot 23 still takes all of 4.0, not the
    // 1800/19800 share that its seconds before midnight would give.
    auto last = piece('G', "20240301233000", "20240302050000");
    last->current_stats[7] = 4.0f;
    ASSERT_EQ(select_spread_cap(run, last.get()), SELECT_ER_NORMAL);
    EXPECT_FLOAT_EQ(group(cap_list[23], 'G')[7], 4.0f);

    // Clearing the flag forces a rebuild with the new interval; otherwise the 24 hourly slots and
    // the 4.0 in the last one would stay.
    setup_cap_list = 0;
    cap_interval = 3600 * 5;
    auto rest = piece('G', "20240301220000", "20240301223000");
    rest->current_stats[7] = 4.0f;
    // The piece starts at 22:00, after the last slot's end at 20:00. It is dropped, yet the call
    // still reports success.
    ASSERT_EQ(select_spread_cap(run, rest.get()), SELECT_ER_NORMAL);
    for (cap_slot& s : cap_list) EXPECT_EQ(group(s, 'G')[7], 0.0f);
}

// An interactive session: with process records their per-shift sums plus the
// session's own connect hours; without, its own counters. The count goes to
// the starting slot only and never to an su piece.
TEST_F(CapacitySlots, InteractiveSessionTakesItsProcessesAndItsConnectHours)
{
    auto s = piece('I', "20240301083000", "20240301093000");
    s->current_stats[4] = 1.0f;   // connect hours
    s->current_stats[22] = 1.0f;  // window hours: not included with processes
    shift_node a{};
    a.offset = 1;
    a.stats[6] = 3.0f;
    shift_node b{};
    b.offset = 2;
    b.stats[6] = 1.0f;
    s->image_sum_stats = {a, b};
    ASSERT_EQ(select_spread_cap(run, s.get()), SELECT_ER_NORMAL);
    // The shift sums 3 and 1 are added up to 4 whatever their offset, then halved, as 1800 of the
    // session's 3600 seconds fall into each slot. The connect hour is halved in the same way.
    EXPECT_FLOAT_EQ(group(cap_list[8], 'I')[6], 2.0f);
    EXPECT_FLOAT_EQ(group(cap_list[9], 'I')[6], 2.0f);
    EXPECT_FLOAT_EQ(group(cap_list[8], 'I')[4], 0.5f);
    EXPECT_FLOAT_EQ(group(cap_list[9], 'I')[4], 0.5f);
    EXPECT_EQ(group(cap_list[8], 'I')[22], 0.0f);
    EXPECT_EQ(group(cap_list[8], 'I')[10], 1.0f);
    EXPECT_EQ(group(cap_list[9], 'I')[10], 0.0f);

    // This piece has no process sums, so its own counters are used. It lies inside slot 10, which
    // takes 0.25 whole, and su_time being set keeps the count at zero.
    auto su = piece('I', "20240301100000", "20240301101000");
    su->su_time = 1;
    su->current_stats[14] = 0.25f;
    ASSERT_EQ(select_spread_cap(run, su.get()), SELECT_ER_NORMAL);
    EXPECT_FLOAT_EQ(group(cap_list[10], 'I')[14], 0.25f);
    EXPECT_EQ(group(cap_list[10], 'I')[10], 0.0f);
}

TEST_F(CapacitySlots, DatabaseAndPrintGroupsUseTheirOwnLayouts)
{
    // Start and end are equal here and in the print piece. A piece of zero length goes whole into
    // the slot it starts in, with no share worked out from its duration.
    auto o = piece('O', "20240301010000", "20240301010000");
    o->current_stats[1] = 10.0f;
    o->current_stats[12] = 3.0f;
    o->current_stats[13] = 99.0f;  // beyond the Oracle block
    auto d = piece('D', "20240301020000", "20240301020500");
    d->current_stats[23] = 5.0f;
    auto p = piece('P', "20240301030000", "20240301030000");
    p->current_stats[0] = 12.5f;
    p->current_stats[1] = 3.0f;
    p->current_stats[2] = 8.0f;  // beyond the print block
    auto s = piece('S', "20240301040000", "20240301050000");
    s->current_stats[6] = 1.0f;
    // All four pieces are spread before anything is checked, so this also shows that later calls
    // keep what earlier ones added.
    for (auto* x : {o.get(), d.get(), p.get(), s.get()}) ASSERT_EQ(select_spread_cap(run, x), SELECT_ER_NORMAL);
    EXPECT_EQ(group(cap_list[1], 'O')[1], 10.0f);
    EXPECT_EQ(group(cap_list[1], 'O')[12], 3.0f);
    EXPECT_EQ(group(cap_list[1], 'O')[13], 0.0f);
    EXPECT_EQ(group(cap_list[2], 'D')[23], 5.0f);
    EXPECT_EQ(group(cap_list[3], 'P')[0], 12.5f);
    EXPECT_EQ(group(cap_list[3], 'P')[1], 3.0f);
    EXPECT_EQ(group(cap_list[3], 'P')[2], 0.0f);
    for (cap_slot& slot : cap_list) {  // job type S is not spread, and has no group
        EXPECT_EQ(group(slot, 'I')[6] + group(slot, 'B')[6] + group(slot, 'G')[6], 0.0f);
        EXPECT_EQ(select_cap_group(slot, *velor_job_type_of('S')), nullptr);
    }
}

TEST_F(CapacitySlots, BadStampAddsNothing)
{
    // Just the month of the start stamp is unreadable; the end stamp is good.
    auto b = piece('B', "2024xx01003000", "20240301021500");
    b->current_stats[6] = 1.0f;
    EXPECT_NE(select_spread_cap(run, b.get()), SELECT_ER_NORMAL);
    for (cap_slot& slot : cap_list) EXPECT_EQ(group(slot, 'B')[6], 0.0f);
}

TEST(CapacityRecordInit, EmptyRecordHasBlankTextsAndVersionThree)
{
    capacity_record rec;
    // The fill makes a field that select_init_cap_record leaves unset show up as a wrong value
    // instead of passing by chance as zero.
    std::memset(&rec, 0x55, sizeof rec);
    select_init_cap_record(&rec);
    EXPECT_EQ(rec.version, 3);
    EXPECT_EQ(rec.deleted, 0);
    EXPECT_EQ(rec.interval, 0);
    EXPECT_EQ(rec.type, ' ');
    // Building the string reads up to the terminator, so this checks both the 64 blanks and the
    // null byte after them.
    EXPECT_EQ(std::string(rec.node), std::string(64, ' '));
    EXPECT_EQ(std::string(rec.reserved_name_1), std::string(16, ' '));
    for (float f : rec.counters) EXPECT_EQ(f, 0.0f);
}

}  // namespace
