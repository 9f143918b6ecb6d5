#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include "select_match.h"
#include "select_sessions.h"
#include "select_text.h"
#include "support.h"

namespace {

// The table the cases work on, as a run's context holds one.
select_session_table& table()
{
    static select_session_table t;
    return t;
}

select_proc_info_ptr make(const std::string& user, const std::string& terminal)
{
    auto r = select_new_proc_info();
    select_set_text(r->username, user);
    select_set_text(r->terminal, terminal);
    return r;
}

class SessionTable : public ::testing::Test {
protected:
    void SetUp() override { table().clear(); }
    void TearDown() override { table().clear(); }
};

// Two distinct terminal names that share a bucket.
std::pair<std::string, std::string> colliding_pair()
{
    for (int i = 0; i < 1000; ++i)
        for (int j = i + 1; j < 1000; ++j)
            if (hash("tty" + std::to_string(i)) == hash("tty" + std::to_string(j)))
                return {"tty" + std::to_string(i), "tty" + std::to_string(j)};
    return {};
}

TEST(SessionHash, SumTimesSumMod53Mod256)
{
    auto expected = [](const std::string& s) {
        unsigned long sum = 0;
        for (unsigned char c : s) sum += c;
        return static_cast<int>((sum * (sum % 53)) % 256);
    };
    for (const char* name : {"", "console", "pts/3", "BACKGROUND", "X:alice", "oracle_17"})
        EXPECT_EQ(hash(name), expected(name)) << name;
    EXPECT_EQ(hash(""), 0);
    // Bytes above 127 count as unsigned values and stay inside the table.
    const std::string high(64, '\xff');
    EXPECT_EQ(hash(high), expected(high));
    EXPECT_GE(hash("\xe9t\xe9"), 0);
}

TEST_F(SessionTable, NewRecordIsBlankAndOutsideTheTable)
{
    auto r = select_new_proc_info();
    EXPECT_EQ(r->job_type, ' ');
    EXPECT_EQ(r->next_su, nullptr);
    EXPECT_EQ(r->node, nullptr);
    EXPECT_FALSE(r->saved_odb_stats.has_value());
    EXPECT_EQ(table().count(), 0);
}

TEST_F(SessionTable, AddFindAndCollidingTerminals)
{
    const auto [a, b] = colliding_pair();
    ASSERT_FALSE(a.empty());
    select_proc_info_struct* ra = table().add(make("alice", a));
    select_proc_info_struct* rb = table().add(make("bob", b));
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(table().find_term(a), ra);
    EXPECT_EQ(table().find_term(b), rb);
    EXPECT_EQ(table().find_term("TTY" + a.substr(3)), nullptr);  // case counts
    const hash_bucket& bucket = table().bucket(hash(a));
    ASSERT_EQ(bucket.size(), 2u);
    EXPECT_EQ(bucket.front().first_proc_info(), rb);  // the later one heads the chain
    // A second record for a terminal already there is refused.
    EXPECT_EQ(table().add(make("carol", a)), nullptr);
    EXPECT_EQ(table().count(), 2);
}

TEST_F(SessionTable, SuStackFindUserTermGivesTheLowestRecord)
{
    select_proc_info_struct* bottom = table().add(make("A", "pts/1"));
    auto mid_rec = make("B", "pts/1");
    mid_rec->su_time = 1;
    select_proc_info_struct* mid = table().push_su(bottom, std::move(mid_rec));
    auto top_rec = make("A", "pts/1");
    top_rec->su_time = 1;
    select_proc_info_struct* top = table().push_su(mid, std::move(top_rec));
    ASSERT_TRUE(mid && top);
    EXPECT_EQ(table().find_term("pts/1"), top);
    EXPECT_EQ(top->next_su, mid);
    EXPECT_EQ(mid->next_su, bottom);
    EXPECT_EQ(bottom->next_su, nullptr);
    EXPECT_EQ(table().find_user_term("A", "pts/1"), bottom);
    EXPECT_EQ(table().find_user_term("B", "pts/1"), mid);
    EXPECT_EQ(table().find_user_term("C", "pts/1"), nullptr);
    EXPECT_EQ(table().find_user_term("A", "pts/9"), nullptr);
    EXPECT_EQ(table().find_user_term("", "pts/1"), nullptr);

    EXPECT_TRUE(table().pop_su(top));
    EXPECT_EQ(table().find_term("pts/1"), mid);
    EXPECT_TRUE(table().pop_su(mid));
    EXPECT_EQ(table().find_term("pts/1"), bottom);
    table().delete_term("pts/1");
    EXPECT_EQ(table().find_term("pts/1"), nullptr);
    EXPECT_EQ(table().count(), 0);
}

int refused_stack_operations(void*)
{
    table().clear();
    select_proc_info_struct* a = table().add(make("A", "pts/1"));
    int bad = 0;
    bad += table().push_su(a, make("A", "pts/1")) != nullptr;  // same user
    bad += table().push_su(a, make("B", "pts/2")) != nullptr;  // other terminal
    bad += table().pop_su(a);                                  // only record of its stack
    select_proc_info_struct* b = table().push_su(a, make("B", "pts/1"));
    select_proc_info_struct* c = table().add(make("C", "pts/7"));
    b->next_win = c;
    c->next_win = b;
    bad += table().pop_su(b);      // still in a ring
    table().delete_term("pts/1");  // two records: refused
    bad += table().count() != 3;
    table().clear();
    return bad;
}

TEST(SessionTableRules, BrokenPreconditionsAreRefusedAndReported)
{
    const vt::run_result r = vt::in_child(refused_stack_operations, nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("select_push_su: internal error, an su needs another user"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("select_delete_term: internal error"), std::string::npos) << r.err;
}

int delete_unknown(void*)
{
    table().clear();
    table().add(make("A", "pts/1"));
    table().delete_term("pts/4");
    return table().count() == 1 ? 0 : 1;
}

TEST(SessionTableRules, DeletingAnUnknownTerminalPrintsAndChangesNothing)
{
    const vt::run_result r = vt::in_child(delete_unknown, nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "******* pts/4 not found in the tree ...\n");
}

int dump_and_verify_empty(void*)
{
    table().clear();
    table().dump_all();
    return table().verify_windows() == 256 ? 0 : 1;
}

TEST(SessionTableRules, EmptyTableDumpsAndChecksNothing)
{
    const vt::run_result r = vt::in_child(dump_and_verify_empty, nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

int dump_two(void*)
{
    table().clear();
    auto r = make("alice", "pts/1");
    r->job_type = 'I';
    r->uid = 1001;
    select_set_text(r->project_name, "apollo");
    select_set_text(r->session_start, "20050905080000");
    r->current_stats[4] = 1.5f;
    r->con_time = 1;
    r->velor_login_seen = 1;
    select_proc_info_struct* bottom = table().add(std::move(r));
    auto su = make("root", "pts/1");
    su->su_time = 1;
    table().push_su(bottom, std::move(su));
    table().dump_all();
    table().clear();
    return 0;
}

TEST(SessionTableRules, TableDumpShowsEachStackTopDown)
{
    const vt::run_result r = vt::in_child(dump_two, nullptr);
    const std::string& o = r.out;
    EXPECT_EQ(o.rfind("\n********************* Process Information Tree (hash = 256) *********************\n\n", 0), 0u)
        << o;
    EXPECT_NE(o.find("************************ V Slot "), std::string::npos);
    const auto root_at = o.find("username: root\n");
    const auto alice_at = o.find("username: alice\n");
    ASSERT_NE(root_at, std::string::npos);
    ASSERT_NE(alice_at, std::string::npos);
    EXPECT_LT(root_at, alice_at);
    EXPECT_NE(o.find("\nNext su:\n"), std::string::npos);
    EXPECT_NE(o.find("uid:  1001     gid:     0     aid: 0\n"), std::string::npos);
    EXPECT_NE(o.find("project name: apollo\n"), std::string::npos);
    EXPECT_NE(o.find("session start time: 20050905080000\n"), std::string::npos);
    EXPECT_NE(o.find("\tVELOR login seen  \n\tConnect time      \n"), std::string::npos);
    EXPECT_NE(o.find("\tSu time           \n"), std::string::npos);
    EXPECT_NE(o.find("    Unknown job type ...\n"), std::string::npos);  // the su record's blank job type
    EXPECT_NE(o.find("       1.500"), std::string::npos);
    EXPECT_NE(o.find(" ^ Slot "), std::string::npos);
}

int long_ring(void*)
{
    table().clear();
    std::vector<select_proc_info_struct*> ring;
    for (int i = 0; i < 31; ++i) ring.push_back(table().add(make("u", "pts/" + std::to_string(i))));
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i]->next_win = ring[(i + 1) % ring.size()];
    table().verify_windows();
    for (auto* r : ring) r->next_win = nullptr;
    table().clear();
    return 0;
}

int short_ring(void*)
{
    table().clear();
    select_proc_info_struct* a = table().add(make("u", "pts/1"));
    select_proc_info_struct* b = table().add(make("u", "pts/2"));
    a->next_win = b;
    b->next_win = a;
    table().verify_windows();
    a->next_win = b->next_win = nullptr;
    table().clear();
    return 0;
}

TEST(SessionTableRules, WindowCheck)
{
    const vt::run_result ok = vt::in_child(short_ring, nullptr);
    EXPECT_EQ(ok.out, "");
    const vt::run_result bad = vt::in_child(long_ring, nullptr);
    EXPECT_NE(bad.out.find("Process Information Tree"), std::string::npos);
    EXPECT_NE(bad.out.find("loops < 30"), std::string::npos);
}

TEST_F(SessionTable, RunStartEmptiesEveryBucketBucketZeroIncluded)
{
    table().add(make("u", ""));  // the empty name hashes to bucket 0
    table().add(make("u", "pts/3"));
    EXPECT_EQ(table().bucket(0).size(), 1u);
    table().clear();
    EXPECT_EQ(table().count(), 0);
    EXPECT_EQ(table().find_term(""), nullptr);
}

TEST_F(SessionTable, LongTerminalNamesAreCutToTheirField)
{
    const std::string long_name(80, 't');
    select_proc_info_struct* r = table().add(make("u", long_name));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->terminal).size(), 64u);
    EXPECT_EQ(table().find_term(long_name), r);
}

// A record that has left the table comes back from select_new_proc_info as
// new as a freshly made one, whatever it held.
TEST_F(SessionTable, AReusedRecordIsAsNewAsAFreshOne)
{
    select_proc_info_struct* r = table().add(make("alice", "pts/1"));
    ASSERT_NE(r, nullptr);
    r->job_type = 'I';
    r->su_time = 1;
    r->uid = 501;
    select_set_text(r->project_name, "P1");
    select_set_text(r->session_start, "20050301090000");
    r->current_stats[3] = 2.5f;
    r->user_stats.push_back(shift_node{0.5f, 2, {}, {}});
    r->image_sum_stats.push_back(shift_node{});
    r->saved_qsl_stats.emplace();
    table().delete_term("pts/1");
    ASSERT_EQ(table().find_term("pts/1"), nullptr);

    const select_proc_info_struct fresh{};
    auto again = select_new_proc_info();
    EXPECT_EQ(again->job_type, ' ');
    EXPECT_EQ(again->su_time, 0);
    EXPECT_EQ(again->uid, 0);
    EXPECT_STREQ(again->username, "");
    EXPECT_STREQ(again->project_name, "");
    EXPECT_STREQ(again->session_start, "");
    EXPECT_EQ(again->current_stats, fresh.current_stats);
    EXPECT_TRUE(again->user_stats.empty());
    EXPECT_TRUE(again->image_sum_stats.empty());
    EXPECT_FALSE(again->saved_qsl_stats.has_value());
    EXPECT_EQ(again->node, nullptr);
    EXPECT_EQ(again->next_su, nullptr);
    // Its terminal can enter the table again.
    select_set_text(again->username, "bob");
    select_set_text(again->terminal, "pts/1");
    EXPECT_NE(table().add(std::move(again)), nullptr);
    EXPECT_EQ(table().count(), 1);
}

// The records of a deep stack are packed as they go down and unpacked as
// they come back up: each comes back with every field and list it had,
// lists long enough for an allocation of their own among them, twice over
// (the second stack takes the packed space the first let go). Records are
// packed against an earlier record of their user on the terminal, whose
// lists may be longer or shorter; a terminal keeps that for a few users
// only, and with six users taking turns the others are packed whole.
TEST_F(SessionTable, DeepStackRecordsComeBackWithEverythingTheyHeld)
{
    const char* users[] = {"A", "B", "C", "D", "E", "F"};
    auto fill = [](select_proc_info_struct* r, int i) {
        r->job_type = "IBG"[i % 3];
        r->uid = 1000 + i;
        r->su_time = i > 0;
        r->package_offset = -i;
        select_set_text(r->project_name, "P" + std::to_string(i));
        select_set_text(r->session_start, "2005030109" + std::to_string(1000 + i).substr(0, 4));
        r->current_stats[static_cast<std::size_t>(i % 24)] = 0.25f * static_cast<float>(i);
        if (i % 4 == 0) r->saved_odb_stats.emplace().fill(static_cast<float>(i));
        for (int k = 0; k < i % 7 + (i % 10 == 9 ? 40 : 0); ++k) {
            shift_node n{0.5f, k, {}, {}};
            n.stats[static_cast<std::size_t>(k % 24)] = static_cast<float>(i + k);
            n.carry[static_cast<std::size_t>((k + i) % 24)] = -1.0f;
            r->user_stats.push_back(n);
        }
        if (i % 5 == 0) {
            select_audit_portion a{};
            select_set_text(a.portion_start, "20050301090000");
            a.stats[1] = static_cast<float>(i);
            r->image_audit_shifts.assign(static_cast<std::size_t>(i % 3 + 1), a);
        }
    };
    auto same_bytes = [](const auto& a, const auto& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), sizeof a[0] * a.size()) == 0);
    };
    constexpr int depth = 60;
    for (int round = 0; round < 4; ++round) {
        const int turns = round < 2 ? 3 : 6;
        select_proc_info_struct* top = nullptr;
        for (int i = 0; i < depth; ++i) {
            auto r = make(users[i % turns], "pts/4");
            fill(r.get(), i);
            top = i == 0 ? table().add(std::move(r)) : table().push_su(top, std::move(r));
            ASSERT_NE(top, nullptr) << i;
        }
        ASSERT_EQ(table().count(), depth);
        // A look-up by user finds the lowest record of the user, packed or not.
        for (int i : {1, 2, turns - 1}) {
            const select_proc_info_struct* lowest = table().find_user_term(users[i], "pts/4");
            ASSERT_NE(lowest, nullptr);
            EXPECT_EQ(lowest->uid, 1000 + i);
        }
        EXPECT_EQ(table().find_user_term("G", "pts/4"), nullptr);
        for (int i = depth - 1; i >= 0; --i) {
            SCOPED_TRACE("round " + std::to_string(round) + ", place " + std::to_string(i));
            select_proc_info_struct* r = table().find_term("pts/4");
            ASSERT_NE(r, nullptr);
            auto want = make(users[i % turns], "pts/4");
            fill(want.get(), i);
            EXPECT_STREQ(r->username, want->username);
            EXPECT_EQ(r->job_type, want->job_type);
            EXPECT_EQ(r->uid, want->uid);
            EXPECT_EQ(r->su_time, want->su_time);
            EXPECT_EQ(r->package_offset, want->package_offset);
            EXPECT_STREQ(r->project_name, want->project_name);
            EXPECT_STREQ(r->session_start, want->session_start);
            EXPECT_EQ(r->current_stats, want->current_stats);
            EXPECT_EQ(r->saved_odb_stats, want->saved_odb_stats);
            EXPECT_TRUE(same_bytes(r->user_stats, want->user_stats));
            EXPECT_TRUE(same_bytes(r->image_audit_shifts, want->image_audit_shifts));
            EXPECT_TRUE(r->image_sum_stats.empty() && r->user_audit_shifts.empty());
            EXPECT_EQ(static_cast<bool>(r->next_su), i > 0);
            if (i > 0)
                EXPECT_TRUE(table().pop_su(r));
            else
                table().delete_term("pts/4");
        }
        EXPECT_EQ(table().count(), 0);
    }
    // An optional field that held a value and was emptied packs as small as
    // one that never held one: its stale storage is not kept.
    auto emptied = make("A", "pts/9");
    emptied->saved_qsl_stats.emplace().fill(7.0f);
    emptied->saved_qsl_stats.reset();
    EXPECT_EQ(select_packed_size(emptied.get()), select_packed_size(make("A", "pts/9").get()));
}

