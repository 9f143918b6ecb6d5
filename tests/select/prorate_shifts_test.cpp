// Proration to the window and shift spreading of single pieces of usage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include "select_messages.h"
#include "select_prorate.h"
#include "select_run_context.h"
#include "select_shifts.h"
#include "select_spread_state.h"
#include "select_stamp_seconds.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/timestamp.h"

namespace {

// What a merge of two shift nodes' slot k gives: the exact sum of the four
// sides rounded once, and what the rounding lost (zero where it is not
// finite).
std::pair<float, float> exact_merge(const shift_node& d, const shift_node& s, std::size_t k)
{
    const double exact = static_cast<double>(d.stats[k]) + static_cast<double>(d.carry[k]) +
                         static_cast<double>(s.stats[k]) + static_cast<double>(s.carry[k]);
    const float sum = static_cast<float>(exact);
    const double lost = exact - static_cast<double>(sum);
    return {sum, std::isfinite(lost) ? static_cast<float>(lost) : 0.0f};
}

// A float's bits.
std::uint32_t bits(float f)
{
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Every slot of merged (before merged with s) as the exact sum gives it,
// bit for bit. A slot with one NaN side keeps that NaN's bits; where two
// NaNs or opposite infinities meet, which NaN the sum is depends on the
// operands' order, and any NaN is that sum.
void expect_one_sided_merge(const shift_node& before, const shift_node& s, const shift_node& merged, int round)
{
    for (std::size_t k = 0; k < SELECT_PROCESS_SLOTS; ++k) {
        const auto [sum, carry] = exact_merge(before, s, k);
        const int nans =
            std::isnan(before.stats[k]) + std::isnan(before.carry[k]) + std::isnan(s.stats[k]) + std::isnan(s.carry[k]);
        if (nans > 1 || (std::isnan(sum) && !nans))
            ASSERT_EQ(std::isnan(merged.stats[k]), std::isnan(sum)) << "round " << round << " slot " << k;
        else
            ASSERT_EQ(bits(merged.stats[k]), bits(sum)) << "round " << round << " slot " << k;
        ASSERT_EQ(bits(merged.carry[k]), bits(carry)) << "round " << round << " slot " << k;
    }
}

// Two shift lists, bit for bit.
bool same_shift_lists(const shift_list& a, const shift_list& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].offset != b[i].offset || std::memcmp(&a[i].fraction, &b[i].fraction, sizeof(float)) != 0 ||
            std::memcmp(a[i].stats.data(), b[i].stats.data(), sizeof a[i].stats) != 0 ||
            std::memcmp(a[i].carry.data(), b[i].carry.data(), sizeof a[i].carry) != 0)
            return false;
    return true;
}

// The run the pieces belong to: one for the whole file, so that the tables
// one test builds are the ones it spreads over.
select_run_context& test_run()
{
    static select_run_context run;
    return run;
}

// The prorating of a piece under a setup and a window.
status_code prorate(std::int32_t* kept, std::int32_t* outside, select_proc_info_struct* p,
                    const setup_node_record& setup, const select_run_times& t)
{
    test_run().setup = setup;
    test_run().times = t;
    return select_prorate_boundary(test_run(), kept, outside, p);
}

select_run_times window(const char* since_date, const char* last_date)
{
    select_run_times t{};
    std::snprintf(t.since_stamp, sizeof t.since_stamp, "%s000000", since_date);
    std::snprintf(t.before_stamp, sizeof t.before_stamp, "%s235959", last_date);
    std::snprintf(t.since_date, sizeof t.since_date, "%s", since_date);
    return t;
}

select_proc_info_struct piece(char type, const char* start, const char* end)
{
    select_proc_info_struct p;
    p.job_type = type;
    std::snprintf(p.start_time, sizeof p.start_time, "%s", start);
    std::snprintf(p.end_time, sizeof p.end_time, "%s", end);
    std::snprintf(p.session_start, sizeof p.session_start, "%s", start);
    std::snprintf(p.username, sizeof p.username, "alice");
    std::snprintf(p.terminal, sizeof p.terminal, "pts/1");
    return p;
}

setup_node_record setup_with(int method)
{
    setup_node_record s{};
    s.proration_method = static_cast<std::int8_t>(method);
    return s;
}

// ---------------------------------------------------------------- proration

struct prorate_case {
    const char* name;
    char type;
    const char* start;
    const char* end;
    int method;
    int outside;
    int start_kept;
    const char* want_start;
    const char* want_end;
    float want_cpu;    // slot 6 after proration (3.2 before)
    float want_count;  // slot 9 after proration (1 before)
};

TEST(Proration, MethodsAndWindowEdges)
{
    // Window 2 March 00:00:00 to 3 March 23:59:59.
    const prorate_case cases[] = {
        {"inside, exactly the window", 'I', "20050302000000", "20050303235959", 2, 0, 1, "20050302000000",
         "20050303235959", 3.2f, 1.0f},
        {"straddles the start, connect", 'S', "20050301220000", "20050302020000", 2, 0, 0, "20050302000000",
         "20050302020000", 1.6f, 1.0f},
        {"straddles the start, logout", 'S', "20050301220000", "20050302020000", 4, 0, 0, "20050302000000",
         "20050302020000", 3.2f, 1.0f},
        // 7199 of 14400 seconds lie inside: the factor is not one half.
        {"straddles the end, connect", 'S', "20050303220000", "20050304020000", 2, 0, 1, "20050303220000",
         "20050303235959", static_cast<float>(3.2 * static_cast<double>(7199.0f / 3600.0f / 4.0f)), 1.0f},
        {"straddles the end, logout", 'S', "20050303220000", "20050304020000", 4, 1, 0, "20050303220000",
         "20050304020000", 0.0f, 0.0f},
        {"ends one second late, logout", 'S', "20050302100000", "20050304000000", 4, 1, 0, "20050302100000",
         "20050304000000", 0.0f, 0.0f},
        {"ends exactly at the start", 'G', "20050301230000", "20050302000000", 2, 1, 0, "20050301230000",
         "20050302000000", 0.0f, 0.0f},
        {"begins exactly at the last second", 'G', "20050303235959", "20050304000500", 2, 1, 0, "20050303235959",
         "20050304000500", 0.0f, 0.0f},
        {"print job one second early", 'P', "20050301235959", "20050302000010", 2, 1, 0, "20050301235959",
         "20050302000010", 3.2f, 1.0f},
    };
    const select_run_times t = window("20050302", "20050303");
    for (const prorate_case& c : cases) {
        SCOPED_TRACE(c.name);
        select_proc_info_struct p = piece(c.type, c.start, c.end);
        p.current_stats[shift_slot::ucpu] = 3.2f;
        p.current_stats[shift_slot::image_count] = 1.0f;
        std::int32_t kept = -1;
        std::int32_t outside = -1;
        EXPECT_EQ(prorate(&kept, &outside, &p, setup_with(c.method), t), SELECT_ER_NORMAL);
        EXPECT_EQ(outside, c.outside);
        EXPECT_EQ(kept, c.start_kept);
        EXPECT_STREQ(p.start_time, c.want_start);
        EXPECT_STREQ(p.end_time, c.want_end);
        EXPECT_FLOAT_EQ(p.current_stats[shift_slot::ucpu], c.want_cpu);
        EXPECT_EQ(p.current_stats[shift_slot::image_count], c.want_count);
    }
}

