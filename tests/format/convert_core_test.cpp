// Process, login and print conversions on small raw fixtures, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "format_capture.h"
#include "format_messages.h"
#include "proc_acct.h"
#include "proc_login.h"
#include "proc_print.h"
#include "raw_files.h"
#include "support.h"
#include "velor/name_lookup.h"

using rawgen::f;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

using vt::conversion;

class RawFile {
public:
    explicit RawFile(const std::string& content)
    {
        path_ = home_.path() + "/raw";
        vt::write_file(path_, content);
    }
    int open_fd() const { return ::open(path_.c_str(), O_RDONLY); }
    const std::string& path() const { return path_; }

private:
    vt::temp_home home_{false};
    std::string path_;
};

template <typename Fn>
conversion run_conversion(const std::string& raw, Fn convert)
{
    RawFile file(raw);
    const int fd = file.open_fd();
    EXPECT_GE(fd, 0);
    return vt::capture_conversion(fd, [&](FILE* out) { return convert(fd, "raw", out); });
}

conversion acct_conversion(const std::vector<rawgen::acct>& recs, format_acct_modes modes = {})
{
    std::string raw;
    for (const auto& r : recs) raw += rawgen::acct_record(r);
    return run_conversion(raw, [&](int fd, const char* name, FILE* out) {
        return format_proc_acct(fd, name, out, "A_procstat.sys", modes);
    });
}

constexpr std::uint32_t t0 = 1000000000;  // 2001-09-09 01:46:40 UTC
constexpr std::uint32_t unknown_id = 54321;

// A process of its own id, as the kernel writes one record a process.
rawgen::acct proc(const std::string& comm, std::uint32_t start, float ticks)
{
    static std::uint32_t pid = 100;
    rawgen::acct a;
    a.pid = pid++;
    a.comm = comm;
    a.btime = start;
    a.etime = ticks;
    return a;
}

std::string vi(const std::string& stamp, const std::string& user, const std::string& group, const std::string& tty,
               const std::string& term, const std::string& ucpu, const std::string& scpu, const std::string& elapsed,
               const std::string& mem, const std::string& comm, const std::string& flag,
               const std::string& ids =
                   "0010"
                   "0010")
{
    return stamp + "VI" + ids + f(user) + f(group) + f(tty) + f(term) + f(ucpu) + f(scpu) + f(elapsed) + f(mem) +
           f("0") + f("0") + f(comm) + f(flag) + "\n";
}

class Conversion : public testing::Test {
protected:
    void SetUp() override
    {
        if (velor_clock_ticks() != 100.0f) GTEST_SKIP() << "fixtures assume 100 clock ticks per second";
        setenv("TZ", "UTC", 1);
        tzset();
        velor_set_project_group_source(nullptr);  // the system's group names only
    }
};

}  // namespace

TEST_F(Conversion, ProcessRecordsByteForByte)
{
    rawgen::acct a = proc("sh", t0, 250);  // 2.5 s: 3 in the record
    a.tty = 0x8803;
    a.utime = 150;
    a.stime = 2;
    a.mem = rawgen::comp(2048);
    rawgen::acct b = proc("verylongname", t0 + 10, 100);
    b.uid = unknown_id;
    b.gid = unknown_id;
    b.flag = 0x01;  // forked, no exec: no terminal
    b.tty = 0x8803;
    b.mem = rawgen::comp(4096);                     // no CPU time: memory figure 0
    rawgen::acct c = proc("rdatex", t0 + 20, 500);  // begins with rdate: elapsed 0
    c.flag = 0x12;
    c.tty = 0x892c;
    c.utime = rawgen::comp(12345);
    const conversion r = acct_conversion({a, b, c});
    EXPECT_EQ(r.status, FRMT_ER_NORMAL);
    const std::string unk = f("54321") + f("54321");
    EXPECT_EQ(r.out, vi("20010909014643", "root", "root", "8803", "pts/3", "1.50", "0.02", "3", "2048.000", "sh", "0") +
                         vi("20010909014651", "UNKNOWN", "UNKNOWN", "8803", "UNKNOWN", "0.00", "0.00", "1", "0.000",
                            "verylong", "1", unk) +
                         vi("20010909014700", "root", "root", "892c", "pts/300", "123.44", "0.00", "0", "0.000",
                            "rdatex", "12"));

    // A flag byte with its top bit set is signed: no kernel sets it, so it
    // is read only in a file of such records.
    c.flag = 0x82;
    rawgen::acct d = proc("sh", t0 + 30, 100);
    d.flag = 0x80;
    const conversion signed_flags = acct_conversion({c, d});
    EXPECT_EQ(signed_flags.status, FRMT_ER_NORMAL) << signed_flags.err;
    EXPECT_EQ(
        signed_flags.out,
        vi("20010909014700", "root", "root", "892c", "pts/300", "123.44", "0.00", "0", "0.000", "rdatex", "ffffff82") +
            vi("20010909014711", "root", "root", "0", "UNKNOWN", "0.00", "0.00", "1", "0.000", "sh", "ffffff80"));
}

