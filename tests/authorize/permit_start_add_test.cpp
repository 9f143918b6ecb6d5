/*
 * Checks how the program creates its files on the first start and how ADD builds user, project and
 * pair records. Each test begins without files; those not about creation call create_files()
 * first, and setup_nodes() or rate_tables() before naming a node or rate table that must be
 * verified. Accepted commands are checked field by field through record(), records() and pairs().
 * Refused ones are checked by status and message, and mostly by comparing the file's bytes before
 * and after.
 */
#include <sys/stat.h>

#include "permit_fixture.h"
#include "velor/password.h"

namespace {

using pt::PermitHome;

// A missing file fails the test at once with its path; the zeroed struct then makes the returned
// mode 0.
mode_t mode_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(PermitHome, DeclinedCreationEndsWithTheOpenStatusAndNoFile)
{
    // An empty line takes the default "n" shown in the prompt, and the last entry is end of input.
    // Both count as a refusal, just like "n" and "q".
    for (const char* answer : {"\n", "n\n", "q\n", ""}) {
        const vt::run_result r = expect(4, {"ident"}, answer);
        EXPECT_NE(r.out.find("Do you want to create a new file ? [n]: "), std::string::npos) << r.out;
        EXPECT_FALSE(vt::file_exists(file("A_uaf.sys")));
    }
}

TEST_F(PermitHome, NewFilesHoldTheDefaultRecordsAndIdentShowsTheirVersions)
{
    // Two yeses, one for each of the two files to be created.
    const vt::run_result r = expect(1, {"ident"}, "y\ny\n");
    EXPECT_EQ(vt::read_file(file("A_uaf.sys")).size(), UAF_USER_RECORD_LENGTH + UAF_PROJECT_RECORD_LENGTH);
    EXPECT_EQ(mode_of(file("A_uaf.sys")), 0600u);
    EXPECT_EQ(mode_of(file("A_validate.sys")), 0600u);
    const std::string v = vt::read_file(file("A_validate.sys"));
    ASSERT_EQ(v.size(), VALIDATE_RECORD_LENGTH);
    // Spells out the whole record: the two names start 32 columns apart, at offsets 68 and 100,
    // padded with blanks, and a newline ends it. The sum 4 + 64 + 32 + 32 + 64 + 1 gives 197
    // bytes.
    EXPECT_EQ(
        v, "0300" + std::string(64, ' ') + "DEFAULT" + std::string(25, ' ') + "DEFAULT" + std::string(89, ' ') + "\n");

    const std::vector<uaf_record> recs = records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_STREQ(recs[0].user, "DEFAULT");
    EXPECT_STREQ(recs[0].shell, "/bin/sh");
    EXPECT_EQ(recs[0].prtnumber, 1);
    EXPECT_STREQ(recs[0].created_by, pt::login_name().c_str());
    EXPECT_STREQ(recs[1].project, "DEFAULT");
    EXPECT_EQ(recs[1].gid, 200);
    EXPECT_EQ(recs[1].end_time, UAF_NO_TIME_LIMIT);

    // Each line is searched for separately, so the test does not fix the order in which they
    // appear.
    for (const char* line : {"KELP UNIX/Linux Collector version 7.1.0", "A_permit program version V06.01",
                             "A_uaf.sys file version 8", "A_validate.sys file version 3"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    // The second run finds both files and asks nothing.
    const vt::run_result again = expect(1, {"ident"});
    EXPECT_EQ(again.out.find("create"), std::string::npos);
}

// Each pair is refused while the command is parsed, with a message that names both elements. One
// comparison at the end covers all the refusals, since none of them may write.
TEST_F(PermitHome, ParserRefusesTheDisallowedPairs)
{
    create_files();
    const std::string before = vt::read_file(file("A_uaf.sys"));
    struct row {
        std::vector<std::string> args;
        const char* names;
    };
    const row rows[] = {
        {{"add", "bob", "/node=east", "/shell=\"/bin/ksh\""}, "node and shell"},
        {{"add", "/project", "p1", "/user"}, "project and user"},
        {{"add", "bob", "/user", "/gid=5"}, "user and gid"},
        {{"add", "/project", "p1", "/enable=switch_project"}, "project and switch_project"},
    };
    for (const row& r : rows) {
        const vt::run_result res = expect(2, r.args);
        EXPECT_NE(res.err.find("Invalid combination of command elements - " + std::string(r.names)), std::string::npos)
            << res.err;
    }
    // Without /user a project-only qualifier is refused before the parser's pairs.
    const vt::run_result res = expect(2, {"add", "bob", "/gid=5"});
    EXPECT_NE(res.err.find("Invalid combination of command elements - user and gid"), std::string::npos) << res.err;
    EXPECT_EQ(vt::read_file(file("A_uaf.sys")), before);
}

// /prt2 addresses the second prompt, which is index 1 in the record's arrays. Index 0 keeps its
// starting values, "Enter project:" and action 1.
TEST_F(PermitHome, AddUserOnceThenAlreadyExists)
{
    create_files();
    const std::size_t size = vt::read_file(file("A_uaf.sys")).size();
    vt::run_result r = expect(1, {"add", "alice", "/shell=\"/bin/ksh\"",
                                  "/prt2=(prompt=Dept,start_position=0,"
                                  "end_position=200,switch_action=use_default_value)",
                                  "/enable=project_accounting"});
    EXPECT_NE(r.err.find("USER record successfully added"), std::string::npos) << r.err;
    EXPECT_EQ(vt::read_file(file("A_uaf.sys")).size(), size + UAF_USER_RECORD_LENGTH);
    const uaf_record a = record("alice", false);
    EXPECT_STREQ(a.shell, "/bin/ksh");
    EXPECT_STREQ(a.prompt[0], "Enter project:");
    EXPECT_STREQ(a.prompt[1], "Dept");
    // Positions out of range are pulled to the nearest limit instead of being refused: 0 becomes 1
    // and 200 becomes 96.
    EXPECT_EQ(a.start_position[1], 1);
    EXPECT_EQ(a.end_position[1], 96);
    EXPECT_EQ(a.switch_action[1], 2);
    EXPECT_EQ(a.switch_action[0], 1);
    EXPECT_EQ(a.project_accounting, 1);
    EXPECT_STREQ(a.created_by, pt::login_name().c_str());

    const std::string before = vt::read_file(file("A_uaf.sys"));
    // The second add of the same name must neither append a record nor touch the existing one.
    r = expect(2, {"add", "alice"});
    EXPECT_NE(r.err.find("USER record already exists"), std::string::npos) << r.err;
    EXPECT_EQ(vt::read_file(file("A_uaf.sys")), before);
}

TEST_F(PermitHome, AddProjectWithDatesMethodsAndAHashedPassword)
{
    create_files();
    rate_tables({"R7"});
    expect(1, {"add", "/project", "p1", "/start_time=01-Jan-2030", "/end_time=31-Dec-2030", "/gid=70000",
               "/rate_table=R7", "/validation_method=(userproj,nopassword)", "/password=Se$ret.1",
               "/disable=revert_gid", "/description=\"first project\""});
    const uaf_record p = record("p1", true);
    ASSERT_EQ(p.version, UAF_VERSION);
    EXPECT_EQ(p.start_time, 1893456000);  // 01-Jan-2030 00:00:00 UTC
    // An end date means the last second of that day, a start date the first. The two values are
    // therefore 365 * 86400 - 1 = 31535999 seconds apart.
    EXPECT_EQ(p.end_time, 1924991999);    // 31-Dec-2030 23:59:59 UTC
    EXPECT_EQ(p.gid, 70000);
    EXPECT_STREQ(p.rate_table, "R7");
    // userproj is added and nopassword takes away the password bit that a new project starts with,
    // so a single bit is left.
    EXPECT_EQ(p.validation_method, UAF_VALIDATE_USERPROJ);
    EXPECT_EQ(p.revert_gid, 0);
    // Not named in the command, so it stays on; /disable clears only the setting it lists.
    EXPECT_EQ(p.revert_directory, 1);
    EXPECT_STREQ(p.description, "first project");
    EXPECT_TRUE(velor_password_is_hashed(p.password));
    EXPECT_TRUE(velor_password_check(p.password, "Se$ret.1"));
    EXPECT_FALSE(velor_password_check(p.password, "Se$ret.2"));
    // Hashing must happen before the record is written: the clear text may not occur anywhere in
    // the file.
    EXPECT_EQ(vt::read_file(file("A_uaf.sys")).find("Se$ret.1"), std::string::npos);

    // /password without a value makes the program read the password from its input.
    expect(1, {"add", "/project", "p2", "/start_time=none", "/password"}, "typed.pw\n");
    const uaf_record p2 = record("p2", true);
    EXPECT_EQ(p2.start_time, UAF_NO_TIME_LIMIT);
    EXPECT_TRUE(velor_password_check(p2.password, "typed.pw"));
}

// Each row breaks one rule, and the file must stay byte for byte the same, so every check has to
// come before the first write.
TEST_F(PermitHome, RefusedValuesLeaveTheFileByteIdentical)
{
    create_files();
    // Only node west and rate table R1 are set up, so the rows that name east, NOSUCH or R2 fail
    // because the thing named does not exist.
    setup_nodes({"west"});
    rate_tables({"R1"});
    expect(1, {"add", "bob"});
    const std::string before = vt::read_file(file("A_uaf.sys"));
    struct row {
        std::vector<std::string> args;
        std::string message;
    };
    // 33 characters is one more than the 32 columns of a name. The description and password rows
    // use the same length.
    const std::string long_name(33, 'u');
    const row rows[] = {
        {{"add", "/project", "p1", "/start_time=01-Jan-2030", "/end_time=01-Jan-2020"},
         "Project end time before start time."},
        {{"add", "carl", "/prtnumber=6"}, "Invalid value entered on command line - 6"},
        {{"add", "carl", "/prtnumber=0"}, "Invalid value entered on command line - 0"},
        {{"add", long_name}, "Invalid value entered on command line - " + long_name},
        {{"add", "carl", "/description=" + std::string(33, 'd')}, "Invalid value entered on command line"},
        {{"add", "carl", "/shell=\"/bin/sh -l\""}, "Invalid value entered on command line - /bin/sh -l"},
        {{"add", "/project", "p1", "/gid=100000"}, "Invalid value entered on command line - 100000"},
        {{"add", "/project", "p1", "/password=\"a,b\""}, "Invalid value entered on command line - password"},
        {{"add", "/project", "p1", "/password=" + std::string(33, 'x')}, "Invalid value entered on command line"},
        {{"add", "/project", "p1", "/start_time=31-Feb-2030"}, ""},
        {{"add", "carl", "/defproject=a*b"}, "Invalid value entered on command line - a*b"},
        {{"add", "carl", "/node=east", "/rate_table=R1"}, "No record for node east in KELP Collector Setup File"},
        {{"add", "carl", "/rate_table=NOSUCH"}, "KELP Collector rate table not found."},
        {{"add", "/project", "p1", "/rate_table=R2"}, "KELP Collector rate table not found."},
    };
    for (const row& r : rows) {
        // Uses permit() because the rows do not share one status; they must only differ from 1,
        // the success value.
        const vt::run_result res = permit(r.args);
        EXPECT_NE(res.status, 1) << r.args[1];
        EXPECT_NE(res.err.find(r.message), std::string::npos) << res.err;
        EXPECT_EQ(vt::read_file(file("A_uaf.sys")), before) << r.args[1];
    }
    // A clear password is never echoed into a message.
    const vt::run_result res = permit({"add", "/project", "p1", "/password=bad pw!"});
    EXPECT_EQ(res.err.find("bad pw!"), std::string::npos) << res.err;
}

TEST_F(PermitHome, AddOnANodeMakesTheMasterRecordFirst)
{
    create_files();
    setup_nodes({"east"});
    rate_tables({"R1"});
    vt::run_result r = expect(1, {"add", "alice", "/node=east", "/rate_table=R1"});
    EXPECT_NE(r.err.find("no DEFAULT USER record for node east"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("added master record"), std::string::npos) << r.err;
    const std::vector<uaf_record> recs = records();
    // DEFAULT user, DEFAULT project, alice's master and alice on east. No DEFAULT record for east
    // is created, although the message mentions that it is missing.
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_STREQ(recs[2].user, "alice");
    EXPECT_STREQ(recs[2].node, "");
    // The rate table given with /node belongs to the node's record alone; the master made on the
    // way stays without one.
    EXPECT_STREQ(recs[2].rate_table, "");
    EXPECT_STREQ(recs[3].node, "east");
    EXPECT_STREQ(recs[3].rate_table, "R1");
    // A node unknown to the setup file is accepted with /noverify.
    expect(1, {"add", "alice", "/node=west", "/noverify"});
    EXPECT_STREQ(record("alice", false, "west").user, "alice");
}

TEST_F(PermitHome, AddValidatePairs)
{
    create_files();
    // Verification looks the user up in the system, so the pairs need an account that exists
    // there, and p1 and p2 must be added first.
    const std::string me = pt::login_name();
    expect(1, {"add", "/project", "p1"});
    expect(1, {"add", "/project", "p2"});
    expect(1, {"add", "/validate", me, "p1"});
    expect(1, {"add", "/validate", me, "p%"});
    // Adding a pair that is already there gives status 3 with a message, unlike the refusals
    // below, which give 2.
    vt::run_result r = expect(3, {"add", "/validate", me, "p1"});
    EXPECT_NE(r.err.find("user already authorized to use project"), std::string::npos) << r.err;

    // Verification: a pattern no project matches, a user the system does not know.
    r = expect(2, {"add", "/validate", me, "zz*"});
    EXPECT_NE(r.err.find("project zz* is not found in the KELP Authorization File"), std::string::npos) << r.err;
    r = expect(2, {"add", "/validate", "nosuchuser_xq", "p1"});
    EXPECT_NE(r.err.find("user nosuchuser_xq is not found in the UNIX passwd File"), std::string::npos) << r.err;
    r = expect(2, {"add", "/validate", "al*", "p1"});
    EXPECT_NE(r.err.find("No wildcard in username allowed in this command"), std::string::npos) << r.err;
    // /noverify skips the lookups but not the length check, so 33 characters are still refused.
    r = expect(2, {"add", "/validate", std::string(33, 'u'), "p1", "/noverify"});
    EXPECT_NE(r.err.find("Invalid value entered on command line"), std::string::npos) << r.err;
    expect(1, {"add", "/validate", "nosuchuser_xq", "zz*", "/noverify"});

    // "*" replaces the user's other pairs.
    expect(1, {"add", "/validate", me, "*"});
    std::vector<std::string> mine;
    for (const validation_record& v : pairs())
        if (v.user == me) mine.push_back(v.project);
    EXPECT_EQ(mine, std::vector<std::string>{"*"});
    EXPECT_EQ(pairs().size(), 3u);  // DEFAULT, nosuchuser_xq/zz*, me/*
    const std::string before = vt::read_file(file("A_validate.sys"));
    // The "*" pair already covers p2, so nothing is added and the file stays the same.
    expect(3, {"add", "/validate", me, "p2"});
    EXPECT_EQ(vt::read_file(file("A_validate.sys")), before);
}

}  // namespace
