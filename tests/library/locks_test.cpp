// The file layer's locks: every wait that lasts says once which file it
// waits for, a lock taken inside another of this process neither weakens
// nor drops it, and a run lock is only ever taken on a lock file of the
// suite's own.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "data_dir_fixture.h"
#include "lock_probe.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/file_life.h"

namespace {

// The start of the notice; the tests add the file name and the closing bracket. Searching for this
// part alone finds a notice about any file.
const std::string waiting = "waiting for another process to release the lock (";

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // Moves on by one character after a hit, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Another process that holds a lock on path (a whole-file fcntl lock of
// type, or with type 0 an flock) for hold_ms, started once it holds it.
// -1 when it could not take it.
pid_t hold(const std::string& path, short type, int hold_ms)
{
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t holder = vt::start_child([&] {
        ::close(ready[0]);
        // Opened in the child, so the lock is the child's own. Nothing unlocks it; it goes when
        // the process ends after its sleep.
        const int fd = ::open(path.c_str(), O_RDWR);
        // Start and length stay zero, and a length of zero reaches to the end of the file, however
        // far it grows.
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        const bool locked = fd >= 0 && (type == 0 ? ::flock(fd, LOCK_EX) == 0 : ::fcntl(fd, F_SETLKW, &fl) == 0);
        // Sent only after the locking call has returned, so the answer tells the caller that the
        // lock is in place.
        const char said = locked ? 'y' : 'n';
        (void)!::write(ready[1], &said, 1);
        ::usleep(static_cast<useconds_t>(hold_ms) * 1000);
        return locked ? 0 : 1;
    });
    ::close(ready[1]);
    char said = 'n';
    // If the child dies before answering, the pipe has no writer left, because the parent has
    // closed its own end. The read then returns 0 instead of blocking, and the result is -1.
    const bool ok = ::read(ready[0], &said, 1) == 1 && said == 'y';
    ::close(ready[0]);
    return ok ? holder : -1;
}

class Locks : public data_dir::data_dir_test {
protected:
    void SetUp() override
    {
        data_dir_test::SetUp();
        // The takers' descriptors and the one in hold are opened without O_CREAT, so the file must
        // exist before a test starts.
        vt::write_file(file("A_uaf.sys"), "0800 a record\n");
    }
};

// One taker of a lock on A_uaf.sys, in a child process; 0 when it got it.
struct taker {
    const char* what;
    std::function<int(int fd)> take;
};

// A test below picks rows by position (0, 1, 2 and 4), so inserting or moving a row changes what
// that test covers.
const taker takers[] = {
    {"command lock",
     [](int fd) {
         velor_file_lock lock;
         return lock.take(&fd, VELOR_FID_UAF) == VELOR_ER_NORMAL ? 0 : 1;
     }},
    {"listing's shared lock",
     [](int fd) {
         velor_file_lock lock;
         return lock.take_shared(&fd, VELOR_FID_UAF) == VELOR_ER_NORMAL ? 0 : 1;
     }},
    {"record lock",
     [](int fd) {
         return velor_write_locked(fd, "0800 more\n", VELOR_MODE_APPEND, "A_uaf.sys", true) == VELOR_ER_NORMAL ? 0 : 1;
     }},
    {"step lock", [](int fd) { return velor_step_lock(fd).take() ? 0 : 1; }},
    {"reader's lock", [](int fd) { return velor_read_lock(fd, "A_uaf.sys").take() == VELOR_ER_NORMAL ? 0 : 1; }},
};

TEST_F(Locks, EveryWaitThatLastsNamesTheFileOnceThenGoesOn)
{
    for (const taker& t : takers) {
        SCOPED_TRACE(t.what);
        const pid_t holder = hold(file("A_uaf.sys"), F_WRLCK, 1800);
        ASSERT_GT(holder, 0);
        // The clock starts after the holder has reported its lock, so part of the 1800 ms may
        // already be gone; the lower bound of 1500 ms leaves room for that.
        const auto start = std::chrono::steady_clock::now();
        // The taker needs a process of its own: fcntl locks do not conflict within one process,
        // and its error output is counted below.
        const vt::run_result r = vt::in_child([&] {
            const int fd = ::open(file("A_uaf.sys").c_str(), O_RDWR);
            return t.take(fd);
        });
        // Taken before wait_child, so that only the taker's own waiting is measured.
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(vt::wait_child(holder), 0);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count_of(r.err, waiting + "A_uaf.sys)"), 1u) << r.err;
        EXPECT_GE(waited, std::chrono::milliseconds(1500)) << "it did not wait for the holder";
    }
}

TEST_F(Locks, AShortWaitAndASharedLockSayNothing)
{
    struct row {
        short held;
        const taker& waiter;
        int hold_ms;
    };
    const row rows[] = {
        {F_WRLCK, takers[0], 300},  // released within the quiet second
        {F_WRLCK, takers[2], 300},
        {F_RDLCK, takers[4], 2500},  // readers share
        {F_RDLCK, takers[1], 2500},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.waiter.what);
        const pid_t holder = hold(file("A_uaf.sys"), w.held, w.hold_ms);
        ASSERT_GT(holder, 0);
        const vt::run_result r = vt::in_child([&] {
            const int fd = ::open(file("A_uaf.sys").c_str(), O_RDWR);
            return w.waiter.take(fd);
        });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find(waiting), std::string::npos) << r.err;
        EXPECT_EQ(vt::wait_child(holder), 0);
    }
}

