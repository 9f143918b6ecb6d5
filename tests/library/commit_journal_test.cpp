// The multi-file commit: all of it or none of it after a kill or a failure
// at any point, a journal cut short is no commit, and the recovery is
// never both an undo and a finish.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "data_dir_fixture.h"
#include "support.h"
#include "velor/commit_journal.h"
#include "velor/file_life.h"
#include "velor/io.h"

namespace {

namespace fs = std::filesystem;
using snapshot = std::map<std::string, std::string>;

class CommitJournal : public data_dir::data_dir_test {
protected:
    // The live files before: one to replace, one to append to, one to keep
    // a second name of; the work files of the commit.
    void lay_out()
    {
        for (const auto& e : fs::directory_iterator(home.data())) fs::remove_all(e.path());
        vt::write_file(file("replaced"), "old replaced\n");
        vt::write_file(file("appended"), "old line\n");
        vt::write_file(file("kept"), "old kept\n");
        vt::write_file(file("kept.tmp"), "older copy\n");
        fs::create_directory(file("work"));
        vt::write_file(file("work/replaced"), "new replaced\n");
        vt::write_file(file("work/fresh"), "new file\n");
        vt::write_file(file("work/kept"), "new kept\n");
    }
    // The second name is not undone: it names the old file, as the commit
    // that finishes later makes it too.
    snapshot take_undone() const
    {
        snapshot s = take();
        if (s["kept.tmp"] == "old kept\n") s["kept.tmp"] = "older copy\n";
        return s;
    }
    snapshot take() const
    {
        snapshot s;
        for (const char* name : {"replaced", "appended", "kept", "kept.tmp", "fresh"})
            s[name] = vt::file_exists(file(name)) ? vt::read_file(file(name)) : "<none>";
        return s;
    }
    // One commit of every kind of step; its status.
    status_code commit_all()
    {
        velor_commit commit("test.journal");
        status_code st = commit.begin();
        if (st != VELOR_ER_NORMAL) return st;
        commit.put(file("work/replaced"), file("replaced"), "replaced");
        commit.put_new(file("work/fresh"), file("fresh"), "fresh");
        commit.keep_second_name(file("kept"), file("kept.tmp"), "kept");
        commit.put(file("work/kept"), file("kept"), "kept");
        velor_io::unique_fd live(::open(file("appended").c_str(), O_RDWR));
        const std::string lines = std::string(100000, 'x') + "\n";
        velor_io::unique_fd work(velor_hidden_work_file(file("appended")));
        if (!velor_io::write_all(work.get(), lines)) return VELOR_ER_WRITEERR;
        commit.append(work.get(), static_cast<off_t>(lines.size()), live.get(), file("appended"), "appended");
        return commit.run();
    }
    // The names a settled commit leaves nowhere.
    std::string leftovers() const
    {
        std::string out;
        for (const auto& e : fs::directory_iterator(home.data())) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(".undo") || name.ends_with(".new") || name == "test.journal") out += name + " ";
        }
        return out;
    }
};

TEST_F(CommitJournal, AKillOrAFailureAtEveryPointLeavesAllOrNothing)
{
    lay_out();
    const snapshot before = take();
    const int start = velor_commit_points_passed();
    ASSERT_EQ(commit_all(), VELOR_ER_NORMAL);
    const int points = velor_commit_points_passed() - start;
    const snapshot after = take();
    EXPECT_EQ(after.at("kept.tmp"), "old kept\n");
    EXPECT_EQ(after.at("appended"), "old line\n" + std::string(100000, 'x') + "\n");
    EXPECT_EQ(leftovers(), "");
    ASSERT_GE(points, 12);

    for (const char* mode : {"kill", "fail"}) {
        for (int n = 1; n <= points; ++n) {
            SCOPED_TRACE(std::string(mode) + ":" + std::to_string(n));
            lay_out();
            const vt::run_result r = vt::in_child([&] {
                // Counted from this commit's first point.
                const int passed = velor_commit_points_passed();
                ::setenv("VELOR_COMMIT_FAULT", (std::string(mode) + ":" + std::to_string(passed + n)).c_str(), 1);
                return commit_all() == VELOR_ER_NORMAL ? 0 : 1;
            });
            if (std::string(mode) == "fail" && r.status == 1) {
                EXPECT_EQ(take_undone(), before) << r.err;  // undone by the failing process itself
                EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
            }
            ASSERT_EQ(velor_commit_recover("test.journal"), VELOR_ER_NORMAL);
            const snapshot got = take_undone();
            if (r.status == 0) {
                EXPECT_EQ(take(), after);
            } else {
                // Killed: undone, unless the kill came after the commit point;
                // never a mixture.
                EXPECT_TRUE(got == before || (std::string(mode) == "kill" && take() == after)) << r.err;
            }
            EXPECT_EQ(leftovers(), "");
        }
    }
}

// A journal cut at any byte was written by a commit that had not begun its
// steps: it is removed and nothing is undone or finished.
TEST_F(CommitJournal, AJournalCutShortIsNoCommit)
{
    lay_out();
    // A journal of a commit killed right after it was synced, to cut.
    const vt::run_result r = vt::in_child([&] {
        const int passed = velor_commit_points_passed();
        ::setenv("VELOR_COMMIT_FAULT", ("kill:" + std::to_string(passed + 3)).c_str(), 1);
        return commit_all() == VELOR_ER_NORMAL ? 0 : 1;
    });
    ASSERT_EQ(r.status, 128 + SIGKILL);
    const std::string journal = vt::read_file(file("test.journal"));
    ASSERT_GT(journal.size(), 20u);
    for (std::size_t cut = 1; cut < journal.size(); cut += 7) {
        SCOPED_TRACE(cut);
        lay_out();
        vt::write_file(file("replaced"), "new replaced\n");  // as if a step had been done
        vt::write_file(file("test.journal"), journal.substr(0, cut));
        ASSERT_EQ(velor_commit_recover("test.journal"), VELOR_ER_NORMAL);
        EXPECT_EQ(vt::read_file(file("replaced")), "new replaced\n");
        EXPECT_FALSE(vt::file_exists(file("test.journal")));
    }
}

}  // namespace
