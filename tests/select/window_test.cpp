/*
 * Feeds a table of command lines through the real parser and select_get_times, and checks the
 * selection window or the refusal that comes out. Each row runs in its own child process:
 * parse_and_get_times gets the row through a window_arg, parses the command, asks for the times
 * and prints the outcome as one line with bars between the fields. The parent splits that line and
 * compares it, and the child's standard error, with the row. The expected dates for yesterday,
 * today and tomorrow are worked out from the clock when the test starts.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>
#include "select_commands.h"
#include "select_fixture.h"
#include "select_run.h"
#include "support.h"

namespace {

// One command and what it should give. The four stamps are compared only when status is NORMAL, so
// the refused rows leave them empty; lower and upper stand for ignore_before_bound and
// ignore_after_bound.
struct window_case {
    std::vector<std::string> command;
    std::string status;  // the result of select_get_times
    std::string since, before, lower, upper;
    std::string message;  // printed on standard error (each of its lines)
};

// Carries the child's input through the single void pointer that the function takes. It borrows
// both objects, so they must outlive the call.
struct window_arg {
    const vt::temp_home* home;
    const std::vector<std::string>* command;
};

// Returns 2 when the home cannot be established and 3 when the command does not parse. A refusal
// by select_get_times still returns 0, because it is an expected outcome and is told in the
// printed line.
int parse_and_get_times(void* p)
{
    const auto* a = static_cast<window_arg*>(p);
    if (!st::establish(*a->home)) return 2;
    // The pointers refer to the strings of the command itself, which therefore has to stay
    // unchanged until the parse is done.
    std::vector<const char*> argv = {"A_tally"};
    for (const std::string& w : *a->command) argv.push_back(w.c_str());
    select_command_tables commands;
    // The parse has to come first: select_get_times is handed only the structure to fill, so it
    // depends on what the parse has left behind.
    if (velor_parse_command(static_cast<int>(argv.size()), argv.data(), commands.verbs, "SELECT> ") != VELOR_ER_NORMAL)
        return 3;
    select_run_times t;
    const status_code s = select_get_times(&t);
    // The status comes first so that the parent can cut it off at the first bar without looking at
    // the stamps.
    std::printf("%s|%s|%s|%s|%s\n",
                s == SELECT_ER_NORMAL        ? "NORMAL"
                : s == SELECT_ER_CONFLICT    ? "CONFLICT"
                : s == SELECT_ER_BADDATE     ? "BADDATE"
                : s == SELECT_ER_QUALMISSING ? "QUALMISSING"
                : s == SELECT_ER_INVIGQUAL   ? "INVIGQUAL"
                : s == SELECT_ER_ENDBEFORE   ? "ENDBEFORE"
                                             : "other",
                t.since_stamp, t.before_stamp, t.ignore_before_bound, t.ignore_after_bound);
    return 0;
}

// Gives the date as eight digits, for example 19700101 for time 0; the tests append a time of day
// to it.
std::string day(std::time_t t)
{
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", std::gmtime(&t));  // the tests run under TZ=UTC
    return buf;
}

TEST(SelectionWindow, QualifierFormsDefaultsAndRefusals)
{
    // The clock is read once so that all three dates come from the same instant. A step of 86400
    // seconds is exactly one day in UTC, which has no daylight saving.
    const std::time_t now = std::time(nullptr);
    const std::string yesterday = day(now - 86400), today = day(now), tomorrow = day(now + 86400);
    const std::string y_year = yesterday.substr(0, 4), t_year = today.substr(0, 4);
    // A bound is a year followed by ten zeros: "2005" with delta -1 gives 20040000000000, which
    // sorts before any real stamp of 2004.
    const auto year_bound = [](const std::string& y, int delta) {
        return std::to_string(std::stoi(y) + delta) + "0000000000";
    };
    // /BEFORE is exclusive: 01-Jan-2006 ends the window at 20051231235959. The default bounds lie
    // one year outside the years as typed, so 2005 and 2006 give 2004 and 2007, not 2006 from the
    // shortened end. An explicit bound may equal its end's year but not cut into the window:
    // /IGNORE_AFTER=2006 passes and 2005 is refused.
    const window_case cases[] = {
        {{"select", "/since=01-Jan-2005", "/before=01-Jan-2006"},
         "NORMAL",
         "20050101000000",
         "20051231235959",
         "20040000000000",
         "20070000000000",
         ""},
        {{"select", "/since=yesterday", "/before=today"},
         "NORMAL",
         yesterday + "000000",
         yesterday + "235959",
         year_bound(y_year, -1),
         year_bound(t_year, 1),
         ""},
        {{"select", "/since=TODAY", "/before=TOMORROW"},
         "NORMAL",
         today + "000000",
         today + "235959",
         year_bound(t_year, -1),
         year_bound(day(now + 86400).substr(0, 4), 1),
         ""},
        {{"select", "/since=5-sep-2005", "/before=06-SEP-2005"},
         "NORMAL",
         "20050905000000",
         "20050905235959",
         "20040000000000",
         "20060000000000",
         ""},
        {{"select", "/since=today", "/before=today"},
         "ENDBEFORE",
         "",
         "",
         "",
         "",
         "End time is before or equal to start time"},
        {{"select", "/since=02-Jan-2005", "/before=01-Jan-2005"}, "ENDBEFORE", "", "", "", "", "End time is before"},
        // A bad date is named with its qualifier, as typed, and the form
        // that is expected; both ends are checked before either is used.
        {{"select", "/since=31-Feb-2005", "/before=01-Mar-2005"},
         "BADDATE",
         "",
         "",
         "",
         "",
         "/SINCE=31-Feb-2005 is not a date: give dd-mmm-yyyy (as 15-Dec-2026), today, yesterday or tomorrow"},
        {{"select", "/since=Today", "/before=tomorrow"}, "BADDATE", "", "", "", "", "/SINCE=Today is not a date"},
        {{"select", "/since=2026-12-15", "/before=2026-12-16"},
         "BADDATE",
         "",
         "",
         "",
         "",
         "/SINCE=2026-12-15 is not a date\n/BEFORE=2026-12-16 is not a date"},
        {{"select", "/since=01-Jan-2005", "/before=16-Dec-26"}, "BADDATE", "", "", "", "", "/BEFORE=16-Dec-26 is not"},
        {{"select", "/before=01-Jan-2006"},
         "QUALMISSING",
         "",
         "",
         "",
         "",
         "/SINCE is missing: a selection needs both /SINCE=date and /BEFORE=date"},
        {{"select", "/since=01-Jan-2005"}, "QUALMISSING", "", "", "", "", "/BEFORE is missing"},
        {{"select"}, "QUALMISSING", "", "", "", "", "/SINCE is missing\n/BEFORE is missing"},
        {{"select", "/since=01-Jan-2005", "/before=01-Jan-2006", "/ignore_after=2005"},
         "INVIGQUAL",
         "",
         "",
         "",
         "",
         "invalid value for /IGNORE_AFTER"},
        {{"select", "/since=01-Jan-2005", "/before=01-Jan-2006", "/ignore_after=12345"},
         "INVIGQUAL",
         "",
         "",
         "",
         "",
         "invalid value for /IGNORE_AFTER"},
        {{"select", "/since=01-Jan-2005", "/before=01-Jan-2006", "/ignore_after=2006"},
         "NORMAL",
         "20050101000000",
         "20051231235959",
         "20040000000000",
         "20060000000000",
         ""},
        {{"select", "/since=01-Jan-2005", "/before=01-Jan-2006", "/ignore_before=2005"},
         "NORMAL",
         "20050101000000",
         "20051231235959",
         "20050000000000",
         "20070000000000",
         ""},
        {{"select", "/since=01-Jan-2005", "/before=01-Jan-2006", "/ignore_before=2006"},
         "INVIGQUAL",
         "",
         "",
         "",
         "",
         "invalid value for /IGNORE_BEFORE"},
        // A short year is a year like any other: compared as a number.
        {{"select", "/since=01-Jan-2005", "/before=01-Jan-2006", "/ignore_before=999"},
         "NORMAL",
         "20050101000000",
         "20051231235959",
         "9990000000000",
         "20070000000000",
         ""},
        // With AUDIT and CAPACITY the bounds are the defaults.
        {{"audit", "/since=01-Jan-2005", "/before=01-Jan-2006", "/ignore_after=1999"},
         "NORMAL",
         "20050101000000",
         "20051231235959",
         "20040000000000",
         "20070000000000",
         ""},
        {{"capacity", "/since=01-Jan-2005", "/before=01-Jan-2006", "/ignore_before=2005"},
         "NORMAL",
         "20050101000000",
         "20051231235959",
         "20040000000000",
         "20070000000000",
         ""},
    };
    vt::temp_home home;
    // The home is shared by all rows, but a new child for each one keeps the qualifiers of one
    // command from reaching the next.
    for (const window_case& c : cases) {
        window_arg arg{&home, &c.command};
        const vt::run_result r = vt::in_child(parse_and_get_times, &arg);
        std::string line = c.command[0];
        for (std::size_t i = 1; i < c.command.size(); ++i) line += " " + c.command[i];
        // A child that failed earlier has printed no result line to compare, so the test stops
        // here and shows its errors.
        ASSERT_EQ(r.status, 0) << line << "\n" << r.err;
        const std::string status = r.out.substr(0, r.out.find('|'));
        EXPECT_EQ(status, c.status) << line;
        // The whole output is compared, newline included, so any extra text on standard output
        // fails the row too.
        if (c.status == "NORMAL") {
            EXPECT_EQ(r.out, c.status + "|" + c.since + "|" + c.before + "|" + c.lower + "|" + c.upper + "\n") << line;
        }
        if (!c.message.empty()) {
            // Each expected line may be just the beginning of the real one, since it is looked for
            // anywhere in the error text. A row without a message demands that standard error stay
            // empty.
            for (const std::string& m : vt::lines_of(c.message + "\n"))
                EXPECT_NE(r.err.find(m), std::string::npos) << line << "\n" << r.err;
        } else {
            EXPECT_EQ(r.err, "") << line;
        }
    }
}

}  // namespace
