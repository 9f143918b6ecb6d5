/*
 * Writes setup, shift and holiday records to files in a test data directory and checks them from
 * two sides: the raw characters at fixed columns and the fields the library reads back. The setup
 * tests share one file through the fixture's path, which the helpers and velor_create_setup both
 * use. Reads and writes move the offset of one descriptor, so a test goes back to the start before
 * a sequential read, and a rewrite has to follow the keyed read that found its record. The last
 * tests check the three-to-four character encoding by itself, the one the password column relies
 * on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "data_dir_fixture.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/sixbit.h"
#include "velor/record_lines.h"
#include "velor/setup.h"
#include "velor/sixbit.h"

namespace {

using data_dir::put;

// Nothing creates the setup file in advance: a test calls velor_create_setup, writes the bytes
// itself or lets open_rw create the file.
class SetupFile : public data_dir::data_dir_test {
protected:
    void SetUp() override
    {
        data_dir_test::SetUp();
        path = file("A_config.sys");
    }
    // Opens at offset 0 and keeps what the file already holds. The caller closes the descriptor.
    int open_rw()
    {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
        EXPECT_GE(fd, 0);
        return fd;
    }
    // Writes rec to a fresh file and reads it back.
    setup_node_record round_trip(setup_node_record& rec)
    {
        ::unlink(path.c_str());
        int fd = open_rw();
        EXPECT_EQ(velor_write_setup(fd, &rec, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        // The write leaves the offset behind the record, so without this the read would meet the
        // end of the file.
        EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
        setup_node_record back{};
        EXPECT_EQ(velor_read_setup(fd, &back), VELOR_ER_NORMAL);
        ::close(fd);
        return back;
    }
    std::string bytes() const { return vt::read_file(path); }

    std::string path;
};

TEST_F(SetupFile, NewFileHoldsTheDefaultRecordAtItsColumns)
{
    ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
    const std::string b = bytes();
    ASSERT_EQ(b.size(), SETUP_RECORD_LENGTH);
    // The lines have fixed lengths, newlines included: 411 + 424 + 405 + 401 = 1641. They start at
    // 0, 411, 835 and 1240, offsets the later tests use as well.
    const std::string l1 = b.substr(0, 411), l2 = b.substr(411, 424), l3 = b.substr(835, 405), l4 = b.substr(1240);
    // Read in pairs, the digits are version 5, deleted 0 and release 7 and 1, with the node name
    // directly after them.
    EXPECT_EQ(l1.substr(0, 15), "05000701DEFAULT");
    EXPECT_EQ(l1.substr(72, 5), "   60");
    EXPECT_EQ(l1.substr(107, 32), std::string(32, ' '));
    EXPECT_EQ(l1.back(), '\n');
    EXPECT_EQ(l2.substr(0, 6), "000000");
    // The first of ten reserved numbers, 20 columns each, which puts the header at 6 + 10 * 20 =
    // 206.
    EXPECT_EQ(l2.substr(6, 20), "        0.000000e+00");
    EXPECT_EQ(l2.substr(206, 64), "VELOR UNIX/Linux Collector" + std::string(38, ' '));
    EXPECT_EQ(l2.substr(270, 3), "060");
    // Prefix and suffix take three columns each. A blank that belongs to the value is stored as a
    // TAB, so the prefix "$ " becomes $, TAB and a padding blank, and the empty suffix is three
    // blanks.
    EXPECT_EQ(l2.substr(415, 9), "00$\t    \n");
    EXPECT_EQ(l3.substr(0, 11), "0102,.00003");
    EXPECT_EQ(l3.substr(11, 25), "/usr/lib/X11/xdm/Xsession");
    // Nineteen flags of one digit each. The single 1, at index 16, is user_accounting.
    EXPECT_EQ(l3.substr(385, 20), "0000000000000000100\n");
    EXPECT_EQ(l4, std::string(400, '*') + "\n");

    // Already there: refused, left alone.
    testing::internal::CaptureStderr();
    EXPECT_EQ(velor_create_setup(), VELOR_ER_CREATE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("A_config.sys"), std::string::npos);
    EXPECT_EQ(bytes(), b);
}

TEST_F(SetupFile, DefaultRecordReadsBackFieldForField)
{
    ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
    int fd = open_rw();
    setup_node_record r{};
    ASSERT_EQ(velor_read_setup(fd, &r), VELOR_ER_NORMAL);
    setup_node_record e;
    velor_new_setup_record(&e);
    EXPECT_EQ(r.version, 5);
    EXPECT_EQ(r.deleted, 0);
    EXPECT_EQ(r.release_major, 7);
    EXPECT_EQ(r.release_minor, 1);
    EXPECT_STREQ(r.node, "DEFAULT");
    EXPECT_EQ(r.oracle_frequency, 60);
    EXPECT_STREQ(r.oracle_user, "");
    EXPECT_STREQ(r.oracle_password, "");
    EXPECT_EQ(r.cxbatch_proj_method, 0);
    EXPECT_STREQ(r.header, "VELOR UNIX/Linux Collector");
    EXPECT_EQ(r.capacity_interval, 60);
    EXPECT_STREQ(r.validation_routine, "");
    EXPECT_EQ(r.memory_demand_algorithm, 0);
    EXPECT_STREQ(r.monprefix, "$ ");
    EXPECT_STREQ(r.monsuffix, "");
    EXPECT_EQ(r.gid_method, 1);
    EXPECT_EQ(r.proration_method, 2);
    EXPECT_EQ(r.digit_separator, ',');
    EXPECT_EQ(r.radix_point, '.');
    EXPECT_EQ(r.retry_count, 3);
    EXPECT_STREQ(r.Xsession_location, "/usr/lib/X11/xdm/Xsession");
    EXPECT_EQ(r.user_accounting, 1);
    EXPECT_EQ(r.project_accounting, 0);
    EXPECT_EQ(r.clump_support, 0);
    EXPECT_STREQ(r.reserved_line, e.reserved_line);
    for (float f : r.reserved_numbers) EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(velor_read_setup(fd, &r), VELOR_ER_EOF);
    ::close(fd);
}

TEST_F(SetupFile, EveryFieldRoundTrips)
{
    setup_node_record rec;
    velor_new_setup_record(&rec);
    put(rec.node, "east");
    rec.oracle_frequency = 86400;
    put(rec.oracle_user, "scott");
    rec.cxbatch_proj_method = 2;
    // The last of the ten numbers. They are stored with six digits after the point, so the value
    // read back is compared approximately.
    rec.reserved_numbers[9] = 1.5e10f;
    put(rec.header, "  Report   of east");
    rec.capacity_interval = 15;
    put(rec.validation_routine, "/usr/local/bin/check");
    rec.memory_demand_algorithm = 6;
    put(rec.monprefix, "EUR");
    put(rec.monsuffix, "   ");
    rec.gid_method = 2;
    rec.proration_method = 4;
    rec.digit_separator = '.';
    rec.radix_point = ',';
    rec.retry_count = 10;
    rec.reserved_counts[2] = -5;
    rec.reserved_rates[3] = -2.25f;
    rec.db_absolute_daily = 1;
    rec.CXbatch_accounting = 1;
    rec.proprietary_software = 1;
    rec.project_accounting = 1;
    rec.clump_support = 1;
    rec.terminal_by_user = 1;
    rec.option_reserved_19 = 1;

    // Every field is compared with a literal and not with rec, because a write may change the
    // caller's record, as the password test shows.
    const setup_node_record r = round_trip(rec);
    const std::string b = bytes();
    // The suffix of three blanks is stored as three TABs; stored as plain blanks it would read
    // back empty.
    EXPECT_EQ(b.substr(411 + 417, 6), "EUR\t\t\t");
    // Eight ones: the seven flags set above and user_accounting, which the default record already
    // turns on.
    EXPECT_EQ(b.substr(835 + 385, 19), "1000100010100101101");
    EXPECT_STREQ(r.node, "east");
    EXPECT_EQ(r.oracle_frequency, 86400);
    EXPECT_STREQ(r.oracle_user, "scott");
    EXPECT_EQ(r.cxbatch_proj_method, 2);
    EXPECT_FLOAT_EQ(r.reserved_numbers[9], 1.5e10f);
    EXPECT_STREQ(r.header, "  Report   of east");
    EXPECT_EQ(r.capacity_interval, 15);
    EXPECT_STREQ(r.validation_routine, "/usr/local/bin/check");
    EXPECT_EQ(r.memory_demand_algorithm, 6);
    EXPECT_STREQ(r.monprefix, "EUR");
    EXPECT_STREQ(r.monsuffix, "   ");
    EXPECT_EQ(r.gid_method, 2);
    EXPECT_EQ(r.proration_method, 4);
    EXPECT_EQ(r.digit_separator, '.');
    EXPECT_EQ(r.radix_point, ',');
    EXPECT_EQ(r.retry_count, 10);
    EXPECT_EQ(r.reserved_counts[2], -5);
    EXPECT_FLOAT_EQ(r.reserved_rates[3], -2.25f);
    EXPECT_EQ(r.db_absolute_daily, 1);
    EXPECT_EQ(r.db_absolute_shift, 0);
    EXPECT_EQ(r.CXbatch_accounting, 1);
    EXPECT_EQ(r.proprietary_software, 1);
    EXPECT_EQ(r.project_accounting, 1);
    EXPECT_EQ(r.clump_support, 1);
    EXPECT_EQ(r.terminal_by_user, 1);
    EXPECT_EQ(r.user_accounting, 1);
    EXPECT_EQ(r.option_reserved_19, 1);
}

TEST_F(SetupFile, AffixValuesEndAtTheirFirstStoredBlank)
{
    // Hand-made columns: "$", a TAB and a blank; an all-blank suffix.
    ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
    std::string b = bytes();
    // The prefix columns hold $, a TAB that reads as a blank, and a plain blank that ends the
    // value. The suffix columns start with a plain blank, so the suffix is empty although an x
    // follows.
    b.replace(411 + 417, 6, "$\t  x ");
    vt::write_file(path, b);
    int fd = open_rw();
    setup_node_record r{};
    ASSERT_EQ(velor_read_setup(fd, &r), VELOR_ER_NORMAL);
    EXPECT_STREQ(r.monprefix, "$ ");
    EXPECT_STREQ(r.monsuffix, "");
    ::close(fd);
}

// A password is padded with blanks to a multiple of three bytes, and each three bytes become four
// characters. So abcde turns into six bytes and eight characters, and 24 bytes fill the 32
// columns.
TEST_F(SetupFile, PasswordIsStoredEncodedAndReadsBackWhole)
{
    struct password_case {
        std::string clear;
        std::string in_record;  // the caller's record after the write
        std::size_t visible;    // stored characters up to the last non-blank
    } cases[] = {
        {"", "", 0},
        {"abcde", "abcde ", 8},
        {"ab@", "ab@", 3},  // the encoding ends in a blank
        {"secret@@@", "secret@@@", 11},
        {std::string(24, 'x'), std::string(24, 'x'), 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clear);
        setup_node_record rec;
        velor_new_setup_record(&rec);
        put(rec.oracle_password, c.clear);
        const setup_node_record r = round_trip(rec);
        // The padding is done in the caller's own record, which is why round_trip takes it by
        // reference and both records are checked.
        EXPECT_STREQ(rec.oracle_password, c.in_record.c_str());
        EXPECT_STREQ(r.oracle_password, c.in_record.c_str());
        const std::string column = bytes().substr(107, 32);
        EXPECT_EQ(column.find_last_not_of(' ') == std::string::npos ? 0 : column.find_last_not_of(' ') + 1, c.visible);
        // Searching for an empty string answers 0 and not npos, so the empty password is left out.
        if (!c.clear.empty()) {
            EXPECT_EQ(bytes().find(c.clear), std::string::npos);
        }
    }

    setup_node_record rec;
    velor_new_setup_record(&rec);
    // 25 bytes would be padded to 27 and need 36 characters, four more than the column has.
    put(rec.oracle_password, std::string(25, 'x'));
    int fd = open_rw();
    EXPECT_EQ(velor_write_setup(fd, &rec, VELOR_MODE_APPEND), MORVG_ER_INVLEN);
    ::close(fd);
}

TEST_F(SetupFile, DeletedRecordsAreSkippedAndNeverFound)
{
    int fd = open_rw();
    setup_node_record rec;
    velor_new_setup_record(&rec);
    put(rec.node, "east");
    rec.deleted = 1;
    ASSERT_EQ(velor_write_setup(fd, &rec, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    // Resets the whole record, so the second one has the node DEFAULT and is not deleted.
    velor_new_setup_record(&rec);
    put(rec.header, "live default");
    ASSERT_EQ(velor_write_setup(fd, &rec, VELOR_MODE_APPEND), VELOR_ER_NORMAL);

    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    setup_node_record r{};
    ASSERT_EQ(velor_read_setup(fd, &r), VELOR_ER_NORMAL);
    EXPECT_STREQ(r.node, "DEFAULT");
    EXPECT_EQ(velor_read_setup(fd, &r), VELOR_ER_EOF);

    setup_node_record key{};
    put(key.node, "east");
    EXPECT_EQ(velor_read_eq_setup(fd, &key, SETUP_MATCH_NODE), VELOR_ER_RNF);
    put(key.node, "DEFAULT");
    // The node does exist, as the next call shows, so the match argument alone makes this one
    // fail.
    EXPECT_EQ(velor_read_eq_setup(fd, &key, 2), VELOR_ER_RNF);
    // The sequential reads above ran to the end of the file, so a match here means the keyed read
    // does not depend on the offset it is given.
    ASSERT_EQ(velor_read_eq_setup(fd, &key, SETUP_MATCH_NODE), VELOR_ER_NORMAL);
    EXPECT_STREQ(key.header, "live default");
    // The search stops just behind the record it found, at 2 * 1641 = 3282, the end of the file.
    // The size check after the rewrite therefore proves that nothing was appended there.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(2 * SETUP_RECORD_LENGTH));

    // Rewriting the record just found replaces it in place.
    put(key.header, "changed");
    ASSERT_EQ(velor_rewrite_setup(fd, &key), VELOR_ER_NORMAL);
    EXPECT_EQ(bytes().size(), 2 * SETUP_RECORD_LENGTH);
    put(key.node, "DEFAULT");
    ASSERT_EQ(velor_read_eq_setup(fd, &key, SETUP_MATCH_NODE), VELOR_ER_NORMAL);
    EXPECT_STREQ(key.header, "changed");
    ::close(fd);
}

TEST_F(SetupFile, DamagedRecordsAreErrorsNotRecords)
{
    ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
    const std::string whole = bytes();
    std::string bad_float = whole;
    // The replacement is 20 characters wide like the number it covers, so the line lengths still
    // hold and only the conversion can fail.
    bad_float.replace(411 + 6, 20, "          not-a-num ");
    struct damaged {
        std::string content;
        status_code expected;
    } cases[] = {
        {"", VELOR_ER_EOF},
        {whole.substr(0, 200), VELOR_ER_READERR},
        {whole.substr(0, 411 + 424 + 100), VELOR_ER_READERR},  // cut inside line 3
        {whole.substr(0, 1640), VELOR_ER_READERR},
        {bad_float, VELOR_ER_SCANFERR},
    };
    for (const auto& c : cases) {
        vt::write_file(path, c.content);
        int fd = open_rw();
        setup_node_record r{};
        EXPECT_EQ(velor_read_setup(fd, &r), c.expected) << c.content.size();
        ::close(fd);
    }
}

// Rows are formatted in memory, checked by column, then read back from a file. Both readers hand
// placeholder rows to the caller, and the holiday reader returns deleted rows too, where
// velor_read_setup skips deleted records.
TEST_F(SetupFile, ShiftAndHolidayRowsReadTheirPlaceholders)
{
    shift_record placeholder{};
    placeholder.version = SHIFT_VERSION;
    placeholder.day = SHIFT_PLACEHOLDER_DAY;
    shift_record day{};
    day.version = SHIFT_VERSION;
    day.day = 3;
    day.start = 8 * 3600;
    put(day.shift_name, "prime");
    put(day.description, "prime time shift");
    put(day.node, "east");
    const std::string shifts =
        velor_records::format(&placeholder, shift_layout) + velor_records::format(&day, shift_layout);
    // Two columns of version, two of day and fourteen of start time, right-aligned. A row is 115
    // characters long, so the second starts there, with 8 * 3600 = 28800 seconds.
    EXPECT_EQ(shifts.substr(0, 18), "01-1             0");
    EXPECT_EQ(shifts.substr(115, 18), "0103         28800");
    // The added 01 is the beginning of a third row, so the third read has to report an error and
    // not the end of the file.
    vt::write_file(home.data() + "/A_shift.sys", shifts + "01");
    int fd = ::open((home.data() + "/A_shift.sys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    shift_record s{};
    ASSERT_EQ(velor_read_shift(fd, &s), VELOR_ER_NORMAL);
    EXPECT_EQ(s.day, -1);
    ASSERT_EQ(velor_read_shift(fd, &s), VELOR_ER_NORMAL);
    EXPECT_EQ(s.day, 3);
    EXPECT_EQ(s.start, 28800);
    EXPECT_STREQ(s.shift_name, "prime");
    EXPECT_STREQ(s.description, "prime time shift");
    EXPECT_STREQ(s.node, "east");
    EXPECT_EQ(velor_read_shift(fd, &s), VELOR_ER_READERR);  // a row cut short
    ::close(fd);

    holiday_record first{};
    first.version = HOLIDAY_VERSION;
    put(first.date, "00000000");
    holiday_record gone{};
    gone.version = HOLIDAY_VERSION;
    gone.deleted = 1;
    put(gone.date, "20241225");
    put(gone.description, "Christmas Day");
    const std::string holidays =
        velor_records::format(&first, holiday_layout) + velor_records::format(&gone, holiday_layout);
    // Version 01, deleted 00, then the date of eight zeros.
    EXPECT_EQ(holidays.substr(0, 12), "010000000000");
    vt::write_file(home.data() + "/A_holiday.sys", holidays);
    fd = ::open((home.data() + "/A_holiday.sys").c_str(), O_RDONLY);
    holiday_record h{};
    ASSERT_EQ(velor_read_holiday(fd, &h), VELOR_ER_NORMAL);
    EXPECT_STREQ(h.date, "00000000");
    EXPECT_EQ(h.deleted, 0);
    ASSERT_EQ(velor_read_holiday(fd, &h), VELOR_ER_NORMAL);  // deleted rows are returned
    EXPECT_EQ(h.deleted, 1);
    EXPECT_STREQ(h.date, "20241225");
    EXPECT_STREQ(h.description, "Christmas Day");
    EXPECT_EQ(velor_read_holiday(fd, &h), VELOR_ER_EOF);
    ::close(fd);
}

TEST(SixBit, EncodesThreeBytesToFourCharacters)
{
    // The dashes show how far the encoder writes: it puts down four characters and no terminator.
    char out[8] = "-------";
    // The 24 bits of abc split into the six-bit values 24, 22, 9 and 35. Adding 32 to each gives
    // the codes of 8, 6, ) and C.
    EXPECT_EQ(morvg_encode_string(reinterpret_cast<const unsigned char*>("abc"), 3, out), 0u);
    EXPECT_EQ(std::string(out, 4), "86)C");
    // Four is not a multiple of three, so the call is refused and the output keeps the earlier
    // result and its dashes.
    EXPECT_EQ(morvg_encode_string(reinterpret_cast<const unsigned char*>("abcd"), 4, out), MORVG_ER_INVLEN);
    EXPECT_EQ(std::string(out, 7), "86)C---");
}

TEST(SixBit, DecodingGivesEveryByteStringBack)
{
    unsigned char all[256];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(255 - i);
    // The lengths are multiples of three, as the encoder demands. The 255-byte run fits only at
    // start 0; the shorter ones move through the array in steps of 37.
    for (std::size_t len : {3u, 6u, 24u, 255u}) {
        for (std::size_t start = 0; start + len <= sizeof all; start += 37) {
            // 255 / 3 * 4 = 340, so the longest run fills the array exactly, without a terminator.
            // That is why the decoder is given a length.
            char encoded[340] = {};
            ASSERT_EQ(morvg_encode_string(all + start, len, encoded), 0u);
            for (std::size_t i = 0; i < len / 3 * 4; ++i) {
                // A six-bit value plus 32 lies between 32 and 95, which is blank to underscore.
                EXPECT_GE(encoded[i], ' ');
                EXPECT_LE(encoded[i], '_');
            }
            unsigned char decoded[255] = {};
            ASSERT_EQ(morvg_decode_string(encoded, static_cast<int>(len / 3 * 4), decoded), 0u);
            EXPECT_EQ(std::memcmp(decoded, all + start, len), 0) << len << " from " << start;
        }
    }
}

}  // namespace
