// End-to-end runs of the installed A_tally against a temporary home.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "support.h"
#include "tally_fixture.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int low_byte(int status) { return status & 0xff; }

// One whole day. The /before date itself is left out: the header written for this window runs from
// 20050905000000 to 20050905235959.
const std::vector<std::string> window = {"/since=05-Sep-2005", "/before=06-Sep-2005"};

// A second list replaces the default window instead of adding to it. To have both, nest the calls:
// cmd(cmd({"select"}, extra)) gives select, then extra, then /since and /before.
std::vector<std::string> cmd(std::vector<std::string> words, const std::vector<std::string>& more = window)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

TEST(Tally, UsageErrorsExitWithTheParserStatus)
{
    st::tally_home h;
    // Each case is the argument list exactly as the program receives it. The two words
    // "/debug=(images" and "logins)" stand for a list broken by a blank on the command line, which
    // the parser does not join again.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"frobnicate"}, "Unknown command"},
        {{"select", "/since"}, "Qualifier value required - /since"},
        {{"select", "/audit", "/audit"}, "Error repeating qualifier audit"},
        {{"select", "/statistics=x"}, "Qualifier statistics does not accept a value"},
        {{"select", "/ignore_after=20x6"}, "Invalid numeric value - 20x6"},
        {{"select", "/a"}, "Unknown command qualifier - a"},
        {{"select", "/debug=(images", "logins)"}, "Command list element missing parenthesis - logins)"},
        {{"select", "/zero=everything"}, "Unknown keyword in command - everything"},
        {{"ident", "now"}, "Too many parameters. Re-enter command with fewer parameters"},
    };
    for (const auto& c : cases) {
        const vt::run_result r = h.run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        EXPECT_FALSE(h.home().data().empty());
    }
    // A run that gets past parsing and its first checks creates this map file, as the fresh
    // directory test shows. All the cases share one home, so a single look after the loop covers
    // them all.
    EXPECT_FALSE(vt::file_exists(h.data("A_queuemap.sys"))) << "nothing ran";
}

TEST(Tally, AbbreviatedVerbsAndDebugKeywordsParse)
{
    st::tally_home h;
    // With no acc_ file each of these runs as far as the dating step.
    for (const std::vector<std::string>& args :
         {cmd({"s"}), cmd({"a"}), cmd({"c"}), cmd({"sel", "/debug=(LOGINS,LOGOUTS)"}),
          cmd({"select", "/debug=logins=5"})}) {
        const vt::run_result r = h.run(args);
        EXPECT_EQ(r.status, 4) << args[0] << " " << args[1] << "\n" << r.err;
    }
}

TEST(Tally, NoAccountingFileExitsFour)
{
    st::tally_home h;
    // A converter output lies in the directory, but its name does not begin with acc_, so the run
    // must not take it as input.
    vt::write_file(h.data("A_procstat.sys"), "20050905090000VI003abc\n");
    const vt::run_result r = h.run(cmd({"select"}));
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(has(r.err, "No accounting files in the KELP data directory")) << r.err;
    // Also when the command is typed at the prompt.
    const vt::run_result typed = h.run({}, "select /since=05-Sep-2005 /before=06-Sep-2005\nexit\n");
    EXPECT_EQ(typed.status, 4);
    EXPECT_TRUE(has(typed.out, "SELECT> ")) << typed.out;
}

TEST(Tally, AccountingDisabledExitsThree)
{
    // Both kinds of accounting have to be off; the default home has the user kind on and the
    // project kind off, and its runs go ahead.
    st::tally_home h([](setup_node_record& r) {
        r.user_accounting = 0;
        r.project_accounting = 0;
    });
    // An input file is present, so the run cannot end with the 4 of a missing one instead of the 3
    // expected here.
    h.write_acc("acc_1", {"20050905090000VI003abc"});
    const vt::run_result r = h.run(cmd({"select"}));
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, "nothing to do; User and Project Accounting disabled")) << r.err;
    EXPECT_FALSE(vt::file_exists(h.data("A_queuemap.sys")));
    EXPECT_FALSE(vt::file_exists(h.data("A_stat.sys")));
}

