// End-to-end runs of the handlers that write at once or keep database
// sessions: print, project switch, rolled-up processes, Oracle, QSL, NT.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#include "support.h"
#include "tally_fixture.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/uaf.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds one accounting line: the 14-digit stamp and two code characters, then each field as a
// three-digit length followed by its text. The fields alice and lp1 become 005alice003lp1, and an
// empty field becomes 000. A field may have at most 999 characters, since len has room for three
// digits and the terminator.
std::string line(const char* stamp_and_code, const std::vector<std::string>& fields)
{
    std::string l = stamp_and_code;
    for (const std::string& f : fields) {
        char len[4];
        std::snprintf(len, sizeof len, "%03zu", f.size());
        l += len + f;
    }
    return l;
}

// One shift (row 1) all week; project accounting on for the node and the
// DEFAULT user, who names no project: an unassigned piece goes to the user.
struct handler_home : st::tally_home {
    // The base class is constructed before this body runs, so data() can already be used for the
    // files written below.
    handler_home() : st::tally_home([](setup_node_record& r) { r.project_accounting = 1; })
    {
        std::string text;
        shift_record placeholder{};
        placeholder.version = SHIFT_VERSION;
        // The day of -1 sets this row apart from the real shift. It is appended first and takes
        // row 0, which is what makes ALL row 1.
        placeholder.day = -1;
        std::snprintf(placeholder.node, sizeof placeholder.node, "DEFAULT");
        // Copied so that the real shift keeps the version and the DEFAULT node; only day, start
        // and name are set anew.
        shift_record all = placeholder;
        all.day = 1;
        all.start = 0;
        std::snprintf(all.shift_name, sizeof all.shift_name, "ALL");
        velor_columns::append_line(text, &placeholder, shift_layout);
        velor_columns::append_line(text, &all, shift_layout);
        vt::write_file(data("A_shift.sys"), text);

        uaf_user_record user{};
        uaf_project_record project{};
        velor_new_default_user(&user, "tests", 1125878400);
        // Set after velor_new_default_user has filled the record, so that the call cannot
        // overwrite it.
        user.project_accounting = 1;
        velor_new_default_project(&project, "tests", 1125878400);
        ::unlink(data("A_uaf.sys").c_str());
        int fd = -1;
        // O_EXCL makes the open fail if the file exists, which is why the fixture's own A_uaf.sys
        // is unlinked first. The new file then holds just the two DEFAULT records written here.
        velor_open_fd(&fd, O_WRONLY | O_CREAT | O_EXCL, 0600, "A_uaf.sys", VELOR_FID_DATA_NAME);
        velor_write_uaf(fd, &user, VELOR_MODE_APPEND);
        velor_write_uaf(fd, &project, VELOR_MODE_APPEND);
        ::close(fd);
    }

    // Runs a selection over the single day 5 September 2005, with the lines as the accounting file
    // acc_1. Records stamped 20050906000000 or later fall outside it.
    vt::run_result select(const std::vector<std::string>& lines) const
    {
        write_acc("acc_1", lines);
        return run({"select", "/since=05-Sep-2005", "/before=06-Sep-2005"});
    }

    // Returns the statistics records in file order without the header, so recs[0] is the first
    // usage record. A missing file or an unreadable header gives an empty vector, which a test
    // then sees as a wrong size or a null from find.
    std::vector<statistics_record> stats() const
    {
        std::vector<statistics_record> out;
        const int fd = ::open(data("A_stat.sys").c_str(), O_RDONLY);
        // The same variable serves every read, and the loop resets it to an empty record each
        // time, so that nothing of the previous record can remain in a field the reader leaves
        // alone.
        statistics_record r{};
        if (fd < 0 || velor_read_statistics(fd, &r) != VELOR_ER_NORMAL)  // header
            return out;
        while (velor_read_statistics(fd, &(r = statistics_record{})) == VELOR_ER_NORMAL) out.push_back(r);
        ::close(fd);
        return out;
    }
};

// Returns the first match in file order, or null if there is none, so callers assert on the
// pointer before using it. The pointer refers into recs and is valid only while that vector lives
// unchanged.
const statistics_record* find(const std::vector<statistics_record>& recs, char type, const std::string& project)
{
    for (const statistics_record& r : recs)
        if (r.type == type && project == r.project) return &r;
    return nullptr;
}

