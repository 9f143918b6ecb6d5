#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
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
    auto r = select_new_proc_info(table());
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
    auto r = select_new_proc_info(table());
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

// Pairs of N-byte fields in every shape that a comparison of their text
// meets: a difference at each place, a NUL at each place that both hold
// (the bytes after it the same or not), a NUL at a place in one alone, and
// a difference before or after a shared NUL. The text is of login name
// characters and fills the field.
template <std::size_t N>
std::vector<std::pair<std::string, std::string>> field_pairs()
{
    static const std::string chars = "abcdefghijklmnopqrstuvwxyz0123456789._-$";
    std::string full(N, ' ');
    for (std::size_t k = 0; k < N; ++k) full[k] = chars[k % chars.size()];
    std::vector<std::pair<std::string, std::string>> pairs = {{full, full}};
    for (std::size_t place = 0; place < N; ++place) {
        std::string other = full;
        other[place] = 'X';
        pairs.push_back({full, other});
        std::string ended = full;
        ended[place] = '\0';
        std::string ended_other = ended;
        for (std::size_t k = place + 1; k < N; ++k) ended_other[k] = 'Y';
        pairs.push_back({ended, ended});
        pairs.push_back({ended, ended_other});
        pairs.push_back({ended, full});
        pairs.push_back({full, ended});
        if (place > 0) {
            std::string before = ended;
            before[place - 1] = 'X';
            pairs.push_back({ended, before});
        }
    }
    return pairs;
}

template <std::size_t N>
void set_bytes(char (&field)[N], const std::string& bytes)
{
    std::memcpy(field, bytes.data(), N);
}

// A push refuses a record of another terminal or of the same user, as
// strncmp over the field tells them: over every shape of two names and two
// terminals, the pushes that are refused are those. The count of pushes
// that are not as strncmp has them is returned.
int pushes_as_strncmp_has_them(void*)
{
    int bad = 0;
    for (const auto& [a, b] : field_pairs<sizeof(user_name_field)>()) {
        if (a[0] == '\0' || b[0] == '\0') continue;  // a session needs a user
        table().clear();
        auto first = make("", "pts/1");
        set_bytes(first->username, a);
        select_proc_info_struct* top = table().add(std::move(first));
        auto su = make("", "pts/1");
        set_bytes(su->username, b);
        const bool same = std::strncmp(a.data(), b.data(), sizeof(user_name_field)) == 0;
        bad += (table().push_su(top, std::move(su)) == nullptr) != same;
    }
    for (const auto& [a, b] : field_pairs<sizeof(terminal_name_field)>()) {
        table().clear();
        auto first = make("A", "");
        set_bytes(first->terminal, a);
        select_proc_info_struct* top = table().add(std::move(first));
        auto su = make("B", "");
        set_bytes(su->terminal, b);
        const bool same = std::strncmp(a.data(), b.data(), sizeof(terminal_name_field)) == 0;
        bad += top == nullptr || (table().push_su(top, std::move(su)) != nullptr) != same;
    }
    table().clear();
    return bad;
}

TEST(SessionTableRules, PushesCompareNamesAndTerminalsAsStrncmp)
{
    const vt::run_result r = vt::in_child(pushes_as_strncmp_has_them, nullptr);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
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
    auto again = select_new_proc_info(table());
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

// Records pushed on one terminal by users taking turns, the first added as
// its stack; *top is the last one pushed.
void push_on_one_terminal(const std::vector<select_proc_info_struct>& records, select_proc_info_struct** top)
{
    *top = nullptr;
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto r = select_new_proc_info(table());
        ASSERT_TRUE(r);
        *r = records[i];
        *top = i == 0 ? table().add(std::move(r)) : table().push_su(*top, std::move(r));
        ASSERT_NE(*top, nullptr) << i;
    }
}