using vt::others_may_take;

// A process's fcntl locks do not nest: a new request replaces the old lock on the same bytes, and
// a single unlock drops it. An inner lock therefore has to know of the outer one, which is tried
// here under a command lock and then under a read lock.
TEST_F(Locks, ALockInsideAnotherNeitherWeakensNorDropsIt)
{
    const std::string path = file("A_uaf.sys");
    // Closing any descriptor of a file drops the process's fcntl locks on it, so this one stays
    // open through all the steps.
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    {
        velor_file_lock command;
        ASSERT_EQ(command.take(&fd, VELOR_FID_UAF), VELOR_ER_NORMAL);
        {
            velor_read_lock reading(fd, "A_uaf.sys");
            ASSERT_EQ(reading.take(), VELOR_ER_NORMAL);
            EXPECT_EQ(others_may_take(path), '-') << "a read converted the command's lock";
        }
        ASSERT_EQ(velor_write_locked(fd, "0800 more\n", VELOR_MODE_APPEND, "A_uaf.sys", true), VELOR_ER_NORMAL);
        EXPECT_EQ(others_may_take(path), '-') << "the record write dropped the command's lock";
    }
    // The command lock must end with its scope, or the second half would measure what was left of
    // it.
    EXPECT_EQ(others_may_take(path), 'w');
    {
        velor_read_lock reading(fd, "A_uaf.sys");
        ASSERT_EQ(reading.take(), VELOR_ER_NORMAL);
        // Others may still share the file but not write it. The record write that follows must
        // leave exactly this state, neither '-' nor 'w'.
        EXPECT_EQ(others_may_take(path), 'r');
        ASSERT_EQ(velor_write_locked(fd, "0800 more\n", VELOR_MODE_APPEND, "A_uaf.sys", true), VELOR_ER_NORMAL);
        EXPECT_EQ(others_may_take(path), 'r') << "the write under the read lock left it otherwise";
    }
    EXPECT_EQ(others_may_take(path), 'w');
    ::close(fd);
}

class RunLock : public data_dir::data_dir_test {
protected:
    status_code take(velor_run_lock& lock)
    {
        velor_run_lock_plan plan;
        // Only the name is set; the other settings of the plan keep their defaults.
        plan.name = "A_probe.lock";
        return lock.take(plan);
    }
};

TEST_F(RunLock, IsMadeBySuiteOnlyAndNeverThroughALink)
{
    const std::string path = file("A_probe.lock");
    {
        velor_run_lock lock;
        ASSERT_EQ(take(lock), VELOR_ER_NORMAL);
        struct stat st {};
        // lstat does not follow a link, so the check for a regular file is about the name itself
        // and not about a target.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask strips the file type but keeps setuid, setgid and sticky beside the
        // permissions, so none of those may be set either.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    // One that others could open is closed to them first.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    {
        velor_run_lock lock;
        ASSERT_EQ(take(lock), VELOR_ER_NORMAL);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    // A second name of it (a link planted to another file) is refused.
    ASSERT_EQ(::link(path.c_str(), file("other").c_str()), 0);
    {
        velor_run_lock lock;
        testing::internal::CaptureStderr();
        // The hard link raises the link count to two, while type and mode are still those of a
        // proper lock file; the second name alone has to cause the refusal.
        EXPECT_EQ(take(lock), VELOR_ER_LOCKERR);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("A_probe.lock"), std::string::npos);
        EXPECT_FALSE(lock.held());
    }
    // symlink fails on a name that exists, so the old file has to give way first.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // A symbolic link is refused, and nothing is created where it points.
    ASSERT_EQ(::symlink(file("planted").c_str(), path.c_str()), 0);
    {
        velor_run_lock lock;
        testing::internal::CaptureStderr();
        EXPECT_EQ(take(lock), VELOR_ER_LOCKERR);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Error locking file - A_probe.lock"), std::string::npos) << err;
        // Creating through a dangling link would make its target, so the missing target shows that
        // the link was not followed.
        EXPECT_FALSE(vt::file_exists(file("planted")));
    }
}

TEST_F(RunLock, ASecondRunWaitsSayingSo)
{
    const std::string path = file("A_probe.lock");
    {
        // Creates the file, which hold opens without O_CREAT. This lock must end with the block:
        // otherwise the holder would wait for this process while this process waits for the
        // holder's answer on the pipe.
        velor_run_lock lock;
        ASSERT_EQ(take(lock), VELOR_ER_NORMAL);
    }
    const pid_t holder = hold(path, 0, 1800);
    ASSERT_GT(holder, 0);
    const vt::run_result r = vt::in_child([&] {
        velor_run_lock lock;
        return take(lock) == VELOR_ER_NORMAL ? 0 : 1;
    });
    EXPECT_EQ(vt::wait_child(holder), 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, waiting + "A_probe.lock)"), 1u) << r.err;
}

}  // namespace
