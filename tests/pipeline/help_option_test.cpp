// Every program but the two set-user-id login commands answers "--help" and
// "-h" the way an operator expects of a UNIX tool: what its HELP or usage
// line says, on standard output, with its success status, and nothing of
// the site touched (no file made, changed or locked). A program without a
// command language still tells a usage error on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support.h"
#include "velor/env.h"

namespace {

namespace fs = std::filesystem;

struct help_case {
    const char* program;
    int status;        // its success status
    const char* says;  // a piece of what its help or usage says
};

const help_case programs[] = {
    {"A_tally", 1, "A_tally HELP topic shows one of them."},
    {"A_convert", 1, "A_convert HELP topic shows one of them."},
    {"A_combine", 1, "A_combine HELP topic shows one of them."},
    {"A_digest", 1, "A_digest HELP topic shows one of them."},
    {"A_tariff", 1, "A_tariff HELP topic shows one of them."},
    {"A_config", 1, "A_config HELP topic shows one of them."},
    {"A_permit", 1, "A_permit HELP topic shows one of them."},
    // Not 3: scripts read that as a sample taken.
    {"A_probe", 1, "A_probe: usage - A_probe"},
    {"A_pidtab", 1, "A_pidtab: usage - A_pidtab"},
    {"A_stordump", 0, "A_stordump: Usage - A_stordump"},
    {"MV_diskuse", 1, "MV_diskuse: usage - MV_diskuse"},
    {"A_echomsg", 0, "A_echomsg: usage - A_echomsg key"},
};

// Name, mode and bytes of every file under dir.
vt::file_snapshot snapshot(const std::string& dir)
{
    vt::file_snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        const std::string name = fs::relative(e.path(), dir).string();
        s[name] = std::to_string(st.st_mode) + ":" + (S_ISREG(st.st_mode) ? vt::read_file(e.path().string()) : "");
    }
    return s;
}

class HelpOption : public ::testing::Test {
protected:
    void SetUp() override
    {
        const vt::run_result r = vt::run(vt::build_home() + "/../samples/make_sample_home", {home.data()}, home.env());
        ASSERT_EQ(r.status, 0) << r;
    }
    vt::temp_home home;
};

TEST_F(HelpOption, EveryProgramAnswersOnStandardOutputAndTouchesNothing)
{
    const vt::file_snapshot before = snapshot(home.path());
    for (const help_case& c : programs) {
        for (const char* option : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(c.program) + " " + option);
            // Whatever a prompt would read is there: none may be asked.
            const vt::run_result r = vt::run(vt::build_bin(c.program), {option}, home.env(), "y\ny\ny\n");
            EXPECT_EQ(r.status, c.status) << r;
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r;
            EXPECT_EQ(r.err, "") << r;
            EXPECT_EQ(vt::snapshot_differences(snapshot(home.path()), before), "");
        }
    }
}

TEST_F(HelpOption, AnInteractiveProgramShowsItsIntroductionAndTopics)
{
    const vt::run_result r = vt::run(vt::build_bin("A_tally"), {"--help"}, home.env());
    EXPECT_NE(r.out.find("A_tally is the selection program."), std::string::npos) << r;
    EXPECT_NE(r.out.find("Additional information available:"), std::string::npos) << r;
    EXPECT_NE(r.out.find("SELECT"), std::string::npos) << r;
    EXPECT_EQ(r.out.find("Topic?"), std::string::npos) << r;  // it asks nothing
}

TEST_F(HelpOption, HelpNeedsAnInstallationOnlyForAHelpFile)
{
    // Without VELOR_HOME and without the configuration file the programs
    // with a usage line still answer; those that read a help file say which
    // to set.
    std::map<std::string, std::string> env = home.env();
    env.erase("VELOR_HOME");
    for (const char* program : {"A_probe", "A_pidtab", "A_stordump", "MV_diskuse", "A_echomsg"}) {
        const vt::run_result r = vt::run(vt::build_bin(program), {"--help"}, env);
        EXPECT_NE(r.out.find("sage - "), std::string::npos) << program << r;
    }
    if (vt::file_exists(velor_config_path())) GTEST_SKIP() << velor_config_path() << " exists on this machine";
    const vt::run_result r = vt::run(vt::build_bin("A_tally"), {"--help"}, env);
    EXPECT_NE(r.status & 0xff, 1) << r;
    EXPECT_NE(r.err.find("set VELOR_HOME"), std::string::npos) << r;
}

TEST_F(HelpOption, UsageErrorsGoToStandardError)
{
    const struct {
        const char* program;
        std::vector<std::string> args;
        int status;  // its failure status
    } cases[] = {
        {"A_stordump", {"nonsense", "words"}, 1},
        {"MV_diskuse", {"only-one"}, 2},
        {"A_echomsg", {}, 1},
        {"A_probe", {"extra"}, 2},
        {"A_pidtab", {"extra"}, 2},
    };
    for (const auto& c : cases) {
        const vt::run_result r = vt::run(vt::build_bin(c.program), c.args, home.env());
        EXPECT_EQ(r.out, "") << c.program << r;
        EXPECT_NE(r.err.find("sage - "), std::string::npos) << c.program << r;
        EXPECT_EQ(r.status, c.status) << c.program << r;
    }
}

}  // namespace
