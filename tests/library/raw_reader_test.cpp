// The raw readers stop between records once the command is interrupted, even
// while a read waits for bytes that do not come.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "velor/command.h"
#include "velor/io.h"
#include "velor/raw_reader.h"

// The command loop's catcher, which sets what velor_interrupted() answers.
extern "C" void velor_interrupt_handler(int);

namespace {

constexpr std::size_t record_size = 16;
constexpr status_code stopped = 0x7777;

// Two records on a pipe, then an interrupt while the reader waits for a third.
class InterruptedRawRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        velor_clear_interrupt();
        struct sigaction act {};
        act.sa_handler = velor_interrupt_handler;
        sigemptyset(&act.sa_mask);
        act.sa_flags = 0;  // as the command loop catches it: no restart
        ASSERT_EQ(sigaction(SIGINT, &act, &previous_), 0);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        const pid_t reader = getpid();
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            close(p[0]);
            unsigned char records[2 * record_size];
            std::memset(records, 'r', sizeof records);
            if (!velor_io::write_all(p[1], records, sizeof records)) _exit(1);
            usleep(200000);
            kill(reader, SIGINT);
            pause();
            _exit(0);
        }
        close(p[1]);
        fd_ = p[0];
    }
    void TearDown() override
    {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            int st = 0;
            while (waitpid(child_, &st, 0) < 0 && errno == EINTR) {}
        }
        if (fd_ >= 0) close(fd_);
        sigaction(SIGINT, &previous_, nullptr);
        velor_clear_interrupt();
    }

    int fd_ = -1;
    pid_t child_ = -1;
    struct sigaction previous_ {};
};

TEST_F(InterruptedRawRead, TheStrictReaderAnswersTheInterruptedStatus)
{
    raw_record_reader reader(fd_, "pipe", record_size, stopped);
    const unsigned char* rec = nullptr;
    EXPECT_EQ(reader.next(&rec), VELOR_ER_NORMAL);
    EXPECT_EQ(reader.next(&rec), VELOR_ER_NORMAL);
    EXPECT_EQ(reader.next(&rec), stopped);
    EXPECT_TRUE(velor_interrupted());
    EXPECT_EQ(reader.offset(), 2 * record_size);
}

TEST_F(InterruptedRawRead, TheScannerAnswersTheInterruptedStatus)
{
    raw_record_layout layout;
    layout.size = record_size;
    const auto any = [](const unsigned char*) { return true; };
    layout.of_format = any;
    layout.sound = any;
    layout.whole = any;
    layout.facts = [](const unsigned char*, raw_record_facts* f) { *f = raw_record_facts{}; };
    raw_scan_messages messages;
    messages.interrupted = stopped;
    raw_record_scanner scanner(fd_, "pipe", layout, messages);
    const unsigned char* rec = nullptr;
    raw_record_scanner::frame kind = raw_record_scanner::frame::record;
    // The scanner reads ahead of the record it hands out: the wait comes first.
    EXPECT_EQ(scanner.next(&rec, &kind), stopped);
    EXPECT_TRUE(velor_interrupted());
}

}  // namespace

namespace {

// Every length up to three words and a part, every place of the last
// difference and every difference a byte can hold there, with bytes before
// it that differ as well: the answer is one past that place, whatever the
// word the place falls in.
TEST(RawSharedTail, EndsAtTheLastDifferingByte)
{
    for (std::size_t size = 0; size <= 27; ++size) {
        std::vector<unsigned char> a(size);
        for (std::size_t i = 0; i < size; ++i) a[i] = static_cast<unsigned char>(i * 37 + 11);
        EXPECT_EQ(raw_shared_tail_start(a.data(), a.data(), size), 0u) << size;
        for (std::size_t place = 0; place < size; ++place)
            for (unsigned flip = 1; flip < 256; ++flip) {
                std::vector<unsigned char> b = a;
                b[place] ^= static_cast<unsigned char>(flip);
                if (place > 0) b[0] ^= 0x80;
                ASSERT_EQ(raw_shared_tail_start(a.data(), b.data(), size), place + 1)
                    << "size " << size << " place " << place << " flip " << flip;
            }
    }
}

}  // namespace
