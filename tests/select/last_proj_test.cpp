/*
 * Adds project choices with their stamps to a tree keyed by user name and checks which one a
 * search for a user and a time returns; an empty string means none was found.
 */
#include <gtest/gtest.h>

#include <string>
#include "select_last_proj.h"
#include "select_messages.h"

namespace {

// A choice holds from its own stamp, inclusive, until the user's next one: alice has P1 from
// 08:00:00 to 11:59:59 and P2 from 12:00:00 with no end.
TEST(LastProject, SearchByStamp)
{
    last_proj_tree tree;
    ASSERT_EQ(select_add_last_proj(tree, "alice", "P1", "20050905080000"), SELECT_ER_NORMAL);
    ASSERT_EQ(select_add_last_proj(tree, "bob", "B1", "20050905060000"), SELECT_ER_NORMAL);
    ASSERT_EQ(select_add_last_proj(tree, "alice", "P2", "20050905120000"), SELECT_ER_NORMAL);
    const struct {
        const char* user;
        const char* stamp;
        const char* project;
    } cases[] = {
        {"alice", "20050905075959", ""},   {"alice", "20050905080000", "P1"}, {"alice", "20050905115959", "P1"},
        {"alice", "20050905120000", "P2"}, {"alice", "20061231235959", "P2"}, {"bob", "20050905070000", "B1"},
        {"carol", "20050905120000", ""},   {"ALICE", "20050905120000", ""},  // names compare exactly
    };
    for (const auto& c : cases)
        EXPECT_EQ(select_find_last_proj(tree, c.user, c.stamp), c.project) << c.user << " " << c.stamp;
}

TEST(LastProject, EqualStampsTheLaterAddedWins)
{
    last_proj_tree tree;
    select_add_last_proj(tree, "u", "first", "20050905080000");
    select_add_last_proj(tree, "u", "second", "20050905080000");
    EXPECT_EQ(select_find_last_proj(tree, "u", "20050905080000"), "second");
}

// The search at 10:00 comes after P9 was chosen at 09:00, yet the empty first choice decides the
// answer.
TEST(LastProject, EmptyFirstChoiceHidesLaterOnes)
{
    last_proj_tree tree;
    select_add_last_proj(tree, "u", "", "20050905080000");
    select_add_last_proj(tree, "u", "P9", "20050905090000");
    EXPECT_EQ(select_find_last_proj(tree, "u", "20050905100000"), "");
}

// Both users, of 40 and 41 characters, are cut to the same 32 and share one entry. The search cuts
// its name too, and the project comes back with 96 of its 120 characters.
TEST(LastProject, LongNamesAreCutBeforeTheyAreCompared)
{
    last_proj_tree tree;
    const std::string long_user(40, 'x');
    const std::string long_project(120, 'p');
    select_add_last_proj(tree, long_user, "A", "20050905080000");
    select_add_last_proj(tree, long_user + "y", long_project, "20050905090000");
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree.begin()->first.size(), 32u);
    EXPECT_EQ(select_find_last_proj(tree, long_user, "20050905093000"), std::string(96, 'p'));
}

// The tree can be filled again after it was freed, and a search in a freed tree finds nothing.
TEST(LastProject, FreeEmptiesAndAnEmptyTreeFreesQuietly)
{
    last_proj_tree tree;
    select_free_last_proj(tree);
    EXPECT_TRUE(tree.empty());
    select_add_last_proj(tree, "u", "P", "20050905080000");
    select_free_last_proj(tree);
    EXPECT_TRUE(tree.empty());
    EXPECT_EQ(select_find_last_proj(tree, "u", "20050905080000"), "");
}

}  // namespace