// The window test of fields written whole gives what the test by strcmp
// gives: the same outcome, stamps and counters, and inside the window the
// close-out's own test agrees, for every ending of a piece about the
// window's edges, stamps shorter than a stamp and texts of no digits.
TEST(Proration, WholeStampsAreTestedAsTheirTexts)
{
    const char* const stamps[] = {"20050301235959", "20050302000000",
                                  "20050302000001", "20050303235958",
                                  "20050303235959", "20050304000000",
                                  "2005030300",     "",
                                  "2005030212000Z", "20050302\x80\x80\x80\x80\x80\x80"};
    const select_run_times t = window("20050302", "20050303");
    for (const char type : {'I', 'S', 'G', 'P'})
        for (const int method : {2, 4})
            for (const char* start : stamps)
                for (const char* end : stamps) {
                    SCOPED_TRACE(std::string(1, type) + " " + std::to_string(method) + " " + start + " " + end);
                    select_proc_info_struct roads[2] = {piece(type, start, end), piece(type, start, end)};
                    std::int32_t kept[2] = {-1, -1};
                    std::int32_t outside[2] = {-1, -1};
                    bool untouched[2] = {false, false};
                    status_code st[2] = {};
                    test_run().setup = setup_with(method);
                    test_run().times = t;
                    for (int whole = 0; whole < 2; ++whole) {
                        roads[whole].current_stats[shift_slot::ucpu] = 3.2f;
                        roads[whole].current_stats[shift_slot::image_count] = 1.0f;
                        st[whole] = select_prorate_boundary(test_run(), &kept[whole], &outside[whole], &roads[whole],
                                                            &untouched[whole], whole == 1);
                    }
                    EXPECT_EQ(st[1], st[0]);
                    EXPECT_EQ(kept[1], kept[0]);
                    EXPECT_EQ(outside[1], outside[0]);
                    EXPECT_EQ(untouched[1], untouched[0]);
                    EXPECT_EQ(std::memcmp(roads[1].start_time, roads[0].start_time, sizeof roads[0].start_time), 0);
                    EXPECT_EQ(std::memcmp(roads[1].end_time, roads[0].end_time, sizeof roads[0].end_time), 0);
                    EXPECT_EQ(std::memcmp(roads[1].current_stats.data(), roads[0].current_stats.data(),
                                          sizeof roads[0].current_stats),
                              0);
                    if (type != 'P') {
                        const select_proc_info_struct fresh = piece(type, start, end);
                        EXPECT_EQ(select_whole_piece_inside(t, fresh), untouched[0]);
                    }
                }
}

TEST(Proration, CountsRoundUpAndZeroStaysZero)
{
    const select_run_times t = window("20050302", "20050303");
    select_proc_info_struct p = piece('I', "20050301000000", "20050302000100");  // 60 of 86460 s inside
    p.current_stats[shift_slot::logins] = 1.0f;
    p.current_stats[shift_slot::su_count] = 0.0f;
    p.current_stats[shift_slot::connect] = 24.0f;
    std::int32_t kept = 0, outside = 0;
    prorate(&kept, &outside, &p, setup_with(2), t);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(p.current_stats[shift_slot::logins], 1.0f);
    EXPECT_EQ(p.current_stats[shift_slot::su_count], 0.0f);
    EXPECT_NEAR(p.current_stats[shift_slot::connect], 24.0f * 60.0f / 86460.0f, 1e-5);
}

TEST(Proration, DatabasePieceUnderLogoutMethod)
{
    const select_run_times t = window("20050302", "20050303");
    for (int absolute_shift : {0, 1}) {
        select_proc_info_struct p = piece('O', "20050301180000", "20050302060000");
        p.current_stats[odb_slot::or_session_cpu] = 12.0f;
        setup_node_record s = setup_with(4);
        s.db_absolute_shift = static_cast<std::int8_t>(absolute_shift);
        std::int32_t kept = 0, outside = 0;
        prorate(&kept, &outside, &p, s, t);
        EXPECT_EQ(outside, 0);
        EXPECT_STREQ(p.start_time, "20050302000000");
        EXPECT_FLOAT_EQ(p.current_stats[odb_slot::or_session_cpu], absolute_shift ? 6.0f : 12.0f);
    }
}

TEST(Proration, BadStampIsReportedAndDropsThePiece)
{
    const select_run_times t = window("20050302", "20050303");
    select_proc_info_struct p = piece('G', "20050301220000", "2005030x020000");
    p.current_stats[shift_slot::ucpu] = 1.0f;
    std::int32_t kept = 0, outside = 0;
    EXPECT_NE(prorate(&kept, &outside, &p, setup_with(2), t), SELECT_ER_NORMAL);
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(p.current_stats[shift_slot::ucpu], 0.0f);
}

// ---------------------------------------------------------------- shifts

shift_record shift_row(int day, int start)
{
    shift_record r{};
    r.version = 1;
    r.day = day;
    r.start = start;
    return r;
}

