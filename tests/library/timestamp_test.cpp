/*
 * Checks conversion between text in nine numbered date forms, broken-down time and calendar time.
 * A table drives the parsing of accepted and refused texts; further tests format one time in each
 * form, convert from form to form and go round through all representations. Parsing, formatting
 * and calendar conversion check different things, so a day such as 31 February may pass one step
 * and be normalised by another. Expected values assume UTC, except for one check of summer time,
 * which runs in a child process with its own zone. Stamps returned by the library share one buffer
 * and are copied where they must last.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include "support.h"
#include "velor/timestamp.h"

namespace {

// No expected field in the table is really -1, so the value can serve as a mark.
constexpr int NOW = -1;  // the field comes from the current local time

// One text, its form and the expected result. Years and months are written as people write them
// and converted to the offsets of std::tm in the test; rows that expect a refusal leave the fields
// at 0, and these are not looked at.
struct parse_case {
    const char* text;
    date_format_code format;
    status_code status;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // month 1-12
};

// The nine forms, accepted and refused. Tests run under TZ=UTC.
const parse_case parse_cases[] = {
    // Form 4: month lengths, leap years, case, blank fill, years before 1970.
    {"29-Feb-2004", 4, VELOR_ER_NORMAL, 2004, 2, 29, NOW, NOW, NOW},
    {"29-Feb-2000", 4, VELOR_ER_NORMAL, 2000, 2, 29, NOW, NOW, NOW},
    {"29-Feb-2400", 4, VELOR_ER_NORMAL, 2400, 2, 29, NOW, NOW, NOW},
    {"29-Feb-2100", 4, VELOR_ER_INVTIME},
    {"29-Feb-2005", 4, VELOR_ER_INVTIME},
    {"29-Feb-4000", 4, VELOR_ER_INVTIME},
    {"28-Feb-2005", 4, VELOR_ER_NORMAL, 2005, 2, 28, NOW, NOW, NOW},
    {"31-Apr-2005", 4, VELOR_ER_INVTIME},
    {"30-Apr-2005", 4, VELOR_ER_NORMAL, 2005, 4, 30, NOW, NOW, NOW},
    {"31-Jul-2005", 4, VELOR_ER_NORMAL, 2005, 7, 31, NOW, NOW, NOW},
    {"31-Nov-2005", 4, VELOR_ER_INVTIME},
    {"0-Jan-2005", 4, VELOR_ER_INVTIME},
    {"32-Jan-2005", 4, VELOR_ER_INVTIME},
    {"31-Dec-1969", 4, VELOR_ER_INVTIME},
    {"01-Jan-1970", 4, VELOR_ER_NORMAL, 1970, 1, 1, NOW, NOW, NOW},
    {"05-SEP-2005", 4, VELOR_ER_NORMAL, 2005, 9, 5, NOW, NOW, NOW},
    {"05-sep-2005", 4, VELOR_ER_NORMAL, 2005, 9, 5, NOW, NOW, NOW},
    {"5-Sep-2005", 4, VELOR_ER_NORMAL, 2005, 9, 5, NOW, NOW, NOW},
    {" 5-Sep-2005", 4, VELOR_ER_NORMAL, 2005, 9, 5, NOW, NOW, NOW},
    {"05-September-2005", 4, VELOR_ER_INVTIME},
    {"05-Sept-2005", 4, VELOR_ER_INVTIME},
    {"05-Sep", 4, VELOR_ER_INVTIME},
    {"", 4, VELOR_ER_INVTIME},
    // Form 3: as form 4 with the time of day as read, unchecked.
    {"05-Sep-2005 10:30:15", 3, VELOR_ER_NORMAL, 2005, 9, 5, 10, 30, 15},
    {"29-Feb-2005 10:30:15", 3, VELOR_ER_INVTIME},
    {"05-Sep-1969 10:30:15", 3, VELOR_ER_INVTIME},
    {"05-Sep-2005 10:30", 3, VELOR_ER_INVTIME},
    {"05-Sep-2005 99:99:99", 3, VELOR_ER_NORMAL, 2005, 9, 5, 99, 99, 99},
    // Form 6: month and day ranges only, no month lengths.
    {"20050905103000", 6, VELOR_ER_NORMAL, 2005, 9, 5, 10, 30, 0},
    {"19700101000000", 6, VELOR_ER_NORMAL, 1970, 1, 1, 0, 0, 0},
    {"19700000000000", 6, VELOR_ER_INVTIME},
    {"19691231235959", 6, VELOR_ER_INVTIME},
    {"20051300000000", 6, VELOR_ER_INVTIME},
    {"20050132000000", 6, VELOR_ER_INVTIME},
    {"20050231120000", 6, VELOR_ER_NORMAL, 2005, 2, 31, 12, 0, 0},
    {"20050431000000", 6, VELOR_ER_NORMAL, 2005, 4, 31, 0, 0, 0},
    {"2005090510", 6, VELOR_ER_INVTIME},
    {"abc", 6, VELOR_ER_INVTIME},
    // A stamp is exactly 14 digits: no blanks, signs or other characters
    // anywhere, nothing after them.
    {"2024030100300x", 6, VELOR_ER_INVTIME},
    {"2005 9 5103000", 6, VELOR_ER_INVTIME},
    {"20050905+10300", 6, VELOR_ER_INVTIME},
    {" 20050905103000", 6, VELOR_ER_INVTIME},
    {"200509051030000", 6, VELOR_ER_INVTIME},
    {"20050905103000 ", 6, VELOR_ER_INVTIME},
    {"2005090510300", 6, VELOR_ER_INVTIME},
    // Form 7: the checks of form 6, the current time of day; a stamp yields its date.
    {"20050905", 7, VELOR_ER_NORMAL, 2005, 9, 5, NOW, NOW, NOW},
    {"20050905103000", 7, VELOR_ER_NORMAL, 2005, 9, 5, NOW, NOW, NOW},
    {"20051301", 7, VELOR_ER_INVTIME},
    {"19691231", 7, VELOR_ER_INVTIME},
    // Forms 1 and 2: names checked without regard to case; no range checks.
    {"Mon Sep  5 10:30:00 2005", 1, VELOR_ER_NORMAL, 2005, 9, 5, 10, 30, 0},
    {"mon SEP 5 10:30:00 2005", 1, VELOR_ER_NORMAL, 2005, 9, 5, 10, 30, 0},
    {"Wed Dec 31 23:59:59 1969", 1, VELOR_ER_NORMAL, 1969, 12, 31, 23, 59, 59},
    {"Xyz Sep  5 10:30:00 2005", 1, VELOR_ER_INVTIME},
    {"Mon Sup  5 10:30:00 2005", 1, VELOR_ER_INVTIME},
    {"Mon Sep  5 10:30 2005", 1, VELOR_ER_INVTIME},
    {"Mon Sep 05 2005", 2, VELOR_ER_NORMAL, 2005, 9, 5, 0, 0, 0},
    {"Mon Sep 05", 2, VELOR_ER_INVTIME},
    // Forms 5, 8, 9: the time as read, the current date.
    {"10:30:15", 5, VELOR_ER_NORMAL, NOW, NOW, NOW, 10, 30, 15},
    {"10:30", 5, VELOR_ER_INVTIME},
    {"103015", 8, VELOR_ER_NORMAL, NOW, NOW, NOW, 10, 30, 15},
    {"1030", 8, VELOR_ER_INVTIME},
    {"08:30", 9, VELOR_ER_NORMAL, NOW, NOW, NOW, 8, 30, 0},
    {"25:00", 9, VELOR_ER_NORMAL, NOW, NOW, NOW, 25, 0, 0},
    {"8", 9, VELOR_ER_INVTIME},
};

// Parses each row and compares field by field. Fields a form does not contain come from the clock,
// which may tick during the call, so they may match the time taken either before or after it.
TEST(DateForms, ParseTable)
{
    for (const parse_case& c : parse_cases) {
        SCOPED_TRACE(std::string("form ") + std::to_string(c.format) + " '" + c.text + "'");
        std::time_t before = std::time(nullptr);
        std::tm tm{};
        ASSERT_EQ(velor_ascii_to_tm(c.text, c.format, &tm), c.status);
        std::time_t after = std::time(nullptr);
        if (c.status != VELOR_ER_NORMAL) continue;
        // The value -1 leaves it to mktime to work out whether summer time applies.
        EXPECT_EQ(tm.tm_isdst, -1);
        std::tm now_a{}, now_b{};
        velor_time_t_to_tm(before, &now_a);
        velor_time_t_to_tm(after, &now_b);
        auto expect_field = [&](int expected, int actual, int now_a_value, int now_b_value, const char* what) {
            if (expected == NOW)
                EXPECT_TRUE(actual == now_a_value || actual == now_b_value) << what;
            else
                EXPECT_EQ(actual, expected) << what;
        };
        // The mark must be tested before converting: 2005 becomes 105, but -1 would become -1901
        // and no longer be recognised.
        expect_field(c.year == NOW ? NOW : c.year - 1900, tm.tm_year, now_a.tm_year, now_b.tm_year, "year");
        // Months count from 0 in std::tm, so 9 becomes 8, and the mark is again kept as it is.
        expect_field(c.month == NOW ? NOW : c.month - 1, tm.tm_mon, now_a.tm_mon, now_b.tm_mon, "month");
        expect_field(c.day, tm.tm_mday, now_a.tm_mday, now_b.tm_mday, "day");
        expect_field(c.hour, tm.tm_hour, now_a.tm_hour, now_b.tm_hour, "hour");
        expect_field(c.minute, tm.tm_min, now_a.tm_min, now_b.tm_min, "minute");
        expect_field(c.second, tm.tm_sec, now_a.tm_sec, now_b.tm_sec, "second");
    }
}

// The weekday is checked to be a valid name, not to agree with the date. A caller needing the true
// weekday has to go through calendar time.
TEST(DateForms, FormOneStoresTheWeekdayAsRead)
{
    std::tm tm{};
    ASSERT_EQ(velor_ascii_to_tm("Fri Sep  5 10:30:00 2005", 1, &tm), VELOR_ER_NORMAL);
    EXPECT_EQ(tm.tm_wday, 5);  // as named, though 5 Sep 2005 was a Monday
}

TEST(DateForms, EveryFormOfOneTime)
{
    std::tm tm{};
    // Years count from 1900 and months from 0, so this is Monday, 5 September 2005.
    tm.tm_year = 105;
    tm.tm_mon = 8;
    tm.tm_mday = 5;
    tm.tm_hour = 10;
    tm.tm_min = 30;
    tm.tm_sec = 7;
    tm.tm_wday = 1;
    // Entry 0 is a filler so that the index equals the form number.
    const char* expected[10] = {nullptr,           "Mon Sep  5 10:30:07 2005",
                                "Mon Sep  5 2005", " 5-Sep-2005 10:30:07",
                                " 5-Sep-2005",     "10:30:07",
                                "20050905103007",  "20050905",
                                "103007",          "10:30"};
    for (int f = 1; f <= 9; ++f) {
        char out[VELOR_DATE_BUFSIZE];
        ASSERT_EQ(velor_tm_to_ascii(&tm, out, sizeof out, f), VELOR_ER_NORMAL) << f;
        EXPECT_STREQ(out, expected[f]) << f;
    }
    // The documented buffer sizes hold the forms exactly.
    char form1[VELOR_DATE_ASCTIME_SIZE], form2[VELOR_DATE_WEEKDAY_SIZE], form3[VELOR_DATE_DMY_HMS_SIZE],
        form6[VELOR_DATE_STAMP_SIZE];
    // Each size has to include the terminating null; one byte less would turn these calls into
    // errors.
    EXPECT_EQ(velor_tm_to_ascii(&tm, form1, sizeof form1, 1), VELOR_ER_NORMAL);
    EXPECT_EQ(velor_tm_to_ascii(&tm, form2, sizeof form2, 2), VELOR_ER_NORMAL);
    EXPECT_EQ(velor_tm_to_ascii(&tm, form3, sizeof form3, 3), VELOR_ER_NORMAL);
    EXPECT_EQ(velor_tm_to_ascii(&tm, form6, sizeof form6, 6), VELOR_ER_NORMAL);
    char small[10];
    // A buffer that is too small is reported, yet it still holds a terminated beginning of the
    // text: nine characters and the null in ten bytes.
    EXPECT_EQ(velor_tm_to_ascii(&tm, small, sizeof small, 1), VELOR_ER_BUFTOSMALL);
    EXPECT_STREQ(small, "Mon Sep  ");
}

// Formatting prints the fields as they stand and does not carry them over: day 40 and hour 75
// appear in the stamp. Only a month or weekday that has to be named is refused when out of range.
TEST(DateForms, OutputIsNotNormalisedAndNeverOverruns)
{
    std::tm tm{};
    tm.tm_year = 105;
    tm.tm_mon = 0;
    tm.tm_mday = 40;
    tm.tm_hour = 75;
    char out[VELOR_DATE_BUFSIZE];
    ASSERT_EQ(velor_tm_to_ascii(&tm, out, sizeof out, 6), VELOR_ER_NORMAL);
    EXPECT_STREQ(out, "20050140750000");
    tm.tm_mon = 12;  // no month of that number to name
    EXPECT_EQ(velor_tm_to_ascii(&tm, out, sizeof out, 4), VELOR_ER_INVTIME);
    tm.tm_mon = 0;
    // The month is valid again, so the refusal now comes from the weekday, which form 1 prints by
    // name.
    tm.tm_wday = -1;
    EXPECT_EQ(velor_tm_to_ascii(&tm, out, sizeof out, 1), VELOR_ER_INVTIME);
    tm.tm_wday = 0;
    // The largest year that can still be formed: adding 1900 gives exactly 2147483647 without
    // overflow. With the long negative hour this gives a very wide form 1 text, which must still
    // fit the general buffer.
    tm.tm_year = 2147483647 - 1900;
    tm.tm_hour = -2147483647;
    EXPECT_EQ(velor_tm_to_ascii(&tm, out, sizeof out, 1), VELOR_ER_NORMAL);

    // Form 2 takes the year's own characters, wherever fields standing out
    // of range put them in form 1.
    struct {
        int year, hour;
        const char* expected;
    } weekday_cases[] = {{2005, 100, "Sun Jan 40 2005"}, {2005, -5, "Sun Jan 40 2005"}, {999, 0, "Sun Jan 40 999"}};
    for (const auto& c : weekday_cases) {
        // Year 999 gives a negative tm_year of -901; the text must show three digits and no
        // padding.
        tm.tm_year = c.year - 1900;
        tm.tm_hour = c.hour;
        ASSERT_EQ(velor_tm_to_ascii(&tm, out, sizeof out, 2), VELOR_ER_NORMAL);
        EXPECT_STREQ(out, c.expected) << c.year << " " << c.hour;
    }
}

// The codes just below and above the range 1 to 9, and a negative one, must be refused by each
// conversion. The text is a valid stamp, so the code is the only reason for the refusal, and the
// last two calls test the source and target codes separately.
TEST(DateForms, BadFormatCodes)
{
    std::tm tm{};
    std::time_t t = 0;
    char out[VELOR_DATE_BUFSIZE];
    for (date_format_code f : {0, 10, -1}) {
        EXPECT_EQ(velor_ascii_to_tm("20050905103000", f, &tm), VELOR_ER_INVDTTYPE);
        EXPECT_EQ(velor_tm_to_ascii(&tm, out, sizeof out, f), VELOR_ER_INVDTTYPE);
        EXPECT_EQ(velor_time_t_to_ascii(0, out, sizeof out, f), VELOR_ER_INVDTTYPE);
        EXPECT_EQ(velor_ascii_to_tt("20050905103000", f, &t), VELOR_ER_INVDTTYPE);
        EXPECT_EQ(velor_ascii_to_ascii("20050905103000", f, out, sizeof out, 6), VELOR_ER_INVDTTYPE);
        EXPECT_EQ(velor_ascii_to_ascii("20050905103000", 6, out, sizeof out, f), VELOR_ER_INVDTTYPE);
    }
}

TEST(DateForms, AsciiToAsciiFromAStamp)
{
    struct {
        date_format_code to;
        const char* expected;
    } cases[] = {
        {8, "103000"},
        {7, "20050905"},
        {4, " 5-Sep-2005"},
        {2, "Mon Sep  5 2005"},
        {1, "Mon Sep  5 10:30:00 2005"},
        {3, " 5-Sep-2005 10:30:00"},
        {9, "10:30"},
        {6, "20050905103000"},
    };
    for (const auto& c : cases) {
        char out[VELOR_DATE_BUFSIZE];
        ASSERT_EQ(velor_ascii_to_ascii("20050905103000", 6, out, sizeof out, c.to), VELOR_ER_NORMAL) << c.to;
        EXPECT_STREQ(out, c.expected) << c.to;
    }
    // Forms 1 and 2 get the weekday right through the calendar; 6 to 7 and 8
    // copy the characters of a stamp as they stand, without normalising.
    char out[VELOR_DATE_BUFSIZE];
    // The source holds no weekday, so the Monday in the result has to be calculated from the date.
    ASSERT_EQ(velor_ascii_to_ascii("5-Sep-2005", 4, out, sizeof out, 2), VELOR_ER_NORMAL);
    EXPECT_STREQ(out, "Mon Sep  5 2005");
    ASSERT_EQ(velor_ascii_to_ascii("20050231120000", 6, out, sizeof out, 2), VELOR_ER_NORMAL);
    // 31 February 2005 lies three days after the 28th and becomes 3 March when the calendar is
    // used.
    EXPECT_STREQ(out, "Thu Mar  3 2005");
    ASSERT_EQ(velor_ascii_to_ascii("20050231127500", 6, out, sizeof out, 7), VELOR_ER_NORMAL);
    EXPECT_STREQ(out, "20050231");
    ASSERT_EQ(velor_ascii_to_ascii("20050231127500", 6, out, sizeof out, 8), VELOR_ER_NORMAL);
    // Minute 75 stays, whereas a conversion through calendar time would have carried it into the
    // hour.
    EXPECT_STREQ(out, "127500");
    EXPECT_EQ(velor_ascii_to_ascii("31-Apr-2005", 4, out, sizeof out, 6), VELOR_ER_INVTIME);
}

// Targets that merely copy part of a stamp must check it as strictly as those that calculate with
// it, so every malformed text is tried with all nine targets.
TEST(DateForms, EveryConversionFromAStampRefusesAMalformedOne)
{
    const char* malformed[] = {
        "xx", "abcdefghijklmnopq", "2024030100300x", "2005 9 5103000", "20051300000000", "200509051030000"};
    for (const char* stamp : malformed) {
        SCOPED_TRACE(stamp);
        for (date_format_code to = 1; to <= 9; ++to) {
            char out[VELOR_DATE_BUFSIZE] = "unchanged";
            EXPECT_EQ(velor_ascii_to_ascii(stamp, 6, out, sizeof out, to), VELOR_ER_INVTIME) << to;
        }
        std::time_t t = 12345;
        EXPECT_EQ(velor_ascii_to_tt(stamp, 6, &t), VELOR_ER_INVTIME);
        // The output keeps its earlier value after a failure, so a caller's default survives.
        EXPECT_EQ(t, 12345);
    }
}

// Form 9 converted to calendar time is a plain count of seconds without a date: 8 * 3600 + 30 * 60
// = 30600. Hours are not limited to a day, so 25:00 gives 90000, more than the 86400 seconds of
// one day.
TEST(DateForms, TimeOfDayFormNineIsSecondsSinceMidnight)
{
    std::time_t t = 0;
    ASSERT_EQ(velor_ascii_to_tt("08:30", 9, &t), VELOR_ER_NORMAL);
    EXPECT_EQ(t, 30600);
    ASSERT_EQ(velor_ascii_to_tt("25:00", 9, &t), VELOR_ER_NORMAL);
    EXPECT_EQ(t, 90000);
    ASSERT_EQ(velor_ascii_to_tt("00:00", 9, &t), VELOR_ER_NORMAL);
    EXPECT_EQ(t, 0);
}

// A day beyond the month's end or a minute above 59 is carried over: 10:75 becomes 11:15. Month 13
// is different, because parsing refuses it before any calendar arithmetic takes place.
TEST(DateForms, StampToCalendarTimeNormalises)
{
    std::time_t t = 0;
    ASSERT_EQ(velor_ascii_to_tt("20050231120000", 6, &t), VELOR_ER_NORMAL);
    EXPECT_STREQ(velor_julian_date(t), "20050303120000");
    ASSERT_EQ(velor_ascii_to_tt("20050905107500", 6, &t), VELOR_ER_NORMAL);
    EXPECT_STREQ(velor_julian_date(t), "20050905111500");
    EXPECT_EQ(velor_ascii_to_tt("20051301000000", 6, &t), VELOR_ER_INVTIME);
}

TEST(DateForms, RoundTripsStampBrokenDownCalendar)
{
    // The values sit on edges: the first and last second of the first day, the end of a leap day,
    // both sides of the signed 32-bit limit, and the last second that a four-digit year can
    // express.
    const std::time_t times[] = {
        0,          86399,        951868799 /* 2000-02-29 23:59:59 */, 1125916200,
        2147483647, 2147483648LL, 4102444800LL /* 2100-01-01 */,       253402300799LL /* 9999-12-31 */};
    for (std::time_t t : times) {
        SCOPED_TRACE(std::to_string(static_cast<long long>(t)));
        // Copied into a string because the buffer behind it is shared with later calls.
        std::string stamp = velor_julian_date(t);
        ASSERT_EQ(stamp.size(), VELOR_STAMP_LEN);

        std::time_t back = -1;
        ASSERT_EQ(velor_ascii_to_tt(stamp.c_str(), 6, &back), VELOR_ER_NORMAL);
        EXPECT_EQ(back, t);

        std::tm tm{};
        ASSERT_EQ(velor_time_t_to_tm(t, &tm), VELOR_ER_NORMAL);
        char text[VELOR_DATE_BUFSIZE];
        // Two routes to the same text, through broken-down time here and directly from calendar
        // time below, must both agree with the stamp.
        ASSERT_EQ(velor_tm_to_ascii(&tm, text, sizeof text, 6), VELOR_ER_NORMAL);
        EXPECT_EQ(stamp, text);
        ASSERT_EQ(velor_time_t_to_ascii(t, text, sizeof text, 6), VELOR_ER_NORMAL);
        EXPECT_EQ(stamp, text);
        ASSERT_EQ(velor_tm_to_time_t(&tm, &back), VELOR_ER_NORMAL);
        EXPECT_EQ(back, t);

        std::tm parsed{};
        ASSERT_EQ(velor_ascii_to_tm(stamp.c_str(), 6, &parsed), VELOR_ER_NORMAL);
        EXPECT_EQ(parsed.tm_year, tm.tm_year);
        EXPECT_EQ(parsed.tm_mon, tm.tm_mon);
        EXPECT_EQ(parsed.tm_mday, tm.tm_mday);
        // Compares the time of day as one number of seconds.
        EXPECT_EQ(parsed.tm_hour * 3600 + parsed.tm_min * 60 + parsed.tm_sec,
                  tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);

        // Through the asctime form and back.
        ASSERT_EQ(velor_time_t_to_ascii(t, text, sizeof text, 1), VELOR_ER_NORMAL);
        // The asctime form holds a date and time to the second, so nothing is lost on the way
        // back.
        ASSERT_EQ(velor_ascii_to_tt(text, 1, &back), VELOR_ER_NORMAL) << text;
        EXPECT_EQ(back, t);
        EXPECT_EQ(velor_get_day_of_week(stamp.c_str()), tm.tm_wday);
    }
}