TEST(Tally, ClumpSupportRulesForNodeAndZero)
{
    // The rule is tested from both sides. With clump support off, /node, /zero=node and /zero=all
    // are each refused; with it on, a plain select that has none of them is refused.
    st::tally_home off;
    off.write_acc("acc_1", {"20050905090000VI003abc"});
    for (const auto& extra : {std::vector<std::string>{"/node=north"}, std::vector<std::string>{"/zero=node"},
                              std::vector<std::string>{"/zero=all"}}) {
        // The inner call appends only the extra qualifier and the outer one the window, giving for
        // example select /node=north /since=05-Sep-2005 /before=06-Sep-2005.
        const vt::run_result r = off.run(cmd(cmd({"select"}, extra)));
        EXPECT_EQ(low_byte(r.status), 2) << extra[0];
        EXPECT_TRUE(has(r.err, "CLUMP_SUPPORT is disabled. Invalid command line elements")) << r.err;
    }
    st::tally_home on([](setup_node_record& r) { r.clump_support = 1; });
    on.write_acc("acc_1", {"20050905090000VI003abc"});
    const vt::run_result r = on.run(cmd({"select"}));
    EXPECT_EQ(low_byte(r.status), 2);
    EXPECT_TRUE(has(r.err, "CLUMP_SUPPORT is enabled. Invalid command line elements")) << r.err;
}

TEST(Tally, IdentPrintsTheVersions)
{
    st::tally_home h;
    const vt::run_result r = h.run({"IDENT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err,
                    "%KELP-I-VELORVER, KELP UNIX/Linux Collector version 7.1.0\n"
                    "%SELECT-I-PROGIDENT, KELP A_tally Utility version V07.01\n"))
        << r.err;
    // The statistics version is reported only when there is a statistics file to take it from: not
    // in a new home, but after the select below has written one.
    EXPECT_FALSE(has(r.err, "Statistics File version"));

    ASSERT_EQ(low_byte(h.run(cmd({"select"})).status), 4);  // no acc_ file: nothing written
    h.write_acc("acc_1", {st::one_record});
    ASSERT_EQ(h.run(cmd({"select"})).status, 1);
    const vt::run_result again = h.run({"ident"});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(has(again.err, "%SELECT-I-STATFILVER, KELP Statistics File version 3")) << again.err;
}

TEST(Tally, HelpShowsTopicsOfTheHelpFile)
{
    st::tally_home h;
    const vt::run_result r = h.run({"HELP", "SELECT"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.out, "\nSELECT\n")) << r.out;
    EXPECT_TRUE(has(r.out, "SELECT /SINCE=date /BEFORE=date")) << r.out;
    EXPECT_TRUE(has(r.out, "Additional information available:")) << r.out;
    EXPECT_TRUE(has(r.out, "/ADD_ACCOUNTS")) << r.out;
    // The verb and the topics are given in lower case this time, and a qualifier is asked for as a
    // topic below its command.
    const vt::run_result q = h.run({"help", "select", "/zero"});
    EXPECT_TRUE(has(q.out, "  /ZERO\n")) << q.out;
    EXPECT_TRUE(has(q.out, "/ZERO=NODE")) << q.out;
    const vt::run_result missing = h.run({"help", "nothing"});
    EXPECT_TRUE(has(missing.err, "nothing - topic not found")) << missing.err;
}

TEST(Tally, PromptEndOfInputExitsZero)
{
    st::tally_home h;
    // The input is empty, so the prompt is printed once and the first read meets the end. That
    // counts as a normal way to leave, with status 0 and not the 1 of a command that succeeded.
    const vt::run_result r = h.run({}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "SELECT> ")) << r.out;
}

TEST(Tally, ConflictingVerbAndQualifier)
{
    st::tally_home h;
    h.write_acc("acc_1", {"20050905090000VI003abc"});
    // Each verb is paired with the qualifier of the same name. The input file written above rules
    // out a refusal for lack of accounting data.
    for (const auto& v :
         {std::vector<std::string>{"audit", "/audit"}, std::vector<std::string>{"capacity", "/capacity"}}) {
        const vt::run_result r = h.run(cmd(v));
        EXPECT_EQ(low_byte(r.status), 2) << v[0];
        EXPECT_TRUE(has(r.err, "Conflicting or missing command line elements.")) << r.err;
    }
    EXPECT_FALSE(vt::file_exists(h.data("A_queuemap.sys"))) << "nothing opened";
}

