// End-to-end usage reports through the installed A_digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include "report_home.h"
#include "report_listing.h"
#include "report_messages.h"

namespace {

// Slot 6 is user CPU, slot 7 system CPU and slot 1 character I/O. The tcpu column is the sum of
// slots 6 and 7, so 1.5 and 0.25 print as 1.750 for a single record.
statistics_record rec(char type, const char* node, const char* user, float ucpu, float scpu = 0, float cio = 0)
{
    statistics_record r = vt::stat_record(type, node, user, "proj");
    r.counters[6] = ucpu;
    r.counters[7] = scpu;
    r.counters[1] = cio;
    return r;
}

// The order matters as well as the values: bob is the fourth record here, and the test of damaged
// counters finds him by his offset in the file.
std::vector<statistics_record> usage()
{
    // The large figure makes a mistake obvious: if the deleted record were counted, alice's tcpu
    // would be 1003.750 instead of 3.750.
    statistics_record deleted = rec('G', "node1", "alice", 1000);
    deleted.deleted = 1;
    return {
        rec('G', "node1", "alice", 1.5f, 0.25f, 1234567.5f),
        rec('I', "node1", "alice", 2.0f),
        rec('S', "node1", "alice", 100.0f),  // package usage: not in the process sums unless named
        rec('G', "node1", "bob", 3.0f),
        rec('B', "node2", "carol", 0.5f),
        deleted,
    };
}

struct usage_home : rt::report_home {
    // The arguments come in a different order from the fields of home_options, which are edit,
    // skip and stats. The empty braces in the middle are the skip list, so every file is written.
    explicit usage_home(std::vector<statistics_record> stats = usage(),
                        std::function<void(setup_node_record&)> edit = nullptr)
        : rt::report_home(rt::home_options{std::move(edit), {}, std::move(stats)})
    {
    }
    // Each call overwrites r.desc and runs at once, so a test can try several descriptions on one
    // home, one after the other.
    vt::run_result report(const std::string& desc_text) const
    {
        return run({"report", "/desc_file=\"" + desc("r.desc", desc_text) + "\""});
    }
};

TEST(UsageReport, FixedColumnsByNodeAndUser)
{
    usage_home h;
    // The parts adjoin without gaps: node fills columns 0 to 5, user 6 to 11, tcpu 12 to 21 and
    // cio 22 to 37. The bar in column 38 shows that cio ends exactly where it should. Names are
    // padded on the right, figures on the left, and thousands are separated only where digit_sep
    // is given.
    const vt::run_result r = h.report(
        "select\nnode: \"*\"\nuser: \"*\"\nbody\nnode: 1:0:6\nuser: 1:6:6\n"
        "tcpu: 1:12:10\ncio: 1:22:16:digit_sep\ntext = \"|\": 1:38:1\n");
    EXPECT_EQ(r.status, 1) << r.err;
    // alice: tcpu 1.5 + 0.25 (background) + 2 (interactive); her package
    // usage and her deleted record are not counted.
    EXPECT_EQ(r.out,
              "node1 alice      3.750   1,234,567.500|\n"
              "node1 bob        3.000           0.000|\n"
              "node2 carol      0.500           0.000|\n");
}

TEST(UsageReport, DelimitedWithTheNodesRadixAndSeparator)
{
    // The two characters trade their usual places, so a report that ignored the node record would
    // print 3.750 and 1,234,567.500.
    usage_home h(usage(), [](setup_node_record& s) {
        s.radix_point = ',';
        s.digit_separator = '.';
    });
    // With a delimiter the zero lengths do not cut anything off: values appear at their own width,
    // without padding. The semicolon occurs in no value, so nothing is quoted although the figures
    // hold commas. carol is not selected, and node2, which has only her, gives no line.
    const vt::run_result r = h.report(
        "select\nnode: \"*\"\nuser: alice, bob\ndelimiter: \";\"\nbody\n"
        "node: 1:0:0\nuser: 1:0:0\ntcpu: 1:0:0:digit_sep\ncio: 1:0:0:digit_sep\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "node1;alice;3,750;1.234.567,500\nnode1;bob;3,000;0,000\n");
}

// The groups of a level are found again when their records come back
// after others, under another upper entity with the same value, or after a
// value that the members refuse.
TEST(UsageReport, RecordsOfAGroupNeedNotFollowEachOther)
{
    // The figures are distinct powers of two, so each sum tells exactly which records went into
    // it. For node1, alice has 1 + 4 + 64 = 69 and bob 2 + 256 = 258; for node2, alice has 8 + 32
    // = 40. The 16 of smith and the 128 of node3 must not appear anywhere.
    usage_home h({
        rec('G', "node1", "alice", 1.0f),
        rec('G', "node1", "bob", 2.0f),
        rec('G', "node1", "alice", 4.0f),
        rec('G', "node2", "alice", 8.0f),
        rec('G', "node2", "smith", 16.0f),
        rec('G', "node2", "alice", 32.0f),
        rec('G', "node1", "alice", 64.0f),
        rec('G', "node3", "alice", 128.0f),
        rec('G', "node1", "bob", 256.0f),
    });
    // The exclusion stands before the "*" that would otherwise accept the same value.
    const vt::run_result r = h.report(
        "select\nnode: -node3, \"*\"\nuser: -smith, \"*\"\nbody\nnode: 1:0:6\n"
        "user: 1:6:6\ntcpu: 1:12:10\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out,
              "node1 alice     69.000\n"
              "node1 bob      258.000\n"
              "node2 alice     40.000\n");
}

// A value that holds the delimiter is quoted, so a spreadsheet reads the
// line as one field per part.
TEST(UsageReport, DelimitedValueHoldingTheDelimiterIsQuoted)
{
    // No system CPU is given, so tcpu and ucpu hold the same figure and differ only in form. tcpu
    // gets a thousands comma from digit_sep, which is also the delimiter, and so needs quotes;
    // ucpu has none and stays bare.
    statistics_record news = rec('G', "node1", "alice", 1396.56f);
    vt::set_text(news.user_description, "News, wire");
    usage_home h({news});
    const vt::run_result r = h.report(
        "select\nuser: \"*\"\ndelimiter: \",\"\nbody\nuser: 1:0:0\n"
        "user_description: 1:0:0\ntcpu: 1:0:0:digit_sep\nucpu: 1:0:0\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "alice,\"News, wire\",\"1,396.560\",1396.560\n");
}

// A full name a user set with chfn reaches a delimited listing as text a
// spreadsheet shows, never as a formula it runs.
TEST(UsageReport, DelimitedFullNameIsNeverAFormula)
{
    statistics_record formula = rec('G', "node1", "alice", 1.5f);
    vt::set_text(formula.full_name, "@SUM(1+1)*cmd|x");
    usage_home h({formula});
    const vt::run_result r =
        h.report("select\nuser: \"*\"\ndelimiter: \",\"\nbody\nuser: 1:0:0\nu_gos: 1:0:0\nucpu: 1:0:0\n");
    EXPECT_EQ(r.status, 1) << r.err;
    // The name starts with a character that spreadsheets take as the start of a formula. It gets a
    // leading apostrophe, and the field is quoted although it holds no delimiter.
    EXPECT_EQ(r.out, "alice,\"'@SUM(1+1)*cmd|x\",1.500\n");
}

TEST(UsageReport, SortOrderJobTypesAndExclusion)
{
    usage_home h;
    const vt::run_result sorted =
        h.report("select\nnode: \"*\"\nuser: \"*\"\nsort\nuser: descending\nbody\nuser: 1:0:6\nnode: 1:6:5\n");
    // The sort section decides the order of the lines: by user downwards, even though node comes
    // first in the select section. The order of the parts within a line follows the body alone.
    EXPECT_EQ(sorted.out, "carol node2\nbob   node1\nalice node1\n") << sorted.err;

    // Naming a job type restricts the report to it. Only alice has package usage, so the others
    // give no line and her process figures stay out of the 100.
    const vt::run_result package = h.report("select\nuser: \"*\"\npackage\nbody\nuser: 1:0:6\ntcpu: 1:6:8\n");
    EXPECT_EQ(package.out, "alice  100.000\n") << package.err;

    const vt::run_result excluded = h.report("select\nuser: -bob, \"*\"\nbody\nuser: 1:0:5\n");
    EXPECT_EQ(excluded.out, "alice\ncarol\n") << excluded.err;
}

// The lines come in the order of the printed digits, not of the numbers: "100" precedes "70000",
// which precedes "99". 70000 does not fit 16 bits; a shortened uid would print as 4464.
TEST(UsageReport, UidsGroupInTextOrder)
{
    statistics_record a = rec('G', "n", "a", 1);
    a.uid = 99;
    statistics_record b = rec('G', "n", "b", 1);
    b.uid = 100;
    statistics_record c = rec('G', "n", "c", 1);
    c.uid = 70000;  // kept whole
    usage_home h({a, b, c});
    const vt::run_result r = h.report("select\nuid: \"*\"\nbody\nuid: 1:0:5\n");
    EXPECT_EQ(r.out, "100  \n70000\n99   \n") << r.err;
}

TEST(UsageReport, Failures)
{
    usage_home h;
    // The description is valid but matches nobody. That counts as a failure with status 2, not as
    // an empty report that succeeded.
    const vt::run_result none = h.report("select\nuser: nobody\nbody\nuser: 1:0:8\n");
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("No records match"), std::string::npos) << none.err;
    EXPECT_EQ(none.out, "");

    const vt::run_result inst = h.report("select\nqsl_inst: \"*\"\nbody\nnode: 1:0:8\n");
    EXPECT_EQ(inst.status, 2);
    EXPECT_NE(inst.err.find("invalid selection type"), std::string::npos) << inst.err;

    // The user part covers columns 0 to 7 and node starts at 4, so the description is refused
    // before anything is printed.
    const vt::run_result overlap = h.report("select\nuser: \"*\"\nbody\nuser: 1:0:8\nnode: 1:4:8\n");
    EXPECT_EQ(overlap.status, 2);
    EXPECT_EQ(overlap.out, "");

    // Records of type L do not belong to the job types a report can sum. Without a job-type word
    // the record is reached and ends the run; with background named, it is passed over and the G
    // record is listed as usual.
    usage_home plot({rec('G', "n", "a", 1), rec('L', "n", "a", 1)});
    const vt::run_result l = plot.report("select\nuser: \"*\"\nbody\nuser: 1:0:8\n");
    EXPECT_EQ(l.status, 2);
    EXPECT_NE(l.err.find("jobtype"), std::string::npos) << l.err;
    EXPECT_NE(l.err.find("internal tree"), std::string::npos) << l.err;
    const vt::run_result kept = plot.report("select\nuser: \"*\"\nbackground\nbody\nuser: 1:0:1\n");
    EXPECT_EQ(kept.status, 1) << kept.err;
    EXPECT_EQ(kept.out, "a\n");
}

TEST(UsageReport, StatisticsFileWithoutHeader)
{
    usage_home h;
    const std::string path = h.data("A_stat.dat");
    const std::string bytes = vt::read_file(path);
    // The header takes the first 324 bytes. Cutting them off leaves the first statistics record
    // where the header is expected.
    vt::write_file(path, bytes.substr(324));
    const vt::run_result r = h.report("select\nuser: \"*\"\nbody\nuser: 1:0:8\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("statistics file header"), std::string::npos) << r.err;
}

// A counter the writer would not have written makes a damaged record of
// A_stat.dat, named by its number, and nothing is listed; a figure too
// wide for the fixed form, in the writer's exponent form, is billed.
TEST(UsageReport, CountersTheWriterWouldNotWriteAreDamage)
{
    const std::string desc = "select\nuser: \"*\"\nbody\nuser: 1:0:6\nucpu: 1:6:16\n";
    // The ucpu counter (slot 6) of bob's record, the fifth of the file.
    const std::size_t at = 324 + 3 * 1073 + 324 + 230 + 230 + 6 * 12;
    // The counters are 12 characters wide, and each text here fills exactly that, so no later
    // record moves. strtod would accept every one of them, so the refusal has to come from a check
    // of the written form, not from a failed conversion.
    for (const char* text : {"         nan", "         inf", "        -inf", "        1e38", "      -1.000",
                             "    0x10.000", "      +1.000", "   00001.000", "       1.0e2", "         1e3"}) {
        SCOPED_TRACE(text);
        // The home is built anew for each text, so the damage from the previous round is gone.
        usage_home h;
        std::string bytes = vt::read_file(h.data("A_stat.dat"));
        // The offset adds up to 4399: 324 for the header, three records of 1073, and 856 within
        // bob's record. If the file layout changes, this stops the test before it overwrites some
        // other field.
        ASSERT_EQ(bytes.substr(at, 12), "       3.000");
        bytes.replace(at, 12, text);
        vt::write_file(h.data("A_stat.dat"), bytes);
        const vt::run_result r = h.report(desc);
        EXPECT_EQ(r.status, 4) << r.err;  // the read error's fatal status
        // The header counts as record 1, so bob, after three other records, is number 5.
        EXPECT_NE(r.err.find("Error reading file - A_stat.dat: record 5 is damaged"), std::string::npos) << r.err;
        // The records of alice ahead of the damaged one are sound, yet nothing is printed: no line
        // goes out until the file has been read through.
        EXPECT_EQ(r.out, "");
    }
    usage_home h;
    std::string bytes = vt::read_file(h.data("A_stat.dat"));
    // Three decimals and a signed two-digit exponent are accepted, unlike the 1.0e2 above.
    // 3.000e+09 can be held exactly in a float, so it prints as 3000000000.000, right-aligned in
    // 16 columns.
    bytes.replace(at, 12, "   3.000e+09");
    vt::write_file(h.data("A_stat.dat"), bytes);
    const vt::run_result r = h.report(desc);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("bob     3000000000.000\n"), std::string::npos) << r.out;
}

TEST(UsageReport, ListingFileIsCompleteAndNotOverwritten)
{
    usage_home h;
    const std::string desc = h.desc("r.desc", "select\nuser: \"*\"\nbody\nuser: 1:0:8\n");
    char buf[4096];
    const std::string old = getcwd(buf, sizeof buf) ? buf : "/";
    // The runs inherit this directory, and the listings are created in it. All three finish before
    // the old directory is restored, and their results are checked afterwards.
    ASSERT_EQ(chdir(h.home().path().c_str()), 0);
    const vt::run_result first = h.run({"report", "/desc_file=\"" + desc + "\"", "/output"});
    const vt::run_result second = h.run({"report", "/desc_file=\"" + desc + "\"", "/output"});
    // "./" and 254 letters make 256 characters, the longest name taken. This home has records to
    // report, so the listing is really created under that name.
    const std::string name256 = "./" + std::string(254, 'y');
    const vt::run_result fits = h.run({"report", "/desc_file=\"" + desc + "\"", "/output=\"" + name256 + "\""});
    ASSERT_EQ(chdir(old.c_str()), 0);
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_NE(first.err.find("A_digest.lis"), std::string::npos) << first.err;
    // Both reads of the listing happen after the second run, so the contents show that the first
    // listing was complete and that the second run neither replaced it nor added to it.
    EXPECT_EQ(vt::read_file(h.home().file("A_digest.lis")), "alice   \nbob     \ncarol   \n");
    EXPECT_EQ(second.status, 4) << second.err;
    EXPECT_EQ(vt::read_file(h.home().file("A_digest.lis")), "alice   \nbob     \ncarol   \n");
    EXPECT_EQ(fits.status, 1) << fits.err;
    EXPECT_TRUE(vt::file_exists(h.home().file(name256)));
}

}  // namespace