// Each call overwrites the result of the one before. The pointers are compared as addresses, and
// the first one shows the second date afterwards, so a caller that needs two stamps must copy the
// first.
TEST(DateForms, JulianDateSharesOneBuffer)
{
    const char* first = velor_julian_date(0);
    std::string copy = first;
    const char* second = velor_julian_date(86400);
    EXPECT_EQ(first, second);
    EXPECT_EQ(copy, "19700101000000");
    EXPECT_STREQ(first, "19700102000000");
}

TEST(DateForms, DayOfWeek)
{
    // Sunday is 0, as in tm_wday, so this Saturday is 6. A bare date and a full stamp are both
    // accepted.
    EXPECT_EQ(velor_get_day_of_week("20000101"), 6);
    EXPECT_EQ(velor_get_day_of_week("20050905103000"), 1);
    EXPECT_EQ(velor_get_day_of_week("20040229"), 0);
    // Against the calendar, a day every 13 days from 1970 to 2100.
    for (std::time_t t = 0; t < 4102444800LL; t += 13 * 86400) {
        std::tm tm{};
        velor_time_t_to_tm(t, &tm);
        ASSERT_EQ(velor_get_day_of_week(velor_julian_date(t)), tm.tm_wday) << velor_julian_date(t);
    }
    // Unchecked text gives some weekday, never a fault.
    int w = velor_get_day_of_week("xx");
    EXPECT_TRUE(w >= 0 && w <= 6);
}