// Records pushed on one terminal by users taking turns, then popped one by
// one: each comes back to the top unpacked, and check sees it with the
// record it was made from.
template <typename Check>
void round_trip_on_one_terminal(const std::vector<select_proc_info_struct>& records, Check&& check)
{
    select_proc_info_struct* top = nullptr;
    push_on_one_terminal(records, &top);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string terminal = records.front().terminal;
    for (std::size_t i = records.size(); i-- > 0;) {
        select_proc_info_struct* r = table().find_term(terminal);
        ASSERT_NE(r, nullptr) << i;
        check(*r, records[i], i);
        if (i > 0)
            ASSERT_TRUE(table().pop_su(r));
        else
            table().delete_term(terminal);
    }
    EXPECT_EQ(table().count(), 0);
}

template <typename T>
bool same_field(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename T>
bool same_list(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), sizeof a[0] * a.size()) == 0);
}

template <typename T, std::size_t N>
bool same_optional(const std::optional<std::array<T, N>>& a, const std::optional<std::array<T, N>>& b)
{
    return a.has_value() == b.has_value() && (!a || std::memcmp(a->data(), b->data(), sizeof(T) * N) == 0);
}

// Every byte of every field and list, as a plain copy holds it.
void expect_same_record(const select_proc_info_struct& got, const select_proc_info_struct& want, std::size_t i)
{
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_TRUE(same_field(got.username, want.username));
    EXPECT_EQ(got.job_type, want.job_type);
    EXPECT_EQ(got.aid, want.aid);
    EXPECT_EQ(got.uid, want.uid);
    EXPECT_EQ(got.gid, want.gid);
    EXPECT_TRUE(same_field(got.group_name, want.group_name));
    EXPECT_TRUE(same_field(got.project_name, want.project_name));
    EXPECT_TRUE(same_field(got.terminal, want.terminal));
    EXPECT_TRUE(same_field(got.real_terminal, want.real_terminal));
    EXPECT_TRUE(same_field(got.port_name, want.port_name));
    EXPECT_TRUE(same_field(got.queue_name, want.queue_name));
    EXPECT_TRUE(same_field(got.package_name, want.package_name));
    EXPECT_EQ(got.package_offset, want.package_offset);
    EXPECT_EQ(got.term_speed, want.term_speed);
    EXPECT_EQ(got.term_mask, want.term_mask);
    EXPECT_EQ(got.saved_stats_time, want.saved_stats_time);
    EXPECT_TRUE(same_optional(got.saved_odb_stats, want.saved_odb_stats));
    EXPECT_TRUE(same_optional(got.saved_qsl_stats, want.saved_qsl_stats));
    EXPECT_TRUE(same_field(got.session_start, want.session_start));
    EXPECT_TRUE(same_field(got.session_end, want.session_end));
    EXPECT_TRUE(same_field(got.start_time, want.start_time));
    EXPECT_TRUE(same_field(got.end_time, want.end_time));
    EXPECT_TRUE(same_field(got.switch_time, want.switch_time));
    EXPECT_TRUE(same_field(got.first_image_start, want.first_image_start));
    EXPECT_TRUE(same_field(got.last_image_end, want.last_image_end));
    EXPECT_TRUE(same_field(got.current_stats, want.current_stats));
    EXPECT_TRUE(same_list(got.user_stats, want.user_stats));
    EXPECT_TRUE(same_list(got.image_sum_stats, want.image_sum_stats));
    EXPECT_TRUE(same_list(got.user_audit_shifts, want.user_audit_shifts));
    EXPECT_TRUE(same_list(got.image_audit_shifts, want.image_audit_shifts));
    for (auto flag : {&select_proc_info_struct::cxbatch_job_flag, &select_proc_info_struct::lat_session,
                      &select_proc_info_struct::velor_login_seen, &select_proc_info_struct::wtmp_login_seen,
                      &select_proc_info_struct::wtmp_logout_seen, &select_proc_info_struct::velor_switch_seen,
                      &select_proc_info_struct::win_time, &select_proc_info_struct::con_time,
                      &select_proc_info_struct::no_time, &select_proc_info_struct::su_time})
        EXPECT_EQ(got.*flag, want.*flag);
}

