#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "support.h"
#include "velor/datafile.h"
#include "velor/password.h"
#include "velor/uaf.h"

namespace {

TEST(ProjectPassword, RightPassesWrongFails)
{
    char field[VELOR_PASSWORD_FIELD];
    ASSERT_EQ(velor_password_set(field, sizeof field, "open sesame"), VELOR_ER_NORMAL);
    const std::string stored(field);
    EXPECT_EQ(stored.size(), VELOR_PASSWORD_FIELD - 1);
    EXPECT_EQ(stored.find(' '), std::string::npos);  // the field is read up to its first blank
    EXPECT_TRUE(velor_password_is_hashed(field));
    EXPECT_TRUE(velor_password_check(field, "open sesame"));
    for (const char* wrong : {"open sesamE", "open sesame ", "", "open", stored.c_str()})
        EXPECT_FALSE(velor_password_check(field, wrong)) << wrong;

    // Salted: the same password never gives the same field twice.
    char again[VELOR_PASSWORD_FIELD];
    ASSERT_EQ(velor_password_set(again, sizeof again, "open sesame"), VELOR_ER_NORMAL);
    EXPECT_NE(std::string(again), stored);
    EXPECT_TRUE(velor_password_check(again, "open sesame"));

    // A damaged hash passes nothing.
    field[10] = field[10] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(velor_password_check(field, "open sesame"));
}

TEST(ProjectPassword, OlderClearValuesAreStillAccepted)
{
    struct legacy_case {
        const char* field;
        const char* typed;
        bool passes;
    } cases[] = {
        {"secret", "secret", true},
        {"secret", "secre", false},
        {"secret", "secrets", false},
        {"secret", "SECRET", false},
        {"", "", true},
        {"", "x", false},
        {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef", true},
        {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdefX", false},
    };
    for (const auto& c : cases) {
        char field[VELOR_PASSWORD_FIELD] = {};
        std::strncpy(field, c.field, sizeof field - 1);
        EXPECT_FALSE(velor_password_is_hashed(field));
        EXPECT_EQ(velor_password_check(field, c.typed), c.passes) << c.field << " / " << c.typed;
    }
}

TEST(ProjectPassword, NoClearPasswordReachesTheAuthorizationFile)
{
    vt::temp_home home(false);
    const std::string path = home.data() + "/A_uaf.sys";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    uaf_project_record p;
    velor_new_default_project(&p, "root", 0);
    ASSERT_EQ(velor_password_set(p.password, sizeof p.password, "Tr0ub4dor&3"), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_write_uaf(fd, &p, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    EXPECT_EQ(vt::read_file(path).find("Tr0ub4dor"), std::string::npos);

    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    uaf_project_record r{};
    ASSERT_EQ(velor_read_uaf(fd, &r), VELOR_ER_NORMAL);
    EXPECT_TRUE(velor_password_check(r.password, "Tr0ub4dor&3"));
    EXPECT_FALSE(velor_password_check(r.password, "Tr0ub4dor&4"));
    ::close(fd);

    // An empty password leaves the field empty.
    ASSERT_EQ(velor_password_set(p.password, sizeof p.password, ""), VELOR_ER_NORMAL);
    EXPECT_STREQ(p.password, "");
}

}  // namespace