namespace {

// One record of each job type, every text field full, each map row 1 and
// each counter a value of its own.
std::vector<statistics_record> every_type()
{
    std::vector<statistics_record> records;
    int n = 0;
    // The position in this string becomes n and sets the hundreds of all counters: 0 for G, 1 for
    // B, up to 7 for W. Changing the order changes every expected figure in every_sum.
    for (char type : std::string("GBISODPW")) {
        statistics_record r = vt::stat_record(type, "", "", "");
        const std::string t(1, type);
        vt::fill_to_width(r.node, "n" + t);
        vt::fill_to_width(r.user, "u" + t);
        vt::fill_to_width(r.project, "p" + t);
        vt::fill_to_width(r.full_name, "f" + t);
        // The group number comes from the distance to user_grp1, so the five fields must follow
        // one another in the record and have the same size. user_grp3 lies two fields further on
        // and gets "ug3" followed by the job type.
        for (auto* g : {&r.user_grp1, &r.user_grp2, &r.user_grp3, &r.user_grp4, &r.user_grp5})
            vt::fill_to_width(*g, "ug" + std::to_string(g - &r.user_grp1 + 1) + t);
        for (auto* g : {&r.proj_grp1, &r.proj_grp2, &r.proj_grp3, &r.proj_grp4, &r.proj_grp5})
            vt::fill_to_width(*g, "pg" + std::to_string(g - &r.proj_grp1 + 1) + t);
        vt::fill_to_width(r.user_description, "ud" + t);
        vt::fill_to_width(r.proj_description, "pd" + t);
        vt::fill_to_width(r.user_cost_center, "uc" + t);
        vt::fill_to_width(r.proj_cost_center, "pc" + t);
        vt::fill_to_width(r.storage_group, "sg" + t);
        // The uids start just above the 16-bit range. For S, where n is 3, the uid is 65539, and a
        // shortened one would print as 3.
        r.uid = 65536 + static_cast<std::uint32_t>(n);
        r.gid = 100 + static_cast<std::uint32_t>(n);
        // Row 1 leads to "fast", "editors", "DAY" and "pts/1" in the maps that report_home writes.
        r.queue_row = r.package_row = r.shift_row = r.terminal_row = 1;
        // A figure tells its record and slot: 206.25 is slot 6 of the interactive record. This
        // holds while there are no more than 100 slots. The quarter is exact in a float, so the
        // sums can be compared as text.
        for (int k = 0; k < VELOR_COUNTER_SLOTS; ++k) r.counters[k] = static_cast<float>(n * 100 + k) + 0.25f;
        records.push_back(r);
        ++n;
    }
    return records;
}

// What each field word gives for a record: its field, a map name at row 1
// (the report home's maps), or nothing for the types it does not concern.
struct field_value {
    const char* word;
    // The lambdas capture nothing and so convert to plain function pointers. Each one gets the
    // whole record because the answer may depend on the job type.
    std::string (*of)(const statistics_record&);
};

// The two database job types have no queue, and the database name is expected for both under
// or_base as well as qsl_base, which the scanner reads as the same keyword.
bool database(char type) { return type == 'O' || type == 'D'; }

const field_value field_values[] = {
    {"node", [](const statistics_record& r) { return std::string(r.node); }},
    {"user", [](const statistics_record& r) { return std::string(r.user); }},
    {"project", [](const statistics_record& r) { return std::string(r.project); }},
    {"user_group1", [](const statistics_record& r) { return std::string(r.user_grp1); }},
    {"user_group2", [](const statistics_record& r) { return std::string(r.user_grp2); }},
    {"user_group3", [](const statistics_record& r) { return std::string(r.user_grp3); }},
    {"user_group4", [](const statistics_record& r) { return std::string(r.user_grp4); }},
    {"user_group5", [](const statistics_record& r) { return std::string(r.user_grp5); }},
    {"project_group1", [](const statistics_record& r) { return std::string(r.proj_grp1); }},
    {"project_group2", [](const statistics_record& r) { return std::string(r.proj_grp2); }},
    {"project_group3", [](const statistics_record& r) { return std::string(r.proj_grp3); }},
    {"project_group4", [](const statistics_record& r) { return std::string(r.proj_grp4); }},
    {"project_group5", [](const statistics_record& r) { return std::string(r.proj_grp5); }},
    {"user_description", [](const statistics_record& r) { return std::string(r.user_description); }},
    {"project_description", [](const statistics_record& r) { return std::string(r.proj_description); }},
    {"shift", [](const statistics_record&) { return std::string("DAY"); }},
    {"u_gos", [](const statistics_record& r) { return std::string(r.full_name); }},
    {"user_cost_center", [](const statistics_record& r) { return std::string(r.user_cost_center); }},
    {"project_cost_center", [](const statistics_record& r) { return std::string(r.proj_cost_center); }},
    {"uid", [](const statistics_record& r) { return std::to_string(r.uid); }},
    {"gid", [](const statistics_record& r) { return std::to_string(r.gid); }},
    {"queue", [](const statistics_record& r) { return std::string(database(r.type) ? "" : "fast"); }},
    {"terminal", [](const statistics_record&) { return std::string("pts/1"); }},
    {"packagename", [](const statistics_record& r) { return std::string(r.type == 'O' ? "" : "editors"); }},
    {"storage_group", [](const statistics_record& r) { return std::string(r.type == 'W' ? r.storage_group : ""); }},
    {"or_user", [](const statistics_record& r) { return std::string(r.type == 'O' ? "scott" : ""); }},
    {"qsl_base", [](const statistics_record& r) { return std::string(database(r.type) ? "sales" : ""); }},
    {"or_base", [](const statistics_record& r) { return std::string(database(r.type) ? "sales" : ""); }},
    {"qsl_user", [](const statistics_record& r) { return std::string(r.type == 'D' ? r.user : ""); }},
};

// Per record, in the order of the users (B D G I O P S W): the 58
// statistics, then the 58 charges; the package record counts only when
// its job type is named.
const char* const every_sum[] = {
    R"(101.250 100.250 102.250 103.250 104.250 105.250 106.250 107.250 108.250 109.250 110.250 111.250 112.250 114.250 115.250 122.250 123.250 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 213.500 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 20.25" "$ 60.15" "$ 102.25" "$ 103.25" "$ 104.25" "$ 105.25" "$ 212.50" "$ 214.50" "$ 21.65" "$ 109.25" "$ 55.12" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 427.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000)",
    R"(0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 500.250 501.250 502.250 503.250 504.250 505.250 506.250 507.250 508.250 509.250 510.250 511.250 512.250 513.250 514.250 515.250 516.250 517.250 518.250 519.250 520.250 521.250 522.250 523.250 "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 0.00" 500.250 501.250 1004.500 1006.500 100.850 101.050 101.250 101.450 101.650 101.850 102.050 102.250 102.450 102.650 102.850 103.050 103.250 103.450 103.650 103.850 104.050 104.250 104.450 104.650)",
    R"(1.250 0.250 2.250 3.250 4.250 5.250 6.250 7.250 8.250 9.250 10.250 11.250 12.250 14.250 15.250 22.250 23.250 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 13.500 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 0.25" "$ 0.15" "$ 2.25" "$ 3.25" "$ 4.25" "$ 5.25" "$ 12.50" "$ 14.50" "$ 1.65" "$ 9.25" "$ 5.12" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 27.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000)",
    R"(201.250 200.250 202.250 203.250 204.250 205.250 206.250 207.250 208.250 209.250 210.250 211.250 212.250 214.250 215.250 222.250 223.250 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 413.500 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 40.25" "$ 120.15" "$ 202.25" "$ 203.25" "$ 204.25" "$ 205.25" "$ 412.50" "$ 414.50" "$ 41.65" "$ 209.25" "$ 105.12" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 827.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000)",
    R"(0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 400.250 401.250 402.250 403.250 404.250 405.250 406.250 407.250 408.250 409.250 410.250 411.250 412.250 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" 400.250 802.500 402.250 80.650 80.850 405.250 81.250 81.450 81.650 0.000 0.000 0.000 0.000 "$ 0.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000)",
    R"(0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 600.250 601.250 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 480.20" "$ 0.00" "$ 0.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 0.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000)",
    R"(0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 0.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000)",
    R"(0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 700.250 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 8.75" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 0.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000)",
};
const char* const package_named =
    R"(301.250 300.250 302.250 303.250 304.250 305.250 306.250 307.250 308.250 309.250 310.250 311.250 312.250 314.250 315.250 322.250 323.250 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 613.500 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" "$ 0.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "$ 0.00" 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000)";

}  // namespace

