/*
 * Drives the maintenance commands (modify, default, remove, purge, compress, report) and judges
 * them by exit status, by message text and by what the authorization files hold afterwards. The
 * fixture creates the files and adds four users before each of its tests. A test then runs
 * commands with expect(), or with permit() where the status is not fixed in advance, and reads the
 * result back as records, pairs or raw bytes. Whole-file comparisons show that a refused command
 * wrote nothing. One test stands outside the fixture and calls velor_user_is_gone() directly with
 * stub lookups.
 */
#include <cerrno>
#include <sys/stat.h>

#include "permit_fixture.h"

namespace {

using pt::PermitHome;

// The order ann, abe, amy, bob matters: commands on "a*" ask about the records in this order, so
// the scripted answers below line up with it.
class Maintain : public PermitHome {
protected:
    void SetUp() override
    {
        PermitHome::SetUp();
        create_files();
        for (const char* u : {"ann", "abe", "amy", "bob"}) expect(1, {"add", u});
    }
    // Returns the names in file order. Records with an empty user name are skipped, so a project
    // with the same description does not count.
    std::vector<std::string> users_with(const std::string& description)
    {
        std::vector<std::string> out;
        for (const uaf_record& r : records())
            if (r.user[0] && description == r.description) out.push_back(r.user);
        return out;
    }
};

// Each row feeds scripted answers to a modify of ann, abe and amy. "a" accepts the current record
// and all that follow after one question. "y", "q" changes ann and stops at abe. In "n", "maybe",
// "y", "n" the unknown word makes the program ask about abe again, hence four questions for three
// records. End of input counts as a stop with nothing changed.
TEST_F(Maintain, ModifyWithAWildcardAsksPerRecord)
{
    struct row {
        const char* answers;
        int questions;
        std::vector<std::string> changed;
    };
    const row rows[] = {
        {"a\n", 1, {"ann", "abe", "amy"}},
        {"y\nq\n", 2, {"ann"}},
        {"n\nmaybe\ny\nn\n", 4, {"abe"}},
        {"", 1, {}},
    };
    int round = 0;
    for (const row& r : rows) {
        // A fresh mark for each row (m1, m2, ...) keeps the changes of earlier rows, which stay in
        // the file, out of this row's result.
        const std::string mark = "m" + std::to_string(++round);
        const vt::run_result res = permit({"modify", "a*", "/description=" + mark}, r.answers);
        int asked = 0;
        // The search resumes one past the last hit, so each prompt is counted once and the loop
        // ends.
        for (std::size_t at = res.out.find("Modify ? [n]: "); at != std::string::npos;
             at = res.out.find("Modify ? [n]: ", at + 1))
            ++asked;
        EXPECT_EQ(asked, r.questions) << r.answers << res.out;
        EXPECT_EQ(users_with(mark), r.changed) << r.answers;
    }
    // No wildcard, no question; /noconfirm asks nothing either.
    vt::run_result res = expect(1, {"modify", "bob", "/description=plain", "/confirm"});
    EXPECT_EQ(res.out.find("Modify"), std::string::npos);
    expect(1, {"modify", "a*", "/description=all", "/noconfirm"});
    // The three are ann, abe and amy; bob does not match "a*" and keeps "plain".
    EXPECT_EQ(users_with("all").size(), 3u);
    res = expect(3, {"modify", "zz*", "/description=x"});
    EXPECT_NE(res.err.find("No record matched USER specified"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("no USER records modified"), std::string::npos) << res.err;
}

// The three refused commands must leave the file byte for byte as it was, even where a pattern
// matches several records.
TEST_F(Maintain, ModifyChecksEverythingBeforeTheFirstRewrite)
{
    expect(1, {"add", "/project", "p1", "/end_time=01-Jan-2020"});
    expect(1, {"add", "/project", "p2"});
    const std::string before = vt::read_file(file("A_uaf.sys"));
    // The new start is fine for p2, which has no end time, but lies after p1's end in 2020. One
    // unfit record refuses the whole command.
    expect(2, {"modify", "/project", "p*", "/start_time=01-Jan-2030", "/noconfirm"});
    expect(2, {"modify", "a*", "/prtnumber=0", "/noconfirm"});
    expect(2, {"modify", "/project", "p1", "/password=\"with?mark\"", "/gid=123456"});
    EXPECT_EQ(vt::read_file(file("A_uaf.sys")), before);

    // The validation bits: set, then cleared.
    expect(1, {"modify", "/project", "p2", "/validation_method=(userproj,custom)"});
    // The password bit was not named in the command, so it comes from the record: naming a method
    // adds its bit to those already set. The "no" form below clears just its own bit, which leaves
    // custom alone.
    EXPECT_EQ(record("p2", true).validation_method,
              UAF_VALIDATE_PASSWORD | UAF_VALIDATE_USERPROJ | UAF_VALIDATE_CUSTOM);
    expect(1, {"modify", "/project", "p2", "/validation_method=(nouserproj,nopassword)"});
    EXPECT_EQ(record("p2", true).validation_method, UAF_VALIDATE_CUSTOM);
}

TEST_F(Maintain, DefaultOfTheMasterAndOfANode)
{
    expect(1, {"default", "/project", "/gid=300", "/description=base"});
    EXPECT_EQ(record("DEFAULT", true).gid, 300);
    // Measured after the master was changed, so the growth checked below comes from the node's
    // record alone.
    const std::size_t size = vt::read_file(file("A_uaf.sys")).size();
    const vt::run_result r = expect(1, {"default", "/project", "/node=east", "/noverify"});
    EXPECT_NE(r.err.find("no DEFAULT PROJECT record for node east"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 PROJECT records successfully modified"), std::string::npos) << r.err;
    // East had no DEFAULT project, so the command appends one: the file grows by exactly one
    // project record, which carries the master's gid 300 and description "base".
    EXPECT_EQ(vt::read_file(file("A_uaf.sys")).size(), size + UAF_PROJECT_RECORD_LENGTH);
    const uaf_record east = record("DEFAULT", true, "east");
    EXPECT_EQ(east.gid, 300);
    EXPECT_STREQ(east.description, "base");
    // With /node only the rate table can change (and the parser refuses the rest).
    expect(2, {"default", "/user", "/node=east", "/noverify", "/shell=\"/bin/ksh\""});
    // A node added with ADD now starts from that node's DEFAULT record.
    expect(1, {"add", "/project", "p7", "/node=east", "/noverify"});
    EXPECT_EQ(record("p7", true, "east").gid, 300);
}

TEST_F(Maintain, RemoveProtectsTheMasterDefaultAndAsksOncePerName)
{
    // Gives ann three records in all: the master and one each for east and west.
    expect(1, {"add", "ann", "/node=east", "/noverify"});
    expect(1, {"add", "ann", "/node=west", "/noverify"});
    vt::run_result r = expect(2, {"remove", "DEFAULT"});
    EXPECT_NE(r.err.find("The DEFAULT USER record may not be removed"), std::string::npos) << r.err;

    // Yes for the master record of ann: her node records that follow go
    // without a question; no for abe and amy.
    r = expect(1, {"remove", "a*"}, "y\nn\nn\n");
    EXPECT_NE(r.out.find("User ann, Node DEFAULT: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Node east"), std::string::npos) << r.out;
    // Three removals from a single yes: ann's master record, then east and west. The two remaining
    // answers are used up by abe and amy.
    EXPECT_NE(r.err.find("3 USER records successfully removed"), std::string::npos) << r.err;
    // These tests read version 0 from record() as "no such record is left"; a live one carries
    // UAF_VERSION.
    EXPECT_EQ(record("ann", false, "west").version, 0);
    EXPECT_EQ(record("abe", false).version, UAF_VERSION);

    // Every answer no: users report none removed.
    r = expect(3, {"remove", "a*"}, "n\nn\n");
    // With ann gone, "a*" matches just abe and amy, so two answers are enough.
    EXPECT_NE(r.err.find("no USER records removed"), std::string::npos) << r.err;
    // A node's DEFAULT record can go with /node.
    expect(1, {"default", "/user", "/node=east", "/noverify"});
    // ADD with /node creates no DEFAULT for the node, so the command before this one has to make
    // it. The removal takes the answer "y" although the name holds no wildcard.
    expect(1, {"remove", "DEFAULT", "/node=east"}, "y\n");
    EXPECT_EQ(record("DEFAULT", false, "east").version, 0);
    EXPECT_EQ(record("DEFAULT", false).version, UAF_VERSION);
}

// The end time decides, not the name: "old" ended in 2020, "future" runs to 2035 and "open" has no
// end. The expected result therefore holds while the clock stands between those two dates.
TEST_F(Maintain, PurgeRemovesExactlyTheProjectsThatHaveEnded)
{
    expect(1, {"add", "/project", "old", "/end_time=01-Jan-2020"});
    expect(1, {"add", "/project", "future", "/end_time=01-Jan-2035"});
    expect(1, {"add", "/project", "open"});
    expect(1, {"add", "/project", "old", "/node=east", "/noverify"});
    // /noconfirm suppresses the questions, and /log gives the message for each deleted project
    // that is checked next.
    const vt::run_result r = expect(1, {"purge", "/project", "/noconfirm", "/log"});
    EXPECT_NE(r.err.find("PROJECT old successfully deleted"), std::string::npos) << r.err;
    EXPECT_EQ(record("old", true).version, 0);
    EXPECT_EQ(record("future", true).version, UAF_VERSION);
    EXPECT_EQ(record("open", true).version, UAF_VERSION);
    // The node record was made from the DEFAULT project: no end, so it stays.
    EXPECT_EQ(record("old", true, "east").version, UAF_VERSION);
    EXPECT_EQ(record("DEFAULT", true).version, UAF_VERSION);

    // Quit at the first question: nothing deleted, status 0.
    expect(1, {"add", "/project", "old2", "/end_time=01-Jan-2020"});
    expect(0, {"purge", "/project"}, "q\n");
    EXPECT_EQ(record("old2", true).version, UAF_VERSION);
}

// A non-null entry is all the caller needs to see. It is static so that the pointer stays valid
// after the return.
passwd* found_user(const char*)
{
    static passwd pw{};
    return &pw;
}
// Null with errno at zero is how the getpwnam family reports that the name does not exist.
passwd* no_such_user(const char*)
{
    errno = 0;
    return nullptr;
}
// Null with errno set means the lookup itself failed, which says nothing about whether the user
// exists.
passwd* unreachable_directory(const char*)
{
    errno = EIO;
    return nullptr;
}

// A failed lookup must not pass for a missing user, since purge deletes the records of users who
// are gone.
TEST(UserIsGone, OnlyANotFoundAnswerCounts)
{
    // Starts at the opposite of the expected answer, so the first check passes only if the
    // function really writes false.
    bool gone = true;
    EXPECT_EQ(velor_user_is_gone("x", found_user, &gone), VELOR_ER_NORMAL);
    EXPECT_FALSE(gone);
    EXPECT_EQ(velor_user_is_gone("x", no_such_user, &gone), VELOR_ER_NORMAL);
    EXPECT_TRUE(gone);
    // Reset because the previous call left it true; after a failed lookup it must still read
    // false.
    gone = false;
    // Captured and dropped, to keep anything the failing call writes out of the test's own output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(velor_user_is_gone("x", unreachable_directory, &gone), VELOR_ER_PWERR);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(gone);
}

// The login name is the one user here that the system is sure to know. The test counts on the
// machine having no accounts named ann, abe, amy or bob.
TEST_F(Maintain, PurgeUsersDeletesThoseThePasswordDatabaseLacks)
{
    const std::string me = pt::login_name();
    expect(1, {"add", me});
    expect(1, {"purge", "/user", "/noconfirm"});
    EXPECT_EQ(record(me, false).version, UAF_VERSION);
    for (const char* gone : {"ann", "abe", "amy", "bob"}) EXPECT_EQ(record(gone, false).version, 0) << gone;
    EXPECT_EQ(record("DEFAULT", false).version, UAF_VERSION);
}

// Masks off the file type. If stat fails, the zeroed struct gives mode 0, which matches none of
// the expected modes.
mode_t mode_of(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Removing abe leaves a dead record for the compression to drop. Live are DEFAULT, ann, amy and
// bob as users, and DEFAULT and p1 as projects: the 4 and 2 of the message.
TEST_F(Maintain, CompressKeepsLiveRecordsInOrderAndTheOldFileAsTmp)
{
    expect(1, {"add", "/project", "p1"});
    expect(1, {"remove", "abe"});
    // 0640 differs from the 0600 of a newly created file, so finding it afterwards shows that the
    // mode was carried over.
    ASSERT_EQ(::chmod(file("A_uaf.sys").c_str(), 0640), 0);
    const std::string old = vt::read_file(file("A_uaf.sys"));
    const std::vector<uaf_record> live = records();

    // Compress, then a command of the same run on the new file.
    const vt::run_result r = permit({}, "compress\nadd carl\n");
    EXPECT_NE(r.err.find("compression of A_uaf.sys file started"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("compression of A_uaf.sys file finished"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("4 USER records copied, 2 PROJECT records copied"), std::string::npos) << r.err;
    // Equality also shows that the later "add carl" went to the new file and not to the one
    // renamed away.
    EXPECT_EQ(vt::read_file(file("A_uaf.tmp")), old);
    EXPECT_EQ(mode_of(file("A_uaf.sys")), 0640u);
    const std::vector<uaf_record> now = records();
    ASSERT_EQ(now.size(), live.size() + 1);
    for (std::size_t i = 0; i < live.size(); ++i) EXPECT_STREQ(now[i].user, live[i].user) << i;
    EXPECT_STREQ(now.back().user, "carl");
    EXPECT_EQ(vt::read_file(file("A_uaf.sys")).size(),
              (4 + 1) * UAF_USER_RECORD_LENGTH + 2 * UAF_PROJECT_RECORD_LENGTH);
}

// The /validate commands here end with status 3 even when they do their work, so the messages and
// the remaining pairs tell success from no match.
TEST_F(Maintain, ValidationVerbs)
{
    const std::string me = pt::login_name();
    expect(1, {"add", "/project", "p1"});
    for (const char* p : {"p1", "p%"}) expect(1, {"add", "/validate", "/noverify", "bob", p});
    expect(1, {"add", "/validate", "/noverify", "carl", "*"});
    expect(1, {"add", "/validate", "/noverify", me, "gone_project"});
    expect(1, {"add", "/validate", "/noverify", me, "p1"});

    // REMOVE of a plain pair asks nothing and keeps the patterns.
    vt::run_result r = expect(3, {"remove", "/validate", "bob", "p1", "/log"});
    EXPECT_NE(r.err.find("usr/proj combination bob/p1 successfully deleted"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Delete"), std::string::npos);
    r = expect(3, {"remove", "/validate", "bob", "nosuch"});
    EXPECT_NE(r.err.find("No matching record found."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0 usr/proj authorized combinations successfully removed"), std::string::npos);
    // Six pairs existed with DEFAULT/DEFAULT; only bob/p1 is gone. The pattern pair bob/p% stays,
    // although it covers p1.
    EXPECT_EQ(pairs().size(), 5u);

    // PURGE keeps the DEFAULT pair, pairs with "*" and the pairs of known
    // users and projects; bob is unknown to the system, gone_project to the
    // authorization file.
    const std::size_t size = vt::read_file(file("A_validate.sys")).size();
    expect(3, {"purge", "/validate"});
    std::vector<std::string> left;
    for (const validation_record& v : pairs()) left.push_back(std::string(v.user) + "/" + v.project);
    EXPECT_EQ(left, (std::vector<std::string>{"DEFAULT/DEFAULT", "carl/*", me + "/p1"}));

    // COMPRESS /VALIDATE copies the live pairs; the old file stays as the .tmp copy.
    const std::string old = vt::read_file(file("A_validate.sys"));
    // The purge leaves the file's length alone; the space of deleted pairs is given back by the
    // compress below.
    EXPECT_EQ(old.size(), size);
    r = expect(3, {"compress", "/validate"});
    // The message counts two although three records are in the new file, as its size shows:
    // DEFAULT/DEFAULT is kept as well.
    EXPECT_NE(r.err.find("2 records successfully copied"), std::string::npos) << r.err;
    EXPECT_EQ(vt::read_file(file("A_validate.tmp")), old);
    EXPECT_EQ(vt::read_file(file("A_validate.sys")).size(), 3 * VALIDATE_RECORD_LENGTH);
    EXPECT_EQ(mode_of(file("A_validate.sys")), 0600u);
}

// zeta is added before alpha so that file order and report order differ: the report must show
// DEFAULT, alpha, zeta.
TEST_F(Maintain, ReportsShowNoPassword)
{
    rate_tables({"R1"});
    expect(1, {"add", "/project", "zeta", "/password=Clear.Text9"});
    expect(1, {"add", "/project", "alpha"});
    expect(1, {"add", "/project", "alpha", "/node=east", "/noverify", "/rate_table=R1"});
    const vt::run_result r = expect(1, {"report", "/project", "*"});
    const std::size_t d = r.out.find("Project name = \"DEFAULT\""), a = r.out.find("Project name = \"alpha\""),
                      z = r.out.find("Project name = \"zeta\"");
    ASSERT_NE(d, std::string::npos);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(z, std::string::npos);
    EXPECT_LT(d, a);
    EXPECT_LT(a, z);
    EXPECT_EQ(r.out.find("Clear.Text9"), std::string::npos);
    // zeta comes last, so searching from z stays within its section. A set password shows as eight
    // asterisks, an unset one, as in alpha's section, as an empty string.
    EXPECT_NE(r.out.find("Password.....: \"********\"", z), std::string::npos);
    EXPECT_NE(r.out.substr(a, z - a).find("Password.....: \"\""), std::string::npos);
    EXPECT_NE(r.out.find("     east             R1\n", a), std::string::npos) << r.out;
    // A report without a match ends with status 0, while modify gives 3 for the same case.
    const vt::run_result none = expect(0, {"report", "zz*"});
    EXPECT_NE(none.err.find("No record matched USER specified"), std::string::npos);
}

TEST_F(Maintain, ValidationListingsByProjectAndByUser)
{
    expect(1, {"add", "/validate", "/noverify", "bob", "p1"});
    expect(1, {"add", "/validate", "/noverify", "averyverylongname", "*"});
    expect(1, {"add", "/validate", "/noverify", "amy", "p1"});
    vt::run_result r = expect(1, {"report", "/validate", "/project", "*"});
    // Every line after the first is 80 columns: 46 + 1 + 33 here, and 69 for the project, 3 for
    // the bar and 8 for the user in a row. The long user name is therefore cut to "averyver" and
    // "amy" is padded. The "*" pair comes first under its own label, and amy precedes bob although
    // added later.
    const std::string sep = std::string(46, '-') + "+" + std::string(33, '-') + "\n";
    const std::string expected = "\n" + std::string(17, ' ') + "List of PROJECTs and their authorized USERNAMEs" +
                                 std::string(16, ' ') + "\n\n" + "PROJECT" + std::string(62, ' ') + "   USERNAME\n" +
                                 sep + "<< all projects >>" + std::string(51, ' ') + " | averyver\n" + sep + "p1" +
                                 std::string(67, ' ') + " | amy     \n" + "p1" + std::string(67, ' ') +
                                 " | bob     \n" + sep;
    EXPECT_EQ(r.out, expected);

    r = expect(1, {"report", "/validate", "bob"});
    EXPECT_NE(r.out.find("bob      | p1"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("amy"), std::string::npos);
}

TEST_F(Maintain, ListingFilesPageAndAreNeverOverwritten)
{
    setup_nodes({});
    // Twelve pairs are one more than the 11 rows that fit on a page, which forces a second page.
    for (int i = 0; i < 12; ++i) expect(1, {"add", "/validate", "/noverify", "u" + std::to_string(i), "p1"});
    const std::string listing = home.path() + "/v.lis";
    expect(1, {"report", "/validate", "/project", "*", "/output=\"" + listing + "\"", "/lines=20"});
    const std::string text = vt::read_file(listing);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], '\f');
    int pages = 0;
    // Each page opens with a form feed, the first one included, so the form feeds give the number
    // of pages.
    for (char c : text) pages += c == '\f';
    // A page opens when the line counter reaches the page length less two:
    // header and heading count 7, so 11 rows fit on a page of 20.
    EXPECT_EQ(pages, 2);
    EXPECT_NE(text.find("Resource Management & Chargeback"), std::string::npos);
    EXPECT_NE(text.find("Page 2\n"), std::string::npos);
    const std::string before = text;
    // The same output path again: the command must refuse with status 4 and leave the first
    // listing as it is.
    expect(4, {"report", "/validate", "/project", "*", "/output=\"" + listing + "\""});
    EXPECT_EQ(vt::read_file(listing), before);

    // A failed listing leaves no file behind.
    const std::string empty = home.path() + "/none.lis";
    expect(0, {"report", "nosuch*", "/output=\"" + empty + "\""});
    EXPECT_FALSE(vt::file_exists(empty));
}

// Compress replaces the authorization file in the middle of the run. Were purge still to read the
// old file, it would not find p9 and would delete the pair.
TEST_F(Maintain, PurgeOfPairsReadsTheAuthorizationFileOfThisRun)
{
    const std::string me = pt::login_name();
    expect(1, {"add", "/validate", "/noverify", me, "p9"});
    // p9 is added after the compress, to the rebuilt file only.
    const vt::run_result r = permit({}, "compress\nadd /project p9\npurge /validate\n");
    EXPECT_NE(r.err.find("no user/project record purged"), std::string::npos) << r.err;
    // Stops the test here on a wrong count, because the next line indexes the second pair.
    ASSERT_EQ(pairs().size(), 2u);
    EXPECT_STREQ(pairs()[1].project, "p9");
}

}  // namespace