// Row 0 the placeholder; on day `day` a shift from 08:00 (row 1) and one
// from 18:00 (row 2); an optional holiday shift from 00:00 (row 3).
void build_tables(const select_run_times& t, int day, bool holiday_shift, std::vector<holiday_record> holidays = {})
{
    std::vector<shift_record> rows = {shift_row(-1, 0), shift_row(day, 8 * 3600), shift_row(day, 18 * 3600)};
    if (holiday_shift) rows.push_back(shift_row(7, 0));
    test_run().times = t;
    ASSERT_EQ(select_build_week_shifts(test_run(), rows), SELECT_ER_NORMAL);
    ASSERT_EQ(select_build_period_shifts(test_run(), holidays), SELECT_ER_NORMAL);
    test_run().spread->period_shifts_setup = 1;
}

struct spread_result {
    shift_list shifts;
    audit_shift_list audit;
};

spread_result spread(select_proc_info_struct& p, const select_run_times& t)
{
    spread_result r;
    select_run_context& run = test_run();
    run.flags = select_run_flags{};
    run.flags.audit = 1;
    run.times = t;
    EXPECT_EQ(select_spread_shifts(run, &p, &r.shifts, &r.audit), SELECT_ER_NORMAL);
    return r;
}

class ShiftSpreading : public ::testing::Test {
protected:
    // Wednesday 2 March 2005 is weekday 3.
    select_run_times t = window("20050301", "20050303");
    void SetUp() override { build_tables(t, 3, false); }
    void TearDown() override { test_run().spread->period_shifts_setup = 0; }
};

TEST_F(ShiftSpreading, WeekTableFillsEmptyDaysAndMidnight)
{
    ASSERT_EQ(test_run().spread->week_shifts[3].size(), 3u);
    EXPECT_EQ(test_run().spread->week_shifts[3][0].start, 18 * 3600);
    EXPECT_EQ(test_run().spread->week_shifts[3][2].start, 0);
    EXPECT_EQ(test_run().spread->week_shifts[3][2].offset, 2);
    for (int day : {0, 1, 2, 4, 5, 6}) {
        ASSERT_EQ(test_run().spread->week_shifts[day].size(), 1u);
        EXPECT_EQ(test_run().spread->week_shifts[day][0].offset, 2);
    }
    ASSERT_EQ(test_run().spread->period_shifts.size(), 3u);
    EXPECT_STREQ(test_run().spread->period_shifts[1].date, "20050302");
    EXPECT_EQ(test_run().spread->period_shifts[1].shifts, &test_run().spread->week_shifts[3]);
}

TEST_F(ShiftSpreading, OneBoundary)
{
    select_proc_info_struct p = piece('I', "20050302170000", "20050302200000");
    p.current_stats[shift_slot::connect] = 3.0f;
    spread_result r = spread(p, t);
    ASSERT_EQ(r.shifts.size(), 2u);
    EXPECT_EQ(r.shifts[0].offset, 1);
    EXPECT_FLOAT_EQ(r.shifts[0].fraction, 3600.0f / 10800.0f);
    EXPECT_FLOAT_EQ(r.shifts[0].stats[shift_slot::connect], 1.0f);
    EXPECT_EQ(r.shifts[0].stats[shift_slot::logins], 1.0f);  // the shift where it began
    EXPECT_EQ(r.shifts[1].offset, 2);
    EXPECT_FLOAT_EQ(r.shifts[1].stats[shift_slot::connect], 2.0f);
    EXPECT_EQ(r.shifts[1].stats[shift_slot::logins], 0.0f);
    ASSERT_EQ(r.audit.size(), 2u);
    EXPECT_STREQ(r.audit[0].portion_start, "20050302170000");
    EXPECT_STREQ(r.audit[0].portion_end, "20050302180000");
    EXPECT_STREQ(r.audit[0].shift_start, "20050302080000");
    EXPECT_STREQ(r.audit[1].portion_start, "20050302180000");
    EXPECT_STREQ(r.audit[1].portion_end, "20050302200000");
    EXPECT_STREQ(r.audit[1].shift_end, "20050303000000");
}

// A piece that begins on a shift's start, and a portion cut at one: in the
// audit list each shares its start with its shift's.
TEST_F(ShiftSpreading, AuditPortionsStartingWithTheirShifts)
{
    select_proc_info_struct p = piece('I', "20050302080000", "20050302190000");
    spread_result r = spread(p, t);
    ASSERT_EQ(r.shifts.size(), 2u);
    EXPECT_FLOAT_EQ(r.shifts[0].fraction, 36000.0f / 39600.0f);
    EXPECT_FLOAT_EQ(r.shifts[1].fraction, 3600.0f / 39600.0f);
    ASSERT_EQ(r.audit.size(), 2u);
    EXPECT_STREQ(r.audit[0].portion_start, "20050302080000");
    EXPECT_STREQ(r.audit[0].shift_start, "20050302080000");
    EXPECT_STREQ(r.audit[0].portion_end, "20050302180000");
    EXPECT_STREQ(r.audit[0].shift_end, "20050302180000");
    EXPECT_STREQ(r.audit[1].portion_start, "20050302180000");
    EXPECT_STREQ(r.audit[1].shift_start, "20050302180000");
    EXPECT_STREQ(r.audit[1].portion_end, "20050302190000");
    EXPECT_STREQ(r.audit[1].shift_end, "20050303000000");
}

TEST_F(ShiftSpreading, TwoBoundariesCountOnceWhereTheSessionBegan)
{
    select_proc_info_struct p = piece('I', "20050302070000", "20050302190000");
    p.current_stats[shift_slot::connect] = 12.0f;
    spread_result r = spread(p, t);
    ASSERT_EQ(r.shifts.size(), 2u);
    EXPECT_EQ(r.shifts[0].offset, 1);
    EXPECT_FLOAT_EQ(r.shifts[0].stats[shift_slot::connect], 10.0f);
    EXPECT_EQ(r.shifts[0].stats[shift_slot::logins], 0.0f);
    EXPECT_EQ(r.shifts[1].offset, 2);
    EXPECT_FLOAT_EQ(r.shifts[1].fraction, 7200.0f / 43200.0f);
    EXPECT_FLOAT_EQ(r.shifts[1].stats[shift_slot::connect], 2.0f);
    EXPECT_EQ(r.shifts[1].stats[shift_slot::logins], 1.0f);
    // Audit: one portion per shift occurrence, in shift start order; the
    // first (the logon portion) carries the count.
    ASSERT_EQ(r.audit.size(), 3u);
    EXPECT_STREQ(r.audit[0].portion_start, "20050302070000");
    EXPECT_STREQ(r.audit[0].portion_end, "20050302080000");
    EXPECT_STREQ(r.audit[0].shift_start, "20050302000000");
    EXPECT_EQ(r.audit[0].stats[shift_slot::logins], 1.0f);
    EXPECT_EQ(r.audit[1].offset, 1);
    EXPECT_EQ(r.audit[1].stats[shift_slot::logins], 0.0f);
    EXPECT_STREQ(r.audit[2].portion_end, "20050302190000");
    EXPECT_EQ(r.audit[2].stats[shift_slot::logins], 0.0f);
}

