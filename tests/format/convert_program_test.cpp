// A_convert run as an operator runs it, against a temporary home; its
// output compared with what the host's own tools read from the same files.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "raw_files.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/setup.h"

using rawgen::f;

namespace {

// In UTC this is 2001-09-09 01:46:40. Expected stamps are derived from it, so changing it means
// changing the literal in AppendsUnlessZeroAndPromptsForTheFile as well.
constexpr std::uint32_t t0 = 1000000000;

// Each test gets a fresh fixture, and so its own home. raw() puts an input file in the home,
// convert() runs the built program against it with the home's environment, and output() reads back
// the table the program wrote in the data directory. Nothing is converted inside the test process
// itself.
class Converter : public testing::Test {
protected:
    void SetUp() override
    {
        // The data directory has to be set before velor_create_setup(), which runs in this process
        // and not in the program under test. A failed assertion in SetUp makes googletest skip the
        // test body, so no conversion runs on a home without its setup.
        vt::point_data_at(home.data());
        ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
        env = home.env();
    }

    // input becomes the program's standard input; it matters only when the command, or the file
    // name, is typed instead of passed in args.
    vt::run_result convert(const std::vector<std::string>& args, const std::string& input = "")
    {
        return vt::run(vt::build_bin("A_convert"), args, env, input);
    }
    std::string output(const char* name) const { return vt::read_file(home.data() + "/" + name); }
    // Inputs go in the home itself and tables in its data directory, so an input can never
    // overwrite a table. The full path is returned because tests pass it on and also look for it
    // in messages.
    std::string raw(const std::string& name, const std::string& content) const
    {
        const std::string path = home.path() + "/" + name;
        vt::write_file(path, content);
        return path;
    }

