// A_config's shift and holiday verbs, run against a temporary home.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>
#include "setup_fixture.h"
#include "setup_files.h"
#include "support.h"

namespace {

using setup_test::rows_of;
using setup_test::SetupHome;
using setup_test::trimmed;

// A shift row as the file holds it, built column by column.
std::string shift_line(int day, int start, const std::string& name, const std::string& description,
                       const std::string& node = "DEFAULT")
{
    // Two characters of version, two of day and fourteen of start time make 18, and the 19th byte
    // holds the terminator. A day of -1 still fits its column, because %02d prints it as "-1".
    char head[19];
    std::snprintf(head, sizeof head, "01%02d%14d", day, start);
    std::string line = head;
    // Pads a text to its 32 columns. The text must not be longer than 32 bytes: the subtraction is
    // unsigned and would wrap to a huge count instead of going negative.
    auto field = [&](const std::string& t) { line += t + std::string(32 - t.size(), ' '); };
    field(name);
    field(description);
    field(node);
    return line + "\n";
}

// Reads the shift file back as rows and cuts single columns out of them, so that a test can follow
// one row by its index across several commands.
struct Shifts : SetupHome {
    // A row is 115 bytes: 18 for version, day and start, three texts of 32, and the newline.
    std::vector<std::string> rows() const { return rows_of(file("A_shift.sys"), 115); }
    // The day sits behind the two version digits. Days run from 0 for Sunday to 6, 7 stands for
    // the holiday, and -1 marks a row that is not in force.
    static int day(const std::string& row) { return std::stoi(row.substr(2, 2)); }
    static std::string name(const std::string& row) { return trimmed(row.substr(18, 32)); }
};

// The new home already holds one placeholder row with day -1 and blank texts, so added rows start
// at index 1 and the copy in A_shift.tmp consists of that row alone.
TEST_F(Shifts, AddOnANewFileAppendsARowPerDayAndKeepsTheFileMode)
{
    fresh();
    ASSERT_EQ(::chmod(data("A_shift.sys").c_str(), 0640), 0);
    // The days are given as friday, monday but the rows are expected as Monday, then Friday: the
    // order of the day numbers decides, not the order on the command line. 8:00 becomes 8 * 3600 =
    // 28800 seconds.
    const vt::run_result r =
        config({"add", "/shift", "PRIME", "/start_time=8:00", "/days=(friday,monday)", "/description=\"Day time\""});
    // The tests here expect status 1 from a verb that did its work, 2 from a refused command and 0
    // when nothing matched.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("2 shift record successfully added"), std::string::npos) << r.err;
    EXPECT_EQ(file("A_shift.sys"), shift_line(-1, 0, "", "", "") + shift_line(1, 28800, "PRIME", "Day time") +
                                       shift_line(5, 28800, "PRIME", "Day time"));
    // The mode was set to 0640 before the change, so a rewrite that created the file with default
    // permissions would show here.
    EXPECT_EQ(mode_of(data("A_shift.sys")), 0640u);
    // The file before the change stays behind as the copy.
    EXPECT_EQ(file("A_shift.tmp"), shift_line(-1, 0, "", "", ""));
}

TEST_F(Shifts, StartTimesAreHoursAndMinutesOfTheDay)
{
    fresh();
    const std::string before = file("A_shift.sys");
    // Each text breaks one rule: hour past 23, minute past 59, no colon, a one-digit minute, a
    // letter in the minute, and a negative hour.
    for (const char* t : {"24:00", "7:60", "0800", "12:5", "1:2x", "-1:00"}) {
        const vt::run_result r = config({"add", "/shift", "X", std::string("/start_time=") + t, "/days=monday"});
        EXPECT_EQ(r.status, 2) << t << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("Invalid value entered on command line - ") + t), std::string::npos) << r.err;
    }
    // Six refused commands must leave the file byte for byte as it was, with no row half added.
    EXPECT_EQ(file("A_shift.sys"), before);
    ASSERT_EQ(config({"add", "/shift", "EARLY", "/start_time=0:00", "/days=sunday"}).status, 1);
    ASSERT_EQ(config({"add", "/shift", "LATE", "/start_time=23:59", "/days=sunday"}).status, 1);
    // Index 0 is the placeholder. The two rows mark the ends of the permitted range: 0:00 is 0
    // seconds and 23:59 is 23 * 3600 + 59 * 60 = 86340.
    EXPECT_EQ(rows()[1], shift_line(0, 0, "EARLY", ""));
    EXPECT_EQ(rows()[2], shift_line(0, 86340, "LATE", ""));
    // The display accepts one value more than a command can enter: 86400, the end of the day,
    // shows as 00:00, while one second later gives an empty text.
    EXPECT_STREQ(velor_display_shift_time(3660), "01:01");
    EXPECT_STREQ(velor_display_shift_time(86400), "00:00");
    EXPECT_STREQ(velor_display_shift_time(86401), "");
}

