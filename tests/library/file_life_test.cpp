/*
 * Exercises file replacement, locking, unnamed work files and listings on real files in a test
 * data directory, and judges them by contents, mode, inode number and leftover names. A
 * replacement test writes a live file, fills in a plan, and passes a callback that writes the new
 * content to the descriptor it is given; the callback's status decides whether the replacement
 * goes ahead. Inode numbers tell whether a name or an open descriptor refers to the old file or
 * the new one, which contents alone can't prove. Work that changes process-wide limits runs in a
 * child.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data_dir_fixture.h"
#include "lock_probe.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/listing.h"
#include "velor/io.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class FileLife : public data_dir::data_dir_test {
protected:
    // Without O_CREAT the file must already exist, otherwise this yields -1. The caller owns the
    // raw descriptor and closes it; it is a plain int because replacement and locking take its
    // address.
    int open_live(const std::string& name) { return ::open(file(name).c_str(), O_RDWR | O_CLOEXEC); }
    // Names in the data directory that begin with prefix.
    int strays(const std::string& prefix) const
    {
        int n = 0;
        // rfind with position 0 can match only at the start of the name. Callers end the prefix
        // with a dot, so "A_shift.sys." counts leftovers such as "A_shift.sys.x" but not
        // A_shift.sys itself.
        for (const auto& e : std::filesystem::directory_iterator(home.data()))
            if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

// Turns the boolean result of write_all into the status a content callback must return, so that a
// failed write fails the replacement.
status_code write_text(int fd, const std::string& text)
{
    return velor_io::write_all(fd, text) ? VELOR_ER_NORMAL : VELOR_ER_WRITEERR;
}

TEST_F(FileLife, ReplaceKeepsModeOwnerGroupAndTheTmpLink)
{
    vt::write_file(file("A_shift.sys"), "old\n");
    ASSERT_EQ(::chmod(file("A_shift.sys").c_str(), 0640), 0);
    // Giving a file to another owner needs privilege; without it the test stops here.
    ASSERT_EQ(::chown(file("A_shift.sys").c_str(), 12, 34), 0);
    vt::write_file(file("A_shift.tmp"), "stale copy\n");
    // Taken before the replacement, because the old inode number is needed later to recognise the
    // old file under its .tmp name.
    struct stat before {};
    ASSERT_EQ(::stat(file("A_shift.sys").c_str(), &before), 0);

    int fd = open_live("A_shift.sys");
    velor_replace_plan plan;
    plan.name = "A_shift.sys";
    plan.keep_tmp = true;
    ASSERT_EQ(velor_replace_file(plan, &fd, [](int out) { return write_text(out, "new\n"); }), VELOR_ER_NORMAL);

    struct stat after {};
    ASSERT_EQ(::stat(file("A_shift.sys").c_str(), &after), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permission and
    // special bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, 12u);
    EXPECT_EQ(after.st_gid, 34u);
    EXPECT_EQ(vt::read_file(file("A_shift.sys")), "new\n");
    struct stat copy {};
    ASSERT_EQ(::stat(file("A_shift.tmp").c_str(), &copy), 0);
    // Equal inode numbers show that .tmp is the former live file itself, not a copy of its bytes,
    // and that the stale .tmp is gone.
    EXPECT_EQ(copy.st_ino, before.st_ino);
    // The descriptor now reads the new file from its start.
    char buf[8] = {};
    // Four bytes are the whole of "new\n"; the zero-filled buffer of eight leaves the text
    // terminated for the comparison below.
    EXPECT_EQ(::read(fd, buf, 4), 4);
    EXPECT_EQ(std::string(buf), "new\n");
    ::close(fd);
    EXPECT_EQ(strays("A_shift.sys."), 0);
    EXPECT_EQ(strays("A_shift.tmp."), 0);
}

// The rows fail at different stages: in the first the callback reports an error, in the second the
// content succeeds and moving the old file to its .tmp name fails.
TEST_F(FileLife, AFailedReplaceChangesNothing)
{
    struct row {
        const char* what;
        bool tmp_is_directory;
        status_code content;
        status_code expected;
        const char* message;
    };
    const row rows[] = {
        {"content fails", false, VELOR_ER_WRITEERR, VELOR_ER_WRITEERR, ""},
        {"copy name taken by a directory", true, VELOR_ER_NORMAL, VELOR_ER_RENAMERR,
         "Error renaming file from A_uaf.sys to A_uaf.tmp"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Clears what the previous row left, including a directory; a missing path is no error
        // here.
        std::filesystem::remove_all(file("A_uaf.tmp"));
        vt::write_file(file("A_uaf.sys"), "live\n");
        // A regular file can't be renamed over a directory, which forces the failure even for a
        // privileged user.
        if (r.tmp_is_directory) {
            ASSERT_EQ(::mkdir(file("A_uaf.tmp").c_str(), 0700), 0);
        }
        int fd = open_live("A_uaf.sys");
        const int before = fd;
        velor_replace_plan plan;
        plan.name = "A_uaf.sys";
        plan.keep_tmp = true;
        CaptureStderr();
        // The callback writes some bytes in both rows, so there is always a partly written new
        // file that must not show up under any name.
        const status_code st = velor_replace_file(plan, &fd, [&](int out) {
            (void)write_text(out, "partial");
            return r.content;
        });
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(st, r.expected);
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
        // After a failure the caller's descriptor variable must still hold the same number, since
        // the caller goes on using and closing it.
        EXPECT_EQ(fd, before);
        EXPECT_EQ(vt::read_file(file("A_uaf.sys")), "live\n");
        EXPECT_EQ(strays("A_uaf.sys."), 0);
        EXPECT_EQ(strays("A_uaf.tmp."), 0);
        ::close(fd);
    }
}

// Letting the old file's cached pages go changes none of its bytes: a
// reader holding it still reads them while the new content is written and
// after a replacement that fails; with no old file the replacement works.
TEST_F(FileLife, DroppingTheOldFilesCacheKeepsItsBytes)
{
    const std::string old_text(200000, 'o');
    vt::write_file(file("A_stat.dat"), old_text);
    velor_replace_plan plan;
    plan.name = "A_stat.dat";
    plan.drop_cached_old = true;
    // pread at offset 0 doesn't move the descriptor's position, so the same reader can be read
    // repeatedly. The 300000-byte buffer exceeds the 200000 bytes expected, so extra data would
    // show; an error gives an empty string.
    const auto read_all = [](int fd) {
        std::string text(300000, '\0');
        const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
        text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return text;
    };
    // Held open across both replacements: it stays bound to the old inode even once the name leads
    // to a new file.
    velor_io::unique_fd reader(::open(file("A_stat.dat").c_str(), O_RDONLY));
    ASSERT_TRUE(reader);
    std::string seen;
    // The callback reads the old file before it fails, so the bytes are checked in the middle of a
    // replacement as well as after it. The null pointer means there is no caller's descriptor to
    // move.
    EXPECT_EQ(velor_replace_file(plan, nullptr,
                                 [&](int out) {
                                     seen = read_all(reader.get());
                                     (void)write_text(out, "partial");
                                     return VELOR_ER_WRITEERR;
                                 }),
              VELOR_ER_WRITEERR);
    EXPECT_EQ(seen, old_text);
    EXPECT_EQ(vt::read_file(file("A_stat.dat")), old_text);
    EXPECT_EQ(velor_replace_file(plan, nullptr, [](int out) { return write_text(out, "new\n"); }), VELOR_ER_NORMAL);
    EXPECT_EQ(vt::read_file(file("A_stat.dat")), "new\n");
    EXPECT_EQ(read_all(reader.get()), old_text);
    EXPECT_EQ(strays("A_stat.dat."), 0);

    ASSERT_EQ(::unlink(file("A_stat.dat").c_str()), 0);
    EXPECT_EQ(velor_replace_file(plan, nullptr, [](int out) { return write_text(out, "first\n"); }), VELOR_ER_NORMAL);
    EXPECT_EQ(vt::read_file(file("A_stat.dat")), "first\n");
}

// A hidden work file is linked only under a free name; named in a
// directory by its descriptor it replaces a stale file of that name and
// keeps its mode and content.
TEST_F(FileLife, AHiddenWorkFileIsLinkedExclusivelyAndNamedWhole)
{
    vt::write_file(file("A_lgiproj.sys"), "old\n");
    velor_io::unique_fd work(velor_hidden_work_file(file("A_lgiproj.sys")));
    ASSERT_TRUE(work);
    ASSERT_TRUE(velor_io::write_all(work.get(), std::string("new\n")));
    ASSERT_EQ(::fchmod(work.get(), 0640), 0);
    // The key store's use: a name already taken stays as it was.
    EXPECT_FALSE(velor_link_unnamed(work.get(), file("A_lgiproj.sys")));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(vt::read_file(file("A_lgiproj.sys")), "old\n");

    vt::write_file(file("A_lgiproj.sys.new"), "stale\n");
    velor_io::unique_fd dir(::open(home.data().c_str(), O_RDONLY | O_DIRECTORY));
    // The refused link above leaves the work file usable, so the same descriptor gets its name
    // here, with the content and mode set beforehand.
    ASSERT_TRUE(velor_name_work_file_at(work.get(), dir.get(), "A_lgiproj.sys.new"));
    EXPECT_EQ(vt::read_file(file("A_lgiproj.sys.new")), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(file("A_lgiproj.sys.new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(vt::read_file(file("A_lgiproj.sys")), "old\n");
}

TEST_F(FileLife, TheLockFollowsTheLiveFileAndSurvivesRecordWrites)
{
    vt::write_file(file("A_shift.sys"), "a\n");
    // Once the file is replaced, this descriptor refers to the inode now named A_shift.tmp, so a
    // lock on it as it stands would not guard the live file.
    int session = open_live("A_shift.sys");  // opened long before

    // Another process replaces the file.
    int other = open_live("A_shift.sys");
    velor_replace_plan plan;
    plan.name = "A_shift.sys";
    plan.keep_tmp = true;
    ASSERT_EQ(velor_replace_file(plan, &other, [](int out) { return write_text(out, "b\n"); }), VELOR_ER_NORMAL);
    ::close(other);

    {
        // The inner block sets the lock's lifetime: its destructor releases it, and the check for
        // 'w' after the block depends on that.
        velor_file_lock lock;
        ASSERT_EQ(lock.take(&session, VELOR_FID_SHIFT_NOCHECK), VELOR_ER_NORMAL);
        struct stat mine {
        }, live{};
        ASSERT_EQ(::fstat(session, &mine), 0);
        ASSERT_EQ(::stat(file("A_shift.sys").c_str(), &live), 0);
        // Taking the lock received the descriptor's address and must have moved it to the live
        // file.
        EXPECT_EQ(mine.st_ino, live.st_ino);
        EXPECT_NE(vt::others_may_take(file("A_shift.sys")), 'w');
        // A record written under the command lock leaves it held.
        ASSERT_EQ(velor_write_locked(session, "c\n", VELOR_MODE_APPEND, "A_shift.sys", true), VELOR_ER_NORMAL);
        EXPECT_NE(vt::others_may_take(file("A_shift.sys")), 'w');
    }
    EXPECT_EQ(vt::others_may_take(file("A_shift.sys")), 'w');
    EXPECT_EQ(vt::read_file(file("A_shift.sys")), "b\nc\n");
    // The appended "c\n" is absent here, so the record went to the live file and not to the one
    // the session first opened.
    EXPECT_EQ(vt::read_file(file("A_shift.tmp")), "a\n");
    ::close(session);
}

// A listing written on a full disk (here: a file size limit) is removed.
TEST_F(FileLife, AListingIsKeptOnlyWhenWhollyWritten)
{
    struct row {
        const char* what;
        bool finish;
        rlim_t limit;
        bool kept;
    };
    const row rows[] = {
        {"finished", true, RLIM_INFINITY, true},
        {"command failed", false, RLIM_INFINITY, false},
        {"disk full", true, 1024, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string name = file("report.lis");
        ::unlink(name.c_str());
        // The size limit and the ignored signal would otherwise stay in force for the rest of the
        // test process.
        const vt::run_result run = vt::in_child([&] {
            // By default this signal kills a process that exceeds the limit; ignored, it lets the
            // write fail with an error, as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim {
                r.limit, r.limit
            };
            // 90 and 91 mark setup failures, distinct from the 0 and 1 that the rows expect.
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 90;
            velor_listing listing;
            if (listing.open(name) != VELOR_ER_NORMAL) return 91;
            // Each line is 79 padded characters and a newline, so 200 lines make 16000 bytes, well
            // over the 1024-byte limit.
            for (int i = 0; i < 200; ++i) std::fprintf(listing.out(), "%-79d\n", i);
            // Leaving without finish() stands for a failed command: the listing's destructor has
            // to remove the file, yet the child's status is 0.
            if (!r.finish) return 0;
            return listing.finish() == VELOR_ER_NORMAL ? 0 : 1;
        });
        // The condition groups as (kept or not finished) ? 0 : 1, so only the disk-full row
        // expects 1.
        EXPECT_EQ(run.status, r.kept || !r.finish ? 0 : 1) << run;
        EXPECT_EQ(vt::file_exists(name), r.kept);
        if (r.kept) {
            EXPECT_EQ(vt::read_file(name).size(), 200u * 80u);
        }
        if (!r.kept && r.finish) {
            EXPECT_NE(run.err.find("report.lis"), std::string::npos) << run;
        }
    }
    // An existing file is never overwritten.
    vt::write_file(file("report.lis"), "mine");
    // Keeps the expected error message out of the test output; its text is not checked.
    CaptureStderr();
    velor_listing listing;
    EXPECT_NE(listing.open(file("report.lis")), VELOR_ER_NORMAL);
    GetCapturedStderr();
    EXPECT_EQ(vt::read_file(file("report.lis")), "mine");
}

}  // namespace