// Each field word selects and prints the value of its record field, for
// records of every job type.
TEST(UsageReport, EveryFieldSelectsAndPrintsItsValue)
{
    std::vector<statistics_record> records = every_type();
    // The home receives the records in job-type order and the copy is sorted only afterwards, so
    // the program has to bring the lines into user order by itself.
    usage_home h(records);
    std::sort(records.begin(), records.end(),
              [](const statistics_record& a, const statistics_record& b) { return std::strcmp(a.user, b.user) < 0; });
    for (const field_value& f : field_values) {
        SCOPED_TRACE(f.word);
        const std::string w = f.word;
        // user is selected every time, because every record has a user of its own and so gets its
        // own line. Otherwise a word such as shift, with the same value everywhere, would merge
        // all records into one. The word user is not selected a second time.
        const std::string select = w == "user" ? "user: \"*\"\n" : "user: \"*\"\n" + w + ": \"*\"\n";
        const vt::run_result r =
            h.report("select\n" + select + "delimiter: \";\"\nbody\nuser: 1:0:0\n" + w + ": 1:0:0\n");
        EXPECT_EQ(r.status, 1) << r.err;
        std::string expected;
        // A line is expected even where the value is empty, so "*" has to accept an empty value as
        // well. The package record is included too: without its job type named, only its sums are
        // missing, not its line.
        for (const statistics_record& rec : records) expected += std::string(rec.user) + ";" + f.of(rec) + "\n";
        EXPECT_EQ(r.out, expected);
    }
    // qsl_inst has no value in a statistics record: it cannot select.
    const vt::run_result inst = h.report("select\nqsl_inst: \"*\"\nbody\nuser: 1:0:0\nqsl_inst: 1:0:0\n");
    EXPECT_EQ(inst.status, 2);
    EXPECT_NE(inst.err.find("INVSELTYPE"), std::string::npos) << inst.err;
    // In the body qsl_inst is allowed and prints as four blanks. The bar makes these blanks
    // visible, and there is one line for each of the eight users.
    const vt::run_result listed = h.report("select\nuser: \"*\"\nbody\nqsl_inst: 1:0:4\ntext = \"|\": 1:4:1\n");
    EXPECT_EQ(listed.out, "    |\n    |\n    |\n    |\n    |\n    |\n    |\n    |\n") << listed.err;
}

