// Conversion of Oracle (record versions 1 and 2) and QSL accounting files,
// from fixture files made by a small generator in the collectors' layout
// (big-endian words, NUL-terminated texts).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#include "dbacct_convert.h"
#include "format_messages.h"
#include "support.h"
#include "velor/env.h"
#include "velor/setup.h"

namespace {

// Returning false leaves the name unset, so the user in the output has to come from the record's
// own text and not from the host's accounts.
bool no_user(std::int32_t, std::string*) { return false; }
// Only gid 10 has a name, and the record builders use that gid. This keeps "staff" in the expected
// output whatever groups the host defines.
bool group_of(std::int32_t gid, std::string* name)
{
    if (gid == 10) {
        *name = "staff";
        return true;
    }
    return false;
}
bool no_terminal(std::uint32_t, std::string*) { return false; }
constexpr format_name_lookups fixed_names{no_user, group_of, no_terminal};

// S0 is T0 written as a UTC stamp; the two must be changed together, since every builder puts T0
// in the record and the tests expect S0 in front of each line.
constexpr std::uint32_t T0 = 1700000000;  // 2023-11-14 22:13:20 UTC
const std::string S0 = "20231114221320";

// One record of the collectors' layout.
struct raw_record {
    std::string b;
    explicit raw_record(std::size_t length) : b(length, '\0') {}
    raw_record& word(std::size_t off, std::uint32_t v)
    {
        // The highest byte goes first whatever the host's own order: 0x01020304 is stored as 01 02
        // 03 04.
        for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
        return *this;
    }
    raw_record& byte(std::size_t off, int v)
    {
        b[off] = static_cast<char>(v);
        return *this;
    }
    raw_record& text(std::size_t off, const std::string& s)
    {
        b.replace(off, s.size(), s);
        return *this;
    }
    // A text field of room bytes: s, then NULs to the end of the room.
    raw_record& field(std::size_t off, std::size_t room, const std::string& s)
    {
        b.replace(off, room, std::string(room, '\0'));
        return text(off, s);
    }
};

// The three words common to all the layouts: time, type and version. Type and version together
// tell the formats apart, as version 1 is used by both QSL and the older Oracle records.
raw_record head(std::size_t length, std::uint32_t type, std::uint32_t version)
{
    raw_record r(length);
    r.word(0, T0).word(4, type).word(8, version);
    return r;
}

// The defaults appear in the output as uid 100, gid 10, joe, staff, db1, pts/1, 77 and P1.
// Counters stay zero, and kind is the byte that decides the record code.
raw_record qsl(int kind, std::uint32_t type = 20)
{
    raw_record r = head(DBACCT_QSL_LEN, type, 1);
    r.byte(12, kind)
        .text(13, "joe")
        .text(79, "pts/1")
        .text(100, "db1")
        .word(144, 100)
        .word(148, 10)
        .word(152, 77)
        .text(285, "P1");
    return r;
}

raw_record oracle(int kind, std::uint32_t type = 10)
{
    raw_record r = head(DBACCT_ORACLE_LEN, type, 2);
    r.byte(12, kind)
        .text(13, "joe")
        .text(29, "pts/2")
        .word(40, 4242)
        .word(44, 100)
        .word(48, 10)
        .text(52, "ORCL")
        .text(62, "scott")
        .text(247, "P1");
    return r;
}

// This layout has no kind byte, so its texts begin at offset 12, one earlier than in version 2. It
// also sets neither the 4242 nor the P1 that oracle() does.
raw_record oracle_v1(std::uint32_t type = 10)
{
    raw_record r = head(DBACCT_ORACLE_V1_LEN, type, 1);
    r.text(12, "joe").text(28, "pts/2").word(44, 100).word(48, 10).text(52, "ORCL").text(62, "scott");
    return r;
}

enum class which { qsl, oracle, oracle_v1 };

struct child_args {
    const vt::temp_home* home;
    which w;
};

// Runs in the child started by convert(). Results go back through files in the home, as a status
// code may not fit in an exit status; exit values 10 and 11 mark a failed preparation, so they
// aren't mistaken for a result of the conversion.
int convert_child(void* p)
{
    auto* a = static_cast<child_args*>(p);
    setenv("VELOR_HOME", a->home->path().c_str(), 1);
    // The message facility has to be established before a converter runs, because the tests look
    // for message texts on standard error.
    if (morvg_establish_facility(&format_messages) != VELOR_ER_NORMAL) return 10;
    std::string in_name = a->home->file("in.db");
    int in = open(in_name.c_str(), O_RDONLY);
    FILE* out = std::fopen(a->home->file("out").c_str(), "w");
    if (in < 0 || !out) return 11;
    status_code st = a->w == which::qsl      ? format_proc_qslacct_with(in, in_name.c_str(), out, fixed_names)
                     : a->w == which::oracle ? format_proc_dboacct_with(in, in_name.c_str(), out, fixed_names)
                                             : format_proc_dboacct_v1_with(in, in_name.c_str(), out, fixed_names);
    // Closing the file flushes it, so the parent finds the complete output when it reads it after
    // the child has ended.
    std::fclose(out);
    close(in);
    FILE* s = std::fopen(a->home->file("status").c_str(), "w");
    std::fprintf(s, "%u", st);
    std::fclose(s);
    return 0;
}

struct conversion {
    status_code status = 0;
    std::string out, err;
};

// Writes the records back to back, converts them in a child and collects status, output and
// messages. cut_at counts bytes from the start of the whole file, not of the last record, and
// leaves a file that ends inside a record.
conversion convert(which w, const std::vector<raw_record>& recs, std::size_t cut_at = std::string::npos)
{
    vt::temp_home home;
    std::string all;
    for (const auto& r : recs) all += r.b;
    if (cut_at != std::string::npos) all.resize(cut_at);
    vt::write_file(home.file("in.db"), all);
    child_args a{&home, w};
    vt::run_result r = vt::in_child(convert_child, &a);
    EXPECT_EQ(r.status, 0) << r.err;
    conversion c;
    c.status = static_cast<status_code>(std::strtoul(vt::read_file(home.file("status")).c_str(), nullptr, 10));
    c.out = vt::read_file(home.file("out"));
    c.err = r.err;
    return c;
}

// Builds the output form of a list of fields: a three-digit byte count, then the text. "joe"
// becomes 003joe and an empty text 000; a two-byte character counts as two.
std::string fields(std::initializer_list<std::string> texts)
{
    std::string s;
    char len[8];
    for (const auto& t : texts) {
        std::snprintf(len, sizeof len, "%03zu", t.size());
        s += len + t;
    }
    return s;
}

TEST(QslConvert, RecordWithCountersByteForByte)
{
    raw_record r = qsl(58);
    // The second word is written as unsigned but must come out as -2, so the converter has to read
    // it as signed.
    r.word(424, 1).word(428, static_cast<std::uint32_t>(-2));
    r.word(432, 2).word(436, 500000);       // 2.50 seconds
    r.word(440, 4294967295u).word(444, 0);  // no value
    for (int i = 0; i < 8; ++i) r.word(448 + 4 * i, 5 + i);
    // These two words lie between the eighth and ninth of the plain counters. The expected output
    // runs from 5 to 24 without a break, so a 999 in it would mean the gap had been read as data.
    r.word(480, 999).word(484, 999);  // not written
    for (int i = 0; i < 12; ++i) r.word(488 + 4 * i, 13 + i);
    conversion c = convert(which::qsl, {r});
    EXPECT_EQ(c.status, FRMT_ER_NORMAL) << c.err;
    std::string want =
        S0 + "Vh" + fields({"100", "10", "joe", "staff", "db1", "pts/1", "77", "P1", "1", "-2", "2.50", "0.00"});
    for (int i = 5; i <= 24; ++i) want += fields({std::to_string(i)});
    EXPECT_EQ(c.out, want + "\n");

    // The same "no value" in the first time counter is written in full.
    r.word(432, 4294967295u).word(436, 0);
    c = convert(which::qsl, {r});
    EXPECT_NE(c.out.find(fields({"-2", "4294967296.00", "0.00"})), std::string::npos) << c.out;
}

TEST(QslConvert, DefaultsAndKindsWithoutCounters)
{
    raw_record r = qsl(57);
    // An empty or "?" user becomes UNKNOWN, an empty database DEFAULT and an empty terminal
    // BACKGROUND, while the last text may stay empty. A terminal of "?" is kept as it is in QSL
    // records, which the second record shows.
    r.field(13, 66, "?").field(79, 21, "").field(100, 44, "").field(285, 139, "");
    raw_record q = qsl(57);
    q.field(79, 21, "?");
    conversion c = convert(which::qsl, {r, q});
    EXPECT_EQ(c.out, S0 + "Vf" + fields({"100", "10", "UNKNOWN", "staff", "DEFAULT", "BACKGROUND", "77", ""}) + "\n" +
                         S0 + "Vf" + fields({"100", "10", "joe", "staff", "db1", "?", "77", "P1"}) + "\n");
}

TEST(QslConvert, SkippedTypesAndAnUnknownTypeStops)
{
    // Type 20 is converted, 21 and 22 are passed over, and 23 ends the run, so the last record is
    // never written although it is valid. Kind 57 gives code Vf and kind 61 gives Vk.
    conversion c = convert(which::qsl, {qsl(57, 20), qsl(57, 21), qsl(57, 22), qsl(61, 20), qsl(57, 23), qsl(57, 20)});
    EXPECT_EQ(c.status, FRMT_ER_UNKDBTYPE);
    EXPECT_NE(c.err.find("Unknown database type - 23"), std::string::npos) << c.err;
    ASSERT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 2);
    EXPECT_EQ(c.out.substr(14, 2), "Vf");
    // From the newline, one step reaches the second line and 14 more pass its stamp.
    EXPECT_EQ(c.out.substr(c.out.find('\n') + 15, 2), "Vk");
}

