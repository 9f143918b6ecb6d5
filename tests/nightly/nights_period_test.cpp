// Four nights of a billing period on a Debian host, each run by cron's
// line at 01:30 with the files the host has then: every night's bill is
// the period so far, user by user as the host's own tools count it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "host_nights.h"

namespace {

bool host_tools_installed() { return ::access("/usr/sbin/sa", X_OK) == 0 && ::access("/usr/bin/ac", X_OK) == 0; }

// Usage across one and two midnights, a login still open at the run (its
// part up to its last process tonight, the whole of it after its logout),
// a reboot under a console login, su chains, names of 9 to 32 characters
// and a uid without a name: after each night, every user's connect hours
// and processor minutes equal `ac -p` and `sa -m` over the period's raw
// records up to the run.
TEST(Nights, EachNightBillsThePeriodSoFarAsTheHostsToolsCountIt)
{
    if (!host_tools_installed()) GTEST_SKIP() << "the acct package is not installed";
    nights::host_site h;
    ASSERT_FALSE(HasFailure());
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("night of " + nights::job_day(n));
        const vt::run_result r = h.night(n);
        EXPECT_LE(r.status, 1) << r << h.site.job_log();
        for (const char* listing : {"charges_", "capacity_"})
            EXPECT_TRUE(vt::file_exists(h.site.home.file("log/" + (listing + nights::job_day(n)) + ".lis")))
                << listing << "\n"
                << h.site.job_log();
        EXPECT_EQ(h.against_host_tools(n), "") << h.site.job_log();
    }
}

}  // namespace
