// Conversion of activity records to formatted lines, and the login-project
// list, run in a child against a temporary home with fixed name look-ups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>
#include "activity_convert.h"
#include "format_capture.h"
#include "format_messages.h"
#include "support.h"
#include "velor/activity.h"
#include "velor/env.h"
#include "velor/setup.h"
#include "velor/vocabulary.h"

namespace {

// Stands in for the system's user table so that results do not depend on the machine. An unknown
// id returns false and leaves name untouched; the conversion then writes UNKNOWN, as the row with
// uid 555 expects.
bool user_of(std::int32_t uid, std::string* name)
{
    if (uid == 100) {
        *name = "joe";
        return true;
    }
    if (uid == 101) {
        *name = "ann";
        return true;
    }
    return false;
}
bool group_of(std::int32_t gid, std::string* name)
{
    if (gid == 10) {
        *name = "staff";
        return true;
    }
    return false;
}
// Device 0x8803 is the one act() puts into its records; another value, such as 0x1234, takes the
// failing path.
bool terminal_of(std::uint32_t device, std::string* name)
{
    if (device == 0x8803) {
        *name = "pts/3";
        return true;
    }
    return false;
}
// The members are filled by position: user, group, terminal. User and group look-ups have the same
// signature, so swapping them would still compile.
constexpr format_name_lookups fixed_names{user_of, group_of, terminal_of};

// T0 and S0 are the same moment and must be changed together. Tests add seconds to T0 and spell
// out the resulting stamp: T0 + 60 becomes 20231114221420.
constexpr std::int32_t T0 = 1700000000;  // 2023-11-14 22:13:20 UTC
const std::string S0 = "20231114221320";

// Builds a record that is zero except for the fields set here, so counters start at 0 and port
// texts are empty. Tests then change just the fields they are about.
activity_record act(int type, std::int32_t uid = 100, const char* project = "P1")
{
    activity_record r{};
    r.activity_type = static_cast<std::int8_t>(type);
    r.uid = uid;
    r.gid = 10;
    velor_copy_text(r.project, project);
    r.terminal_device = 0x8803;
    r.line_speed = 9600;
    r.connection_type = 1;
    r.activity_time = T0;
    return r;
}

// Yields the contents of an activity file: packed records back to back with no separator. The
// length is passed to append because packed records contain zero bytes, at which a plain C string
// would end.
std::string bytes_of(const std::vector<activity_record>& recs)
{
    std::string all;
    for (const auto& r : recs) {
        unsigned char b[VELOR_ACTIVITY_LEN];
        velor_pack_activity(r, b);
        all.append(reinterpret_cast<char*>(b), sizeof b);
    }
    return all;
}

struct conversion {
    status_code status = 0;
    std::string out, list, err, stdout_text;
};

// Carries the arguments through the void pointer of in_child. The home belongs to convert(), which
// must keep it alive until the child has finished.
struct child_args {
    const vt::temp_home* home;
    bool with_list;
    status_code status;
};

// Runs in a child so that the changed VELOR_HOME and the registered messages do not reach later
// tests. Returns 10 if the facility cannot be set up, 11 if a file cannot be opened, and 0 once
// the conversion has run, even if that failed.
int convert_child(void* p)
{
    auto* a = static_cast<child_args*>(p);
    setenv("VELOR_HOME", a->home->path().c_str(), 1);
    if (morvg_establish_facility(&format_messages) != VELOR_ER_NORMAL) return 10;
    int in = open(a->home->file("in.act").c_str(), O_RDONLY);
    FILE* out = std::fopen(a->home->file("out").c_str(), "w");
    FILE* list = a->with_list ? std::fopen(a->home->file("list").c_str(), "w") : nullptr;
    // A null list is an error only when a list was asked for; otherwise it is what the conversion
    // is meant to receive.
    if (in < 0 || !out || (a->with_list && !list)) return 11;
    status_code st = format_proc_act_with(in, "in.act", out, list, fixed_names);
    // Closing flushes the buffered text, so the parent finds complete files when it reads them.
    std::fclose(out);
    if (list) std::fclose(list);
    close(in);
    // The status goes back through a file: exit statuses hold one byte.
    FILE* s = std::fopen(a->home->file("status").c_str(), "w");
    std::fprintf(s, "%u", st);
    std::fclose(s);
    return 0;
}

// Writes the input, converts it in a child and copies the results into strings while the temporary
// home still exists. The two statuses differ: r.status says whether the child got through,
// c.status is what the conversion returned.
conversion convert(const std::string& input, bool with_list = true)
{
    vt::temp_home home;
    vt::write_file(home.file("in.act"), input);
    child_args a{&home, with_list, 0};
    vt::run_result r = vt::in_child(convert_child, &a);
    EXPECT_EQ(r.status, 0) << r.err;
    conversion c;
    c.status = static_cast<status_code>(std::strtoul(vt::read_file(home.file("status")).c_str(), nullptr, 10));
    c.out = vt::read_file(home.file("out"));
    c.list = with_list ? vt::read_file(home.file("list")) : "";
    c.err = r.err;
    c.stdout_text = r.out;
    return c;
}

// Builds the start shared by most lines. After the stamp and the two-letter code, each field is a
// three-digit length and its text: 003100 is the uid 100, 00210 the gid 10. The project is passed
// with its length already in front, so an empty one is 000.
std::string common(const char* code, const char* project = "002P1")
{
    return S0 + code + "003100" + "00210" + "003joe" + "005staff" + project;
}

TEST(ActivityConvert, EveryTypeByteForByte)
{
    activity_record ports = act(1);
    ports.connection_type = 2;
    velor_copy_text(ports.port_part_1, "p1a");
    velor_copy_text(ports.port_part_2, "p2b");
    // The counters differ in their formats: 1.234 gives 1.23 and 5.5 gives 5.50 with two decimals,
    // 0.1234 gives 0.123 with three, and 7.6 is rounded to 8.
    activity_record sw = act(3);
    sw.activity_counters[0] = 1.234f;
    sw.activity_counters[1] = 5.5f;
    sw.activity_counters[2] = 0.1234f;
    sw.activity_counters[3] = 7.6f;
    activity_record w = act(22);
    w.line_speed = 300;
    activity_record batch = act(21);
    batch.line_speed = 4711;
    activity_record unknown_tty = act(1);
    unknown_tty.terminal_device = 0x1234;

    // Port texts appear only in the row with connection type 2. Type 32 writes X: and the user
    // name as its terminal, although act() also gives that record device 0x8803.
    struct {
        activity_record rec;
        std::string line;
    } cases[] = {
        {act(1), common("VE") + "005pts/3" + "0049600" + "0011"},
        {ports, common("VE") + "005pts/3" + "0049600" + "0012" + "003p1a" + "003p2b"},
        {unknown_tty, common("VE") + "007UNKNOWN" + "0049600" + "0011"},
        {act(32), common("VE") + "005X:joe" + "0049600" + "0011"},
        {act(3), common("VS") + "005pts/3" + "0040.00" + "0040.00" + "0050.000" + "0010"},
        {sw, common("VS") + "005pts/3" + "0041.23" + "0045.50" + "0050.123" + "0018"},
        {w, common("VW") + "003300" + "0040.00" + "0040.00" + "0050.000" + "0010"},
        {batch, common("VD") + "0044711"},
        {act(20), common("Vb")},
        {act(23), common("Ve")},
        {act(33), S0 + "VZ" + "000" + "005X:joe" + "003s41" + "0010" + "0018" + "0010" + "0010"},
        {act(2), common("VO")},
        {act(3, 100, ""), common("VS", "000") + "005pts/3" + "0040.00" + "0040.00" + "0050.000" + "0010"},
        {act(21, 555), S0 + "VD" + "003555" + "00210" + "007UNKNOWN" + "005staff" + "002P1" + "0049600"},
    };
    std::vector<activity_record> recs;
    std::string expected;
    // The records go through one conversion together, so the order of the lines and the newline
    // after each are checked as well.
    for (const auto& c : cases) {
        recs.push_back(c.rec);
        expected += c.line + "\n";
    }
    conversion c = convert(bytes_of(recs), false);
    EXPECT_EQ(c.status, FRMT_ER_NORMAL);
    EXPECT_EQ(c.out, expected);
    EXPECT_EQ(c.err, "");
}

TEST(ActivityConvert, InvalidProjectIsWrittenEmptyWithAWarning)
{
    // A rejected project does not cost the record: the line is written with 000 in its place, and
    // the warning quotes the text.
    conversion c = convert(bytes_of({act(21, 100, "bad name")}), false);
    EXPECT_EQ(c.out, common("VD", "000") + "0049600\n");
    EXPECT_NE(c.err.find("invalid project name detected - bad name"), std::string::npos) << c.err;
}

TEST(ActivityConvert, TextsFillingTheirRoomStayBounded)
{
    activity_record r = act(1);
    // With no zero byte to stop at, reading must end at the size of the field or it would run into
    // the next one. The expected lengths are 100, 17 and 18.
    std::memset(r.project, 'x', sizeof r.project);  // no terminator
    r.connection_type = 2;
    std::memset(r.port_part_1, 'a', sizeof r.port_part_1);
    std::memset(r.port_part_2, 'b', sizeof r.port_part_2);
    conversion c = convert(bytes_of({r}), false);
    EXPECT_EQ(c.out, S0 + "VE00310000210003joe005staff100" + std::string(100, 'x') + "005pts/3" + "0049600" + "0012" +
                         "017" + std::string(17, 'a') + "018" + std::string(18, 'b') + "\n");
}

TEST(ActivityConvert, RecordCutShortIsReportedAndNotConverted)
{
    std::string input = bytes_of({act(21), act(21)});
    // Leaves one whole record of 176 bytes and the first 60 bytes of a second; the line of the
    // first must still be written.
    input.resize(176 + 60);
    conversion c = convert(input, false);
    EXPECT_EQ(c.status, FRMT_ER_SHORTREC);
    EXPECT_EQ(c.out, common("VD") + "0049600\n");
    EXPECT_NE(c.err.find("Record cut short at the end of file in.act (60 of 176 bytes)"), std::string::npos) << c.err;

    // The list of the records before it is still written, and the
    // conversion still fails.
    input = bytes_of({act(1)});
    input += std::string(10, '\0');
    c = convert(input, true);
    EXPECT_EQ(c.status, FRMT_ER_SHORTREC);
    EXPECT_NE(c.list.find("joe"), std::string::npos);
}

// A record torn in the middle of the file shifts every record after it: the
// length tells, and the file is refused before anything is read.
TEST(ActivityConvert, FileOfNoWholeNumberOfRecordsIsRefused)
{
    vt::temp_home home(false);
    // The check is called in the test process itself, not in a child, so its messages have to be
    // registered here.
    vt::register_format_facility();
    const auto check = [&](const std::string& bytes) {
        vt::write_file(home.file("act"), bytes);
        const int fd = open(home.file("act").c_str(), O_RDONLY);
        testing::internal::CaptureStderr();
        const status_code st = format_check_activity_file(fd, "act");
        const std::string err = testing::internal::GetCapturedStderr();
        close(fd);
        return std::make_pair(st, err);
    };
    const std::string two = bytes_of({act(1), act(3)});
    EXPECT_EQ(check(two).first, VELOR_ER_NORMAL);
    EXPECT_EQ(check("").first, VELOR_ER_NORMAL);
    // The first text has 100 stray bytes between two whole records, 452 bytes in all, and the
    // second has 353. Neither divides by 176, while the intact 352 and the empty file do.
    for (const std::string& torn : {two.substr(0, 176) + two.substr(0, 100) + two.substr(176), two + "x"}) {
        const auto [st, err] = check(torn);
        EXPECT_EQ(st, FRMT_ER_TORNFILE);
        EXPECT_NE(err.find("File act is damaged: its " + std::to_string(torn.size()) +
                           " bytes are not a whole number of 176-byte records"),
                  std::string::npos)
            << err;
    }
}

// Gives the expected list line: stamp, node name, user and project, padded to 64, 32 and 96
// columns. The node name comes from uname, so the comparison holds on whichever machine runs the
// test.
std::string list_line(const std::string& stamp, const std::string& user, const std::string& project)
{
    utsname u{};
    uname(&u);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s %-64.64s %-32s %-96s\n", stamp.c_str(), u.nodename, user.c_str(),
                  project.c_str());
    return buf;
}

