// Block weeks through storage_block_weeks: the choice of samples for the
// period, the values, the user and project of each usage line, and the
// failures that write no storage record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "storage_weeks.h"
#include "fixtures.h"
#include "support.h"
#include "velor/storage_sample.h"
#include "velor/vocabulary.h"

namespace {

namespace ws = storage_weeks_status;

// One sample: a run record of status 1, a file system and usage lines.
std::string sample(const char* stamp, const std::vector<std::string>& usage)
{
    // Status 1 marks the run as complete. A run record with status 0 does not count as a sample,
    // which other tests here rely on.
    std::string text = vt::storage_run_line(stamp, 1) + vt::storage_filesys_line(stamp);
    for (const std::string& u : usage) text += u;
    return text;
}

// Starts from a zeroed entry, so fields not set here are empty. The group argument differs per
// user and shows in a record whose entry was used.
storage_weeks_user user(const char* name, int uid, const char* grp1)
{
    storage_weeks_user u{};
    velor_copy_text(u.name, name);
    u.uid = uid;
    std::snprintf(u.full_name, sizeof u.full_name, "Full %s", name);
    velor_copy_text(u.grp1, grp1);
    velor_copy_text(u.cost_center, "CC1");
    return u;
}

// The description and the cost center stay empty, as no test in this group looks at them.
storage_weeks_project project(const char* name, int gid, const char* grp1)
{
    storage_weeks_project p{};
    velor_copy_text(p.name, name);
    p.gid = gid;
    velor_copy_text(p.grp1, grp1);
    return p;
}

// Information tables of three users (DEFAULT among them) and two projects.
struct tables {
    // DEFAULT has groups of its own, "dflt" and "pdflt", so a record filled from the fallback can
    // be told from one filled by a real entry.
    std::map<std::string, storage_weeks_user> users = {{"DEFAULT", user("DEFAULT", 0, "dflt")},
                                                       {"alice", user("alice", 1001, "research")},
                                                       {"bob", user("bob", 1002, "ops")}};
    std::map<std::string, storage_weeks_project> projects = {{"DEFAULT", project("DEFAULT", 0, "pdflt")},
                                                             {"physics", project("physics", 500, "science")}};

    // The four functions hold a pointer to this object and look into its maps at the time of the
    // call. The object must therefore outlive the view and stay where it is.
    storage_weeks_tables view()
    {
        storage_weeks_tables t;
        // A name that is not found yields the DEFAULT entry and still returns true, so the caller
        // must compare the returned name if it needs to know the difference.
        t.user_by_name = [this](const char* name, storage_weeks_user* out) {
            auto it = users.find(name);
            if (it == users.end()) it = users.find("DEFAULT");
            if (it == users.end()) return false;
            *out = it->second;
            return true;
        };
        t.user_by_uid = [this](std::int32_t uid, storage_weeks_user* out) {
            // A search by uid does not fall back: DEFAULT is skipped even for its own uid 0, and
            // an unknown uid returns false.
            for (const auto& [n, u] : users)
                if (u.uid == uid && n != "DEFAULT") return *out = u, true;
            return false;
        };
        // The same fallback as for users: an unknown project name is answered with DEFAULT.
        t.project_by_name = [this](const char* name, storage_weeks_project* out) {
            auto it = projects.find(name);
            if (it == projects.end()) it = projects.find("DEFAULT");
            if (it == projects.end()) return false;
            *out = it->second;
            return true;
        };
        t.project_by_gid = [this](std::int32_t gid, storage_weeks_project* out) {
            // An unknown gid returns false here, which lets the caller leave the line without a
            // project.
            for (const auto& [n, p] : projects)
                if (p.gid == gid && n != "DEFAULT") return *out = p, true;
            return false;
        };
        return t;
    }
};

// Values samples from a temporary directory against the small tables above. A test writes its
// files, may change the switches, calls value() and then looks at result.
class BlockWeeks : public testing::Test {
protected:
    void SetUp() override
    {
        setup.user_accounting = 1;
        setup.project_accounting = 1;
        request.directory = home.data();
        // The request points to the fixture's own setup, so a switch changed later in a test takes
        // effect at the next call without another assignment.
        request.setup = &setup;
        request.tables = names.view();
        // A period of three and a half days.
        request.period_start = "20260105000000";
        request.period_end = "20260108120000";
    }

