// Sample file records: golden lines, the round trip, and the lines refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "velor/storage_sample.h"
#include "velor/vocabulary.h"

namespace {

// Checks the text form of the three sample records by formatting them, comparing with fixed lines
// and parsing them back. A line is a fourteen-digit stamp, a two-digit code (10 run, 11 file
// system, 12 usage) and fields that each carry a three-digit length in front. Refused input must
// leave the caller's record or string as it was, and a separate function tells what kind of damage
// a line has.
TEST(SampleFile, RunRecordIsTwentyOneBytes)
{
    storage_run_record run{};
    velor_copy_text(run.stamp, "20260105081500");
    run.status = 0;
    std::string line;
    ASSERT_EQ(storage_format_run(&run, &line), VELOR_ER_NORMAL);
    EXPECT_EQ(line,
              "2026010508150010"
              "0010\n");
    // 14 for the stamp, 2 for the code, 3 for the length, 1 for the status and 1 for the newline
    // make 21.
    EXPECT_EQ(line.size(), 21u);
    storage_run_record back{};
    ASSERT_EQ(storage_parse_run(line, &back), VELOR_ER_NORMAL);
    EXPECT_STREQ(back.stamp, "20260105081500");
    EXPECT_EQ(back.status, 0);
}

TEST(SampleFile, FileSystemRecordKeepsItsLengthWhenTheStatusChanges)
{
    storage_filesys_record fs{};
    velor_copy_text(fs.stamp, "20260105081501");
    velor_copy_text(fs.device, "/dev/sda1");
    velor_copy_text(fs.directory, "/home");
    fs.size = 4294967296ull;  // 2 TiB in 512-byte blocks: beyond 32 bits
    std::string open_line, done_line;
    ASSERT_EQ(storage_format_filesys(&fs, &open_line), VELOR_ER_NORMAL);
    EXPECT_EQ(open_line,
              "2026010508150111"
              "009/dev/sda1"
              "005/home"
              "0104294967296"
              "0010\n");
    fs.status = 1;
    ASSERT_EQ(storage_format_filesys(&fs, &done_line), VELOR_ER_NORMAL);
    // The status is one digit either way, so going from 0 to 1 moves nothing behind it. A finished
    // line can take the place of an open one byte for byte.
    EXPECT_EQ(done_line.size(), open_line.size());
    storage_filesys_record back{};
    ASSERT_EQ(storage_parse_filesys(done_line, &back), VELOR_ER_NORMAL);
    EXPECT_STREQ(back.device, "/dev/sda1");
    EXPECT_STREQ(back.directory, "/home");
    EXPECT_EQ(back.size, 4294967296ull);
    EXPECT_EQ(back.status, 1);
}

TEST(SampleFile, UsageRecordCarriesSixtyFourBitTotals)
{
    storage_usage_record u{};
    velor_copy_text(u.stamp, "20260105081502");
    // A negative id keeps its sign in the text, and the length counts it: -2 becomes 002-2.
    u.uid = -2;
    u.gid = 100;
    velor_copy_text(u.user, "nobody");
    velor_copy_text(u.group, "UNKNOWN");
    // 3 * 2^30 bytes / 512 = 6291456 blocks.
    u.blocks = 6291456;  // a 3 GiB file
    // Larger than 2^32 = 4294967296, so a 32-bit count anywhere on the way would not come back
    // equal.
    u.files = 5000000000ll;
    std::string line;
    ASSERT_EQ(storage_format_usage(&u, &line), VELOR_ER_NORMAL);
    EXPECT_EQ(line,
              "2026010508150212"
              "002-2"
              "003100"
              "006nobody"
              "007UNKNOWN"
              "0076291456"
              "0105000000000\n");
    storage_usage_record back{};
    ASSERT_EQ(storage_parse_usage(line, &back), VELOR_ER_NORMAL);
    EXPECT_EQ(back.uid, -2);
    EXPECT_EQ(back.gid, 100);
    EXPECT_STREQ(back.user, "nobody");
    EXPECT_STREQ(back.group, "UNKNOWN");
    EXPECT_EQ(back.blocks, 6291456);
    EXPECT_EQ(back.files, 5000000000ll);
}

TEST(SampleFile, BadLinesAreRefused)
{
    storage_usage_record u{};
    // A marker value: it must still be 7 after each refusal, which shows that a failed parse does
    // not touch the record.
    u.uid = 7;
    // What the reader refuses, as its report names it.
    const struct {
        const char* line;
        const char* why;
        // The parser answers every bad line with the same status; this is the finer reason that
        // storage_line_damage gives for it.
        status_code damage;
    } cases[] = {
        {"2026010508150212"
         "0021x"
         "0011"
         "001u"
         "001g"
         "0011"
         "0011",
         "uid with a letter", VELOR_ER_INTEGERERR},
        {"2026010508150212"
         "0011"
         "0011"
         "001u"
         "001g"
         "0022x"
         "0011",
         "blocks with a letter", VELOR_ER_FLOATERR},
        {"2026010508150212001100110011u001g0011", "files field missing", VELOR_ER_INVRECTYPE},
        {"2026010508150212001100110011u001g00110011extra", "text behind the last field", VELOR_ER_INVRECTYPE},
        {"2026010508150212001100110011u001g001100150", "length beyond the line", VELOR_ER_INVRECTYPE},
        {"2026010508150211001100110011u001g00110011", "another record code", VELOR_ER_INVRECTYPE},
        {"20260105081502", "no record code", VELOR_ER_INVRECTYPE},
        {"2026x10508150212001100110011u001g00110011", "stamp not digits", VELOR_ER_INVRECTYPE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storage_parse_usage(c.line, &u), VELOR_ER_INVRECTYPE) << c.why;
        EXPECT_EQ(u.uid, 7) << c.why;
        EXPECT_EQ(storage_line_damage(c.line), c.damage) << c.why;
    }
    // The size field is 002-5, a well-formed number that is refused for being negative.
    EXPECT_EQ(storage_line_damage("2026010508150211003/x1003/x1002-50011"), VELOR_ER_FLOATERR) << "size below 0";
    // The field holds 32 characters and the terminating zero, so the 33-character name below is
    // the shortest that does not fit. If the field grows, this stops the build until the test is
    // adjusted.
    static_assert(sizeof(storage_usage_record{}.user) == 33);
    EXPECT_EQ(storage_line_damage("2026010508150212"
                                  "0011"
                                  "0011"
                                  "033" +
                                  std::string(33, 'n') +
                                  "001g"
                                  "0011"
                                  "0011"),
              VELOR_ER_STRINGERR)
        << "user name longer than its field";
    // The size is 1 and the status is 2; a status may only be 0 or 1.
    EXPECT_EQ(storage_line_damage("2026010508150211"
                                  "003/x1"
                                  "003/x1"
                                  "0011"
                                  "0012"),
              VELOR_ER_INTEGERERR)
        << "status 2";
    // The same layout with status 1 passes, so the reports above come from the damaged field and
    // not from the layout.
    EXPECT_EQ(storage_line_damage("2026010508150211003/x1003/x100110011"), VELOR_ER_NORMAL);
    storage_run_record run{};
    EXPECT_EQ(storage_parse_run("20260105081500100012\n", &run), VELOR_ER_INVRECTYPE) << "status 2";

    storage_filesys_record fs{};
    velor_copy_text(fs.stamp, "2026010508150");  // 13 digits
    // Preset text that must survive: a refused record may not leave half a line in the caller's
    // string.
    std::string line = "kept";
    EXPECT_EQ(storage_format_filesys(&fs, &line), VELOR_ER_INVRECTYPE);
    EXPECT_EQ(line, "kept");
    EXPECT_EQ(storage_record_code("2026010508150212"), 12);
    // With 13 characters there is no complete stamp and no code behind it, so the answer is -1 and
    // not a code.
    EXPECT_EQ(storage_record_code("2026010508150"), -1);
}

// Counts that no sampler could have written: the readers skip the line.
TEST(SampleFile, CountsBeyondReasonAreDamage)
{
    // The block limit keeps the byte count within a signed 64-bit number: (2^54 - 1) * 512 = 2^63
    // - 512 fits, and one block more gives 2^63, which does not. The cases sit on both sides of
    // that edge and of zero.
    const struct {
        std::int64_t blocks, files;
        const char* damage;  // nullptr: the counts may be added up
    } cases[] = {
        {0, 0, nullptr},
        {STORAGE_BLOCKS_MAX, 1, nullptr},
        {STORAGE_BLOCKS_MAX + 1, 1, "block count beyond any file system"},
        {INT64_MAX, 1, "block count beyond any file system"},
        {-1, 1, "negative block count"},
        {1, -1, "negative file count"},
    };
    for (const auto& c : cases) {
        storage_usage_record u{};
        u.blocks = c.blocks;
        u.files = c.files;
        const char* got = storage_usage_count_damage(u);
        EXPECT_STREQ(got ? got : "", c.damage ? c.damage : "") << c.blocks << " " << c.files;
    }
    // 2^63 bytes in 512-byte blocks.
    static_assert(STORAGE_BLOCKS_MAX == (std::int64_t{1} << 54) - 1);
}

}  // namespace
