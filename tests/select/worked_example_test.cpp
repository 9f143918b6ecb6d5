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
#include "select_home.h"
#include "velor/audit.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/maps.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/uaf.h"

namespace {

using sh::line;

const std::vector<std::string>& example_lines = sh::worked_example_lines();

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
    if (fd < 0) return {};
    velor_write_statistics(fd, &r, VELOR_MODE_APPEND);
    ::close(fd);
    std::string bytes = vt::read_file(path);
    ::unlink(path);
    return bytes;
}

class WorkedExample : public ::testing::Test {
protected:
    sh::select_home h{sh::options{example_lines}};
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

    // carol's print record: job type P, written at once, always shift row 0;
    // the queue lp0 is new to the queue map, whose row 0 is its header row,
    // so it gets row 1; no user id. pages 12.5, prt_jobs 3.
    statistics_record p = expected_record('P', "carol", 0);
    p.uid = 0;
    p.gid = 0;
    p.queue_row = 1;
    p.counters[print_slot::pages] = 12.5f;
    p.counters[print_slot::prt_jobs] = 3.0f;

    // The file: its header, then bob's record (written when his process
    // ended), alice's (written at her logout) and carol's.
    const std::string file = vt::read_file(h.data("A_stat.sys"));
    ASSERT_EQ(file.size(), VELOR_STAT_HEADER_LEN + 3 * VELOR_STAT_RECORD_LEN) << r.out << r.err;
    EXPECT_EQ(file.substr(VELOR_STAT_HEADER_LEN, VELOR_STAT_RECORD_LEN), record_bytes(g));
    EXPECT_EQ(file.substr(VELOR_STAT_HEADER_LEN + VELOR_STAT_RECORD_LEN, VELOR_STAT_RECORD_LEN), record_bytes(i));
    EXPECT_EQ(file.substr(VELOR_STAT_HEADER_LEN + 2 * VELOR_STAT_RECORD_LEN), record_bytes(p));

    // The queue map gained the printer as its row 1 (row 0 is its header row).
    {
        const int q = ::open(h.data("A_queuemap.sys").c_str(), O_RDONLY);
        ASSERT_GE(q, 0);
        std::vector<std::string> rows;
        queue_map_record m{};
        while (velor_read_queue_map(q, &m) == VELOR_ER_NORMAL) {
            rows.push_back(std::string(1, m.queue_type) + m.queue_name);
            m = queue_map_record{};
        }
        ::close(q);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1], "Plp0");
    }

    // The header's period now covers the window.
    statistics_record header{};
    const int fd = ::open(h.data("A_stat.sys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(velor_read_statistics(fd, &header), VELOR_ER_NORMAL);
    ::close(fd);
    EXPECT_STREQ(header.period_start, "20050301000000");
    EXPECT_STREQ(header.period_end, "20050301235959");
}

TEST_F(WorkedExample, AuditRecordsWithTheirShiftPortions)
{
    const vt::run_result r = h.run({"audit", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(h.stats().empty());

    const int fd = ::open(h.data("A_audit.dat").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<audit_record> recs;
    audit_record a{};
    while (velor_read_audit(fd, &a) == VELOR_ER_NORMAL) {
        recs.push_back(a);
        a = audit_record{};
    }
    ::close(fd);
    ASSERT_EQ(recs.size(), 4u);  // the header and one record per piece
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

    // carol's print job: one portion of row 0 at the record's stamp.
    const audit_record& p = recs[3];
    EXPECT_EQ(p.type, 'P');
    ASSERT_EQ(p.portions.size(), 1u);
    EXPECT_EQ(p.portions[0].shift_row, 0);
    EXPECT_STREQ(p.portions[0].portion_start, "20050301120000");
    EXPECT_STREQ(p.portions[0].portion_end, "20050301120000");
    EXPECT_FLOAT_EQ(p.portions[0].counters[print_slot::pages], 12.5f);
}

}  // namespace
