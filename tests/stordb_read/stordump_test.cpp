/*
 * Drives the A_stordump program as a separate process and compares its output, error text and exit
 * status with literal expectations. Record builders lay out 944-byte records field by field, the
 * StorDump fixture writes them to one file in a temporary home, and each test then runs the
 * program on that file with different mode words. Most expectations spell out whole lines, so a
 * changed blank, count or decimal shows up as a failure. The node name in the feed lines is taken
 * from the running machine, and the times are derived from one fixed base time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "support.h"

namespace {

// One 944-byte record, built from the layout of the collector's file.
class raw_record {
public:
    // Starting from all zero bytes gives each text area its terminating NUL, as long as the text
    // put there is shorter than the area.
    raw_record(std::int32_t time, std::int32_t type) : bytes_(944, '\0')
    {
        i32(0, time);
        i32(4, type);
    }
    raw_record& i32(std::size_t at, std::int32_t v) { return put(at, &v, 4); }
    raw_record& f32(std::size_t at, float v) { return put(at, &v, 4); }
    raw_record& text(std::size_t at, const std::string& s) { return put(at, s.data(), s.size()); }
    const std::string& bytes() const { return bytes_; }

private:
    // Copies raw bytes in the machine's own byte order and without a bounds check, so at + n must
    // stay within 944. Returning the record lets the builders chain their puts.
    raw_record& put(std::size_t at, const void* p, std::size_t n)
    {
        std::memcpy(bytes_.data() + at, p, n);
        return *this;
    }
    std::string bytes_;
};

// Stores each of the three numbers twice: as decimal text at 166, 421 and 676, and as binary at
// 932, 936 and 940. Tests for unconverted values rely on the two copies being separate, since the
// program's warning prints both.
raw_record segment(std::int32_t time, const std::string& base, const std::string& user, const std::string& seg,
                   const std::string& ts, float bytes, float blocks, std::int32_t extents)
{
    raw_record r(time, 13);
    r.text(12, base).text(22, user).text(53, seg).text(135, ts);
    r.text(166, std::to_string(static_cast<long long>(bytes)));
    r.text(421, std::to_string(static_cast<long long>(blocks)));
    r.text(676, std::to_string(extents));
    r.f32(932, bytes).f32(936, blocks).i32(940, extents);
    return r;
}

// The text copies of the two numbers are deliberately unreadable words. A normal run must
// therefore print the binary values at 600 and 604, and the words appear only in a warning line.
raw_record datafile(std::int32_t time, const std::string& base, const std::string& ts, float bytes, float blocks)
{
    raw_record r(time, 17);
    r.text(12, base).text(22, ts).text(87, "bytes?").text(342, "blocks?");
    r.f32(600, bytes).f32(604, blocks);
    return r;
}

// Fills twelve consecutive integers from offset 236, so entry i sits at 236 + 4 * i and the last
// one at 280. Code and state land at 240 and 244. The -5 at 268 appears in none of the expected
// lines, which shows that the field is not printed.
raw_record qsl(std::int32_t time, std::int32_t code, std::int32_t state)
{
    raw_record r(time, 23);
    r.text(12, "inst1").text(33, "SAMPLE").text(105, "TS1");
    const std::int32_t numbers[] = {2, code, state, 1000, 990, 100, 890, 120, -5, 32, 16, 1};
    for (std::size_t i = 0; i < std::size(numbers); ++i) r.i32(236 + 4 * i, numbers[i]);
    return r;
}

constexpr std::int32_t T0 = 1700000000;  // 14-Nov-2023 22:13:20 UTC
// The same moment as T0 in the form of the feed lines. Records at T0 + 60 and T0 + 120 are
// expected as 22:14:20 and 22:15:20.
const std::string D = "20231114", T = "22:13:20";

// Host name up to its first dot; a name without a dot is returned whole, because substr accepts
// npos as a length. One byte of the zeroed buffer is held back so that the text ends in NUL even
// if the name fills the rest.
std::string node_name()
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string n = host;
    return n.substr(0, n.find('.'));
}

// A report line: texts at their columns on blanks.
std::string columns(const std::vector<std::pair<std::size_t, std::string>>& texts)
{
    // Entries must come in rising column order, because the line is cut right after each text.
    // With "Date-Time" at 0 and "Server" at 23, 14 blanks take the line from 9 to 23 characters,
    // and it then ends at 29 with no trailing blanks.
    std::string line;
    for (const auto& [col, text] : texts) {
        if (line.size() < col) line.append(col - line.size(), ' ');
        line.replace(col, text.size(), text);
        line.resize(col + text.size());
    }
    return line + "\n";
}

// Warning lines are filled with blanks to 256 characters before the newline. The text must not be
// longer than that, or the unsigned subtraction wraps to a huge count.
std::string padded(std::string s) { return s + std::string(256 - s.size(), ' ') + "\n"; }

// GoogleTest builds a new fixture object for each test, so each one starts with its own home and
// its own copy of the records.
class StorDump : public ::testing::Test {
protected:
    // Joins the records without separators and adds the tail as raw bytes, which lets a test end
    // the file in the middle of a record. The path is the same on each call, so a later write in a
    // test is meant to replace the earlier content.
    std::string write(const std::vector<raw_record>& records, const std::string& tail = "")
    {
        std::string bytes;
        for (const auto& r : records) bytes += r.bytes();
        vt::write_file(path, bytes + tail);
        return path;
    }
    vt::run_result dump(const std::vector<std::string>& args)
    {
        return vt::run(vt::build_bin("A_stordump"), args, home.env());
    }

    // Must stay declared before path, whose initializer calls home.file; members are initialized
    // in declaration order.
    vt::temp_home home;
    std::string path = home.file("mydump");
    // One record of each kind plus the unknown type 99. The two segments differ in name and time
    // but share base, user and tablespace, so they give two lines in detail and one line when
    // summed.
    std::vector<raw_record> mixed = {
        segment(T0, "PROD", "SCOTT", "EMP", "USERS", 2097152, 256, 3),
        datafile(T0, "PROD", "SYSTEM", 4194304, 512),
        segment(T0 + 60, "PROD", "SCOTT", "DEPT", "USERS", 1048576, 128, 2),
        raw_record(T0, 99),
        qsl(T0, 2, 0),
    };
};

// With no mode word the program prints the readable report. The datafile record leaves no trace in
// it, and the unknown type costs one line but not the exit status.
TEST_F(StorDump, ReportListsSegmentsAndTablespacesUnderTheirTitles)
{
    vt::run_result r = dump({write(mixed)});
    EXPECT_EQ(r.status, 0);
    // The second title stands after the invalid-record line, so it is printed when the first
    // tablespace record turns up and not at the start. Megabytes are bytes divided by 1048576 with
    // two decimals: 2097152 gives 2.00.
    const std::string expected =
        std::string(45, ' ') + "VELOR Oracle Database Storage Detail Report\n\n" +
        columns({{0, "Date-Time"},
                 {23, "Server"},
                 {34, "Username"},
                 {45, "Tablename"},
                 {70, "Tablespace"},
                 {92, "Blocks"},
                 {103, " MBytes"},
                 {116, "Extents"}}) +
        std::string(132, '-') + "\n" +
        columns({{0, "14-Nov-2023 22:13:20 "},
                 {23, "PROD"},
                 {34, "SCOTT"},
                 {45, "EMP"},
                 {70, "USERS"},
                 {92, "256"},
                 {103, "2.00"},
                 {116, "3"}}) +
        columns({{0, "14-Nov-2023 22:14:20 "},
                 {23, "PROD"},
                 {34, "SCOTT"},
                 {45, "DEPT"},
                 {70, "USERS"},
                 {92, "128"},
                 {103, "1.00"},
                 {116, "2"}}) +
        "**** INVALID DB STORAGE RECORD ****\n"
        "Date/Time             Instance              Database Tablespace Name (ID) Type Total Useable Used  Free  "
        "H Water Extent Prefetch Containers Contents         State\n" +
        std::string(79, ' ') + "Pages  Pages  Pages Pages  Mark    Size    Size\n" + std::string(170, '-') + "\n" +
        "14-Nov-2023 22:13:20  inst1                 SAMPLE   TS1                2  DMS  1000     990   100   890 "
        "    120     32       16          1 UNKNOWN          :2: Normal\n";
    EXPECT_EQ(r.out, expected);
}

// Code 1 is the SMS case: free pages and high water mark become N/A in the report and 0 in the
// feed. State 3 prints UNKNOWN although state 1 has a name, so states are matched as whole values
// and not bit by bit.
TEST_F(StorDump, QslLinesTellSmsDmsContentsAndStates)
{
    struct qsl_case {
        std::int32_t code, state;
        std::string report_tail, feed_tail;
    } cases[] = {
        {1, 1, "  N/A     N/A     32       16          1 UNKNOWN          :1: Quiesced: SHARE\n",
         "\"SMS\",08,1000,990,100,0,0,32,16,1\n"},
        {0, 1073741824, "  890     120     32       16          1 regular contents TBS creation in progress\n",
         "\"UNKNOWN\",08,1000,990,100,890,120,32,16,1\n"},
        {16, 3, "  890     120     32       16          1 temp data        UNKNOWN\n",
         "\"UNKNOWN\",08,1000,990,100,890,120,32,16,1\n"},
        {32, 8192, "  890     120     32       16          1 long field data  Restore in progress\n",
         "\"UNKNOWN\",08,1000,990,100,890,120,32,16,1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        write({qsl(T0, c.code, c.state)});
        vt::run_result r = dump({path});
        // Only the end of the report is compared, since the titles and leading columns are covered
        // by the full report test. The feed has no titles and is compared whole.
        EXPECT_EQ(r.out.substr(r.out.size() - c.report_tail.size()), c.report_tail);
        r = dump({path, "enterprise"});
        EXPECT_EQ(r.out, "PTLLY2," + D + "," + D + "," + T + "," + T + ",p,05,\"" + node_name() +
                             "\",\"inst1\",\"SAMPLE\",\"TS1\"," + c.feed_tail);
    }
}

// The two-digit number before each group equals how many names or numbers follow: 04 before four
// names, 03 before three numbers, 08 before eight. In the MV form each value is preceded by its
// own label, and a pair counts once.
TEST_F(StorDump, FeedLinesOfEachMode)
{
    const std::string N = "\"" + node_name() + "\"";
    const std::string head = D + "," + D + "," + T + "," + T;
    const std::string head2 = D + "," + D + ",22:14:20,22:14:20";
    write(mixed);
    vt::run_result r = dump({path, "enterprise"});
    EXPECT_EQ(r.status, 0);
    // The datafile record gives no line here. Megabytes carry three decimals in the feed, against
    // two in the report.
    EXPECT_EQ(r.out, "PTLLY1," + head + ",p,04,\"PROD\",\"SCOTT\",\"EMP\",\"USERS\",03,256,2.000,3\n" + "PTLLY1," +
                         head2 + ",p,04,\"PROD\",\"SCOTT\",\"DEPT\",\"USERS\",03,128,1.000,2\n" +
                         "**** INVALID DB STORAGE RECORD ****\n" + "PTLLY2," + head + ",p,05," + N +
                         ",\"inst1\",\"SAMPLE\",\"TS1\",\"DMS\",08,1000,990,100,890,120,32,16,1\n");

    r = dump({path, "MV_enterprise"});
    EXPECT_EQ(r.out, "ORCLUNST," + head + ",,05,SYSTEM_ID," + N +
                         ",OR_BASE,\"PROD\",OR_USER,\"SCOTT\",OR_SEGNAME,\"EMP\",OR_TSPACE,\"USERS\",03,"
                         "LLY101,256,LLY102,2.000,LLY103,3\n" +
                         "ORCLUNST," + head2 + ",,05,SYSTEM_ID," + N +
                         ",OR_BASE,\"PROD\",OR_USER,\"SCOTT\",OR_SEGNAME,\"DEPT\",OR_TSPACE,\"USERS\",03,"
                         "LLY101,128,LLY102,1.000,LLY103,2\n" +
                         "**** INVALID DB STORAGE RECORD ****\n" + "UQSLUNST," + head + ",,05,SYSTEM_ID," + N +
                         ",QSL_INST,\"inst1\",QSL_BASE,\"SAMPLE\",QSL_TSPACE,\"TS1\",QSL_TSTYPE,\"DMS\",08,"
                         "LLY201,1000,LLY202,990,LLY203,100,LLY204,890,LLY205,120,LLY206,32,LLY207,16,LLY208,1\n");

    // With dfile the selection turns round: segment and tablespace records are skipped silently
    // and only the datafile gives a line. Its user is the fixed word DEFAULT, 4194304 bytes become
    // 4.000, and the line ends in a comma.
    r = dump({path, "MV_enterprise", "dfile"});
    EXPECT_EQ(r.out, "ORCLDFIL," + head + ",,04,SYSTEM_ID," + N +
                         ",OR_BASE,\"PROD\",OR_USER,\"DEFAULT\",OR_TSPACE,\"SYSTEM\",02,LLY104,4.000,LLY105,512,\n"
                         "**** INVALID DB STORAGE RECORD ****\n");
}

// The summing key is base, user and tablespace, without the segment name. SCOTT's two segments add
// up to 256 + 128 = 384 blocks, 2 + 1 = 3.000 megabytes and 3 + 2 = 5 extents.
TEST_F(StorDump, AggregatePrintsQslAtOnceAndOneSummedLinePerKey)
{
    std::vector<raw_record> records = mixed;
    records.push_back(segment(T0 + 120, "PROD", "ADAMS", "EMP", "USERS", 1048576, 10, 1));
    write(records);
    const std::string head = D + "," + D + "," + T + "," + T;
    const std::string N = "\"" + node_name() + "\"";

    vt::run_result r = dump({path, "enterprise", "aggregate"});
    EXPECT_EQ(r.status, 0);
    // Sums come out after the whole file has been read, so the tablespace line precedes them. Each
    // sum carries the time of its key's first record, and keys keep the order in which they were
    // first seen: SCOTT before ADAMS.
    EXPECT_EQ(r.out, "PTLLY2," + head + ",p,05," + N +
                         ",\"inst1\",\"SAMPLE\",\"TS1\",\"DMS\",08,1000,990,100,890,120,32,16,1\n"
                         "PTLLY1," +
                         head +
                         ",p,03,\"PROD\",\"SCOTT\",\"USERS\",03,384,3.000,5\n"
                         "PTLLY1," +
                         D + "," + D + ",22:15:20,22:15:20,p,03,\"PROD\",\"ADAMS\",\"USERS\",03,10,1.000,1\n");
    // In this mode the unknown type is reported on the error stream with another text, and the
    // feed itself holds no trace of it.
    EXPECT_EQ(r.err, "Invalid record type detected\n");

    r = dump({path, "MV_enterprise", "aggregate"});
    EXPECT_NE(r.out.find("ORCLUNST," + head + ",,04,SYSTEM_ID," + N +
                         ",OR_BASE,\"PROD\",OR_USER,\"SCOTT\",OR_TSPACE,\"USERS\",03,LLY101,384,LLY102,3.000,"
                         "LLY103,5\n"),
              std::string::npos);
}

// A binary value of -1 marks a number that could not be converted. It prints as zero, and the
// warning line shows the binary value followed by its text copy for all of the record's numbers,
// including the good ones.
TEST_F(StorDump, UnconvertedValuesPrintAsZeroWithAWarningLine)
{
    raw_record bad = segment(T0, "PROD", "SCOTT", "EMP", "USERS", 1048576, -1, 3);
    // Three characters fully cover the "-1" that segment wrote at this offset.
    bad.text(421, "12x");
    write({bad});
    const std::string warning =
        padded("  ** numeric warning - blocks: -1, 12x;    bytes: 1048576, 1048576;    extents: 3, 3; **");

    vt::run_result r = dump({path, "enterprise"});
    EXPECT_EQ(r.out, "PTLLY1," + D + "," + D + "," + T + "," + T +
                         ",p,04,\"PROD\",\"SCOTT\",\"EMP\",\"USERS\",03,0,1.000,3\n" + warning);

    // The report leaves the three numbers out.
    r = dump({path});
    const std::string report_line =
        columns({{0, "14-Nov-2023 22:13:20 "}, {23, "PROD"}, {34, "SCOTT"}, {45, "EMP"}, {69, " "}, {70, "USERS"}});
    EXPECT_NE(r.out.find(report_line + warning), std::string::npos);

    // Summed, the unconverted value adds nothing to its key.
    write({bad, segment(T0, "PROD", "SCOTT", "DEPT", "USERS", 1048576, 100, 1)});
    // Only the bad number is left out of the sum: blocks are 0 + 100, while the bad record still
    // adds its megabyte and its 3 extents, giving 2.000 and 4. The warning is printed on reading,
    // ahead of the sums.
    r = dump({path, "enterprise", "aggregate"});
    EXPECT_EQ(r.out, warning + "PTLLY1," + D + "," + D + "," + T + "," + T +
                         ",p,03,\"PROD\",\"SCOTT\",\"USERS\",03,100,2.000,4\n");

    raw_record bad_df = datafile(T0, "PROD", "SYSTEM", -1, 512);
    write({bad_df});
    r = dump({path, "MV_enterprise", "dfile"});
    EXPECT_NE(r.out.find("LLY104,0.000,LLY105,512,\n" +
                         padded("  ** numeric warning - blocks: 512, blocks?;    bytes: -1, bytes?; **")),
              std::string::npos);
}

// A quote inside a name is doubled and a comma stays as it is within the quotes, so a reader of
// the feed still sees one field for each name.
TEST_F(StorDump, NamesHoldingSeparatorsStayInTheirColumn)
{
    write({segment(T0, "PROD", "O\"BRIEN", "EMP,OLD", "USERS", 1048576, 1, 1)});
    vt::run_result r = dump({path, "enterprise"});
    EXPECT_NE(r.out.find(",\"O\"\"BRIEN\",\"EMP,OLD\",\"USERS\",03,"), std::string::npos);
}

TEST_F(StorDump, TextAreasAreCutAtTheirWidth)
{
    // Areas filled to their last byte, with no NUL of their own.
    raw_record r = segment(T0, "", "", "", "", 0, 0, 0);
    // Each area ends where the next begins: 12 + 10 = 22, 22 + 31 = 53, 53 + 82 = 135 and 135 + 31
    // = 166. A reader that looked for a NUL would run on into the following area.
    r.text(12, std::string(10, 'B')).text(22, std::string(31, 'U')).text(53, std::string(82, 'S'));
    r.text(135, std::string(31, 'T'));
    write({r});
    vt::run_result out = dump({path, "enterprise"});
    EXPECT_NE(out.out.find(",\"" + std::string(10, 'B') + "\",\"" + std::string(31, 'U') + "\",\"" +
                           std::string(82, 'S') + "\",\"" + std::string(31, 'T') + "\",03,"),
              std::string::npos);
}

// The file name is accepted only in first place, and aggregate and dfile only after a mode that
// takes them. A refusal ends with status 1 and leaves standard output empty.
TEST_F(StorDump, ArgumentsOutsideTheFeedFormsGetTheUsageText)
{
    const std::string usage =
        "A_stordump: Usage - A_stordump [<filename>] [enterprise [aggregate] | MV_enterprise "
        "[aggregate | dfile]]\n";
    // The file exists and is readable, so a refusal can come only from the arguments.
    write(mixed);
    const std::vector<std::vector<std::string>> refused = {
        {"enterprise", "MV_enterprise"},
        {"dfile"},
        {"MV_enterprise", "dfile", "aggregate"},
        {"enterprise", "dfile"},
        {"aggregate"},
        {path, "aggregate"},
        {path, "other"},
        {"enterprise", path},
        {path, "MV_enterprise", "aggregate", "enterprise"},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
        vt::run_result r = dump(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usage);  // a usage error is no line of the feed
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(StorDump, FileFailuresAndTheDefaultFile)
{
    // Without a name the file of the data directory is read.
    vt::run_result r = dump({"enterprise"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(home.data() + "/A_dbstorage.sys"), std::string::npos);
    // The directory and the file name must be joined with a single slash.
    EXPECT_EQ(r.err.find("//"), std::string::npos);

    // An empty file is a valid one with no records: status 0 and not even a title.
    vt::write_file(home.data() + "/A_dbstorage.sys", "");
    r = dump({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    // A record cut short is reported and not printed; the whole ones before it are.
    write({qsl(T0, 2, 0)}, std::string(100, 'x'));
    r = dump({path, "enterprise"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, 7), "PTLLY2,");
    // The first newline is also the last character, so exactly one line was printed.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    EXPECT_EQ(r.err, "Error reading file - " + path + "\n");
}

}  // namespace