TEST_F(ShiftSpreading, SuPieceCountsAsSu)
{
    select_proc_info_struct p = piece('I', "20050302170000", "20050302200000");
    p.su_time = 1;
    spread_result r = spread(p, t);
    ASSERT_EQ(r.shifts.size(), 2u);
    EXPECT_EQ(r.shifts[0].stats[shift_slot::su_count], 1.0f);
    EXPECT_EQ(r.shifts[0].stats[shift_slot::logins], 0.0f);
}

TEST_F(ShiftSpreading, ImageCountGoesWholeIntoTheStartingShift)
{
    select_proc_info_struct p = piece('S', "20050302170000", "20050302200000");
    p.current_stats[shift_slot::image_count] = 1.0f;
    p.current_stats[shift_slot::ucpu] = 3.0f;
    spread_result r = spread(p, t);
    ASSERT_EQ(r.shifts.size(), 2u);
    EXPECT_EQ(r.shifts[0].stats[shift_slot::image_count], 1.0f);
    EXPECT_EQ(r.shifts[1].stats[shift_slot::image_count], 0.0f);
    EXPECT_FLOAT_EQ(r.shifts[0].stats[shift_slot::ucpu] + r.shifts[1].stats[shift_slot::ucpu], 3.0f);
    EXPECT_EQ(r.shifts[0].stats[shift_slot::logins], 0.0f);  // package usage has no login
}

TEST_F(ShiftSpreading, MidnightAndZeroLengthPieces)
{
    // Tuesday has no shift of its own: its 23:00 hour and Wednesday's first
    // hour both lie in row 2.
    select_proc_info_struct p = piece('G', "20050301230000", "20050302010000");
    p.current_stats[shift_slot::ucpu] = 2.0f;
    spread_result r = spread(p, t);
    ASSERT_EQ(r.shifts.size(), 1u);
    EXPECT_EQ(r.shifts[0].offset, 2);
    EXPECT_FLOAT_EQ(r.shifts[0].fraction, 1.0f);
    EXPECT_EQ(r.audit.size(), 2u);
    EXPECT_STREQ(r.audit[1].portion_start, "20050302000000");

    select_proc_info_struct z = piece('G', "20050302120000", "20050302120000");
    z.current_stats[shift_slot::ucpu] = 2.0f;
    r = spread(z, t);
    ASSERT_EQ(r.shifts.size(), 1u);
    EXPECT_EQ(r.shifts[0].offset, 1);
    EXPECT_EQ(r.shifts[0].fraction, 1.0f);
    EXPECT_EQ(r.shifts[0].stats[shift_slot::ucpu], 2.0f);
}

TEST_F(ShiftSpreading, EndBeforeStartSpreadsNothing)
{
    select_proc_info_struct p = piece('G', "20050302120000", "20050302110000");
    spread_result r = spread(p, t);
    EXPECT_TRUE(r.shifts.empty());
    EXPECT_TRUE(r.audit.empty());
    EXPECT_STREQ(p.end_time, "20050302120000");
}

TEST_F(ShiftSpreading, PrintJobIsOneRowZeroNode)
{
    select_proc_info_struct p = piece('P', "20050302170000", "20050302200000");
    p.current_stats[print_slot::pages] = 7.0f;
    p.current_stats[print_slot::prt_jobs] = 1.0f;
    spread_result r = spread(p, t);
    ASSERT_EQ(r.shifts.size(), 1u);
    EXPECT_EQ(r.shifts[0].offset, 0);
    EXPECT_EQ(r.shifts[0].stats[print_slot::pages], 7.0f);
    ASSERT_EQ(r.audit.size(), 1u);
    EXPECT_STREQ(r.audit[0].portion_start, "");
}

TEST_F(ShiftSpreading, DatabaseCountDependsOnSessionStart)
{
    for (const char* session_start : {"20050228230000", "20050301000000"}) {
        select_proc_info_struct p = piece('D', "20050302170000", "20050302200000");
        std::snprintf(p.session_start, sizeof p.session_start, "%s", session_start);
        p.current_stats[qsl_slot::qsl_logins] = 1.0f;
        spread_result r = spread(p, t);
        ASSERT_EQ(r.shifts.size(), 2u);
        EXPECT_EQ(r.shifts[0].stats[qsl_slot::qsl_logins], session_start[7] == '1' ? 1.0f : 0.0f);
        EXPECT_EQ(r.shifts[1].stats[qsl_slot::qsl_logins], 0.0f);
    }
}

// A letter that is no job type is spread with the process layout: its
// counts go whole into the shift where it began, its time is shared out.
TEST_F(ShiftSpreading, LetterOfNoJobTypeIsSpreadAsAProcess)
{
    select_proc_info_struct p = piece('Z', "20050302170000", "20050302200000");
    p.current_stats[shift_slot::image_count] = 2.0f;
    p.current_stats[shift_slot::connect] = 3.0f;
    spread_result r = spread(p, t);
    ASSERT_EQ(r.shifts.size(), 2u);
    EXPECT_EQ(r.shifts[0].stats[shift_slot::image_count], 2.0f);
    EXPECT_EQ(r.shifts[1].stats[shift_slot::image_count], 0.0f);
    EXPECT_FLOAT_EQ(r.shifts[0].stats[shift_slot::connect], 1.0f);
    EXPECT_FLOAT_EQ(r.shifts[1].stats[shift_slot::connect], 2.0f);
    EXPECT_EQ(r.shifts[0].stats[shift_slot::logins], 0.0f);
}