// A stamp with every byte value at every one of its places comes back byte
// for byte, and is packed in its short form exactly when it is fourteen
// digits and the terminator.
TEST_F(SessionTable, StampsWithEveryByteAtEveryPlaceComeBackAndPackShortOnlyAsDigits)
{
    using stamp = velor_field<VELOR_STAMP_LEN>;
    const std::string base = std::string("20260310101112") + '\0';
    const char* users[] = {"A", "B", "C"};
    auto digits_only = make("A", "pts/5");
    std::memcpy(digits_only->session_end, base.data(), sizeof(stamp));
    const std::size_t short_size = select_packed_size(digits_only.get());
    // Laid out plain, the stamp keeps two more words.
    auto plain = make("A", "pts/5");
    std::memcpy(plain->session_end, base.data(), sizeof(stamp));
    plain->session_end[0] = 'x';
    const std::size_t plain_size = select_packed_size(plain.get());
    EXPECT_GE(plain_size, short_size + 8);
    std::vector<select_proc_info_struct> records;
    for (std::size_t place = 0; place < sizeof(stamp); ++place)
        for (int byte = 0; byte < 256; ++byte) {
            auto r = make(users[records.size() % 3], "pts/5");
            std::memcpy(r->session_end, base.data(), sizeof(stamp));
            r->session_end[place] = static_cast<char>(byte);
            std::memcpy(r->last_image_end, r->session_end, sizeof(stamp));
            r->su_time = 1;
            const bool digits = place < VELOR_STAMP_LEN ? byte >= '0' && byte <= '9' : byte == 0;
            auto alone = make("A", "pts/5");
            std::memcpy(alone->session_end, r->session_end, sizeof(stamp));
            EXPECT_EQ(select_packed_size(alone.get()), digits ? short_size : plain_size)
                << "place " << place << " byte " << byte;
            records.push_back(*r);
        }
    round_trip_on_one_terminal(records, expect_same_record);
}

// Every pattern of zero and non-zero words in a group of eight, at every
// word place across two blocks of the mask, inside a record's lists,
// packed whole and against a reference of its user.
TEST_F(SessionTable, EveryPatternOfKeptWordsAtEveryPlaceComesBack)
{
    const char* users[] = {"A", "B", "C"};
    std::vector<select_proc_info_struct> records;
    for (std::size_t place = 0; place < 64; ++place)
        for (std::uint32_t pattern = 0; pattern < 256; ++pattern) {
            auto r = make(users[records.size() % 3], "pts/6");
            r->su_time = 1;
            r->image_sum_stats.resize(2);
            std::uint32_t words[2 * sizeof(shift_node) / 4] = {};
            for (std::size_t j = 0; j < 8; ++j)
                if (pattern & (1u << j))
                    words[place + j] = 0x9e3779b9u * (pattern + 1) + static_cast<std::uint32_t>(j) + 1;
            static_assert(sizeof words == 2 * sizeof(shift_node));
            std::memcpy(static_cast<void*>(r->image_sum_stats.data()), words, sizeof words);
            records.push_back(*r);
        }
    round_trip_on_one_terminal(records, expect_same_record);
}

// A record packed after an earlier one of its user keeps the words that
// differ and no other: none when it is the same (its head alone, its empty
// places its reference's first pattern), one word when one word differs,
// wherever that word lies among the blocks of the mask. The word is one of
// the last list's, after lists of every length before it, so that the
// record's last block is short or whole in every way it can be.
TEST_F(SessionTable, PackedAfterTheSameUserKeepsOnlyTheWordsThatDiffer)
{
    for (std::size_t shape = 0; shape < 16; ++shape) {
        const std::size_t entries = 1 + shape % 4;
        SCOPED_TRACE(std::to_string(entries) + " list entries after " + std::to_string(shape / 4));
        auto earlier = make("A", "pts/6");
        earlier->user_stats.resize(shape / 4);
        earlier->image_audit_shifts.resize(entries);
        for (select_audit_portion& p : earlier->image_audit_shifts) p.stats.fill(1.5f);
        EXPECT_EQ(select_packed_size(earlier.get(), earlier.get()), sizeof(std::uint32_t));
        const std::size_t bytes = entries * sizeof(select_audit_portion);
        static_assert(sizeof(select_audit_portion) % 4 == 0);
        for (std::size_t place = 0; place < bytes / 4; ++place) {
            auto r = make("A", "pts/6");
            r->user_stats = earlier->user_stats;
            r->image_audit_shifts = earlier->image_audit_shifts;
            std::vector<std::uint32_t> words(bytes / 4);
            std::memcpy(words.data(), static_cast<const void*>(r->image_audit_shifts.data()), bytes);
            words[place] ^= 0x00010000u;
            std::memcpy(static_cast<void*>(r->image_audit_shifts.data()), words.data(), bytes);
            EXPECT_EQ(select_packed_size(r.get(), earlier.get()), 2 * sizeof(std::uint32_t)) << "word " << place;
        }
    }
}