// Daylight saving is decided by mktime, in a zone with summer time.
int summer_time_child(void*)
{
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Makes the new zone take effect in this process before the first conversion.
    tzset();
    std::time_t winter = 0, summer = 0;
    if (velor_ascii_to_tt("20050115120000", 6, &winter) != VELOR_ER_NORMAL) return 10;
    if (velor_ascii_to_tt("20050715120000", 6, &summer) != VELOR_ER_NORMAL) return 11;
    if (winter != 1105786800) return 12;  // 11:00 UTC
    if (summer != 1121421600) return 13;  // 10:00 UTC
    // The stamp shows local time, so it gives back 12:00 and not the 10:00 of UTC.
    if (std::strcmp(velor_julian_date(summer), "20050715120000") != 0) return 14;
    // The spring change: 02:30 does not exist and rolls forward.
    std::time_t gap = 0;
    if (velor_ascii_to_tt("20050327023000", 6, &gap) != VELOR_ER_NORMAL) return 15;
    if (std::strcmp(velor_julian_date(gap), "20050327033000") != 0) return 16;
    return 0;
}

// The zone belongs to the whole process, so it is changed in a child; the other tests go on under
// UTC.
TEST(DateForms, SummerTimeIsLeftToTheSystem)
{
    vt::run_result r = vt::in_child(summer_time_child, nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
