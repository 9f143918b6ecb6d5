// The converter's outputs hold whole lines and change only when the input is
// good: damaged and missing inputs, failing and interrupted writes, a full
// disk and two conversions at once into the same output.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "activity_files.h"
#include "raw_files.h"
#include "raw_logins.h"
#include "support.h"
#include "velor/activity.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/setup.h"
#include "velor/vocabulary.h"

namespace {

constexpr std::uint32_t t0 = 1000000000;

// True when text is a run of whole formatted records: each line a 14-digit
// stamp, "V" and a letter, then length-prefixed fields that end exactly at
// the newline.
bool whole_records(const std::string& text, std::string* bad = nullptr)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        const std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        bool ok = nl != std::string::npos && line.size() >= 16 && line[14] == 'V';
        for (std::size_t i = 0; ok && i < 14; ++i) ok = line[i] >= '0' && line[i] <= '9';
        std::size_t f = 16;
        while (ok && f < line.size()) {
            ok = f + 3 <= line.size() && std::isdigit(static_cast<unsigned char>(line[f])) &&
                 std::isdigit(static_cast<unsigned char>(line[f + 1])) &&
                 std::isdigit(static_cast<unsigned char>(line[f + 2]));
            if (ok) f += 3 + static_cast<std::size_t>(std::stoi(line.substr(f, 3)));
        }
        ok = ok && f == line.size();
        if (!ok) {
            if (bad) *bad = line;
            return false;
        }
        at = nl + 1;
    }
    return true;
}

