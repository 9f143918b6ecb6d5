/*
 * Runs the built A_echomsg program as a separate process and compares its exit status, standard
 * output and standard error with the expected texts. A table covers the ordinary calls, and each
 * row gets a temporary home with or without the help files. The other tests vary how the program
 * can find its files: through a help variable, with no home in the environment, and as a
 * set-user-id copy started under another user.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support.h"
#include "velor/env.h"

namespace {

const std::string NO_BUNDLE = "INFO: unable to load resource bundle\n";
const std::string NO_KEY = "INFO: unable to retrieved message from resource bundle\n";

vt::run_result echomsg(const vt::temp_home& home, const std::vector<std::string>& args)
{
    return vt::run(vt::build_bin("A_echomsg"), args, home.env());
}

// The key is not counted in n: numbered(key, 10) yields eleven elements, the key and then a0 to
// a9.
std::vector<std::string> numbered(const std::string& key, int n)
{
    std::vector<std::string> v{key};
    for (int i = 0; i < n; ++i) v.push_back("a" + std::to_string(i));
    return v;
}

// A row that leaves out err expects standard error to be empty, so an unexpected message fails it
// too.
struct echo_case {
    const char* what;
    bool with_help;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err = "";
};

TEST(Echomsg, Cases)
{
    // Surplus arguments are dropped without complaint: the ten-argument row prints a0 and a1
    // alone. The eleven-argument row expects status 1 with no text on either stream.
    const std::vector<echo_case> cases = {
        {"no argument at all: says what it takes",
         true,
         {},
         1,
         "",
         "A_echomsg: usage - A_echomsg key [argument ...] (a key of the message bundle, up to ten arguments)\n"},
        {"key without arguments: text as it stands", true, {"MESSAGE_RVQUC4029E"}, 0, "Error opening file -  {0}\n"},
        {"arguments fill the placeholders",
         true,
         {"MESSAGE_RVQUC4006E", "A_uaf.sys", "5", "8"},
         0,
         "File A_uaf.sys not converted. Version found - 5  Version expected - 8\n"},
        {"label without newline", true, {"KELP_LABEL004"}, 0, "Do you want to create a new file"},
        {"ten arguments are accepted", true, numbered("MESSAGE_RVQUC4003E", 10), 0,
         "Invalid combination of command elements - a0 and a1\n"},
        {"eleven arguments are refused", true, numbered("MESSAGE_RVQUC4003E", 11), 1, ""},
        {"TRACEMSG with the bundle", true, {"TRACEMSG"}, 1, ""},
        {"TRACEMSG without the bundle", false, {"TRACEMSG"}, 1, NO_BUNDLE},
        {"key the bundle lacks", true, {"MESSAGE_RVQUC9999E"}, 1, NO_KEY},
        {"no bundle", false, {"MESSAGE_RVQUC4029E", "x"}, 1, NO_BUNDLE},
        {"arguments are cut to 200 characters",
         true,
         {"MESSAGE_RVQUC4029E", std::string(250, 'z')},
         0,
         "Error opening file -  " + std::string(200, 'z') + "\n"},
    };
    for (const auto& c : cases) {
        // A home per row keeps one case from seeing another's files, and EXPECT lets the remaining
        // rows run after a mismatch.
        vt::temp_home home(c.with_help);
        auto r = echomsg(home, c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

TEST(Echomsg, BundleOfTheHelpVariable)
{
    // This home is made without the help files, so finding the label shows that VELOR_HELP was
    // followed.
    vt::temp_home home(false);
    auto env = home.env();
    env["VELOR_HELP"] = vt::build_home() + "/help";
    auto r = vt::run(vt::build_bin("A_echomsg"), {"KELP_LABEL001"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Delete");
}

TEST(Echomsg, NoInstallationFound)
{
    // An existing configuration file could name an installation, and the open error expected below
    // would not occur.
    if (vt::file_exists(velor_config_path())) GTEST_SKIP() << velor_config_path() << " exists on this machine";
    auto r = vt::run(vt::build_bin("A_echomsg"), {"MESSAGE_RVQUC4029E"}, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(r.status, 4);
    const std::string config = velor_config_path();
    EXPECT_EQ(r.err, "%KELP-F-OPENERR, Error opening file -  " + config +
                         "\n          UNIX errno =  2 - No such file or directory\n" +
                         "%KELP-I-NOHOME, no installation found: set VELOR_HOME to its directory, or name it in " +
                         config + " (VELOR_HOME=directory)\n");
}

// A set-user-id copy run by nobody ignores the VELOR_HOME it is given and
// looks for the configuration file instead.
TEST(Echomsg, SetUserIdRunIgnoresInheritedHome)
{
    if (geteuid() != 0 || !vt::file_exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
    if (vt::file_exists(velor_config_path())) GTEST_SKIP() << velor_config_path() << " exists on this machine";
    vt::temp_home home(true);
    std::string bin = home.file("bin/A_echomsg");
    std::filesystem::copy_file(vt::build_bin("A_echomsg"), bin);
    // User 65534 needs search permission on both directories to reach the copy; without it the
    // program would not start at all.
    ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(home.file("bin").c_str(), 0755), 0);
    ASSERT_EQ(chmod(bin.c_str(), 04755), 0);

    // Both runs get the same user, arguments and environment, so the mode of the file alone
    // accounts for the different results.
    auto as_nobody = [&](const std::string& program) {
        return vt::run("/usr/bin/setpriv",
                       {"--reuid=65534", "--regid=65534", "--clear-groups", program, "MESSAGE_RVQUC4029E", "x"},
                       home.env());
    };
    auto r = as_nobody(bin);
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_NE(r.err.find("Error opening file -  " + std::string(velor_config_path())), std::string::npos) << r.err;

    // The same program without the set-user-id bit uses the home it is given.
    ASSERT_EQ(chmod(bin.c_str(), 0755), 0);
    r = as_nobody(bin);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Error opening file -  x\n");
}

}  // namespace
