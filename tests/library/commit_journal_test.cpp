// The multi-file commit: all of it or none of it after a kill or a failure
// at any point, a journal cut short is no commit, and the recovery is
// never both an undo and a finish.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "data_dir_fixture.h"
#include "support.h"
#include "velor/commit_journal.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/io.h"

namespace {

namespace fs = std::filesystem;
using snapshot = std::map<std::string, std::string>;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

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

// A commit of one replaced file through journal, killed (SIGKILL) at the
// n-th point of its own: 5 falls after the rename and before the commit
// point, 7 after the commit point.
void replace_killed_at(const std::string& journal, const std::string& live, const std::string& work, int n)
{
    const vt::run_result r = vt::commit_killed_at(journal, work, live, "live", n);
    ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
}

// A session opened the authorization file before the selection was killed
// inside its commit; its next command's lock settles the journal before it
// writes, so the record it adds is in the file that stays.
TEST_F(CommitJournal, ACommandLockSettlesAKilledCommitBeforeItWrites)
{
    lay_out();
    vt::write_file(file("A_uaf.sys"), "old\n");
    vt::write_file(file("work/A_uaf.sys"), "selected\n");
    velor_io::unique_fd session(::open(file("A_uaf.sys").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(session);
    replace_killed_at(VELOR_SELECTION_JOURNAL, file("A_uaf.sys"), file("work/A_uaf.sys"), 5);
    ASSERT_EQ(vt::read_file(file("A_uaf.sys")), "selected\n");

    int fd = session.release();
    velor_file_lock lock;
    ASSERT_EQ(lock.take(&fd, VELOR_FID_UAF), VELOR_ER_NORMAL);
    session.reset(fd);
    ASSERT_EQ(::lseek(fd, 0, SEEK_END), 4);
    ASSERT_TRUE(velor_io::write_all(fd, std::string("added\n")));
    lock.release();

    EXPECT_EQ(velor_commit_recover(VELOR_SELECTION_JOURNAL), VELOR_ER_NORMAL);
    EXPECT_EQ(vt::read_file(file("A_uaf.sys")), "old\nadded\n");
    EXPECT_FALSE(vt::file_exists(file(VELOR_SELECTION_JOURNAL)));
}

// A file changed after the killed commit wrote its journal (by a writer
// that did not settle it) is never put back: the undo stops, names it and
// keeps the journal.
TEST_F(CommitJournal, AnUndoNeverTakesBackALaterChange)
{
    lay_out();
    replace_killed_at("test.journal", file("replaced"), file("work/replaced"), 5);
    vt::write_file(file("replaced"), "new replaced\nlater\n");  // the same inode, written in place
    CaptureStderr();
    EXPECT_EQ(velor_commit_recover("test.journal"), MORVG_ER_UNDOCHANGED);
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("checks " + file("replaced") + " against the log"), std::string::npos) << err;
    EXPECT_NE(err.find("moves " + file("test.journal") + " out of the data directory"), std::string::npos) << err;
    EXPECT_EQ(vt::read_file(file("replaced")), "new replaced\nlater\n");
    EXPECT_TRUE(vt::file_exists(file("test.journal")));
    EXPECT_TRUE(vt::file_exists(file("replaced.undo")));
}

// A run killed after its commit point committed all of it: whoever
// settles the journal says so, with the time the run started.
TEST_F(CommitJournal, ACommitKilledAfterItsPointIsReportedOnce)
{
    lay_out();
    replace_killed_at("test.journal", file("replaced"), file("work/replaced"), 7);
    CaptureStderr();
    EXPECT_EQ(velor_commit_recover("test.journal"), VELOR_ER_NORMAL);
    EXPECT_EQ(velor_commit_recover("test.journal"), VELOR_ER_NORMAL);
    const std::string err = GetCapturedStderr();
    const std::size_t said = err.find("had completed its commit");
    ASSERT_NE(said, std::string::npos) << err;
    EXPECT_EQ(err.find("had completed its commit", said + 1), std::string::npos) << err;
    EXPECT_NE(err.find("test.journal"), std::string::npos) << err;
    EXPECT_EQ(vt::read_file(file("replaced")), "new replaced\n");
    EXPECT_EQ(leftovers(), "");
}

// ---- journals that are not the suite's own ----------------------------------

std::uint64_t fnv(const std::string& text)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string field(const std::string& text) { return " " + std::to_string(text.size()) + ":" + text; }

// A whole journal of the given form whose checksum agrees.
std::string whole_journal(const std::string& head, const std::vector<std::string>& lines)
{
    std::string out = head;
    for (const std::string& line : lines) out += line + "\n";
    out += "E " + std::to_string(lines.size() - (head.find(" 2") != std::string::npos ? 1 : 0));
    out += " " + std::to_string(fnv(out)) + "\n";
    return out;
}

std::string inode_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return " " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
}

class PlantedJournal : public CommitJournal {
protected:
    void SetUp() override
    {
        CommitJournal::SetUp();
        lay_out();
        fs::remove_all(outside());
        fs::create_directories(outside());
        // Root's own files elsewhere, and one the planter may write.
        for (const char* name : {"victim", "cut", "deleted", "linked"}) {
            vt::write_file(outside(name), std::string("root's ") + name + "\n");
            ASSERT_EQ(::chmod(outside(name).c_str(), 0600), 0);
        }
        vt::write_file(outside("planted"), "planted\n");
        vt::write_file(file("replaced.undo"), "planted\n");
    }
    void TearDown() override { fs::remove_all(outside()); }
    std::string outside(const std::string& name = "") const
    {
        return home.path() + "/outside" + (name.empty() ? "" : "/" + name);
    }
    snapshot take_all() const
    {
        snapshot s = take();
        for (const auto& e : fs::directory_iterator(outside()))
            s["outside/" + e.path().filename().string()] = vt::read_file(e.path().string());
        return s;
    }
    // Refused, with the journal named and the way out told (its whole path
    // to move away), nothing changed and the journal left.
    void expect_refused(const snapshot& before)
    {
        CaptureStderr();
        EXPECT_EQ(velor_commit_recover("test.journal"), MORVG_ER_JOURNALREFUSED);
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find("moves " + file("test.journal") + " out of the data directory"), std::string::npos) << err;
        EXPECT_EQ(take_all(), before);
        struct stat st {};
        EXPECT_EQ(::lstat(file("test.journal").c_str(), &st), 0);
        velor_commit commit("test.journal");
        EXPECT_EQ(commit.begin(), MORVG_ER_JOURNALREFUSED);
        EXPECT_EQ(take_all(), before);
    }
};

