#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include "data_dir_fixture.h"
#include "support.h"
#include "velor/audit.h"
#include "velor/capacity.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/maps.h"
#include "velor/setup.h"
#include "velor/statistics.h"

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(Io, ReadExactGathersShortReadsAndStopsAtTheEnd)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    velor_io::unique_fd rd(p[0]);
    {
        velor_io::unique_fd wr(p[1]);
        // Three separate writes: the reader sees them as short reads.
        ASSERT_TRUE(velor_io::write_all(wr.get(), "abc"));
        ASSERT_TRUE(velor_io::write_all(wr.get(), std::string_view("de")));
        ASSERT_TRUE(velor_io::write_all(wr.get(), "fgh", 3));
    }
    char buf[6];
    EXPECT_EQ(velor_io::read_exact(rd.get(), buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    // Two left, four asked: the end of the file cuts the read short.
    char rest[4];
    EXPECT_EQ(velor_io::read_exact(rd.get(), rest, sizeof rest), 2);
    EXPECT_EQ(velor_io::read_exact(rd.get(), rest, sizeof rest), 0);
    EXPECT_EQ(velor_io::read_exact(-1, rest, sizeof rest), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(velor_io::write_all(-1, "x"));
    EXPECT_EQ(errno, EBADF);
}

TEST(Io, ReadsAtAnOffsetLeaveThePositionAndSayWhenTheFileEnds)
{
    char path[] = "/tmp/io_test_XXXXXX";
    velor_io::unique_fd fd(mkstemp(path));
    ASSERT_TRUE(fd);
    unlink(path);
    ASSERT_TRUE(velor_io::write_all(fd.get(), "0123456789"));
    ASSERT_EQ(lseek(fd.get(), 2, SEEK_SET), 2);
    char buf[4] = {};
    EXPECT_EQ(velor_io::read_exact_at(fd.get(), buf, sizeof buf, 5), 4);
    EXPECT_EQ(std::string(buf, 4), "5678");
    EXPECT_EQ(lseek(fd.get(), 0, SEEK_CUR), 2);
    EXPECT_EQ(velor_io::read_exact_at(fd.get(), buf, sizeof buf, 8), 2);
    EXPECT_TRUE(velor_io::read_whole_at(fd.get(), buf, 3, 7));
    EXPECT_EQ(std::string(buf, 3), "789");
    errno = 0;
    EXPECT_FALSE(velor_io::read_whole_at(fd.get(), buf, 4, 8));
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(velor_io::read_whole_at(-1, buf, 1, 0));
    EXPECT_EQ(errno, EBADF);
}

TEST(Io, OwnersCloseOnEveryPathAndHandOnWhenReleased)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    {
        velor_io::unique_fd a(p[0]);
        velor_io::unique_fd b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), p[0]);
    }
    EXPECT_FALSE(is_open(p[0]));
    int kept = -1;
    {
        velor_io::unique_fd c(p[1]);
        kept = c.release();
    }
    EXPECT_TRUE(is_open(kept));
    velor_io::unique_fd d(kept);
    EXPECT_TRUE(d.close());
    EXPECT_FALSE(is_open(kept));
    EXPECT_TRUE(d.close());   // nothing owned: nothing to fail

    vt::temp_home home(false);
    const std::string path = home.file("stream");
    {
        velor_io::unique_file f(std::fopen(path.c_str(), "w"));
        ASSERT_TRUE(f);
        std::fputs("buffered", f.get());
    }   // the owner's fclose flushes
    EXPECT_EQ(vt::read_file(path), "buffered");
}

TEST(Io, QuietOpenRestoresTheSettingItFound)
{
    report_msg = 1;
    {
        velor_io::quiet_open outer;
        EXPECT_EQ(report_msg, 0);
        {
            velor_io::quiet_open inner;
            EXPECT_EQ(report_msg, 0);
        }
        // The inner guard gives back what it found: still quiet.
        EXPECT_EQ(report_msg, 0);
    }
    EXPECT_EQ(report_msg, 1);
}

// While one lives, writes beyond the first byte of a file fail (EFBIG)
// instead of raising SIGXFSZ.
class file_size_limit {
public:
    file_size_limit()
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved_;
        tiny.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

class RecordFileCreator : public data_dir::data_dir_test {};

// Every creator of a record file: a header that cannot be written leaves
// no file behind under the live name, so that the next run can create it.
TEST_F(RecordFileCreator, AFailedHeaderWriteLeavesNoFile)
{
    struct creator {
        const char* file;
        status_code (*create)();
    };
    const creator creators[] = {
        {"A_audit.dat", [] { return velor_create_audit(0); }},
        {"A_cap.sys", [] { return velor_create_capacity(0); }},
        {"A_stat.sys", [] { return velor_create_statistics(VELOR_STAT_SYS, 0); }},
        {"A_stat.dat", [] { return velor_create_statistics(VELOR_STAT_DAT, 0); }},
        {"A_queuemap.sys", [] { return velor_create_queue_map(); }},
        {"A_config.sys", [] { return velor_create_setup(); }},
    };
    for (const creator& c : creators) {
        SCOPED_TRACE(c.file);
        status_code st = VELOR_ER_NORMAL;
        {
            file_size_limit limit;
            st = c.create();
        }
        EXPECT_NE(st, VELOR_ER_NORMAL);
        EXPECT_FALSE(vt::file_exists(file(c.file)));
        // Nothing stands in the way of the next creation.
        EXPECT_EQ(c.create(), VELOR_ER_NORMAL);
        EXPECT_TRUE(vt::file_exists(file(c.file)));
    }
}

TEST_F(RecordFileCreator, ExclusiveCreationRefusesAnExistingFileAndKeepsIt)
{
    vt::write_file(file("A_audit.dat"), "kept");
    testing::internal::CaptureStderr();
    EXPECT_EQ(velor_create_audit(0), VELOR_ER_CREATE);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("A_audit.dat"), std::string::npos) << err;
    EXPECT_NE(err.find("errno = 17"), std::string::npos) << err;
    EXPECT_EQ(vt::read_file(file("A_audit.dat")), "kept");
    // Truncating creation replaces it with a bare header.
    EXPECT_EQ(velor_create_audit(1), VELOR_ER_NORMAL);
    EXPECT_EQ(vt::read_file(file("A_audit.dat")).substr(0, 3), "A03");
}

TEST_F(RecordFileCreator, TheWriterDecidesAndItsFailureRemovesTheFile)
{
    EXPECT_EQ(velor_create_record_file(VELOR_FID_CAP, "A_cap.sys", false,
                                       [](int fd) {
                                           return velor_io::write_all(fd, "half") ? VELOR_ER_WRITEERR
                                                                                  : VELOR_ER_NORMAL;
                                       }),
              VELOR_ER_WRITEERR);
    EXPECT_FALSE(vt::file_exists(file("A_cap.sys")));
}

}  // namespace