// Stored usage names a shift by its row: a row keeps its name through every
// later ADD and REMOVE, and rows of other days never move.
TEST_F(Shifts, RowsKeepTheirShiftThroughLaterChanges)
{
    fresh();
    ASSERT_EQ(config({"add", "/shift", "PRIME", "/start_time=8:00", "/days=(monday,tuesday)"}).status, 1);
    ASSERT_EQ(config({"add", "/shift", "NIGHT", "/start_time=20:00", "/days=(monday,tuesday)"}).status, 1);
    const std::vector<std::string> first = rows();
    // The placeholder plus two shifts on two days: PRIME Monday and Tuesday at 1 and 2, NIGHT
    // Monday and Tuesday at 3 and 4.
    ASSERT_EQ(first.size(), 5u);

    // EVENING takes PRIME's Monday start: PRIME's row is retired, not reused.
    vt::run_result r = config({"add", "/shift", "EVENING", "/start_time=08:00", "/days=monday"});
    // The message counts the row added for EVENING and does not mention the PRIME row that was
    // retired to make room.
    EXPECT_NE(r.err.find("1 shift record successfully added"), std::string::npos) << r.err;
    // No days are given, so both NIGHT rows are retired by one command.
    r = config({"remove", "/shift", "NIGHT"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("2 shift records removed"), std::string::npos) << r.err;
    // PRIME back on Monday at 8:00 revives its own row and retires EVENING's.
    ASSERT_EQ(config({"add", "/shift", "PRIME", "/start_time=8:00", "/days=monday"}).status, 1);

    const std::vector<std::string> now = rows();
    // EVENING's row was appended as the sixth. Bringing PRIME back added none, since its old row
    // at index 1 was used again.
    ASSERT_EQ(now.size(), 6u);
    // Names are compared for retired rows too: retiring changes the day to -1 but leaves the name
    // in place, which is what keeps stored row references readable.
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(name(now[i]), name(first[i])) << "row " << i;
    EXPECT_EQ(name(now[5]), "EVENING");
    EXPECT_EQ(day(now[1]), 1);   // PRIME Monday, revived
    EXPECT_EQ(day(now[2]), 2);   // PRIME Tuesday, untouched
    EXPECT_EQ(day(now[3]), -1);  // NIGHT, retired
    EXPECT_EQ(day(now[4]), -1);
    EXPECT_EQ(day(now[5]), -1);  // EVENING, retired by PRIME

    // Monday now has a single line, for PRIME. The retired EVENING and NIGHT rows must not be
    // listed although they are still in the file.
    r = config({"report", "/shift", "/days=monday", "/notitles"});
    EXPECT_EQ(r.out, "Monday    " + std::string("PRIME") + std::string(27, ' ') + "    08:00       " +
                         std::string(32, ' ') + "\n");
    // Retired rows no longer match, so a second removal finds nothing and ends with status 0
    // rather than an error.
    r = config({"remove", "/shift", "NIGHT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("No record matched shift specified"), std::string::npos);
}

// The holiday is stored as day 7, and its start is written as 0 although the command asked for
// 9:00.
TEST_F(Shifts, HolidayRowStartsAtMidnightAndThereIsOnlyOne)
{
    fresh();
    ASSERT_EQ(config({"add", "/shift", "HOL", "/start_time=9:00", "/days=holiday"}).status, 1);
    EXPECT_EQ(rows()[1], shift_line(7, 0, "HOL", ""));
    const std::string before = file("A_shift.sys");
    // Monday alone would be acceptable, but the holiday in the same list clashes with HOL. The
    // command is refused as a whole, so no Monday row may appear either.
    const vt::run_result r = config({"add", "/shift", "OTHER", "/start_time=9:00", "/days=(monday,holiday)"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("holiday record already exists"), std::string::npos) << r.err;
    EXPECT_EQ(file("A_shift.sys"), before);
}

// The description belongs to the shift name, not to one row: the Friday row of PRIME takes "First"
// from the Monday row and the new text is dropped.
TEST_F(Shifts, AShiftKeepsItsFirstDescription)
{
    fresh();
    ASSERT_EQ(config({"add", "/shift", "PRIME", "/start_time=8:00", "/days=monday", "/description=First"}).status, 1);
    ASSERT_EQ(config({"add", "/shift", "PRIME", "/start_time=8:00", "/days=friday", "/description=Second"}).status, 1);
    EXPECT_EQ(rows()[2], shift_line(5, 28800, "PRIME", "First"));
}

// NIGHT is added before PRIME on purpose, so that the expected order, 08:00 before 20:00, can come
// only from sorting by start time.
TEST_F(Shifts, ListingWithAndWithoutTitles)
{
    fresh();
    ASSERT_EQ(config({"add", "/shift", "NIGHT", "/start_time=20:00", "/days=monday"}).status, 1);
    ASSERT_EQ(config({"add", "/shift", "PRIME", "/start_time=8:00", "/days=monday", "/description=Day"}).status, 1);
    vt::run_result r = config({"report", "/shift", "/days=(sunday,monday)"});
    EXPECT_EQ(r.status, 1) << r.err;
    // Name and description are padded to 32 columns, so "PRIME" needs 27 blanks and "Day" needs
    // 29. The trailing blanks are part of the output.
    const std::string row_prime = "PRIME" + std::string(27, ' ') + "    08:00       Day" + std::string(29, ' ') + "\n";
    const std::string row_night = "NIGHT" + std::string(27, ' ') + "    20:00       " + std::string(32, ' ') + "\n";
    // A requested day without shifts still gets its heading and a sentence in place of the table.
    // The line of 80 dashes stands between two days, not after the last.
    EXPECT_EQ(r.out, "\n\nShift Day: Sunday\n\n        No Shifts Start on this day\n\n" + std::string(80, '-') +
                         "\n\nShift Day: Monday\n\n"
                         "Shift Name                       Shift Start    Shift Description\n"
                         "----------                       -----------    -----------------\n" +
                         row_prime + row_night + "\n");
    // The name may be a pattern. Without titles, each row carries its day in front, and days
    // without a match print nothing.
    r = config({"report", "/shift", "N*", "/notitles"});
    EXPECT_EQ(r.out, "Monday    " + row_night);
    r = config({"report", "/shift", "/days=monday", output("shift.lis")});
    const std::string listed = vt::read_file(listing("shift.lis"));
    // Searching backwards from position 0 tests that the text starts with the heading. The page
    // heading and number belong to the listing file; the same report on standard output above had
    // neither.
    EXPECT_EQ(listed.rfind("Resource Management & Chargeback", 0), 0u) << listed;
    EXPECT_NE(listed.find("Page 1\n\n\n\nShift Day: Monday"), std::string::npos) << listed;
}

struct Holidays : SetupHome {
    // A row is 45 bytes: two digits of version, two of the deleted flag, eight of date, 32 of
    // description and the newline.
    std::vector<std::string> rows() const { return rows_of(file("A_holiday.sys"), 45); }
};

// Expects the date already in its stored form, year first, and a description of at most 32 bytes,
// since the padding count is unsigned.
std::string holiday_line(int version, int deleted, const std::string& date, const std::string& description)
{
    char head[5];
    std::snprintf(head, sizeof head, "%02d%02d", version, deleted);
    return head + date + description + std::string(32 - description.size(), ' ') + "\n";
}

// Follows one date through its whole life: added, refused as a duplicate, marked deleted, added
// again, and finally rewritten by a compress that drops the deleted rows.
TEST_F(Holidays, AddRemoveAddAgainAndCompress)
{
    fresh();
    // The row of a new file differs from an added one in its version, 1 instead of 0, and in its
    // date of zeros.
    const std::string placeholder = holiday_line(1, 0, "00000000", "");
    EXPECT_EQ(file("A_holiday.sys"), placeholder);
    vt::run_result r = config({"add", "/holiday", "25-Dec-2006", "/description=Christmas"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("holiday record successfully added"), std::string::npos);
    // The date typed as 25-Dec-2006 is stored as 20061225.
    EXPECT_EQ(rows().at(1), holiday_line(0, 0, "20061225", "Christmas"));

    r = config({"add", "/holiday", "25-Dec-2006"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("holiday record already exists"), std::string::npos);

    r = config({"remove", "/holiday", "25-Dec-2006"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("1 holiday record removed"), std::string::npos);
    // Removing keeps the row, description included, and only sets its deleted flag.
    EXPECT_EQ(rows(), (std::vector<std::string>{placeholder, holiday_line(0, 1, "20061225", "Christmas")}));
    // A deleted row does not count as a match, so the same removal now ends with status 0.
    r = config({"remove", "/holiday", "25-Dec-2006"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("No record matched holiday specified"), std::string::npos);

    // The first date exists as a deleted row only, and so is accepted again where the duplicate
    // above was refused.
    for (const char* d : {"25-Dec-2006", "01-Jan-2007", "26-Dec-2006", "02-Jan-2007"})
        ASSERT_EQ(config({"add", "/holiday", d}).status, 1) << d;
    ASSERT_EQ(config({"remove", "/holiday", "26-Dec-2006"}).status, 1);
    ASSERT_EQ(config({"remove", "/holiday", "02-Jan-2007"}).status, 1);

    r = config({"compress"});
    // A successful compress ends with status 3, not with the 1 of the other verbs.
    EXPECT_EQ(r.status, 3) << r.err;
    // The two live holidays are counted. The placeholder is kept as the first row but is not part
    // of the number.
    EXPECT_NE(r.err.find("2 holiday record(s) copied"), std::string::npos) << r.err;
    // 25-Dec has a blank description: it was added again without one, and the old "Christmas" did
    // not come back.
    EXPECT_EQ(file("A_holiday.sys"),
              placeholder + holiday_line(0, 0, "20061225", "") + holiday_line(0, 0, "20070101", ""));
    EXPECT_FALSE(vt::file_exists(data("A_holiday.tmp")));

    r = config({"report", "/holiday"});
    // The placeholder is not listed, and a day below 10 is padded with a blank, not a zero, so
    // that the columns line up.
    EXPECT_EQ(r.out, "Date          Description\n-----------   -----------\n25-Dec-2006   \n 1-Jan-2007   \n");
}

TEST_F(Holidays, DatesAndDescriptionsAreChecked)
{
    fresh();
    // Twelve characters, one more than a date may have. Length has its own message, apart from the
    // one for a malformed date.
    vt::run_result r = config({"add", "/holiday", "25-Dec-20066"});
    EXPECT_NE(r.err.find("holiday date is too long. Limited to 11 bytes"), std::string::npos) << r.err;
    // A different layout, a day that February does not have, and letters where the day belongs.
    for (const char* d : {"2006-12-25", "31-Feb-2006", "xx-Dec-2006"}) {
        r = config({"add", "/holiday", d});
        EXPECT_EQ(r.status, 2) << d;
        EXPECT_NE(r.err.find(std::string("Invalid value entered on command line - ") + d), std::string::npos) << r.err;
    }
    r = config({"add", "/holiday", "25-Dec-2006", "/description=\"" + std::string(33, 'd') + "\""});
    EXPECT_NE(r.err.find("description is too long. Limited to 32 bytes"), std::string::npos) << r.err;
    // Only the placeholder is there, so none of the refused commands wrote a row.
    EXPECT_EQ(rows().size(), 1u);

    ASSERT_EQ(config({"add", "/holiday", "25-Dec-2006", "/description=Old"}).status, 1);
    const std::string before = file("A_holiday.sys");
    // Without a description there is nothing to change: the command succeeds silently and the file
    // stays identical.
    r = config({"modify", "/holiday", "25-Dec-2006"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(file("A_holiday.sys"), before);
    r = config({"modify", "/holiday", "25-Dec-2006", "/description=\"Christmas Day\""});
    EXPECT_NE(r.err.find("1 holiday record successfully modified"), std::string::npos) << r.err;
    // The new text is still at index 1, so the row was changed in place.
    EXPECT_EQ(rows().at(1), holiday_line(0, 0, "20061225", "Christmas Day"));
}

// A compress that cannot read the whole file changes nothing.
TEST_F(Holidays, FailingCompressLeavesTheFileAsItWas)
{
    fresh();
    ASSERT_EQ(config({"add", "/holiday", "25-Dec-2006"}).status, 1);
    ASSERT_EQ(config({"remove", "/holiday", "25-Dec-2006"}).status, 1);
    // Ten bytes are less than the 45 of a row, so reading ends in the middle of a record.
    const std::string damaged = file("A_holiday.sys") + "0000200701";
    vt::write_file(data("A_holiday.sys"), damaged);
    const vt::run_result r = config({"compress"});
    // Both values mean success, 3 for a compress and 1 for other verbs, so neither may be returned
    // here.
    EXPECT_NE(r.status, 3);
    EXPECT_NE(r.status, 1);
    EXPECT_EQ(file("A_holiday.sys"), damaged);
    // The unfinished new file must not be left beside the data file.
    EXPECT_FALSE(vt::file_exists(data("A_holiday.tmp")));
}

}  // namespace
