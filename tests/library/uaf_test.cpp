/*
 * Exercises the fixed-column record file behind velor/uaf.h through real files: the byte layout of
 * user and project records, searches by key, damaged input, and look-ups that fall back to DEFAULT
 * records. The fixture opens a fresh file for a test, the helpers build records in memory, and
 * append() writes them through the shared descriptor. Results are then checked in two ways, as raw
 * bytes read by path and as records read back through the library. Look-ups also go through caches
 * that outlive a single call, so SetUp clears them, and passing -1 as the descriptor shows whether
 * an answer came from memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "data_dir_fixture.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/uaf.h"

namespace {

using data_dir::put;

// Leaves project empty, which is what makes this a user record: a record with both names set is
// refused on write. Value-initialisation leaves the other numbers at zero and the other texts
// empty.
uaf_record user_rec(const std::string& name, const std::string& node = "")
{
    uaf_record r{};
    r.version = UAF_VERSION;
    put(r.user, name);
    put(r.node, node);
    return r;
}

uaf_record project_rec(const std::string& name, const std::string& node = "")
{
    uaf_record r{};
    r.version = UAF_VERSION;
    put(r.project, name);
    put(r.node, node);
    // Value-initialisation would leave both limits at 0, so the unlimited value has to be set
    // explicitly.
    r.start_time = UAF_NO_TIME_LIMIT;
    r.end_time = UAF_NO_TIME_LIMIT;
    return r;
}

// Gives a test an empty record file, an open descriptor on it and empty caches. Tests read and
// write through fd, so they share one file offset and must rewind before reading sequentially.
class UafFile : public data_dir::data_dir_test {
protected:
    void SetUp() override
    {
        data_dir_test::SetUp();
        path = file("A_uaf.sys");
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // The caches are not tied to a descriptor, so an entry left by an earlier test in this
        // process could answer a look-up meant for the new, empty file.
        velor_clear_uaf_caches();
    }
    void TearDown() override
    {
        if (fd >= 0) ::close(fd);
    }
    // ASSERT_EQ returns from append() alone: a failed write marks the test as failed, but the
    // calling test body carries on.
    void append(const uaf_record& r) { ASSERT_EQ(velor_write_uaf(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL); }
    std::string bytes() const { return vt::read_file(path); }
    // Writes the two master DEFAULT records, stamped "root" and 1000. Those stamps let tests tell
    // values copied from DEFAULT apart from values set when a record is added.
    void with_defaults()
    {
        uaf_record u, p;
        velor_new_default_user(&u, "root", 1000);
        velor_new_default_project(&p, "root", 1000);
        put(p.description, "the default");
        append(u);
        append(p);
    }

    std::string path;
    // Starts at -1 so that TearDown closes nothing when no file was opened.
    int fd = -1;
};

// Fills fields up to their full column width where possible, so that an overrun or a shifted
// column would show in the neighbouring field.
TEST_F(UafFile, UserRecordSitsAtItsColumnsAndReadsBack)
{
    uaf_record u = user_rec(std::string(32, 'u'));
    put(u.created_by, "maker");
    put(u.modified_by, "changer");
    u.created_time = 1700000000;
    u.modified_time = 4102444800;  // beyond 32 bits
    u.project_accounting = 1;
    u.switch_gid = 1;
    u.gid = 42;
    put(u.shell, "/bin/sh -x");
    put(u.rate_table, "RATES1");
    put(u.grp1, "two words");
    put(u.grp5, "g5");
    put(u.description, "a user");
    put(u.cost_center, "cc1");
    put(u.qsl_project, "qsl");
    put(u.corvetta_project, std::string(96, 'c'));
    put(u.defproject, "home");
    put(u.prtdefault_value, "pdv");
    u.prtnumber = 2;
    put(u.prompt[0], "Enter project:      ");
    put(u.prompt[4], "Part five");
    u.start_position[1] = 3;
    u.end_position[1] = 96;
    u.prt_action[4] = 3;
    u.switch_action[4] = 2;
    put(u.background_project, "bg");
    put(u.oracle_project, "ora");
    append(u);

    const std::string b = bytes();
    ASSERT_EQ(b.size(), UAF_USER_RECORD_LENGTH);
    const std::string l1 = b.substr(0, 612), l2 = b.substr(612, 552), l3 = b.substr(1164, 335),
                      l4 = b.substr(1499, 481);
    // Two digits of version followed by two digits of deleted flag.
    EXPECT_EQ(l1.substr(0, 4), "0800");
    EXPECT_EQ(l1.substr(68, 5), "maker");
    // Times are right-aligned in 12 columns each, created before modified, so a ten-digit value
    // has two leading blanks. 4102444800 is above 2147483647 and would not survive a signed 32-bit
    // integer.
    EXPECT_EQ(l1.substr(132, 24), "  1700000000  4102444800");
    // The type letter sits in column 156 and five one-digit flags follow it; here the first is
    // project_accounting and the last switch_gid.
    EXPECT_EQ(l1.substr(156, 6), "U10001");
    EXPECT_EQ(l1.substr(162, 32), std::string(32, 'u'));
    EXPECT_EQ(l1.substr(194, 5), "00042");
    EXPECT_EQ(l1.substr(199, 10), "/bin/sh -x");
    // The shell field runs from 199 to 454; the rest of the line is blank padding up to the
    // newline in column 611.
    EXPECT_EQ(l1.substr(455), std::string(156, ' ') + "\n");
    EXPECT_EQ(l2.substr(0, 6), "RATES1");
    EXPECT_EQ(l2.substr(32, 9), "two words");
    EXPECT_EQ(l2.substr(448, 96), std::string(96, 'c'));
    EXPECT_EQ(l2.substr(544), "       \n");
    EXPECT_EQ(l3.substr(192, 2), "02");
    // A prompt slot takes 28 columns: 20 of text, then two digits each for start position, end
    // position, prt_action and switch_action. Slot n starts at 194 + 28 * n, so slot 1 is at 222
    // and slot 4 at 306.
    EXPECT_EQ(l3.substr(194, 28), "Enter project:      00000000");
    EXPECT_EQ(l3.substr(222 + 20, 8), "03960000");
    EXPECT_EQ(l3.substr(306, 29), "Part five           00000302\n");
    EXPECT_EQ(l4.substr(384, 3), "ora");
    EXPECT_EQ(l4.back(), '\n');

    // Reading continues from the current offset, which the append left behind the record, so the
    // file must be rewound first.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    uaf_record r{};
    ASSERT_EQ(velor_read_uaf(fd, &r), VELOR_ER_NORMAL);
    EXPECT_STREQ(r.user, u.user);
    EXPECT_STREQ(r.project, "");
    EXPECT_STREQ(r.created_by, "maker");
    EXPECT_STREQ(r.modified_by, "changer");
    EXPECT_EQ(r.created_time, 1700000000);
    EXPECT_EQ(r.modified_time, 4102444800);
    EXPECT_EQ(r.project_accounting, 1);
    EXPECT_EQ(r.default_project, 0);
    EXPECT_EQ(r.switch_gid, 1);
    EXPECT_EQ(r.gid, 42);
    EXPECT_STREQ(r.shell, "/bin/sh");   // a word ends at its first blank
    EXPECT_STREQ(r.grp1, "two words");  // a text keeps its inner blank
    EXPECT_STREQ(r.grp5, "g5");
    EXPECT_STREQ(r.description, "a user");
    EXPECT_STREQ(r.cost_center, "cc1");
    EXPECT_STREQ(r.corvetta_project, u.corvetta_project);
    EXPECT_STREQ(r.defproject, "home");
    EXPECT_STREQ(r.prtdefault_value, "pdv");
    EXPECT_EQ(r.prtnumber, 2);
    // The blanks that fill the 20 columns are dropped on reading, so the text comes back shorter
    // than it was set.
    EXPECT_STREQ(r.prompt[0], "Enter project:");
    EXPECT_STREQ(r.prompt[4], "Part five");
    EXPECT_EQ(r.start_position[1], 3);
    EXPECT_EQ(r.end_position[1], 96);
    EXPECT_EQ(r.prt_action[4], 3);
    EXPECT_EQ(r.switch_action[4], 2);
    EXPECT_STREQ(r.background_project, "bg");
    EXPECT_STREQ(r.oracle_project, "ora");
    // End of file right after one record shows that the read consumed all four lines and left the
    // offset on a record boundary.
    EXPECT_EQ(velor_read_uaf(fd, &r), VELOR_ER_EOF);
}

TEST_F(UafFile, ProjectRecordSitsAtItsColumnsAndReadsBack)
{
    uaf_record p = project_rec(std::string(96, 'p'), "east");
    p.project_validation = 1;
    p.revert_gid = 1;
    p.switch_directory = 1;
    p.gid = 123456;  // too wide for its column
    p.validation_method = UAF_VALIDATE_PASSWORD | UAF_VALIDATE_USERPROJ;
    put(p.password, "$V1$AAAAAAAABBBBBBBBBBBBBBBBBBBB");
    put(p.directory, "/work/p");
    p.start_time = 1600000000;
    put(p.grp3, "grp three");
    put(p.sybase_project, "syb");
    // A gid that does not fit is reported on stderr but does not fail the write. Capturing the
    // stream keeps it out of the test output and lets the message be checked.
    testing::internal::CaptureStderr();
    append(p);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("gid 123456"), std::string::npos);

    const std::string b = bytes();
    ASSERT_EQ(b.size(), UAF_PROJECT_RECORD_LENGTH);
    EXPECT_EQ(b.substr(4, 4), "east");
    // The flags after P have their own meaning: project_validation in the first place, revert_gid
    // and switch_directory in the third and fourth.
    EXPECT_EQ(b.substr(156, 6), "P10110");
    EXPECT_EQ(b.substr(162, 96), std::string(96, 'p'));
    // Five columns hold at most 99999, so 123456 is stored as that ceiling rather than cut to some
    // of its digits, and it reads back as 99999 below.
    EXPECT_EQ(b.substr(258, 5), "99999");
    EXPECT_EQ(b.substr(263, 2), "03");
    EXPECT_EQ(b.substr(265, 32), "$V1$AAAAAAAABBBBBBBBBBBBBBBBBBBB");
    EXPECT_EQ(b.substr(297, 7), "/work/p");
    // The end time comes before the start time in the file. An unlimited end is stored as
    // 2147483647 and reads back as UAF_NO_TIME_LIMIT.
    EXPECT_EQ(b.substr(553, 24), "  2147483647  1600000000");
    EXPECT_EQ(b.substr(577, 35), std::string(34, ' ') + "\n");
    EXPECT_EQ(b.substr(612 + 96, 9), "grp three");
    EXPECT_EQ(b.substr(612 + 352, 3), "syb");
    EXPECT_EQ(b.back(), '\n');

    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    uaf_record r{};
    ASSERT_EQ(velor_read_uaf(fd, &r), VELOR_ER_NORMAL);
    EXPECT_STREQ(r.user, "");
    EXPECT_STREQ(r.project, p.project);
    EXPECT_STREQ(r.node, "east");
    EXPECT_EQ(r.project_validation, 1);
    EXPECT_EQ(r.revert_directory, 0);
    EXPECT_EQ(r.revert_gid, 1);
    EXPECT_EQ(r.switch_directory, 1);
    EXPECT_EQ(r.gid, 99999);
    EXPECT_EQ(r.validation_method, 3);
    EXPECT_STREQ(r.password, p.password);
    EXPECT_STREQ(r.directory, "/work/p");
    EXPECT_EQ(r.start_time, 1600000000);
    EXPECT_EQ(r.end_time, UAF_NO_TIME_LIMIT);
    EXPECT_STREQ(r.grp3, "grp three");
    EXPECT_STREQ(r.sybase_project, "syb");
}

// The order of the appends matters: a mode that ignores the node returns the first match in the
// file, so "alice" without a node must precede "alice" on "east". The deleted "bob" comes first to
// show that a search steps over it.
TEST_F(UafFile, FindsByEveryModeAndSkipsDeletedRecords)
{
    uaf_record gone = user_rec("bob");
    gone.deleted = 1;
    append(gone);
    append(user_rec("alice"));
    append(user_rec("alice", "east"));
    append(project_rec("p1"));
    append(project_rec("p1", "east"));
    append(user_rec("carol", "east"));

    struct find_case {
        int mode;
        const char* user;
        const char* project;
        const char* node;
        status_code expected;
        // The node of the record that should be found, which tells apart records sharing a name;
        // null when no match is expected.
        const char* found_node;
    } cases[] = {
        {UAF_MATCH_USER, "alice", "", "west", VELOR_ER_NORMAL, ""},
        {UAF_MATCH_USER, "carol", "", "", VELOR_ER_NORMAL, "east"},
        {UAF_MATCH_USER, "bob", "", "", VELOR_ER_RNF, nullptr},
        {UAF_MATCH_PROJECT, "", "p1", "east", VELOR_ER_NORMAL, ""},
        {UAF_MATCH_ALL, "", "p1", "east", VELOR_ER_NORMAL, "east"},
        {UAF_MATCH_ALL, "alice", "p1", "", VELOR_ER_RNF, nullptr},
        {UAF_MATCH_USER_NODE, "alice", "", "east", VELOR_ER_NORMAL, "east"},
        {UAF_MATCH_USER_NODE, "carol", "", "", VELOR_ER_RNF, nullptr},
        {UAF_MATCH_PROJECT_NODE, "", "p1", "east", VELOR_ER_NORMAL, "east"},
        {UAF_MATCH_PROJECT_NODE, "", "p1", "west", VELOR_ER_RNF, nullptr},
        {5, "alice", "", "", VELOR_ER_RNF, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " user " << c.user << " project " << c.project);
        // The key doubles as the result, so it is rebuilt for each case. In the modes that compare
        // nodes an empty node is no wildcard: "carol" exists on "east" only and is not found with
        // an empty node. The search starts at the beginning of the file itself, so no rewind is
        // needed between cases.
        uaf_record key{};
        put(key.user, c.user);
        put(key.project, c.project);
        put(key.node, c.node);
        ASSERT_EQ(velor_read_eq_uaf(fd, &key, c.mode), c.expected);
        if (c.found_node) {
            EXPECT_STREQ(key.node, c.found_node);
            EXPECT_STREQ(key.user, c.user);
            EXPECT_STREQ(key.project, c.project);
        }
    }
}

TEST_F(UafFile, RefusesARecordOfBothKinds)
{
    uaf_record both = user_rec("alice");
    put(both.project, "p1");
    EXPECT_EQ(velor_write_uaf(fd, &both, VELOR_MODE_APPEND), VELOR_ER_INVRECTYPE);
    // The refusal has to come before any output, or a partial record would be left in the file.
    EXPECT_EQ(bytes(), "");
}

// Damages one valid record in different places. An empty file is a normal end of file, whereas a
// record that has begun but is incomplete is a read error, even when the cut falls exactly between
// two lines.
TEST_F(UafFile, BadTypeLettersAndCutRecordsAreErrors)
{
    append(user_rec("alice"));
    const std::string whole = bytes();
    struct damaged {
        std::string content;
        status_code expected;
    } cases[] = {
        {"", VELOR_ER_EOF},
        {whole.substr(0, 156) + "X" + whole.substr(157), VELOR_ER_INVRECTYPE},
        {whole.substr(0, 300), VELOR_ER_READERR},               // inside line 1
        {whole.substr(0, 612), VELOR_ER_READERR},               // line 2 missing
        {whole.substr(0, 1164 + 100), VELOR_ER_READERR},        // inside line 3
        {whole.substr(0, whole.size() - 1), VELOR_ER_READERR},  // newline of line 4 missing
        {"08xx" + whole.substr(4), VELOR_ER_READERR},           // unreadable deleted flag
    };
    for (const auto& c : cases) {
        // fd stays open while the content is replaced by path, so this relies on the same file
        // being rewritten in place.
        vt::write_file(path, c.content);
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        uaf_record r{};
        EXPECT_EQ(velor_read_uaf(fd, &r), c.expected) << c.content.size() << " bytes";
    }
}

// Login name of the real user, the one expected in the stamps of added records. Empty when the
// user ID has no passwd entry.
std::string login_name()
{
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "";
}

TEST_F(UafFile, UnknownProjectWithAddIsAppendedAndThenCached)
{
    with_defaults();
    const auto before = bytes().size();
    uaf_record p{};
    put(p.project, "newproj");
    // The added project takes its fields from DEFAULT, and the status differs from VELOR_ER_NORMAL
    // so that a caller can tell it was just created.
    ASSERT_EQ(velor_get_uaf_project(fd, &p, 1), VELOR_ER_ADDEDPROJ);
    EXPECT_STREQ(p.project, "newproj");
    EXPECT_STREQ(p.description, "the default");
    EXPECT_EQ(p.gid, 200);
    EXPECT_STREQ(p.created_by, "root");  // the caller's copy keeps the DEFAULT's stamps
    EXPECT_EQ(p.created_time, 1000);
    ASSERT_EQ(bytes().size(), before + UAF_PROJECT_RECORD_LENGTH);

    uaf_record added{};
    put(added.project, "newproj");
    ASSERT_EQ(velor_read_eq_uaf(fd, &added, UAF_MATCH_PROJECT_NODE), VELOR_ER_NORMAL);
    EXPECT_STREQ(added.created_by, login_name().c_str());
    EXPECT_STREQ(added.modified_by, login_name().c_str());
    // DEFAULT is stamped 1000, so a larger time proves that the record in the file got its own
    // stamp.
    EXPECT_GT(added.created_time, 1000);
    EXPECT_STREQ(added.description, "the default");

    // Answered from the cache: the file is not touched.
    uaf_record again{};
    put(again.project, "newproj");
    // With descriptor -1 nothing can be read or written, so success can only come from the cache.
    EXPECT_EQ(velor_get_uaf_project(-1, &again, 1), VELOR_ER_NORMAL);
    EXPECT_STREQ(again.description, "the default");
}

// The bytes gathered for a later write are those the add appends at once:
// the same columns, stamped with the real user's login name and now.
TEST_F(UafFile, GatheredAddedRecordsAreTheBytesTheAddAppends)
{
    with_defaults();
    const auto start = bytes().size();
    // Taken before any record is formatted, so it is a lower bound for the stamps.
    const std::int64_t before = static_cast<std::int64_t>(time(nullptr));
    uaf_record u{}, p{};
    velor_new_default_user(&u, "root", 1000);
    velor_new_default_project(&p, "root", 1000);
    put(u.user, "newuser");
    put(p.project, "newproj");
    // The initial text checks that formatting appends to the string instead of overwriting it; it
    // is removed again before offsets are computed.
    std::string gathered = "kept";
    ASSERT_EQ(velor_format_added_uaf(&u, &gathered), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_format_added_uaf(&p, &gathered), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_append_added_uaf(fd, &u), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_append_added_uaf(fd, &p), VELOR_ER_NORMAL);
    ASSERT_EQ(gathered.substr(0, 4), "kept");
    gathered.erase(0, 4);
    std::string appended = bytes().substr(start);
    ASSERT_EQ(gathered.size(), UAF_USER_RECORD_LENGTH + UAF_PROJECT_RECORD_LENGTH);
    // The two times (columns 132 to 155) may lie a second apart.
    for (std::size_t at : {std::size_t{0}, UAF_USER_RECORD_LENGTH}) {
        // created_by is padded to 32 columns, so only the leading part is compared with the login
        // name.
        EXPECT_EQ(gathered.substr(at + 68, 32).substr(0, login_name().size()), login_name());
        EXPECT_GE(std::stoll(gathered.substr(at + 132, 12)), before);
        EXPECT_EQ(gathered.substr(at + 132, 12), gathered.substr(at + 144, 12));
        // Both times are masked in the two copies once checked, since the clock may tick between
        // formatting and appending; the remaining bytes must then match exactly.
        gathered.replace(at + 132, 24, 24, '#');
        appended.replace(at + 132, 24, 24, '#');
    }
    EXPECT_EQ(gathered, appended);
}

TEST_F(UafFile, UnknownProjectWithoutAddIsNeitherWrittenNorCached)
{
    with_defaults();
    const std::string before = bytes();
    uaf_record p{};
    put(p.project, "other");
    ASSERT_EQ(velor_get_uaf_project(fd, &p, 0), VELOR_ER_NOADDPROJ);
    EXPECT_STREQ(p.project, "other");
    EXPECT_STREQ(p.description, "the default");
    EXPECT_EQ(p.validation_method, UAF_VALIDATE_PASSWORD);
    EXPECT_EQ(bytes(), before);
    // A cached project would answer VELOR_ER_NORMAL, so the same status a second time shows that
    // the first look-up stored nothing.
    EXPECT_EQ(velor_get_uaf_project(fd, &p, 0), VELOR_ER_NOADDPROJ);

    // A node key is never added, whatever the flag.
    uaf_record n{};
    put(n.project, "other");
    put(n.node, "east");
    EXPECT_EQ(velor_get_uaf_project(fd, &n, 1), VELOR_ER_NOADDPROJ);
    EXPECT_EQ(bytes(), before);
}

// For a key with a node, the master record of the same name is not consulted: "known" on "east"
// gets the DEFAULT of "east", and on "west", which has none, the master DEFAULT. The name asked
// for is kept in each case.
TEST_F(UafFile, FallsBackToTheNodeDefaultThenTheMasterDefault)
{
    with_defaults();
    uaf_record east = project_rec("DEFAULT", "east");
    put(east.description, "east default");
    append(east);
    uaf_record real = project_rec("known");
    put(real.description, "the real one");
    append(real);

    struct fallback_case {
        const char* node;
        const char* description;
    } cases[] = {{"east", "east default"}, {"west", "the default"}, {"", "the real one"}};
    for (const auto& c : cases) {
        uaf_record p{};
        put(p.project, "known");
        put(p.node, c.node);
        const status_code st = velor_get_uaf_project(fd, &p, 0);
        EXPECT_EQ(st, c.node[0] ? VELOR_ER_NOADDPROJ : VELOR_ER_NORMAL) << c.node;
        EXPECT_STREQ(p.description, c.description) << c.node;
        EXPECT_STREQ(p.project, "known");
    }

    // A node's copy taken from the master DEFAULT never answers a master
    // look-up of the same name.
    uaf_record user{};
    put(user.user, "dave");
    put(user.node, "west");
    // Derives "dave" on "west" from the master DEFAULT and caches it. The master "dave" is
    // appended only afterwards, so a cache comparing names without nodes would return the wrong
    // description below.
    ASSERT_EQ(velor_get_uaf_user(fd, &user, 0), VELOR_ER_NORMAL);
    uaf_record dave = user_rec("dave");
    put(dave.description, "dave himself");
    append(dave);
    uaf_record master{};
    put(master.user, "dave");
    ASSERT_EQ(velor_get_uaf_user(fd, &master, 0), VELOR_ER_NORMAL);
    EXPECT_STREQ(master.description, "dave himself");
}

// A node's DEFAULT serves look-ups for that node but not master look-ups, so these fail even with
// the add flag set.
TEST_F(UafFile, NoDefaultRecordIsReported)
{
    append(project_rec("DEFAULT", "east"));
    append(user_rec("DEFAULT", "east"));
    uaf_record p{};
    put(p.project, "unknown");
    EXPECT_EQ(velor_get_uaf_project(fd, &p, 1), VELOR_ER_NODEFPROJ);
    uaf_record u{};
    put(u.user, "unknown");
    EXPECT_EQ(velor_get_uaf_user(fd, &u, 1), VELOR_ER_NODEFUSR);
    uaf_record n{};
    put(n.project, "unknown");
    put(n.node, "east");
    EXPECT_EQ(velor_get_uaf_project(fd, &n, 0), VELOR_ER_NOADDPROJ);
}

TEST_F(UafFile, UnknownUserIsDerivedFromDefaultAddedOnlyWithTheFlag)
{
    with_defaults();
    const auto before = bytes().size();
    uaf_record u{};
    put(u.user, "erin");
    // Unlike a project, an unknown user without the add flag still succeeds, and the derived
    // record is cached although the file is unchanged.
    ASSERT_EQ(velor_get_uaf_user(fd, &u, 0), VELOR_ER_NORMAL);
    EXPECT_STREQ(u.user, "erin");
    EXPECT_STREQ(u.shell, "/bin/sh");
    EXPECT_EQ(bytes().size(), before);
    uaf_record cached{};
    put(cached.user, "erin");
    EXPECT_EQ(velor_get_uaf_user(-1, &cached, 1), VELOR_ER_NORMAL);  // from the cache, not added

    uaf_record f{};
    put(f.user, "frank");
    // Adding a user also returns VELOR_ER_NORMAL, so the growth of the file is what proves the
    // write.
    ASSERT_EQ(velor_get_uaf_user(fd, &f, 1), VELOR_ER_NORMAL);
    ASSERT_EQ(bytes().size(), before + UAF_USER_RECORD_LENGTH);
    uaf_record added = user_rec("frank");
    ASSERT_EQ(velor_read_eq_uaf(fd, &added, UAF_MATCH_USER_NODE), VELOR_ER_NORMAL);
    EXPECT_STREQ(added.created_by, login_name().c_str());
    EXPECT_EQ(added.prtnumber, 1);
}

// Looks a user up through the cache alone: true when the cache answered.
bool cached(const std::string& name)
{
    uaf_record u{};
    put(u.user, name);
    // A miss goes on to the invalid descriptor, whose error output would clutter the log. The
    // capture must be ended on every call because googletest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    // A hit also moves the entry to the front, so calling this helper changes which entry is
    // dropped next.
    const bool hit = velor_get_uaf_user(-1, &u, 0) == VELOR_ER_NORMAL;
    testing::internal::GetCapturedStderr();
    return hit && name == u.user;
}

TEST_F(UafFile, CacheSearchesNineEntriesAndDropsTheLeastRecentlyUsed)
{
    with_defaults();
    for (int i = 0; i < 10; ++i) append(user_rec("u" + std::to_string(i)));
    auto lookup = [&](const std::string& name) {
        uaf_record u{};
        put(u.user, name);
        ASSERT_EQ(velor_get_uaf_user(fd, &u, 0), VELOR_ER_NORMAL);
    };
    // Ten look-ups are one more than the nine entries searched, so u0, the oldest, is out of reach
    // while u1 to u9 remain.
    for (int i = 0; i < 10; ++i) lookup("u" + std::to_string(i));
    EXPECT_TRUE(cached("u9"));
    EXPECT_FALSE(cached("u0"));
    EXPECT_TRUE(cached("u1"));

    // A hit moves its entry to the front: u1 outlives u2 now.
    velor_clear_uaf_caches();
    for (int i = 0; i < 9; ++i) lookup("u" + std::to_string(i));
    // After u0 to u8, u0 is next to be dropped. This hit brings it to the front and leaves u1
    // last, so looking up u9 pushes out u1 while u0 and u2 stay.
    EXPECT_TRUE(cached("u0"));
    lookup("u9");
    EXPECT_TRUE(cached("u0"));
    EXPECT_FALSE(cached("u1"));
    EXPECT_TRUE(cached("u2"));
}

}  // namespace
