// Every program run where no installation can be found (no VELOR_HOME and no
// configuration file) names the configuration file it could not open, once,
// says which of the two to set, and ends at once with exit status 4.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "velor/env.h"

namespace {

TEST(NoInstallation, EveryProgramNamesTheConfigurationFileAndEndsWithFour)
{
    if (vt::file_exists(velor_config_path())) GTEST_SKIP() << velor_config_path() << " exists on this machine";
    struct row {
        const char* program;
        std::vector<std::string> args;
    };
    const row rows[] = {
        {"A_tally", {}},    {"A_convert", {}},
        {"A_digest", {}},   {"A_combine", {}},
        {"A_permit", {}},   {"A_tariff", {}},
        {"A_config", {}},   {"A_probe", {}},
        {"MV_diskuse", {}}, {"A_pidtab", {}},
        {"A_stordump", {}}, {"A_signon", {}},
        {"A_change", {}},   {"A_echomsg", {"MESSAGE_RVQUC4029E"}},
    };
    // ... and says what an operator sets to find the installation.
    const std::string config = velor_config_path();
    const std::string err = "%KELP-F-OPENERR, Error opening file -  " + config +
                            "\n          UNIX errno =  2 - No such file or directory\n" +
                            "%KELP-I-NOHOME, no installation found: set VELOR_HOME to its directory, or name it in " +
                            config + " (VELOR_HOME=directory)\n";
    for (const row& r : rows) {
        SCOPED_TRACE(r.program);
        const vt::run_result got = vt::run(vt::build_bin(r.program), r.args, {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(got.status, 4);
        EXPECT_EQ(got.out, "INFO: unable to load resource bundle\n");
        EXPECT_EQ(got.err, err);
    }
}

}  // namespace
