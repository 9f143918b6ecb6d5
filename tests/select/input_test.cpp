/*
 * Runs the record loop over acc_ files in a temporary home and checks the order of handler calls,
 * the messages and the final status from what the run prints. Most tests write their files with
 * acc, call loop, which carries run_loop out in a child process, then pick the handler lines from
 * its output with reached or search both streams with has. Inside the child the files are dated
 * first and processed second, because select_process works from the list that dating fills. Two
 * tests put lines straight to select_fields_fill_line, without a home. The last one drives the
 * whole select command twice over one home and compares the statistics file before and after.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>
#include "select_fixture.h"
#include "select_handlers.h"
#include "select_input.h"
#include "select_run_context.h"
#include "select_home.h"
#include "select_run.h"
#include "select_text.h"
#include "support.h"
#include "velor/setup.h"

namespace {

// The record loop over the acc_ files of a home, with the handler hook
// printing "handler stamp date_text" for every record that reaches one.
struct loop_arg {
    // Borrowed from the test, which keeps its home alive until loop has returned.
    const vt::temp_home* home;
    // Text in the form of a stamp, though a bound need not have all fourteen digits: one test
    // passes thirteen.
    const char* lower;  // ignore bounds
    const char* upper;
    bool statistics = false;
};

// Prints the stamp and the date text side by side because they can differ: an aligned record
// carries the stamp it was moved to, while its date stays its own. A record of 09:50 aligned to
// 10:00 prints 20050905100000 followed by 09:50:00.
void trace(const char* handler, const select_input_record& r)
{
    std::printf("%s %s %s\n", handler, r.stamp, select_record_date(r));
}

// A handler's read that its record's field list does not allow.
void misread(const char* what) { std::printf("misread: %s\n", what); }

// Exit status 2 means the home could not be established and 3 that dating failed. Once the loop
// has run the exit status is 0 even if the loop ended in an error, so a test has to look for the
// printed "status" line to learn how it ended.
int run_loop(void* p)
{
    const auto* a = static_cast<loop_arg*>(p);
    if (!st::establish(*a->home)) return 2;
    select_run_context run;
    select_set_text(run.times.ignore_before_bound, a->lower);
    select_set_text(run.times.ignore_after_bound, a->upper);
    run.dispatch_trace = trace;
    run.misread_trace = misread;
    const std::string data = a->home->data();
    // A reference into the run itself: select_process is handed nothing but the run, so the dated
    // files must be in this list before it is called.
    std::vector<file_date_node>& dated = run.input->file_dates;
    status_code st = select_setup_file_date(dated, data.c_str(), run.times);
    if (st != SELECT_ER_NORMAL) return 3;
    for (const file_date_node& n : dated) std::printf("dated %s %s\n", n.name.c_str(), n.stamp.c_str());
    run.flags.statistics = a->statistics;
    st = select_process(run);
    // The codes the tests ask for are printed by name. Any other code prints "other", so a test
    // that expects a name fails on it.
    std::printf("status %s\n", st == SELECT_ER_NORMAL        ? "NORMAL"
                               : st == SELECT_ER_OUTOFSEQ    ? "OUTOFSEQ"
                               : st == SELECT_ER_INVALIDDATE ? "INVALIDDATE"
                                                             : "other");
    return 0;
}

// The default bounds let through the years 2004 to 2006, which is why the tests use stamps of 1999
// and 2008 for records to be ignored. Each call also checks that no handler read a field its
// record does not allow, so a test gets that check without asking for it.
vt::run_result loop(const vt::temp_home& home, bool statistics = false, const char* lower = "20040000000000",
                    const char* upper = "20070000000000")
{
    loop_arg a{&home, lower, upper, statistics};
    vt::run_result r = vt::in_child(run_loop, &a);
    EXPECT_EQ(r.out.find("misread: "), std::string::npos) << r.out;
    return r;
}

// Ends each line with a newline, so an empty list gives a file of no bytes and an empty string
// gives a blank line that still counts as a line.
void acc(const vt::temp_home& home, const std::string& name, const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    vt::write_file(home.data() + "/" + name, text);
}

// Reduces the output to "handler stamp" pairs in the order of the calls. The inner find gives the
// blank after the handler and the outer one the blank after the stamp, so "select_shutdown
// 20050905120000 Mon Sep ..." becomes "select_shutdown 20050905120000". The dated and status lines
// drop out because they do not begin with "select_".
std::vector<std::string> reached(const std::string& out)
{
    std::vector<std::string> r;
    for (const auto& l : vt::all_lines_of(out))
        if (l.rfind("select_", 0) == 0) r.push_back(l.substr(0, l.find(' ', l.find(' ') + 1)));  // handler and stamp
    return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A file is dated by its first record inside the bounds: acc_early opens with a record of 1999 but
// counts as 09:00, ahead of acc_late at 11:00.
TEST(RecordLoop, FilesAreDatedAndReadInTimeOrder)
{
    vt::temp_home home;
    acc(home, "acc_late", {"20050905110000VI003abc", "20050905120000VI003abc"});
    acc(home, "acc_early", {"19990101000000VI003old", "20050905090000VZ003abc", "20050905093000VA003abc"});
    acc(home, "acc_empty", {"19990101000000VI003old", "20080101000000VI003new"});
    acc(home, "acc_none", {});
    vt::write_file(home.data() + "/other_file", "20050905080000VI003abc\n");
    const vt::run_result r = loop(home);
    ASSERT_EQ(r.status, 0) << r.err;
    // The 08:00 record is missing because other_file lacks the acc_ prefix. The shutdown call
    // comes last and carries the stamp of the last record used.
    const std::vector<std::string> expected = {
        "select_process_wtmp_logout 20050905090000", "select_process_wtmp_login 20050905093000",
        "select_process_image 20050905110000", "select_process_image 20050905120000", "select_shutdown 20050905120000"};
    EXPECT_EQ(reached(r.out), expected) << r.out;
    EXPECT_TRUE(has(r.out, "dated acc_early 20050905090000\ndated acc_late 20050905110000\n")) << r.out;
    // Records outside the bounds: reported by the stamp, at dating and again in the loop.
    EXPECT_TRUE(has(r.err, "accounting record dated - 19990101000000 not used")) << r.err;
    EXPECT_TRUE(has(r.err, "accounting record dated - 20080101000000 not used")) << r.err;
    // acc_empty does hold two records, but both lie outside the bounds, so it is reported in the
    // same words as acc_none, which has no line at all.
    EXPECT_TRUE(has(r.err, "Accounting file " + home.data() + "/acc_empty is empty")) << r.err;
    EXPECT_TRUE(has(r.err, "Accounting file " + home.data() + "/acc_none is empty")) << r.err;
    // The newline right after the name tells this apart from the "is empty" message, where more
    // text follows the name.
    EXPECT_FALSE(has(r.err, "acc_empty\n")) << "a file without a usable record is not processed";
    EXPECT_TRUE(has(r.err, "processing file acc_early")) << r.err;
    EXPECT_TRUE(has(r.err, "now scanning Mon Sep  5 2005")) << r.err;
    EXPECT_TRUE(has(r.out, "select_process_image 20050905110000 Mon Sep  5 11:00:00 2005")) << r.out;
    EXPECT_TRUE(has(r.out, "status NORMAL"));
}

// The order of two files with the same first stamp depends on the order the directory lists them
// in, which differs between file systems. The test therefore reads the directory itself and
// expects the reverse of what it finds.
TEST(RecordLoop, EqualFirstStampsTheFileFoundLaterIsReadFirst)
{
    vt::temp_home home;
    acc(home, "acc_one", {"20050905090000VI003one"});
    acc(home, "acc_two", {"20050905090000VI003two"});
    std::vector<std::string> order;
    DIR* d = opendir(home.data().c_str());
    while (const dirent* e = readdir(d))
        if (std::string(e->d_name).rfind("acc_", 0) == 0) order.push_back(e->d_name);
    closedir(d);
    ASSERT_EQ(order.size(), 2u);
    const vt::run_result r = loop(home);
    EXPECT_TRUE(has(r.out, "dated " + order[1] + " 20050905090000\ndated " + order[0] + " 20050905090000\n")) << r.out;
}

// Both bounds are exclusive. Of the three records just the middle one is used, and the shutdown
// stamp is that record's, not the later one that was dropped.
TEST(RecordLoop, StampExactlyOnABoundIsNotUsed)
{
    vt::temp_home home;
    acc(home, "acc_a", {"20040000000000VI003abc", "20050101000000VI003abc", "20070000000000VI003abc"});
    const vt::run_result r = loop(home);
    EXPECT_EQ(reached(r.out),
              (std::vector<std::string>{"select_process_image 20050101000000", "select_shutdown 20050101000000"}));
    EXPECT_TRUE(has(r.err, "dated - 20070000000000 not used")) << r.err;
}

// Compared as text, "9990000000000" would sort after "20050101000000" because 9 is greater than 2,
// and the record would be ignored. As a number the bound is the smaller, so the record is used and
// two lines come out: the image and the shutdown.
TEST(RecordLoop, ShortBoundYearComparesAsANumber)
{
    vt::temp_home home;
    acc(home, "acc_a", {"20050101000000VI003abc"});
    const vt::run_result r = loop(home, false, "9990000000000", "20070000000000");
    EXPECT_EQ(reached(r.out).size(), 2u) << r.out << r.err;
}

// acc_b starts at 09:50, after the 09:00 of acc_a, and so is read second, when the last record
// stands at 10:00. Its records of 09:50 and 09:55 are moved up to 10:00. The one of 11:00 is ahead
// again and keeps its stamp.
TEST(RecordLoop, ALaterFileStartingEarlierIsAligned)
{
    vt::temp_home home;
    acc(home, "acc_a", {"20050905090000VI003abc", "20050905100000VI003abc"});
    acc(home, "acc_b", {"20050905095000VI003abc", "20050905095500VI003abc", "20050905110000VI003abc"});
    const vt::run_result r = loop(home);
    const std::vector<std::string> expected = {
        "select_process_image 20050905090000", "select_process_image 20050905100000",
        "select_process_image 20050905100000", "select_process_image 20050905100000",
        "select_process_image 20050905110000", "select_shutdown 20050905110000"};
    EXPECT_EQ(reached(r.out), expected) << r.out;
    EXPECT_TRUE(has(r.err,
                    "Accounting records out of sequence. Last record dated 20050905100000. This record dated "
                    "20050905095000. Accounting file " +
                        home.data() + "/acc_b"))
        << r.err;
    EXPECT_FALSE(has(r.err, "20050905095500. Accounting file")) << "the second is aligned quietly";
    EXPECT_TRUE(has(r.err, "2 accounting records were out of sequence. Records aligned")) << r.err;
    // The handlers' date is the record's own.
    EXPECT_TRUE(has(r.out, "select_process_image 20050905100000 Mon Sep  5 09:50:00 2005")) << r.out;
}

// The summary appears from the second aligned record on. Here only the 09:50 record is moved, and
// the message that names it is all that is printed.
TEST(RecordLoop, OneAlignedRecordGivesNoSummary)
{
    vt::temp_home home;
    acc(home, "acc_a", {"20050905090000VI003abc", "20050905100000VI003abc"});
    acc(home, "acc_b", {"20050905095000VI003abc", "20050905110000VI003abc"});
    const vt::run_result r = loop(home);
    EXPECT_TRUE(has(r.err, "Accounting records out of sequence. Last record")) << r.err;
    EXPECT_FALSE(has(r.err, "were out of sequence")) << r.err;
}

// In the first file a step back in time is an error, not something to align. The run stops at the
// 09:00 record: the one of 11:00 is not reached, and there is no shutdown call either.
TEST(RecordLoop, OutOfSequenceInsideTheFirstFileEndsTheRun)
{
    vt::temp_home home;
    acc(home, "acc_a", {"20050905100000VI003abc", "20050905090000VI003abc", "20050905110000VI003abc"});
    const vt::run_result r = loop(home);
    // The wording in small letters matters: the message for an aligned record has "Last record"
    // and "This record", so this text cannot match it.
    EXPECT_TRUE(has(r.err,
                    "Accounting records out of sequence. last record dated 20050905100000. this record "
                    "dated 20050905090000. accounting file"))
        << r.err;
    EXPECT_TRUE(has(r.err, home.data() + "/acc_a. The converter's output files must be sorted into one acc_ file, "
                                         "for example: LC_ALL=C sort A_wtmpstat.sys A_procstat.sys > acc_YYYYMMDD\n"))
        << r.err;
    EXPECT_TRUE(has(r.out, "status OUTOFSEQ")) << r.out;
    EXPECT_EQ(reached(r.out), (std::vector<std::string>{"select_process_image 20050905100000"}));
}

// Alignment has a limit: 301 records are moved and handled, and the next one ends the run without
// a shutdown call.
TEST(RecordLoop, ThreeHundredAndOneAlignedThenTheRunEnds)
{
    vt::temp_home home;
    acc(home, "acc_a", {"20050905090000VI003abc", "20050905230000VI003abc"});
    std::vector<std::string> late;
    for (int i = 0; i < 302; ++i) {
        char stamp[32];
        // Counts up in seconds from 10:00:00, so i = 301 gives 20050905100501. All 302 stamps lie
        // before the 23:00 that ends acc_a, so each record would need aligning, while the first
        // still dates acc_b after acc_a.
        std::snprintf(stamp, sizeof stamp, "200509051%d%02d%02dVI003abc", i / 3600 % 10, i / 60 % 60, i % 60);
        late.push_back(stamp);
    }
    acc(home, "acc_b", late);
    const vt::run_result r = loop(home);
    EXPECT_TRUE(has(r.out, "status OUTOFSEQ")) << r.err;
    // Two of the first file, 301 aligned ones of the second.
    EXPECT_EQ(reached(r.out).size(), 2u + 301u);
}

// The first letter is the system type and the second the record type, and the handler depends on
// both: VI goes to the image handler, NI to the NT one, and QI to none because Q is unknown.
TEST(RecordLoop, LettersPickTheirHandlers)
{
    const struct {
        const char* letters;
        const char* handler;  // empty: no handler
        // Text expected in the error output. A null pointer means that nothing "Unknown" may be
        // reported, which for VO and Dx says that the record is passed over without that
        // complaint.
        const char* message;
    } cases[] = {
        {"VA", "select_process_wtmp_login", nullptr},
        {"VB", "select_process_reboot", nullptr},
        {"VD", "select_process_velor_login", nullptr},
        {"VE", "select_process_velor_login", nullptr},
        {"VI", "select_process_image", nullptr},
        {"VP", "select_process_print", nullptr},
        {"VR", "select_process_rollup", nullptr},
        {"VS", "select_process_velor_switch", nullptr},
        {"VW", "select_process_velor_switch", nullptr},
        {"VZ", "select_process_wtmp_logout", nullptr},
        {"Vb", "select_process_batch_logout", nullptr},
        {"Ve", "select_process_batch_login", nullptr},
        {"Vf", "select_process_qsl_login", nullptr},
        {"Vh", "select_process_qsl_switch", nullptr},
        {"Vj", "select_process_qsl_switch", nullptr},
        {"Vk", "select_process_qsl_switch", nullptr},
        {"Vi", "select_process_qsl_logout", nullptr},
        {"Vl", "select_process_db_switch", nullptr},
        {"Vm", "select_process_db_switch", nullptr},
        {"Vq", "select_process_db_switch", nullptr},
        {"Vn", "select_process_db_login", nullptr},
        {"Vo", "select_process_db_session", nullptr},
        {"Vr", "select_process_db_logout", nullptr},
        {"Vs", "select_process_reboot", nullptr},
        {"CI", "select_process_image", nullptr},
        {"UI", "select_process_image", nullptr},
        {"XI", "select_process_image", nullptr},
        {"cI", "select_process_image", nullptr},
        {"NI", "select_process_nt_image", nullptr},
        {"Nt", "select_process_nt_login", nullptr},
        {"Nu", "select_process_nt_logout", nullptr},
        {"Nv", "select_process_nt_alogin", nullptr},
        {"Nw", "select_process_nt_switch", nullptr},
        {"NB", "select_process_reboot", nullptr},
        {"NP", "select_process_print", nullptr},
        {"Nf", "select_process_qsl_login", nullptr},
        {"No", "select_process_db_session", nullptr},
        {"VO", "", nullptr},
        {"Ug", "", "Unknown record type g in accounting record dated 20050905090000"},
        {"Vt", "", "Unknown record type t in accounting record dated 20050905090000"},
        {"NA", "", "Unknown record type A in accounting record dated 20050905090000"},
        {"NO", "", "Unknown record type O in accounting record dated 20050905090000"},
        {"QI", "", "Unknown system type Q in accounting record dated 20050905090000"},
        {"SA", "", "cannot process KELP storage record dated Mon Sep  5 09:00:00 2005"},
        {"SZ", "", "cannot process KELP storage record dated Mon Sep  5 09:00:00 2005"},
        {"SI", "", "Unknown record type I in accounting record dated 20050905090000"},
        {"Dx", "", nullptr},
    };
    for (const auto& c : cases) {
        // A new home for each pair, so that the single record of one case is all its run can read.
        vt::temp_home home;
        acc(home, "acc_a", {std::string("20050905090000") + c.letters + "003abc"});
        const vt::run_result r = loop(home);
        const std::vector<std::string> got = reached(r.out);
        std::vector<std::string> want;
        if (*c.handler) want.push_back(std::string(c.handler) + " 20050905090000");
        // The shutdown call is expected even when the record reached no handler, and with that
        // record's stamp.
        want.push_back("select_shutdown 20050905090000");
        EXPECT_EQ(got, want) << c.letters;
        if (c.message)
            EXPECT_TRUE(has(r.err, c.message)) << c.letters << "\n" << r.err;
        else
            EXPECT_FALSE(has(r.err, "Unknown")) << c.letters << "\n" << r.err;
    }
}

TEST(RecordLoop, BadLinesAreReportedWithTheirLineAndSkipped)
{
    vt::temp_home home;
    acc(home, "acc_a",
        {"20050905090000VI003abc", "", "   ", "20050905091000", std::string(600, '2'), "20050905100000VI003abc"});
    // Statistics are turned on for the record count checked below, which is 6 because the skipped
    // lines are counted too.
    const vt::run_result r = loop(home, true);
    EXPECT_EQ(reached(r.out).size(), 3u) << r.out;
    for (int line : {2, 3, 4, 5})
        EXPECT_TRUE(has(r.err, "accounting record on line " + std::to_string(line) + " not used")) << r.err;
    EXPECT_TRUE(has(r.out, "Files:                 1   Records:                6\n")) << r.out;
}

// As a number 20051399000000 lies inside the bounds, so it is not ignored, but month 13 makes it
// no date. Because it is the second record, the file is dated by a good one and the error comes
// from the loop, not from dating.
TEST(RecordLoop, AStampThatIsNoDateEndsTheRun)
{
    vt::temp_home home;
    acc(home, "acc_a", {"20050905090000VI003abc", "20051399000000VI003abc"});
    const vt::run_result r = loop(home);
    EXPECT_TRUE(has(r.err, "date 20051399000000 is invalid.")) << r.err;
    EXPECT_TRUE(has(r.out, "status INVALIDDATE"));
}

TEST(RecordLoop, DebugRecordTurnsOnTheEcho)
{
    vt::temp_home home;
    acc(home, "acc_a", {"20050905090000VI003abc", "20050905090100D1", "20050905090200VI003xyz"});
    const vt::run_result r = loop(home);
    EXPECT_FALSE(has(r.out, "1>>>: ")) << r.out;
    EXPECT_TRUE(has(r.out, "\n3>>>: 20050905090200VI003xyz\n\n")) << r.out;
    // Only the echo belongs to the records switch: no handler trace.
    EXPECT_FALSE(has(r.out, "reached")) << r.out;
}

// The files cover 09:10 to 09:19 and 10:10 to 10:19, so nothing needs aligning and the count of 20
// is simply ten lines from each.
TEST(RecordLoop, StatisticsCountEveryLineOfEveryFile)
{
    vt::temp_home home;
    std::vector<std::string> a, b;
    for (int i = 0; i < 10; ++i) {
        a.push_back("2005090509" + std::to_string(10 + i) + "00VI003abc");
        b.push_back("2005090510" + std::to_string(10 + i) + "00VI003abc");
    }
    a[3] = "19990101000000VI003abc";  // ignored lines count too
    acc(home, "acc_a", a);
    acc(home, "acc_b", b);
    const vt::run_result r = loop(home, true);
    EXPECT_TRUE(
        has(r.out, "\n                A_tally Statistics\n\nFiles:                 2   Records:               20\n"))
        << r.out;
}

// A line is a record only when its fields run exactly to its end.
TEST(RecordLoop, FieldsMustFillTheLine)
{
    const struct {
        const char* line;
        bool whole;
    } cases[] = {
        {"20050905090000VI003abc", true},
        {"20050905090000VI003abc000005x y z", true},             // a blank inside a field is counted by its length
        {"  20050905090000VI   003abc", true},                   // blanks before the stamp and the fields
        {"20050905090100D1", true},                              // no fields at all
        {"20050905090000VI003ab", false},                        // cut inside a field
        {"20050905090000VI003abc0", false},                      // cut inside a length
        {"20050905090000VI003abc ", false},                      // a trailing blank
        {"20050905090000VI003abc\r", false},                     // a carriage return
        {"20050905090000VI003ab20050905090100VI003abc", false},  // two lines glued
        {"20050905090000VI0x3abc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(select_fields_fill_line(c.line), c.whole) << c.line;
}

// Every length prefix from 000 to 999 followed by that many characters is
// a whole record (digits such as 2 and 8, whose bits together exceed 9,
// once refused lengths like 28); a byte other than a digit in any of the
// three places makes it none.
TEST(RecordLoop, EveryLengthPrefixAndNoOtherByte)
{
    const std::string head = "20050905090000VI";
    for (int n = 0; n <= 999; ++n) {
        // Three digits and the closing zero: n stops at 999, so the text always fits.
        char prefix[4];
        std::snprintf(prefix, sizeof prefix, "%03d", n);
        const std::string text(static_cast<std::size_t>(n), 'a');
        // ASSERT ends the test at the first failure. With EXPECT, one broken rule could report
        // hundreds of thousands of lines from the loops below.
        ASSERT_TRUE(select_fields_fill_line(head + prefix + text)) << prefix;
        // The field now stands between two others. If its length were misread, the check would
        // look for the closing 000 in the wrong place.
        ASSERT_TRUE(select_fields_fill_line(head + "003abc" + prefix + text + "000")) << prefix;
        // One character too many: the single letter left over cannot be a length prefix.
        ASSERT_FALSE(select_fields_fill_line(head + prefix + text + "a")) << prefix;
        // With n = 0 there is no character to leave out, and substr(1) on an empty string would
        // throw.
        if (n > 0) {
            ASSERT_FALSE(select_fields_fill_line(head + prefix + text.substr(1))) << prefix;
        }
        for (int place = 0; place < 3; ++place)
            for (int byte = 0; byte < 256; ++byte) {
                // Another digit would only make a different length, which can be a valid one.
                if (byte >= '0' && byte <= '9') continue;
                // Held as a std::string so that the zero byte, one of the values tried, stays in
                // the line and does not cut it short.
                std::string bad = prefix;
                bad[static_cast<std::size_t>(place)] = static_cast<char>(byte);
                ASSERT_FALSE(select_fields_fill_line(head + "003abc" + bad + text))
                    << prefix << " " << place << " " << byte;
            }
    }
}

// A converter stopped in the middle of a line and the next one appended to
// it: the run reports the line and the file and fails, the statistics file
// as it was.
TEST(RecordLoop, AGluedLineFailsTheRunBeforeAnyChange)
{
    // The first run takes the good lines and ends with status 1, which leaves a statistics file to
    // compare with. The second run must end with 2 and leave that file byte for byte as it was.
    sh::select_home h(sh::options{sh::worked_example_lines()});
    ASSERT_EQ(h.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"}).status, 1);
    const std::string before = vt::read_file(h.data("A_stat.sys"));
    std::vector<std::string> lines = sh::worked_example_lines();
    const std::string bob = lines[2];
    lines[2] = bob.substr(0, 60) + bob;
    h.write_acc("acc_0301", lines);
    const vt::run_result r = h.run({"select", "/since=02-Mar-2005", "/before=03-Mar-2005"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, "accounting record on line 3 not used")) << r.err;
    // The first letter is left out so that the check holds for "Error" and "error" alike.
    EXPECT_TRUE(has(r.err, "rror reading file - " + h.data("acc_0301"))) << r.err;
    EXPECT_EQ(vt::read_file(h.data("A_stat.sys")), before);

    // The same file with the line whole is taken.
    sh::select_home whole(sh::options{sh::worked_example_lines()});
    // The unspoiled lines in a home of their own end with the same status as the first run above.
    EXPECT_EQ(whole.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"}).status, 1);
}

}  // namespace
