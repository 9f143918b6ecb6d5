// A maintenance command's locks: held through its verb, shared for a
// listing, let go while it asks and taken again after; a program of one
// file locks it as the file lock alone did; and a record the writer lost
// fails the command when the program says so.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>

#include "command_locks.h"
#include "fixtures.h"
#include "lock_probe.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/file_life.h"

namespace {

using vt::others_may_take;

// The two files of the commands below; a handler sees them through these.
int uaf_fd = -1;
int tariff_fd = -1;
std::string uaf_path;
std::string tariff_path;
std::string seen;  // what others could take, at each step of a handler

constexpr velor_command_locks::file probe_files[] = {{&tariff_fd, VELOR_FID_TARIFF}, {&uaf_fd, VELOR_FID_UAF}};
constexpr velor_lock_plan probe_locks{probe_files};

void note() { seen += std::string(1, others_may_take(uaf_path)) + others_may_take(tariff_path) + " "; }

status_code ask_once()
{
    note();
    const status_code said = velor_ask_unlocked([] {
        note();
        return VELOR_ER_SAIDYES;
    });
    note();
    return said;
}

class CommandLocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        vt::use_home(home);
        vt::write_uaf({});
        vt::write_tariff({});
        uaf_path = home.data() + "/A_uaf.sys";
        tariff_path = home.data() + "/A_tariff.sys";
        ASSERT_EQ(velor_open_fd(&uaf_fd, O_RDWR, 0, nullptr, VELOR_FID_UAF), VELOR_ER_NORMAL);
        ASSERT_EQ(velor_open_fd(&tariff_fd, O_RDWR, 0, nullptr, VELOR_FID_TARIFF), VELOR_ER_NORMAL);
        seen.clear();
    }
    void TearDown() override
    {
        for (int* fd : {&uaf_fd, &tariff_fd})
            if (*fd >= 0) ::close(std::exchange(*fd, -1));
    }

    vt::temp_home home{false};
};

TEST_F(CommandLocks, HeldThroughTheVerbAndLetGoWhileItAsks)
{
    // Each step: before the question, while it waits, after it.
    const unsigned let_go = velor_locks_let_go();
    EXPECT_EQ((velor_locked<probe_locks, ask_once>()), VELOR_ER_SAIDYES);
    EXPECT_EQ(seen, "-- ww -- ");
    EXPECT_EQ(velor_locks_let_go(), let_go + 1);
    seen.clear();
    EXPECT_EQ((velor_shared_locked<probe_locks, ask_once>()), VELOR_ER_SAIDYES);
    EXPECT_EQ(seen, "rr ww rr ");
    EXPECT_EQ(velor_locks_let_go(), let_go + 2);
    note();
    EXPECT_EQ(seen, "rr ww rr ww ") << "the command's end kept a lock";
    // A question asked outside a command only asks.
    seen.clear();
    EXPECT_EQ(ask_once(), VELOR_ER_SAIDYES);
    EXPECT_EQ(seen, "ww ww ww ");
    EXPECT_EQ(velor_locks_let_go(), let_go + 2);
}

// A program of one file (the rate program) goes through the same road as
// the others and must lock, fail and say so exactly as the file lock alone
// does, a descriptor that an earlier command lost included.
TEST_F(CommandLocks, OneFileLocksAsTheFileLockAlone)
{
    struct row {
        const char* what;
        std::function<void()> make;
        bool descriptor_lost;
    };
    const std::string tariff = home.data() + "/A_tariff.sys";
    const std::string before = vt::read_file(tariff);
    const row rows[] = {
        {"as it is", [&] { vt::write_file(tariff, before); }, false},
        {"lost by an earlier command", [&] { vt::write_file(tariff, before); }, true},
        {"replaced by a file of no version", [&] { vt::write_file(tariff + ".new", "spoiled\n"); }, false},
        {"removed", [&] { ::unlink(tariff.c_str()); }, false},
        {"lost and removed", [&] { ::unlink(tariff.c_str()); }, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto lock_with = [&](bool alone) {
            return vt::in_child([&] {
                r.make();
                if (vt::file_exists(tariff + ".new")) ::rename((tariff + ".new").c_str(), tariff.c_str());
                if (r.descriptor_lost) ::close(std::exchange(tariff_fd, -1));
                static const velor_command_locks::file one[] = {{&tariff_fd, VELOR_FID_TARIFF, true}};
                static const velor_lock_plan plan{one};
                status_code st;
                if (alone) {
                    velor_file_lock lock;
                    st = lock.take(&tariff_fd, VELOR_FID_TARIFF);
                } else {
                    st = velor_run_locked(plan, velor_lock_kind::exclusive, [] { return VELOR_ER_NORMAL; });
                }
                std::printf("fd %s\n", tariff_fd >= 0 ? "open" : "closed");
                return static_cast<int>(st & 0xff);
            });
        };
        const vt::run_result alone = lock_with(true);
        const vt::run_result through = lock_with(false);
        EXPECT_EQ(through.status, alone.status);
        EXPECT_EQ(through.out, alone.out);
        EXPECT_EQ(through.err, alone.err);
        vt::write_file(tariff, before);
    }
}

TEST_F(CommandLocks, AFileNotOpenIsPassedOverUnlessItIsOpenedAgain)
{
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "opened again" : "passed over");
        const vt::run_result r = vt::in_child([&] {
            ::close(std::exchange(uaf_fd, -1));
            const velor_command_locks::file files[] = {{&tariff_fd, VELOR_FID_TARIFF},
                                                       {&uaf_fd, VELOR_FID_UAF, reopen}};
            velor_command_locks locks;
            if (locks.take(files) != VELOR_ER_NORMAL) return 9;
            std::printf("%c%c", others_may_take(uaf_path), others_may_take(tariff_path));
            return uaf_fd >= 0 ? 1 : 0;
        });
        EXPECT_EQ(r.status, reopen ? 1 : 0) << r;
        EXPECT_EQ(r.out, reopen ? "--" : "w-");
    }
}

status_code lose_a_record()
{
    const int fd = ::open(tariff_path.c_str(), O_RDONLY);
    const status_code st = velor_write_locked(fd, "a record\n", VELOR_MODE_APPEND, "A_tariff.sys", false);
    ::close(fd);
    // The handler itself reports success: only the count of lost records
    // tells.
    return st == VELOR_ER_NORMAL ? VELOR_ER_LOCKERR : VELOR_ER_NORMAL;
}

TEST_F(CommandLocks, ARecordTheWriterLostFailsTheCommandWhenThePlanSaysSo)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "fails" : "handler's status");
        const vt::run_result r = vt::in_child([&] {
            static velor_lock_plan plan{probe_files};
            plan.failed_write_fails = fails;
            const status_code st = velor_run_locked(plan, velor_lock_kind::exclusive, lose_a_record);
            return st == VELOR_ER_WRITEERR ? 2 : (st == VELOR_ER_NORMAL ? 1 : 3);
        });
        EXPECT_EQ(r.status, fails ? 2 : 1) << r;
        EXPECT_EQ(r.err.find("WRITEERR") != std::string::npos, fails) << r;
        EXPECT_EQ(r.err.find("A_tariff.sys") != std::string::npos, fails) << r;
    }
}

}  // namespace
