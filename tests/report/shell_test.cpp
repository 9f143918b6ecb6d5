// End-to-end runs of the installed A_digest: start-up, IDENT, listing
// rules; and the time bounds behind a fixed clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include "parse_helper.h"
#include "report_home.h"
#include "report_messages.h"
#include "report_times.h"

namespace {

// Runs with the current directory at dir, where listings are created.
class in_directory {
public:
    // The old directory is saved before the change. If chdir fails the constructor throws, so no
    // destructor runs and the directory is still the old one. A_digest is started while the object
    // lives and inherits the directory.
    explicit in_directory(const std::string& dir)
    {
        char buf[4096];
        old_ = getcwd(buf, sizeof buf) ? buf : "/";
        if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir " + dir);
    }
    // A destructor has no way to report a failed return, so the result is consumed and dropped.
    ~in_directory() { (void)!chdir(old_.c_str()); }

private:
    std::string old_;
};

// Selects every node and prints it in row 1 from column 0 with length 16.
constexpr const char* good_desc = "select\nnode: \"*\"\nbody\nnode: 1:0:16\n";

struct startup_case {
    const char* name;
    rt::home_options options;
    int status;
    const char* message;
};

TEST(ReportShell, StartupFailuresEndWithTheirStatus)
{
    rt::home_options missing;
    missing.skip = {"A_term_par.sys"};
    rt::home_options no_default;
    // The record is renamed, not removed, so the setup file still opens and the failure comes from
    // the search for DEFAULT. That gives status 2, whereas a file that cannot be opened gives 4.
    no_default.edit = [](setup_node_record& r) { vt::set_text(r.node, "OTHER"); };
    rt::home_options no_config;
    no_config.skip = {"A_config.sys"};
    startup_case cases[] = {
        {"missing terminal parameters", missing, 4, "A_term_par.sys"},
        {"missing setup file", no_config, 4, "A_config.sys"},
        {"no DEFAULT node record", no_default, 2, "No DEFAULT node record"},
    };
    for (const startup_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a home of its own, since the options take effect only while the home is
        // being built.
        rt::report_home h(c.options);
        const vt::run_result r = h.run({"ident"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(ReportShell, WrongVersionIsRefusedAtStartup)
{
    rt::home_options o;
    o.skip = {"A_shift.sys"};
    // The home has to exist before write_shifts is called, because its constructor selects the
    // directory the writer uses. Skipping the file above leaves the outdated record as its only
    // content.
    rt::report_home h(o);
    shift_record old = vt::shift_placeholder();
    old.version = 2;
    vt::write_shifts({old});
    const vt::run_result r = h.run({"ident"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("A_shift.sys"), std::string::npos) << r.err;
}

TEST(ReportShell, IdentAndExit)
{
    rt::report_home h;
    const vt::run_result r = h.run({"ident"});
    // Success is status 1 in this program, not 0.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("A_digest program version V04.01"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("7.1.0"), std::string::npos) << r.err;

    // Without arguments the program reads its commands from the input and prompts on standard
    // output; exit ends it with the success status.
    const vt::run_result loop = h.run({}, "ident\nexit\n");
    EXPECT_EQ(loop.status, 1) << loop.err;
    EXPECT_NE(loop.out.find("REPORT>"), std::string::npos);
}

TEST(ReportShell, HelpShowsTopics)
{
    rt::report_home h;
    const vt::run_result r = h.run({"help", "description"}, "\n");
    EXPECT_NE(r.out.find("row:column:length"), std::string::npos) << r.out << r.err;
}

TEST(ReportShell, ExistingListingIsLeftUntouched)
{
    rt::report_home h;
    const std::string desc = h.desc("good.desc", good_desc);
    // /output without a name creates A_digest.lis in the current directory, so the run has to
    // start where the old listing lies.
    in_directory cwd(h.home().path());
    vt::write_file(h.home().file("A_digest.lis"), "old listing\n");
    const vt::run_result r = h.run({"report", "/desc_file=\"" + desc + "\"", "/output"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("A_digest.lis"), std::string::npos) << r.err;
    EXPECT_EQ(vt::read_file(h.home().file("A_digest.lis")), "old listing\n");
}

TEST(ReportShell, ListingNameLimitAndNoListingAfterAFailedDescription)
{
    rt::report_home h;
    const std::string desc = h.desc("good.desc", good_desc);
    const std::string bad = h.desc("bad.desc", "select\nbatch\nbody\nnode: 1:0:8\n");
    in_directory cwd(h.home().path());

    // With "./" this makes 257 characters, one more than the program takes. The last component
    // alone, 255 characters, is still within the usual Linux limit, so the refusal comes from the
    // program and not from the file system.
    const std::string long_name = "./" + std::string(255, 'x');
    const vt::run_result too_long = h.run({"report", "/desc_file=\"" + desc + "\"", "/output=\"" + long_name + "\""});
    EXPECT_EQ(too_long.status, 2) << too_long.err;
    // The first letter is left out so that both "File" and "file" match.
    EXPECT_NE(too_long.err.find("ile name too long"), std::string::npos) << too_long.err;
    EXPECT_FALSE(vt::file_exists(h.home().file(long_name)));

    const std::string name256 = "./" + std::string(254, 'x');
    const vt::run_result fits = h.run({"report", "/desc_file=\"" + desc + "\"", "/output=\"" + name256 + "\""});
    // This home holds no statistics records, so the check covers only the absence of the length
    // message, not the status.
    EXPECT_EQ(fits.err.find("ile name too long"), std::string::npos) << fits.err;

    const vt::run_result failed = h.run({"report", "/desc_file=\"" + bad + "\"", "/output=x.lis"});
    EXPECT_EQ(failed.status, 4) << failed.err;  // the syntax message is fatal
    EXPECT_NE(failed.err.find("line 4"), std::string::npos) << failed.err;
    EXPECT_FALSE(vt::file_exists(h.home().file("x.lis")));
}

TEST(ReportShell, MissingDescriptionAndDefaultName)
{
    rt::report_home h;
    // The home writes no A_rpt_desc.sys, so the default name shows up in the error message.
    const vt::run_result r = h.run({"report"});
    EXPECT_EQ(r.status, 2) << r.err;
    // The default description file of the data directory, with one "/".
    EXPECT_NE(r.err.find(h.home().data() + "/A_rpt_desc.sys"), std::string::npos) << r.err;
}

TEST(ReportShell, BadDateAndMissingDataFile)
{
    rt::report_home h;
    const std::string desc = h.desc("a.desc", good_desc);
    // The day words are taken in all capitals or all small letters; this mixed form is refused and
    // repeated in the message.
    const vt::run_result bad = h.run({"audit", "/since=Yesterday", "/desc_file=\"" + desc + "\""});
    EXPECT_EQ(bad.status, 2) << bad.err;
    EXPECT_NE(bad.err.find("Yesterday"), std::string::npos) << bad.err;

    rt::home_options o;
    o.skip = {"A_cap.sys"};
    rt::report_home nocap(o);
    const vt::run_result cap = nocap.run({"capacity"});
    EXPECT_EQ(cap.status, 4) << cap.err;
    EXPECT_NE(cap.err.find("A_cap.sys"), std::string::npos) << cap.err;
}

// The bounds behind a fixed clock, in a zone with daylight saving.
class ReportBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        rt::use_report_home(home);
        // The value is copied into old_tz before setenv, which may invalidate the pointer from
        // getenv. tzset then makes the C library use the new zone.
        const char* tz = std::getenv("TZ");
        old_tz = tz ? tz : "";
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override
    {
        setenv("TZ", old_tz.c_str(), 1);
        tzset();
    }
    static std::time_t local(int y, int mon, int d, int h, int m)
    {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mon - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = m;
        // -1 lets mktime decide whether daylight saving applies; with 0, a summer time would come
        // out an hour off.
        tm.tm_isdst = -1;
        return std::mktime(&tm);
    }
    vt::temp_home home;
    std::string old_tz;
};

TEST_F(ReportBounds, DaysCountByTheCalendar)
{
    struct bound_case {
        const char* value;
        std::time_t now;
        status_code st;
        const char* bound;
    };
    const std::time_t plain = local(2026, 3, 10, 15, 0);
    // On 28 March at 23:30, adding 24 hours would give 30 March 00:30, because the 29th has only
    // 23 hours. Going back 24 hours from 30 March 00:30 would likewise skip the 29th. The expected
    // bounds are therefore midnights of calendar days.
    const bound_case cases[] = {
        {"today", plain, RPT_ER_NORMAL, "20260310000000"},
        {"TODAY", plain, RPT_ER_NORMAL, "20260310000000"},
        {"tomorrow", plain, RPT_ER_NORMAL, "20260311000000"},
        {"YESTERDAY", plain, RPT_ER_NORMAL, "20260309000000"},
        {"Yesterday", plain, RPT_ER_INVALIDDATE, ""},
        {"01-Mar-2026", plain, RPT_ER_NORMAL, "20260301000000"},
        {"1-March-2026", plain, RPT_ER_INVALIDDATE, ""},
        {"garbage", plain, RPT_ER_INVALIDDATE, ""},
        // The 23-hour day of the spring change: 24 hours are not one day.
        {"tomorrow", local(2026, 3, 28, 23, 30), RPT_ER_NORMAL, "20260329000000"},
        {"yesterday", local(2026, 3, 30, 0, 30), RPT_ER_NORMAL, "20260329000000"},
        {"yesterday", local(2026, 10, 26, 0, 30), RPT_ER_NORMAL, "20261025000000"},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " at " + std::to_string(c.now));
        char bound[VELOR_STAMP_LEN + 1] = {};
        status_code st = 0;
        // The clock is an argument, so the result does not depend on when the test runs. Standard
        // error is captured because a refused value has to be repeated there.
        const std::string err = rt::capture_stderr([&] { st = report_bound(c.value, c.now, bound); });
        EXPECT_EQ(st, c.st);
        if (c.st == RPT_ER_NORMAL) {
            EXPECT_STREQ(bound, c.bound);
        } else {
            EXPECT_NE(err.find(c.value), std::string::npos) << err;
        }
    }
}

}  // namespace