TEST(OracleConvert, KindsAndCounters)
{
    raw_record q = oracle(42);
    for (int i = 0; i < 13; ++i) q.word(356 + 4 * i, 100 + i);
    // The second and sixth counters are times in hundredths of a second, at 356 + 4 and 356 + 20:
    // 12345 is written as 123.45 and 7 as 0.07. The others are written as they are.
    q.word(360, 12345).word(376, 7);
    std::string counters =
        fields({"100", "123.45", "102", "103", "104", "0.07", "106", "107", "108", "109", "110", "111", "112"});
    // Kind 40 gives Vo without counters and kind 42 gives Vq with them. The records of types 11
    // and 12 are skipped without changing the status; had they been converted, lines with kind
    // 41's code Vn would appear.
    conversion c = convert(which::oracle, {oracle(40), q, oracle(41, 11), oracle(41, 12)});
    EXPECT_EQ(c.status, FRMT_ER_NORMAL) << c.err;
    std::string common = fields({"100", "10", "joe", "staff", "scott", "ORCL", "pts/2", "4242", "P1"});
    EXPECT_EQ(c.out, S0 + "Vo" + common + "\n" + S0 + "Vq" + common + counters + "\n");
}

TEST(OracleConvert, Defaults)
{
    raw_record r = oracle(41);
    // Unlike in QSL records, a terminal of "?" is replaced by BACKGROUND here. The database and
    // the database user both fall back to DEFAULT.
    r.field(13, 16, "").field(29, 11, "?").field(52, 10, "").field(62, 185, "?").field(247, 109, "");
    conversion c = convert(which::oracle, {r});
    EXPECT_EQ(
        c.out,
        S0 + "Vn" + fields({"100", "10", "UNKNOWN", "staff", "DEFAULT", "DEFAULT", "BACKGROUND", "4242", ""}) + "\n");
}

