// The user look-up the sampler names owners with carries the full name
// apart from the login shell.
#include <gtest/gtest.h>

#include <pwd.h>

#include "velor/name_lookup.h"

TEST(SamplerNames, UserEntryCarriesTheFullName)
{
    const passwd* root = getpwuid(0);
    ASSERT_NE(root, nullptr);
    const velor_user_node* u = velor_lookup_user(0);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->full_name, root->pw_gecos);
    EXPECT_STREQ(u->shell, root->pw_shell);
}