    void file(const std::string& name, const std::string& text) { vt::write_file(home.data() + "/" + name, text); }

    // One valuation into the shared result. A test may call it repeatedly; each call must replace
    // the records of the previous one.
    status_code value() { return storage_block_weeks(request, &result); }

    // Finds a record by user and project, or returns null. The pointer refers into result.records
    // and should not be used after another call of value().
    const statistics_record* record(const char* user, const char* project) const
    {
        for (const statistics_record& r : result.records)
            if (std::strcmp(r.user, user) == 0 && std::strcmp(r.project, project) == 0) return &r;
        return nullptr;
    }

    vt::temp_home home;
    setup_node_record setup{};
    tables names;
    storage_weeks_request request;
    storage_weeks_result result;
};

// From 5 January 0:00 to 8 January 12:00 are 302400 of the 604800 seconds of a week, so 1000
// blocks give 500.
TEST_F(BlockWeeks, ThousandBlocksOverThreeAndAHalfDaysAreFiveHundredBlockWeeks)
{
    file("str_one",
         sample("20260105000000", {vt::storage_usage_line("20260105000001", 1001, 500, "alice", "staff", 1000)}));
    ASSERT_EQ(value(), ws::NORMAL);
    ASSERT_EQ(result.records.size(), 1u);
    const statistics_record& r = result.records[0];
    // The remaining checks follow the fields to their sources: user and project details come from
    // the tables, the storage group and gid from the usage line.
    EXPECT_EQ(r.type, 'W');
    EXPECT_EQ(r.version, 0);
    EXPECT_EQ(r.deleted, 0);
    EXPECT_FLOAT_EQ(r.counters[0], 500.0f);
    EXPECT_STREQ(r.user, "alice");
    EXPECT_EQ(r.uid, 1001u);
    EXPECT_STREQ(r.full_name, "Full alice");
    EXPECT_STREQ(r.user_grp1, "research");
    EXPECT_STREQ(r.user_cost_center, "CC1");
    EXPECT_STREQ(r.project, "physics");
    EXPECT_STREQ(r.proj_grp1, "science");
    EXPECT_STREQ(r.storage_group, "staff");
    EXPECT_EQ(r.gid, 500u);
    // The node stays empty because clump support is off in the default setup.
    EXPECT_STREQ(r.node, "");
    EXPECT_EQ(result.files, 1);
    EXPECT_EQ(result.usage_lines, 1);
}

TEST_F(BlockWeeks, TwoValuationsInOneProcessAreEqual)
{
    file("str_one",
         sample("20260105000000", {vt::storage_usage_line("20260105000001", 1001, 500, "alice", "staff", 1000)}));
    ASSERT_EQ(value(), ws::NORMAL);
    const std::vector<statistics_record> first = result.records;
    ASSERT_EQ(value(), ws::NORMAL);
    ASSERT_EQ(result.records.size(), first.size());
    // Compares raw bytes, so the unused ends of text fields must be equal too, not only the
    // visible values.
    EXPECT_EQ(std::memcmp(result.records.data(), first.data(), sizeof(statistics_record) * first.size()), 0);
}

// The four lines give three records, because the line with bob's uid and the line with bob's name
// are added up although their uids differ.
TEST_F(BlockWeeks, UsersOfTheLines)
{
    file("str_one",
         sample("20260105000000", {
                                      // unknown name, uid of bob: charged to bob
                                      vt::storage_usage_line("20260105000001", 1002, 500, "UNKNOWN", "staff", 100),
                                      // unknown name and uid: a user "UNKNOWN" with the DEFAULT fields
                                      vt::storage_usage_line("20260105000001", 4242, 500, "UNKNOWN", "staff", 200),
                                      // a name the tables lack: DEFAULT fields under that name
                                      vt::storage_usage_line("20260105000001", 3000, 500, "carol", "staff", 300),
                                      // bob's name with a uid nobody has: bob's entry, that uid
                                      vt::storage_usage_line("20260105000001", 7777, 500, "bob", "staff", 400),
                                  }));
    ASSERT_EQ(value(), ws::NORMAL);
    ASSERT_EQ(result.records.size(), 3u);
    const statistics_record* bob = record("bob", "physics");
    ASSERT_NE(bob, nullptr);
    // 100 blocks reach bob through the uid and 400 through the name; half a week of 500 is 250.
    EXPECT_NEAR(bob->counters[0], (100 + 400) / 2.0, 1e-3);  // half a week
    EXPECT_STREQ(bob->user_grp1, "ops");
    const statistics_record* unknown = record("UNKNOWN", "physics");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->uid, 4242u);
    EXPECT_STREQ(unknown->user_grp1, "dflt");
    // The groups are taken from DEFAULT but its full name is not, which would otherwise read "Full
    // DEFAULT".
    EXPECT_STREQ(unknown->full_name, "");
    const statistics_record* carol = record("carol", "physics");
    ASSERT_NE(carol, nullptr);
    EXPECT_EQ(carol->uid, 3000u);
    EXPECT_STREQ(carol->user_grp1, "dflt");
    // ascending by user name
    EXPECT_STREQ(result.records[0].user, "UNKNOWN");
    // The order is that of the character codes, in which capitals precede small letters, so
    // "UNKNOWN" comes before "bob".
    EXPECT_STREQ(result.records[1].user, "bob");
    EXPECT_STREQ(result.records[2].user, "carol");
}

