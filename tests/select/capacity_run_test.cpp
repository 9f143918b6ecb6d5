// End-to-end CAPACITY and AUDIT runs: the capacity file's slots and merge,
// the interval of an older file, a failing run, and the /ZERO rebuilds.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#include "support.h"
#include "tally_fixture.h"
#include "velor/audit.h"
#include "velor/capacity.h"
#include "velor/datafile.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::vector<std::string> window = {"/since=05-Sep-2005", "/before=06-Sep-2005"};
// 2005-09-05 00:00:00 UTC.
constexpr std::int64_t day = 1125878400;

std::vector<std::string> cmd(std::vector<std::string> words)
{
    words.insert(words.end(), window.begin(), window.end());
    return words;
}

std::vector<capacity_record> read_capacity(capacity_record* header)
{
    int fd = -1;
    std::int64_t interval = 0;
    std::vector<capacity_record> out;
    if (velor_open_capacity(&fd, O_RDONLY, &interval) != VELOR_ER_NORMAL) return out;
    velor_read_capacity(fd, header);
    capacity_record rec{};
    while (velor_read_capacity(fd, &rec) == VELOR_ER_NORMAL) out.push_back(rec);
    close(fd);
    return out;
}

// A fresh run writes one group of six records per slot of the window, in the
// order P D O B I G, after a header holding the interval.
TEST(CapacityRun, EverySlotOfTheWindowGetsItsGroup)
{
    st::tally_home h;
    h.write_acc("acc_1", {"20050905090000VO003abc"});
    const vt::run_result r = h.run(cmd({"capacity"}));
    ASSERT_EQ(r.status & 0xff, 1) << r.err;
    EXPECT_TRUE(has(r.err, "created the A_cap.sys File")) << r.err;
    capacity_record header{};
    const std::vector<capacity_record> recs = read_capacity(&header);
    EXPECT_EQ(header.type, 'C');
    EXPECT_EQ(header.interval, 3600);
    ASSERT_EQ(recs.size(), 24u * 6u);
    const char order[] = {'P', 'D', 'O', 'B', 'I', 'G'};
    for (std::size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].type, order[i % 6]);
        EXPECT_EQ(recs[i].interval, day + static_cast<std::int64_t>(i / 6) * 3600);
        EXPECT_EQ(recs[i].counters[0], 0.0f);
    }
    // The work file is gone; nothing is kept as A_cap.tmp without an older file.
    EXPECT_FALSE(vt::file_exists(h.data("A_cap.new")));
    EXPECT_FALSE(vt::file_exists(h.data("A_cap.tmp")));
}

// An older file with a 30-minute interval: INTMISMAT, its interval is used,
// its intervals before and after the window are kept in time order and the
// one inside the window keeps its counters (nothing was added here); the
// older file stays behind as A_cap.tmp.
TEST(CapacityRun, OlderFileKeepsItsIntervalAndItsGroups)
{
    st::tally_home h;
    st::write_previous_capacity(1800, {{"", day - 1800, 1.0f}, {"", day + 3600, 2.0f}, {"", day + 86400, 3.0f}});
    const std::string before = vt::read_file(h.data("A_cap.sys"));
    h.write_acc("acc_1", {"20050905090000VO003abc"});
    const vt::run_result r = h.run(cmd({"capacity"}));
    ASSERT_EQ(r.status & 0xff, 1) << r.err;
    EXPECT_TRUE(has(r.err,
                    "capacity_intervals do not match. 30 from existing MORV/UNIX Capacity File. 60 from "
                    "KELP Parameter File."))
        << r.err;
    capacity_record header{};
    const std::vector<capacity_record> recs = read_capacity(&header);
    EXPECT_EQ(header.interval, 1800);
    ASSERT_EQ(recs.size(), (1u + 48u + 1u) * 6u);
    EXPECT_EQ(recs.front().interval, day - 1800);
    EXPECT_EQ(recs.front().counters[0], 1.0f);
    EXPECT_EQ(recs[6].interval, day);
    const capacity_record& merged = recs[(1 + 2) * 6];
    EXPECT_EQ(merged.interval, day + 3600);
    EXPECT_EQ(merged.counters[0], 2.0f);
    EXPECT_EQ(recs.back().interval, day + 86400);
    EXPECT_EQ(recs.back().counters[0], 3.0f);
    EXPECT_EQ(vt::read_file(h.data("A_cap.tmp")), before);

    // /ZERO clears the older intervals inside the window, not those outside.
    const vt::run_result z = h.run(cmd({"capacity", "/zero"}));
    ASSERT_EQ(z.status & 0xff, 1) << z.err;
    EXPECT_TRUE(has(z.err, "zeroing the A_cap.sys File")) << z.err;
    const std::vector<capacity_record> zeroed = read_capacity(&header);
    ASSERT_EQ(zeroed.size(), recs.size());
    EXPECT_EQ(zeroed.front().counters[0], 1.0f);
    EXPECT_EQ(zeroed[(1 + 2) * 6].counters[0], 0.0f);
    EXPECT_EQ(zeroed.back().counters[0], 3.0f);
}

