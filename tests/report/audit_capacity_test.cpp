// End-to-end audit and capacity reports through the installed A_digest.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <cstring>
#include <unistd.h>
#include "report_listing.h"
#include "report_home.h"

namespace {

// Builds a portion of shift row 1 and puts the given value in counter slot 6. The tcpu column adds
// slots 6 and 7, so a portion made with 1.0f is listed as 1.000.
audit_shift_portion portion(const char* start, const char* end, float ucpu)
{
    audit_shift_portion p = vt::audit_portion(1, start, end);
    p.counters[6] = ucpu;
    return p;
}

// One interactive session from 22:00 to 06:00 across midnight, and a package session.
struct audit_home : rt::report_home {
    // With with_records false the file is still written, but from an empty list, which leaves a
    // header and no sessions. The two sessions share node, user and project, so the tests can tell
    // them apart by job type, times and counter value: 1 and 2 for the interactive one, 5 for the
    // package one.
    explicit audit_home(bool with_records = true) : rt::report_home(rt::home_options{nullptr, {"A_audit.dat"}, {}})
    {
        std::vector<audit_record> records;
        if (with_records) {
            audit_record night = vt::audit_rec('I', "node1", "alice", "proj");
            night.portions = {portion("20260310220000", "20260311000000", 1.0f),
                              portion("20260311000000", "20260311060000", 2.0f)};
            audit_record package = vt::audit_rec('S', "node1", "alice", "proj");
            package.portions = {portion("20260310230000", "20260310233000", 5.0f)};
            records = {night, package};
        }
        vt::write_audit(records);
    }
    // Takes the qualifiers by value because it changes the list: the verb goes in front and the
    // description file, written from desc_text, goes last. Callers pass just the window
    // qualifiers, or an empty list for a report without bounds.
    vt::run_result audit(const std::string& desc_text, std::vector<std::string> quals) const
    {
        quals.insert(quals.begin(), "audit");
        quals.push_back("/desc_file=\"" + desc("a.desc", desc_text) + "\"");
        return run(quals);
    }
};

// The second number of an entry is the start column, counted from 0, and the third is the width.
// So user fills columns 0 to 5, start_time 6 to 19, end_time 21 to 34 and tcpu 36 to 43, with
// blanks in columns 20 and 35. A changed number here shifts the expected lines of several tests.
const std::string audit_body = "body\nuser: 1:0:6\nstart_time: 1:6:14\nend_time: 1:21:14\ntcpu: 1:36:8\n";

TEST(AuditReport, SessionAcrossMidnight)
{
    audit_home h;
    // The window ends at the first midnight: only the first portion is inside.
    const vt::run_result first =
        h.audit("select\nnode: \"*\"\n" + audit_body, {"/since=10-Mar-2026", "/before=11-Mar-2026"});
    // Status 1 is what a finished report returns; a refused or broken one gives another value, as
    // later tests show.
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_EQ(first.out, "alice 20260310220000 20260311000000    1.000\n");

    // Both days: the portions fold into one line with their counters summed.
    const vt::run_result both =
        h.audit("select\nnode: \"*\"\n" + audit_body, {"/since=10-Mar-2026", "/before=12-Mar-2026"});
    // The folded line takes its start from the first portion and its end from the last, and 1.000
    // + 2.000 gives 3.000.
    EXPECT_EQ(both.out, "alice 20260310220000 20260311060000    3.000\n") << both.err;

    // The shift field in the body: one line per portion.
    const vt::run_result shifts = h.audit("select\nnode: \"*\"\n" + audit_body + "shift: 1:45:4\n", {});
    // Both portions belong to shift DAY and still stay apart: asking for the shift stops the
    // folding even when the shift is the same. The shift field takes columns 45 to 48, hence the
    // blank after DAY.
    EXPECT_EQ(shifts.out,
              "alice 20260310220000 20260311000000    1.000 DAY \n"
              "alice 20260311000000 20260311060000    2.000 DAY \n")
        << shifts.err;
}

TEST(AuditReport, PackageSessionsOnlyWhenNamed)
{
    audit_home h;
    // Naming a job type replaces the default choice: the package session is listed and the
    // interactive one disappears.
    const vt::run_result named = h.audit("select\nnode: \"*\"\npackage\n" + audit_body, {});
    EXPECT_EQ(named.out, "alice 20260310230000 20260310233000    5.000\n") << named.err;
    // Without a job type word the package session is left out, so the interactive session alone
    // remains, as the single letter I.
    const vt::run_result jobtype = h.audit("select\nnode: \"*\"\nbody\njobtype: 1:0:1\n", {});
    EXPECT_EQ(jobtype.out, "I\n") << jobtype.err;
}

TEST(AuditReport, HeaderOnlyFileGivesAnEmptyListing)
{
    // No sessions is a normal result for the audit: status 1 and no output. The capacity report
    // treats an empty file differently in its hours kind, see the last case of
    // WeeksYearsAndAnEmptyFile.
    audit_home h(false);
    const vt::run_result r = h.audit("select\nnode: \"*\"\n" + audit_body, {});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(AuditReport, FailedLookupEndsTheReport)
{
    // Row 1 of the shift file exists; row 5 does not.
    rt::home_options o{nullptr, {"A_audit.dat"}, {}};
    // A bare home is used because the session needs a portion with shift row 5, which audit_home
    // does not write.
    rt::report_home bad(o);
    audit_record r = vt::audit_rec('I', "node1", "alice", "proj");
    r.portions = {vt::audit_portion(5, "20260310220000", "20260311000000")};
    vt::write_audit({r});
    // The body prints just the user, so it is the selection by shift that needs the name behind
    // row 5. Even a pattern that matches any name cannot skip the lookup.
    const std::string desc = bad.desc("a.desc", "select\nshift: \"*\"\nbody\nuser: 1:0:6\n");
    const vt::run_result run = bad.run({"audit", "/desc_file=\"" + desc + "\""});
    // The exact failure status is left open, but no line may have been printed for the session
    // whose shift could not be found.
    EXPECT_NE(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
}

// Capacity: intervals of one node written for a fixed zone.
struct capacity_home : rt::report_home {
    capacity_home(std::int64_t interval, const std::vector<std::time_t>& starts)
        : rt::report_home(rt::home_options{nullptr, {"A_cap.sys"}, {}})
    {
        std::vector<capacity_record> records;
        for (std::time_t t : starts)
            for (capacity_record r : vt::cap_group("node1", t)) {
                r.counters[6] = r.type == 'B' ? 2.0f : 1.0f;  // ucpu
                records.push_back(r);
            }
        vt::write_capacity(interval, records);
    }
    // Calls the program directly and not through run, because it has to pass its own environment:
    // TZ decides where hours and days begin in the listing. The default of UTC makes the results
    // independent of the zone of the machine running the tests.
    vt::run_result capacity(const std::string& desc_text, std::vector<std::string> quals,
                            const std::string& tz = "UTC") const
    {
        quals.insert(quals.begin(), "capacity");
        quals.push_back("/desc_file=\"" + desc("c.desc", desc_text) + "\"");
        auto env = home().env();
        env["TZ"] = tz;
        return vt::run(vt::build_bin("A_digest"), quals, env);
    }
};

// struct tm counts years from 1900 and months from 0, so utc(2026, 3, 10, 8) sets tm_year 126 and
// tm_mon 2. timegm reads the fields as UTC; mktime would apply the local zone of the test process
// and move the intervals.
std::time_t utc(int y, int mon, int d, int h)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    return timegm(&tm);
}

// Counts newline characters, so a last line without one would not be counted. The result is text,
// which is why callers compare it with strings such as "24".
std::string lines_of(const std::string& out)
{
    int n = 0;
    for (char c : out) n += c == '\n';
    return std::to_string(n);
}

TEST(CapacityReport, HoursByDefault)
{
    capacity_home h(3600, {utc(2026, 3, 10, 8), utc(2026, 3, 10, 9), utc(2026, 3, 11, 8)});
    const vt::run_result r = h.capacity("select\nnode: \"*\"\nbody\ncap_interval: 1:0:6\ntcpu: 1:6:8\n", {});
    EXPECT_EQ(r.status, 1) << r.err;
    // One row for each hour of the day, including hours without an interval, which show 0.000.
    // Intervals at the same hour on different days share a row.
    EXPECT_EQ(lines_of(r.out), "24");
    // G, B, I each add their ucpu: 1 + 2 + 1 per interval, two intervals at 08:00.
    EXPECT_NE(r.out.find("08:00    8.000\n09:00    4.000\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(0, 15), "00:00    0.000\n");

    // With batch named, just the B record counts: 2 per interval, and two intervals at 08:00 give
    // 4.000 where the default gave 8.000.
    const vt::run_result batch = h.capacity("select\nnode: \"*\"\nbatch\nbody\ncap_interval: 1:0:6\ntcpu: 1:6:8\n", {});
    EXPECT_NE(batch.out.find("08:00    4.000\n"), std::string::npos) << batch.out;

    // A node without records is not an error: the report still ends with status 1, but nothing is
    // added to the 08:00 row.
    const vt::run_result other = h.capacity("select\nnode: other\nbody\ncap_interval: 1:0:6\ntcpu: 1:6:8\n", {});
    EXPECT_EQ(other.status, 1) << other.err;
    EXPECT_EQ(other.out.find("8.000"), std::string::npos) << other.out;
}

TEST(CapacityReport, DaysAcrossTheAutumnChange)
{
    // Europe/Berlin leaves summer time on 25 October 2026: that day has 25 hours.
    capacity_home h(3600, {utc(2026, 10, 24, 10), utc(2026, 10, 25, 22), utc(2026, 10, 26, 10)});
    // The day label takes 15 characters, columns 0 to 14, and tcpu starts at column 16, which
    // leaves one blank between them.
    const std::string desc = "select\nnode: \"*\"\ncategorization: days\nbody\ncap_interval: 1:0:15\ntcpu: 1:16:8\n";
    // In Berlin 25 October runs from 22:00 UTC on the 24th to 23:00 UTC on the 25th. A day counted
    // as a fixed 24 hours would end at 22:00 UTC, and the middle interval, which starts right
    // there, would move to the 26th: the 25th would show 0.000 and the 26th 8.000.
    const vt::run_result r = h.capacity(desc, {"/since=24-Oct-2026", "/before=27-Oct-2026"}, "Europe/Berlin");
    EXPECT_EQ(r.status, 1) << r.err;
    // 22:00 UTC on the 25th is 23:00 in Berlin: still the 25th.
    EXPECT_EQ(r.out, "Sat Oct 24 2026    4.000\nSun Oct 25 2026    4.000\nMon Oct 26 2026    4.000\n");
}

TEST(CapacityReport, FixedOrderKindsAndIntervalRules)
{
    capacity_home h(3600, {utc(2026, 3, 10, 8)});  // a Tuesday in March
    const vt::run_result week =
        h.capacity("select\nnode: \"*\"\ncategorization: weekdays\nbody\ncap_interval: 1:0:10\ntcpu: 1:10:6\n", {});
    // All seven days are listed from Sunday on, whatever the data holds. The names are padded to
    // 10 columns and tcpu follows at once with width 6, so "Tuesday" is followed by three blanks
    // of padding and one from the number.
    EXPECT_EQ(week.out,
              "Sunday     0.000\nMonday     0.000\nTuesday    4.000\nWednesday  0.000\n"
              "Thursday   0.000\nFriday     0.000\nSaturday   0.000\n")
        << week.err;
    const vt::run_result months =
        h.capacity("select\nnode: \"*\"\ncategorization: months\nbody\ncap_interval: 1:0:10\n", {});
    // "January" is padded to the width of 10, and the newline makes 11 characters. Months also
    // come as a full set, 12 lines, although the data covers March alone.
    EXPECT_EQ(months.out.substr(0, 11), "January   \n") << months.err;
    EXPECT_EQ(lines_of(months.out), "12");

    // An interval of two hours cannot be assigned to a single hour row. The report ends with
    // status 2 and names its internal tree in the message, and the next case shows that this
    // depends on an interval actually being inside the window.
    capacity_home wide(7200, {utc(2026, 3, 10, 8)});
    const vt::run_result hours = wide.capacity("select\nnode: \"*\"\nbody\ncap_interval: 1:0:6\n", {});
    EXPECT_EQ(hours.status, 2);
    EXPECT_NE(hours.err.find("internal tree"), std::string::npos) << hours.err;
    // With no interval in the window the hours kind still succeeds.
    const vt::run_result empty = wide.capacity("select\nnode: \"*\"\nbody\ncap_interval: 1:0:6\n",
                                               {"/since=01-Jan-2025", "/before=02-Jan-2025"});
    EXPECT_EQ(empty.status, 1) << empty.err;

    // An interval length of 0 in the file is refused with status 2, even though there are no
    // records to place.
    capacity_home zero(0, {});
    const vt::run_result z = zero.capacity("select\nnode: \"*\"\nbody\ncap_interval: 1:0:6\n", {});
    EXPECT_EQ(z.status, 2) << z.err;

    // Here the body has no cap_interval, and no /since is given, so start_time prints its lower
    // default of 14 zeros. The 15th character compared is the newline.
    const vt::run_result nonode = h.capacity("select\nbatch\nnode: \"*\"\nbody\nstart_time: 1:0:14\n", {});
    EXPECT_EQ(nonode.status, 1) << nonode.err;
    // The default bounds print as they are.
    EXPECT_EQ(nonode.out.substr(0, 15), "00000000000000\n");
}

}  // namespace

namespace {

TEST(CapacityReport, WeeksYearsAndAnEmptyFile)
{
    // Tuesday 10 March and Monday 16 March 2026: two weeks starting on Sundays.
    capacity_home h(3600, {utc(2026, 3, 10, 8), utc(2026, 3, 16, 8)});
    const vt::run_result weeks =
        h.capacity("select\nnode: \"*\"\ncategorization: weeks\nbody\ncap_interval: 1:0:15\ntcpu: 1:16:6\n", {});
    // Each week is labelled with the Sunday it starts on: Tuesday the 10th falls under the 8th and
    // Monday the 16th under the 15th, with 4.000 from one interval each.
    EXPECT_EQ(weeks.out, "Sun Mar  8 2026  4.000\nSun Mar 15 2026  4.000\n") << weeks.err;
    const vt::run_result years =
        h.capacity("select\nnode: \"*\"\ncategorization: years\nbody\ncap_interval: 1:0:4\ntcpu: 1:5:6\n", {});
    // Both intervals fall in 2026, so 4 + 4 gives one row of 8.000.
    EXPECT_EQ(years.out, "2026  8.000\n") << years.err;

    // A valid interval length but no records and no window: the hours kind has nothing to build
    // its rows from and ends with status 2. This differs from the wide file above, where bounds
    // were given and an empty window still succeeded.
    capacity_home empty(3600, {});
    const vt::run_result none = empty.capacity("select\nnode: \"*\"\nbody\ncap_interval: 1:0:6\n", {});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("internal tree"), std::string::npos) << none.err;
}

}  // namespace

namespace {

// One session of each type, full names, map rows 1 and a counter value of
// its own in each slot of each portion; two portions across midnight where
// the type has portions of its own (L and P have one, W none).
std::vector<audit_record> audit_every_type()
{
    std::vector<audit_record> records;
    int n = 0;
    // The order matters, because n numbers the types from G = 0 to W = 9 and enters the ids and
    // the counter values. Moving or adding a letter changes the expected listings and the record
    // indexes used by EveryFieldSelectsByItsValue.
    for (char type : std::string("GBILPODSUW")) {
        // The names are left empty here and then filled to the full width of their fields, so that
        // a value without room to spare has to come through the report uncut. The type letter at
        // the second position keeps the names of different types distinct.
        audit_record r = vt::audit_rec(type, "", "", "");
        const std::string t(1, type);
        vt::fill_to_width(r.node, "n" + t);
        vt::fill_to_width(r.user, "u" + t);
        vt::fill_to_width(r.project, "p" + t);
        r.uid = 99990 + n;
        r.gid = 100 + n;
        // The same row for every type, so a selection by queue, terminal or package name matches
        // all sessions alike.
        r.queue_row = r.package_row = r.terminal_row = 1;
        if (type != 'W') {
            const bool one = type == 'L' || type == 'P';
            r.portions = {vt::audit_portion(1, "20260310220000", one ? "20260310230000" : "20260311000000")};
            if (!one) r.portions.push_back(vt::audit_portion(1, "20260311000000", "20260311060000"));
        }
        // The value tells portion, type and slot apart: portion 1 of D (n = 6), slot 3, holds 1000
        // + 600 + 3 + 0.25 = 1603.25. Quarters are exact in a float at this size, so the sums do
        // not depend on rounding. In the listings .250 shows a single value, and .500 shows two
        // values added.
        for (std::size_t p = 0; p < r.portions.size(); ++p)
            for (int k = 0; k < VELOR_COUNTER_SLOTS; ++k)
                r.portions[p].counters[k] = static_cast<float>(1000 * p + 100 * n + k) + 0.25f;
        records.push_back(r);
        ++n;
    }
    return records;
}

// Holds one session of each type and takes no window qualifiers, so the cases differ in their
// description text alone.
struct audit_every_home : rt::report_home {
    audit_every_home() : rt::report_home(rt::home_options{nullptr, {"A_audit.dat"}, {}})
    {
        vt::write_audit(audit_every_type());
    }
    vt::run_result audit(const std::string& desc_text) const
    {
        return run({"audit", "/desc_file=\"" + desc("a.desc", desc_text) + "\""});
    }
};

// These seven words bring in the types G, B, I, S, P, O and D. They have to stand in the select
// section, so they go between audit_head and audit_delimited.
const std::string all_jobs = "background\nbatch\ninteractive\npackage\nprint\noracle\nqsl\n";

// The body of the statistics (charge false) or of the charges the audit
// takes, one delimited part each.
std::string audit_sums(bool charge)
{
    std::string body;
    // The charge codes are taken to lie in the same order and number as the statistic codes, so
    // one loop serves both: it walks the length of the statistics range from either start. A
    // statistic inserted without its charge would break this pairing. The two block_weeks codes
    // are skipped.
    const int first = charge ? rpt_field::first_charge : rpt_field::first_statistic;
    for (int code = first; code <= first + rpt_field::last_statistic - rpt_field::first_statistic; ++code)
        if (code != rpt_field::block_weeks && code != rpt_field::c_block_weeks)
            body += rpt_part_name(static_cast<std::int16_t>(code)) + ": 1:0:0\n";
    return body;
}

// Width 0 prints a value at its own length, and the delimiter separates the parts, so a field
// without a value shows as two delimiters in a row. The text part puts "|" at the end of the line,
// which proves that the empty fields before it were all counted.
const std::string audit_fields =
    "node: 1:0:0\nuser: 1:0:0\nproject: 1:0:0\nuid: 1:0:0\ngid: 1:0:0\nqueue: 1:0:0\nterminal: 1:0:0\n"
    "packagename: 1:0:0\nstorage_group: 1:0:0\nor_user: 1:0:0\nqsl_base: 1:0:0\nor_base: 1:0:0\n"
    "qsl_inst: 1:0:0\nqsl_user: 1:0:0\nstart_time: 1:0:0\nend_time: 1:0:0\ntext = \"|\": 1:0:0\n";

// A body of short parts: the job type, the portion's shift and times, and
// a statistic and its charge of each counter block.
const std::string audit_portion_parts =
    "shift: 1:0:0\nstart_time: 1:0:0\nend_time: 1:0:0\ntcpu: 1:0:0\nc_tcpu: 1:0:0\ncio: 1:0:0\nc_cio: 1:0:0\n"
    "pages: 1:0:0\nc_pages: 1:0:0\nor_sess_cpu: 1:0:0\nc_or_sess_cpu: 1:0:0\nqsl_ucpu: 1:0:0\nc_qsl_ucpu: 1:0:0\n";

// The out text is compared even when the status reports a failure, since a report can print lines
// before it ends.
struct listing_case {
    const char* name;
    std::string desc;
    int status;
    const char* out;
};

// Runs the cases one after another in the same home. The trace adds the case name to a failure,
// which is needed because the comparisons share the same two lines.
void expect_listings(const audit_every_home& h, const std::vector<listing_case>& cases)
{
    for (const listing_case& c : cases) {
        SCOPED_TRACE(c.name);
        const vt::run_result r = h.audit(c.desc);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

const std::string audit_head = "select\nnode: \"*\"\n";
// Opens with the delimiter setting, which still belongs to the select section, and then starts the
// body. Job type words therefore go before this piece and further body parts after it.
const std::string audit_delimited = "delimiter: \";\"\nbody\njobtype: 1:0:0\n";

// Each field, folded over the portions, with every job type the audit
// takes named (S, no U); L's portion has no times and lies in no window.
TEST(AuditReport, EveryFieldOfEveryType)
{
    // The ids follow the position in audit_every_type: G is 99990 and 100, D is 99996 and 106. P
    // has one portion and so ends at 23:00, while the others fold to 06:00. The last named fields
    // depend on the type: O has or_user, D has qsl_user, and both show the same value for qsl_base
    // and or_base.
    audit_every_home h;
    expect_listings(
        h, {{"folded", audit_head + all_jobs + audit_delimited + audit_fields, 1,
             "G;nG._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a;uG._-Z$a1._-Z$a1._-Z$a1._-Z$a1._;pG._-"
             "Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-;99990;100;"
             "fast;pts/1;editors;;;;;;;20260310220000;20260311060000;|\n"
             "B;nB._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a;uB._-Z$a1._-Z$a1._-Z$a1._-Z$a1._;pB._-"
             "Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-;99991;101;"
             "fast;pts/1;editors;;;;;;;20260310220000;20260311060000;|\n"
             "I;nI._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a;uI._-Z$a1._-Z$a1._-Z$a1._-Z$a1._;pI._-"
             "Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-;99992;102;"
             "fast;pts/1;editors;;;;;;;20260310220000;20260311060000;|\n"
             "P;nP._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a;uP._-Z$a1._-Z$a1._-Z$a1._-Z$a1._;pP._-"
             "Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-;99994;104;"
             "fast;pts/1;editors;;;;;;;20260310220000;20260310230000;|\n"
             "O;nO._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a;uO._-Z$a1._-Z$a1._-Z$a1._-Z$a1._;pO._-"
             "Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-;99995;105;"
             "fast;pts/1;editors;;scott;sales;sales;;;20260310220000;20260311060000;|\n"
             "D;nD._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a;uD._-Z$a1._-Z$a1._-Z$a1._-Z$a1._;pD._-"
             "Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-;99996;106;"
             "fast;pts/1;editors;;;sales;sales;;uD._-Z$a1._-Z$a1._-Z$a1._-Z$a1._;20260310220000;20260311060000;|\n"
             "S;nS._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a;uS._-Z$a1._-Z$a1._-Z$a1._-Z$a1._;pS._-"
             "Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-Z$a1._-;99997;107;"
             "fast;pts/1;editors;;;;;;;20260310220000;20260311060000;|\n"}});
}

// Each statistic and charge, folded; and per shift portion a part of each
// block (without job-type words: U, no S; U has no rates, which ends the
// report at its first priced portion).
TEST(AuditReport, EveryStatisticAndChargeOfEveryType)
{
    // A statistic adds the same slot over both portions: the first value of G is slot 1, 1.25 +
    // 1001.25 = 1002.500. Its tcpu adds slots 6 and 7 of both, 13.5 + 2013.5 = 2027.000. P has one
    // portion, hence 400.250. Slots of a block that the type does not have print as 0.000, so the
    // position of the non-zero run shows which block a type uses.
    audit_every_home h;
    // Charges are the folded statistic times a rate: for G 1002.5 gives $ 200.50 at 0.2, and tcpu
    // 2027 gives $ 4054.00 at 2. Zeros come in two forms: "$ 0.00" is a charge of the type's own
    // block that came to nothing, as in the whole S row, and "$ 0.000" belongs to a block the type
    // lacks. The last case expects status 2 together with the lines printed before U stopped the
    // report.
    expect_listings(
        h,
        {{"statistics", audit_head + all_jobs + audit_delimited + audit_sums(false), 1,
          "G;1002.500;1000.500;1004.500;1006.500;1008.500;1010.500;1012.500;1014.500;1016.500;1018.500;1020.500;1022."
          "500;1024.500;1028.500;1030.500;1044.500;1046.500;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;0.000;0.000;0.000;0.000;2027.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000\n"
          "B;1202.500;1200.500;1204.500;1206.500;1208.500;1210.500;1212.500;1214.500;1216.500;1218.500;1220.500;1222."
          "500;1224.500;1228.500;1230.500;1244.500;1246.500;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;0.000;0.000;0.000;0.000;2427.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000\n"
          "I;1402.500;1400.500;1404.500;1406.500;1408.500;1410.500;1412.500;1414.500;1416.500;1418.500;1420.500;1422."
          "500;1424.500;1428.500;1430.500;1444.500;1446.500;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;0.000;0.000;0.000;0.000;2827.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000\n"
          "P;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;400."
          "250;401.250;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;"
          "0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;"
          "0.000;0.000;0.000;0.000\n"
          "O;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;2000.500;2002.500;2004.500;2006.500;2008.500;2010.500;2012.500;2014.500;2016.500;2018.500;2020."
          "500;2022.500;2024.500;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000\n"
          "D;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;2200.500;2202."
          "500;2204.500;2206.500;2208.500;2210.500;2212.500;2214.500;2216.500;2218.500;2220.500;2222.500;2224.500;2226."
          "500;2228.500;2230.500;2232.500;2234.500;2236.500;2238.500;2240.500;2242.500;2244.500;2246.500\n"
          "S;2402.500;2400.500;2404.500;2406.500;2408.500;2410.500;2412.500;2414.500;2416.500;2418.500;2420.500;2422."
          "500;2424.500;2428.500;2430.500;2444.500;2446.500;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;0.000;0.000;0.000;0.000;4827.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000\n"},
         {"charges", audit_head + all_jobs + audit_delimited + audit_sums(true), 1,
          "G;$ 200.50;$ 600.30;$ 1004.50;$ 1006.50;$ 1008.50;$ 1010.50;$ 2025.00;$ 2029.00;$ 203.30;$ 1018.50;$ "
          "510.25;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.000;$ "
          "0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;$ "
          "4054.00;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;0.000;0.000;0.000;0.000;0.000;0.000\n"
          "B;$ 240.50;$ 720.30;$ 1204.50;$ 1206.50;$ 1208.50;$ 1210.50;$ 2425.00;$ 2429.00;$ 243.30;$ 1218.50;$ "
          "610.25;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.000;$ "
          "0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;$ "
          "4854.00;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;0.000;0.000;0.000;0.000;0.000;0.000\n"
          "I;$ 280.50;$ 840.30;$ 1404.50;$ 1406.50;$ 1408.50;$ 1410.50;$ 2825.00;$ 2829.00;$ 283.30;$ 1418.50;$ "
          "710.25;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.000;$ "
          "0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;$ "
          "5654.00;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0."
          "000;0.000;0.000;0.000;0.000;0.000;0.000;0.000\n"
          "P;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ "
          "0.000;$ 0.000;$ 0.000;$ 0.000;$ 320.20;$ "
          "0.00;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;$ "
          "0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;"
          "0.000;0.000;0.000;0.000;0.000;0.000;0.000\n"
          "O;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ "
          "0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ "
          "0.000;2000.500;4005.000;2004.500;401.300;401.700;2010.500;402.500;402.900;403.300;0.000;0.000;0.000;0.000;$ "
          "0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;"
          "0.000;0.000;0.000;0.000;0.000;0.000;0.000\n"
          "D;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ "
          "0.000;$ 0.000;$ 0.000;$ 0.000;$ 0.000;$ "
          "0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;$ "
          "0.000;2200.500;2202.500;4409.000;4413.000;441.700;442.100;442.500;442.900;443.300;443.700;444.100;444.500;"
          "444.900;445.300;445.700;446.100;446.500;446.900;447.300;447.700;448.100;448.500;448.900;449.300\n"
          "S;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ 0.00;$ "
          "0.00;$ 0.00;$ 0.00;$ 0.000;$ "
          "0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;$ "
          "0.00;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;"
          "0.000;0.000;0.000;0.000;0.000;0.000;0.000\n"},
         {"by shift", audit_head + audit_delimited + audit_portion_parts, 2,
          "G;DAY;20260310220000;20260311000000;13.500;$ 27.00;1.250;$ 0.25;0.000;$ 0.000;0.000;0.000;0.000;0.000\n"
          "G;DAY;20260311000000;20260311060000;2013.500;$ 4027.00;1001.250;$ 200.25;0.000;$ "
          "0.000;0.000;0.000;0.000;0.000\n"
          "B;DAY;20260310220000;20260311000000;213.500;$ 427.00;101.250;$ 20.25;0.000;$ 0.000;0.000;0.000;0.000;0.000\n"
          "B;DAY;20260311000000;20260311060000;2213.500;$ 4427.00;1101.250;$ 220.25;0.000;$ "
          "0.000;0.000;0.000;0.000;0.000\n"
          "I;DAY;20260310220000;20260311000000;413.500;$ 827.00;201.250;$ 40.25;0.000;$ 0.000;0.000;0.000;0.000;0.000\n"
          "I;DAY;20260311000000;20260311060000;2413.500;$ 4827.00;1201.250;$ 240.25;0.000;$ "
          "0.000;0.000;0.000;0.000;0.000\n"
          "P;DAY;20260310220000;20260310230000;0.000;$ 0.000;0.000;$ 0.000;400.250;$ 320.20;0.000;0.000;0.000;0.000\n"
          "O;DAY;20260310220000;20260311000000;0.000;$ 0.000;0.000;$ 0.000;0.000;$ 0.000;501.250;1002.500;0.000;0.000\n"
          "O;DAY;20260311000000;20260311060000;0.000;$ 0.000;0.000;$ 0.000;0.000;$ "
          "0.000;1501.250;3002.500;0.000;0.000\n"
          "D;DAY;20260310220000;20260311000000;0.000;$ 0.000;0.000;$ 0.000;0.000;$ 0.000;0.000;0.000;602.250;1204.500\n"
          "D;DAY;20260311000000;20260311060000;0.000;$ 0.000;0.000;$ 0.000;0.000;$ "
          "0.000;0.000;0.000;1602.250;3204.500\n"}});
}

// Each field the audit selects by, against the value of one record (the
// queue and package name every type's row); storage_group and qsl_inst
// cannot select.
TEST(AuditReport, EveryFieldSelectsByItsValue)
{
    audit_every_home h;
    const std::vector<audit_record> records = audit_every_type();
    // Entries are matched with the expected table by position, so a row added here needs one at
    // the same place there. Patterns carry their own quotes where they have them. The two qsl_user
    // rows belong together: the name finds D alone, while the star also accepts sessions that have
    // no such value.
    const std::pair<const char*, std::string> selections[] = {
        {"node", records[0].node},
        {"user", records[1].user},
        {"project", records[2].project},
        {"shift", "DAY"},
        {"uid", "\"99996\""},
        {"gid", "\"105\""},
        {"queue", "fast"},
        {"terminal", "\"pts/1\""},
        {"packagename", "editors"},
        {"or_user", "scott"},
        {"qsl_base", "sales"},
        {"or_base", "sales"},
        {"qsl_user", records[6].user},
        {"qsl_user", "\"*\""},
        {"storage_group", "\"*\""},
        {"qsl_inst", "\"*\""},
    };
    // One line per session the report lists (L lies in no window; U is no
    // job type the select section names).
    const char* const every_session = "G\nB\nI\nP\nO\nD\nS\n";
    // Status and output for each selection, both as text. Choosing by shift stops the folding
    // although the body does not print the shift: two lines for each of six types and one for P
    // make 13. The uid 99996 is D (n = 6) and the gid 105 is O (n = 5). The two fields that cannot
    // select give status 2 and no lines.
    const char* const expected[][2] = {
        {"1", "G\n"},
        {"1", "B\n"},
        {"1", "I\n"},
        {"1",
         "G\n"
         "G\n"
         "B\n"
         "B\n"
         "I\n"
         "I\n"
         "P\n"
         "O\n"
         "O\n"
         "D\n"
         "D\n"
         "S\n"
         "S\n"},
        {"1", "D\n"},
        {"1", "O\n"},
        {"1", every_session},
        {"1", every_session},
        {"1", every_session},
        {"1", "O\n"},
        {"1",
         "O\n"
         "D\n"},
        {"1",
         "O\n"
         "D\n"},
        {"1", "D\n"},
        {"1", every_session},
        {"2", ""},
        {"2", ""},
    };
    // Stops the test when the tables differ in length, since the loop would otherwise read past
    // the end of expected.
    ASSERT_EQ(std::size(expected), std::size(selections));
    for (std::size_t i = 0; i < std::size(selections); ++i) {
        const auto& [word, pattern] = selections[i];
        SCOPED_TRACE(word);
        // All job type words are added, so a type missing from the output was rejected by the
        // pattern and not by the default choice of types.
        const vt::run_result r =
            h.audit("select\n" + std::string(word) + ": " + pattern + "\n" + all_jobs + "body\njobtype: 1:0:1\n");
        EXPECT_EQ(std::to_string(r.status), expected[i][0]) << r.err;
        EXPECT_EQ(r.out, expected[i][1]);
    }
}

// Every statistic a capacity listing takes, of intervals holding a value
// of its own in each slot of each type, and what the other words give.
TEST(CapacityReport, EveryStatisticOfEveryType)
{
    std::vector<capacity_record> records;
    // Counts on across the intervals. A group has six records, so 08:00 gets n 0 to 5, 09:00 gets
    // 6 to 11, and the next day 12 to 17, in the order G, B, I, D, O, P.
    int n = 0;
    for (std::time_t t : {utc(2026, 3, 10, 8), utc(2026, 3, 10, 9), utc(2026, 3, 11, 8)})
        for (capacity_record r : vt::cap_group("node1", t)) {
            // Same scheme as in the audit records but without a portion part: record 7, slot 0,
            // holds 700.25.
            for (int k = 0; k < VELOR_COUNTER_SLOTS; ++k) r.counters[k] = static_cast<float>(100 * n + k) + 0.25f;
            records.push_back(r);
            ++n;
        }
    // The constructor can set slot 6 alone, so the home is built without intervals, its file is
    // removed, and the file is written anew from the records prepared above.
    capacity_home h(3600, {});
    ::unlink(h.data("A_cap.sys").c_str());
    vt::write_capacity(3600, records);
    // Begins with settings of the select section, so the job type words of a run must come before
    // it. The node part prints empty although the records belong to node1, and the times show the
    // open default bounds, not those of the intervals.
    std::string body =
        "categorization: days\ndelimiter: \";\"\nbody\ncap_interval: 1:0:0\nnode: 1:0:0\n"
        "text = \"|\": 1:0:0\nstart_time: 1:0:0\nend_time: 1:0:0\n";
    for (int code = rpt_field::first_statistic; code <= rpt_field::last_statistic; ++code)
        if (code != rpt_field::block_weeks) body += rpt_part_name(static_cast<std::int16_t>(code)) + ": 1:0:0\n";
    const std::pair<std::string, const char*> runs[] = {
        {"",
         "Tue Mar 10 "
         "2026;;|;00000000000000;99999999999999;2407.500;2401.500;2413.500;2419.500;2425.500;2431.500;2437.500;2443."
         "500;2449.500;2455.500;2461.500;2467.500;2473.500;2485.500;2491.500;2533.500;2539.500;1600.500;1602.500;1400."
         "500;1402.500;1404.500;1406.500;1408.500;1410.500;1412.500;1414.500;1416.500;1418.500;1420.500;1422.500;1424."
         "500;4881.000;1200.500;1202.500;1204.500;1206.500;1208.500;1210.500;1212.500;1214.500;1216.500;1218.500;1220."
         "500;1222.500;1224.500;1226.500;1228.500;1230.500;1232.500;1234.500;1236.500;1238.500;1240.500;1242.500;1244."
         "500;1246.500\n"
         "Wed Mar 11 "
         "2026;;|;00000000000000;99999999999999;3903.750;3900.750;3906.750;3909.750;3912.750;3915.750;3918.750;3921."
         "750;3924.750;3927.750;3930.750;3933.750;3936.750;3942.750;3945.750;3966.750;3969.750;1700.250;1701.250;1600."
         "250;1601.250;1602.250;1603.250;1604.250;1605.250;1606.250;1607.250;1608.250;1609.250;1610.250;1611.250;1612."
         "250;7840.500;1500.250;1501.250;1502.250;1503.250;1504.250;1505.250;1506.250;1507.250;1508.250;1509.250;1510."
         "250;1511.250;1512.250;1513.250;1514.250;1515.250;1516.250;1517.250;1518.250;1519.250;1520.250;1521.250;1522."
         "250;1523.250\n"},
        {"batch\nprint\nqsl\n",
         "Tue Mar 10 "
         "2026;;|;00000000000000;99999999999999;802.500;800.500;804.500;806.500;808.500;810.500;812.500;814.500;816."
         "500;818.500;820.500;822.500;824.500;828.500;830.500;844.500;846.500;1600.500;1602.500;0.000;0.000;0.000;0."
         "000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;1627.000;1200.500;1202.500;1204.500;1206.500;1208."
         "500;1210.500;1212.500;1214.500;1216.500;1218.500;1220.500;1222.500;1224.500;1226.500;1228.500;1230.500;1232."
         "500;1234.500;1236.500;1238.500;1240.500;1242.500;1244.500;1246.500\n"
         "Wed Mar 11 "
         "2026;;|;00000000000000;99999999999999;1301.250;1300.250;1302.250;1303.250;1304.250;1305.250;1306.250;1307."
         "250;1308.250;1309.250;1310.250;1311.250;1312.250;1314.250;1315.250;1322.250;1323.250;1700.250;1701.250;0.000;"
         "0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;0.000;2613.500;1500.250;1501.250;1502.250;"
         "1503.250;1504.250;1505.250;1506.250;1507.250;1508.250;1509.250;1510.250;1511.250;1512.250;1513.250;1514.250;"
         "1515.250;1516.250;1517.250;1518.250;1519.250;1520.250;1521.250;1522.250;1523.250\n"},
    };
    for (const auto& [jobs, out] : runs) {
        // The job words go right after the node line and ahead of body, which keeps them in the
        // select section; for the first run they are empty and the default applies.
        const vt::run_result r = h.capacity("select\nnode: \"*\"\n" + jobs + body, {});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, out);
    }
}

}  // namespace
