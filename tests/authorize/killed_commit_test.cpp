// A session of A_permit stays open while the selection is killed inside its
// commit, after the commit replaced A_uaf.sys: the user the session adds
// next is in the authorization file that stays.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "permit_fixture.h"
#include "prompt_session.h"
#include "velor/commit_journal.h"

namespace {

class PermitKilledCommit : public pt::PermitHome {};

TEST_F(PermitKilledCommit, AnAddAfterTheKillIsNotUndoneByTheNextStart)
{
    create_files();
    expect(1, {"add", "ann"});
    vt::session session(vt::build_bin("A_permit"), {}, home.env());
    ASSERT_TRUE(session.wait_for("AUTHORIZE>"));

    // The selection's copy of the file, put in place and then killed (the
    // fifth point of its commit falls after the rename, before the commit
    // point).
    std::filesystem::create_directory(file("A_tally.work"));
    std::filesystem::copy_file(file("A_uaf.sys"), file("A_tally.work/A_uaf.sys"));
    const vt::run_result killed = vt::commit_killed_at(VELOR_SELECTION_JOURNAL, file("A_tally.work/A_uaf.sys"),
                                                       file("A_uaf.sys"), "A_uaf.sys", 5);
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    ASSERT_TRUE(vt::file_exists(file(VELOR_SELECTION_JOURNAL)));

    session.send("add bob");
    session.send("exit");
    const vt::run_result r = session.finish();
    EXPECT_NE((r.out + r.err).find("successfully added"), std::string::npos) << r;
    EXPECT_NE((r.out + r.err).find("was undone (A_tally.journal)"), std::string::npos) << r;

    expect(1, {"ident"});  // the next program to start
    EXPECT_EQ(record("bob", false).version, UAF_VERSION);
    EXPECT_EQ(record("ann", false).version, UAF_VERSION);
    EXPECT_FALSE(vt::file_exists(file(VELOR_SELECTION_JOURNAL)));
}

}  // namespace
