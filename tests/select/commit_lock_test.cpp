// The selection's locks: one run at a time through a lock file of the
// suite's own (no lock another user can hold, no link followed, a wait that
// says so), and the command lock of a maintained file held from the check
// through the rename of its commit, so that a maintenance command adding a
// row meanwhile waits and is kept.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "select_home.h"
#include "support.h"
#include "velor/uaf.h"

namespace {

const std::vector<std::string> add_accounts = {"select", "/add_accounts", "/since=01-Mar-2005", "/before=02-Mar-2005"};

// A run of A_tally started in a child process, its outputs in files.
struct started_run {
    pid_t pid = -1;
    std::string err;
};

// held: a descriptor of this process that the run must not inherit (the
// fork's copy would hold this process's lock).
started_run start_tally(const sh::select_home& h, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env, int held = -1)
{
    started_run run;
    run.err = h.data("tally.err");
    const std::string out = h.data("tally.out");
    run.pid = vt::start_child([&] {
        if (held >= 0) ::close(held);
        return vt::run_to_files(vt::build_bin("A_tally"), args, env, out, run.err).status;
    });
    return run;
}

// The run's exit status, or -1 when it has not ended within seconds (it is
// killed then).
int finish_within(const started_run& run, int seconds)
{
    for (int i = 0; i < seconds * 50; ++i) {
        int status = 0;
        if (::waitpid(run.pid, &status, WNOHANG) == run.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ::usleep(20000);
    }
    ::kill(run.pid, SIGKILL);
    vt::wait_child(run.pid);
    return -1;
}

bool wait_for_text(const std::string& file, const std::string& text, int seconds)
{
    for (int i = 0; i < seconds * 50; ++i) {
        if (vt::read_file(file).find(text) != std::string::npos) return true;
        ::usleep(20000);
    }
    return false;
}

// Whether another process holds a write lock on path.
bool write_locked_by_another(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type == F_WRLCK;
    ::close(fd);
    return held;
}

std::vector<uaf_record> uaf_records(const std::string& path)
{
    std::vector<uaf_record> out;
    const int fd = ::open(path.c_str(), O_RDONLY);
    uaf_record r{};
    while (fd >= 0 && velor_read_uaf(fd, &r) == VELOR_ER_NORMAL) {
        out.push_back(r);
        r = uaf_record{};
    }
    if (fd >= 0) ::close(fd);
    return out;
}

bool has_project(const std::vector<uaf_record>& recs, const char* name)
{
    for (const uaf_record& r : recs)
        if (r.project[0] != '\0' && std::strcmp(r.project, name) == 0) return true;
    return false;
}

TEST(SelectLocks, ALockOnTheDataDirectoryStopsNoRun)
{
    sh::select_home h(sh::options(sh::worked_example_lines()));
    // Any local user may open the data directory and lock it.
    const int dir = ::open(h.home().data().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    ASSERT_EQ(::flock(dir, LOCK_SH), 0);
    const started_run run =
        start_tally(h, {"select", "/since=01-Mar-2005", "/before=02-Mar-2005"}, h.home().env(), dir);
    EXPECT_EQ(finish_within(run, 30), 1) << vt::read_file(run.err);
    ::close(dir);
}

TEST(SelectLocks, ASecondRunWaitsForTheRunLockAndSaysSo)
{
    sh::select_home h(sh::options(sh::worked_example_lines()));
    const std::string lock_file = h.data("A_tally.lock");
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const started_run run = start_tally(h, {"select", "/since=01-Mar-2005", "/before=02-Mar-2005"}, h.home().env(), fd);
    EXPECT_TRUE(wait_for_text(run.err, "waiting for another process to release the lock (A_tally.lock)", 20))
        << vt::read_file(run.err);
    EXPECT_FALSE(vt::file_exists(h.data("A_stat.sys"))) << "it went on under a held lock";
    ::close(fd);
    EXPECT_EQ(finish_within(run, 30), 1) << vt::read_file(run.err);
    EXPECT_TRUE(vt::file_exists(h.data("A_stat.sys")));
}

TEST(SelectLocks, ALinkPlantedAtTheLockFileIsRefused)
{
    sh::select_home h(sh::options(sh::worked_example_lines()));
    ASSERT_EQ(::symlink(h.data("planted").c_str(), h.data("A_tally.lock").c_str()), 0);
    const vt::run_result r = h.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    EXPECT_NE(r.status, 1);
    EXPECT_NE(r.err.find("Error locking file - A_tally.lock"), std::string::npos) << r.err;
    EXPECT_FALSE(vt::file_exists(h.data("planted"))) << "the run made the file the link points at";
    EXPECT_FALSE(vt::file_exists(h.data("A_stat.sys")));
}

// SELECT /ADD_ACCOUNTS replaces A_uaf.sys with its copy that holds the
// accounts it added. An A_permit ADD that comes between the selection's
// check of the file and its rename waits for the rename, then adds to the
// new file: both the selection's accounts and A_permit's are kept.
TEST(SelectLocks, AnAddDuringTheCommitOfAddedAccountsWaitsAndIsKept)
{
    sh::select_home h(sh::options(sh::worked_example_lines()));
    const std::string permit = vt::build_bin("A_permit");
    // The validation file A_permit keeps beside the authorization file.
    const vt::run_result made = vt::run(permit, {"ident"}, h.home().env(), "y\n");
    ASSERT_EQ(made.status, 1) << made;

    std::map<std::string, std::string> env = h.home().env();
    env["VELOR_TEST_COMMIT_PAUSE_MS"] = "2500";
    const started_run run = start_tally(h, add_accounts, env);
    bool locked = false;
    for (int i = 0; i < 1000 && !locked; ++i) {
        locked = write_locked_by_another(h.data("A_uaf.sys"));
        if (!locked) ::usleep(10000);
    }
    ASSERT_TRUE(locked) << "the selection never held the lock of A_uaf.sys\n" << vt::read_file(run.err);
    const auto start = std::chrono::steady_clock::now();
    const vt::run_result added = vt::run(permit, {"add", "/project", "zlate"}, h.home().env());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(added.status, 1) << added;
    EXPECT_NE(added.err.find("waiting for another process to release the lock (A_uaf.sys)"), std::string::npos)
        << added.err;
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    EXPECT_EQ(finish_within(run, 30), 1) << vt::read_file(run.err);

    const std::vector<uaf_record> recs = uaf_records(h.data("A_uaf.sys"));
    EXPECT_TRUE(has_project(recs, "zlate")) << "A_permit's ADD was lost";
    EXPECT_TRUE(has_project(recs, "alice")) << "the selection's accounts were lost";
}

}  // namespace
