// The su stack of a terminal shared by users who take turns: only the entry
// right below the top answers a process of its user (that user's su shell
// ended); a user who stands lower on the stack has su'd again, so the
// process pushes an su entry of its own, and every entry is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

TEST(SuStacks, UsersTakingTurnsPushOneSuEntryPerProcess)
{
    constexpr int rounds = 20;
    const turn_day d = take_turns(rounds);
    ASSERT_EQ(d.result.status, 1) << d.result.err;
    // The dump after the last processes: alice's login and one su entry per
    // process, since no process's user stands right below the top.
    EXPECT_EQ(count_of(d.result.out, "username: "), static_cast<std::size_t>(1 + 3 * rounds + 2))
        << d.result.out.substr(0, 3000);

    // root and bob: rounds + 1 su entries each, each with its one process
    // and its minute of su time, all ended by the logout.
    for (const char* su : {"root", "bob"}) {
        SCOPED_TRACE(su);
        const statistics_record t = total_of(d.stats, su);
        EXPECT_EQ(t.counters[shift_slot::su_count], static_cast<float>(rounds + 1));
        EXPECT_EQ(t.counters[shift_slot::su_image_count], static_cast<float>(rounds + 1));
        EXPECT_EQ(t.counters[shift_slot::image_count], 0.0f);
        EXPECT_NEAR(t.counters[shift_slot::su_time], (rounds + 1) * 60.0f / 3600.0f, 0.002);
        EXPECT_NEAR(t.counters[shift_slot::ucpu], (rounds + 1) * 0.02f, 0.0005 * rounds);
    }
    // alice's processes each come on top of bob's su entry: su entries of
    // hers, rounds of them; her login keeps its connect time and no image.
    const statistics_record a = total_of(d.stats, "alice");
    EXPECT_EQ(a.counters[shift_slot::image_count], 0.0f);
    EXPECT_EQ(a.counters[shift_slot::su_image_count], static_cast<float>(rounds));
    EXPECT_EQ(a.counters[shift_slot::su_count], static_cast<float>(rounds));
    EXPECT_NEAR(a.counters[shift_slot::su_time], rounds * 60.0f / 3600.0f, 0.002);
    EXPECT_EQ(a.counters[shift_slot::logins], 1.0f);
    EXPECT_NEAR(a.counters[shift_slot::connect], 12.0f, 0.002);
    EXPECT_NEAR(a.counters[shift_slot::ucpu], rounds * 0.02f, 0.0005 * rounds);
}

// news logs in on pts/1 at 08:00 and out at 09:00; processes of 60 s end
// there at 08:10, 08:20 and 08:30 by the users given, in turn.
turn_day news_day(const std::vector<const char*>& users)
{
    std::vector<std::string> lines = {sh::login("20050301080000", "news", "pts/1")};
    int minute = 0;
    for (const char* u : users) {
        char stamp[40];
        minute += 10;
        std::snprintf(stamp, sizeof stamp, "2005030108%02d00", minute);
        lines.push_back(sh::process(stamp, "9", u, "pts/1", "60", "ls"));
    }
    lines.push_back(std::string("2005030108") + std::to_string(minute) + "30Dd");
    lines.push_back(sh::logout("20050301090000", "", "pts/1"));
    sh::select_home h(sh::options{std::move(lines)});
    turn_day out;
    out.result = h.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    out.stats = h.stats();
    return out;
}

TEST(SuStacks, ProcessOfTheUserRightBelowTheTopEndsTheTopOnly)
{
    // root's su on news's login, then news's ls: root's su ended, the ls is
    // news's own image.
    const turn_day d = news_day({"root", "news"});
    ASSERT_EQ(d.result.status, 1) << d.result.err;
    EXPECT_EQ(count_of(d.result.out, "username: "), 1u);
    const statistics_record n = total_of(d.stats, "news");
    EXPECT_EQ(n.counters[shift_slot::image_count], 1.0f);
    EXPECT_EQ(n.counters[shift_slot::su_image_count], 0.0f);
    EXPECT_EQ(n.counters[shift_slot::su_count], 0.0f);
    EXPECT_EQ(n.counters[shift_slot::logins], 1.0f);
    EXPECT_NEAR(n.counters[shift_slot::connect], 1.0f, 0.002);
    const statistics_record r = total_of(d.stats, "root");
    EXPECT_EQ(r.counters[shift_slot::su_count], 1.0f);
    EXPECT_EQ(r.counters[shift_slot::su_image_count], 1.0f);
}