TEST(HandlersRun, PrintRecordsByQueue)
{
    handler_home h;
    const vt::run_result r = h.select({line("20050905100000VP", {"alice", "lp1", "3", "12.50"}),
                                       line("20050905110000VP", {"alice", "lp2", "1", "2"}),
                                       line("20050906000000VP", {"alice", "lp1", "9", "9"})});
    // Only the low byte of the status is compared: 1 for a normal end, 0 for the end with a
    // warning that RolledUpRecords expects.
    ASSERT_EQ(r.status & 0xff, 1) << r.err;
    const std::vector<statistics_record> recs = h.stats();
    ASSERT_EQ(recs.size(), 2u) << r.err;
    EXPECT_EQ(recs[0].type, 'P');
    // The fourth field of a print record goes to counters[0] and the third to counters[1]. Had the
    // record of 6 September been taken too, these would be 21.5 and 12.
    EXPECT_EQ(recs[0].counters[0], 12.5f);
    EXPECT_EQ(recs[0].counters[1], 3.0f);
    EXPECT_EQ(recs[1].counters[0], 2.0f);
    EXPECT_NE(recs[0].queue_row, recs[1].queue_row);
    EXPECT_STREQ(recs[0].project, "alice");
}

// One user's pieces that go to different records in turn, and another
// user's between them: each piece adds to the record of its own key.
TEST(HandlersRun, PiecesOfOneUserInTurnAddToTheirOwnRecords)
{
    handler_home h;
    // The amounts are distinct powers of two, so a sum shows exactly which pieces went into it: 13
    // is 1 + 4 + 8 for alice on lp1, and 18 is 2 + 16 for alice on lp2. A piece added to the wrong
    // record would change two sums.
    const vt::run_result r = h.select(
        {line("20050905100000VP", {"alice", "lp1", "1", "1"}), line("20050905101000VP", {"alice", "lp2", "1", "2"}),
         line("20050905102000VP", {"alice", "lp1", "1", "4"}), line("20050905103000VP", {"bob", "lp1", "1", "32"}),
         line("20050905104000VP", {"alice", "lp1", "1", "8"}), line("20050905105000VP", {"alice", "lp2", "1", "16"}),
         line("20050905106000VP", {"bob", "lp2", "1", "64"})});
    ASSERT_EQ(r.status & 0xff, 1) << r.err;
    const std::vector<statistics_record> recs = h.stats();
    ASSERT_EQ(recs.size(), 4u) << r.err;
    struct expected {
        const char* user;
        // Row numbers are not written into the test; records 0 and 1 stand for lp1 and lp2, and
        // the later ones are compared with them.
        std::size_t queue_of;  // the record whose queue row it shares
        float pages;
        float jobs;
    };
    const expected want[] = {{"alice", 0, 13, 3}, {"alice", 1, 18, 2}, {"bob", 0, 32, 1}, {"bob", 1, 64, 1}};
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_STREQ(recs[i].user, want[i].user) << i;
        EXPECT_EQ(recs[i].queue_row, recs[want[i].queue_of].queue_row) << i;
        EXPECT_EQ(recs[i].counters[0], want[i].pages) << i;
        EXPECT_EQ(recs[i].counters[1], want[i].jobs) << i;
    }
    // For records 0 and 1 the loop compares a queue row with itself, so this check is needed to
    // show that the two queues have different rows.
    EXPECT_NE(recs[0].queue_row, recs[1].queue_row);
}

// Login 08:00, switch to P2 at 12:00, logout 17:00: 4 connect hours under the
// old project, 5 under the new one.
TEST(HandlersRun, SwitchSplitsTheSession)
{
    handler_home h;
    // The logout has an empty user field, so it has to find its session by the other fields, such
    // as the terminal pts/1.
    const vt::run_result r = h.select({line("20050905080000VA", {"alice", "pts/1", "ts/", "4d2", "7", "0", "0"}),
                                       line("20050905120000VS", {"501", "100", "alice", "staff", "P2", "pts/1"}),
                                       line("20050905170000VZ", {"", "pts/1", "ts/", "4d2", "8", "0", "0"})});
    ASSERT_EQ(r.status & 0xff, 1) << r.err;
    const std::vector<statistics_record> recs = h.stats();
    // The login names no project, so the piece before the switch is filed under the user's name.
    const statistics_record* old_piece = find(recs, 'I', "alice");
    const statistics_record* new_piece = find(recs, 'I', "P2");
    ASSERT_NE(old_piece, nullptr) << r.out << r.err;
    ASSERT_NE(new_piece, nullptr) << r.out << r.err;
    EXPECT_FLOAT_EQ(old_piece->counters[4], 4.0f);
    EXPECT_FLOAT_EQ(new_piece->counters[4], 5.0f);
}