// The same file is valued twice under different switches. alice has 100 blocks under gid 500,
// which is a project, and 100 under gid 600, which is not.
TEST_F(BlockWeeks, AccountingSwitchesShapeTheRecords)
{
    file("str_one",
         sample("20260105000000", {vt::storage_usage_line("20260105000001", 1001, 500, "alice", "staff", 100),
                                   vt::storage_usage_line("20260105000001", 1001, 600, "alice", "wheel", 100)}));
    // Project accounting off: one record per group name, no project name.
    setup.project_accounting = 0;
    ASSERT_EQ(value(), ws::NORMAL);
    // Without projects nothing is looked up by gid, so the line of gid 600 is billed as well and
    // the group name separates the two records.
    ASSERT_EQ(result.records.size(), 2u);
    EXPECT_STREQ(result.records[0].project, "");
    EXPECT_STREQ(result.records[0].storage_group, "staff");
    EXPECT_STREQ(result.records[1].storage_group, "wheel");
    EXPECT_EQ(result.records[1].gid, 600u);

    setup.project_accounting = 1;
    setup.user_accounting = 0;
    setup.clump_support = 1;
    // With clump support on, the central node is written into the records.
    request.central_node = "EAST";
    ASSERT_EQ(value(), ws::NORMAL);
    // With users off, a line can be charged only to a project. The line of gid 600 has neither and
    // so gives no record.
    ASSERT_EQ(result.records.size(), 1u) << "gid 600 has no project, and no user is charged";
    EXPECT_STREQ(result.records[0].user, "");
    EXPECT_EQ(result.records[0].uid, 0u);
    EXPECT_STREQ(result.records[0].project, "physics");
    EXPECT_STREQ(result.records[0].node, "EAST");
}