TEST_F(Conversion, RangeCheckAroundTheFirstEndTime)
{
    // First record ends at t0 + 100. Bounds: 86000 before, 87000 after, inclusive.
    const std::uint32_t first_end = t0 + 100;
    const std::vector<rawgen::acct> recs = {
        proc("a", t0, 10000),                   // ends t0 + 100
        proc("b", first_end - 86000 - 5, 500),  // ends exactly 86000 before: kept
        proc("c", first_end - 86001 - 5, 500),  // one second earlier: moved to the last good end
        proc("d", first_end + 87000 - 5, 500),  // 87000 after: kept
        proc("e", first_end + 87001 - 5, 500),  // moved to the end of "d"
    };
    const conversion r = acct_conversion(recs);
    EXPECT_EQ(r.status, FRMT_ER_NORMAL);
    const auto line = [](const std::string& stamp, const std::string& elapsed, const std::string& comm) {
        return vi(stamp, "root", "root", "0", "UNKNOWN", "0.00", "0.00", elapsed, "0.000", comm, "0");
    };
    EXPECT_EQ(r.out, line("20010909014820", "100", "a") + line("20010908015500", "5", "b") +
                         line("20010908015500", "0", "c") + line("20010910015820", "5", "d") +
                         line("20010910015820", "0", "e"));
    std::size_t n = 0;
    for (std::size_t at = 0; (at = r.err.find("OUTOFRANGE", at)) != std::string::npos; ++at) ++n;
    EXPECT_EQ(n, 2u) << r.err;

    format_acct_modes off;
    off.range_check = false;
    const conversion unchecked = acct_conversion(recs, off);
    EXPECT_EQ(unchecked.err.find("OUTOFRANGE"), std::string::npos);
    EXPECT_NE(unchecked.out.find(line("20010908015459", "5", "c")), std::string::npos) << unchecked.out;
}

// A file far outside the check's bounds corrects every record: the first
// hundred are reported, the rest summed up in one line at the end.
TEST_F(Conversion, RangeCheckReportsAreSummedUpAfterAHundred)
{
    std::vector<rawgen::acct> recs = {proc("a", t0, 100)};
    for (int i = 0; i < 250; ++i) recs.push_back(proc("b", t0 + 200000 + i, 100));
    const conversion r = acct_conversion(recs);
    EXPECT_EQ(r.status, FRMT_ER_NORMAL);
    std::size_t n = 0;
    for (std::size_t at = 0; (at = r.err.find("-OUTOFRANGE,", at)) != std::string::npos; ++at) ++n;
    EXPECT_EQ(n, 100u);
    EXPECT_NE(r.err.find("150 more records corrected, 250 in all"), std::string::npos)
        << r.err.substr(r.err.size() - 300);
    std::size_t lines = 0;
    for (char ch : r.out) lines += ch == '\n';
    EXPECT_EQ(lines, recs.size());
}