TEST(Tally, FreshDataDirectoryGetsItsMapFilesAndHeader)
{
    st::tally_home h;
    h.write_acc("acc_1", {st::one_record});
    const vt::run_result r = h.run(cmd({"select", "/statistics", "/display"}));
    ASSERT_EQ(r.status, 1) << r.err;
    // Five map files are made on the first run, each announced by name; the statistics file is
    // announced separately.
    for (const char* f : {"A_queuemap.sys", "A_odb_user.sys", "A_odb_base.sys", "A_app_id.sys", "A_term_par.sys"})
        EXPECT_TRUE(has(r.err, std::string("created the ") + f + " File")) << r.err;
    EXPECT_TRUE(has(r.err, "created the A_stat.sys File")) << r.err;
    EXPECT_TRUE(has(r.err, "User Accounting enabled")) << r.err;
    EXPECT_TRUE(has(r.err, "Project Accounting disabled")) << r.err;

    const std::string queue = vt::read_file(h.data("A_queuemap.sys"));
    // The new queue map is a single header row: five characters, 32 blanks and the newline, 38
    // bytes in all. The sizes below pin the other new files in the same way, so a change of a
    // record layout shows up here.
    EXPECT_EQ(queue, "0100H" + std::string(32, ' ') + "\n");
    EXPECT_EQ(vt::read_file(h.data("A_term_par.sys")).size(), 366u);
    EXPECT_EQ(vt::read_file(h.data("A_odb_base.sys")).size(), 101u);
    EXPECT_EQ(vt::read_file(h.data("A_odb_user.sys")).size(), 67u);
    EXPECT_EQ(vt::read_file(h.data("A_app_id.sys")).size(), 69u);
    EXPECT_FALSE(vt::file_exists(h.data("A_imgmap.sys"))) << "the image map is the setup program's";

    const std::string stat = vt::read_file(h.data("A_stat.sys"));
    ASSERT_GE(stat.size(), 324u);
    // The first 33 characters are a five-character prefix and two 14-digit stamps, the first and
    // last second of the window. /before=06-Sep-2005 therefore ends the period at 23:59:59 on the
    // 5th.
    EXPECT_EQ(stat.substr(0, 33),
              "H0300"
              "20050905000000"
              "20050905235959");
    EXPECT_TRUE(has(r.out, "Files:                 1   Records:                1\n")) << r.out;
    // The report repeats the command as it was given, with its qualifiers in the order of the
    // argument list.
    EXPECT_TRUE(
        has(r.out, "\n\nCOMMAND :\n\n  select /statistics /display /since=05-Sep-2005 /before=06-Sep-2005\n\n\n"))
        << r.out;

    // A second run finds the files and creates nothing.
    const vt::run_result second = h.run(cmd({"select"}));
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_FALSE(has(second.err, "created the")) << second.err;
}

TEST(Tally, ZeroRewritesTheHeaderWindow)
{
    st::tally_home h;
    h.write_acc("acc_1", {st::one_record});
    ASSERT_EQ(h.run(cmd({"select"})).status, 1);
    // This window starts a day earlier than the first run's. The start in the header moves back
    // from the 5th to the 4th and the end stays, so the header covers both runs.
    ASSERT_EQ(h.run(cmd({"select"}, {"/since=04-Sep-2005", "/before=06-Sep-2005"})).status, 1);
    // Offset 5 skips the H0300 prefix, and 28 characters take in both 14-digit stamps.
    EXPECT_EQ(vt::read_file(h.data("A_stat.sys")).substr(5, 28),
              "20050904000000"
              "20050905235959")
        << "without /ZERO a later run widens the header period";
    // The window is the same as in the run before, so the header stamps come out equal; the
    // message is what shows that the file was zeroed.
    const vt::run_result r = h.run(cmd({"select", "/zero"}, {"/since=04-Sep-2005", "/before=06-Sep-2005"}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "zeroing the A_stat.sys File")) << r.err;
    EXPECT_EQ(vt::read_file(h.data("A_stat.sys")).substr(5, 28),
              "20050904000000"
              "20050905235959");
}

