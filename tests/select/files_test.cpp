/*
 * Checks what opening a selection run's files does to its in-memory maps and to the files on disk.
 * The parent process prepares a data directory; a child then sets up the messages, parses a SELECT
 * command, works out the times and opens the files, in that order. A small function in the child
 * prints what the open left behind, and the parent compares that text, the exit status and the
 * files. New rows and zeroed counters are looked for in the run's work copies, while the live
 * files are checked to be still without them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>
#include "select_commands.h"
#include "select_files.h"
#include "select_maps.h"
#include "select_messages.h"
#include "select_run.h"
#include "select_run_context.h"
#include "select_sessions.h"
#include "select_text.h"
#include "support.h"
#include "tally_fixture.h"
#include "velor/datafile.h"
#include "velor/maps.h"
#include "velor/statistics.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Carries the test's body through the one void pointer that vt::in_child hands to the child
// function. It lives on the stack of with_files, which stays there until the child's result is
// back.
struct open_arg {
    const st::tally_home* home;
    int (*body)(select_run_context& run);
};

// Parses a SELECT of 05-Sep-2005, opens the run's files and runs body.
int open_then(void* p)
{
    const auto* a = static_cast<open_arg*>(p);
    // Exit codes 90 to 93 tell which setup step failed, so a test can tell a refused open (93)
    // from a rejected command line (91) or bad times (92). Once all four steps pass, the body's
    // return value is the status.
    if (morvg_establish_facility(&select_messages) != VELOR_ER_NORMAL) return 90;
    const char* argv[] = {"A_tally", "select", "/since=05-Sep-2005", "/before=06-Sep-2005"};
    select_command_tables commands;
    // The count is given by hand and must equal the entries of argv: 4 here, 6 in zero_run.
    if (velor_parse_command(4, argv, commands.verbs, "SELECT> ") != VELOR_ER_NORMAL) return 91;
    select_run_context run;
    run.flags.select_verb = 1;
    if (select_get_times(&run.times) != SELECT_ER_NORMAL) return 92;
    if (select_open_files(run) != SELECT_ER_NORMAL) return 93;
    return a->body(run);
}

vt::run_result with_files(const st::tally_home& h, int (*body)(select_run_context& run))
{
    open_arg a{&h, body};
    return vt::in_child(open_then, &a);
}

// Rows are appended in the order given, and that order decides the row numbers a run sees: the
// header is row 0, so rows[0] becomes row 1. The return type has to be void because ASSERT_EQ
// leaves by a bare return; a failed one ends this helper, not the calling test.
void append_queue(const st::tally_home& h, std::vector<std::pair<char, std::string>> rows, bool first_deleted = false)
{
    int fd = -1;
    ASSERT_EQ(velor_create_queue_map(), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_open_fd(&fd, O_RDWR, 0, nullptr, VELOR_FID_QUEUEMAP), VELOR_ER_NORMAL);
    bool first = true;
    for (const auto& [type, name] : rows) {
        queue_map_record r{};
        r.version = MAP_VERSION;
        // Parsed as (first && first_deleted) ? 1 : 0, so no row but the first can be marked
        // deleted.
        r.deleted = first && first_deleted ? 1 : 0;
        r.queue_type = type;
        select_set_text(r.queue_name, name);
        ASSERT_EQ(velor_write_queue_map(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        first = false;
    }
    close(fd);
    (void)h;
}

// Prints the queue tree's names with their file rows, then asks for the unknown name lp9 twice
// with different types. Both pointers must be equal: the name alone finds the node, and the type
// of the first request is the one stored in the new row.
int dump_queue_tree(select_run_context& run)
{
    for (const auto& [name, node] : run.files->maps.qm_root) std::printf("%s=%d\n", name.c_str(), node.row);
    const qm_node* fresh = select_get_qm_node(run, "lp9", 'P');
    const qm_node* again = select_get_qm_node(run, "lp9", 'B');
    std::printf("lp9=%d same=%d\n", fresh ? fresh->row : -1, fresh == again);
    return 0;
}

TEST(FileSet, QueueRowsFollowTheFileAndNewNamesAreAppended)
{
    st::tally_home h;
    h.write_acc("acc_1", {"20050905090000VI003abc"});
    // rows: 0 header, 1 deleted "gone", 2 lp1, 3 batch, 4 lp1 again (the first row stays)
    append_queue(h, {{'P', "gone"}, {'P', "lp1"}, {'B', "batch"}, {'P', "lp1"}}, true);
    const vt::run_result r = with_files(h, dump_queue_tree);
    ASSERT_EQ(r.status, 0) << r.err;
    // The deleted row 1 is absent from the tree but still counts as a position, so lp1 is row 2
    // and batch row 3. Rows 0 to 4 are taken, which gives lp9 row 5.
    EXPECT_EQ(r.out, "batch=3\nlp1=2\nlp9=5 same=1\n");
    // The new row is in the run's copy of the file; A_queuemap.sys gets it
    // only when the run commits.
    EXPECT_EQ(vt::read_file(h.data("A_queuemap.sys")).size(), 5u * 38u);
    const std::string file = vt::read_file(h.data("A_tally.work/A_queuemap.sys"));
    ASSERT_EQ(file.size(), 6u * 38u);
    // A row is 38 bytes: version 01, deleted flag 00, type P, the name padded with blanks to 32,
    // and the newline (2 + 2 + 1 + 32 + 1). Row 5 therefore starts at byte 190.
    EXPECT_EQ(file.substr(5 * 38, 38), "0100Plp9" + std::string(29, ' ') + "\n");
}

int fold_terminals(select_run_context& run)
{
    // Two of the names start with pts and two do not, so four lookups should add three rows.
    for (const char* t : {"pts/3", "pts/12", "console", "tty7"}) {
        const tp_node* n = select_get_tp_node(run, t);
        std::printf("%s=%d ", t, n ? n->row : -1);
    }
    std::printf("\n");
    return 0;
}

TEST(FileSet, TerminalPrefixesFoldNamesAndNewRowsCopyTheDefault)
{
    st::tally_home h;
    h.write_acc("acc_1", {"20050905090000VI003abc"});
    const vt::run_result r = with_files(h, fold_terminals);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "pts/3=1 pts/12=1 console=2 tty7=3 \n");
    // A missing terminal file is made in the run's work directory and takes
    // its place only when the run commits.
    EXPECT_FALSE(vt::file_exists(h.data("A_term_par.sys")));
    const std::string file = vt::read_file(h.data("A_tally.work/A_term_par.sys"));
    // The DEFAULT row 0 and the three rows added by the lookups, 366 bytes each.
    ASSERT_EQ(file.size(), 4u * 366u);
    // Row 1 is the DEFAULT row with only its terminal name changed.
    std::string row0 = file.substr(0, 366), row1 = file.substr(366, 366);
    EXPECT_EQ(row1.substr(84, 64), "pts" + std::string(61, ' '));
    // Blanks the 64-byte name field at offset 84 in both rows, so that the comparison below covers
    // the remaining 302 bytes.
    row0.replace(84, 64, std::string(64, ' '));
    row1.replace(84, 64, std::string(64, ' '));
    EXPECT_EQ(row0, row1);
}

int show_collapse_list(select_run_context& run)
{
    // The brackets make the exact extent of a prefix visible, including an empty one or stray
    // blanks.
    for (const std::string& p : run.files->maps.collapse_list) std::printf("[%s]", p.c_str());
    std::printf("\n");
    return 0;
}

TEST(FileSet, TerminalPrefixFileLinesAreWholePrefixes)
{
    st::tally_home h;
    h.write_acc("acc_1", {"20050905090000VI003abc"});
    vt::write_file(h.data("A_terminals.par"), "\n" + std::string(70, 'x') + "\np\npts");
    const vt::run_result r = with_files(h, show_collapse_list);
    ASSERT_EQ(r.status, 0) << r.err;
    // The empty first line gives no entry; an empty prefix would match the start of any terminal
    // name. The line of 70 is cut to 63 characters and its rest does not turn up as a further
    // prefix. The last line counts although it has no newline.
    EXPECT_EQ(r.out, "[" + std::string(63, 'x') + "][p][pts]\n");
}

// For tests of the open alone: status 0 would mean that the open succeeded.
int nothing(select_run_context&) { return 0; }

TEST(FileSet, MissingFilesTheRunNeeds)
{
    {
        st::tally_home h;
        h.write_acc("acc_1", {"20050905090000VI003abc"});
        std::remove(h.data("A_terminals.par").c_str());
        // Collects the names in the data directory as a set, because directory_iterator promises
        // no order. Comparing the sets from before and after the run shows a file that was added
        // or removed.
        auto names = [&] {
            std::set<std::string> out;
            for (const auto& e : std::filesystem::directory_iterator(h.data(""))) {
                const std::string name = e.path().filename();
                if (name != "A_tally.lock" && name != "A_tally.work") out.insert(name);  // the run's own
            }
            return out;
        };
        const std::set<std::string> before = names();
        const vt::run_result r = with_files(h, nothing);
        EXPECT_EQ(r.status, 93);
        EXPECT_TRUE(has(r.err, "A_terminals.par")) << r.err;
        // Nothing made or said to be made before the run stops.
        EXPECT_FALSE(has(r.err, "created")) << r.err;
        EXPECT_EQ(names(), before);
    }
    {
        st::tally_home h;
        std::remove(h.data("A_uaf.sys").c_str());
        const vt::run_result r = with_files(h, nothing);
        EXPECT_EQ(r.status, 93);
        // Status 93 does not say which file stopped the open, so the message has to name it.
        EXPECT_TRUE(has(r.err, "A_uaf.sys")) << r.err;
    }
    {
        st::tally_home h;
        // A terminal file whose only DEFAULT row is deleted.
        ASSERT_EQ(velor_create_term_param(), VELOR_ER_NORMAL);
        std::string f = vt::read_file(h.data("A_term_par.sys"));
        // Characters 2 and 3 of row 0 are the deleted flag, behind the two-digit version as in the
        // queue map. Overwriting them in place keeps the row's length.
        f.replace(2, 2, "01");
        vt::write_file(h.data("A_term_par.sys"), f);
        const vt::run_result r = with_files(h, nothing);
        EXPECT_EQ(r.status, 93);
        EXPECT_TRUE(has(r.err, "No DEFAULT record in the KELP Terminal Parameter file")) << r.err;
    }
}

int zero_and_show(const select_run_context& run)
{
    // The statistics file was zeroed by the open; show what is left.
    const int stat_fildes = run.files->stat_fildes;
    // The open has already worked on this descriptor and left its position wherever that work
    // ended. Without the seek the loop could start past some of the records.
    lseek(stat_fildes, 0, SEEK_SET);
    statistics_record rec{};
    while (velor_read_statistics(stat_fildes, &rec) == VELOR_ER_NORMAL)
        if (rec.type != 'H')
            std::printf("%c %s %.1f %.1f\n", rec.type, rec.node, static_cast<double>(rec.counters[0]),
                        static_cast<double>(rec.counters[1]));
    return 0;
}

// Takes the same steps and exit codes as open_then, but with /zero=node and /node=north on the
// command line.
int zero_run(void* p)
{
    const auto* h = static_cast<const st::tally_home*>(p);
    (void)h;
    if (morvg_establish_facility(&select_messages) != VELOR_ER_NORMAL) return 90;
    const char* argv[] = {
        "A_tally", "select", "/zero=node", "/node=north", "/since=05-Sep-2005", "/before=06-Sep-2005"};
    select_command_tables commands;
    if (velor_parse_command(6, argv, commands.verbs, "SELECT> ") != VELOR_ER_NORMAL) return 91;
    select_run_context run;
    run.flags.select_verb = 1;
    if (select_get_times(&run.times) != SELECT_ER_NORMAL) return 92;
    if (select_open_files(run) != SELECT_ER_NORMAL) return 93;
    return zero_and_show(run);
}

TEST(FileSet, ZeroNodeZeroesThatNodesCounterBlocksOnly)
{
    st::tally_home h([](setup_node_record& r) { r.clump_support = 1; });
    h.write_acc("acc_1", {"20050905090000VI003abc"});
    ASSERT_EQ(velor_create_statistics(VELOR_STAT_SYS, 0), VELOR_ER_NORMAL);
    int fd = -1;
    ASSERT_EQ(velor_open_fd(&fd, O_RDWR, 0, nullptr, VELOR_FID_STAT_SYS), VELOR_ER_NORMAL);
    // Five record types for north show which of them the zeroing touches; the south record, of a
    // type that is zeroed for north, shows that the node is compared as well.
    for (const auto& [type, node] : std::vector<std::pair<char, const char*>>{
             {'I', "north"}, {'P', "north"}, {'L', "north"}, {'W', "north"}, {'U', "north"}, {'I', "south"}}) {
        statistics_record rec{};
        rec.version = 3;
        rec.type = type;
        select_set_text(rec.node, node);
        select_set_text(rec.user, "alice");
        // The counters start out nonzero, so a first counter of 0.0 in the output marks a record
        // that was zeroed.
        rec.counters[0] = 5.0f;
        rec.counters[1] = 2.0f;
        ASSERT_EQ(velor_write_statistics(fd, &rec, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    }
    close(fd);
    const vt::run_result r = vt::in_child(zero_run, &h);
    ASSERT_EQ(r.status, 0) << r.err;
    // Storage (W) and unassigned (U) records are not the selection's: they keep their counters.
    EXPECT_EQ(r.out,
              "I north 0.0 0.0\nP north 0.0 0.0\nL north 0.0 0.0\nW north 5.0 0.0\nU north 5.0 2.0\n"
              "I south 5.0 2.0\n");
    EXPECT_TRUE(has(r.err, "zeroing the A_stat.sys File")) << r.err;
    // The window stored in the file differs from this run's; that draws a message but does not
    // stop the run, which still ends with status 0.
    EXPECT_TRUE(has(r.err, "/SINCE dates are not equal: previous /SINCE=")) << r.err;
    EXPECT_TRUE(has(r.err, "this /SINCE= 5-Sep-2005")) << r.err;
    // The zeroing and the new window are in the run's work copy; A_stat.sys
    // changes only when the end of the run puts the copy in its place.
    EXPECT_EQ(vt::read_file(h.data("A_stat.tmp")).substr(5, 28),
              "20050905000000"
              "20050905235959");
    EXPECT_NE(vt::read_file(h.data("A_stat.sys")).substr(5, 28),
              "20050905000000"
              "20050905235959");
}

}  // namespace