// The stamps of a packed record come back byte for byte, whatever they
// hold: fourteen digits (packed as two numbers), and every shape that is
// not (empty, short, a non-digit, no terminator, bytes after the
// terminator, a byte with its top bit set).
TEST_F(SessionTable, PackedStampsComeBackByteForByte)
{
    using stamp = velor_field<VELOR_STAMP_LEN>;
    const std::vector<std::string> shapes = {
        std::string(15, '\0'),
        std::string("20050301090000") + '\0',
        std::string("00000000000000") + '\0',
        std::string("99999999999999") + '\0',
        std::string("20050301000000") + '\0',
        std::string("2005030109x000") + '\0',
        std::string("200503010900000"),
        std::string("2005\0"
                    "0301090000",
                    15),
        std::string("20050301\xff"
                    "90000",
                    14) +
            '\0',
        std::string("\xff\xff\xff\xff"
                    "0301090000",
                    14) +
            '\0',
        std::string("2005030109000") + std::string(2, '\0'),
    };
    const char* users[] = {"A", "B", "C"};
    auto fill = [&](select_proc_info_struct* r, std::size_t i) {
        const std::string& a = shapes[i % shapes.size()];
        const std::string& b = shapes[(i + 3) % shapes.size()];
        std::memcpy(r->session_end, a.data(), sizeof(stamp));
        std::memcpy(r->first_image_start, b.data(), sizeof(stamp));
    };
    const std::size_t depth = 3 * shapes.size() + 4;
    select_proc_info_struct* top = nullptr;
    for (std::size_t i = 0; i < depth; ++i) {
        auto r = make(users[i % 3], "pts/5");
        fill(r.get(), i);
        top = i == 0 ? table().add(std::move(r)) : table().push_su(top, std::move(r));
        ASSERT_NE(top, nullptr) << i;
    }
    for (std::size_t i = depth; i-- > 0;) {
        SCOPED_TRACE("place " + std::to_string(i));
        select_proc_info_struct* r = table().find_term("pts/5");
        ASSERT_NE(r, nullptr);
        auto want = make(users[i % 3], "pts/5");
        fill(want.get(), i);
        EXPECT_EQ(std::memcmp(r->session_end, want->session_end, sizeof(stamp)), 0);
        EXPECT_EQ(std::memcmp(r->first_image_start, want->first_image_start, sizeof(stamp)), 0);
        if (i > 0)
            EXPECT_TRUE(table().pop_su(r));
        else
            table().delete_term("pts/5");
    }
    // Fourteen digits take fewer packed words than the same stamp with a
    // letter in it.
    auto digits = make("A", "pts/6");
    auto letter = make("A", "pts/6");
    select_set_text(digits->session_end, "20050301090000");
    select_set_text(letter->session_end, "2005030109x000");
    EXPECT_LT(select_packed_size(digits.get()), select_packed_size(letter.get()));
}

