// Capacity and audit output of whole selection runs, byte for byte:
//  - SELECT /AUDIT /CAPACITY over one day of process, login and print
//    usage (a background process, one terminal session with a process, a
//    print record on 1 March 2005): every audit record with its portions and the
//    six capacity records of every hourly slot of the day;
//  - the capacity merge with clump support: the records of another node in
//    the previous file are kept ahead of the run's node, whose old intervals
//    around the window are kept and whose slot of the same start is merged.
//
// The expected bytes are formatted here from the record layouts, not through
// the library's writers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <ostream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#include "select_home.h"
#include "support.h"
#include "tally_fixture.h"
#include "velor/capacity.h"
#include "velor/datafile.h"
#include "velor/job_types.h"
#include "velor/setup.h"
#include "velor/statistics.h"

namespace {

using sh::line;

// ---------------------------------------------------------------------------
// The layouts on disk.

std::string padded(const std::string& text, std::size_t width)
{
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

using counters = std::map<int, float>;  // slot -> value; the others are 0

// The values of a block from offset first on: twelve characters each.
void put_values(std::string& l, std::size_t first, char type, const counters& c)
{
    // The job type's block: how many values its value line carries and with
    // how many decimals.
    const velor_job_type* jt = velor_job_type_of(type);
    ASSERT_NE(jt, nullptr) << type;
    for (int k = 0; k < jt->slots; ++k) {
        const auto it = c.find(k);
        char cell[32];
        std::snprintf(cell, sizeof cell, "%12.*f", jt->decimals,
                      static_cast<double>(it == c.end() ? 0.0f : it->second));
        ASSERT_EQ(std::strlen(cell), 12u) << cell;
        l.replace(first + 12 * static_cast<std::size_t>(k), 12, cell);
    }
}

// A capacity record: line 1 of 117 bytes (version, deleted flag, the
// interval in 15 digits, two blank 16-character names, the node in 64, the
// type letter), then for data records the value line of 289 bytes.
std::string cap_bytes(std::int64_t interval, char type, const std::string& node = "", const counters& c = {})
{
    char head[40];
    std::snprintf(head, sizeof head, "%02d%02d%015lld", 3, 0, static_cast<long long>(interval));
    std::string out = head + std::string(32, ' ') + padded(node, 64) + type + "\n";
    if (type != 'C') {
        std::string values(288, ' ');
        put_values(values, 0, type, c);
        out += values + "\n";
    }
    return out;
}

struct audit_ident {
    char type;
    int uid, gid;
    std::string user;  // also the project: the DEFAULT user charges its own name
    int queue_row;
};

// Audit line 1 (291 bytes): type, version 03, the portion count, two blank
// names, the blank node, uid and gid in 5 digits, project (96), user (32) and
// the four map rows in 12 each.
std::string audit_line1(const audit_ident& a, int portions)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%c%02d%05d", a.type, 3, portions);
    std::string l = buf + std::string(32 + 64, ' ');
    std::snprintf(buf, sizeof buf, "%05d%05d", a.uid, a.gid);
    l += buf + padded(a.user, 96) + padded(a.user, 32);
    std::snprintf(buf, sizeof buf, "%12d%12d%12d%12d", a.queue_row, 0, 0, 0);
    return l + buf + "\n";
}

// A portion line (329 bytes): shift row in 12, portion start and end stamps
// in 14 each, the type's values from offset 40.
std::string audit_portion(char type, int shift_row, const char* from, const char* to, const counters& c)
{
    char row[16];
    std::snprintf(row, sizeof row, "%12d", shift_row);
    std::string l = std::string(row) + from + to;
    l.resize(328, ' ');
    put_values(l, 40, type, c);
    return l + "\n";
}

// ---------------------------------------------------------------------------
// The worked example (the input of the statistics test of whole runs).

const std::vector<std::string>& example_lines = sh::worked_example_lines();

// 2005-03-01 00:00:00 UTC, the window's first second and slot 0's start.
constexpr std::int64_t march_1 = 1109635200;

// The usage of each piece as the statistics see it (one shift portion each,
// all in DAY, row 1):
//   bob's cc 09:50-10:00: dio 2000/1000 = 2, cio 100000/100000 = 1,
//   image_time 600/3600 = 0.167 h, ucpu 6/60 = 0.1 and scpu 3/60 = 0.05 min,
//   memory 1024/1024 = 1, image_count 1.
const counters bob_cc = {
    {shift_slot::dio, 2.0f},        {shift_slot::cio, 1.0f},   {shift_slot::image_time, 600.0f / 3600.0f},
    {shift_slot::ucpu, 0.1f},       {shift_slot::scpu, 0.05f}, {shift_slot::memory, 1.0f},
    {shift_slot::image_count, 1.0f}};
//   alice's vi 09:25-09:30 (summed into her session): dio 500/1000 = 0.5,
//   image_time 300/3600 = 0.083 h, ucpu 1.2/60 = 0.02, scpu 0.6/60 = 0.01,
//   memory 2048/1024 = 2, image_count 1.
const counters alice_vi = {{shift_slot::dio, 0.5f},    {shift_slot::image_time, 300.0f / 3600.0f},
                           {shift_slot::ucpu, 0.02f},  {shift_slot::scpu, 0.01f},
                           {shift_slot::memory, 2.0f}, {shift_slot::image_count, 1.0f}};
//   alice's session 09:00-11:30: connect 9000/3600 = 2.5 h and the login.
constexpr float alice_connect = 9000.0f / 3600.0f;

counters scaled(const counters& c, float factor)
{
    counters out;
    for (const auto& [slot, value] : c) out[slot] = value * factor;
    return out;
}

// The library exports the directories it established; a home built in this
// process earlier (the node test's) must not leave them to the next one.
void forget_earlier_home() { vt::forget_established_environment(); }

TEST(CapacityWorkedExample, AuditPortionsAndEverySlotByteForByte)
{
    forget_earlier_home();
    sh::select_home h{sh::options{example_lines}};
    const vt::run_result r = h.run({"select", "/audit", "/capacity", "/since=01-Mar-2005", "/before=02-Mar-2005"});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("created the A_cap.sys File"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("INTMISMAT"), std::string::npos) << r.err;
    // SELECT with both qualifiers writes the statistics too (their bytes are
    // the main-road test's): bob's G, alice's I and carol's P record.
    EXPECT_EQ(h.stats().size(), 3u);

    // --- Audit file: its header, then one record per piece in the order the
    // pieces were written (bob's at his process's end, alice's at her logout,
    // carol's at once), each with one portion in DAY.
    {
        std::string expected = "A0300001" + std::string(282, ' ') + "\n";
        // bob: uid 500, gid 100, project and user "bob", no map rows.
        expected += audit_line1({'G', 500, 100, "bob", 0}, 1);
        expected += audit_portion('G', 1, "20050301095000", "20050301100000", bob_cc);
        // alice: the portion 09:00-11:30 holds the session's connect hours
        // and login with her process's portion (the same shift occurrence)
        // added into it.
        counters alice = alice_vi;
        alice[shift_slot::connect] = alice_connect;
        alice[shift_slot::logins] = 1.0f;
        expected += audit_line1({'I', 501, 100, "alice", 0}, 1);
        expected += audit_portion('I', 1, "20050301090000", "20050301113000", alice);
        // carol: a print record has no user id; queue row 1 (lp0, new to the
        // queue map); shift row 0; the portion's stamps are the piece's start
        // and end, both the record's 12:00; pages 12.50, jobs 3.
        expected += audit_line1({'P', 0, 0, "carol", 1}, 1);
        expected += audit_portion('P', 0, "20050301120000", "20050301120000",
                                  {{print_slot::pages, 12.5f}, {print_slot::prt_jobs, 3.0f}});
        const std::string file = vt::read_file(h.data("A_audit.dat"));
        ASSERT_EQ(file.size(), expected.size());
        // Line by line, so that a difference names its line.
        std::size_t at = 0;
        while (at < expected.size()) {
            const std::size_t end = expected.find('\n', at) + 1;
            EXPECT_EQ(file.substr(at, end - at), expected.substr(at, end - at)) << "audit line at byte " << at;
            at = end;
        }
    }

    // --- Capacity file. The setup's interval is 60 minutes: 24 slots of
    // 3600 s, slot i starting at march_1 + 3600 i; a piece starting at
    // second t of the day starts in slot t / 3600.
    std::map<std::pair<int, char>, counters> slots;  // (slot, type) -> counters

    // bob's cc, 09:50:00 (35400 s) to 10:00:00 (36000 s), 600 s, type G:
    // it starts in slot 9 and ends exactly at slot 10's start, so it counts
    // as spanning: slot 9 gets (36000 - 35400) / 600 = 1.0 of it, slot 10
    // the ending factor (36000 - 36000) / 600 = 0 (nothing). The image count
    // goes whole into the slot where the piece began.
    slots[{9, 'G'}] = bob_cc;

    // alice's session, 09:00:00 (32400 s) to 11:30:00 (41400 s), 9000 s,
    // type I: the source is her process's per-shift sum (the session has
    // process records), each slot's connect is her own 2.5 h times the
    // factor, and the starting slot takes the login (slot 10 = 1). Her
    // window or su time is not included (she has none).
    //   slot 9, starting: (36000 - 32400) / 9000 = 0.4
    //     dio 0.5 * 0.4 = 0.2, image_time 0.0833 * 0.4 = 0.033,
    //     connect 2.5 * 0.4 = 1.0, ucpu 0.02 * 0.4 = 0.008,
    //     scpu 0.01 * 0.4 = 0.004, memory 2 * 0.4 = 0.8,
    //     image_count 1 (whole, where the piece began), logins 1;
    //   slot 10, spanning (11:30 is later than slot 11's 11:00):
    //     3600 / 9000 = 0.4, the same values without the counts;
    //   slot 11, ending: (41400 - 39600) / 9000 = 0.2
    //     dio 0.1, image_time 0.017, connect 0.5, ucpu 0.004,
    //     scpu 0.002, memory 0.4.
    const float starting = (36000.0f - 32400.0f) / 9000.0f;
    const float spanning = 3600.0f / 9000.0f;
    const float ending = (41400.0f - 39600.0f) / 9000.0f;
    counters no_counts = alice_vi;
    no_counts.erase(shift_slot::image_count);
    slots[{9, 'I'}] = scaled(alice_vi, starting);
    slots[{9, 'I'}][shift_slot::image_count] = 1.0f;
    slots[{9, 'I'}][shift_slot::connect] = alice_connect * starting;
    slots[{9, 'I'}][shift_slot::logins] = 1.0f;
    slots[{10, 'I'}] = scaled(no_counts, spanning);
    slots[{10, 'I'}][shift_slot::connect] = alice_connect * spanning;
    slots[{11, 'I'}] = scaled(no_counts, ending);
    slots[{11, 'I'}][shift_slot::connect] = alice_connect * ending;

    // carol's print job at 12:00:00 (43200 s), start and end alike: slot 12
    // alone (the end is earlier than slot 13's start), factor 1.0: pages
    // 12.50 and 3 jobs in the P group.
    slots[{12, 'P'}] = {{print_slot::pages, 12.5f}, {print_slot::prt_jobs, 3.0f}};

    // The file: the header with the interval 3600, then for each slot in
    // order the group P D O B I G, every record with the slot's start and no
    // node (clump support is off).
    const std::string file = vt::read_file(h.data("A_cap.sys"));
    ASSERT_EQ(file.size(), VELOR_CAP_LINE_LEN + 24u * 6u * VELOR_CAP_RECORD_LEN);
    EXPECT_EQ(file.substr(0, VELOR_CAP_LINE_LEN), cap_bytes(3600, 'C'));
    std::size_t at = VELOR_CAP_LINE_LEN;
    for (int slot = 0; slot < 24; ++slot)
        for (char type : {'P', 'D', 'O', 'B', 'I', 'G'}) {
            const auto it = slots.find({slot, type});
            EXPECT_EQ(file.substr(at, VELOR_CAP_RECORD_LEN),
                      cap_bytes(march_1 + 3600 * slot, type, "", it == slots.end() ? counters{} : it->second))
                << "slot " << slot << " type " << type;
            at += VELOR_CAP_RECORD_LEN;
        }
}

// ---------------------------------------------------------------------------
// The capacity merge of several nodes (clump support on, /NODE=HERE).

// 2005-09-05 00:00:00 UTC.
constexpr std::int64_t sept_5 = 1125878400;
constexpr std::int64_t noon = sept_5 + 12 * 3600;

struct merge_case {
    const char* name;
    std::vector<std::string> zero;  // the /ZERO qualifier, if any
    bool other_noon_zeroed;         // OTHER's interval inside the window
    bool here_noon_zeroed;          // HERE's interval of the same start as slot 12
};

void PrintTo(const merge_case& c, std::ostream* os) { *os << c.name; }

class CapacityNodes : public ::testing::TestWithParam<merge_case> {};

TEST_P(CapacityNodes, AnotherNodesGroupsAreKeptAndTheRunsNodeGetsItsOwn)
{
    const merge_case& mc = GetParam();
    st::tally_home h([](setup_node_record& rec) { rec.clump_support = 1; });
    // The previous file holds this node's groups first (an hour before the
    // window, at noon inside it, and a day after it), then OTHER's (at noon
    // and after the window).
    st::write_previous_capacity(3600, {{"HERE", sept_5 - 3600, 1.0f},
                                       {"HERE", noon, 2.0f},
                                       {"HERE", sept_5 + 86400, 3.0f},
                                       {"OTHER", noon, 7.0f},
                                       {"OTHER", sept_5 + 86400, 8.0f}});
    // One print job at 12:00: carol, 3 jobs, 12.50 pages.
    h.write_acc("acc_1", {sh::line("20050905120000VP", {"carol", "lp0", "3", "12.50"})});
    std::vector<std::string> args = {"capacity", "/node=HERE", "/since=05-Sep-2005", "/before=06-Sep-2005"};
    args.insert(args.end(), mc.zero.begin(), mc.zero.end());
    const vt::run_result r = h.run(args);
    ASSERT_EQ(r.status & 0xff, 1) << r.out << r.err;

    auto group = [](const char* node, std::int64_t start, const std::map<char, counters>& by_type) {
        std::string g;
        for (char t : {'P', 'D', 'O', 'B', 'I', 'G'}) {
            const auto it = by_type.find(t);
            g += cap_bytes(start, t, node, it == by_type.end() ? counters{} : it->second);
        }
        return g;
    };
    auto old = [&](const char* node, std::int64_t start, float value) {
        std::map<char, counters> by_type;
        for (char t : {'P', 'D', 'O', 'B', 'I', 'G'}) by_type[t] = {{0, value}};
        return group(node, start, by_type);
    };

    // Expected: the header; the other node's intervals first, unchanged (its
    // noon interval zeroed only by /ZERO=ALL, which zeroes every node's
    // intervals from the first to the last slot start); then this node in
    // ascending time: its old interval before the window, the window's 24
    // slots (named HERE) with slot 12 merged into the old noon interval, and
    // its old interval after the window.
    std::vector<std::pair<std::string, std::string>> expected;  // label, bytes
    expected.emplace_back("header", cap_bytes(3600, 'C'));
    expected.emplace_back("OTHER noon", old("OTHER", noon, mc.other_noon_zeroed ? 0.0f : 7.0f));
    expected.emplace_back("OTHER next day", old("OTHER", sept_5 + 86400, 8.0f));
    expected.emplace_back("HERE before", old("HERE", sept_5 - 3600, 1.0f));
    for (int slot = 0; slot < 24; ++slot) {
        const std::int64_t start = sept_5 + 3600 * slot;
        if (start != noon) {
            expected.emplace_back("HERE slot " + std::to_string(slot), group("HERE", start, {}));
            continue;
        }
        // The old noon interval (2 in counter 0 of each record, or 0 when
        // zeroed) plus the slot's P group: pages 12.50 (+ 2 = 14.50) and 3
        // jobs.
        const float kept = mc.here_noon_zeroed ? 0.0f : 2.0f;
        std::map<char, counters> merged;
        for (char t : {'P', 'D', 'O', 'B', 'I', 'G'}) merged[t] = {{0, kept}};
        merged['P'] = {{print_slot::pages, kept + 12.5f}, {print_slot::prt_jobs, 3.0f}};
        expected.emplace_back("HERE slot 12 (merged)", group("HERE", start, merged));
    }
    expected.emplace_back("HERE next day", old("HERE", sept_5 + 86400, 3.0f));

    const std::string file = vt::read_file(h.data("A_cap.sys"));
    std::size_t total = 0;
    for (const auto& e : expected) total += e.second.size();
    EXPECT_EQ(file.size(), total);
    std::size_t at = 0;
    for (const auto& [label, bytes] : expected) {
        EXPECT_EQ(file.substr(at, bytes.size()), bytes) << label;
        at += bytes.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Merge, CapacityNodes,
                         ::testing::Values(merge_case{"Plain", {}, false, false},
                                           merge_case{"ZeroNode", {"/zero=node"}, false, true},
                                           merge_case{"ZeroAll", {"/zero=all"}, true, true}),
                         [](const ::testing::TestParamInfo<merge_case>& i) { return std::string(i.param.name); });

}  // namespace
