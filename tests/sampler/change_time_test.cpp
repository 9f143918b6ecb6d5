// When a reading of a directory proves that it did not change afterwards,
// and the clock that the kernel stamps directory changes with.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "change_time.h"
#include "support.h"

namespace {

TEST(ChangeTime, ReadingInTheGranuleOfTheChangeIsInDoubt)
{
    const struct {
        const char* why;
        timespec changed, read;
        bool doubt;
    } cases[] = {
        {"changed before the reading's granule", {100, 5}, {100, 10}, false},
        {"changed in the reading's granule", {100, 10}, {100, 10}, true},
        {"stamped finer than the coarse clock, just ahead of it", {100, 20}, {100, 10}, true},
        {"just ahead, over a second", {101, 2}, {100, 999999999}, true},
        {"whole seconds, changed in the second of the reading", {100, 0}, {100, 500000000}, true},
        {"whole seconds, changed in the second before", {100, 0}, {101, 1}, false},
        {"the last nanosecond of the second before", {100, 999999999}, {101, 0}, false},
        {"ahead by more than a second: the clock was set back", {102, 5}, {100, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storage_change_in_doubt(c.changed, c.read), c.doubt) << c.why;
        // Read again when the doubt has ended, the same change proves the
        // directory unchanged.
        const timespec ends = storage_doubt_ends(c.changed);
        EXPECT_FALSE(storage_change_in_doubt(c.changed, ends)) << c.why;
        EXPECT_TRUE(storage_time_earlier(c.changed, ends)) << c.why;
    }
    EXPECT_TRUE(storage_time_same(storage_doubt_ends({100, 0}), {101, 0}));
    EXPECT_TRUE(storage_time_same(storage_doubt_ends({100, 999999999}), {101, 0}));
    EXPECT_TRUE(storage_time_same(storage_doubt_ends({100, 5}), {100, 6}));
}

// What the walk relies on: a change made after the clock was read gives
// the directory a change time no earlier than that reading.
TEST(ChangeTime, ChangeAfterTheClockIsStampedNoEarlier)
{
    vt::temp_home home;
    const std::string dir = home.path() + "/d";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    for (int i = 0; i < 2000; ++i) {
        const timespec before = storage_change_clock();
        const std::string name = dir + "/f" + std::to_string(i % 2);
        if (i % 2 == 0)
            vt::write_file(name, "x");
        else
            ASSERT_EQ(rename((dir + "/f0").c_str(), name.c_str()), 0);
        struct stat st;
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        timespec granule = before;
        if (st.st_ctim.tv_nsec == 0) granule.tv_nsec = 0;
        ASSERT_FALSE(storage_time_earlier(st.st_ctim, granule)) << i;
        if (i % 2 == 1) {
            ASSERT_EQ(unlink(name.c_str()), 0);
        }
    }
}

}  // namespace