// A word that differs by what one of the last four kept words differs by
// keeps no word of its own, only a repeat byte before its place, however
// few words were kept before it; one five or more kept words back is kept
// again. The words lie side by side in the counter block, after kept words
// of distinct differences, so each packed size tells the repeat found (the
// places are a pattern of the reference, and the record keeps its head and
// its kept words).
TEST_F(SessionTable, RepeatsOfTheLastFourKeptWordsKeepNoWord)
{
    constexpr std::size_t words = sizeof(select_counter_block) / sizeof(std::uint32_t);
    static_assert(sizeof(select_counter_block) % sizeof(std::uint32_t) == 0);
    auto earlier = make("A", "pts/6");
    std::uint32_t reference[words];
    std::memcpy(reference, earlier->current_stats.data(), sizeof reference);
    auto packed_bytes = [](std::size_t kept) { return (1 + kept) * sizeof(std::uint32_t); };
    for (std::size_t before = 0; before <= 6; ++before)
        for (std::size_t back = 1; back <= before; ++back) {
            SCOPED_TRACE(std::to_string(back) + " back of " + std::to_string(before) + " kept");
            auto r = make("A", "pts/6");
            std::uint32_t laid[words];
            std::memcpy(laid, reference, sizeof laid);
            std::uint32_t differs[words] = {};
            for (std::size_t i = 0; i < before; ++i) differs[8 + i] = 0x41000000u + static_cast<std::uint32_t>(i);
            differs[8 + before] = differs[8 + before - back];
            for (std::size_t i = 0; i < words; ++i) laid[i] ^= differs[i];
            std::memcpy(r->current_stats.data(), laid, sizeof laid);
            const bool repeat = back <= 4;
            EXPECT_EQ(select_packed_size(r.get(), earlier.get()),
                      repeat ? packed_bytes(before) : packed_bytes(before + 1));
        }
}

// A record is packed against the reference of the user whose name holds
// the same text as its own, as strncmp over the field tells them, and
// against none other: over every shape of two names, a record whose user
// has a reference differs from it (in its uid, and any bytes after the
// names), and one whose user has none becomes its own (no word differs:
// its head alone).
TEST_F(SessionTable, ReferencesAreFoundByTheTextOfTheName)
{
    for (const auto& [a, b] : field_pairs<sizeof(user_name_field)>()) {
        auto earlier = make("", "pts/6");
        set_bytes(earlier->username, a);
        auto r = make("", "pts/6");
        set_bytes(r->username, b);
        r->uid = 1;
        const bool same = std::strncmp(a.data(), b.data(), sizeof(user_name_field)) == 0;
        EXPECT_EQ(select_packed_size(r.get(), earlier.get()) > sizeof(std::uint32_t), same)
            << "[" << a << "] [" << b << "]";
    }
}

