// The end of a selection run puts its files in place in one commit: a kill
// or a failure at any step of it leaves the data files as they were (the
// next run undoes a killed commit first), and a rerun then gives the same
// files as one clean run, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include "select_home.h"
#include "support.h"
#include "velor/commit_journal.h"

namespace {

namespace fs = std::filesystem;

using snapshot = vt::file_snapshot;

// Every entry of the data directory with its bytes. leftovers_too: the
// names a commit keeps until the next one (its journal, ".undo" names) are
// taken as well. The run lock's file is never taken.
snapshot take(const sh::select_home& h, bool leftovers_too = true)
{
    snapshot s;
    for (const auto& entry : fs::directory_iterator(h.data(""))) {
        const std::string name = entry.path().filename().string();
        if (name == "A_tally.lock") continue;  // the run lock's file stays, empty, once made
        if (!leftovers_too && (name == "A_tally.journal" || name.ends_with(".undo") || name.ends_with(".new")))
            continue;
        s[name] = entry.is_directory() ? std::string("<directory>") : vt::read_file(entry.path().string());
    }
    return s;
}

// Records added to A_uaf.sys carry the day they were added: that file is
// compared by its length.
std::string differences(const snapshot& got, const snapshot& want)
{
    return vt::snapshot_differences(got, want, {"A_uaf.sys"});
}

// What an undone run leaves: the files as they were, but for A_cap.tmp,
// which may already name the old A_cap.sys (the second name is not undone:
// the rerun gives it that name again). After a kill the work directory and
// work copies also wait for the next run, which clears them.
snapshot as_undone(const snapshot& before, const snapshot& got, bool killed)
{
    snapshot want = before;
    for (const auto& [name, bytes] : got) {
        if (want.count(name)) continue;
        if (killed && (name == "A_tally.work" || name == "A_stat.tmp" || name == "A_audit.tmp" || name == "A_cap.new"))
            want[name] = bytes;
    }
    const auto copy = got.find("A_cap.tmp");
    if (copy != got.end() && before.count("A_cap.sys") && copy->second == before.at("A_cap.sys"))
        want["A_cap.tmp"] = copy->second;
    return want;
}

const std::vector<std::string> every_output = {"select", "/audit", "/capacity", "/since=01-Mar-2005",
                                               "/before=02-Mar-2005"};

// What the home holds before the run under test: nothing of the run's
// outputs (every file is made by the commit), or one earlier run (every
// file is replaced; /ADD_ACCOUNTS also grows A_uaf.sys).
enum class history { fresh, used };

struct scenario {
    history before;
    std::vector<std::string> args;
};

scenario scenario_of(history h)
{
    if (h == history::fresh) return {h, every_output};
    std::vector<std::string> args = every_output;
    args.push_back("/add_accounts");
    return {h, args};
}

void prepare(const sh::select_home& h, const scenario& s)
{
    if (s.before == history::used) {
        const vt::run_result r = h.run(every_output);
        ASSERT_EQ(r.status, 1) << r;
    }
}

vt::run_result run_with(const sh::select_home& h, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& extra)
{
    std::map<std::string, std::string> env = h.home().env();
    for (const auto& [k, v] : extra) env[k] = v;
    return vt::run(vt::build_bin("A_tally"), args, env);
}

// The number of points of a clean commit of the scenario.
int points_of(const scenario& s, snapshot* reference)
{
    sh::select_home h(sh::options(sh::worked_example_lines()));
    prepare(h, s);
    const std::string count = h.home().file("points");
    const vt::run_result r = run_with(h, s.args, {{"VELOR_COMMIT_POINTS", count}});
    EXPECT_EQ(r.status, 1) << r;
    *reference = take(h);
    return vt::file_exists(count) ? static_cast<int>(vt::read_file(count).size()) : 0;
}

class SelectCommit : public ::testing::TestWithParam<std::tuple<history, const char*>> {};

TEST_P(SelectCommit, AKillOrAFailureAtEveryStepThenARerunEqualsOneCleanRun)
{
    const scenario s = scenario_of(std::get<0>(GetParam()));
    const std::string mode = std::get<1>(GetParam());
    snapshot reference;
    const int points = points_of(s, &reference);
    ASSERT_GT(points, 8);
    for (int n = 1; n <= points; ++n) {
        SCOPED_TRACE(mode + ":" + std::to_string(n));
        sh::select_home h(sh::options(sh::worked_example_lines()));
        prepare(h, s);
        const snapshot before = take(h);
        const vt::run_result r = run_with(h, s.args, {{"VELOR_COMMIT_FAULT", mode + ":" + std::to_string(n)}});
        if (r.status == 1) {
            // The fault came after the commit point: the run is whole, and
            // what is left for the next one to clear changes nothing.
            EXPECT_EQ(differences(take(h, false), reference), "") << r;
            continue;
        }
        if (mode == "kill") {
            EXPECT_EQ(r.status, 128 + SIGKILL) << r;
            // Settled as the next run would: all or nothing.
            vt::point_data_at(h.data(""));
            ASSERT_EQ(velor_commit_recover("A_tally.journal"), VELOR_ER_NORMAL);
            const snapshot settled = take(h);
            // Killed after the commit point: whole.
            if (differences(settled, as_undone(reference, settled, true)) == "") continue;
            EXPECT_EQ(differences(settled, as_undone(before, settled, true)), "") << r;
        } else {
            EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r;
            const snapshot undone = take(h);
            EXPECT_EQ(differences(undone, as_undone(before, undone, false)), "") << r;  // undone at once
        }
        const vt::run_result again = h.run(s.args);
        EXPECT_EQ(again.status, 1) << again;
        EXPECT_EQ(differences(take(h), reference), "") << again;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SelectCommit,
                         ::testing::Combine(::testing::Values(history::fresh, history::used),
                                            ::testing::Values("kill", "fail")));

// A killed commit is undone by the next run before it reads anything, and
// says so; the run then counts the day once.
TEST(SelectCommitRecovery, TheNextRunUndoesAKilledCommitAndSaysSo)
{
    const scenario s = scenario_of(history::used);
    sh::select_home h(sh::options(sh::worked_example_lines()));
    prepare(h, s);
    // Past the journal and the first renames: some files hold the run already.
    const vt::run_result killed = run_with(h, s.args, {{"VELOR_COMMIT_FAULT", "kill:8"}});
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed;
    ASSERT_TRUE(vt::file_exists(h.data("A_tally.journal")));
    const vt::run_result again = h.run(s.args);
    EXPECT_EQ(again.status, 1) << again;
    EXPECT_NE((again.out + again.err).find("the unfinished commit of a stopped run was undone (A_tally.journal)"),
              std::string::npos)
        << again;
    EXPECT_FALSE(vt::file_exists(h.data("A_tally.journal")));

    sh::select_home clean(sh::options(sh::worked_example_lines()));
    prepare(clean, s);
    ASSERT_EQ(clean.run(s.args).status, 1);
    EXPECT_EQ(vt::read_file(h.data("A_audit.dat")), vt::read_file(clean.data("A_audit.dat")));
    EXPECT_EQ(vt::read_file(h.data("A_stat.sys")), vt::read_file(clean.data("A_stat.sys")));
}

}  // namespace
