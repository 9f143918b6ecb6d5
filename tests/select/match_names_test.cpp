// Session matching on names at the edges of their fields: the table keys a
// terminal cut to its field, a user's entry answers only to the whole name,
// and the window check skips only a pair it holds whole.
#include <gtest/gtest.h>

#include <string>
#include "select_match.h"
#include "select_messages.h"
#include "select_run_context.h"
#include "select_sessions.h"
#include "select_text.h"

namespace {

constexpr std::size_t terminal_width = sizeof(terminal_name_field) - 1;
constexpr std::size_t user_width = sizeof(user_name_field) - 1;

// A name of n characters over the characters of its kind, ending in tail.
std::string name_of(std::size_t n, const std::string& alphabet, const std::string& tail = "")
{
    std::string s;
    for (std::size_t i = 0; s.size() + tail.size() < n; ++i) s += alphabet[i % alphabet.size()];
    return (s + tail).substr(0, n);
}

std::string terminal_of(std::size_t n) { return "pts/" + name_of(n - 4, "0123456789/abcXYZ_-."); }
std::string user_of(std::size_t n) { return name_of(n, "abz.AZ_09-", "$"); }

struct Match : ::testing::Test {
    select_run_context run;
    select_input_record record;

    void SetUp() override
    {
        select_set_text(record.stamp, "20240301101500");
        record.system_type = 'V';
        record.record_type = 'I';
    }