// Seeded random records, with every field over its lengths (bytes after a
// terminator included), names of every login name character, and lists of
// every size up to a few: each comes back as its plain copy.
TEST_F(SessionTable, RandomRecordsComeBackAsTheirPlainCopies)
{
    std::mt19937 rng(20260310);
    auto below = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    static const std::string login_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
    auto login_name = [&] {
        std::string name;
        const std::size_t length = 9 + below(24);
        for (std::size_t k = 0; k < length; ++k) name += login_chars[below(login_chars.size())];
        if (below(4) == 0) name.back() = '$';
        return name;
    };
    // A text of any length up to its field's width, now and then with stray
    // bytes after its terminator.
    auto fill_text = [&](char* field, std::size_t size) {
        std::memset(field, 0, size);
        const std::size_t length = below(size);
        for (std::size_t k = 0; k < length; ++k) field[k] = static_cast<char>(1 + below(255));
        if (below(8) == 0)
            for (std::size_t k = length + 1; k < size; ++k) field[k] = static_cast<char>(below(256));
    };
    auto fill_stamp = [&](char* field) {
        if (below(3) == 0) {
            fill_text(field, VELOR_STAMP_LEN + 1);
            return;
        }
        for (std::size_t k = 0; k < VELOR_STAMP_LEN; ++k) field[k] = static_cast<char>('0' + below(10));
        field[VELOR_STAMP_LEN] = '\0';
    };
    auto number = [&]() -> std::int32_t { return below(2) == 0 ? 0 : static_cast<std::int32_t>(rng()); };
    auto fill_floats = [&](float* f, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t bits = below(3) == 0 ? static_cast<std::uint32_t>(rng()) : 0u;
            std::memcpy(&f[k], &bits, sizeof bits);
        }
    };
    for (int round = 0; round < 4; ++round) {
        std::vector<std::string> users;
        for (std::size_t k = 0; k < 2 + below(5); ++k) users.push_back(login_name());
        std::vector<select_proc_info_struct> records;
        for (int i = 0; i < 300; ++i) {
            auto r = make(users[static_cast<std::size_t>(i) % users.size()], "pts/" + std::to_string(round));
            r->job_type = static_cast<char>(below(256));
            r->aid = number();
            r->uid = number();
            r->gid = number();
            fill_text(r->group_name, sizeof r->group_name);
            fill_text(r->project_name, sizeof r->project_name);
            fill_text(r->real_terminal, sizeof r->real_terminal);
            fill_text(r->port_name, sizeof r->port_name);
            fill_text(r->queue_name, sizeof r->queue_name);
            fill_text(r->package_name, sizeof r->package_name);
            r->package_offset = number();
            r->term_speed = number();
            r->term_mask = number();
            r->saved_stats_time = number();
            if (below(3) == 0) fill_floats(r->saved_odb_stats.emplace().data(), SELECT_ODB_SLOTS);
            if (below(3) == 0) fill_floats(r->saved_qsl_stats.emplace().data(), SELECT_QSL_SLOTS);
            for (char* stamp : {r->session_start, r->session_end, r->start_time, r->end_time, r->switch_time,
                                r->first_image_start, r->last_image_end})
                fill_stamp(stamp);
            fill_floats(r->current_stats.data(), r->current_stats.size());
            for (shift_list* list : {&r->user_stats, &r->image_sum_stats}) {
                list->resize(below(7));
                for (shift_node& n : *list) {
                    fill_floats(&n.fraction, 1);
                    n.offset = number();
                    fill_floats(n.stats.data(), n.stats.size());
                    fill_floats(n.carry.data(), n.carry.size());
                }
            }
            for (audit_shift_list* list : {&r->user_audit_shifts, &r->image_audit_shifts}) {
                list->resize(below(5));
                for (select_audit_portion& a : *list) {
                    fill_floats(&a.fraction, 1);
                    a.offset = number();
                    for (char* stamp : {a.portion_start, a.portion_end, a.shift_start, a.shift_end}) fill_stamp(stamp);
                    fill_floats(a.stats.data(), a.stats.size());
                    fill_floats(a.carry.data(), a.carry.size());
                }
            }
            for (auto flag : {&select_proc_info_struct::cxbatch_job_flag, &select_proc_info_struct::lat_session,
                              &select_proc_info_struct::velor_login_seen, &select_proc_info_struct::wtmp_login_seen,
                              &select_proc_info_struct::wtmp_logout_seen, &select_proc_info_struct::velor_switch_seen,
                              &select_proc_info_struct::win_time, &select_proc_info_struct::con_time,
                              &select_proc_info_struct::no_time})
                (*r).*flag = static_cast<std::int32_t>(below(2));
            r->su_time = i > 0;
            records.push_back(*r);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        round_trip_on_one_terminal(records, expect_same_record);
    }
}

