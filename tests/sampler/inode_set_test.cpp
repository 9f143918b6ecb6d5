// The walk's set of counted inodes against a plain set: runs of numbers,
// repeats, number 0, the largest numbers and several devices, through
// every growth of the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include "inode_set.h"

namespace {

TEST(InodeSet, AgreesWithAnOrderedSet)
{
    std::mt19937_64 random(49);
    storage_inode_set set;
    std::set<std::pair<dev_t, ino_t>> expected;
    const auto insert = [&](dev_t dev, ino_t ino) {
        ASSERT_EQ(set.insert(dev, ino), expected.insert({dev, ino}).second) << dev << ":" << ino;
    };
    const ino_t top = std::numeric_limits<ino_t>::max();
    for (const ino_t ino : {ino_t{0}, ino_t{1}, top, top - 1, ino_t{0}, top}) insert(8, ino);
    for (int i = 0; i < 300000; ++i) {
        const dev_t dev = random() % 50 == 0 ? 9 : 8;
        switch (random() % 3) {
        case 0:
            insert(dev, static_cast<ino_t>(i));  // a run, as a fresh file system hands them out
            break;
        case 1:
            insert(dev, static_cast<ino_t>(random() % 1000));  // the same few again and again
            break;
        default: insert(dev, static_cast<ino_t>(random()));
        }
    }
    EXPECT_EQ(set.size(), expected.size());
    for (const auto& [dev, ino] : expected) EXPECT_FALSE(set.insert(dev, ino));
}

}  // namespace