TEST_F(BlockWeeks, SamplesOfThePeriod)
{
    // t0 < start < t1 < end < t2: t0 counts over [start, t1], t1 over [t1, end].
    file("str_a",
         sample("20260104000000", {vt::storage_usage_line("20260104000001", 1001, 500, "alice", "staff", 7000)}));
    // One file may hold several samples. The second lies after the end and its single block must
    // not appear in the sum.
    file("str_b",
         sample("20260106000000", {vt::storage_usage_line("20260106000001", 1001, 500, "alice", "staff", 14000)}) +
             sample("20260110000000", {vt::storage_usage_line("20260110000001", 1001, 500, "alice", "staff", 1)}));
    file("str_c",
         vt::storage_run_line("20260105060000", 0) + vt::storage_filesys_line("20260105060000") +
             vt::storage_usage_line("20260105060001", 1001, 500, "alice", "staff", 99999));  // status 0: no sample
    ASSERT_EQ(value(), ws::NORMAL);
    ASSERT_EQ(result.records.size(), 1u);
    // 7000 blocks for one day give 1000 and 14000 for two and a half days give 5000, together
    // 6000. Had the run of status 0 counted, its 99999 blocks would stand out.
    EXPECT_NEAR(result.records[0].counters[0], 7000.0 / 7 + 14000.0 * 2.5 / 7, 1e-2);
    // str_c is not counted, as its only run record has status 0.
    EXPECT_EQ(result.files, 2);
}

// With no sample before the period, the first one inside it also covers the time before it was
// taken: 700 * 3.5 / 7 = 350. Counting from 6 January would give 250.
TEST_F(BlockWeeks, SampleAfterThePeriodStartCountsFromTheStart)
{
    file("str_a",
         sample("20260106000000", {vt::storage_usage_line("20260106000001", 1001, 500, "alice", "staff", 700)}) +
             sample("20260120000000", {vt::storage_usage_line("20260120000001", 1001, 500, "alice", "staff", 1)}));
    ASSERT_EQ(value(), ws::NORMAL);
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_NEAR(result.records[0].counters[0], 350.0, 1e-3);
}

TEST_F(BlockWeeks, LongLinesAreReadWhole)
{
    // A directory of 901 characters. A reader with a short fixed buffer would split the line and
    // take its rest for a separate, invalid record.
    const std::string long_dir = "/" + std::string(900, 'd');
    file("str_a", vt::storage_run_line("20260105000000", 1) + vt::storage_filesys_line("20260105000000", long_dir) +
                      vt::storage_usage_line("20260105000001", 1001, 500, "alice", "staff", 1000));
    ASSERT_EQ(value(), ws::NORMAL);
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_FLOAT_EQ(result.records[0].counters[0], 500.0f);
}

// Two statuses are told apart: NOSTRWIT when no usable sample lies within the period, and BADREC
// when a sample was begun but a line in it is not a valid record.
TEST_F(BlockWeeks, NoStorageRecords)
{
    const struct {
        const char* why;
        std::map<std::string, std::string> files;
        status_code status;
    } cases[] = {
        {"no str_ file", {{"other", sample("20260105000000", {})}}, ws::NOSTRWIT},
        {"only a sample before the start", {{"str_a", sample("20260101000000", {})}}, ws::NOSTRWIT},
        {"samples before the start and after the end",
         {{"str_a", sample("20260101000000", {})}, {"str_b", sample("20260120000000", {})}},
         ws::NOSTRWIT},
        {"only a run record of status 0", {{"str_a", vt::storage_run_line("20260105000000", 0)}}, ws::NOSTRWIT},
        {"a line that is no record",
         {{"str_a",
           sample("20260105000000", {vt::storage_usage_line("20260105000001", 1001, 500, "alice", "staff", 1000)}) +
               "garbage line\n"}},
         ws::BADREC},
        {"a usage line cut short", {{"str_a", sample("20260105000000", {}) + "2026010500000112003100\n"}}, ws::BADREC},
        {"a first line ending in CRLF",
         {{"str_a", vt::storage_run_line("20260105000000").insert(20, "\r")}},
         ws::NOSTRWIT},
        {"a first line that is no run record", {{"str_a", vt::storage_filesys_line("20260105000000")}}, ws::NOSTRWIT},
    };
    // Each case gets a directory of its own, so files of an earlier case cannot supply a sample to
    // a later one.
    for (const auto& c : cases) {
        vt::temp_home h;
        request.directory = h.data();
        for (const auto& [name, text] : c.files) vt::write_file(h.data() + "/" + name, text);
        EXPECT_EQ(value(), c.status) << c.why;
        // This matters most for the garbage line: alice's valid usage comes before it, yet no
        // record may be handed out once the file is refused.
        EXPECT_TRUE(result.records.empty()) << c.why;
    }
}

