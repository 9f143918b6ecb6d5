// A whole selection run through the built program: a background process and
// one terminal session (login, process, logout) on 1 March 2005, three
// shifts, user and project accounting on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <stdexcept>
#include <vector>
#include "select_fixture.h"
#include "velor/audit.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/uaf.h"

namespace {

// A data directory with the setup DEFAULT record (user and project
// accounting on), empty terminal prefixes and the authorization file.
class example_home;
int build_example(void* home);

// Built in a child process: the library's environment is established once
// per process, for one home.
class example_home {
public:
    example_home()
    {
        const vt::run_result r = vt::in_child(build_example, this);
        if (r.status != 0)
            throw std::runtime_error("example home: " + r.out + r.err);
    }
    const vt::temp_home& home() const { return home_; }
    std::string data(const std::string& name) const { return home_.data() + "/" + name; }
    vt::run_result run(const std::vector<std::string>& args) const
    {
        return vt::run(vt::build_bin("A_tally"), args, home_.env());
    }

private:
    vt::temp_home home_;
};

std::string field(const std::string& text)
{
    char len[4];
    std::snprintf(len, sizeof len, "%03zu", text.size());
    return len + text;
}

std::string line(const char* stamp_and_code, const std::vector<std::string>& fields)
{
    std::string l = stamp_and_code;
    for (const std::string& f : fields)
        l += field(f);
    return l;
}

shift_record shift_row(int day, int start, const char* name)
{
    shift_record r{};
    r.version = SHIFT_VERSION;
    r.day = day;
    r.start = start;
    std::snprintf(r.shift_name, sizeof r.shift_name, "%s", name);
    std::snprintf(r.node, sizeof r.node, "DEFAULT");
    return r;
}

// Row 0 the placeholder; on Tuesdays DAY from 08:00 (row 1), EVENING from
// 17:00 (row 2) and NIGHT from 22:00 (row 3). Every other day, and the hours
// before 08:00, lie in NIGHT.
void write_shifts(const example_home& h)
{
    std::string text;
    for (const shift_record& r : {shift_row(-1, 0, "PLACEHOLDER"), shift_row(2, 8 * 3600, "DAY"),
                                  shift_row(2, 17 * 3600, "EVENING"), shift_row(2, 22 * 3600, "NIGHT")})
        velor_columns::append_line(text, &r, shift_layout);
    vt::write_file(h.data("A_shift.sys"), text);
}

// The DEFAULT user charges projects; it names no project of its own, so a
// session's project is its user name.
bool write_uaf(const example_home& h)
{
    uaf_user_record user{};
    uaf_project_record project{};
    velor_new_default_user(&user, "tests", 1109635200);
    user.project_accounting = 1;
    velor_new_default_project(&project, "tests", 1109635200);
    ::unlink(h.data("A_uaf.sys").c_str());
    int fd = -1;
    if (velor_open_fd(&fd, O_WRONLY | O_CREAT | O_EXCL, 0600, "A_uaf.sys", VELOR_FID_DATA_NAME) != VELOR_ER_NORMAL)
        return false;
    const bool ok = velor_write_uaf(fd, &user, VELOR_MODE_APPEND) == VELOR_ER_NORMAL &&
                    velor_write_uaf(fd, &project, VELOR_MODE_APPEND) == VELOR_ER_NORMAL;
    ::close(fd);
    return ok;
}

const std::vector<std::string> example_lines = {
    // alice logs in on pts/1 at 09:00.
    line("20050301090000VA", {"alice", "pts/1", "ts/", "4d2", "7", "0", "0"}),
    // alice's vi ends at 09:30 after 300 s: 1.20 s user and 0.60 s system
    // CPU, memory figure 2048, 500 blocks, no characters.
    line("20050301093000VI",
         {"501", "100", "alice", "staff", "8801", "pts/1", "1.20", "0.60", "300", "2048.000", "500", "0", "vi", "0"}),
    // bob's background cc ends at 10:00 after 600 s: 6.00 s user and 3.00 s
    // system CPU, memory 1024, 2000 blocks, 100000 characters.
    line("20050301100000VI", {"500", "100", "bob", "staff", "ffffffff", "UNKNOWN", "6.00", "3.00", "600",
                              "1024.000", "2000", "100000", "cc", "0"}),
    // pts/1 logs out at 11:30 (the logout names no user).
    line("20050301113000VZ", {"", "pts/1", "ts/", "4d2", "8", "0", "0"}),
};

std::vector<statistics_record> read_stats(const std::string& path)
{
    std::vector<statistics_record> out;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return out;
    statistics_record r{};
    while (velor_read_statistics(fd, &r) == VELOR_ER_NORMAL) {
        out.push_back(r);
        r = statistics_record{};
    }
    ::close(fd);
    return out;
}

statistics_record expected_record(char type, const char* user, std::int32_t shift_row)
{
    // The selection builds its records from the empty record, whose version
    // is 0: its version column reads "00".
    statistics_record r{};
    r.version = 0;
    r.type = type;
    std::snprintf(r.user, sizeof r.user, "%s", user);
    std::snprintf(r.project, sizeof r.project, "%s", user);
    r.uid = type == 'I' ? 501 : 500;
    r.gid = 100;
    r.shift_row = shift_row;
    return r;
}

std::string record_bytes(const statistics_record& r)
{
    char path[] = "/tmp/velor_stat_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return {};
    velor_write_statistics(fd, &r, VELOR_MODE_APPEND);
    ::close(fd);
    std::string bytes = vt::read_file(path);
    ::unlink(path);
    return bytes;
}

// The setup DEFAULT record with user and project accounting on, empty
// terminal prefixes, the shifts, the authorization file and the input.
int build_example(void* arg)
{
    const example_home& h = *static_cast<const example_home*>(arg);
    if (!st::establish(h.home()) || velor_create_setup() != VELOR_ER_NORMAL)
        return 1;
    int fd = -1;
    setup_node_record rec{};
    if (velor_open_fd(&fd, O_RDWR, 0, nullptr, VELOR_FID_CONFIG) != VELOR_ER_NORMAL ||
        velor_read_setup(fd, &rec) != VELOR_ER_NORMAL)
        return 2;
    rec.project_accounting = 1;
    if (velor_rewrite_setup(fd, &rec) != VELOR_ER_NORMAL)
        return 3;
    ::close(fd);
    vt::write_file(h.data("A_terminals.par"), "");
    write_shifts(h);
    if (!write_uaf(h))
        return 4;
    std::string text;
    for (const std::string& l : example_lines)
        text += l + "\n";
    vt::write_file(h.data("acc_0301"), text);
    return 0;
}

class WorkedExample : public ::testing::Test {
protected:
    example_home h;
};

TEST_F(WorkedExample, StatisticsRecordsByJobTypeUserAndShift)
{
    const vt::run_result r = h.run({"select", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    ASSERT_EQ(r.status, 1) << r.out << r.err;

    // bob's cc: a background process, written at once as job type G. It
    // ran 09:50 to 10:00, wholly in DAY (row 1).
    //   dio 2000 / 1000 = 2; cio 100000 / 100000 = 1; image_time 600 / 3600
    //   hours; ucpu 6 / 60 = 0.1 and scpu 3 / 60 = 0.05 minutes; memory
    //   1024 / 1024 = 1 (memory-demand algorithm 0); image_count 1.
    statistics_record g = expected_record('G', "bob", 1);
    g.counters[shift_slot::dio] = 2.0f;
    g.counters[shift_slot::cio] = 1.0f;
    g.counters[shift_slot::image_time] = 600.0f / 3600.0f;
    g.counters[shift_slot::ucpu] = 6.0f / 60.0f;
    g.counters[shift_slot::scpu] = 3.0f / 60.0f;
    g.counters[shift_slot::memory] = 1024.0f / 1024.0f;
    g.counters[shift_slot::image_count] = 1.0f;

    // alice's session: login 09:00, logout 11:30, all in DAY: 2.5 connect
    // hours and the login; its vi (09:25 to 09:30, DAY) adds dio 500 / 1000
    // = 0.5, image_time 300 / 3600, ucpu 1.2 / 60 = 0.02, scpu 0.6 / 60 =
    // 0.01, memory 2048 / 1024 = 2 and image_count 1.
    statistics_record i = expected_record('I', "alice", 1);
    i.counters[shift_slot::dio] = 500.0f / 1000.0f;
    i.counters[shift_slot::image_time] = 300.0f / 3600.0f;
    i.counters[shift_slot::connect] = 9000.0f / 3600.0f;
    i.counters[shift_slot::ucpu] = 1.2f / 60.0f;
    i.counters[shift_slot::scpu] = 0.6f / 60.0f;
    i.counters[shift_slot::memory] = 2048.0f / 1024.0f;
    i.counters[shift_slot::image_count] = 1.0f;
    i.counters[shift_slot::logins] = 1.0f;

    // The file: its header, then bob's record (written when his process
    // ended), then alice's (written at her logout).
    const std::string file = vt::read_file(h.data("A_stat.sys"));
    ASSERT_EQ(file.size(), VELOR_STAT_HEADER_LEN + 2 * VELOR_STAT_RECORD_LEN) << r.out << r.err;
    EXPECT_EQ(file.substr(VELOR_STAT_HEADER_LEN, VELOR_STAT_RECORD_LEN), record_bytes(g));
    EXPECT_EQ(file.substr(VELOR_STAT_HEADER_LEN + VELOR_STAT_RECORD_LEN), record_bytes(i));

    // The header's period now covers the window.
    const std::vector<statistics_record> recs = read_stats(h.data("A_stat.sys"));
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_STREQ(recs[0].period_start, "20050301000000");
    EXPECT_STREQ(recs[0].period_end, "20050301235959");
}

TEST_F(WorkedExample, AuditRecordsWithTheirShiftPortions)
{
    const vt::run_result r = h.run({"audit", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_FALSE(vt::file_exists(h.data("A_stat.sys")) && read_stats(h.data("A_stat.sys")).size() > 1);

    const int fd = ::open(h.data("A_audit.dat").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<audit_record> recs;
    audit_record a{};
    while (velor_read_audit(fd, &a) == VELOR_ER_NORMAL) {
        recs.push_back(a);
        a = audit_record{};
    }
    ::close(fd);
    ASSERT_EQ(recs.size(), 3u);   // the header and one record per piece
    const audit_record& g = recs[1];
    EXPECT_EQ(g.type, 'G');
    EXPECT_STREQ(g.user, "bob");
    ASSERT_EQ(g.portions.size(), 1u);
    EXPECT_EQ(g.portions[0].shift_row, 1);
    EXPECT_STREQ(g.portions[0].portion_start, "20050301095000");
    EXPECT_STREQ(g.portions[0].portion_end, "20050301100000");
    EXPECT_FLOAT_EQ(g.portions[0].counters[shift_slot::ucpu], 0.1f);

    // alice's session: one portion, 09:00 to 11:30 in DAY, with the
    // process's portion (same shift occurrence) added into it.
    const audit_record& i = recs[2];
    EXPECT_EQ(i.type, 'I');
    EXPECT_STREQ(i.user, "alice");
    EXPECT_STREQ(i.project, "alice");
    ASSERT_EQ(i.portions.size(), 1u);
    EXPECT_STREQ(i.portions[0].portion_start, "20050301090000");
    EXPECT_STREQ(i.portions[0].portion_end, "20050301113000");
    EXPECT_FLOAT_EQ(i.portions[0].counters[shift_slot::connect], 2.5f);
    EXPECT_EQ(i.portions[0].counters[shift_slot::logins], 1.0f);
    EXPECT_FLOAT_EQ(i.portions[0].counters[shift_slot::ucpu], 0.02f);
}

}  // namespace