// A rolled-up record of 3 processes is background usage at once; one with a
// malformed start stamp is reported and skipped, and the run ends with the
// warning.
TEST(HandlersRun, RolledUpRecords)
{
    handler_home h;
    const vt::run_result r = h.select({line("20050905120000VR", {"501", "100", "alice", "staff", "20050905080000", "60",
                                                                 "30", "7200", "0", "1000", "0", "cc", "3"}),
                                       line("20050905130000VR", {"501", "100", "alice", "staff", "2005090x080000", "60",
                                                                 "30", "7200", "0", "1000", "0", "cc", "3"})});
    ASSERT_EQ(r.status & 0xff, 0) << r.err;
    EXPECT_TRUE(has(r.err, "accounting record dated - 2005090x080000 not used")) << r.err;
    const std::vector<statistics_record> recs = h.stats();
    // The malformed record must leave no trace: neither a second record nor a share in the counts
    // below, where two records of 3 processes would give 6.
    ASSERT_EQ(recs.size(), 1u) << r.err;
    EXPECT_EQ(recs[0].type, 'G');
    EXPECT_FLOAT_EQ(recs[0].counters[9], 3.0f);
    // The input is in seconds: 7200 / 3600 gives 2 hours here, and 60 / 60 gives the 1 minute in
    // counters[6].
    EXPECT_FLOAT_EQ(recs[0].counters[2], 2.0f);
    EXPECT_FLOAT_EQ(recs[0].counters[6], 1.0f);
}

