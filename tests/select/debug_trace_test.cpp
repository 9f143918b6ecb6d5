/*
 * Checks where the debug trace flushes as well as what it prints. Standard output is swapped for a
 * fully buffered stream whose write callback stores each chunk, so text parted by a flush arrives
 * as separate strings. Each case opens a capture in its own scope, traces, and compares the list
 * from finish(), which also puts the real stdout back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "select_base.h"
#include "velor/vocabulary.h"

namespace {

// Standard output replaced by a stream that keeps each write it is handed:
// one write per flush (or per full buffer), so the chunks show where a
// trace flushed.
class captured_stdout {
public:
    captured_stdout()
    {
        std::fflush(stdout);
        saved_ = stdout;
        cookie_io_functions_t io{};
        // A lambda without captures converts to the plain function pointer the stream wants, so
        // the object comes in through the cookie. Returning less than size would count as a write
        // error.
        io.write = [](void* self, const char* bytes, std::size_t size) -> ssize_t {
            static_cast<captured_stdout*>(self)->chunks_.emplace_back(bytes, size);
            return static_cast<ssize_t>(size);
        };
        stdout = fopencookie(this, "w", io);
        // Has to come before any output on the new stream. A trace longer than the 65536 bytes
        // would be split without a flush.
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);  // as when standard output is a file
    }
    // Restores stdout even when a test leaves early; after an explicit finish() it does nothing,
    // as saved_ is null by then.
    ~captured_stdout() { finish(); }
    captured_stdout(const captured_stdout&) = delete;
    captured_stdout& operator=(const captured_stdout&) = delete;

    // The writes so far, with what is still buffered as a last chunk "+...".
    std::vector<std::string> finish()
    {
        if (saved_ != nullptr) {
            // Counted before fclose, which pushes the buffered rest through the callback: with two
            // chunks written and "z" waiting, the third to arrive becomes "+z".
            const std::size_t written = chunks_.size();
            std::fclose(stdout);
            stdout = saved_;
            saved_ = nullptr;
            if (chunks_.size() > written) {
                std::string rest;
                for (std::size_t i = written; i < chunks_.size(); ++i) rest += chunks_[i];
                chunks_.resize(written);
                chunks_.push_back("+" + rest);
            }
        }
        return chunks_;
    }

private:
    FILE* saved_ = nullptr;
    std::vector<std::string> chunks_;
};

using chunks = std::vector<std::string>;

TEST(DebugTrace, EachFlushModeReachesTheFileWhereItsCallersAlwaysDid)
{
    {
        captured_stdout out;
        select_debug(0, "off %d\n", 1);
        select_debug(0, select_flush::after, "off %d\n", 2);
        // finish() is evaluated before a failure is printed, so the message goes to the real
        // stdout and not into the capture.
        EXPECT_EQ(out.finish(), chunks{}) << "a trace whose switch is off prints nothing";
    }
    {
        captured_stdout out;
        select_debug_print(select_flush::none, "a%d", 1);
        select_debug(1, select_flush::none, "b%s", "2");
        select_debug(1, select_flush::after, "c\n");
        EXPECT_EQ(out.finish(), (chunks{"a1b2c\n"})) << "none stays buffered, after flushes what came before too";
    }
    {
        captured_stdout out;
        select_debug_print(select_flush::none, "x");
        select_debug(1, "trace %c\n", 'y');  // the form without a flush mode flushes around
        select_debug_print(select_flush::none, "z");
        // The flush before the trace sends x out alone, the one after it sends the trace, and z
        // waits for the close.
        EXPECT_EQ(out.finish(), (chunks{"x", "trace y\n", "+z"}));
    }
}

TEST(DebugTrace, PieceTraceFlushesOnceAtItsEnd)
{
    select_proc_info_struct s;
    velor_copy_text(s.username, "user.name_9-x$");
    velor_copy_text(s.terminal, "pts/12");
    velor_copy_text(s.project_name, "PROJECT");
    s.su_time = 1;
    struct case_row {
        bool address, project;
        const char* expected;  // with <P> for the address line's number
    };
    const case_row cases[] = {
        {false, false, "T:\n    username  = user.name_9-x$\n    terminal  = pts/12\n    su_time   = TRUE\n"},
        {true, false,
         "T:\n    proc_info = <P>\n    username  = user.name_9-x$\n    terminal  = pts/12\n"
         "    su_time   = TRUE\n"},
        {true, true,
         "T:\n    proc_info = <P>\n    username  = user.name_9-x$\n    project   = PROJECT\n"
         "    terminal  = pts/12\n    su_time   = TRUE\n"},
    };
    // The address is expected as its low 31 bits in decimal: one ending in 0x80001234 gives
    // 0x1234, or 4660.
    const std::string address = std::to_string(static_cast<int>(reinterpret_cast<std::uintptr_t>(&s) & 0x7fffffff));
    for (const case_row& c : cases) {
        captured_stdout out;
        select_dump_piece("T:\n", &s, c.address, c.project);
        std::string expected = c.expected;
        if (const auto at = expected.find("<P>"); at != std::string::npos) expected.replace(at, 3, address);
        // A single chunk without "+" shows both that nothing was flushed midway and that nothing
        // was left in the buffer.
        EXPECT_EQ(out.finish(), chunks{expected}) << c.address << c.project;
    }
}

}  // namespace