std::size_t count_lines(const std::string& s)
{
    std::size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

std::string acct_file(std::size_t records, const std::string& comm = "job")
{
    std::string s;
    s.reserve(records * 64);
    for (std::size_t i = 0; i < records; ++i) {
        rawgen::acct a;
        a.comm = comm;
        a.pid = 1000 + static_cast<std::uint32_t>(i);  // no two processes alike
        a.btime = t0 + static_cast<std::uint32_t>(i % 80000);
        a.etime = 100;
        a.utime = static_cast<std::uint16_t>(i % 5000);
        s += rawgen::acct_record(a);
    }
    return s;
}

// One login, seconds after t0.
std::string login_file(std::int32_t seconds = 0)
{
    rawgen::utmp u;
    u.type = 7;
    u.user = "root";
    u.line = "pts/1";
    u.id = "ts/1";
    u.sec = static_cast<std::int32_t>(t0) + seconds;
    return rawgen::utmp_record(u);
}

// A day of process accounting as the kernel writes it: 52 records of
// several users, terminals and commands (up to the kernel's 15 characters).
std::string day_of_processes()
{
    const char* const commands[] = {"cron", "bash", "ls", "logrotate", "apt", "dpkg", "sshd", "unattended-upgr"};
    std::string s;
    for (std::uint32_t i = 0; i < 52; ++i) {
        rawgen::acct a;
        a.flag = static_cast<std::uint8_t>(i % 5 == 0 ? 1 : (i % 7 == 0 ? 2 : 0));
        a.tty = static_cast<std::uint16_t>(i % 3 == 0 ? 0 : 0x8800 + i % 4);
        a.uid = i % 4 == 0 ? 0 : 1000 + i % 3;
        a.gid = a.uid;
        a.pid = 4000 + i;
        a.ppid = 1;
        a.btime = t0 + 37 * i;
        a.etime = static_cast<float>(25 + 113 * (i % 9));
        a.utime = static_cast<std::uint16_t>(3 * i);
        a.stime = static_cast<std::uint16_t>(i % 11);
        a.mem = static_cast<std::uint16_t>(2400 + 17 * i);
        a.comm = commands[i % 8];
        s += rawgen::acct_record(a);
    }
    return s;
}

// A day of login records: a boot, then logins and logouts on pseudo-terminals
// from remote hosts, 41 entries in all.
std::string day_of_logins()
{
    std::string s;
    s += rawgen::utmp_record(vt::boot_record(static_cast<std::int32_t>(t0), "6.1.0-13-amd64"));
    for (int i = 0; i < 40; ++i) {
        rawgen::utmp u;
        const int tty = i / 2 % 6;
        u.type = static_cast<std::int16_t>(i % 2 == 0 ? 7 : 8);
        u.pid = 7000 + i / 2;
        u.line = "pts/" + std::to_string(tty);
        u.id = "ts/" + std::to_string(tty);
        if (i % 2 == 0) {
            u.user = i % 4 == 0 ? "ann" : "bob";
            u.host = "10.0.0." + std::to_string(10 + i);
        }
        u.sec = static_cast<std::int32_t>(t0 + 300 * static_cast<std::uint32_t>(i + 1));
        u.usec = 1000 * i;
        s += rawgen::utmp_record(u);
    }
    return s;
}

std::string activity_file(std::size_t records) { return login_activity_file(records, t0); }

// A database file header of a type no collector writes.
std::string unknown_db_file()
{
    std::string s(408, '\0');
    const unsigned char head[12] = {0x3b, 0x9a, 0xca, 0x00, 0, 0, 0, 99, 0, 0, 0, 2};
    std::memcpy(s.data(), head, sizeof head);
    return s;
}

class Reliability : public testing::Test {
protected:
    void SetUp() override
    {
        vt::point_data_at(home.data());
        ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
        env = home.env();
    }

    std::vector<std::string> format_args(const std::string& type, const std::string& input,
                                         const std::vector<std::string>& quals = {}) const
    {
        std::vector<std::string> args{"format", "/type=" + type};
        args.insert(args.end(), quals.begin(), quals.end());
        args.push_back("\"" + input + "\"");
        return args;
    }
    vt::run_result convert(const std::vector<std::string>& args)
    {
        return vt::run(vt::build_bin("A_convert"), args, env);
    }
    // The same under a file-size limit, with SIGXFSZ as given.
    vt::run_result convert_limited(const std::vector<std::string>& args, rlim_t limit, bool ignore_sigxfsz)
    {
        const std::string program = vt::build_bin("A_convert");
        std::vector<std::string> envs;
        for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
        return vt::in_child([&]() {
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (auto& e : envs) envp.push_back(e.data());
            envp.push_back(nullptr);
            const rlimit rl{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 120;
            std::signal(SIGXFSZ, ignore_sigxfsz ? SIG_IGN : SIG_DFL);
            execve(program.c_str(), argv.data(), envp.data());
            return 121;
        });
    }
    pid_t start(const std::vector<std::string>& args)
    {
        const std::string program = vt::build_bin("A_convert");
        std::vector<std::string> envs;
        for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
        return vt::start_child([program, args, envs]() mutable {
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (auto& e : envs) envp.push_back(e.data());
            envp.push_back(nullptr);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execve(program.c_str(), argv.data(), envp.data());
            return 121;
        });
    }
    std::string raw(const std::string& name, const std::string& content) const
    {
        const std::string path = home.path() + "/" + name;
        vt::write_file(path, content);
        return path;
    }
    std::string out_path(const std::string& name) const { return home.data() + "/" + name; }
    std::string output(const std::string& name) const { return vt::read_file(out_path(name)); }
    // The names in the data directory, sorted.
    std::vector<std::string> data_files() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(home.data()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    vt::temp_home home;
    std::map<std::string, std::string> env;
};

}  // namespace

// /ZERO empties an output only once its input has been opened and checked:
// a mistyped name, a directory or a damaged file leaves the old output as it
// was, and the status says the command failed.
TEST_F(Reliability, BadInputLeavesTheOutputUntouchedEvenWithZero)
{
    const std::string kept = "20010909014640VZ000005pts/1\n";
    const std::string dir = home.path() + "/adir";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string other_version = acct_file(2);
    other_version[1] = 2;
    const std::string torn = activity_file(3).substr(0, 2 * 176 + 100);
    const struct {
        const char* type;
        std::string input;
        std::vector<const char*> outputs;
        const char* message;
    } cases[] = {
        {"acct", home.path() + "/none", {"A_procstat.sys"}, "No such file or directory"},
        {"acct", dir, {"A_procstat.sys"}, "Is a directory"},
        {"acct", raw("v2", other_version), {"A_procstat.sys"}, "version byte 2"},
        {"wtmp", home.path() + "/none", {"A_wtmpstat.sys"}, "No such file or directory"},
        {"wtmp", dir, {"A_wtmpstat.sys"}, "Is a directory"},
        {"xwtmp", home.path() + "/none", {"A_wtmpstat.sys"}, "No such file or directory"},
        {"xwtmp", dir, {"A_wtmpstat.sys"}, "Is a directory"},
        {"dbacct", home.path() + "/none", {"A_dbstat.sys"}, "No such file or directory"},
        {"dbacct", dir, {"A_dbstat.sys"}, "Is a directory"},
        {"dbacct", raw("db", unknown_db_file()), {"A_dbstat.sys"}, "Type - 99 Version - 2"},
        {"print", home.path() + "/none", {"A_prtstat.sys"}, "No such file or directory"},
        {"print", dir, {"A_prtstat.sys"}, "Is a directory"},
        {"activity", home.path() + "/none", {"A_lgistat.sys", "A_lgiproj.sys"}, "No such file or directory"},
        {"activity", dir, {"A_lgistat.sys", "A_lgiproj.sys"}, "Is a directory"},
        {"activity",
         raw("torn", torn),
         {"A_lgistat.sys", "A_lgiproj.sys"},
         "are not a whole number of 176-byte records"},
    };
    for (const auto& c : cases) {
        for (const char* o : c.outputs) vt::write_file(out_path(o), kept);
        const vt::run_result r = convert(format_args(c.type, c.input, {"/zero"}));
        EXPECT_NE(r.status, 1) << c.type << " " << c.input << "\n" << r;
        EXPECT_NE(r.status, 0) << c.type << " " << c.input << "\n" << r;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.type << " " << c.input << "\n" << r;
        for (const char* o : c.outputs) EXPECT_EQ(output(o), kept) << c.type << " " << c.input << " " << o;
    }
}

// A torn activity file names itself in the refusal, not the live activity file.
TEST_F(Reliability, TornActivityFileIsNamedInTheRefusal)
{
    const std::string path = raw("copy.act", activity_file(2) + std::string(100, 'x'));
    const vt::run_result r = convert(format_args("activity", path));
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_NE(r.err.find("File " + path + " is damaged: its 452 bytes"), std::string::npos) << r;
    EXPECT_EQ(r.err.find("A_activity.sys"), std::string::npos) << r;
    EXPECT_FALSE(vt::file_exists(out_path("A_lgistat.sys")));
}

// Each log of a print list that cannot be read makes the command fail, but
// the logs that can be read are converted.
TEST_F(Reliability, UnreadablePrintLogFailsTheCommandAndTheGoodOnesAreConverted)
{
    const std::string good = raw("good.log", "2 h:joe\n");
    const std::string dir = home.path() + "/adir";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const struct {
        std::string bad_line;
        const char* message;
    } cases[] = {
        {"lp0 " + home.path() + "/missing.log", "No such file or directory"},
        {"lp0 " + dir, "Is a directory"},
        {"lp0", "READPRTBUFF"},  // a log named without its printer
    };
    for (const auto& c : cases) {
        const std::string list = raw("printers", c.bad_line + "\nlp1 " + good + "\n");
        const vt::run_result r = convert(format_args("print", list, {"/zero"}));
        EXPECT_NE(r.status, 1) << r;
        EXPECT_NE(r.status, 0) << r;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r;
        const std::string out = output("A_prtstat.sys");
        EXPECT_EQ(count_lines(out), 1u) << out;
        EXPECT_NE(out.find("VP003joe003lp100110042.00\n"), std::string::npos) << out;
    }
    // Refused page counts end the command with a warning.
    const std::string list = raw("printers", "lp1 " + raw("neg.log", "2 h:joe\n-4 h:joe\n") + "\n");
    const vt::run_result r = convert(format_args("print", list, {"/zero"}));
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_NE(r.err.find("page count -4 refused"), std::string::npos) << r;
    EXPECT_NE(output("A_prtstat.sys").find("VP003joe003lp100110042.00\n"), std::string::npos);
}

// A partial last line (a writer killed half-way) is cut back before the
// next conversion appends, so no record is glued onto another.
TEST_F(Reliability, PartialLastLineIsCutBackBeforeAppending)
{
    const std::string wtmp = raw("wtmp", login_file());
    ASSERT_EQ(convert(format_args("wtmp", wtmp)).status, 1);
    const std::string one = output("A_wtmpstat.sys");
    vt::write_file(out_path("A_wtmpstat.sys"), one + "20010909014640VA004ro");
    const vt::run_result r = convert(format_args("wtmp", wtmp));
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_NE(r.err.find("Output A_wtmpstat.sys ended in a partial line: 21 bytes cut back"), std::string::npos) << r;
    EXPECT_EQ(output("A_wtmpstat.sys"), one + one);

    // A file of nothing but a partial line.
    vt::write_file(out_path("A_wtmpstat.sys"), "2001");
    EXPECT_EQ(convert(format_args("wtmp", wtmp)).status, 1);
    EXPECT_EQ(output("A_wtmpstat.sys"), one);
}

// A full disk (a file-size limit) in the middle of a conversion fails the
// command and leaves the output as it was, appended to or emptied by /ZERO;
// no work file stays behind.
TEST_F(Reliability, FullDiskLeavesTheOutputAsItWas)
{
    const std::string input = raw("pacct", acct_file(3000));  // about 300 kB of records
    const std::string before = "20010909014640VZ000005pts/1\n";
    const struct {
        rlim_t limit;
        bool ignore_sigxfsz;
        bool zero;
    } cases[] = {
        {200 * 1024, true, false},
        {200 * 1024, false, false},
        {200 * 1024, false, true},
        {1024, false, false},
    };
    for (const auto& c : cases) {
        vt::write_file(out_path("A_procstat.sys"), before);
        std::vector<std::string> quals;
        if (c.zero) quals.push_back("/zero");
        const vt::run_result r = convert_limited(format_args("acct", input, quals), c.limit, c.ignore_sigxfsz);
        EXPECT_EQ(r.status, 4) << r;  // the write failure's status
        EXPECT_NE(r.err.find("A_procstat.sys"), std::string::npos) << r;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r;
        EXPECT_EQ(output("A_procstat.sys"), before) << c.limit << " " << c.zero;
        EXPECT_EQ(data_files(), std::vector<std::string>({"A_config.sys", "A_procstat.sys"}));
    }
}

// Every type's outputs stay as they were when its conversion fails part way
// (here its output meets a file-size limit), with /ZERO too.
TEST_F(Reliability, FailedConversionOfEveryTypeChangesNoOutput)
{
    std::string wtmp;
    for (int i = 0; i < 100; ++i) wtmp += login_file(i);
    std::string print_log;
    for (int i = 0; i < 200; ++i) print_log += "2 h:user" + std::to_string(i) + "\n";
    const std::string list = raw("printers", "lp1 " + raw("many.log", print_log) + "\n");
    const struct {
        const char* type;
        std::string input;
        std::vector<const char*> outputs;
    } cases[] = {
        {"wtmp", raw("wtmp", wtmp), {"A_wtmpstat.sys"}},
        {"xwtmp", raw("wtmp", wtmp), {"A_wtmpstat.sys"}},
        {"activity", raw("act", activity_file(200)), {"A_lgistat.sys", "A_lgiproj.sys"}},
        {"print", list, {"A_prtstat.sys"}},
    };
    const std::string kept = "20010909014640VZ000005pts/1\n";
    for (const auto& c : cases) {
        for (const bool zero : {false, true}) {
            for (const char* o : c.outputs) vt::write_file(out_path(o), kept);
            std::vector<std::string> quals;
            if (zero) quals.push_back("/zero");
            const vt::run_result r = convert_limited(format_args(c.type, c.input, quals), 2048, false);
            EXPECT_EQ(r.status, 4) << c.type << "\n" << r;
            EXPECT_NE(r.err.find("File too large"), std::string::npos) << c.type << "\n" << r;
            for (const char* o : c.outputs) EXPECT_EQ(output(o), kept) << c.type << " " << o << " " << zero;
        }
        // Without the limit the same conversion succeeds.
        EXPECT_EQ(convert(format_args(c.type, c.input, {"/zero"})).status, 1) << c.type;
        EXPECT_NE(output(c.outputs[0]), kept) << c.type;
    }
}

// A process accounting file given as a login file is refused with a message
// naming it, and no output changes. A damaged record further on is skipped
// with a warning.
TEST_F(Reliability, LoginConversionRefusesOtherFormats)
{
    const std::string kept = "20010909014640VZ000005pts/1\n";
    const std::string pacct = raw("pacct", acct_file(100000));  // 6.4 MB, the size of 16,666 login records
    for (const char* type : {"wtmp", "xwtmp"}) {
        for (const bool zero : {false, true}) {
            std::vector<std::string> quals;
            if (zero) quals.push_back("/zero");
            vt::write_file(out_path("A_wtmpstat.sys"), kept);
            vt::run_result r = convert(format_args(type, pacct, quals));
            EXPECT_EQ(r.status, 2) << r;
            EXPECT_NE(r.err.find("File " + pacct + " is not a login record file of this host: record 1 has type"),
                      std::string::npos)
                << r;
            EXPECT_EQ(output("A_wtmpstat.sys"), kept) << type << " " << zero;
        }
    }
    std::string damaged = login_file() + login_file();
    damaged[384] = 0x40;  // type 64
    vt::write_file(out_path("A_wtmpstat.sys"), "");
    const vt::run_result r = convert(format_args("wtmp", raw("damaged", damaged)));
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_NE(r.err.find("Record 2 of file"), std::string::npos) << r;
    EXPECT_NE(r.err.find("(type 64, time 1000000000, microseconds 0); skipped, 384 bytes at offset 384"),
              std::string::npos)
        << r;
    EXPECT_EQ(count_lines(output("A_wtmpstat.sys")), 1u);
}

// Two conversions at once into the same output interleave whole blocks of
// lines, never parts of lines.
TEST_F(Reliability, TwoConversionsAtOnceWriteOnlyWholeLines)
{
    const std::size_t records = 200000;
    const std::string a = raw("pacct.a", acct_file(records, "alpha"));
    const std::string b = raw("pacct.b", acct_file(records, "beta"));
    const pid_t first = start(format_args("acct", a, {"/norangecheck"}));
    const pid_t second = start(format_args("acct", b, {"/norangecheck"}));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(vt::wait_child(first), 1);
    EXPECT_EQ(vt::wait_child(second), 1);
    const std::string out = output("A_procstat.sys");
    std::string bad;
    EXPECT_TRUE(whole_records(out, &bad)) << bad;
    EXPECT_EQ(count_lines(out), 2 * records);
}

// A conversion killed at any moment leaves at most a partial last line, and
// the next one cuts it back: the file is whole records again.
TEST_F(Reliability, KilledConversionIsMendedByTheNext)
{
    const std::string big = raw("pacct.big", acct_file(200000));
    const std::string small = raw("pacct.small", acct_file(10));
    for (const int delay_ms : {20, 60, 150}) {
        const pid_t pid = start(format_args("acct", big, {"/norangecheck", "/zero"}));
        ASSERT_GT(pid, 0);
        usleep(static_cast<useconds_t>(delay_ms) * 1000);
        kill(pid, SIGKILL);
        vt::wait_child(pid);
        const vt::run_result r = convert(format_args("acct", small, {"/norangecheck"}));
        EXPECT_EQ(r.status, 1) << r;
        const std::string out = output("A_procstat.sys");
        std::string bad;
        EXPECT_TRUE(whole_records(out, &bad)) << delay_ms << " ms: " << bad;
        EXPECT_GE(count_lines(out), 10u);
    }
}

// With project groups taken from the authorization file, an authorization
// file that cannot be read leaves the records without their group names:
// the conversion fails and no output changes.
TEST_F(Reliability, GroupNamesThatCannotBeLoadedChangeNoOutput)
{
    {
        velor_io::unique_fd fd;
        ASSERT_EQ(velor_open_fd(fd.put(), O_RDWR, 0, nullptr, VELOR_FID_CONFIG), VELOR_ER_NORMAL);
        setup_node_record rec{};
        velor_copy_text(rec.node, "DEFAULT");
        ASSERT_EQ(velor_read_eq_setup(fd.get(), &rec, SETUP_MATCH_NODE), VELOR_ER_NORMAL);
        rec.gid_method = 2;
        ASSERT_EQ(velor_rewrite_setup(fd.get(), &rec), VELOR_ER_NORMAL);
    }
    ::unlink(out_path("A_uaf.sys").c_str());
    const std::string kept = "20010909014640VZ000005pts/1\n";
    vt::write_file(out_path("A_lgistat.sys"), kept);
    const vt::run_result r = convert(format_args("activity", raw("act", activity_file(20))));
    EXPECT_EQ(r.status, 4) << r;  // the open's fatal status
    EXPECT_NE(r.err.find("A_uaf.sys"), std::string::npos) << r;
    EXPECT_EQ(output("A_lgistat.sys"), kept);
    EXPECT_FALSE(vt::file_exists(out_path("A_lgiproj.sys")));
}

// Damage inside a process or login file, at its head too, is no failure:
// every whole record is converted as from the undamaged file (same lines,
// same order), the bytes skipped are named with the file and their offset,
// the command ends with a warning and its output is committed after what it
// held.
TEST_F(Reliability, DamagedRawFileKeepsItsWholeRecords)
{
    const std::string kept = "20010909014640VZ000005pts/1\n";
    struct input {
        const char* type;
        std::string clean;
        std::size_t size;
        const char* output;
    };
    const input inputs[] = {
        {"acct", day_of_processes(), 64, "A_procstat.sys"},
        {"wtmp", day_of_logins(), 384, "A_wtmpstat.sys"},
        {"xwtmp", day_of_logins(), 384, "A_wtmpstat.sys"},
    };
    for (const input& in : inputs) {
        const std::size_t records = in.clean.size() / in.size;
        const std::string clean_path = raw("clean", in.clean);
        vt::write_file(out_path(in.output), "");
        ASSERT_EQ(convert(format_args(in.type, clean_path)).status, 1) << in.type;
        const std::vector<std::string> clean = vt::lines_of(output(in.output));
        ASSERT_EQ(clean.size(), records) << in.type;

        const std::size_t k = records / 2;  // the damaged record of a hole
        const std::string path = home.path() + "/damaged";
        const auto tail = [&](std::size_t n) {
            return "File " + path + " ends in a record cut short: " + std::to_string(n) + " bytes at offset " +
                   std::to_string(in.clean.size()) + ", of a " + std::to_string(in.size) + "-byte record; skipped";
        };
        const std::string hole_message = "File " + path + " is damaged at offset " + std::to_string(k * in.size) +
                                         ": " + std::to_string(in.size - 10) +
                                         " bytes that hold no whole record skipped";
        std::string other = in.clean;
        if (std::string(in.type) == "acct")
            other[k * in.size + 1] = 2;  // version 2
        else
            other[k * in.size] = 0x40;  // type 64
        const std::string other_message = "Record " + std::to_string(k + 1) + " of file " + path + " is not";
        const std::string other_bytes =
            "; skipped, " + std::to_string(in.size) + " bytes at offset " + std::to_string(k * in.size);
        const std::string cut_short = in.clean.substr(0, in.clean.size() - in.size + 40);
        const struct {
            const char* what;
            std::string damaged;
            std::size_t lost;  // the record whose line is missing, or records when none is
            std::string message;
        } cases[] = {
            {"1 stray byte", in.clean + "Z", records, tail(1)},
            {"stray bytes at the head", std::string(10, '\x5a') + in.clean, records,
             "File " + path + " is damaged at offset 0: 10 bytes that hold no whole record skipped"},
            {"63 stray bytes", in.clean + std::string(63, '\x5a'), records, tail(63)},
            {"last record cut short", cut_short, records - 1,
             "File " + path + " ends in a record cut short: 40 bytes at offset " +
                 std::to_string((records - 1) * in.size)},
            {"hole at a record's start", in.clean.substr(0, k * in.size) + in.clean.substr(k * in.size + 10), k,
             hole_message},
            {"hole inside a record", in.clean.substr(0, k * in.size + 20) + in.clean.substr(k * in.size + 30), k,
             hole_message},
            {"hole near a record's end", in.clean.substr(0, k * in.size + 40) + in.clean.substr(k * in.size + 50), k,
             hole_message},
            {"record of another kind", other, k, other_message},
        };
        for (const auto& c : cases) {
            vt::write_file(path, c.damaged);
            vt::write_file(out_path(in.output), kept);
            const vt::run_result r = convert(format_args(in.type, path));
            EXPECT_EQ(r.status, 0) << in.type << ", " << c.what << "\n" << r;  // a warning
            EXPECT_NE(r.err.find(c.message), std::string::npos) << in.type << ", " << c.what << "\n" << r;
            if (c.message == other_message) {
                EXPECT_NE(r.err.find(other_bytes), std::string::npos) << r;
            }
            std::vector<std::string> expected = clean;
            if (c.lost < records) expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(c.lost));
            const std::string out = output(in.output);
            ASSERT_EQ(out.substr(0, kept.size()), kept) << in.type << ", " << c.what;
            EXPECT_EQ(vt::lines_of(out.substr(kept.size())), expected) << in.type << ", " << c.what << "\n" << r;
        }
    }
}
