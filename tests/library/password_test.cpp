#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

#include "support.h"
#include "velor/command.h"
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

int dumpable() { return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0); }

TEST(NoCoreDumps, OffWhileAGuardLivesAndBackAfterTheLast)
{
    const vt::run_result r = vt::in_child([] {
        if (dumpable() != 1) return 10;
        {
            const velor_no_core_dumps outer;
            if (dumpable() != 0) return 11;
            {
                const velor_no_core_dumps inner;
                if (dumpable() != 0) return 12;
            }
            if (dumpable() != 0) return 13;  // the outer guard still holds a password
        }
        if (dumpable() != 1) return 14;
        // A process that was not dumpable before stays so.
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        {
            const velor_no_core_dumps guard;
        }
        return dumpable() == 0 ? 0 : 15;
    });
    EXPECT_EQ(r.status, 0) << r;
}

// Whether a process asking with the library's prompt (secret or not) makes
// a core when SIGQUIT ends it at the prompt. The prompt runs on a terminal
// in a directory of its own, with no limit on the core's size.
bool core_at_prompt(const std::string& dir, int no_echo)
{
    return vt::core_when_quit_at(dir, "Password:", [no_echo] {
        char answer[64];
        (void)velor_get_input("Password:", answer, sizeof answer, no_echo);
        // The answer came: the caller's own guard is gone, dumps are back.
        _exit(dumpable() == 1 ? 0 : 91);
    });
}

TEST(NoCoreDumps, ThePasswordPromptMakesNoCoreAndGivesDumpsBackAfterTheAnswer)
{
    vt::temp_home home;
    if (!core_at_prompt(home.path(), 0)) GTEST_SKIP() << "this system makes no core of a plain prompt";
    EXPECT_FALSE(core_at_prompt(home.path(), 1)) << "a core taken at the password prompt";

    const vt::run_result r = vt::in_child([] {
        int fds[2];
        if (pipe(fds) != 0 || write(fds[1], "hush\n", 5) != 5) return 20;
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        char answer[64];
        if (velor_get_input("Password:", answer, sizeof answer, 1) != VELOR_ER_NORMAL) return 21;
        return dumpable() == 1 ? 0 : 22;
    });
    EXPECT_EQ(r.status, 0) << "dumps are back once the prompt returned: " << r;
}

}  // namespace