TEST(Tally, RecordsAreTakenInTimeOrder)
{
    st::tally_home h;
    // The files are written out of order on purpose. The run takes acc_a, acc_b and acc_c in turn,
    // each to its end, and does not merge their lines: 10:30 in acc_c comes after 11:00 in acc_b
    // and is reported as out of sequence.
    h.write_acc("acc_b", {"20050905100000VZ003abc", "20050905110000VP003abc"});
    h.write_acc("acc_a", {"20050905080000VA003abc", "20050905095900VI003abc"});
    h.write_acc("acc_c", {"20050905103000VI003abc", "garbage", "20050905120000VI003abc"});
    const vt::run_result r = h.run(cmd({"select", "/debug=records"}));
    EXPECT_EQ(r.status, 0) << r.err;  // the stand-in records and the garbage line are refused, each named
    // The records switch echoes each record as the run takes it, and
    // prints nothing else of the dispatch.
    const char* order[] = {"\n1>>>: 20050905080000VA003abc\n", "\n2>>>: 20050905095900VI003abc\n",
                           "\n3>>>: 20050905100000VZ003abc\n", "\n4>>>: 20050905110000VP003abc\n",
                           "\n5>>>: 20050905103000VI003abc\n", "\n7>>>: 20050905120000VI003abc\n"};
    EXPECT_FALSE(has(r.out, "reached")) << r.out;
    std::size_t at = 0;
    for (const char* line : order) {
        const std::size_t found = r.out.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << r.out;
        // The next search starts one character on, so each line must follow the one before it.
        // Only the leading newline is passed over, so the closing one can still begin the next
        // match. A line that is not found leaves the position alone, so the later ones are still
        // checked.
        if (found != std::string::npos) at = found + 1;
    }
    EXPECT_TRUE(has(r.err,
                    "Accounting records out of sequence. Last record dated 20050905110000. This record dated "
                    "20050905103000. Accounting file " +
                        h.data("acc_c")))
        << r.err;
    // The garbage is the second line of acc_c, but the message gives its number in the whole run,
    // the same 6 as the echo below.
    EXPECT_TRUE(has(r.err, "accounting record on line 6 not used")) << r.err;
    EXPECT_TRUE(has(r.out, "\n6>>>: garbage\n\n")) << r.out;
}

// The installed message (through the resource bundle) tells the operator
// how to make one acc_ file of the converter's outputs.
TEST(Tally, RecordsOutOfSequenceSayHowToSortTheConverterOutputs)
{
    st::tally_home h;
    // Here the disorder is inside one file: the second record is an hour older than the first.
    h.write_acc("acc_1", {"20050905100000VI003abc", "20050905090000VI003abc"});
    const vt::run_result r = h.run(cmd({"select"}));
    EXPECT_NE(r.status & 0xff, 1) << r.err;
    // The sort in the message works because each record starts with a fixed-width stamp, year
    // first, so byte order under LC_ALL=C is also time order.
    EXPECT_TRUE(has(r.err, "this record dated 20050905090000. accounting file " + h.data("acc_1") +
                               ". The converter's output files must be sorted into one acc_ file, for example: "
                               "LC_ALL=C sort A_wtmpstat.sys A_procstat.sys > acc_YYYYMMDD\n"))
        << r.err;
}

}  // namespace

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Tally, ASecondRunWaitsForTheFirstToFinishItsStatistics)
{
    st::tally_home h;
    h.write_acc("acc_1", {st::one_record});
    ASSERT_EQ(h.run(cmd({"select"})).status, 1);
    // Stand-in for a first run: a process holding the run lock for one second.
    const int fd = open(h.data("A_tally.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The lock is taken before the holder is started, so there is no moment at which the run below
    // could get in first.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const pid_t holder = vt::start_child([] {
        usleep(1000000);
        return 0;
    });
    // This close also matters for the end of the test: a copy left open here would keep the lock
    // after the holder exits, while this process sits waiting for the run.
    close(fd);  // the lock stays with the holder's copy
    const auto start = std::chrono::steady_clock::now();
    const vt::run_result r = h.run(cmd({"select"}));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(vt::wait_child(holder), 0);
    EXPECT_EQ(r.status, 1) << r;
    // The holder keeps the lock for 1000 ms, but the clock starts a little after the holder does,
    // so the bound leaves 200 ms for that delay. A run that did not wait would have to take 800 ms
    // by itself to pass.
    EXPECT_GE(waited, std::chrono::milliseconds(800));
}

}  // namespace
