// The run lock: a run that waited behind another run which put a new
// statistics or audit file in place works on the file now under the name,
// not on the replaced one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "support.h"
#include "tally_fixture.h"
#include "velor/audit.h"
#include "velor/datafile.h"
#include "velor/columns.h"
#include "velor/setup.h"
#include "velor/statistics.h"

namespace {

// Stand-in for a first run: holds the run lock of the data directory of
// path for a second, then puts replacement in its place through a rename
// and ends, releasing the lock. Returns the holder's pid.
pid_t hold_then_replace(const std::string& path, const std::string& replacement)
{
    const std::string lock_file = path.substr(0, path.rfind('/') + 1) + "A_tally.lock";
    const int fd = open(lock_file.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return -1;
    const pid_t holder = vt::start_child([&] {
        usleep(1000000);
        const std::string swap = path + ".swap";
        vt::write_file(swap, replacement);
        return std::rename(swap.c_str(), path.c_str()) == 0 ? 0 : 1;
    });
    close(fd);  // the lock stays with the holder's copy
    return holder;
}

int finish(pid_t holder) { return vt::wait_child(holder); }

statistics_record stat_header(const std::string& path)
{
    statistics_record header{};
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        velor_read_statistics(fd, &header);
        close(fd);
    }
    return header;
}

std::vector<audit_record> audit_records(const std::string& path)
{
    std::vector<audit_record> out;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    audit_record rec{};
    velor_read_audit(fd, &rec);  // header
    while (velor_read_audit(fd, &rec) == VELOR_ER_NORMAL) {
        out.push_back(rec);
        rec = audit_record{};
    }
    close(fd);
    return out;
}

audit_record audit_of(const char* user, const char* from, const char* to)
{
    audit_record rec{};
    rec.version = VELOR_AUDIT_VERSION;
    std::strcpy(rec.user, user);
    std::strcpy(rec.project, "proj");
    rec.type = 'I';
    audit_shift_portion p{};
    std::strcpy(p.portion_start, from);
    std::strcpy(p.portion_end, to);
    rec.portions.push_back(p);
    return rec;
}

TEST(RunLock, StatisticsHeaderGoesToTheFileUnderItsName)
{
    st::tally_home h;
    h.write_acc("acc_1", {st::one_record});
    ASSERT_EQ(h.run({"select", "/since=05-Sep-2005", "/before=06-Sep-2005"}).status, 1);
    const std::string path = h.data("A_stat.sys");
    const pid_t holder = hold_then_replace(path, vt::read_file(path));
    ASSERT_GT(holder, 0);
    const vt::run_result r = h.run({"select", "/since=06-Sep-2005", "/before=07-Sep-2005"});
    EXPECT_EQ(finish(holder), 0);
    EXPECT_EQ(r.status, 1) << r.err;
    // The second run widened the header of the live file.
    const statistics_record header = stat_header(path);
    EXPECT_STREQ(header.period_start, "20050905000000");
    EXPECT_STREQ(header.period_end, "20050906235959");
}

// One shift all Monday long, and a background process ending on Monday
// 5 September 2005: an audit run writes one record for it.
void write_one_audited_process(const st::tally_home& h)
{
    std::string text;
    for (const auto& [day, name] : {std::pair{-1, "PLACEHOLDER"}, std::pair{1, "DAY"}}) {
        shift_record r{};
        r.version = SHIFT_VERSION;
        r.day = day;
        std::snprintf(r.shift_name, sizeof r.shift_name, "%s", name);
        std::snprintf(r.node, sizeof r.node, "DEFAULT");
        velor_columns::append_line(text, &r, shift_layout);
    }
    vt::write_file(h.data("A_shift.sys"), text);
    std::string line = "20050905100000VI";
    for (const std::string field : {"500", "100", "bob", "staff", "ffffffff", "UNKNOWN", "6.00", "3.00", "600",
                                    "1024.000", "2000", "100000", "cc", "0"}) {
        char length[4];
        std::snprintf(length, sizeof length, "%03zu", field.size());
        line += length + field;
    }
    h.write_acc("acc_1", {line});
}

TEST(RunLock, AuditRecordsGoToTheFileUnderItsName)
{
    st::tally_home h;
    write_one_audited_process(h);
    const std::vector<std::string> audit = {"audit", "/since=05-Sep-2005", "/before=06-Sep-2005"};
    ASSERT_EQ(h.run(audit).status, 1);
    const std::string path = h.data("A_audit.dat");
    ASSERT_EQ(audit_records(path).size(), 1u);
    const pid_t holder = hold_then_replace(path, vt::read_file(path));
    ASSERT_GT(holder, 0);
    const vt::run_result r = h.run(audit);
    EXPECT_EQ(finish(holder), 0);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(audit_records(path).size(), 2u);
}

TEST(RunLock, AuditZeroRebuildsFromTheFileUnderItsName)
{
    st::tally_home h;
    const std::string path = h.data("A_audit.dat");
    ASSERT_EQ(velor_create_audit(1), VELOR_ER_NORMAL);
    int fd = -1;
    ASSERT_EQ(velor_open_fd(&fd, O_RDWR, 0, nullptr, VELOR_FID_AUDIT), VELOR_ER_NORMAL);
    audit_record before = audit_of("before", "20050904100000", "20050904110000");
    ASSERT_EQ(velor_write_audit(fd, &before, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    const std::string first = vt::read_file(path);
    // The first run's result: one more record, outside the window.
    audit_record after = audit_of("after", "20050906080000", "20050906090000");
    ASSERT_EQ(velor_write_audit(fd, &after, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    close(fd);
    const std::string replacement = vt::read_file(path);
    vt::write_file(path, first);

    h.write_acc("acc_1", {"20050905090000VO003abc"});
    const pid_t holder = hold_then_replace(path, replacement);
    ASSERT_GT(holder, 0);
    const vt::run_result r = h.run({"audit", "/zero", "/since=05-Sep-2005", "/before=06-Sep-2005"});
    EXPECT_EQ(finish(holder), 0);
    ASSERT_EQ(r.status & 0xff, 1) << r.err;
    const std::vector<audit_record> now = audit_records(path);
    ASSERT_EQ(now.size(), 2u);
    EXPECT_STREQ(now[0].user, "before");
    EXPECT_STREQ(now[1].user, "after");
}

}  // namespace