// Names of one length that differ in one place, and a name holding a NUL,
// find only their own terminal.
TEST_F(SessionTable, LookupComparesWholeNames)
{
    select_proc_info_struct* a = table().add(make("u", "pts/12"));
    select_proc_info_struct* b = table().add(make("u", "pts/21"));
    select_proc_info_struct* c = table().add(make("u", "qts/12"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(table().find_term("pts/12"), a);
    EXPECT_EQ(table().find_term("pts/21"), b);
    EXPECT_EQ(table().find_term("qts/12"), c);
    EXPECT_EQ(table().find_term("pts/1"), nullptr);
    EXPECT_EQ(table().find_term("pts/123"), nullptr);
    EXPECT_EQ(table().find_term(std::string_view("pts/12\0", 7)), nullptr);
    EXPECT_EQ(table().find_term(std::string_view("pts\0/12", 7)), nullptr);
}

TEST(SessionMatch, WindowTerminalsHoldTtyPtyPtmOrPts)
{
    const std::pair<const char*, bool> cases[] = {
        {"pts/1", true}, {"tty", true},      {"ttyS0", true},    {"xpty", true},     {"ptm", true},
        {"ptty", true},  {"a/pts", true},    {"ptx", false},     {"pt", false},      {"tt", false},
        {"", false},     {"console", false}, {"UNKNOWN", false}, {"X:alice", false}, {"p t s", false},
    };
    for (const auto& [name, window] : cases) EXPECT_EQ(select_is_window_terminal(name), window) << name;
}

}  // namespace