// Records of every shape that packing sees, pushed by 32 users taking
// turns: names of 1 to 32 login name characters ('.', '_' and '-' among
// them, every other one ending in '$'), lists of several lengths (a user's
// later records longer or shorter than its first), the optional counters
// there or not, stamps empty, fourteen digits or every byte set, and a word
// of a long list set far from the others. The first users' records are
// packed against their first, the others' whole; each comes back field by
// field.
TEST_F(SessionTable, RecordsOfEveryShapeComeBackFieldByField)
{
    constexpr std::size_t user_count = 32;
    const std::string alphabet = "a.b_c-d9";
    std::vector<std::string> users;
    for (std::size_t length = 1; length <= user_count; ++length) {
        std::string name;
        for (std::size_t k = 0; k < length; ++k) name += alphabet[(k + length) % alphabet.size()];
        if (length % 2 == 0) name.back() = '$';
        users.push_back(name);
    }
    const std::size_t lengths[] = {0, 1, 2, 3, 7, 40};
    const std::size_t far_words[] = {0, 253, 254, 255, 508, 509, 1999};
    std::vector<select_proc_info_struct> records;
    for (std::size_t i = 0; i < user_count * 6; ++i) {
        const std::size_t u = i % user_count;
        const std::size_t round = i / user_count;
        auto r = make(users[u], "pts/7");
        r->su_time = i > 0;
        r->uid = static_cast<std::int32_t>(round);
        if ((u + round) % 2) r->saved_odb_stats.emplace().fill(0.5f * static_cast<float>(i));
        if ((u + round) % 3 == 0) r->saved_qsl_stats.emplace().fill(-1.0f * static_cast<float>(i));
        const std::string digits = "2026030" + std::to_string(1 + round) + std::to_string(100000 + 4111 * i % 899999);
        for (char* stamp : {r->session_start, r->end_time, r->last_image_end}) {
            if ((u + round) % 3 == 1)
                std::memcpy(stamp, digits.c_str(), VELOR_STAMP_LEN + 1);
            else if ((u + round) % 3 == 2)
                std::memset(stamp, 'x', VELOR_STAMP_LEN + 1);
        }
        r->user_stats.resize(lengths[(u + round) % 6]);
        r->image_sum_stats.resize(lengths[(u + 2 * round) % 6]);
        r->user_audit_shifts.resize(lengths[(u + round + 3) % 6] % 5);
        r->image_audit_shifts.resize(lengths[(u + 2 * round + 1) % 6] % 5);
        for (std::size_t k = 0; k < r->image_sum_stats.size(); ++k) r->image_sum_stats[k].offset = static_cast<int>(k);
        if (!r->user_stats.empty()) r->user_stats.back().carry[23] = static_cast<float>(u + 1);
        const std::size_t far = far_words[i % 7];
        if (far * 4 < r->user_stats.size() * sizeof(shift_node)) {
            const std::uint32_t mark = 0x5a5a0000u + static_cast<std::uint32_t>(i);
            std::memcpy(reinterpret_cast<char*>(r->user_stats.data()) + far * 4, &mark, sizeof mark);
        }
        records.push_back(*r);
    }
    round_trip_on_one_terminal(records, expect_same_record);
}

// Words that repeat one kept a few words before, near it and far from it
// (the places between needing more than a byte), up to a word too far back
// to be repeated: each record comes back, packed against its user's
// reference or whole.
TEST_F(SessionTable, RepeatedWordsNearAndFarComeBack)
{
    const char* users[] = {"A", "B", "C", "D", "E", "F"};
    std::vector<select_proc_info_struct> records;
    for (std::size_t back = 1; back <= 10; ++back)
        for (const std::size_t spacing : {1, 3, 250, 600})
            for (int copy = 0; copy < 3; ++copy) {
                auto r = make(users[records.size() % 6], "pts/8");
                r->su_time = 1;
                r->user_stats.resize(40);
                std::uint32_t words[40 * sizeof(shift_node) / 4] = {};
                std::size_t at = 7;
                for (std::size_t i = 0; i <= back && at < std::size(words); ++i, at += spacing)
                    words[at] = i == back ? words[7] : 0x7f000000u + static_cast<std::uint32_t>(i * 16 + back + copy);
                std::memcpy(static_cast<void*>(r->user_stats.data()), words, sizeof words);
                // The stamps' copies of each other, as a process's are.
                const std::string stamp = "202603101" + std::to_string(10000 + 7 * records.size()).substr(0, 5);
                for (char* field : {r->session_start, r->start_time, r->first_image_start})
                    std::memcpy(field, stamp.c_str(), VELOR_STAMP_LEN + 1);
                records.push_back(*r);
            }
    round_trip_on_one_terminal(records, expect_same_record);
}