TEST_F(Conversion, RollUpWritesTerminalProcessesAtOnceAndSumsTheOthersLast)
{
    rawgen::acct tty_proc = proc("vi", t0, 100);
    tty_proc.tty = 0x8801;
    rawgen::acct cron1 = proc("cron", t0 + 5, 250);  // 2.5 s: 2 when rolled up
    cron1.utime = 100;
    cron1.mem = rawgen::comp(1000);
    rawgen::acct cron2 = proc("cron", t0 + 1, 150);
    cron2.stime = 50;
    cron2.mem = rawgen::comp(500);
    rawgen::acct cron_other_gid = proc("cron", t0 + 2, 100);
    cron_other_gid.gid = unknown_id;
    rawgen::acct other_user = proc("cron", t0 + 3, 100);
    other_user.uid = unknown_id;
    rawgen::acct rdate = proc("rdate", t0 + 4, 900);
    rawgen::acct rdatex = proc("rdatex", t0 + 4, 900);
    format_acct_modes roll;
    roll.roll = true;
    const conversion r = acct_conversion({tty_proc, cron1, cron2, cron_other_gid, other_user, rdate, rdatex}, roll);
    EXPECT_EQ(r.status, FRMT_ER_NORMAL);
    const auto vr = [](const std::string& stamp, const std::string& ids, const std::string& user,
                       const std::string& group, const std::string& start, const std::string& ucpu,
                       const std::string& scpu, const std::string& elapsed, const std::string& mem,
                       const std::string& comm, const std::string& count) {
        return stamp + "VR" + ids + f(user) + f(group) + f(start) + f(ucpu) + f(scpu) + f(elapsed) + f(mem) + f("0") +
               f("0") + f(comm) + f(count) + "\n";
    };
    const std::string root_ids = f("0") + f("0");
    EXPECT_EQ(r.out, vi("20010909014641", "root", "root", "8801", "pts/1", "0.00", "0.00", "1", "0.000", "vi", "0") +
                         // cron of root, group 0: ends at the last one added (t0 + 1 + 1)
                         vr("20010909014642", root_ids, "root", "root", "20010909014641", "1.00", "0.50", "3",
                            "1500.000", "cron", "2") +
                         vr("20010909014643", f("0") + f("54321"), "root", "UNKNOWN", "20010909014642", "0.00", "0.00",
                            "1", "0.000", "cron", "1") +
                         vr("20010909014644", root_ids, "root", "root", "20010909014644", "0.00", "0.00", "0", "0.000",
                            "rdate", "1") +
                         vr("20010909014653", root_ids, "root", "root", "20010909014644", "0.00", "0.00", "9", "0.000",
                            "rdatex", "1") +
                         vr("20010909014644", f("54321") + f("0"), "UNKNOWN", "root", "20010909014643", "0.00", "0.00",
                            "1", "0.000", "cron", "1"));
}

TEST_F(Conversion, AggregateRollsUpEveryProcess)
{
    rawgen::acct tty_proc = proc("vi", t0, 100);
    tty_proc.tty = 0x8801;
    rawgen::acct forked = proc("vi", t0 + 1, 100);
    forked.flag = 0x01;
    format_acct_modes modes;
    modes.roll = true;
    modes.aggregate = true;
    const conversion r = acct_conversion({tty_proc, forked}, modes);
    EXPECT_EQ(r.status, FRMT_ER_NORMAL);
    EXPECT_EQ(r.out, "20010909014642VR" + f("0") + f("0") + f("root") + f("root") + f("20010909014640") + f("0.00") +
                         f("0.00") + f("2") + f("0.000") + f("0") + f("0") + f("vi") + f("2") + "\n");

    // A forked process has no terminal, so plain /ROLL rolls it up too.
    format_acct_modes roll;
    roll.roll = true;
    const conversion r2 = acct_conversion({tty_proc, forked}, roll);
    EXPECT_EQ(r2.out.find("VI"), 14u);
    EXPECT_NE(r2.out.find("VR"), std::string::npos);
}

TEST_F(Conversion, AggregateWithoutRollWarnsOncePerRun)
{
    rawgen::acct tty_proc = proc("vi", t0, 100);
    tty_proc.tty = 0x8801;
    format_acct_modes modes;
    modes.aggregate = true;
    const conversion plain = acct_conversion({tty_proc});
    const conversion first = acct_conversion({tty_proc}, modes);
    const conversion second = acct_conversion({tty_proc}, modes);
    EXPECT_EQ(first.out, plain.out);
    EXPECT_NE(first.err.find("NOAGGREGATE"), std::string::npos) << first.err;
    EXPECT_EQ(second.err.find("NOAGGREGATE"), std::string::npos) << second.err;
    EXPECT_EQ(second.out, plain.out);
}