TEST_F(PlantedJournal, NamesOutsideTheDataDirectoryAreRefused)
{
    const std::string first = "VELOR COMMIT 1\n";
    const std::string second = "VELOR COMMIT 2\n";
    const std::string identity = " 1 2 3 4 5 0";
    fs::create_directory_symlink(outside(), file("sub"));
    struct planted {
        const char* what;
        std::string text;
    };
    const std::vector<planted> cases = {
        {"whole paths elsewhere",
         whole_journal(first, {"R" + field(outside("victim")) + field(outside("x")) + field(outside("planted")),
                               "A" + field(outside("cut")) + inode_of(outside("cut")) + " 0 9",
                               "F" + field(outside("deleted")) + field(outside("y")) + inode_of(outside("deleted"))})},
        {"a name that climbs out",
         whole_journal(second, {"T 0 0", "R" + field("../outside/victim") + field("work/replaced") +
                                             field("../outside/planted") + identity})},
        {"an absolute name",
         whole_journal(second, {"T 0 0", "A" + field(outside("cut")) + inode_of(outside("cut")) + " 0 9"})},
        {"a link on the way", whole_journal(second, {"T 0 0", "R" + field("sub/victim") + field("work/replaced") +
                                                                  field("sub/planted") + identity})},
        {"an empty component",
         whole_journal(second, {"T 0 0", "F" + field("work//fresh") + field("work/fresh") + identity})},
    };
    for (const planted& c : cases) {
        SCOPED_TRACE(c.what);
        vt::write_file(file("test.journal"), c.text);
        expect_refused(take_all());
    }
}

// The same journal, trusted in the data directory, is refused when it is
// not the suite's own file: another user's, one that its group or everyone
// may write (root's own included), a second name, a link.
TEST_F(PlantedJournal, OnlyTheSuitesOwnJournalIsObeyed)
{
    const std::string undo =
        whole_journal("VELOR COMMIT 1\n",
                      {"R" + field(file("replaced")) + field(file("work/replaced")) + field(file("replaced.undo"))});
    vt::write_file(file("test.journal"), undo);
    ASSERT_EQ(::chown(file("test.journal").c_str(), 65534, 65534), 0);
    {
        SCOPED_TRACE("another user's");
        expect_refused(take_all());
    }
    ASSERT_EQ(::chown(file("test.journal").c_str(), ::geteuid(), ::getegid()), 0);
    const std::pair<const char*, mode_t> writable[] = {{"0666", 0666}, {"0620", 0620}, {"0602", 0602}};
    for (const auto& [shown, mode] : writable) {
        SCOPED_TRACE(std::string("mode ") + shown);
        ASSERT_EQ(::chmod(file("test.journal").c_str(), mode), 0);
        expect_refused(take_all());
    }
    ASSERT_EQ(::unlink(file("test.journal").c_str()), 0);
    vt::write_file(outside("linked"), undo);
    const snapshot before = take_all();
    ASSERT_EQ(::link(outside("linked").c_str(), file("test.journal").c_str()), 0);
    {
        SCOPED_TRACE("a second name");
        expect_refused(before);
    }
    ASSERT_EQ(::unlink(file("test.journal").c_str()), 0);
    ASSERT_EQ(::symlink(outside("linked").c_str(), file("test.journal").c_str()), 0);
    {
        SCOPED_TRACE("a symbolic link");
        expect_refused(before);
    }
    // The suite's own journal of the first form, naming its files by whole
    // paths inside the data directory, is still undone.
    ASSERT_EQ(::unlink(file("test.journal").c_str()), 0);
    vt::write_file(file("test.journal"), undo);
    ASSERT_EQ(::chmod(file("test.journal").c_str(), 0644), 0);
    EXPECT_EQ(velor_commit_recover("test.journal"), VELOR_ER_NORMAL);
    EXPECT_EQ(vt::read_file(file("replaced")), "planted\n");
    EXPECT_FALSE(vt::file_exists(file("test.journal")));
}

}  // namespace