// The sampler leaves an "11" record at status 0 on a directory it could
// not walk whole.
std::string incomplete(std::string filesys_line)
{
    // The status is the last character before the newline, hence size() - 2. The line must end in
    // a newline.
    filesys_line[filesys_line.size() - 2] = '0';
    return filesys_line;
}

// In contrast to a bad record, these defects cost only the affected lines. The rest is billed and
// the status names the kind of defect.
TEST_F(BlockWeeks, SamplesThatAreNotWholeAreBilledAsFarAsTheyGoWithAWarning)
{
    const char* t = "20260105000000";
    // Whole, alice's line is worth 500 block weeks and bob's 1000 over the half week. The cases
    // expect these values wherever the line survives.
    const std::string alice = vt::storage_usage_line(t, 1001, 500, "alice", "staff", 1000);
    const std::string bob = vt::storage_usage_line(t, 1002, 500, "bob", "staff", 2000);
    // A negative file count drops alice's line although its block count is fine. In the last case
    // the damaged run record takes its section with it: bob, who appears only there, gets nothing,
    // and alice's first sample runs on to the end of the period.
    const struct {
        const char* why;
        std::string text;
        status_code status;
        double alice_weeks, bob_weeks;  // -1: no record
    } cases[] = {
        {"an incomplete section",
         vt::storage_run_line(t) + incomplete(vt::storage_filesys_line(t, "/deep")) + alice +
             vt::storage_filesys_line(t, "/home") + bob,
         ws::INCSECTION, 500, 1000},
        {"a negative block count", sample(t, {alice, vt::storage_usage_line(t, 1002, 500, "bob", "staff", -300)}),
         ws::DAMAGED, 500, -1},
        {"a negative file count", sample(t, {vt::storage_usage_line(t, 1001, 500, "alice", "staff", 1000, -1), bob}),
         ws::DAMAGED, -1, 1000},
        {"a block count beyond any file system",
         sample(t, {alice, vt::storage_usage_line(t, 1002, 500, "bob", "staff", INT64_MAX)}), ws::DAMAGED, 500, -1},
        {"a damaged second run record before its sample",
         sample(t, {alice}) + vt::storage_run_line("20260106000000").insert(20, "\r") +
             vt::storage_filesys_line("20260106000000") + bob,
         ws::DAMAGED, 500, -1},
    };
    for (const auto& c : cases) {
        // Adds the case's description to a failure message, since the checks below are shared by
        // all cases.
        SCOPED_TRACE(c.why);
        vt::temp_home h;
        request.directory = h.data();
        vt::write_file(h.data() + "/str_a", c.text);
        EXPECT_EQ(value(), c.status);
        for (const auto& [user, weeks] : {std::pair{"alice", c.alice_weeks}, std::pair{"bob", c.bob_weeks}}) {
            const statistics_record* r = record(user, "physics");
            // Checks both directions: a record must exist where a value is expected, and must be
            // absent where the table says -1.
            ASSERT_EQ(r != nullptr, weeks >= 0) << user;
            // Reached with null when the absence was expected, so the value is compared only if
            // there is a record.
            if (r) {
                EXPECT_NEAR(r->counters[0], weeks, 1e-3) << user;
            }
        }
    }
}