// Records are fixed-size: one of another version in the middle leaves the
// rest aligned, so only that record is lost; a first record of another
// format means the file is not this host's.
TEST_F(Conversion, RecordsOfAnotherFormatAreSkippedUnlessFirst)
{
    // Processes of their own ids: no two records a host writes are alike.
    const auto good = [](std::uint32_t pid) {
        rawgen::acct a = proc("sh", t0, 100);
        a.pid = pid;
        return rawgen::acct_record(a);
    };
    const auto version = [](std::uint8_t v) {
        rawgen::acct a = proc("sh", t0, 100);
        a.version = v;
        return rawgen::acct_record(a);
    };
    const struct {
        std::string raw;
        status_code status;
        std::size_t lines;
        const char* message;
    } cases[] = {
        {good(1) + version(2) + good(2) + good(3), FRMT_ER_SKIPPEDRECS, 3,
         "Record 2 of file raw is not in the process accounting format of this host (version byte 2); skipped, 64 "
         "bytes at offset 64"},
        {good(1) + version(0) + good(2) + version(1) + good(3), FRMT_ER_SKIPPEDRECS, 3,
         "2 records of file raw were skipped"},
        {good(1) + good(2) + version(0x83), FRMT_ER_SKIPPEDRECS, 2, "Record 3 of file raw"},
        {version(0x83) + good(1), FRMT_ER_ACCTFORMAT, 0, "version byte 131"},
        {version(2), FRMT_ER_ACCTFORMAT, 0, "version byte 2"},
        {good(1) + good(2).substr(0, 40), FRMT_ER_DAMAGEDFILE, 1,
         "40 bytes at offset 64, of a 64-byte record; skipped"},
        {"", FRMT_ER_NORMAL, 0, ""},
    };
    for (const auto& c : cases) {
        const conversion r = run_conversion(c.raw, [](int fd, const char* name, FILE* out) {
            return format_proc_acct(fd, name, out, "A_procstat.sys", {});
        });
        EXPECT_EQ(r.status, c.status) << c.message;
        std::size_t lines = 0;
        for (char ch : r.out) lines += ch == '\n';
        EXPECT_EQ(lines, c.lines) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The opener's look at the first record, before any output is opened.
TEST_F(Conversion, FirstRecordIsCheckedBeforeTheConversion)
{
    vt::register_format_facility();
    rawgen::acct other = proc("sh", t0, 100);
    other.version = 2;
    const struct {
        std::string raw;
        status_code status;
    } cases[] = {
        {rawgen::acct_record(proc("sh", t0, 100)), VELOR_ER_NORMAL},
        {rawgen::acct_record(other), FRMT_ER_ACCTFORMAT},
        {"", VELOR_ER_NORMAL},
        {"x", VELOR_ER_NORMAL},  // left to the conversion, which reports it cut short
    };
    for (const auto& c : cases) {
        RawFile file(c.raw);
        const int fd = file.open_fd();
        CaptureStderr();
        EXPECT_EQ(format_check_acct_file(fd, "raw"), c.status);
        GetCapturedStderr();
        ::close(fd);
    }
}

TEST_F(Conversion, WriteFailureOfTheOutputIsReported)
{
    vt::register_format_facility();
    RawFile file(rawgen::acct_record(proc("sh", t0, 100)));
    const int fd = file.open_fd();
    FILE* out = std::fopen("/dev/full", "w");
    if (out == nullptr) GTEST_SKIP();
    std::setvbuf(out, nullptr, _IONBF, 0);
    CaptureStderr();
    const status_code st = format_proc_acct(fd, "raw", out, "A_procstat.sys", {});
    const std::string err = GetCapturedStderr();
    std::fclose(out);
    ::close(fd);
    EXPECT_EQ(st, VELOR_ER_WRITEERR);
    EXPECT_NE(err.find("A_procstat.sys"), std::string::npos) << err;
}

namespace {

conversion login_conversion(const std::vector<rawgen::utmp>& recs, bool extended, const std::string& tail = "")
{
    std::string raw;
    for (const auto& r : recs) raw += rawgen::utmp_record(r);
    raw += tail;
    return run_conversion(raw, [&](int fd, const char* name, FILE* out) {
        return extended ? format_proc_wtmpx(fd, name, out, "A_wtmpstat.sys")
                        : format_proc_wtmp(fd, name, out, "A_wtmpstat.sys");
    });
}

rawgen::utmp entry(std::int16_t type, const std::string& user, const std::string& line, const std::string& id,
                   std::int32_t sec, std::int32_t pid = 0x1234)
{
    rawgen::utmp u;
    u.type = type;
    u.user = user;
    u.line = line;
    u.id = id;
    u.sec = sec;
    u.pid = pid;
    return u;
}

std::string login(const std::string& stamp, const std::string& code, const std::string& user, const std::string& line,
                  const std::string& id, const std::string& pid, const std::string& type, const std::string& term = "0",
                  const std::string& exit = "0")
{
    return stamp + code + f(user) + f(line) + f(id) + f(pid) + f(type) + f(term) + f(exit) + "\n";
}

}  // namespace

TEST_F(Conversion, LoginRecordsOfBothTypes)
{
    const std::vector<rawgen::utmp> recs = {
        entry(2, "reboot", "~", "~~", t0),
        entry(7, "root", "console", "cons", t0 + 1),
        entry(7, "", "console", "cons", t0 + 2),
        entry(7, "longusername_of_twenty", "abcdefghijklmnop", "ts/1", t0 + 3),
        entry(6, "LOGIN", "tty1", "tty1", t0 + 4),
        entry(8, "LOGIN", "tty1", "tty1", t0 + 5),
        entry(7, "joe\nx", "old time", "x", t0 + 7),
    };
    const std::string lines =
        login("20010909014640", "VB", "reboot", "~", "~~", "1234", "2") +
        login("20010909014641", "VA", "root", "console", "con", "1234", "7") +
        login("20010909014642", "VZ", "", "console", "con", "1234", "7") +
        login("20010909014643", "VA", "longusername_of_twenty", "abcdefghijklmnop", "ts/", "1234", "7") +
        login("20010909014644", "VO", "LOGIN", "tty1", "tty", "1234", "6") +
        login("20010909014645", "VO", "LOGIN", "tty1", "tty", "1234", "8") +
        login("20010909014647", "VO", "joe?x", "old", "x", "1234", "7");
    for (const bool extended : {false, true}) {
        const conversion r = login_conversion(recs, extended);
        EXPECT_EQ(r.status, FRMT_ER_NORMAL) << r.err;
        EXPECT_EQ(r.out, lines);
    }

    // Entries no writer of this system leaves (no time, a negative process
    // id) are read as they stand in a file of such entries: the short form
    // skips an entry of time 0, the extended one writes it.
    rawgen::utmp dead = entry(8, "", "pts/12", "ts/1", t0 + 60, -2);
    dead.termination = 1;
    dead.exit = 2;
    const std::vector<rawgen::utmp> odd = {entry(1, "runlevel", "~", "~~", 0), dead};
    const std::string dead_line = login("20010909014740", "VZ", "", "pts/12", "ts/", "fffffffe", "8", "1", "2");
    const conversion wtmp = login_conversion(odd, false);
    EXPECT_EQ(wtmp.status, FRMT_ER_NORMAL) << wtmp.err;
    EXPECT_EQ(wtmp.out, dead_line);
    const conversion wtmpx = login_conversion(odd, true);
    EXPECT_EQ(wtmpx.status, FRMT_ER_NORMAL) << wtmpx.err;
    EXPECT_EQ(wtmpx.out, login("19700101000000", "VO", "runlevel", "~", "~~", "1234", "1") + dead_line);

    // Among the entries this system's writers leave, such an entry is damage:
    // skipped and named, with the warning.
    std::vector<rawgen::utmp> mixed = recs;
    mixed.insert(mixed.begin() + 3, odd[0]);
    const conversion damaged = login_conversion(mixed, true);
    EXPECT_EQ(damaged.status, FRMT_ER_DAMAGEDFILE) << damaged.err;
    EXPECT_EQ(damaged.out, lines);
    EXPECT_NE(damaged.err.find("is damaged at offset 1152: 384 bytes"), std::string::npos) << damaged.err;
}

TEST_F(Conversion, LoginFileCutShortConvertsTheWholeEntries)
{
    for (bool extended : {false, true}) {
        const conversion r = login_conversion({entry(7, "root", "pts/1", "ts/1", t0)}, extended, std::string(100, 'x'));
        EXPECT_EQ(r.status, FRMT_ER_DAMAGEDFILE);
        EXPECT_EQ(r.out, login("20010909014640", "VA", "root", "pts/1", "ts/", "1234", "7"));
        EXPECT_NE(r.err.find("File raw ends in a record cut short: 100 bytes at offset 384, of a 384-byte record"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("File raw is damaged: 100 bytes skipped in all (damaged places: 1)"), std::string::npos)
            << r.err;
    }
}

namespace {

struct print_run {
    status_code status = 0;
    std::string err;
    format_prt_table table;
};

print_run print_logs(const std::vector<std::pair<std::string, std::string>>& logs)
{
    vt::register_format_facility();
    print_run r;
    CaptureStderr();
    for (const auto& [printer, text] : logs) {
        FILE* log = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        r.status = format_proc_prt(log, "log", r.table, printer.c_str());
        std::fclose(log);
        // As the PRINT verb: a warning keeps the next log going.
        if (velor_code_severity(r.status) != 1 && velor_code_severity(r.status) != 0) break;
    }
    r.err = GetCapturedStderr();
    return r;
}

std::string print_lines(const format_prt_table& table)
{
    char* buf = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&buf, &size);
    EXPECT_EQ(format_write_prt(table, out), VELOR_ER_NORMAL);
    std::fclose(out);
    std::string s(buf, size);
    std::free(buf);
    // Every record carries the time of writing; take it off for comparing.
    std::string body;
    std::size_t at = 0;
    while (at < s.size()) {
        const std::size_t nl = s.find('\n', at);
        body += s.substr(at + 14, nl + 1 - at - 14);
        at = nl + 1;
    }
    return body;
}

}  // namespace

TEST_F(Conversion, PrintJobsPerPrinterAndUser)
{
    const print_run r = print_logs({
        {"lp1", "   2.00\thostA:joe\n   3.50\thostB:joe\n1 a:b:c extra words\n4 nocolon\n"},
        {"lp2", "1.25 h:joe\n"},
        {"lp1", "0.5 x:joe"},  // a last line without its newline still counts
    });
    EXPECT_EQ(r.status, VELOR_ER_NORMAL);
    EXPECT_EQ(print_lines(r.table), "VP" + f("joe") + f("lp1") + f("3") + f("6.00") + "\n" + "VP" + f("c") + f("lp1") +
                                        f("1") + f("1.00") + "\n" + "VP" + f("UNKNOWN") + f("lp1") + f("1") +
                                        f("4.00") + "\n" + "VP" + f("joe") + f("lp2") + f("1") + f("1.25") + "\n");
}

// A printer is kept to the 32 characters of a queue-map name: a longer one
// is billed under its first 32, never refused by the selection, and each
// cut is named (log, whole name, the name counted) with the warning, for
// printers of 33 to 36 characters that share their first 32 are one now.
TEST_F(Conversion, PrinterNamesAreKeptToQueueNamesAndEachCutIsNamed)
{
    const std::string name32 = "printer-of-the-3rd_floor.annex-$";
    ASSERT_EQ(name32.size(), 32u);
    const print_run whole = print_logs({{name32, "1 h:joe\n"}});
    EXPECT_EQ(whole.status, VELOR_ER_NORMAL);
    EXPECT_EQ(whole.err.find("PRINTERCUT"), std::string::npos) << whole.err;

    std::vector<std::pair<std::string, std::string>> logs;
    for (const char* tail : {"x", "xy", "xyz", "wxyz"}) logs.emplace_back(name32 + tail, "1 h:joe\n");
    const print_run r = print_logs(logs);
    EXPECT_EQ(r.status, FRMT_ER_PRINTERCUT);
    EXPECT_EQ(print_lines(r.table), "VP" + f("joe") + f(name32) + f("4") + f("4.00") + "\n");
    for (const auto& [printer, text] : logs)
        EXPECT_NE(r.err.find("Print log log: printer name " + printer +
                             " is longer than 32 characters; its jobs are counted under " + name32 + "\n"),
                  std::string::npos)
            << printer << "\n"
            << r.err;
}

TEST_F(Conversion, UnreadablePrintLinesStopTheLog)
{
    for (const char* text : {"2 h:joe\n\n3 h:amy\n", "pages h:joe\n", "2\n"}) {
        const print_run r = print_logs({{"lp1", text}});
        EXPECT_EQ(r.status, FRMT_ER_READPRTBUFF) << text;
        EXPECT_NE(r.err.find("READPRTBUFF"), std::string::npos) << r.err;
    }
}

// A page count that cannot be a number of pages, or that would take a total
// past what a page counter holds, is refused with its line and the log goes
// on; the other jobs count.
TEST_F(Conversion, ImpossiblePageCountsAreRefusedAndTheLogGoesOn)
{
    const struct {
        const char* job;
        const char* refused;
    } cases[] = {
        {"-3 h:joe", "line 2: page count -3 refused"},
        {"-0.01 h:joe", "line 2: page count -0.01 refused"},
        {"nan h:joe", "line 2: page count nan refused"},
        {"inf h:joe", "line 2: page count inf refused"},
        {"1e39 h:joe", "line 2: page count 1e39 refused"},            // beyond a float
        {"999999999 h:joe", "line 2: page count 999999999 refused"},  // the total would pass the limit
    };
    for (const auto& c : cases) {
        const print_run r = print_logs({{"lp1", std::string("2 h:joe\n") + c.job + "\n3 h:joe\n"}});
        EXPECT_EQ(r.status, FRMT_ER_SKIPPEDRECS) << c.job;
        EXPECT_NE(r.err.find("Print log log, " + std::string(c.refused)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("1 records of file log were skipped"), std::string::npos) << r.err;
        EXPECT_EQ(print_lines(r.table), "VP" + f("joe") + f("lp1") + f("2") + f("5.00") + "\n") << c.job;
    }
    // The largest total that is still held.
    const print_run full = print_logs({{"lp1", "999999000 h:joe\n9 h:joe\n"}});
    EXPECT_EQ(full.status, VELOR_ER_NORMAL) << full.err;
}

// Names copied from raw files reach the records as printable UTF-8 only:
// bad bytes and control characters (escape sequences too) become "?".
TEST_F(Conversion, RawTextsKeepOnlyPrintableUtf8)
{
    rawgen::acct a = proc("\x1b[2J\xff\xc3\xa9", t0, 100);
    const conversion p = acct_conversion({a});
    EXPECT_NE(p.out.find(f("?[2J?\xc3\xa9") + f("0") + "\n"), std::string::npos) << p.out;

    const conversion l = login_conversion({entry(7, "j\xfe\xc2\x85o",
                                                 "pts/\x1b"
                                                 "1",
                                                 "t\x7f", t0)},
                                          true);
    EXPECT_EQ(l.out, login("20010909014640", "VA", "j??o", "pts/?1", "t?", "1234", "7"));

    const print_run r = print_logs({{"lp\x1b", "1 h:j\x9bo\n"}});
    EXPECT_EQ(print_lines(r.table), "VP" + f("j?o") + f("lp?") + f("1") + f("1.00") + "\n");
}

TEST_F(Conversion, PrintLinesAreReadUpTo255Characters)
{
    const std::string long_user(300, 'u');
    const print_run r = print_logs({{"lp1", "1 h:" + long_user + "\n2 h:joe\n"}});
    EXPECT_EQ(r.status, VELOR_ER_NORMAL);
    ASSERT_EQ(r.table.printers.size(), 1u);
    ASSERT_EQ(r.table.printers[0].users.size(), 2u);
    EXPECT_EQ(r.table.printers[0].users[0].user, std::string(32, 'u'));
    EXPECT_EQ(r.table.printers[0].users[1].user, "joe");
}

namespace {

// The lines of text, in order.
std::vector<std::string> lines(const std::string& text) { return vt::lines_of(text); }

// True when got is want with some lines left out, the others in their order.
bool in_order_within(const std::vector<std::string>& got, const std::vector<std::string>& want)
{
    std::size_t w = 0;
    for (const std::string& line : got) {
        while (w < want.size() && want[w] != line) ++w;
        if (w == want.size()) return false;
        ++w;
    }
    return true;
}

}  // namespace

// A hole anywhere inside a record (of any size, from any place) puts the
// records after it out of step. No bytes out of step become a line: every
// line written is a line of the undamaged file in its order, only the
// damaged record is lost, and the skipped bytes are named. (A hole that
// takes the first bytes of the next record too cannot always be told from
// a record whose lost bytes were zero, so it is left out here.)
TEST_F(Conversion, HoleInsideARecordLosesOnlyThatRecord)
{
    std::string acct;
    for (std::uint32_t i = 0; i < 12; ++i) {
        rawgen::acct a = proc(i % 2 ? "logrotate" : "sh", t0 + 30 * i, static_cast<float>(100 + 7 * i));
        a.uid = i % 3;
        a.tty = static_cast<std::uint16_t>(i % 2 ? 0x8801 : 0);
        a.utime = static_cast<std::uint16_t>(i);
        acct += rawgen::acct_record(a);
    }
    std::string logins;
    for (int i = 0; i < 8; ++i) {
        rawgen::utmp u = entry(static_cast<std::int16_t>(i % 2 ? 8 : 7), i % 2 ? "" : "ann", "pts/" + std::to_string(i),
                               "ts/" + std::to_string(i), static_cast<std::int32_t>(t0) + 60 * i, 100 + i);
        u.host = i % 2 ? "" : "10.0.0.1";
        logins += rawgen::utmp_record(u);
    }
    const auto acct_run = [](const std::string& raw) {
        return run_conversion(raw, [](int fd, const char* name, FILE* out) {
            return format_proc_acct(fd, name, out, "A_procstat.sys", {});
        });
    };
    const auto wtmpx_run = [](const std::string& raw) {
        return run_conversion(raw, [](int fd, const char* name, FILE* out) {
            return format_proc_wtmpx(fd, name, out, "A_wtmpstat.sys");
        });
    };
    const struct {
        const char* what;
        std::string clean;
        std::size_t size;
        std::function<conversion(const std::string&)> convert;
    } files[] = {
        {"acct", acct, 64, acct_run},
        {"wtmpx", logins, 384, wtmpx_run},
    };
    for (const auto& file : files) {
        const conversion clean = file.convert(file.clean);
        ASSERT_EQ(clean.status, FRMT_ER_NORMAL) << clean.err;
        const std::vector<std::string> want = lines(clean.out);
        const std::size_t k = 4;                           // the record the hole begins in
        const std::size_t step = file.size == 64 ? 1 : 3;  // every place of a process record
        for (const std::size_t lost : {std::size_t{1}, std::size_t{10}, file.size / 2 + 1}) {
            for (std::size_t h = 0; h + lost <= file.size; h += step) {
                const std::size_t from = k * file.size + h;
                const std::string damaged = file.clean.substr(0, from) + file.clean.substr(from + lost);
                const conversion r = file.convert(damaged);
                const std::vector<std::string> got = lines(r.out);
                const std::string where = std::string(file.what) + ": " + std::to_string(lost) + " bytes lost at " +
                                          std::to_string(from) + "\n" + r.err;
                EXPECT_EQ(r.status, FRMT_ER_DAMAGEDFILE) << where;
                EXPECT_TRUE(in_order_within(got, want)) << where;
                EXPECT_GE(got.size() + 1, want.size()) << where;
                EXPECT_NE(r.err.find("is damaged at offset"), std::string::npos) << where;
            }
        }
    }
}
