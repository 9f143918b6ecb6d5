// The converter commits its outputs in one step of its journal: a kill or a
// failure at any point of the commit leaves the outputs as they were (the
// next conversion undoes a killed commit first), so a rerun gives the same
// files as one clean conversion, byte for byte, and a conversion that fails
// leaves no new file.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "activity_files.h"
#include "raw_files.h"
#include "support.h"
#include "velor/activity.h"
#include "velor/commit_journal.h"
#include "velor/datafile.h"
#include "velor/setup.h"
#include "velor/vocabulary.h"

namespace {

namespace fs = std::filesystem;
using snapshot = vt::file_snapshot;

constexpr std::uint32_t t0 = 1000000000;
const char* const format_journal = "A_convert.journal";

std::string acct_file(std::size_t records)
{
    std::string s;
    for (std::size_t i = 0; i < records; ++i) {
        rawgen::acct a;
        a.comm = "job";
        a.btime = t0 + static_cast<std::uint32_t>(i);
        a.etime = 100;
        a.utime = static_cast<std::uint16_t>(i);
        s += rawgen::acct_record(a);
    }
    return s;
}

std::string activity_file(std::size_t records) { return login_activity_file(records, t0); }

class ConvertCommit : public testing::Test {
protected:
    void SetUp() override
    {
        vt::point_data_at(home.data());
        ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
        setup = vt::read_file(home.data() + "/A_config.sys");
    }

    vt::run_result convert(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {})
    {
        std::map<std::string, std::string> env = home.env();
        for (const auto& [k, v] : extra) env[k] = v;
        return vt::run(vt::build_bin("A_convert"), args, env);
    }
    std::string raw(const std::string& name, const std::string& content) const
    {
        const std::string path = home.path() + "/" + name;
        vt::write_file(path, content);
        return path;
    }
    // The data directory holds the setup file and outputs, nothing else.
    void reset(const snapshot& outputs)
    {
        for (const auto& e : fs::directory_iterator(home.data())) fs::remove_all(e.path());
        vt::write_file(home.data() + "/A_config.sys", setup);
        for (const auto& [name, bytes] : outputs) vt::write_file(home.data() + "/" + name, bytes);
    }
    snapshot take(bool leftovers_too = true) const
    {
        snapshot s;
        for (const auto& e : fs::directory_iterator(home.data())) {
            const std::string name = e.path().filename().string();
            if (!leftovers_too && (name == "A_convert.journal" || name.ends_with(".undo"))) continue;
            s[name] = vt::read_file(e.path().string());
        }
        return s;
    }

    vt::temp_home home;
    std::string setup;
};

TEST_F(ConvertCommit, AKillOrAFailureAtEveryStepThenARerunEqualsOneCleanConversion)
{
    const std::string acct = raw("pacct", acct_file(3000));  // more than one block of 64 KiB
    const std::string act = raw("activity", activity_file(5));
    const std::string earlier = "20010909014640VI" + std::string("003abc\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
        snapshot before;
    } cases[] = {
        {"append", {"format", "/type=acct", "\"" + acct + "\""}, {{"A_procstat.sys", earlier}}},
        {"new output", {"format", "/type=acct", "\"" + acct + "\""}, {}},
        {"/ZERO", {"format", "/type=acct", "/zero", "\"" + acct + "\""}, {{"A_procstat.sys", earlier}}},
        {"two outputs at once",
         {"format", "/type=activity", "\"" + act + "\""},
         {{"A_lgistat.sys", earlier}, {"A_lgiproj.sys", "old list\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.before);
        const std::string count = home.path() + "/points";
        fs::remove(count);
        const vt::run_result clean = convert(c.args, {{"VELOR_COMMIT_POINTS", count}});
        ASSERT_EQ(clean.status, 1) << clean;
        const snapshot reference = take();
        const int points = static_cast<int>(vt::read_file(count).size());
        ASSERT_GE(points, 6);
        for (const char* mode : {"kill", "fail"}) {
            for (int n = 1; n <= points; ++n) {
                SCOPED_TRACE(std::string(mode) + ":" + std::to_string(n));
                reset(c.before);
                const snapshot before = take();
                const vt::run_result r = convert(c.args, {{"VELOR_COMMIT_FAULT", mode + (":" + std::to_string(n))}});
                if (r.status == 1) {
                    EXPECT_EQ(vt::snapshot_differences(take(false), reference), "") << r;  // past the commit point
                    continue;
                }
                if (std::string(mode) == "kill") {
                    EXPECT_EQ(r.status, 128 + SIGKILL) << r;
                    // Settled as the next converter would: all or nothing.
                    vt::point_data_at(home.data());
                    ASSERT_EQ(velor_commit_recover(format_journal), VELOR_ER_NORMAL);
                    const snapshot settled = take();
                    if (settled == reference) continue;  // killed after the commit point: whole
                    EXPECT_EQ(vt::snapshot_differences(settled, before), "") << r;
                } else {
                    EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r;
                    EXPECT_EQ(vt::snapshot_differences(take(), before), "") << r;  // undone at once: no new file either
                }
                const vt::run_result again = convert(c.args);
                EXPECT_EQ(again.status, 1) << again;
                EXPECT_EQ(vt::snapshot_differences(take(), reference), "") << again;
            }
        }
    }
}

// A kill in the middle of the append leaves a cut line; the next conversion
// cuts the whole append away (the old end of the file is in the journal)
// before adding its own, with a message that says so.
TEST_F(ConvertCommit, AKilledAppendIsUndoneByTheNextConversion)
{
    const std::string acct = raw("pacct", acct_file(3000));
    const std::vector<std::string> args{"format", "/type=acct", "\"" + acct + "\""};
    reset({{"A_procstat.sys", ""}});
    ASSERT_EQ(convert(args).status, 1);
    const std::string once = vt::read_file(home.data() + "/A_procstat.sys");

    reset({{"A_procstat.sys", ""}});
    // Points: the journal written, synced, then the append.
    const vt::run_result killed = convert(args, {{"VELOR_COMMIT_FAULT", "kill:4"}});
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed;
    EXPECT_EQ(vt::read_file(home.data() + "/A_procstat.sys").size(), once.size());  // appended, not committed
    const vt::run_result again = convert(args);
    EXPECT_EQ(again.status, 1) << again;
    EXPECT_NE((again.out + again.err).find("was undone (A_convert.journal)"), std::string::npos) << again;
    EXPECT_EQ(vt::read_file(home.data() + "/A_procstat.sys"), once);
    EXPECT_FALSE(vt::file_exists(home.data() + "/A_convert.journal"));
}

}  // namespace
