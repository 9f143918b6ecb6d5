// Starting programs without a shell: the child's status as a shell shows it,
// redirected output, and the failures a caller must tell from success.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "support.h"
#include "velor/spawn.h"

TEST(Spawn, StatusOfTheChild)
{
    const struct {
        std::vector<std::string> argv;
        int child;  // 0 nothing, 1 refuses its set-up, 2 dies of SIGTERM
        int code;
    } cases[] = {
        {{"true"}, 0, 0},                                            // found in PATH
        {{"/bin/false"}, 0, 1}, {{"/nonexistent/program"}, 0, 127},  // exec fails
        {{"true"}, 1, 127},     {{"true"}, 2, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        velor_spawn_options options;
        options.in_child = [&c] {
            if (c.child == 2) raise(SIGTERM);
            return c.child == 0;
        };
        int status = -1;
        ASSERT_EQ(velor_spawn_wait(c.argv, options, &status), 0) << c.argv[0];
        EXPECT_EQ(velor_exit_code(status), c.code) << c.argv[0];
    }
    errno = 0;
    EXPECT_EQ(velor_spawn({}), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(Spawn, OutputGoesWhereAsked)
{
    vt::temp_home home(false);
    const std::string path = home.path() + "/out";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    velor_spawn_options options;
    options.path = "/bin/echo";
    options.stdout_fd = fd;
    int status = -1;
    ASSERT_EQ(velor_spawn_wait({"echo", "a;", "$HOME", "*"}, options, &status), 0);
    close(fd);
    EXPECT_EQ(velor_exit_code(status), 0);
    EXPECT_EQ(vt::read_file(path), "a; $HOME *\n");
}