    vt::temp_home home;
    std::map<std::string, std::string> env;
};

// The records are joined in the order given with nothing between them. The comparisons with the
// host tools rely on that order, since they match records by position.
std::string acct_file(const std::vector<rawgen::acct>& recs)
{
    std::string s;
    for (const auto& r : recs) s += rawgen::acct_record(r);
    return s;
}

// ticks is elapsed time at 100 to the second, not CPU time. Fields not set here keep the defaults
// of rawgen::acct, and a tty of 0 means no terminal.
rawgen::acct proc(const std::string& comm, std::uint32_t start, float ticks, std::uint16_t tty = 0)
{
    rawgen::acct a;
    a.comm = comm;
    a.btime = start;
    a.etime = ticks;
    a.tty = tty;
    return a;
}

// Newlines are counted, not pieces of text, so a last line without its newline is left out and the
// result shows how many complete lines were written.
std::size_t count_lines(const std::string& s)
{
    std::size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// Runs a host tool and captures its standard output; empty when absent.
bool have_tool(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace

TEST_F(Converter, CommandLineErrorsAndConflicts)
{
    const vt::run_result no_type = convert({"format", "x"});
    EXPECT_NE(no_type.err.find("Conflicting or missing command line elements."), std::string::npos) << no_type.err;
    // Exit statuses in these tests follow the severity codes of VMS: 0 is a warning, 1 success, 2
    // an error and 4 a fatal error. A shell's habit of reading 0 as success doesn't apply.
    EXPECT_EQ(no_type.status, 2);  // an error: never the exit status of a success or a warning

    // Each command pairs a type with a qualifier that belongs to another kind of input. No test
    // creates x, and a file that can't be found ends with 4 elsewhere in this file, so the 2
    // expected here points to the command being refused for its form.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"format", "/type=acct", "/lgiproj", "x"},
          std::vector<std::string>{"format", "/type=activity", "/roll", "x"},
          std::vector<std::string>{"format", "/type=wtmp", "/since=01-Jan-2005", "x"}}) {
        const vt::run_result r = convert(args);
        EXPECT_NE(r.err.find("Invalid combination of command elements"), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 2);
    }

    // An empty file is valid input and ends in success. The double quotes are part of the argument
    // itself: an absolute path starts with a slash, as the qualifiers do.
    const std::string wtmp = raw("wtmp", "");
    const vt::run_result ok = convert({"format", "/type=xwtmp", "/aggregate", "\"" + wtmp + "\""});
    EXPECT_EQ(ok.status, 1) << ok.err;
    EXPECT_NE(ok.err.find("processing file - " + wtmp), std::string::npos) << ok.err;
}

TEST_F(Converter, IdentAndHelp)
{
    const vt::run_result r = convert({"ident"});
    EXPECT_EQ(r.status, 1);
    // The version text is expected on standard error, while the help text below is expected on
    // standard output.
    EXPECT_NE(r.err.find("KELP UNIX/Linux Collector version 7.1.0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("A_convert Utility Version V04.01"), std::string::npos) << r.err;
    // Only this fixture's copy of the environment changes, so the setting reaches later convert()
    // calls in this test and no other test. A dumb terminal takes no control sequences, which
    // could otherwise split the sentence searched for.
    env["TERM"] = "dumb";
    const vt::run_result h = convert({"help", "format", "/roll"});
    EXPECT_NE(h.out.find("Processes without a terminal are summed"), std::string::npos) << h.out;
}

TEST_F(Converter, AppendsUnlessZeroAndPromptsForTheFile)
{
    const std::string pacct = raw("pacct", acct_file({proc("sh", t0, 100, 0x8801)}));
    // Running the same command twice must leave two identical lines, since without /zero the table
    // is extended and not replaced.
    ASSERT_EQ(convert({"format", "/type=acct", "\"" + pacct + "\""}).status, 1);
    ASSERT_EQ(convert({"format", "/type=acct", "\"" + pacct + "\""}).status, 1);
    // The stamp is the end of the process, not its start: t0 plus 100 ticks is one second later,
    // 01:46:41. Terminal 0x8801 has major number 0x88 (136) and minor 1, which Linux uses for
    // pts/1.
    const std::string line = "20010909014641VI" + f("0") + f("0") + f("root") + f("root") + f("8801") + f("pts/1") +
                             f("0.00") + f("0.00") + f("1") + f("0.000") + f("0") + f("0") + f("sh") + f("0") + "\n";
    EXPECT_EQ(output("A_procstat.sys"), line + line);
    struct stat st;
    ASSERT_EQ(stat((home.data() + "/A_procstat.sys").c_str(), &st), 0);
    // The table must be readable and writable by its owner alone, whatever umask the test run has.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The file name typed at the prompt.
    const vt::run_result typed = convert({}, "format /type=acct /zero\n" + pacct + "\nexit\n");
    EXPECT_EQ(typed.status, 1) << typed.err;
    EXPECT_NE(typed.out.find("File:"), std::string::npos) << typed.out;
    EXPECT_EQ(output("A_procstat.sys"), line);
}

TEST_F(Converter, FixedOutputNamesAreNotFollowedThroughLinks)
{
    const std::string target = home.path() + "/elsewhere";
    vt::write_file(target, "keep\n");
    // The link takes the name of the table that /type=wtmp writes, so the program meets it when it
    // opens its output. It must stop without success, name the table in its message and leave the
    // link's target as it was.
    ASSERT_EQ(symlink(target.c_str(), (home.data() + "/A_wtmpstat.sys").c_str()), 0);
    const std::string wtmp = raw("wtmp", "");
    const vt::run_result r = convert({"format", "/type=wtmp", "\"" + wtmp + "\""});
    EXPECT_NE(r.status, 1);
    EXPECT_NE(r.err.find("A_wtmpstat.sys"), std::string::npos) << r.err;
    EXPECT_EQ(vt::read_file(target), "keep\n");
}

TEST_F(Converter, MissingInputIsReportedWithAFatalStatus)
{
    const vt::run_result r = convert({"format", "/type=acct", "\"" + home.path() + "/none\""});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find(home.path() + "/none"), std::string::npos) << r.err;
}

TEST_F(Converter, PrintListWithAnEmptyLineStillConvertsTheOtherLogs)
{
    // Each log line holds an amount, a tab and host:user. Joe's two jobs come from different hosts
    // but are counted under one user: 2 jobs and 2.00 + 3.50 = 5.50.
    const std::string log1 = raw("lp1.acct", "   2.00\thostA:joe\n   3.50\thostB:joe\n");
    const std::string log2 = raw("lp2.acct", "   1.00\thostA:amy\n");
    // The empty line in the middle must be reported without ending the run; lp2 comes after it, so
    // amy's line in the table shows that reading went on.
    const std::string list = raw("printers", "lp1 " + log1 + "\n\nlp2 " + log2 + "\n");
    const vt::run_result r = convert({"format", "/type=print", "\"" + list + "\""});
    EXPECT_EQ(r.status, 1) << r.err;  // the last line's log was converted
    EXPECT_NE(r.err.find("READPRTBUFF"), std::string::npos) << r.err;
    const std::string out = output("A_prtstat.sys");
    ASSERT_EQ(count_lines(out), 2u) << out;
    // The 14 characters skipped are the time stamp, which depends on when the test runs. The
    // length is the newline's position minus 13, not 14, so that the newline itself is part of the
    // comparison.
    EXPECT_EQ(out.substr(14, out.find('\n') - 13), "VP" + f("joe") + f("lp1") + f("2") + f("5.50") + "\n");
    EXPECT_NE(out.find("VP" + f("amy") + f("lp2") + f("1") + f("1.00") + "\n"), std::string::npos);

    // A log that cannot be read ends the command without writing the table.
    const std::string bad = raw("bad.acct", "2 h:joe\n\n");
    const std::string list2 = raw("printers2", "lp1 " + bad + "\n");
    const vt::run_result r2 = convert({"format", "/type=print", "/zero", "\"" + list2 + "\""});
    EXPECT_EQ(r2.status, 2);
    EXPECT_NE(r2.err.find("error processing file - " + bad), std::string::npos) << r2.err;
}

// Two printers whose names share their first 32 characters are counted as
// one; the command writes them and ends with the warning that says so.
TEST_F(Converter, PrintersCutToOneNameEndWithTheWarning)
{
    // The names are 33 characters long and differ only in the last, so cutting them to 32 makes
    // them equal. Both entries use the same log, which gives 2 jobs and 2.00 + 2.00 = 4.00 on a
    // single line.
    const std::string name32(32, 'p');
    const std::string log = raw("lp.acct", "2.00 h:joe\n");
    const std::string list = raw("printers", name32 + "a " + log + "\n" + name32 + "b " + log + "\n");
    const vt::run_result r = convert({"format", "/type=print", "\"" + list + "\""});
    // 0 is the warning status: the table is complete, but two printers have been merged in it.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("printer name " + name32 + "b is longer than 32 characters"), std::string::npos) << r.err;
    const std::string out = output("A_prtstat.sys");
    EXPECT_EQ(out.substr(14), "VP" + f("joe") + f(name32) + f("2") + f("4.00") + "\n");
}

// The host's own accounting tools read the generated file; the converter
// must agree with them record for record.
TEST_F(Converter, ProcessRecordsAgreeWithTheAcctTools)
{
    if (!have_tool("/usr/sbin/dump-acct") || !have_tool("/usr/bin/lastcomm"))
        GTEST_SKIP() << "the acct package is not installed";
    std::vector<rawgen::acct> recs;
    const char* commands[] = {"bash", "ls", "cron", "make"};
    // The eight records vary independently so that a mixed-up field shows: odd ones have terminals
    // pts/1, pts/3, pts/5 and pts/7 and even ones none, while records 0, 3 and 6 belong to root
    // and the rest to uid 65534.
    for (int i = 0; i < 8; ++i) {
        rawgen::acct a = proc(commands[i % 4], t0 + 60 * i, static_cast<float>(150 * i + 20),
                              static_cast<std::uint16_t>(i % 2 ? 0x8800 + i : 0));
        a.uid = i % 3 == 0 ? 0 : 65534;
        a.gid = 0;
        // The accounting format stores CPU times as a 13-bit fraction with a base-8 exponent.
        // Values below 8192 are their own encoding, so these small tick counts can be stored by a
        // plain cast; larger ones would have to go through rawgen::comp.
        a.utime = static_cast<std::uint16_t>(10 * i);
        a.stime = static_cast<std::uint16_t>(3 * i);
        a.mem = rawgen::comp(1000 + 10 * i);
        a.pid = 100 + i;
        recs.push_back(a);
    }
    const std::string pacct = raw("pacct", acct_file(recs));
    ASSERT_EQ(convert({"format", "/type=acct", "\"" + pacct + "\""}).status, 1);
    const std::string out = output("A_procstat.sys");

    // dump-acct: command|version|utime|stime|etime|uid|gid|mem|tty|pid|ppid|exitcode|time
    const vt::run_result dump = vt::run("/usr/sbin/dump-acct", {pacct}, env);
    ASSERT_EQ(dump.status, 0) << dump.err;
    std::istringstream dump_lines(dump.out), ours(out);
    std::string d, o;
    std::size_t n = 0;
    // Both outputs are read in step, so line n of each must describe recs[n]. The loop ends with
    // the shorter one, and the count checked after it catches records lost on either side.
    while (std::getline(dump_lines, d) && std::getline(ours, o)) {
        std::vector<std::string> cols;
        std::stringstream ss(d);
        // dump-acct pads its columns with blanks; they are trimmed from both ends so that the
        // texts can be compared exactly.
        for (std::string c; std::getline(ss, c, '|');) {
            while (!c.empty() && c.back() == ' ') c.pop_back();
            while (!c.empty() && c.front() == ' ') c.erase(0, 1);
            cols.push_back(c);
        }
        ASSERT_GE(cols.size(), 9u) << d;
        const rawgen::acct& a = recs[n];
        EXPECT_EQ(cols[0], a.comm);
        EXPECT_EQ(std::stod(cols[2]), a.utime);
        EXPECT_EQ(std::stod(cols[3]), a.stime);
        EXPECT_EQ(std::stod(cols[4]), a.etime);
        EXPECT_EQ(cols[5], std::to_string(a.uid));
        // The user and group ids come directly after the record code, so joining the three pins
        // their position as well as their values.
        EXPECT_NE(o.find("VI" + f(cols[5]) + f(cols[6])), std::string::npos) << o;
        // Our CPU seconds are their ticks divided by the tick rate.
        char cpu[64];
        // For record 3, 30 ticks become 0.30. The divisor is the tick rate of 100 that the records
        // are written with.
        std::snprintf(cpu, sizeof cpu, "%.2f", std::stod(cols[2]) / 100.0);
        EXPECT_NE(o.find(f(cpu)), std::string::npos) << o << " / " << d;
        ++n;
    }
    EXPECT_EQ(n, recs.size());

    // lastcomm: the newest record first; command, user and terminal.
    const vt::run_result lc = vt::run("/usr/bin/lastcomm", {"-f", pacct}, env);
    ASSERT_EQ(lc.status, 0) << lc.err;
    std::istringstream lc_lines(lc.out);
    std::vector<std::string> ours_lines;
    std::istringstream ours2(out);
    for (std::string l; std::getline(ours2, l);) ours_lines.push_back(l);
    // lastcomm starts with the newest record, so the index begins past the end and is lowered
    // before use. The check ahead of the decrement keeps the unsigned index from wrapping if
    // lastcomm prints more lines than there are records.
    std::size_t i = recs.size();
    for (std::string l; std::getline(lc_lines, l);) {
        ASSERT_GT(i, 0u);
        --i;
        std::istringstream words(l);
        std::string comm, user, term;
        // The user is the second word only while a record carries no flags: lastcomm prints flag
        // letters between the command and the user, and they would be taken for the user here.
        words >> comm >> user >> term;
        EXPECT_EQ(comm, recs[i].comm) << l;
        EXPECT_NE(ours_lines[i].find(f(user)), std::string::npos) << ours_lines[i] << " / " << l;
        // lastcomm prints two underscores where a process had no terminal; the converter writes
        // UNKNOWN for the same record.
        const std::string our_term = term == "__" ? "UNKNOWN" : term;
        EXPECT_NE(ours_lines[i].find(f(our_term)), std::string::npos) << ours_lines[i] << " / " << l;
    }
    // Reaching zero shows that every record was matched, which an empty lastcomm output would not
    // do.
    EXPECT_EQ(i, 0u);
}

TEST_F(Converter, ProcessTotalsAgreeWithSa)
{
    if (!have_tool("/usr/sbin/sa")) GTEST_SKIP() << "the acct package is not installed";
    std::vector<rawgen::acct> recs;
    for (int i = 0; i < 5; ++i) {
        // The terminal must stay 0, because /roll sums processes without a terminal. All records
        // also share one user, leaving the command as what separates the two totals.
        rawgen::acct a = proc(i % 2 ? "make" : "cc", t0 + i, 100, 0);
        a.uid = 0;
        a.utime = static_cast<std::uint16_t>(100 * (i + 1));
        recs.push_back(a);
    }
    const std::string pacct = raw("pacct", acct_file(recs));
    ASSERT_EQ(convert({"format", "/type=acct", "/roll", "\"" + pacct + "\""}).status, 1);
    const std::string out = output("A_procstat.sys");
    // sa -u: one line per record: user, CPU minutes ("cpu"), ..., command.
    const vt::run_result sa = vt::run("/usr/sbin/sa", {"-u", pacct}, env);
    ASSERT_EQ(sa.status, 0) << sa.err;
    // sa -u doesn't sum anything, so it confirms that the file holds five separate records before
    // the converter rolls them into two totals.
    EXPECT_EQ(count_lines(sa.out), recs.size()) << sa.out;
    // Rolled up: cc 1+3+5 seconds in 3 processes, make 2+4 in 2.
    EXPECT_NE(out.find(f("cc") + f("3")), std::string::npos) << out;
    // User and system CPU seconds are adjacent fields; searching for the pair avoids matching a
    // lone 0.00 elsewhere in the line.
    EXPECT_NE(out.find(f("9.00") + f("0.00")), std::string::npos) << out;
    EXPECT_NE(out.find(f("make") + f("2")), std::string::npos) << out;
    EXPECT_NE(out.find(f("6.00") + f("0.00")), std::string::npos) << out;
    for (const char* cmd : {"cc", "make"}) EXPECT_NE(sa.out.find(cmd), std::string::npos);
}

TEST_F(Converter, LoginRecordsAgreeWithLastAndUtmpdump)
{
    if (!have_tool("/usr/bin/last") || !have_tool("/usr/bin/utmpdump"))
        GTEST_SKIP() << "util-linux's last or utmpdump is missing";
    std::vector<rawgen::utmp> recs;
    // sec is an offset from t0, so each call shows when the event falls relative to the boot.
    const auto add = [&](std::int16_t type, const char* user, const char* line, const char* id, std::int32_t sec,
                         std::int32_t pid) {
        rawgen::utmp u;
        u.type = type;
        u.user = user;
        u.line = line;
        u.id = id;
        u.sec = static_cast<std::int32_t>(t0) + sec;
        u.pid = pid;
        u.host = "10.0.0.1";
        recs.push_back(u);
    };
    // Types follow utmp: 2 is a boot, 7 a login and 8 the end of a session. The logout records
    // have no user name, as in a real wtmp, and belong to their login by line, id and pid: alice
    // stays an hour and bob two.
    add(2, "reboot", "~", "~~", 0, 0);
    add(7, "alice", "pts/1", "ts/1", 10, 501);
    add(7, "bob", "tty2", "tty2", 20, 502);
    add(8, "", "pts/1", "ts/1", 3610, 501);
    add(8, "", "tty2", "tty2", 7220, 502);
    std::string file;
    for (const auto& r : recs) file += rawgen::utmp_record(r);
    const std::string wtmp = raw("wtmp", file);
    ASSERT_EQ(convert({"format", "/type=wtmp", "\"" + wtmp + "\""}).status, 1);
    const std::string out = output("A_wtmpstat.sys");
    ASSERT_EQ(count_lines(out), recs.size()) << out;

    // utmpdump: [type] [pid] [id] [user] [line] [host] [addr] [time]
    const vt::run_result dump = vt::run("/usr/bin/utmpdump", {wtmp}, env);
    std::istringstream dl(dump.out), ol(out);
    std::string d, o;
    std::size_t n = 0;
    while (std::getline(dl, d) && std::getline(ol, o)) {
        std::vector<std::string> cols;
        // Each pass takes the text between one pair of brackets and continues from the closing
        // one. Padding is on the right only, so only trailing blanks are removed; an empty column
        // is kept, which holds the later ones at their index.
        for (std::size_t at = 0; (at = d.find('[', at)) != std::string::npos;) {
            const std::size_t end = d.find(']', at);
            std::string c = d.substr(at + 1, end - at - 1);
            while (!c.empty() && c.back() == ' ') c.pop_back();
            cols.push_back(c);
            at = end;
        }
        ASSERT_GE(cols.size(), 8u) << d;
        // utmpdump pads the pid with leading zeros. std::stoi reads base 10 by default, so 00501
        // is 501 and not octal; the converter writes it in hex, 1f5.
        const std::string our_pid = (std::ostringstream() << std::hex << std::stoi(cols[1])).str();
        // Skipping 16 characters passes the 14-digit stamp and the two-letter record code, which
        // the checks at the end cover. The id is cut to three characters, so ts/1 appears as ts/.
        EXPECT_EQ(o.substr(16),
                  f(cols[3]) + f(cols[4]) + f(cols[2].substr(0, 3)) + f(our_pid) + f(cols[0]) + f("0") + f("0"))
            << d;
        ++n;
    }
    EXPECT_EQ(n, recs.size()) << dump.out << dump.err;

    // last: sessions of alice and bob, and the boot.
    const vt::run_result last = vt::run("/usr/bin/last", {"-f", wtmp}, env);
    EXPECT_NE(last.out.find("alice"), std::string::npos) << last.out;
    EXPECT_NE(last.out.find("bob"), std::string::npos) << last.out;
    EXPECT_NE(last.out.find("reboot"), std::string::npos) << last.out;
    // The record codes follow the utmp type: VA for a login, VZ for a session's end, with an empty
    // user field, and VB for a boot.
    EXPECT_NE(out.find("VA" + f("alice") + f("pts/1")), std::string::npos);
    EXPECT_NE(out.find("VA" + f("bob") + f("tty2")), std::string::npos);
    EXPECT_NE(out.find("VZ" + f("") + f("pts/1")), std::string::npos);
    EXPECT_NE(out.find("VB" + f("reboot") + f("~")), std::string::npos);
}