TEST(ShiftSpreadingHoliday, HolidayUsesHolidayShifts)
{
    const select_run_times t = window("20050301", "20050303");
    holiday_record h{};
    std::memcpy(h.date, "20050302", 9);
    build_tables(t, 3, true, {h});
    EXPECT_EQ(test_run().spread->period_shifts[1].shifts, &test_run().spread->week_shifts[7]);
    select_proc_info_struct p = piece('I', "20050302070000", "20050302190000");
    p.current_stats[shift_slot::connect] = 12.0f;
    spread_result r = spread(p, t);
    ASSERT_EQ(r.shifts.size(), 1u);
    EXPECT_EQ(r.shifts[0].offset, 3);
    EXPECT_EQ(r.shifts[0].stats[shift_slot::logins], 1.0f);

    // Without holiday shifts the holiday keeps its weekday's shifts.
    build_tables(t, 3, false, {h});
    EXPECT_EQ(test_run().spread->period_shifts[1].shifts, &test_run().spread->week_shifts[3]);
    test_run().spread->period_shifts_setup = 0;
}

TEST(ShiftSpreadingDst, PortionsOfAChangeDayAddUpToTheRealLength)
{
    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // Sunday 27 March 2005: clocks go from 02:00 to 03:00. 01:00 to 09:00 is
    // seven real hours, six before the 08:00 shift and one after it.
    const select_run_times t = window("20050327", "20050327");
    build_tables(t, 0, false);
    select_proc_info_struct p = piece('G', "20050327010000", "20050327090000");
    p.current_stats[shift_slot::ucpu] = 7.0f;
    spread_result r = spread(p, t);
    ASSERT_EQ(r.shifts.size(), 2u);
    EXPECT_FLOAT_EQ(r.shifts[0].fraction, 3600.0f / 25200.0f);
    EXPECT_FLOAT_EQ(r.shifts[1].fraction, 21600.0f / 25200.0f);
    EXPECT_FLOAT_EQ(r.shifts[0].stats[shift_slot::ucpu] + r.shifts[1].stats[shift_slot::ucpu], 7.0f);
    test_run().spread->period_shifts_setup = 0;
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Portions added one by one: one node per row in ascending rows, a row met
// again adds to its node's fraction, and the first node (the first logon
// portion) is followed as rows are put in before it.
TEST(ShiftLists, AddedPortionsKeepRowsAscendingAndFollowTheFirst)
{
    struct step {
        bool logon;
        std::int32_t row;
        float fraction;
    };
    struct add_case {
        const char* name;
        std::vector<step> steps;
        bool counted_before;  // the counted flag set before the first step
        std::vector<std::int32_t> want_rows;
        std::vector<float> want_fractions;
        bool want_counted;
        std::size_t want_first;
    };
    const add_case cases[] = {
        {"one portion, logon", {{true, 2, 0.5f}}, false, {2}, {0.5f}, true, 0},
        {"one portion, no logon", {{false, 2, 0.5f}}, false, {2}, {0.5f}, false, 0},
        {"negative zero becomes +0", {{true, 1, -0.0f}}, false, {1}, {0.0f}, true, 0},
        {"counted already: first moves with the new node", {{false, 4, 0.25f}}, true, {4}, {0.25f}, true, 1},
        {"rows put in before the first",
         {{true, 3, 0.5f}, {false, 1, 0.25f}, {false, 2, 0.25f}},
         false,
         {1, 2, 3},
         {0.25f, 0.25f, 0.5f},
         true,
         2},
        {"a row met again adds",
         {{false, 3, 0.5f}, {true, 1, 0.25f}, {false, 3, 0.25f}},
         false,
         {1, 3},
         {0.25f, 0.75f},
         true,
         0},
        {"only the first logon counts", {{true, 5, 0.5f}, {true, 2, 0.5f}}, false, {2, 5}, {0.5f, 0.5f}, true, 1},
    };
    for (const add_case& c : cases) {
        shift_list list;
        bool counted = c.counted_before;
        std::size_t first = 0;
        for (const step& s : c.steps) add_shift(s.logon, &counted, &first, &list, s.fraction, s.row);
        ASSERT_EQ(list.size(), c.want_rows.size()) << c.name;
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].offset, c.want_rows[i]) << c.name << " node " << i;
            EXPECT_EQ(std::signbit(list[i].fraction), std::signbit(c.want_fractions[i])) << c.name << " node " << i;
            EXPECT_EQ(list[i].fraction, c.want_fractions[i]) << c.name << " node " << i;
            for (std::size_t k = 0; k < SELECT_PROCESS_SLOTS; ++k) {
                EXPECT_EQ(list[i].stats[k], 0.0f) << c.name;
                EXPECT_EQ(list[i].carry[k], 0.0f) << c.name;
            }
        }
        EXPECT_EQ(counted, c.want_counted) << c.name;
        if (c.want_counted) {
            EXPECT_EQ(first, c.want_first) << c.name;
        }
    }
}

TEST(ShiftLists, MergeAddsRowsInBothAndCopiesTheRest)
{
    shift_list d(2);
    d[0].offset = 1;
    d[0].fraction = 0.5f;
    d[0].stats[shift_slot::ucpu] = 1.0f;
    d[1].offset = 3;
    shift_list s(2);
    s[0].offset = 1;
    s[0].stats[shift_slot::ucpu] = 2.0f;
    s[1].offset = 2;
    s[1].stats[shift_slot::ucpu] = 4.0f;
    select_add_shifts(&d, s, 'I');
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].stats[shift_slot::ucpu], 3.0f);
    EXPECT_EQ(d[0].fraction, 0.5f);
    EXPECT_EQ(d[1].offset, 2);
    EXPECT_EQ(d[1].stats[shift_slot::ucpu], 4.0f);
    EXPECT_EQ(d[2].offset, 3);
    EXPECT_EQ(s.size(), 2u);  // the source is left as it was
}