TEST(LoginProjectList, FirstLoginOfEachUserAndDay)
{
    auto at = [](activity_record r, std::int32_t t) {
        r.activity_time = t;
        return r;
    };
    // P5 falls on 13 November 2024, which is day 318 of a leap year, just as 14 November 2023 is
    // day 318 of its year; the expected list has no line for it. The line for ann carries the time
    // of her type 32 record, not of the earlier switch.
    std::vector<activity_record> recs = {
        act(1, 100, "P1"),
        at(act(1, 100, "P2"), T0 + 3600),         // same day: kept out
        at(act(3, 101, "P9"), T0),                // a switch is no login
        at(act(32, 101, "P3"), T0 + 60),          // a window session start is
        at(act(1, 100, "P4"), T0 + 86400),        // the next day
        at(act(1, 100, "P5"), T0 + 365 * 86400),  // same day of the year a year on
        at(act(1, 101, ""), T0 + 86400),          // empty project still enters
        at(act(21, 100, "P6"), T0 + 2 * 86400),   // batch login: not in the list
    };
    conversion c = convert(bytes_of(recs));
    EXPECT_EQ(c.status, FRMT_ER_NORMAL);
    EXPECT_EQ(c.list, list_line(S0, "joe", "P1") + list_line("20231114221420", "ann", "P3") +
                          list_line("20231115221320", "joe", "P4") + list_line("20231115221320", "ann", ""));
}

