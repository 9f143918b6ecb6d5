// End-to-end audit and capacity reports through the installed A_digest.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include "report_home.h"

namespace {

audit_shift_portion portion(const char* start, const char* end, float ucpu)
{
    audit_shift_portion p = vt::audit_portion(1, start, end);
    p.counters[6] = ucpu;
    return p;
}

// One interactive session from 22:00 to 06:00 across midnight, and a package session.
struct audit_home : rt::report_home {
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
    vt::run_result audit(const std::string& desc_text, std::vector<std::string> quals) const
    {
        quals.insert(quals.begin(), "audit");
        quals.push_back("/desc_file=\"" + desc("a.desc", desc_text) + "\"");
        return run(quals);
    }
};

const std::string audit_body = "body\nuser: 1:0:6\nstart_time: 1:6:14\nend_time: 1:21:14\ntcpu: 1:36:8\n";

TEST(AuditReport, SessionAcrossMidnight)
{
    audit_home h;
    // The window ends at the first midnight: only the first portion is inside.
    const vt::run_result first =
        h.audit("select\nnode: \"*\"\n" + audit_body, {"/since=10-Mar-2026", "/before=11-Mar-2026"});
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_EQ(first.out, "alice 20260310220000 20260311000000    1.000\n");

    // Both days: the portions fold into one line with their counters summed.
    const vt::run_result both =
        h.audit("select\nnode: \"*\"\n" + audit_body, {"/since=10-Mar-2026", "/before=12-Mar-2026"});
    EXPECT_EQ(both.out, "alice 20260310220000 20260311060000    3.000\n") << both.err;

    // The shift field in the body: one line per portion.
    const vt::run_result shifts = h.audit("select\nnode: \"*\"\n" + audit_body + "shift: 1:45:4\n", {});
    EXPECT_EQ(shifts.out,
              "alice 20260310220000 20260311000000    1.000 DAY \n"
              "alice 20260311000000 20260311060000    2.000 DAY \n")
        << shifts.err;
}

TEST(AuditReport, PackageSessionsOnlyWhenNamed)
{
    audit_home h;
    const vt::run_result named = h.audit("select\nnode: \"*\"\npackage\n" + audit_body, {});
    EXPECT_EQ(named.out, "alice 20260310230000 20260310233000    5.000\n") << named.err;
    const vt::run_result jobtype = h.audit("select\nnode: \"*\"\nbody\njobtype: 1:0:1\n", {});
    EXPECT_EQ(jobtype.out, "I\n") << jobtype.err;
}

TEST(AuditReport, HeaderOnlyFileGivesAnEmptyListing)
{
    audit_home h(false);
    const vt::run_result r = h.audit("select\nnode: \"*\"\n" + audit_body, {});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(AuditReport, FailedLookupEndsTheReport)
{
    // Row 1 of the shift file exists; row 5 does not.
    rt::home_options o{nullptr, {"A_audit.dat"}, {}};
    rt::report_home bad(o);
    audit_record r = vt::audit_rec('I', "node1", "alice", "proj");
    r.portions = {vt::audit_portion(5, "20260310220000", "20260311000000")};
    vt::write_audit({r});
    const std::string desc = bad.desc("a.desc", "select\nshift: \"*\"\nbody\nuser: 1:0:6\n");
    const vt::run_result run = bad.run({"audit", "/desc_file=\"" + desc + "\""});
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

std::time_t utc(int y, int mon, int d, int h)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    return timegm(&tm);
}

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
    EXPECT_EQ(lines_of(r.out), "24");
    // G, B, I each add their ucpu: 1 + 2 + 1 per interval, two intervals at 08:00.
    EXPECT_NE(r.out.find("08:00    8.000\n09:00    4.000\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(0, 15), "00:00    0.000\n");

    const vt::run_result batch = h.capacity("select\nnode: \"*\"\nbatch\nbody\ncap_interval: 1:0:6\ntcpu: 1:6:8\n", {});
    EXPECT_NE(batch.out.find("08:00    4.000\n"), std::string::npos) << batch.out;

    const vt::run_result other = h.capacity("select\nnode: other\nbody\ncap_interval: 1:0:6\ntcpu: 1:6:8\n", {});
    EXPECT_EQ(other.status, 1) << other.err;
    EXPECT_EQ(other.out.find("8.000"), std::string::npos) << other.out;
}

TEST(CapacityReport, DaysAcrossTheAutumnChange)
{
    // Europe/Berlin leaves summer time on 25 October 2026: that day has 25 hours.
    capacity_home h(3600, {utc(2026, 10, 24, 10), utc(2026, 10, 25, 22), utc(2026, 10, 26, 10)});
    const std::string desc = "select\nnode: \"*\"\ncategorization: days\nbody\ncap_interval: 1:0:15\ntcpu: 1:16:8\n";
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
    EXPECT_EQ(week.out,
              "Sunday     0.000\nMonday     0.000\nTuesday    4.000\nWednesday  0.000\n"
              "Thursday   0.000\nFriday     0.000\nSaturday   0.000\n")
        << week.err;
    const vt::run_result months =
        h.capacity("select\nnode: \"*\"\ncategorization: months\nbody\ncap_interval: 1:0:10\n", {});
    EXPECT_EQ(months.out.substr(0, 11), "January   \n") << months.err;
    EXPECT_EQ(lines_of(months.out), "12");

    capacity_home wide(7200, {utc(2026, 3, 10, 8)});
    const vt::run_result hours = wide.capacity("select\nnode: \"*\"\nbody\ncap_interval: 1:0:6\n", {});
    EXPECT_EQ(hours.status, 2);
    EXPECT_NE(hours.err.find("internal tree"), std::string::npos) << hours.err;
    // With no interval in the window the hours kind still succeeds.
    const vt::run_result empty = wide.capacity("select\nnode: \"*\"\nbody\ncap_interval: 1:0:6\n",
                                               {"/since=01-Jan-2025", "/before=02-Jan-2025"});
    EXPECT_EQ(empty.status, 1) << empty.err;

    capacity_home zero(0, {});
    const vt::run_result z = zero.capacity("select\nnode: \"*\"\nbody\ncap_interval: 1:0:6\n", {});
    EXPECT_EQ(z.status, 2) << z.err;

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
    EXPECT_EQ(weeks.out, "Sun Mar  8 2026  4.000\nSun Mar 15 2026  4.000\n") << weeks.err;
    const vt::run_result years =
        h.capacity("select\nnode: \"*\"\ncategorization: years\nbody\ncap_interval: 1:0:4\ntcpu: 1:5:6\n", {});
    EXPECT_EQ(years.out, "2026  8.000\n") << years.err;

    capacity_home empty(3600, {});
    const vt::run_result none = empty.capacity("select\nnode: \"*\"\nbody\ncap_interval: 1:0:6\n", {});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("internal tree"), std::string::npos) << none.err;
}

}  // namespace
