// Two selection runs started together on a fresh data directory: each finds
// the map, statistics, audit and capacity files missing, and one of them
// may create a file between the other's failed open and its own creation.
// Both must succeed, and neither run's usage may be lost.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "select_home.h"
#include "support.h"

namespace {

TEST(FirstRunRace, TwoRunsOnAFreshDataDirectoryBothSucceed)
{
    const std::vector<std::string> day1 = {"select", "/audit", "/capacity", "/since=01-Mar-2005",
                                           "/before=02-Mar-2005"};
    const std::vector<std::string> day2 = {"select", "/audit", "/capacity", "/since=02-Mar-2005",
                                           "/before=03-Mar-2005"};
    for (int attempt = 0; attempt < 30; ++attempt) {
        SCOPED_TRACE(attempt);
        sh::select_home h(sh::options(sh::worked_example_lines()));
        h.write_acc("acc_0302", {sh::login("20050302090000", "dave", "pts/2"),
                                 sh::process("20050302091000", "502", "dave", "pts/2", "60"),
                                 sh::logout("20050302093000", "dave", "pts/2")});
        // Each run is started in its own child and both are released at once.
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> runs;
        for (const auto* args : {&day1, &day2}) {
            runs.push_back(vt::start_child([&h, &go, args] {
                close(go[1]);
                char c;
                if (read(go[0], &c, 1) < 0) return 90;
                const vt::run_result r = h.run(*args);
                if (r.status != 1) std::fprintf(stderr, "%s\n", r.err.c_str());
                return r.status;
            }));
        }
        close(go[0]);
        close(go[1]);  // both children read end of file: go
        for (const pid_t pid : runs) EXPECT_EQ(vt::wait_child(pid), 1);

        const std::vector<statistics_record> recs = h.stats();
        bool alice = false;
        bool dave = false;
        for (const statistics_record& r : recs) {
            alice = alice || std::strcmp(r.user, "alice") == 0;
            dave = dave || std::strcmp(r.user, "dave") == 0;
        }
        EXPECT_TRUE(alice && dave) << "usage of a run was lost";
        for (const char* name : {"A_queuemap.sys", "A_odb_user.sys", "A_odb_base.sys", "A_app_id.sys", "A_term_par.sys",
                                 "A_audit.dat", "A_cap.sys"})
            EXPECT_TRUE(vt::file_exists(h.data(name))) << name;
        if (HasFailure()) break;
    }
}

}  // namespace
