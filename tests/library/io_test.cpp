#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <utility>
#include <vector>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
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

// Two pieces go out whole and in order, either of them empty. Under a file
// size limit that falls inside the first piece or the second, the write
// that reaches it is short, the next one fails, and the file holds exactly
// the bytes before the limit, in order.
int write_pieces_child(void* arg)
{
    const auto* c = static_cast<const std::pair<std::string, std::pair<std::string, std::string>>*>(arg);
    signal(SIGXFSZ, SIG_IGN);
    const int fd = open(c->first.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 10;
    const bool ok = velor_io::write_all(fd, c->second.first, c->second.second);
    return ok ? 0 : errno == EFBIG ? 1 : 12;
}

TEST(Io, TwoPiecesAreWrittenWholeOrUpToTheLimitInOrder)
{
    vt::temp_home home;
    const std::string path = home.file("pieces");
    std::string first(5000, 'a'), second(9000, 'b');
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>('a' + i % 26);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>('A' + i % 26);
    const std::pair<std::string, std::string> whole[] = {{"", ""}, {"abc", ""}, {"", "def"}, {first, second}};
    for (const auto& [a, b] : whole) {
        auto c = std::make_pair(path, std::make_pair(a, b));
        const vt::run_result r = vt::in_child(write_pieces_child, &c);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(vt::read_file(path), a + b);
    }
    for (const rlim_t limit : {rlim_t{3000}, rlim_t{9000}}) {
        SCOPED_TRACE(limit);
        auto c = std::make_pair(path, std::make_pair(first, second));
        ::unlink(path.c_str());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit lim{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(11);
            _exit(write_pieces_child(&c));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);  // false, with EFBIG from the write after the short one
        EXPECT_EQ(vt::read_file(path), (first + second).substr(0, limit));
    }
    EXPECT_FALSE(velor_io::write_all(-1, "x", "y"));
    EXPECT_EQ(errno, EBADF);
}

// A write interrupted by a signal after part of it went out is short; the
// rest follows from where it stopped. The writer fills a small pipe that
// nobody reads yet, a timer's signal (no restart) ends its blocked write
// short, and the reader then drains the pipe.
void no_op(int) {}

TEST(Io, TwoPiecesGoOnFromWhereAnInterruptedWriteStopped)
{
    std::string first(5000, 'a'), second(9000, 'b');
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>('a' + i % 26);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>('A' + i % 23);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    (void)fcntl(p[1], F_SETPIPE_SZ, 4096);
    velor_io::unique_fd rd(p[0]), wr(p[1]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rd.reset();
        struct sigaction sa {};
        sa.sa_handler = no_op;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no restart: the blocked write returns what it wrote
        sigaction(SIGALRM, &sa, nullptr);
        const itimerval every{{0, 50000}, {0, 50000}};
        setitimer(ITIMER_REAL, &every, nullptr);
        _exit(velor_io::write_all(wr.get(), first, second) ? 0 : 1);
    }
    wr.reset();
    usleep(300000);
    std::string got;
    char buf[1000];
    for (ssize_t n; (n = read(rd.get(), buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<std::size_t>(n));
        if (got.size() > first.size() + second.size()) break;  // bytes sent twice: the writer is wrong
        usleep(20000);  // slower than the writer: it blocks, and the timer cuts it short again
    }
    rd.reset();  // a writer still going ends on the broken pipe
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, first + second);
}

TEST(Io, ReadAtLeastTakesWhatTheRoomHoldsAndSaysWhenTheFileEnds)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    velor_io::unique_fd rd(p[0]);
    {
        velor_io::unique_fd wr(p[1]);
        ASSERT_TRUE(velor_io::write_all(wr.get(), "0123456789"));
    }
    char buf[8] = {};
    bool ended = true;
    // Three wanted, room for eight: the one read takes all the room.
    EXPECT_EQ(velor_io::read_at_least(rd.get(), buf, 3, sizeof buf, &ended), 8);
    EXPECT_FALSE(ended);
    EXPECT_EQ(std::string(buf, 8), "01234567");
    EXPECT_EQ(velor_io::read_at_least(rd.get(), buf, 5, 5, &ended), 2);
    EXPECT_TRUE(ended);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(velor_io::read_at_least(-1, buf, 1, 1, &ended), -1);
    EXPECT_EQ(errno, EBADF);
}

// A signal caught without SA_RESTART makes a blocked read() fail with EINTR.
class InterruptedRead : public ::testing::Test {
protected:
    static inline volatile sig_atomic_t caught = 0;
    static void on_signal(int) { caught = caught + 1; }
    static bool stop_when_caught() { return caught != 0; }

    void SetUp() override
    {
        caught = 0;
        struct sigaction act {};
        act.sa_handler = on_signal;
        sigemptyset(&act.sa_mask);
        act.sa_flags = 0;
        ASSERT_EQ(sigaction(SIGUSR1, &act, &previous_), 0);
        ASSERT_EQ(pipe(p_), 0);
    }
    void TearDown() override
    {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            int st = 0;
            while (waitpid(child_, &st, 0) < 0 && errno == EINTR) {}
        }
        close(p_[0]);
        sigaction(SIGUSR1, &previous_, nullptr);
    }
    // A writer that signals the reader while it waits, between its writes.
    void start_writer(const std::vector<std::string>& writes)
    {
        const pid_t reader = getpid();
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            close(p_[0]);
            for (const std::string& w : writes) {
                usleep(100000);
                kill(reader, SIGUSR1);
                usleep(50000);
                if (!w.empty() && !velor_io::write_all(p_[1], w)) _exit(1);
            }
            pause();
            _exit(0);
        }
        close(p_[1]);
    }

    int p_[2] = {-1, -1};
    pid_t child_ = -1;
    struct sigaction previous_ {};
};