TEST(LoginProjectList, NoLoginLeavesItEmpty)
{
    conversion c = convert(bytes_of({act(3), act(21)}));
    EXPECT_EQ(c.status, FRMT_ER_NORMAL);
    EXPECT_EQ(c.list, "");
    EXPECT_EQ(convert("").list, "");
}

TEST(LoginProjectList, UpdateKeepsTheFirstAndCutsLongTexts)
{
    login_project_list list;
    // Both texts exceed their columns, 40 against 32 and 120 against 96. The second call passes
    // the full user name again, so it must match the entry stored in cut form, or the list would
    // hold two.
    std::string user(40, 'u'), project(120, 'p');
    EXPECT_EQ(format_update_lgiproj(list, user, project, T0), FRMT_ER_NORMAL);
    EXPECT_EQ(format_update_lgiproj(list, user, "other", T0 + 10), FRMT_ER_NORMAL);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].user, std::string(32, 'u'));
    EXPECT_EQ(list[0].project, std::string(96, 'p'));
    EXPECT_EQ(list[0].login_time, T0);
}

// A_convert run as an operator runs it, against a temporary home.
struct ActivityProgram : ::testing::Test {
    vt::temp_home home;
    // The data directory is pointed at the temporary home before the setup is created, so the
    // order of the two calls matters.
    void SetUp() override
    {
        vt::point_data_at(home.data());
        ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
    }
    vt::run_result convert(const std::vector<std::string>& quals, const std::vector<activity_record>& recs)
    {
        std::string path = home.file("A_activity.in");
        vt::write_file(path, bytes_of(recs));
        std::vector<std::string> args{"format", "/type=activity"};
        args.insert(args.end(), quals.begin(), quals.end());
        // The quotes are part of the argument. The path starts with a slash, just as qualifiers
        // such as /nolgiproj do.
        args.push_back("\"" + path + "\"");
        return vt::run(vt::build_bin("A_convert"), args, home.env());
    }
    std::string data(const char* name) const { return vt::read_file(home.data() + "/" + name); }
};