    select_proc_info_struct* find(const std::string& terminal, const std::string& user, int* created)
    {
        return select_find_session(record, created, run, terminal.c_str(), user.c_str());
    }
};

TEST_F(Match, TerminalsAreKeyedCutToTheirFieldAndUsersWhole)
{
    for (const std::size_t t :
         {std::size_t{5}, terminal_width - 1, terminal_width, terminal_width + 1, std::size_t{200}})
        for (const std::size_t u : {std::size_t{1}, std::size_t{9}, user_width - 1, user_width}) {
            SCOPED_TRACE("terminal " + std::to_string(t) + ", user " + std::to_string(u));
            run.sessions->clear();
            const std::string terminal = terminal_of(t);
            const std::string user = user_of(u);
            int created = 0;
            select_proc_info_struct* s = find(terminal, user, &created);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(created, 1);
            EXPECT_EQ(select_text(s->terminal), terminal.substr(0, terminal_width));
            EXPECT_EQ(select_text(s->username), user);
            EXPECT_EQ(select_text(s->session_start), "20240301101500");

            // The same names, and a terminal that differs only past the
            // field's width, meet the same entry.
            EXPECT_EQ(find(terminal, user, &created), s);
            EXPECT_EQ(created, 0);
            if (t >= terminal_width) {
                EXPECT_EQ(find(terminal.substr(0, terminal_width) + "9", user, &created), s);
                EXPECT_EQ(created, 0);
            }

            // Another user on the terminal: an su entry with the terminal
            // as the table holds it, whatever the length given.
            const std::string other = "q" + user.substr(1);
            select_proc_info_struct* su = find(terminal, other, &created);
            ASSERT_NE(su, nullptr);
            EXPECT_EQ(created, 1);
            EXPECT_EQ(su->su_time, 1);
            EXPECT_EQ(select_text(su->terminal), terminal.substr(0, terminal_width));
            EXPECT_EQ(su->next_su.get(), s);
        }
}

TEST_F(Match, AUserLongerThanTheFieldIsNotTheEntrysUser)
{
    // The entry keeps the field's width of a name one longer; the whole name
    // is another user's, whose su entry the table refuses (same stored
    // name): no session, as before any cut.
    const std::string terminal = terminal_of(8);
    const std::string user = user_of(user_width + 1);
    int created = 0;
    select_proc_info_struct* s = find(terminal, user, &created);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(select_text(s->username), user.substr(0, user_width));
    testing::internal::CaptureStderr();
    EXPECT_EQ(find(terminal, user, &created), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("an su needs another user"), std::string::npos);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(find(terminal, user.substr(0, user_width), &created), s);
}

TEST_F(Match, DisplayEntriesDecideOnlyForAnEntryWithConnectTime)
{
    // alice on the console; bob's entry on pts/3 without connect time: a
    // process of bob there stays his, one of alice is an su on it.
    int created = 0;
    select_proc_info_struct* console = find("console", "alice", &created);
    ASSERT_NE(console, nullptr);
    select_proc_info_struct* bob = find("pts/3", "bob", &created);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(find("pts/3", "bob", &created), bob);
    EXPECT_EQ(created, 0);
    select_proc_info_struct* su = find("pts/3", "alice", &created);
    ASSERT_NE(su, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(su->su_time, 1);
    EXPECT_EQ(su->next_su.get(), bob);
    EXPECT_EQ(find("pts/3", "alice", &created), su);
    EXPECT_EQ(created, 0);
}

// A process on an entry with one below it (an su entry): the entry leaves
// its ring on a window terminal and turns window time into connect time on
// any other; one in no ring and without window time stays as it was.
TEST(MatchSu, AProcessOnAnSuEntryChangesOnlyItsRingAndWindowTime)
{
    struct su_case {
        const char* terminal;
        bool in_ring, win_time;  // before the check
        bool ring_after, win_after, con_after;
    };
    const su_case cases[] = {
        {"pts/3", false, false, false, false, false}, {"pts/3", true, false, false, false, false},
        {"pts/3", false, true, false, true, false},   {"pts/3", true, true, false, true, false},
        {"lat/3", false, false, false, false, false}, {"lat/3", true, false, true, false, false},
        {"lat/3", false, true, false, false, true},   {"lat/3", true, true, true, false, true},
    };
    for (const su_case& c : cases) {
        SCOPED_TRACE(std::string(c.terminal) + (c.in_ring ? " in a ring" : "") + (c.win_time ? " window time" : ""));
        select_run_context run;
        select_input_record record;
        select_set_text(record.stamp, "20240301101500");
        record.system_type = 'V';
        record.record_type = 'I';
        int created = 0;
        select_proc_info_struct* console = select_find_session(record, &created, run, "console", "alice");
        ASSERT_NE(console, nullptr);
        ASSERT_NE(select_find_session(record, &created, run, c.terminal, "bob"), nullptr);
        select_proc_info_struct* su = select_find_session(record, &created, run, c.terminal, "alice");
        ASSERT_NE(su, nullptr);
        ASSERT_TRUE(su->next_su);
        if (c.in_ring) link_proc(run, su, console);
        ASSERT_EQ(su->next_win != nullptr, c.in_ring);
        su->win_time = c.win_time ? 1 : 0;
        EXPECT_EQ(select_check_windows(record, run, su, c.terminal, "alice"), SELECT_ER_NORMAL);
        EXPECT_EQ(su->next_win != nullptr, c.ring_after);
        EXPECT_EQ(su->win_time != 0, c.win_after);
        EXPECT_EQ(su->con_time != 0, c.con_after);
    }
}

TEST_F(Match, TheWindowCheckSkipsOnlyAPairItHoldsWhole)
{
    struct pair_case {
        std::size_t terminal, user;
        bool skipped;  // the second check of the same pair
    };
    const pair_case cases[] = {
        {5, 9, true},
        {terminal_width, user_width, true},
        {terminal_width - 1, 1, true},
        {terminal_width + 1, 9, false},  // a terminal the field cannot hold
        {terminal_width + 2, 9, false},
        {8, user_width + 1, false},  // a user the field cannot hold
        {8, user_width + 2, false},
    };
    select_proc_info_struct entry;
    for (const pair_case& c : cases) {
        SCOPED_TRACE("terminal " + std::to_string(c.terminal) + ", user " + std::to_string(c.user));
        const std::string terminal = terminal_of(c.terminal);
        const std::string user = user_of(c.user);
        record.record_type = 'A';
        EXPECT_EQ(select_check_windows(record, run, &entry, terminal.c_str(), user.c_str()), SELECT_ER_NORMAL);
        EXPECT_EQ(select_check_windows(record, run, &entry, terminal.c_str(), user.c_str()),
                  c.skipped ? 0 : SELECT_ER_NORMAL);
        // A logout is always checked; another user or terminal is checked.
        record.record_type = 'Z';
        EXPECT_EQ(select_check_windows(record, run, &entry, terminal.c_str(), user.c_str()), SELECT_ER_NORMAL);
        record.record_type = 'A';
        EXPECT_EQ(select_check_windows(record, run, &entry, terminal.c_str(), (user + "b").c_str()), SELECT_ER_NORMAL);
        EXPECT_EQ(select_check_windows(record, run, &entry, (terminal + "1").c_str(), user.c_str()), SELECT_ER_NORMAL);
    }
}

}  // namespace