// The words of a record's first list that differ from an earlier record
// of its user: one at each place given, each by a value of its own unless
// it repeats the one before it.
void set_list_words(select_proc_info_struct* r, const std::vector<std::size_t>& places, std::uint32_t seed,
                    bool repeat_last = false)
{
    r->user_stats.resize(40);
    std::vector<std::uint32_t> words(40 * sizeof(shift_node) / 4);
    for (std::size_t k = 0; k < places.size(); ++k)
        words[places[k]] = repeat_last && k + 1 == places.size() && k > 0
                               ? words[places[k - 1]]
                               : 0x3f000000u + seed * 64 + static_cast<std::uint32_t>(k) + 1;
    std::memcpy(static_cast<void*>(r->user_stats.data()), words.data(), words.size() * 4);
}

// Places two words apart, count of them, from word 3 of the list on.
std::vector<std::size_t> spaced_places(std::size_t count)
{
    std::vector<std::size_t> places;
    for (std::size_t k = 0; k < count; ++k) places.push_back(3 + 2 * k);
    return places;
}

// A record whose places a pattern of its reference holds keeps its head and
// its kept words alone; one of more place bytes than a pattern holds keeps
// its place bytes too, in whole words after its head.
TEST_F(SessionTable, PlacesUpToAPatternsAreKeptByTheReference)
{
    auto earlier = make("A", "pts/6");
    set_list_words(earlier.get(), {}, 0);
    for (std::size_t count = 0; count <= 20; ++count) {
        auto r = make("A", "pts/6");
        set_list_words(r.get(), spaced_places(count), 1);
        const std::size_t words = count <= 16 ? 1 + count : 1 + (count + 1 + 3) / 4 + count;
        EXPECT_EQ(select_packed_size(r.get(), earlier.get()), words * sizeof(std::uint32_t)) << count << " places";
    }
}

// Records of users taking turns whose places are those of earlier records
// of their user, with every count of place bytes up to past a pattern's,
// skip bytes and repeat bytes among them, and more shapes of places than a
// reference has slots for (so that some find no slot and keep their
// places): each comes back as its plain copy, whichever way it was packed.
TEST_F(SessionTable, RecordsPackedAgainstPatternsComeBack)
{
    std::vector<std::pair<std::vector<std::size_t>, bool>> shapes;
    for (std::size_t count = 0; count <= 18; ++count) shapes.push_back({spaced_places(count), false});
    for (std::size_t count = 2; count <= 17; ++count) shapes.push_back({spaced_places(count), true});
    shapes.push_back({{5, 600, 1300, 1999}, false});
    shapes.push_back({{0, 244, 245, 489, 490, 1979}, true});
    shapes.push_back({{0, 245, 491}, false});
    shapes.push_back({{1, 2, 3, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 600}, false});
    const char* users[] = {"A", "B", "C"};
    std::vector<select_proc_info_struct> records;
    // Each user's first records are as its reference will be (no word of
    // the list set), then each shape comes three times for every user.
    for (int i = 0; i < 6; ++i) {
        auto r = make(users[i % 3], "pts/9");
        r->su_time = i > 0;
        set_list_words(r.get(), {}, 0);
        records.push_back(*r);
    }
    for (int copy = 0; copy < 3; ++copy)
        for (std::size_t s = 0; s < shapes.size(); ++s)
            for (int u = 0; u < 3; ++u) {
                auto r = make(users[u], "pts/9");
                r->su_time = 1;
                set_list_words(r.get(), shapes[s].first, static_cast<std::uint32_t>(records.size()), shapes[s].second);
                records.push_back(*r);
            }
    // The references' slots are taken by most shapes; there are more
    // shapes than slots, so some find none.
    select_proc_info_struct* top = nullptr;
    push_on_one_terminal(records, &top);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(top->node->references.size(), 3u);
    for (const select_pack_reference& ref : top->node->references)
        EXPECT_GT(std::popcount(ref.pattern_slots), 20) << ref.user;
    static_assert(sizeof(select_pack_reference::pattern_slots) * 8 < 39, "more shapes than slots");
    table().clear();
    round_trip_on_one_terminal(records, expect_same_record);
}