TEST_F(ActivityProgram, ConvertsAndRewritesTheList)
{
    // The program runs without the fixed look-ups, so the records use uid and gid 0, which the
    // system itself names root.
    activity_record login = act(1, 0, "P1");
    login.gid = 0;
    activity_record batch = act(21, 0, "P2");
    batch.gid = 0;
    batch.line_speed = 4711;
    vt::run_result r = convert({}, {login, batch});
    EXPECT_EQ(r.status, 1) << r.err;
    std::string out = data("A_lgistat.sys");
    // The 43 characters end with the project: 14 for the stamp, 2 for the code, then 4, 4, 7, 7
    // and 5. The terminal name after them depends on the machine and is not compared.
    EXPECT_EQ(out.substr(0, 43), S0 + "VE" + "0010" + "0010" + "004root" + "004root" + "002P1");
    EXPECT_NE(out.find("\n" + S0 + "VD00100010004root004root002P20044711\n"), std::string::npos) << out;
    EXPECT_EQ(data("A_lgiproj.sys"), list_line(S0, "root", "P1"));

    // Without logins the list is emptied; with /NOLGIPROJ it is left alone.
    convert({}, {batch});
    EXPECT_EQ(data("A_lgiproj.sys"), "");
    vt::write_file(home.data() + "/A_lgiproj.sys", "kept\n");
    r = convert({"/nolgiproj"}, {login});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(data("A_lgiproj.sys"), "kept\n");
}

}  // namespace
