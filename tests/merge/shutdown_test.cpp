// The shutdown step's run statistics, on a parsed MERGE command.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "merge_commands.h"
#include "merge_run.h"
#include "velor/command.h"

namespace {

// Parses a command, calls merge_shutdown in this process with a hand-filled context and returns
// what it printed, so the tests can compare the statistics block as text.
std::string shutdown_output(const char* command, const merge_context& ctx)
{
    const char* argv[] = {"A_combine", command};
    EXPECT_EQ(velor_parse_command(2, argv, merge_command_table, "MERGE> "), VELOR_ER_NORMAL);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(merge_shutdown(ctx), velor_code(35, 9, 1));
    testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    // The message layer's one-time note of a missing bundle is not ours.
    const std::string note = "INFO: unable to load resource bundle\n";
    if (out.rfind(note, 0) == 0) out.erase(0, note.size());
    return out;
}

TEST(MergeShutdown, StatisticsBlockOnlyWhenAsked)
{
    merge_context ctx{};
    ctx.files = 3;
    ctx.records = 1234567;
    // Puts the start 7507 seconds back, which prints as 02:05:07. The expected text stops before
    // the last digit, so a second or two passing during the test does no harm.
    ctx.run_start = std::time(nullptr) - (2 * 3600 + 5 * 60 + 7);
    const std::string out = shutdown_output("MERGE /STAT", ctx);
    const std::string expected_head =
        "\n                A_combine Statistics\n\n"
        "Files:                 3   Records:          1234567\n"
        "Elapsed Time:   02:05:0";
    EXPECT_EQ(out.substr(0, expected_head.size()), expected_head) << out;
    // Parsed after a command with /STAT, so the qualifier must not carry over.
    EXPECT_EQ(shutdown_output("MERGE", ctx), "");
}

}  // namespace
