/*
 * Checks the copy and rename commands of A_permit by running the program and then reading the
 * authorization file back. The setup gives alice a master record and two node records, and project
 * p1 a master and one node record, so a command has several records of one name to carry over.
 * File size tells appending from rewriting in place, and a byte comparison shows that a refused
 * command wrote nothing.
 */
#include <ctime>

#include "permit_fixture.h"

namespace {

using pt::PermitHome;

class CopyRename : public PermitHome {
protected:
    void SetUp() override
    {
        // The base setup has to come first: it points this process's record readers at the
        // temporary data directory that the commands fill.
        PermitHome::SetUp();
        create_files();
        expect(1, {"add", "alice", "/shell=\"/bin/ksh\""});
        expect(1, {"add", "alice", "/node=east", "/noverify"});
        expect(1, {"add", "alice", "/node=west", "/noverify"});
        expect(1, {"add", "/project", "p1", "/end_time=01-Jan-2020"});
        expect(1, {"add", "/project", "p1", "/node=east", "/noverify"});
    }
};

TEST_F(CopyRename, CopyAppendsEveryRecordWithFreshCreatorFields)
{
    // Records copied from keep nothing of their creation.
    const std::time_t start = std::time(nullptr);
    const std::size_t size = vt::read_file(file("A_uaf.sys")).size();
    const vt::run_result r = expect(1, {"copy", "alice", "bob", "/shell=\"/bin/csh\"", "/description=copied"});
    EXPECT_NE(r.err.find("copying all node records for the USER"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("3 USER record successfully copied"), std::string::npos) << r.err;
    // Alice has three records, master, east and west, so the file grows by exactly three and her
    // own records stay.
    EXPECT_EQ(vt::read_file(file("A_uaf.sys")).size(), size + 3 * UAF_USER_RECORD_LENGTH);

    const uaf_record master = record("bob", false);
    EXPECT_STREQ(master.shell, "/bin/csh");
    EXPECT_STREQ(master.description, "copied");
    EXPECT_GE(master.created_time, start);
    EXPECT_STREQ(master.created_by, pt::login_name().c_str());
    for (const char* node : {"east", "west"}) {
        const uaf_record n = record("bob", false, node);
        EXPECT_STREQ(n.user, "bob") << node;
        EXPECT_STREQ(n.shell, "/bin/sh") << node;  // the qualifiers change the master record only
        EXPECT_STREQ(n.description, "") << node;
    }
    EXPECT_STREQ(record("alice", false).shell, "/bin/ksh");
}

TEST_F(CopyRename, RefusalsChangeNothing)
{
    // Bob must exist before the first row, which expects a copy onto a taken name to be refused.
    // The bytes are saved after this add, so it doesn't count as a change.
    expect(1, {"add", "bob"});
    const std::string before = vt::read_file(file("A_uaf.sys"));
    struct row {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 0 marks a source that wasn't found, 2 a refused command. The rename of p1 fails
    // because the setup ended it on 01-Jan-2020, before the start of 01-Jan-2030 given here, so
    // new qualifiers are checked against values the record already holds.
    const row rows[] = {
        {{"copy", "alice", "bob"}, 2, "USER record already exists"},
        {{"copy", "/project", "nosuch", "p2"}, 0, "No record matched PROJECT specified"},
        {{"rename", "DEFAULT", "x"}, 2, "The DEFAULT USER record may not be renamed"},
        {{"rename", "/project", "p1", "p2", "/start_time=01-Jan-2030"}, 2, "Project end time before start time."},
        {{"rename", "alice", "carl", "/prtnumber=9"}, 2, "Invalid value entered on command line - 9"},
        {{"copy", "alice", "carl", "/node=east"}, 2, ""},
    };
    for (const row& r : rows) {
        const vt::run_result res = expect(r.status, r.args);
        EXPECT_NE(res.err.find(r.message), std::string::npos) << res.err;
        EXPECT_EQ(vt::read_file(file("A_uaf.sys")), before) << r.args[1];
    }
}

TEST_F(CopyRename, RenameRewritesInPlaceAndKeepsTheCreation)
{
    const uaf_record old_master = record("p1", true);
    const std::size_t size = vt::read_file(file("A_uaf.sys")).size();
    const vt::run_result r = expect(1, {"rename", "/project", "p1", "p9", "/gid=4321"});
    EXPECT_NE(r.err.find("2 PROJECT record successfully renamed"), std::string::npos) << r.err;
    // Both p1 records are rewritten where they stand, so the size is unchanged and the old name
    // finds nothing, which the reader shows as version 0.
    EXPECT_EQ(vt::read_file(file("A_uaf.sys")).size(), size);
    EXPECT_EQ(record("p1", true).version, 0);
    const uaf_record m = record("p9", true);
    EXPECT_EQ(m.gid, 4321);
    EXPECT_EQ(m.created_time, old_master.created_time);
    // The /gid qualifier reaches the master record alone; the east record takes the new name but
    // keeps gid 200.
    EXPECT_EQ(record("p9", true, "east").gid, 200);

    // A DEFAULT project can be the source of a copy, and p5 gets gid 200, unaffected by the 4321
    // given to p9.
    expect(1, {"copy", "/project", "DEFAULT", "p5"});
    EXPECT_EQ(record("p5", true).gid, 200);
}

}  // namespace