TEST(SuStacks, ProcessOfAUserTwoEntriesBelowTheTopPushesAnSuEntry)
{
    // root, then backup on top of root, then news's ls: news stands two
    // entries below the top, so the ls is an su image of news; root's and
    // backup's su entries stay open until the logout.
    const turn_day d = news_day({"root", "backup", "news"});
    ASSERT_EQ(d.result.status, 1) << d.result.err;
    EXPECT_EQ(count_of(d.result.out, "username: "), 4u) << d.result.out.substr(0, 3000);
    const statistics_record n = total_of(d.stats, "news");
    EXPECT_EQ(n.counters[shift_slot::image_count], 0.0f);
    EXPECT_EQ(n.counters[shift_slot::su_image_count], 1.0f);
    EXPECT_EQ(n.counters[shift_slot::su_count], 1.0f);
    EXPECT_EQ(n.counters[shift_slot::logins], 1.0f);
    EXPECT_NEAR(n.counters[shift_slot::su_time], 60.0f / 3600.0f, 0.0005);
    EXPECT_NEAR(n.counters[shift_slot::connect], 1.0f, 0.002);
    for (const char* su : {"root", "backup"}) {
        SCOPED_TRACE(su);
        const statistics_record t = total_of(d.stats, su);
        EXPECT_EQ(t.counters[shift_slot::su_count], 1.0f);
        EXPECT_EQ(t.counters[shift_slot::su_image_count], 1.0f);
        EXPECT_EQ(t.counters[shift_slot::image_count], 0.0f);
        EXPECT_NEAR(t.counters[shift_slot::su_time], 60.0f / 3600.0f, 0.0005);
    }
}

// A rolled-up record of CXbatch job 7 (system c) ending at the hour given,
// whose processes started half an hour before.
std::string job_rollup(const char* hour, const char* user, const char* processes)
{
    const std::string end = std::string("20050301") + hour + "0000";
    char begun[40];
    std::snprintf(begun, sizeof begun, "20050301%02d3000", std::atoi(hour) - 1);
    return sh::line((end + "cR").c_str(),
                    {"9", "100", user, "staff", begun, "60", "30", "1800", "2048", "1000", "7", "cc", processes});
}

statistics_record job_total(const std::vector<statistics_record>& recs, const char* user)
{
    statistics_record t{};
    for (const statistics_record& r : recs)
        if (r.type == 'B' && std::strcmp(r.user, user) == 0)
            for (int i = 0; i < 24; ++i) t.counters[i] += r.counters[i];
    return t;
}

TEST(SuStacks, RolledUpRecordsOfAJobFollowTheSameRule)
{
    // news's job 7: news, then root on top of it, then backup, then news
    // again, two entries below the top: an su entry of news is pushed.
    sh::select_home h(
        sh::options{{job_rollup("09", "news", "2"), job_rollup("10", "root", "1"), job_rollup("11", "backup", "1"),
                     job_rollup("12", "news", "3"), "20050301120030Dd"}});
    const vt::run_result r = h.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(count_of(r.out, "username: "), 4u) << r.out.substr(0, 3000);
    const std::vector<statistics_record> recs = h.stats();
    // news: the job's own session (its first record, 08:30 to 09:00 of
    // connect time) and the su entry of the last record (half an hour of su
    // time, its login mark and its su count).
    const statistics_record n = job_total(recs, "news");
    EXPECT_EQ(n.counters[shift_slot::image_count], 5.0f);
    EXPECT_EQ(n.counters[shift_slot::su_count], 1.0f);
    EXPECT_EQ(n.counters[shift_slot::logins], 2.0f);
    EXPECT_NEAR(n.counters[shift_slot::connect], 0.5f, 0.002);
    EXPECT_NEAR(n.counters[shift_slot::su_time], 0.5f, 0.002);
    for (const char* su : {"root", "backup"}) {
        SCOPED_TRACE(su);
        const statistics_record t = job_total(recs, su);
        EXPECT_EQ(t.counters[shift_slot::image_count], 1.0f);
        EXPECT_EQ(t.counters[shift_slot::su_count], 1.0f);
        EXPECT_EQ(t.counters[shift_slot::logins], 1.0f);
        EXPECT_NEAR(t.counters[shift_slot::su_time], 0.5f, 0.002);
    }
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