// A run that fails after the capacity file was opened (records out of
// sequence end it) leaves the previous capacity data as A_cap.sys.
TEST(CapacityRun, FailingRunLeavesThePreviousFileInPlace)
{
    st::tally_home h;
    st::write_previous_capacity(3600, {{"", day + 3600, 5.0f}});
    const std::string before = vt::read_file(h.data("A_cap.sys"));
    h.write_acc("acc_1", {"20050905100000VO003abc", "20050905090000VO003abc"});
    const vt::run_result r = h.run(cmd({"capacity"}));
    EXPECT_NE(r.status & 0xff, 1) << r.err;
    EXPECT_TRUE(has(r.err, "out of sequence")) << r.err;
    EXPECT_EQ(vt::read_file(h.data("A_cap.sys")), before);
    // The next run goes on from that data.
    h.write_acc("acc_1", {"20050905090000VO003abc"});
    const vt::run_result again = h.run(cmd({"capacity"}));
    ASSERT_EQ(again.status & 0xff, 1) << again.err;
    capacity_record header{};
    const std::vector<capacity_record> recs = read_capacity(&header);
    ASSERT_EQ(recs.size(), 24u * 6u);
    EXPECT_EQ(recs[6].counters[0], 5.0f);
}

TEST(CapacityRun, DamagedIntervalIsRefusedAndTheFileKept)
{
    st::tally_home h;
    st::write_previous_capacity(0, {});
    const std::string before = vt::read_file(h.data("A_cap.sys"));
    h.write_acc("acc_1", {"20050905090000VO003abc"});
    const vt::run_result r = h.run(cmd({"capacity"}));
    EXPECT_NE(r.status & 0xff, 1) << r.err;
    EXPECT_EQ(vt::read_file(h.data("A_cap.sys")), before);
}

audit_record audit_with(const char* user, const std::vector<std::pair<const char*, const char*>>& portions)
{
    audit_record rec{};
    rec.version = VELOR_AUDIT_VERSION;
    std::strcpy(rec.user, user);
    std::strcpy(rec.project, "proj");
    rec.type = 'I';
    for (const auto& [from, to] : portions) {
        audit_shift_portion p{};
        std::strcpy(p.portion_start, from);
        std::strcpy(p.portion_end, to);
        rec.portions.push_back(p);
    }
    return rec;
}

std::vector<audit_record> read_audit()
{
    int fd = -1;
    std::vector<audit_record> out;
    if (velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_AUDIT) != VELOR_ER_NORMAL) return out;
    audit_record rec{};
    velor_read_audit(fd, &rec);  // header
    while (velor_read_audit(fd, &rec) == VELOR_ER_NORMAL) out.push_back(rec);
    close(fd);
    return out;
}

// AUDIT /ZERO: portions inside the window are dropped, records left without
// a portion go, the others keep their order; A_audit.dat is replaced whole.
TEST(AuditRun, ZeroRebuildsTheFileWithoutTheWindow)
{
    st::tally_home h;
    ASSERT_EQ(velor_create_audit(1), VELOR_ER_NORMAL);
    int fd = -1;
    ASSERT_EQ(velor_open_fd(&fd, O_RDWR, 0, nullptr, VELOR_FID_AUDIT), VELOR_ER_NORMAL);
    std::vector<audit_record> old = {
        audit_with("before", {{"20050904100000", "20050904110000"}}),
        audit_with("mixed", {{"20050904230000", "20050904235959"}, {"20050905000000", "20050905010000"}}),
        audit_with("inside", {{"20050905080000", "20050905090000"}}),
        audit_with("after", {{"20050906080000", "20050906090000"}}),
        audit_with("inside2", {{"20050905120000", "20050905130000"}}),
    };
    for (audit_record& rec : old) ASSERT_EQ(velor_write_audit(fd, &rec, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    close(fd);

    h.write_acc("acc_1", {"20050905090000VO003abc"});
    const vt::run_result r = h.run(cmd({"audit", "/zero"}));
    ASSERT_EQ(r.status & 0xff, 1) << r.err;
    EXPECT_TRUE(has(r.err, "zeroing the A_audit.dat File")) << r.err;
    const std::vector<audit_record> now = read_audit();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_STREQ(now[0].user, "before");
    EXPECT_STREQ(now[1].user, "mixed");
    ASSERT_EQ(now[1].portions.size(), 1u);
    EXPECT_STREQ(now[1].portions[0].portion_start, "20050904230000");
    EXPECT_STREQ(now[2].user, "after");
    EXPECT_FALSE(vt::file_exists(h.data("A_audit.tmp")));

    // Without /ZERO the file is appended to and keeps what it holds.
    const vt::run_result plain = h.run(cmd({"audit"}));
    ASSERT_EQ(plain.status & 0xff, 1) << plain.err;
    EXPECT_EQ(read_audit().size(), 3u);
}

}  // namespace