// A merge of one node gives what the merge of that node and one of a row
// after every other gives, less that node: into an empty list, a list of
// one node of its row, of another row before or after it, and of two, for
// the job types of each counter layout.
TEST(ShiftLists, MergeOfOneNodeAsInAMergeOfMore)
{
    const auto node = [](std::int32_t row, float base) {
        shift_node n;
        n.offset = row;
        n.fraction = base / 8.0f;
        for (std::size_t k = 0; k < SELECT_PROCESS_SLOTS; ++k) {
            n.stats[k] = k % 3 == 0 ? 0.0f : base + static_cast<float>(k) * 0.1f;
            n.carry[k] = k % 5 == 1 ? base * 1e-9f : 0.0f;
        }
        return n;
    };
    const std::vector<std::vector<std::int32_t>> destinations = {{}, {2}, {1}, {3}, {1, 3}, {2, 3}};
    for (const char type : {'I', 'S', 'D', 'O', 'L', 'P'})
        for (const std::vector<std::int32_t>& rows : destinations)
            for (const std::int32_t row : {1, 2, 3}) {
                shift_list alone;
                for (const std::int32_t r : rows) alone.push_back(node(r, 1.5f * static_cast<float>(r)));
                shift_list with_more = alone;
                select_add_shifts(&alone, {node(row, 0.7f)}, type);
                select_add_shifts(&with_more, {node(row, 0.7f), node(99, 5.0f)}, type);
                ASSERT_EQ(with_more.back().offset, 99);
                with_more.pop_back();
                EXPECT_TRUE(same_shift_lists(alone, with_more)) << type << " row " << row << " into " << rows.size();
            }
}

// The counters of a row in both lists are summed in double with both sides'
// carries, and the rounding error kept as the new carry (+0 when it is not
// finite): every slot, whatever its neighbour holds, bit for bit as one
// slot alone gives it (a NaN as a NaN), over values that round, overflow,
// cancel or are not numbers.
TEST(ShiftLists, MergedCountersAndCarriesBitForBit)
{
    const float values[] = {0.0f,        -0.0f,     1.0f,  1e-8f,  3.0e38f,       -3.0e38f,
                            16777217.0f, 0.1f,      -0.1f, 1e-45f, -1e-45f,       1.5e-39f,
                            INFINITY,    -INFINITY, NAN,   7.5f,   3.4028235e38f, 1.17549435e-38f};
    constexpr std::size_t n = sizeof values / sizeof values[0];
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 4000; ++round) {
        shift_list d(1);
        shift_list s(1);
        for (std::size_t k = 0; k < SELECT_PROCESS_SLOTS; ++k) {
            // Some slots of all four sides stay +0, as most of a process's do.
            const bool unused = next() % 3 == 0;
            d[0].stats[k] = unused ? 0.0f : values[next()];
            d[0].carry[k] = unused ? 0.0f : values[next()];
            s[0].stats[k] = unused ? 0.0f : values[next()];
            s[0].carry[k] = unused ? 0.0f : values[next()];
        }
        const shift_node before = d[0];
        select_add_shifts(&d, s, 'G');
        for (std::size_t k = 0; k < SELECT_PROCESS_SLOTS; ++k) {
            const auto [sum, carry] = exact_merge(before, s[0], k);
            // Which NaN a sum of NaNs or of opposite infinities gives
            // depends on the order the compiler puts the operands of an
            // addition in, for one slot alone as well: any NaN is that sum.
            if (std::isnan(sum))
                ASSERT_TRUE(std::isnan(d[0].stats[k])) << "round " << round << " slot " << k;
            else
                ASSERT_EQ(bits(d[0].stats[k]), bits(sum)) << "round " << round << " slot " << k;
            ASSERT_EQ(bits(d[0].carry[k]), bits(carry)) << "round " << round << " slot " << k;
        }
    }
}