// Builds the fields of an Oracle record. A login passes null for cpu and gets the nine identifying
// fields only; the other records add 13 values, of which the second is the CPU seconds and the
// third the connect seconds. connect is read whenever cpu is given, so the two must be null or set
// together.
std::vector<std::string> oracle(const char* stamp_code, const char* project, const char* cpu, const char* connect)
{
    std::vector<std::string> f = {"501", "100", "alice", "staff", "scott", "prod", "pts/3", "42", project};
    if (cpu != nullptr)
        for (const char* c : {"1", cpu, connect, "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}) f.push_back(c);
    (void)stamp_code;
    return f;
}

// Oracle login 09:00, switch 10:00 (600 s CPU so far), logout 11:00 (1500 s):
// 10 minutes and 1 hour under the old project, 15 and 1 under the new one.
TEST(HandlersRun, OracleSessionWithASwitch)
{
    handler_home h;
    // The CPU and connect values are running totals for the session, not amounts since the last
    // record. The status at 09:30 is therefore replaced by the switch, not added to it: OLD gets
    // 600 / 60 = 10 minutes, where adding the 300 would give 15. The switch record already names
    // NEW, yet its totals close the OLD piece.
    const vt::run_result r = h.select({line("20050905090000Vn", oracle("", "OLD", nullptr, nullptr)),
                                       line("20050905093000Vl", oracle("", "OLD", "300", "1800")),
                                       line("20050905100000Vq", oracle("", "NEW", "600", "3600")),
                                       line("20050905110000Vr", oracle("", "NEW", "1500", "7200"))});
    ASSERT_EQ(r.status & 0xff, 1) << r.err;
    const std::vector<statistics_record> recs = h.stats();
    const statistics_record* before = find(recs, 'O', "OLD");
    const statistics_record* after = find(recs, 'O', "NEW");
    ASSERT_NE(before, nullptr) << r.out << r.err;
    ASSERT_NE(after, nullptr) << r.out << r.err;
    EXPECT_FLOAT_EQ(before->counters[1], 10.0f);
    EXPECT_FLOAT_EQ(before->counters[2], 1.0f);
    // What the session had used by the switch is taken off: (1500 - 600) / 60 = 15 minutes, and
    // (7200 - 3600) / 3600 = 1 hour below.
    EXPECT_FLOAT_EQ(after->counters[1], 15.0f);
    EXPECT_FLOAT_EQ(after->counters[2], 1.0f);
}

// Builds the fields of a QSL record: eight identifying fields and, unless ucpu is null as for a
// login, 24 values. Counted from 0, value 2 is the user CPU and value 19 the lock wait, the same
// numbers as the counters the test reads. lock_wait must not be null when ucpu is given.
std::vector<std::string> qsl(const char* project, const char* ucpu, const char* lock_wait)
{
    std::vector<std::string> f = {"501", "100", "alice", "staff", "sample", "pts/4", "7", project};
    if (ucpu != nullptr) {
        f.push_back("1");
        f.push_back("0");
        f.push_back(ucpu);
        for (int i = 3; i < 24; ++i) f.push_back(i == 19 ? lock_wait : "0");
    }
    return f;
}

// QSL login 08:00, status 09:00, switch 10:00, logout 12:00.
TEST(HandlersRun, QslSessionWithStatusAndSwitch)
{
    handler_home h;
    const vt::run_result r = h.select(
        {line("20050905080000Vf", qsl("OLD", nullptr, nullptr)), line("20050905090000Vj", qsl("OLD", "60", "0")),
         line("20050905100000Vh", qsl("NEW", "120", "60")), line("20050905120000Vi", qsl("NEW", "300", "180"))});
    ASSERT_EQ(r.status & 0xff, 1) << r.err;
    const std::vector<statistics_record> recs = h.stats();
    const statistics_record* before = find(recs, 'D', "OLD");
    const statistics_record* after = find(recs, 'D', "NEW");
    ASSERT_NE(before, nullptr) << r.out << r.err;
    ASSERT_NE(after, nullptr) << r.out << r.err;
    // The totals run on as in the Oracle test: the 60 s of the 09:00 status are contained in the
    // 120 s of the switch, and adding them would give 3 minutes.
    EXPECT_FLOAT_EQ(before->counters[2], 2.0f);   // 120 s user CPU
    EXPECT_FLOAT_EQ(before->counters[1], 2.0f);   // 08:00 to 10:00
    EXPECT_FLOAT_EQ(before->counters[19], 1.0f);  // lock wait 60 / 60
    EXPECT_FLOAT_EQ(after->counters[2], 3.0f);    // (300 - 120) / 60
    // 10:00 to 12:00. Value 1 of the records is 0, so these hours come from the stamps.
    EXPECT_FLOAT_EQ(after->counters[1], 2.0f);
    // (180 - 60) / 60, the lock wait since the switch.
    EXPECT_FLOAT_EQ(after->counters[19], 2.0f);
}

// NT: accounting login with a project, a switch, a process, the logout.
TEST(HandlersRun, NtSequence)
{
    handler_home h;
    const vt::run_result r = h.select(
        {line("20050905080000Nv", {"carol", "FIRST", "NT1"}), line("20050905100000Nw", {"carol", "SECOND", "NT1"}),
         line("20050905110000NI", {"carol", "NT1", "WINWORD.EX", "1800"}), line("20050905120000Nu", {"carol", "NT1"})});
    ASSERT_EQ(r.status & 0xff, 1) << r.err;
    const std::vector<statistics_record> recs = h.stats();
    // 08:00 to 10:00, the 2 hours before the switch.
    const statistics_record* first = find(recs, 'I', "FIRST");
    const statistics_record* second = find(recs, 'I', "SECOND");
    ASSERT_NE(first, nullptr) << r.out << r.err;
    ASSERT_NE(second, nullptr) << r.out << r.err;
    EXPECT_FLOAT_EQ(first->counters[4], 2.0f);
    // The NT logout leaves the session's end open: the close-out ends it at
    // its last process (11:00), one hour after the switch.
    EXPECT_FLOAT_EQ(second->counters[4], 1.0f);
    // The one process ran after the switch and counts for SECOND; its 1800 seconds are the 0.5
    // hours in counters[2].
    EXPECT_FLOAT_EQ(second->counters[9], 1.0f);
    EXPECT_FLOAT_EQ(second->counters[2], 0.5f);
}

// A batch job from its start to its end: a session of job type B with the
// processor minutes.
TEST(HandlersRun, BatchStartAndEnd)
{
    handler_home h;
    const vt::run_result r =
        h.select({line("20050905090000Ve", {"501", "100", "alice", "staff", "42", "night"}),
                  line("20050905100000Vb", {"501", "100", "alice", "staff", "42", "night", "120", "60"})});
    ASSERT_EQ(r.status & 0xff, 1) << r.err;
    const std::vector<statistics_record> recs = h.stats();
    const statistics_record* job = find(recs, 'B', "alice");
    ASSERT_NE(job, nullptr) << r.out << r.err;
    // The last two fields of the end record are seconds: 120 / 60 = 2 minutes here and 60 / 60 = 1
    // in counters[7].
    EXPECT_FLOAT_EQ(job->counters[6], 2.0f);
    EXPECT_FLOAT_EQ(job->counters[7], 1.0f);
    // From the start at 09:00 to the end at 10:00; this needs both records to be joined into one
    // session.
    EXPECT_FLOAT_EQ(job->counters[4], 1.0f);
}

}  // namespace