TEST(OracleConvert, RawTextsKeepOnlyPrintableUtf8)
{
    raw_record r = oracle(40);
    // Escape, DEL and a byte that isn't valid UTF-8 each become "?", while the two-byte é is kept.
    // C2 9B is valid UTF-8 but encodes a control character, so both bytes together become one "?".
    // The literal is split before the 1 because the hex escape would otherwise take it in as a
    // digit.
    r.field(13, 16, "j\x1b[2Jo")
        .field(29, 11, "pts\xff")
        .field(52, 10, "db\xc3\xa9")
        .field(62, 185, "s\x7f")
        .field(247, 109,
               "P\xc2\x9b"
               "1");
    conversion c = convert(which::oracle, {r});
    EXPECT_EQ(c.out,
              S0 + "Vo" + fields({"100", "10", "j?[2Jo", "staff", "s?", "db\xc3\xa9", "pts?", "4242", "P?1"}) + "\n");
}

TEST(OracleConvert, UnterminatedTextsStopAtTheirRoom)
{
    raw_record r = oracle(40);
    // With no NUL in the field, a reader looking only for a terminator would run on into the next
    // text and add pts/2 to the user, or scott to the database.
    r.text(13, "abcdefghijklmnop");  // fills all 16 bytes up to the terminal
    r.text(52, "0123456789");        // fills all 10 bytes up to the database user
    conversion c = convert(which::oracle, {r});
    EXPECT_EQ(c.out,
              S0 + "Vo" +
                  fields({"100", "10", "abcdefghijklmnop", "staff", "scott", "0123456789", "pts/2", "4242", "P1"}) +
                  "\n");
}

TEST(OracleConvert, RecordCutShortIsReportedAndNotConverted)
{
    // The second record has 100 of its 408 bytes. The first must still be written as a complete
    // line, nothing of the second may appear, and the message must give the file and both lengths.
    conversion c = convert(which::oracle, {oracle(40), oracle(40)}, DBACCT_ORACLE_LEN + 100);
    EXPECT_EQ(c.status, FRMT_ER_SHORTREC);
    EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 1);
    EXPECT_EQ(c.out.back(), '\n');
    EXPECT_NE(c.err.find("in.db"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("100 of 408"), std::string::npos) << c.err;
}