// Seconds times blocks divided by 604800, the seconds of a week. The 6291456 blocks are there for
// size: multiplied by the seconds they give about 3.8e12, more than 32 bits hold.
TEST(BlockWeekValue, Arithmetic)
{
    const struct {
        std::int64_t from, to, blocks;
        double weeks;
        status_code status;
    } cases[] = {
        {0, 604800, 1, 1.0, ws::NORMAL},   {0, 302400, 1000, 500.0, ws::NORMAL},
        {100, 100, 5000, 0.0, ws::NORMAL}, {0, 604800, 6291456, 6291456.0, ws::NORMAL},  // a 3 GiB file held a week
        {10, 9, 1, -1.0, ws::SDATGEDAT},
    };
    for (const auto& c : cases) {
        // The start value of -1 shows whether the function wrote anything. In the last case the
        // end precedes the start, the call is refused and the value must remain; equal times are
        // valid and give 0.
        double w = -1.0;
        EXPECT_EQ(storage_calc_block_weeks(c.from, c.to, c.blocks, &w), c.status);
        EXPECT_DOUBLE_EQ(w, c.weeks);
    }
}

}  // namespace

namespace {

// Entry types shaped as the merge's information tables.
struct table_user {
    // The entries below are filled by position, so the order of these members must match the order
    // of the values in dana.
    user_name_field name;
    std::int16_t project_accounting;
    std::int32_t uid;
    description_field description;
    grouping_name_field grp1, grp2, grp3, grp4, grp5;
    cost_center_field cost_center;
    full_name_field full_name;
};
struct table_project {
    // Has no counterpart to the full name or the accounting switch of a user; chem below is filled
    // by position in this order.
    project_name_field name;
    std::int32_t gid;
    description_field description;
    grouping_name_field grp1, grp2, grp3, grp4, grp5;
    cost_center_field cost_center;
};

// Each field has a distinct text, so a copy that mixed up two fields, such as grp4 and grp5, could
// be noticed.
const table_user dana = {"dana", 1, 1500, "desc", "g1", "g2", "g3", "g4", "g5", "cc", "Dana D"};
const table_project chem = {"chem", 700, "pdesc", "p1", "p2", "p3", "p4", "p5", "pcc"};

// The four finders return a pointer to a constant that lives as long as the program, or null when
// nothing matches. Unlike the maps above they have no DEFAULT to fall back on.
const table_user* find_user(const char* name) { return std::strcmp(name, "dana") == 0 ? &dana : nullptr; }
const table_user* find_uid(std::int32_t uid) { return uid == 1500 ? &dana : nullptr; }
const table_project* find_project(const char* name) { return std::strcmp(name, "chem") == 0 ? &chem : nullptr; }
const table_project* find_gid(std::int32_t gid) { return gid == 700 ? &chem : nullptr; }

// Checks the adapter from finders that return pointers to functions that fill an entry: a found
// pointer becomes a copy and true, a null pointer becomes false.
TEST(BlockWeekTables, ViewOfTheInformationTables)
{
    const storage_weeks_tables t = storage_weeks_tables_from(find_user, find_uid, find_project, find_gid);
    storage_weeks_user u{};
    ASSERT_TRUE(t.user_by_uid(1500, &u));
    EXPECT_STREQ(u.name, "dana");
    EXPECT_STREQ(u.full_name, "Dana D");
    // The last of the five groups, which a copy that stopped too early would leave empty.
    EXPECT_STREQ(u.grp5, "g5");
    EXPECT_STREQ(u.cost_center, "cc");
    // The null from find_user has to arrive as false and must not be read as an entry.
    EXPECT_FALSE(t.user_by_name("nobody", &u));
    storage_weeks_project p{};
    ASSERT_TRUE(t.project_by_gid(700, &p));
    // "pdesc" differs from dana's "desc", so the text can have come only from the project entry.
    EXPECT_STREQ(p.description, "pdesc");
    EXPECT_EQ(p.gid, 700);
    EXPECT_FALSE(t.project_by_name("other", &p));
}

}  // namespace
