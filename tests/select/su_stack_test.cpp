// The su stack of a terminal shared by users who take turns: a process of a
// user lower on the stack ends the su entries above that user's entry, so
// the stack holds each user once, and every ended entry is still written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include "select_home.h"

namespace {

using sh::find;

struct turn_day {
    vt::run_result result;
    std::vector<statistics_record> stats;
};

// alice logs in on pts/1 at 08:00 and out at 20:00. From 08:10 on, every ten
// minutes a process of 60 elapsed seconds ends there, by root, bob and alice
// in turn (sudo as two other accounts), rounds times, and then once more by
// root and bob. A one-time dump of the table follows the last process.
turn_day take_turns(int rounds, const char* first = "root", const char* second = "bob")
{
    std::vector<std::string> lines = {sh::login("20050301080000", "alice", "pts/1")};
    const char* users[] = {first, second, "alice"};
    const char* uids[] = {"0", "502", "501"};
    char stamp[40];
    int minute = 8 * 60;
    for (int turn = 0; turn < 3 * rounds + 2; ++turn) {
        const int u = turn % 3;
        minute += 10;
        std::snprintf(stamp, sizeof stamp, "20050301%02d%02d00", minute / 60, minute % 60);
        lines.push_back(sh::process(stamp, uids[u], users[u], "pts/1", "60"));
    }
    std::snprintf(stamp, sizeof stamp, "20050301%02d%02d30", minute / 60, minute % 60);
    lines.push_back(std::string(stamp) + "Dd");
    lines.push_back(sh::logout("20050301200000", "", "pts/1"));
    sh::select_home h(sh::options{std::move(lines)});
    turn_day out;
    out.result = h.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    out.stats = h.stats();
    return out;
}

// Sums of one user's records of job type I over the day's shift rows.
statistics_record total_of(const std::vector<statistics_record>& recs, const char* user)
{
    statistics_record t{};
    for (const statistics_record& r : recs)
        if (r.type == 'I' && std::strcmp(r.user, user) == 0)
            for (int i = 0; i < 24; ++i) t.counters[i] += r.counters[i];
    return t;
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(SuStacks, UsersTakingTurnsKeepOneEntryEachAndEveryEntryIsWritten)
{
    constexpr int rounds = 20;
    const turn_day d = take_turns(rounds);
    ASSERT_EQ(d.result.status, 1) << d.result.err;
    // The dump after the last processes: alice's login with root's and bob's
    // su entries on it, not one entry per process.
    EXPECT_EQ(count_of(d.result.out, "username: "), 3u) << d.result.out.substr(0, 3000);

    // Each round pushes root and bob and ends them again at alice's turn:
    // 21 su entries each (the last ended by the logout), every one written
    // with its minute of su time.
    for (const char* su : {"root", "bob"}) {
        SCOPED_TRACE(su);
        const statistics_record t = total_of(d.stats, su);
        EXPECT_EQ(t.counters[shift_slot::su_count], static_cast<float>(rounds + 1));
        EXPECT_EQ(t.counters[shift_slot::su_image_count], static_cast<float>(rounds + 1));
        EXPECT_EQ(t.counters[shift_slot::image_count], 0.0f);
        EXPECT_NEAR(t.counters[shift_slot::su_time], (rounds + 1) * 60.0f / 3600.0f, 0.002);
        EXPECT_NEAR(t.counters[shift_slot::ucpu], (rounds + 1) * 0.02f, 0.0005 * rounds);
    }
    // alice's processes are her own session's, not su entries of hers.
    const statistics_record a = total_of(d.stats, "alice");
    EXPECT_EQ(a.counters[shift_slot::image_count], static_cast<float>(rounds));
    EXPECT_EQ(a.counters[shift_slot::su_image_count], 0.0f);
    EXPECT_EQ(a.counters[shift_slot::su_count], 0.0f);
    EXPECT_EQ(a.counters[shift_slot::logins], 1.0f);
    EXPECT_NEAR(a.counters[shift_slot::connect], 12.0f, 0.002);
    EXPECT_NEAR(a.counters[shift_slot::ucpu], rounds * 0.02f, 0.0005 * rounds);
}

TEST(SuStacks, TwoUsersTakingTurnsPopAsBefore)
{
    // root and alice alone: root's su ends at each of alice's turns, as the
    // entry right below answering always did.
    const turn_day d = take_turns(5, "root", "root");
    ASSERT_EQ(d.result.status, 1) << d.result.err;
    EXPECT_EQ(count_of(d.result.out, "username: "), 2u);
    const statistics_record t = total_of(d.stats, "root");
    EXPECT_EQ(t.counters[shift_slot::su_count], 6.0f);
    EXPECT_EQ(t.counters[shift_slot::su_image_count], 12.0f);
    EXPECT_NEAR(t.counters[shift_slot::su_time], 6 * 660.0f / 3600.0f, 0.002);
    EXPECT_EQ(total_of(d.stats, "alice").counters[shift_slot::image_count], 5.0f);
}

}  // namespace