TEST(OracleConvert, BigEndianWhateverTheHost)
{
    raw_record r = oracle(40);
    // Read in little-endian order the first value would be 67305985 and not 16909060. The second
    // shows that this word is signed: 0xfffffffe is -2.
    r.word(44, 0x01020304).word(40, 0xfffffffe);
    conversion c = convert(which::oracle, {r});
    EXPECT_NE(c.out.find(fields({"16909060", "10"})), std::string::npos) << c.out;
    EXPECT_NE(c.out.find(fields({"pts/2", "-2"})), std::string::npos) << c.out;
}

TEST(OracleVersion1Convert, AlwaysVoWithCountersAndUnsupportedTypesStop)
{
    raw_record r = oracle_v1();
    // The counters start at 260 in this layout and follow the terminal directly in the output. As
    // in version 2 the second and sixth are hundredths, so the 5 stored in the sixth place is
    // written as 0.05.
    for (int i = 0; i < 13; ++i) r.word(260 + 4 * i, i);
    r.word(264, 12345);
    // Type 11 is skipped and type 30 stops the run before the last record, leaving one line. Type
    // 30 has its own status, distinct from the unknown type 77 tested below.
    conversion c = convert(which::oracle_v1, {r, oracle_v1(11), oracle_v1(30), oracle_v1()});
    EXPECT_EQ(c.status, FRMT_ER_USUPPDBTYPE);
    EXPECT_NE(c.err.find("30"), std::string::npos) << c.err;
    EXPECT_EQ(c.out, S0 + "Vo" +
                         fields({"100", "10", "joe",  "staff", "scott", "ORCL", "pts/2", "0",  "123.45", "2",
                                 "3",   "4",  "0.05", "6",     "7",     "8",    "9",     "10", "11",     "12"}) +
                         "\n");

    c = convert(which::oracle_v1, {oracle_v1(77)});
    EXPECT_EQ(c.status, FRMT_ER_UNKDBTYPE);
    EXPECT_EQ(c.out, "");
}

// FORMAT /TYPE=DBACCT chooses the converter from the first record's head.
struct DbacctProgram : ::testing::Test {
    vt::temp_home home;
    void SetUp() override
    {
        vt::point_data_at(home.data());
        ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
    }
    // Hides the free convert() inside this fixture: here the records go through the whole program,
    // which must find the layout by itself. /zero clears the table on each run, so a test sees
    // only the lines of its latest call.
    vt::run_result convert(const std::vector<raw_record>& recs)
    {
        std::string path = home.file("db.acct");
        std::string all;
        for (const auto& r : recs) all += r.b;
        vt::write_file(path, all);
        return vt::run(vt::build_bin("A_convert"), {"format", "/type=dbacct", "/zero", "\"" + path + "\""}, home.env());
    }
};

TEST_F(DbacctProgram, EachFormatReachesItsConverter)
{
    raw_record q = qsl(57);
    // The program uses the host's real name lookups, not fixed_names, so the ids are set to 0,
    // which the host can name. The group becomes root, yet the user stays joe, as the record's own
    // text is preferred.
    q.word(144, 0).word(148, 0);
    vt::run_result r = convert({q});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(vt::read_file(home.data() + "/A_dbstat.sys"),
              S0 + "Vf" + fields({"0", "0", "joe", "root", "db1", "pts/1", "77", "P1"}) + "\n");

    raw_record o = oracle(40);
    o.word(48, 0);
    raw_record o1 = oracle_v1();
    o1.word(48, 0);
    // Both versions give code Vo and share these five fields, so one set of checks serves them.
    // Only the version word in the head tells the program which layout to read.
    for (const raw_record& rec : {o, o1}) {
        r = convert({rec});
        EXPECT_EQ(r.status, 1) << r.err;
        std::string out = vt::read_file(home.data() + "/A_dbstat.sys");
        EXPECT_EQ(out.substr(0, 16), S0 + "Vo");
        EXPECT_NE(out.find(fields({"joe", "root", "scott", "ORCL", "pts/2"})), std::string::npos) << out;
    }

    // A record cut short is reported through the program too.
    raw_record cut = oracle(40);
    // The complete record in front lets the program choose the converter from a valid head; the
    // shortage is met only at the second record.
    cut.b.resize(200);
    r = convert({o, cut});
    EXPECT_NE(r.status, 1);
    EXPECT_NE(r.err.find("not converted"), std::string::npos) << r.err;
}

}  // namespace