// A merge whose slots hold a counter on one side only (a session's own
// slots and its processes' apart), with no carries, as the session's end
// merges them: each slot is the sum of one slot alone, bit for bit, for
// every kind of float on the other side (signed zeros, subnormals, the
// largest, infinities, quiet and signalling NaNs of any payload), quads
// of such slots beside quads that are not (a slot with two counters, or a
// carry), in every order.
TEST(ShiftLists, MergedOneSidedSlotsBitForBit)
{
    std::vector<std::uint32_t> patterns = {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u,
                                           0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7F800001u,
                                           0xFFBFFFFFu, 0x7FC00000u, 0xFFC00001u, 0x3F800000u, 0x4B800001u};
    // And a spread over every exponent, sign and payload.
    for (std::uint32_t i = 0; i < 200000; ++i) patterns.push_back(i * 0x9E3779B1u + (i >> 3));
    const auto value = [](std::uint32_t b) {
        float f = 0.0f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    };
    std::uint32_t seed = 777;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::size_t p = 0;
    const auto pattern = [&] { return value(patterns[p++ % patterns.size()]); };
    for (int round = 0; round < 40000; ++round) {
        shift_list d(1);
        shift_list s(1);
        for (std::size_t k = 0; k < SELECT_PROCESS_SLOTS; ++k) {
            switch (next(8)) {
            case 0: d[0].stats[k] = pattern(); break;
            case 1: s[0].stats[k] = pattern(); break;
            case 2: break;  // unused on both sides
            case 3:         // both sides count here: the exact sum's road
                d[0].stats[k] = pattern();
                s[0].stats[k] = pattern();
                break;
            case 4: d[0].carry[k] = pattern(); break;
            case 5:
                s[0].stats[k] = pattern();
                s[0].carry[k] = pattern();
                break;
            default:
                if (next(2))
                    d[0].stats[k] = pattern();
                else
                    s[0].stats[k] = pattern();
                break;
            }
        }
        const shift_node before = d[0];
        select_add_shifts(&d, s, 'S');
        expect_one_sided_merge(before, s[0], d[0], round);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Whole blocks of slots with a counter on one side only and no carries,
// and such blocks with one slot that is not (two counters, or a carry on
// either side) at each place: every slot as the exact sum gives it, bit
// for bit, for every kind of float.
TEST(ShiftLists, MergedOneSidedBlocksBitForBit)
{
    std::vector<std::uint32_t> patterns = {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu,
                                           0xFF800000u, 0x7F800001u, 0xFFBFFFFFu, 0x7FC00000u, 0x3F800000u};
    for (std::uint32_t i = 0; i < 50000; ++i) patterns.push_back(i * 0x9E3779B1u + (i >> 3));
    std::size_t p = 0;
    const auto pattern = [&] {
        float f = 0.0f;
        std::memcpy(&f, &patterns[p++ % patterns.size()], sizeof f);
        return f;
    };
    for (int round = 0; round < 20000; ++round) {
        shift_list d(1);
        shift_list s(1);
        for (std::size_t k = 0; k < SELECT_PROCESS_SLOTS; ++k) {
            if ((round + k) % 3 == 0) continue;  // unused on both sides
            (((round >> 2) + k * 7) % 2 ? d : s)[0].stats[k] = pattern();
        }
        // Rounds 4n + 1 to 4n + 3 spoil one slot, at each place in turn.
        const std::size_t spoilt = static_cast<std::size_t>(round / 4) % SELECT_PROCESS_SLOTS;
        switch (round % 4) {
        case 1:
            // Of like size, so that their sum loses a part to its rounding.
            d[0].stats[spoilt] = pattern();
            s[0].stats[spoilt] = d[0].stats[spoilt] * 0.618034f;
            break;
        case 2: d[0].carry[spoilt] = pattern(); break;
        case 3: s[0].carry[spoilt] = pattern(); break;
        default: break;
        }
        const shift_node before = d[0];
        select_add_shifts(&d, s, 'I');
        expect_one_sided_merge(before, s[0], d[0], round);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The instants a caller kept serve the spreading only for the same two
// stamps: others are converted as ever.
TEST_F(ShiftSpreading, KeptInstantsServeOnlyTheirOwnStamps)
{
    select_proc_info_struct p = piece('I', "20050302170000", "20050302200000");
    p.current_stats[shift_slot::connect] = 3.0f;
    const spread_result plain = spread(p, t);
    std::int32_t seconds = 0;
    select_stamp_pair pair;
    ASSERT_EQ(select_sub_times(p.start_time, p.end_time, &seconds, &pair), SELECT_ER_NORMAL);
    EXPECT_FALSE(pair.kept);     // without the time cache no answer is a steady one
    velor_use_hour_cache(true);  // as the program runs
    struct cache_off {
        ~cache_off() { velor_use_hour_cache(false); }
    } restore;
    ASSERT_EQ(select_sub_times(p.start_time, p.end_time, &seconds, &pair), SELECT_ER_NORMAL);
    EXPECT_EQ(seconds, 10800);
    ASSERT_TRUE(pair.kept);
    EXPECT_EQ(pair.second - pair.first, 10800);
    const auto spread_with = [&](const select_stamp_pair& known) {
        spread_result r;
        EXPECT_EQ(select_spread_shifts(test_run(), &p, &r.shifts, &r.audit, &known), SELECT_ER_NORMAL);
        return r;
    };
    const auto same = [](const spread_result& a, const spread_result& b) {
        if (a.shifts.size() != b.shifts.size() || a.audit.size() != b.audit.size()) return false;
        for (std::size_t i = 0; i < a.shifts.size(); ++i)
            if (a.shifts[i].offset != b.shifts[i].offset ||
                std::memcmp(&a.shifts[i].fraction, &b.shifts[i].fraction, sizeof(float)) != 0 ||
                std::memcmp(a.shifts[i].stats.data(), b.shifts[i].stats.data(), sizeof a.shifts[i].stats) != 0)
                return false;
        for (std::size_t i = 0; i < a.audit.size(); ++i)
            if (std::strcmp(a.audit[i].portion_start, b.audit[i].portion_start) != 0 ||
                std::strcmp(a.audit[i].portion_end, b.audit[i].portion_end) != 0)
                return false;
        return true;
    };
    EXPECT_TRUE(same(spread_with(pair), plain));
    // Instants of other stamps, or of the same stamps the other way round,
    // are not taken.
    select_stamp_pair other = pair;
    other.kept = true;
    other.first = 0;
    other.second = 86400;
    std::memcpy(other.second_text, "20050302210000", sizeof other.second_text);
    EXPECT_TRUE(same(spread_with(other), plain));
    std::memcpy(other.first_text, p.end_time, sizeof other.first_text);
    std::memcpy(other.second_text, p.start_time, sizeof other.second_text);
    EXPECT_TRUE(same(spread_with(other), plain));
    other.kept = false;
    std::memcpy(other.first_text, p.start_time, sizeof other.first_text);
    std::memcpy(other.second_text, p.end_time, sizeof other.second_text);
    EXPECT_TRUE(same(spread_with(other), plain));
}

}  // namespace

// ------------------------------------------------- pieces of one shift

namespace {

// Every piece between two stamps of the grid (dates by times of day, the
// start not after the end), of a process, an su, a batch and two database
// types, spread without the audit gives the list the walk over the day's
// shifts gives it: the list it gets with the audit on, which always walks.
// Each is spread after a piece that leaves the spreading the shift it was
// found in: none, and a zero-length piece at every stamp of the grid,
// which between them leave every shift of every day the grid reaches.
void expect_one_shift_pieces_as_walked(const select_run_times& t, const std::vector<const char*>& dates,
                                       const std::vector<const char*>& times)
{
    std::vector<std::string> stamps;
    for (const char* d : dates)
        for (const char* c : times) stamps.push_back(std::string(d) + c);
    select_run_context& run = test_run();
    run.times = t;
    run.flags = select_run_flags{};
    const auto spread_of = [&run](select_proc_info_struct p, bool audit) {
        run.flags.audit = audit ? 1 : 0;
        shift_list shifts;
        audit_shift_list portions;
        EXPECT_EQ(select_spread_shifts(run, &p, &shifts, &portions, nullptr, true), SELECT_ER_NORMAL);
        return shifts;
    };
    // One seed for each shift left (the rest would repeat its spreadings).
    std::vector<const char*> seeds = {nullptr};
    std::vector<select_shift_span> left = {select_shift_span{}};
    for (const std::string& s : stamps) {
        run.spread->last_span = select_shift_span{};
        (void)spread_of(piece('G', s.c_str(), s.c_str()), true);
        const select_shift_span span = run.spread->last_span;
        const auto same_span = [&span](const select_shift_span& o) {
            return o.held == span.held && o.date == span.date && o.from == span.from && o.until == span.until &&
                   o.row == span.row;
        };
        if (std::none_of(left.begin(), left.end(), same_span)) {
            seeds.push_back(s.c_str());
            left.push_back(span);
        }
    }
    EXPECT_GT(seeds.size(), dates.size());
    for (const char type : {'G', 'I', 'B', 'D', 'O'}) {
        for (const std::string& from : stamps)
            for (const std::string& to : stamps) {
                if (from > to) continue;
                select_proc_info_struct p = piece(type, from.c_str(), to.c_str());
                p.su_time = type == 'I' ? 1 : 0;
                for (std::size_t k = 0; k < p.current_stats.size(); ++k)
                    p.current_stats[k] = 0.75f + static_cast<float>(k);
                for (const char* seed : seeds) {
                    // Each spreading begins from the shift the seed leaves
                    // and from the same last conversion: a wall time that
                    // comes twice is read by where the one before it was.
                    const auto after_seed = [&](bool audit) {
                        run.spread->last_span = select_shift_span{};
                        if (seed != nullptr) (void)spread_of(piece('G', seed, seed), true);
                        std::time_t pin = 0;
                        EXPECT_EQ(velor_stamp_field_to_tt(t.since_stamp, &pin), VELOR_ER_NORMAL);
                        return spread_of(p, audit);
                    };
                    const shift_list kept = after_seed(false);
                    const shift_list walked = after_seed(true);
                    ASSERT_TRUE(same_shift_lists(kept, walked))
                        << type << " " << from << " to " << to << " after " << (seed ? seed : "none");
                }
            }
    }
}

}  // namespace

// Wednesday's shifts begin at 08:00 and 18:00; Tuesday and Thursday lie in
// one shift; the dates either side of the window have no shifts.
TEST_F(ShiftSpreading, OneShiftPiecesGetTheWalksList)
{
    expect_one_shift_pieces_as_walked(
        t, {"20050228", "20050301", "20050302", "20050303", "20050304"},
        {"000000", "000001", "075959", "080000", "080001", "120000", "175959", "180000", "180001", "235959"});
}

// A shift found before the tables were built again is not taken for a
// piece of the same date.
TEST_F(ShiftSpreading, TablesBuiltAgainForgetTheShiftFound)
{
    select_run_context& run = test_run();
    run.flags = select_run_flags{};
    const auto row_of = [&run](const char* from, const char* to) {
        select_proc_info_struct p = piece('G', from, to);
        shift_list shifts;
        audit_shift_list portions;
        EXPECT_EQ(select_spread_shifts(run, &p, &shifts, &portions, nullptr, true), SELECT_ER_NORMAL);
        return shifts.size() == 1 ? shifts[0].offset : -1;
    };
    ASSERT_EQ(row_of("20050302120000", "20050302120001"), 1);
    ASSERT_EQ(row_of("20050302120001", "20050302120002"), 1);
    // Now row 1 begins at 13:00 and row 2 at 08:00.
    ASSERT_EQ(select_build_week_shifts(run, {shift_row(-1, 0), shift_row(3, 13 * 3600), shift_row(3, 8 * 3600)}),
              SELECT_ER_NORMAL);
    ASSERT_EQ(select_build_period_shifts(run, {}), SELECT_ER_NORMAL);
    EXPECT_EQ(row_of("20050302120001", "20050302120002"), 2);
}

// Sunday shifts at 02:30, 03:00 and 18:00, on the days the clocks go forward
// (27 March 2005: 02:00 to 03:00, so 02:30 is no wall time) and back
// (30 October 2005: 03:00 to 02:00, so 02:xx comes twice).
TEST(ShiftSpreadingDst, OneShiftPiecesGetTheWalksList)
{
    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const std::vector<shift_record> rows = {shift_row(-1, 0), shift_row(0, 2 * 3600 + 1800), shift_row(0, 3 * 3600),
                                            shift_row(0, 18 * 3600)};
    const std::vector<const char*> times = {"000000", "015959", "020000", "022959", "023000",
                                            "025959", "030000", "030001", "175959", "235959"};
    for (const auto& [since, last, dates] :
         {std::tuple{"20050326", "20050328", std::vector<const char*>{"20050325", "20050326", "20050327", "20050328"}},
          std::tuple{"20051029", "20051031",
                     std::vector<const char*>{"20051029", "20051030", "20051031", "20051101"}}}) {
        const select_run_times t = window(since, last);
        test_run().times = t;
        ASSERT_EQ(select_build_week_shifts(test_run(), rows), SELECT_ER_NORMAL);
        ASSERT_EQ(select_build_period_shifts(test_run(), {}), SELECT_ER_NORMAL);
        test_run().spread->period_shifts_setup = 1;
        expect_one_shift_pieces_as_walked(t, dates, times);
    }
    test_run().spread->period_shifts_setup = 0;
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// ------------------------------------------------- times of day of stamps

namespace {

// Both stamps' times of day read at once, each against its own reading
// alone, and again with the two swapped (a half read for the other's, or
// one half's answer given for both, shows).
void expect_pair_read_as_each(const char (&a)[15], const char (&b)[15])
{
    std::int32_t first = -1;
    std::int32_t second = -1;
    select_seconds_of_stamps(a, b, &first, &second);
    ASSERT_EQ(first, select_second_of_stamp(a)) << a << " with " << b;
    ASSERT_EQ(second, select_second_of_stamp(b)) << b << " after " << a;
    select_seconds_of_stamps(b, a, &first, &second);
    ASSERT_EQ(first, select_second_of_stamp(b)) << b << " with " << a;
    ASSERT_EQ(second, select_second_of_stamp(a)) << a << " after " << b;
}

}  // namespace

// Every clock text of two digits to each of hour, minute and second (the
// normalised times and those past them, "246000" among them), under dates
// that end in each digit; then words of any bytes, digits or not.
TEST(StampSeconds, PairReadsAsEachStampAlone)
{
    char a[15] = "20260310000000";
    char b[15] = "20260309235959";
    for (int clock = 0; clock < 1000000; ++clock) {
        std::snprintf(a + 8, 7, "%06d", clock);
        a[7] = static_cast<char>('0' + clock % 10);
        std::snprintf(b + 8, 7, "%06d", 999999 - clock);
        b[6] = static_cast<char>('0' + clock / 10 % 10);
        expect_pair_read_as_each(a, b);
    }
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Bytes of every value, some of them 0x00 or 0xff and the digits' own
    // neighbours: a borrow or a product carried across bytes differs.
    const unsigned char edges[] = {0x00, 0x01, '/', '0', '9', ':', 0x7f, 0x80, 0xfe, 0xff};
    for (int round = 0; round < 200000; ++round) {
        const std::uint64_t x = next();
        const std::uint64_t y = next();
        for (int i = 0; i < 8; ++i) {
            const bool edge = (x >> (8 * i) & 3u) == 0;
            a[6 + i] = static_cast<char>(edge ? edges[(y >> (8 * i)) % sizeof edges] : (y >> (8 * i)) & 0xffu);
            b[6 + i] = static_cast<char>((x >> (8 * i)) & 0xffu);
        }
        expect_pair_read_as_each(a, b);
    }
}