TEST_F(InterruptedRead, IsRetriedUntilTheBytesCome)
{
    start_writer({"abc", "defgh"});
    char buf[8] = {};
    EXPECT_EQ(velor_io::read_exact(p_[0], buf, sizeof buf), 8);
    EXPECT_EQ(std::string(buf, 8), "abcdefgh");
    EXPECT_EQ(caught, 2);
}

TEST_F(InterruptedRead, EndsTheReadingWhenTheReaderStops)
{
    start_writer({""});
    char buf[4] = {};
    bool ended = true;
    EXPECT_EQ(velor_io::read_at_least(p_[0], buf, sizeof buf, sizeof buf, &ended, stop_when_caught), 0);
    EXPECT_FALSE(ended);
    EXPECT_EQ(caught, 1);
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
    EXPECT_TRUE(d.close());  // nothing owned: nothing to fail

    vt::temp_home home(false);
    const std::string path = home.file("stream");
    {
        velor_io::unique_file f(std::fopen(path.c_str(), "w"));
        ASSERT_TRUE(f);
        std::fputs("buffered", f.get());
    }  // the owner's fclose flushes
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
    EXPECT_EQ(velor_create_record_file(
                  VELOR_FID_CAP, "A_cap.sys", false,
                  [](int fd) { return velor_io::write_all(fd, "half") ? VELOR_ER_WRITEERR : VELOR_ER_NORMAL; }),
              VELOR_ER_WRITEERR);
    EXPECT_FALSE(vt::file_exists(file("A_cap.sys")));
}

// Every line of text as read_line hands it on, until the end of the file.
struct line_case {
    const char* name;
    std::string text;
    std::size_t max;
    std::vector<std::pair<velor_io::line_end, std::string>> lines;
};

const std::vector<line_case>& line_cases()
{
    using velor_io::line_end;
    static const std::vector<line_case> cases = {
        {"empty file", "", 10, {{line_end::end, ""}}},
        {"whole lines",
         "ab\n\ncd\n",
         10,
         {{line_end::whole, "ab"}, {line_end::whole, ""}, {line_end::whole, "cd"}, {line_end::end, ""}}},
        {"last line unended", "ab\ncd", 10, {{line_end::whole, "ab"}, {line_end::unended, "cd"}, {line_end::end, ""}}},
        {"exactly the bound", "abcd\n", 4, {{line_end::whole, "abcd"}, {line_end::end, ""}}},
        {"one past the bound, rest passed over",
         "abcde\nxy\n",
         4,
         {{line_end::too_long, "abcd"}, {line_end::whole, "xy"}, {line_end::end, ""}}},
        {"too long and unended", "abcdefgh", 4, {{line_end::too_long, "abcd"}, {line_end::end, ""}}},
        {"NUL bytes are characters",
         std::string("a\0b\n", 4),
         10,
         {{line_end::whole, std::string("a\0b", 3)}, {line_end::end, ""}}},
        {"bound zero", "ab\n\n", 0, {{line_end::too_long, ""}, {line_end::whole, ""}, {line_end::end, ""}}},
        {"no limit",
         std::string(100000, 'x') + "\n",
         velor_io::no_line_limit,
         {{line_end::whole, std::string(100000, 'x')}, {line_end::end, ""}}},
    };
    return cases;
}

template <typename Source>
void expect_lines(const line_case& c, Source source)
{
    for (const auto& [end, text] : c.lines) {
        std::string line = "stale";
        EXPECT_EQ(velor_io::read_line(source, &line, c.max), end) << c.name << ": " << text;
        EXPECT_EQ(line, text) << c.name;
    }
}

TEST(Io, ReadLineFromAStreamTellsHowEachLineEnded)
{
    for (const line_case& c : line_cases()) {
        velor_io::unique_file fp(std::tmpfile());
        ASSERT_TRUE(fp);
        ASSERT_EQ(std::fwrite(c.text.data(), 1, c.text.size(), fp.get()), c.text.size());
        std::rewind(fp.get());
        expect_lines(c, fp.get());
    }
}

TEST(Io, ReadLineFromADescriptorTellsHowEachLineEndedAndTakesNothingBehindIt)
{
    for (const line_case& c : line_cases()) {
        velor_io::unique_file fp(std::tmpfile());
        ASSERT_TRUE(fp);
        ASSERT_TRUE(velor_io::write_all(fileno(fp.get()), c.text));
        ASSERT_EQ(lseek(fileno(fp.get()), 0, SEEK_SET), 0);
        expect_lines(c, fileno(fp.get()));
    }
    // What follows the newline stays for the next reader of the descriptor.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    velor_io::unique_fd rd(p[0]), wr(p[1]);
    ASSERT_TRUE(velor_io::write_all(wr.get(), "one\ntwo"));
    std::string line;
    EXPECT_EQ(velor_io::read_line(rd.get(), &line, 10), velor_io::line_end::whole);
    char rest[3];
    EXPECT_EQ(velor_io::read_exact(rd.get(), rest, sizeof rest), 3);
    EXPECT_EQ(std::string(rest, 3), "two");
}

TEST(Io, ReadLineReportsAFailedReadWithItsErrno)
{
    std::string line;
    velor_io::unique_fd dir(open("/", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    errno = 0;
    EXPECT_EQ(velor_io::read_line(dir.get(), &line, 10), velor_io::line_end::failed);
    EXPECT_EQ(errno, EISDIR);
    velor_io::unique_file fp(fdopen(dir.release(), "r"));
    ASSERT_TRUE(fp);
    errno = 0;
    EXPECT_EQ(velor_io::read_line(fp.get(), &line, 10), velor_io::line_end::failed);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(velor_io::got_line(velor_io::line_end::failed));
}

}  // namespace