// Users taking turns on one terminal of t, each record marked by its place
// (the stack is deep enough that most records below the top are packed).
void fill_turns(select_session_table& t, const std::string& terminal, int places, int mark)
{
    select_proc_info_struct* top = nullptr;
    for (int i = 0; i < places; ++i) {
        auto r = select_new_proc_info(t);
        ASSERT_TRUE(r);
        select_set_text(r->username, i % 3 == 0 ? "alice" : i % 3 == 1 ? "bob" : "carol");
        select_set_text(r->terminal, terminal);
        select_set_text(r->session_start, "20260310101112");
        r->uid = mark + i;
        r->su_time = i > 0;
        r->image_sum_stats.push_back(shift_node{0.25f, i, {}, {}});
        top = i == 0 ? t.add(std::move(r)) : t.push_su(top, std::move(r));
        ASSERT_NE(top, nullptr) << i;
    }
}

// Every place of a stack answers with its own record, the top's and the
// packed ones' alike, and a place outside the stack with none: over stacks
// of every height up to a few past the packed ones, as they are pushed and
// as they are popped again.
TEST(SessionTables, EveryPlaceOfAStackAnswersWithItsRecord)
{
    for (int height = 1; height <= 7; ++height) {
        select_session_table t;
        fill_turns(t, "pts/2", height, 100);
        for (int left = height; left >= 1; --left) {
            SCOPED_TRACE(std::to_string(left) + " of " + std::to_string(height) + " places");
            select_proc_info_struct* top = t.find_term("pts/2");
            ASSERT_NE(top, nullptr);
            hash_node* node = top->node;
            for (int place = -2; place <= left + 1; ++place) {
                select_proc_info_struct* r = select_stack_entry(node, place);
                if (place < 0 || place >= left) {
                    EXPECT_EQ(r, nullptr) << place;
                    continue;
                }
                ASSERT_NE(r, nullptr) << place;
                EXPECT_EQ(r->uid, 100 + place);
                EXPECT_EQ(r == top, place == left - 1) << place;
            }
            if (left > 1) {
                ASSERT_TRUE(t.pop_su(top));
            }
        }
    }
}

// Each table keeps its stacks' memory and its released records to itself:
// tables that fill, clear and end around another, and records let go
// outside them, leave every record of its stack as it was made.
TEST(SessionTables, EachTableKeepsItsOwnMemory)
{
    constexpr int places = 300;
    select_session_table kept;
    fill_turns(kept, "pts/3", places, 1000);
    for (int round = 0; round < 3; ++round) {
        select_session_table other;
        fill_turns(other, "pts/3", places, 5000);
        fill_turns(other, "pts/4", places, 7000);
        other.clear();
        fill_turns(other, "pts/5", places, 9000);
        // other ends here with its stacks full.
    }
    {
        select_session_table after;
        fill_turns(after, "pts/6", places, 3000);
        auto loose = select_new_proc_info(after);
        ASSERT_TRUE(loose);
        loose->uid = 77;
        // loose goes back to after as it ends, before after does.
    }
    EXPECT_EQ(kept.count(), places);
    for (int i = places; i-- > 0;) {
        select_proc_info_struct* r = kept.find_term("pts/3");
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->uid, 1000 + i);
        ASSERT_EQ(r->image_sum_stats.size(), 1u) << i;
        EXPECT_EQ(r->image_sum_stats[0].offset, i);
        EXPECT_STREQ(r->session_start, "20260310101112");
        if (i > 0)
            ASSERT_TRUE(kept.pop_su(r));
        else
            kept.delete_term("pts/3");
    }
    EXPECT_EQ(kept.count(), 0);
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