// Every statistic and charge word, without job-type words and with all
// eight, in one delimited line per record.
TEST(UsageReport, EveryStatisticAndChargeSumsItsSlots)
{
    usage_home h(every_type());
    // The body follows the numeric order of the codes, statistics first and then charges, so the
    // columns of every_sum must be in that order.
    std::string body;
    for (int code = rpt_field::first_statistic; code <= rpt_field::last_statistic; ++code)
        body += rpt_part_name(static_cast<std::int16_t>(code)) + ": 1:0:0\n";
    for (int code = rpt_field::first_charge; code <= rpt_field::last_charge; ++code)
        body += rpt_part_name(static_cast<std::int16_t>(code)) + ": 1:0:0\n";
    std::string expected;
    // In the first line, batch, slot 1 is 101.250 and its charge $ 20.25, a rate of 0.2. Slots 6
    // and 7 are charged at 2 each, 212.50 and 214.50, and the charge for tcpu is their sum,
    // 427.00.
    for (const char* line : every_sum) expected += std::string(line) + "\n";
    // The delimiter is a space, which every charge in dollars contains after its sign; those
    // values are therefore quoted in every_sum, while the plain figures are not.
    const vt::run_result plain = h.report("select\nuser: \"*\"\ndelimiter: \" \"\nbody\n" + body);
    EXPECT_EQ(plain.status, 1) << plain.err;
    EXPECT_EQ(plain.out, expected);
    // Naming all eight job types changes only the package line, since the other seven are already
    // counted when none is named.
    const vt::run_result all = h.report(
        "select\nuser: \"*\"\nbackground\nbatch\ninteractive\npackage\nprint\nstorage\noracle\nqsl\n"
        "delimiter: \" \"\nbody\n" +
        body);
    EXPECT_EQ(all.status, 1) << all.err;
    // Index 6 is the package record in user order and must change if the lines of every_sum are
    // rearranged. Its line is the only one made up entirely of zeros, so the search finds the
    // right place.
    const std::string package_line = std::string(every_sum[6]) + "\n";
    expected.replace(expected.find(package_line), package_line.size(), std::string(package_named) + "\n");
    EXPECT_EQ(all.out, expected);
}
