// Formatted accounting records: codes, field encoding, and every record type
// read back field for field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "velor/accounting_record.h"
#include "velor/field_readers.h"

namespace {

// Builds accounting lines through accounting_record and the writers of the single record types,
// then checks them as raw bytes or taken apart again by parse(). A line is a 14-digit stamp, a
// two-letter code, fields that each carry a three-digit length, and a newline. parse() uses the
// library's velor_get_string, so the round-trip cases need writer and reader to agree, while the
// raw comparisons pin the bytes themselves. Number fields are measured against printf over many
// values. The remaining tests cover code selection, reuse of a buffer, cutting of names, and the
// status of stream writes.
struct parsed_line {
    std::string stamp;
    std::string code;
    std::vector<std::string> fields;
    bool ok = false;
};

// Takes a line apart with the library's field readers, the way the
// selection program reads it: one field after the other up to the newline.
parsed_line parse(const std::string& line)
{
    parsed_line p;
    // The shortest line that passes has no fields: 14 stamp digits, 2 code letters and the newline
    // make 17. Anything shorter, or without its newline, comes back with ok still false.
    if (line.size() < 17 || line.back() != '\n') return p;
    p.stamp = line.substr(0, 14);
    p.code = line.substr(14, 2);
    // Drops the 16 leading characters and the newline, so a line of 20 leaves a body of 3, which
    // is one empty field, "000". The cursor points into this string, so it must outlive the loop.
    const std::string body = line.substr(16, line.size() - 17);
    const char* cursor = body.c_str();
    while (*cursor != '\0') {
        // Room for the longest field and its terminator.
        char field[ACCREC_FIELD_MAX + 1];
        const char* next = nullptr;
        // On a reader error the fields found so far stay in the result, but ok is false. Callers
        // therefore check ok before they trust the fields.
        if (velor_get_string(field, cursor, &next) != VELOR_ER_NORMAL) return p;
        p.fields.emplace_back(field);
        cursor = next;
    }
    // Set only once the cursor has reached the end of the body through whole fields.
    p.ok = true;
    return p;
}

// A std::string, so that the expected lines below can be put together with +.
const std::string stamp = "20050905103000";

// Fills an entry the way such records lie on disk: the text is padded with NULs when short and has
// no terminator when it fills its field. The {} supplies the padding, and the min keeps memcpy
// inside the array.
velor_utmp_entry utmp(const char* user, const char* line, std::int16_t type)
{
    velor_utmp_entry e{};
    std::memcpy(e.ut_user, user, std::min(std::strlen(user), sizeof e.ut_user));
    std::memcpy(e.ut_line, line, std::min(std::strlen(line), sizeof e.ut_line));
    e.ut_type = type;
    return e;
}

}  // namespace

// These kinds are decided by number alone, so the entry pointer may be null. Several kinds share a
// code, such as 1 and 32 with "VE", and the numbers without a code of their own, here 0, 2, 5, 62
// and -1, give "VO".
TEST(AccountingRecordType, KindTable)
{
    const struct {
        std::int32_t kind;
        const char* code;
    } cases[] = {
        {1, "VE"},  {3, "VS"},  {6, "VI"},  {7, "VR"},  {20, "Vb"}, {21, "VD"}, {22, "VW"}, {23, "Ve"}, {25, "VP"},
        {32, "VE"}, {33, "VZ"}, {40, "Vo"}, {41, "Vn"}, {42, "Vq"}, {43, "Vr"}, {44, "Vl"}, {45, "Vm"}, {48, "Vt"},
        {49, "Vu"}, {50, "Vv"}, {51, "Vw"}, {52, "VB"}, {53, "VI"}, {54, "VP"}, {57, "Vf"}, {58, "Vh"}, {59, "Vi"},
        {60, "Vj"}, {61, "Vk"}, {0, "VO"},  {2, "VO"},  {5, "VO"},  {62, "VO"}, {-1, "VO"},
    };
    for (const auto& c : cases) EXPECT_STREQ(velor_get_record_type(nullptr, c.kind), c.code) << c.kind;
}

TEST(AccountingRecordType, UtmpRule)
{
    // The rows show which test wins. An unusable line name beats the type: type 2 gives "VB" for
    // "~" but "VO" for "new time". With type 7 an empty user turns a login into "VZ", while a user
    // that starts with a blank or tab gives "VO". With type 8 the user "LOGIN" gives "VO" and
    // another name "VZ".
    const struct {
        velor_utmp_entry e;
        const char* code;
    } cases[] = {
        {utmp("root", "console", 7), "VA"},
        {utmp("", "console", 7), "VZ"},
        {utmp("   ", "pts/1", 7), "VO"},
        {utmp("\tjoe", "pts/1", 7), "VO"},
        {utmp("LOGIN", "tty1", 8), "VO"},
        {utmp("joe", "tty1", 8), "VZ"},
        {utmp("reboot", "~", 2), "VB"},
        {utmp("joe", "old time", 7), "VO"},
        {utmp("joe", "new time", 2), "VO"},
        {utmp("joe", "{", 7), "VO"},
        {utmp("joe", "", 7), "VO"},
        {utmp("joe", "pts/1", 6), "VO"},
        {utmp("abcdefgh", "abcdefghijkl", 7), "VA"},  // full fields, no terminator
    };
    for (const auto& c : cases) EXPECT_STREQ(velor_get_record_type(&c.e, ACCREC_KIND_UTMP), c.code) << c.e.ut_line;
}

// The function returns a pointer to one shared buffer, so a code is good only until the next call.
TEST(AccountingRecordType, CodeBufferIsOverwritten)
{
    const char* first = velor_get_record_type(nullptr, 6);
    // The copy has to be made before the second call; afterwards first points at the text "VR".
    const std::string kept = first;
    const char* second = velor_get_record_type(nullptr, 7);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "VR");
    EXPECT_EQ(kept, "VI");
}

// Pins the exact bytes of the field methods, which return the record so that calls can be chained.
// The line has to be compared raw, because a parsed field no longer shows how its length was
// written.
TEST(AccountingRecordFields, EncodingRules)
{
    accounting_record rec(stamp, "VI");
    rec.decimal(0)
        .decimal(-5)
        .hex(-1)
        .hex(0x8803)
        .fixed(2.345, 2)
        .fixed(0.5, 0)
        .fixed(1.5, 0)
        .count(0)
        .count(1)
        .name("sh")
        .name("two words")
        .user_name("ab\tcd")
        .text("a b")
        .text(std::string("x\ny\rz\0w", 7))
        .stamp("19700101000000");
    // Read in call order: "0010" is 0, "002-5" is -5, "008ffffffff" is hex(-1) and "0048803" is
    // hex without leading zeros. 2.345 becomes "2.35" because its stored value lies slightly above
    // the half; 0.5 and 1.5 are exact halves and go to the even 0 and 2. count(0) leaves "000". In
    // the seven-byte text the newline, carriage return and NUL each become "?", so its length
    // stays 7.
    EXPECT_EQ(rec.line(), stamp +
                              "VI0010002-5008ffffffff00488030042.35"
                              "0010"
                              "0012"
                              "000"
                              "0011"
                              "002sh003two002ab003a b007x?y?z?w"
                              "01419700101000000\n");
}

// Fixed-point fields are formatted without printf but must give printf's
// bytes: halfway values round to even on the exact binary value, values a
// hair either side of a halfway point round the way printf does, and the
// sign of a negative value that rounds to zero stays.
TEST(AccountingRecordFields, FixedGivesPrintfDigits)
{
    const auto fixed_text = [](double v, int decimals) {
        accounting_record rec(stamp, "VI");
        const std::string line = rec.fixed(v, decimals).line();
        // Cuts the bare number out: 16 characters of stamp and code plus 3 of length come before
        // it, and the newline after it, 20 in all.
        return line.substr(19, line.size() - 20);
    };
    const auto printf_text = [](double v, int decimals) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        return std::string(buf);
    };
    // Halves that are exact in binary, such as 0.125 at two decimals, must go to the even digit,
    // "0.12". Others only look like halves: 1.005 is stored slightly low and gives "1.00". -0.001
    // must keep its sign as "-0.00", and the very large and very small values test the ends of the
    // range.
    std::vector<double> values = {0.0,       -0.0,   0.5,   1.5,  2.5,     0.125,        0.375,   2.345,   1.005,
                                  0.015,     -0.001, -2.5,  1e15, 4.5e15,  1e22,         1e300,   -1e300,  5e-324,
                                  0.0049999, 0.995,  9.995, 99.5, 1048576, 4294967295.0, 1.0 / 3, 2.0 / 3, 123456.785};
    for (const double h : {0.5, 1.5, 2.5, 0.125, 0.005, 0.0005}) {
        // For a half below one these are the closest doubles under and over it, where one wrong
        // bit in the rounding would change the last digit.
        values.push_back(std::nextafter(h, 0.0));
        values.push_back(std::nextafter(h, 1.0));
    }
    // Compressed tick counts over the clock rate and float memory figures,
    // the values the converter formats most.
    for (std::uint32_t m = 0; m < 0x2000; m += 7)
        for (int e = 0; e < 8; ++e) {
            // Multiplies m by 8 to the power e, since 1u << (3 * e) is 8^e. For m = 7 and e = 1
            // the count is 56, which the next line turns into 0.56. The products are whole numbers
            // that a double holds exactly.
            const double count = static_cast<double>(m) * static_cast<double>(1u << (3 * e));
            values.push_back(count / 100);
            // Rounded to float and widened again, so the value carries the error of a float, as
            // the memory figures in the records do.
            values.push_back(static_cast<float>(count * 1.37));
        }
    for (const double v : values)
        for (const int decimals : {0, 2, 3}) EXPECT_EQ(fixed_text(v, decimals), printf_text(v, decimals)) << v;
    // Infinity has no digits to produce and must come out as the same word that printf gives.
    EXPECT_EQ(fixed_text(std::numeric_limits<double>::infinity(), 2), printf_text(HUGE_VAL, 2));
}

TEST(AccountingRecordFields, LongTextIsBoundedTo999)
{
    accounting_record rec(stamp, "VE");
    // A three-digit length can say no more than 999, so the text is cut there. The second field
    // shows that the length matches what was written: were it wrong, the reader would not find
    // "next".
    rec.text(std::string(1500, 'p')).text("next");
    const parsed_line p = parse(rec.line());
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.fields.size(), 2u);
    EXPECT_EQ(p.fields[0], std::string(999, 'p'));
    EXPECT_EQ(p.fields[1], "next");
}

TEST(AccountingRecordFields, ProcessRecordOfRootWithUnknownGroup)
{
    accrec_process r;
    // Zero is a real user id and must appear as "0", not as an empty field; the raw check for
    // "0010" further down pins this.
    r.uid = 0;
    r.gid = 4711;
    r.user = "root";
    r.group = "UNKNOWN";
    r.tty = 0x8803;
    r.terminal = "pts/3";
    r.user_cpu = 0.25;
    r.system_cpu = 1.0 / 3;
    r.elapsed = 3;
    r.memory = 1234.5678f;
    r.command = "sh";
    // The flag is a signed byte, so 0x82 is -126 and is widened with its sign before it is written
    // in hex, giving "ffffff82" and not "82".
    r.flag = static_cast<std::int8_t>(0x82);
    const parsed_line p = parse(velor_process_record_line(stamp, r));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.code, "VI");
    const std::vector<std::string> want = {"0",    "4711", "root",     "UNKNOWN", "8803", "pts/3", "0.25",
                                           "0.33", "3",    "1234.568", "0",       "0",    "sh",    "ffffff82"};
    EXPECT_EQ(p.fields, want);
    const std::string line = velor_process_record_line(stamp, r);
    EXPECT_EQ(line.substr(16, 4), "0010");
    EXPECT_NE(line.find("007UNKNOWN"), std::string::npos);
    EXPECT_NE(line.find("002sh"), std::string::npos);
}

TEST(AccountingRecordFields, CommandIsCutToEightAndAtBlank)
{
    accrec_process r;
    r.command = "verylongcommand";
    // Index 12 is the command, after the ids, names, terminal, times, memory, blocks and
    // characters.
    EXPECT_EQ(parse(velor_process_record_line(stamp, r)).fields[12], "verylong");
    r.command = "a b";
    EXPECT_EQ(parse(velor_process_record_line(stamp, r)).fields[12], "a");
}

// Every record letter the converter writes, read back field for field.
TEST(AccountingRecordFields, EveryRecordTypeRoundTrips)
{
    // One finished line with what parse() must return for it. The block below collects the cases
    // first, and a single loop at the end checks them all.
    struct expected_line {
        std::string line;
        std::string code;
        std::vector<std::string> fields;
    };
    std::vector<expected_line> cases;

    accrec_process proc;
    proc.uid = 1000;
    proc.gid = 100;
    proc.user = "joe";
    proc.group = "users";
    // Written as "401", since hex fields have no leading zeros.
    proc.tty = 0x0401;
    proc.terminal = "tty1";
    proc.user_cpu = 1.5;
    proc.system_cpu = 0.02;
    proc.elapsed = 60;
    proc.memory = 2048;
    proc.blocks = 12;
    proc.characters = 4096;
    proc.command = "vi";
    proc.flag = 2;
    cases.push_back(
        {velor_process_record_line(stamp, proc),
         "VI",
         {"1000", "100", "joe", "users", "401", "tty1", "1.50", "0.02", "60", "2048.000", "12", "4096", "vi", "2"}});

    accrec_rollup roll;
    roll.uid = 1000;
    roll.gid = 100;
    roll.user = "joe";
    roll.group = "users";
    roll.start = "20050905100000";
    roll.user_cpu = 3;
    roll.system_cpu = 4;
    roll.elapsed = 17;
    roll.memory = 0;
    roll.command = "cron";
    roll.processes = 1;
    cases.push_back(
        {velor_rollup_record_line(stamp, roll),
         "VR",
         {"1000", "100", "joe", "users", "20050905100000", "3.00", "4.00", "17", "0.000", "0", "0", "cron", "1"}});
    // The process count is the last field, so its length and digit must stand directly before the
    // newline.
    EXPECT_NE(cases.back().line.find("0011\n"), std::string::npos);

    // The caller chooses the code of a login record. The same data goes out under four codes, and
    // the fields must not depend on which one it is.
    for (const char* code : {"VA", "VB", "VO", "VZ"}) {
        accrec_login login;
        login.user = "joe";
        login.line = "pts/12";
        // Only the first three characters are written, so "ts/1" is expected back as "ts/".
        login.id = "ts/1";
        login.pid = -2;
        login.type = 7;
        login.termination = 0;
        login.exit = 1;
        cases.push_back(
            {velor_login_record_line(stamp, code, login), code, {"joe", "pts/12", "ts/", "fffffffe", "7", "0", "1"}});
    }

    accrec_print prt;
    prt.user = "joe";
    prt.printer = "lp1";
    prt.jobs = 2;
    prt.pages = 5.5f;
    cases.push_back({velor_print_record_line(stamp, prt), "VP", {"joe", "lp1", "2", "5.50"}});

    // Fills in the ports and all counters whatever the type, so the cases show which fields the
    // writer picks for a type, and that it leaves out the rest even when they hold values.
    const auto activity = [](std::int32_t type) {
        accrec_activity a;
        a.type = type;
        a.uid = 1000;
        a.gid = 100;
        a.user = "joe";
        a.group = "users";
        a.project = "web";
        a.terminal = "pts/3";
        a.line_speed = 9600;
        a.connection_type = 2;
        a.port_part_1 = "host";
        a.port_part_2 = "4242";
        a.counters[0] = 1.25f;
        a.counters[1] = 2.5f;
        a.counters[2] = 3.125f;
        a.counters[3] = 7;
        return a;
    };
    const std::vector<std::string> common = {"1000", "100", "joe", "users", "web"};
    // Appends a type's own fields to the five that begin the activity records; it works on a copy,
    // so common stays as it is for the next case.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = common;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    cases.push_back(
        {velor_activity_record_line(stamp, activity(1)), "VE", with({"pts/3", "9600", "2", "host", "4242"})});
    // For type 32 the terminal field is made from the user, "X:joe", and the stored "pts/3" is not
    // used.
    cases.push_back(
        {velor_activity_record_line(stamp, activity(32)), "VE", with({"X:joe", "9600", "2", "host", "4242"})});
    // The four counters have different forms: two decimals for the first and second, three for the
    // third, none for the fourth. Hence "1.25", "2.50", "3.125" and "7".
    cases.push_back(
        {velor_activity_record_line(stamp, activity(3)), "VS", with({"pts/3", "1.25", "2.50", "3.125", "7"})});
    cases.push_back(
        {velor_activity_record_line(stamp, activity(22)), "VW", with({"9600", "1.25", "2.50", "3.125", "7"})});
    cases.push_back({velor_activity_record_line(stamp, activity(21)), "VD", with({"9600"})});
    cases.push_back({velor_activity_record_line(stamp, activity(20)), "Vb", common});
    cases.push_back({velor_activity_record_line(stamp, activity(23)), "Ve", common});
    cases.push_back({velor_activity_record_line(stamp, activity(2)), "VO", common});
    cases.push_back({velor_activity_record_line(stamp, activity(48)), "Vt", common});
    // Type 33 leaves the activity layout and becomes a login record. Its user field is empty, the
    // user's name appears only inside the line "X:joe", and the ids, group and project are not
    // written.
    cases.push_back({velor_activity_record_line(stamp, activity(33)), "VZ", {"", "X:joe", "s41", "0", "8", "0", "0"}});
    // Connection type 1 has no port fields, although both parts are still set in the copied
    // record; with 2, above, they are written.
    accrec_activity one = activity(1);
    one.connection_type = 1;
    cases.push_back({velor_activity_record_line(stamp, one), "VE", with({"pts/3", "9600", "1"})});

    // The second and sixth counters carry two decimals and the others none, which is why 2.5 is
    // expected as "2.50" beside a plain "3".
    std::vector<std::string> oracle_counters = {"1", "2.50", "3",  "4",  "5",  "6.25", "7",
                                                "8", "9",    "10", "11", "12", "13"};
    const auto oracle = [](char letter, bool v1, bool counters) {
        accrec_oracle o;
        o.letter = letter;
        o.version1 = v1;
        o.uid = 1000;
        o.gid = 100;
        o.user = "joe";
        o.group = "users";
        o.db_user = "SCOTT";
        o.database = "PROD";
        o.terminal = "BACKGROUND";
        o.session = 77;
        // An empty project still takes up a field, written "000", so that the counters after it
        // keep their positions.
        o.project = "";
        o.has_counters = counters;
        for (int i = 0; i < 13; ++i) o.counters[i] = i + 1;
        o.counters[1] = 2.5;
        o.counters[5] = 6.25;
        return o;
    };
    const std::vector<std::string> ora_common = {"1000", "100", "joe", "users", "SCOTT", "PROD", "BACKGROUND"};
    for (char l : {'o', 'n'}) {
        std::vector<std::string> f = ora_common;
        f.push_back("77");
        f.push_back("");
        cases.push_back({velor_oracle_record_line(stamp, oracle(l, false, false)), std::string("V") + l, f});
    }
    for (char l : {'q', 'r', 'l', 'm'}) {
        std::vector<std::string> f = ora_common;
        f.push_back("77");
        f.push_back("");
        f.insert(f.end(), oracle_counters.begin(), oracle_counters.end());
        cases.push_back({velor_oracle_record_line(stamp, oracle(l, false, true)), std::string("V") + l, f});
    }
    {
        // Version 1 overrides two inputs: the code is "Vo" although the letter is 'q', and the
        // counters are written although has_counters is false. The session and project fields are
        // missing, so the counters follow the terminal directly.
        std::vector<std::string> f = ora_common;
        f.insert(f.end(), oracle_counters.begin(), oracle_counters.end());
        cases.push_back({velor_oracle_record_line(stamp, oracle('q', true, false)), "Vo", f});
    }

    const auto qsl = [](char letter, bool counters) {
        accrec_qsl q;
        q.letter = letter;
        q.uid = 1000;
        q.gid = 100;
        q.user = "UNKNOWN";
        q.group = "users";
        q.database = "DEFAULT";
        q.terminal = "pts/1";
        q.application = 12;
        q.project = "web";
        q.has_counters = counters;
        for (int i = 0; i < 24; ++i) q.counters[i] = i + 1;
        q.counters[2] = 1.000001;
        // 4294967295, the largest 32-bit unsigned value, is not written as a number: the expected
        // field is "0.00". The counter before it, 1.000001, shows ordinary rounding to "1.00".
        q.counters[3] = 4294967295.0;
        return q;
    };
    const std::vector<std::string> qsl_common = {"1000", "100", "UNKNOWN", "users", "DEFAULT", "pts/1", "12", "web"};
    cases.push_back({velor_qsl_record_line(stamp, qsl('f', false)), "Vf", qsl_common});
    for (char l : {'h', 'i', 'j', 'k'}) {
        std::vector<std::string> f = qsl_common;
        // The first four counters are listed by hand because the third and fourth have two
        // decimals; the loop adds the whole numbers 5 to 24.
        f.insert(f.end(), {"1", "2", "1.00", "0.00"});
        for (int i = 5; i <= 24; ++i) f.push_back(std::to_string(i));
        cases.push_back({velor_qsl_record_line(stamp, qsl(l, true)), std::string("V") + l, f});
    }

    for (const auto& c : cases) {
        const parsed_line p = parse(c.line);
        // Stops at the first line that cannot be read, since comparing the fields of a half-read
        // line would only bury the cause.
        ASSERT_TRUE(p.ok) << c.line;
        EXPECT_EQ(p.stamp, stamp);
        EXPECT_EQ(p.code, c.code) << c.line;
        EXPECT_EQ(p.fields, c.fields) << c.line;
    }
}

TEST(AccountingRecordFields, WriterPutsTheLineOnTheStream)
{
    char* buf = nullptr;
    std::size_t size = 0;
    // The stream writes into memory that it allocates and enlarges itself. buf and size are
    // dependable only after a flush or close, which is why the text is compared after fclose.
    FILE* out = open_memstream(&buf, &size);
    ASSERT_NE(out, nullptr);
    accrec_print prt;
    prt.user = "joe";
    prt.printer = "lp1";
    prt.jobs = 1;
    prt.pages = 2;
    EXPECT_EQ(velor_write_print_record(out, stamp, prt), VELOR_ER_NORMAL);
    // The same stream gets a second line built by hand, so the test covers both ways of writing
    // and shows that the lines follow each other with nothing between them.
    accounting_record rec(stamp, "VP");
    rec.name("amy").name("lp2").decimal(3).fixed(1, 2);
    EXPECT_EQ(velor_put_accounting_record(out, rec), VELOR_ER_NORMAL);
    std::fclose(out);
    EXPECT_EQ(std::string(buf, size), stamp +
                                          "VP003joe003lp10011004"
                                          "2.00\n" +
                                          stamp +
                                          "VP003amy003lp2"
                                          "0013"
                                          "004"
                                          "1.00\n");
    // Closing the stream leaves the memory to the caller, who has to free it.
    std::free(buf);
}

TEST(AccountingRecordFields, WriteFailureIsReported)
{
    // Writes to this device fail as if the disk were full. Where it does not exist the test is
    // skipped and not failed.
    FILE* out = std::fopen("/dev/full", "w");
    if (out == nullptr) GTEST_SKIP() << "no /dev/full";
    // Without a buffer the failure happens during the write. A short line could otherwise wait in
    // the stream's buffer and not fail before fclose. The call must come before the first output
    // on the stream.
    std::setvbuf(out, nullptr, _IONBF, 0);
    accrec_print prt;
    EXPECT_EQ(velor_write_print_record(out, stamp, prt), VELOR_ER_WRITEERR);
    std::fclose(out);
}

// Every number form against printf over a wide spread of values: the field
// text alone, cut from a line that holds just that field.
TEST(AccountingRecordFields, NumberFormsGivePrintfBytes)
{
    // Takes the record by reference because the field methods return the record itself, which lets
    // a call such as rec.decimal(v) be passed straight in. The record must hold exactly one field,
    // or the cut would take in the next one's length.
    const auto field_of = [](accounting_record& rec) {
        const std::string line = rec.line();
        return line.substr(19, line.size() - 20);
    };
    const auto printf_of = [](const char* form, auto... v) {
        // Large enough for the longest text asked for: the largest double, negative and with nine
        // decimals, needs 1 + 309 + 1 + 9 = 320 characters.
        char buf[512];
        std::snprintf(buf, sizeof buf, form, v...);
        return std::string(buf);
    };
    // A fixed seed, so that each run tests the same numbers and a failure can be repeated.
    std::mt19937_64 random(20260310);
    std::vector<long long> whole = {0,
                                    1,
                                    -1,
                                    9,
                                    10,
                                    99,
                                    100,
                                    -100,
                                    2147483647,
                                    -2147483647 - 1,
                                    4294967295LL,
                                    std::numeric_limits<long long>::max(),
                                    std::numeric_limits<long long>::min()};
    // Shifting by 0 to 63 bits spreads the values over all lengths; unshifted 64-bit numbers would
    // nearly all have 18 digits or more. A shift of 60, for instance, leaves at most 15.
    for (int i = 0; i < 2000; ++i) whole.push_back(static_cast<long long>(random() >> (random() % 64)));
    accounting_record rec(stamp, "VI");
    for (const long long v : whole) {
        // Starts the line again before each field, because field_of expects a single one.
        rec.restart(stamp, "VI");
        EXPECT_EQ(field_of(rec.decimal(v)), printf_of("%lld", v)) << v;
        rec.restart(stamp, "VI");
        // A precision of zero makes printf write nothing for the value 0, which is just what count
        // does.
        EXPECT_EQ(field_of(rec.count(v)), printf_of("%.0lld", v)) << v;
        // Keeps the low 32 bits, so 4294967295 becomes -1 and is written "ffffffff". printf needs
        // the unsigned cast for %x.
        const auto h = static_cast<std::int32_t>(v);
        rec.restart(stamp, "VI");
        EXPECT_EQ(field_of(rec.hex(h)), printf_of("%x", static_cast<unsigned>(h))) << v;
    }

    // 4503599627370495.5 is just below 2^52, where doubles stop having fractions, and the next
    // value is 2^52 itself. 99999.5 without decimals rounds up to "100000" and gains a digit. NaN
    // can be in the list because texts are compared, not numbers.
    std::vector<double> reals = {0.0,
                                 -0.0,
                                 0.05,
                                 -0.05,
                                 0.0005,
                                 -0.0004999,
                                 9.9995,
                                 99999.5,
                                 4503599627370495.5,
                                 4503599627370496.0,
                                 9007199254740993.0,
                                 std::numeric_limits<double>::max(),
                                 -std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // The exponent runs from -12 to 27. The cast to int comes before the subtraction, which would
    // otherwise wrap around in unsigned arithmetic.
    for (int i = 0; i < 3000; ++i) reals.push_back(unit(random) * std::pow(10.0, static_cast<int>(random() % 40) - 12));
    // Halfway points at every scale the fields use, and their neighbours.
    for (int d = 0; d < 10; ++d)
        for (const long long u : {0LL, 1LL, 2LL, 7LL, 12345LL, 99999999LL}) {
            // Puts the half one place behind the d-th decimal: u = 12345 and d = 3 give 12.3455.
            // Division can leave the stored value slightly to one side, so its neighbours and its
            // negative are tried as well.
            const double h = (static_cast<double>(u) + 0.5) / std::pow(10.0, d);
            for (const double v : {h, std::nextafter(h, 0.0), std::nextafter(h, 1e300), -h}) reals.push_back(v);
        }
    for (const double v : reals)
        for (int d = 0; d < 10; ++d) {
            rec.restart(stamp, "VI");
            EXPECT_EQ(field_of(rec.fixed(v, d)), printf_of("%.*f", d, v)) << v << " to " << d;
        }
}

// One buffer serves line after line: a long line leaves no bytes behind in
// a short one, and a line taken mid-way is the line so far.
TEST(AccountingRecordFields, ReusedBufferHoldsOnlyTheCurrentLine)
{
    accounting_record rec(stamp, "VI");
    rec.text(std::string(999, 'x')).text(std::string(999, 'y')).fixed(1e300, 2);
    const std::string long_line = rec.line();
    // The parts are the 16 leading characters, three lengths of 3, two texts of 999, the number
    // and the newline. 1e300 has 301 digits, and with the point and two decimals that makes 304.
    EXPECT_EQ(long_line.size(), 16 + 3 + 999 + 3 + 999 + 3 + 304 + 1u);
    rec.restart("19991231235959", "VP");
    // Each field here is short, so leftovers of the x and y texts would show in the exact
    // comparison. The name stops at the blank, count(0) leaves "000" and 255 is "ff".
    rec.name("lp0 spare").count(0).hex(255);
    EXPECT_EQ(rec.line(), "19991231235959VP003lp0000002ff\n");
    rec.restart(stamp, "VR");
    EXPECT_EQ(rec.line(), stamp + "VR\n");
    // Asking twice must give the same text: line() adds the newline to its result without leaving
    // it in the record.
    EXPECT_EQ(rec.line(), stamp + "VR\n");
}

// Names are cut at the first NUL or blank (user names at a tab too), then
// bounded and cleaned like any text.
TEST(AccountingRecordFields, NamesAreCutThenBounded)
{
    // name and user hold the text after cutting but before cleaning; the test applies the "?"
    // replacement itself.
    struct name_case {
        std::string in;
        std::string name;
        std::string user;
    };
    const std::string long_word(1200, 'n');
    // The blank in " lead" comes first and leaves nothing. A newline does not end a name, so
    // "line\nnext" stays whole and is only marked later. The string with a NUL is given its
    // length, since it would otherwise end at the NUL before reaching the code. In the last row
    // the blank comes after 1200 characters, so the limit of 999 decides.
    const name_case cases[] = {
        {"", "", ""},
        {" lead", "", ""},
        {"root", "root", "root"},
        {"a\tb c", "a\tb", "a"},
        {std::string("nu\0ll", 5), "nu", "nu"},
        {"ctl\x01\x7f", "ctl??", "ctl??"},
        {"line\nnext word", "line\nnext", "line\nnext"},
        {long_word, long_word.substr(0, 999), long_word.substr(0, 999)},
        {long_word + " tail", long_word.substr(0, 999), long_word.substr(0, 999)},
    };
    for (const auto& c : cases) {
        accounting_record rec(stamp, "VA");
        const parsed_line p = parse(rec.name(c.in).user_name(c.in).line());
        ASSERT_TRUE(p.ok) << c.in;
        // Compares as unsigned char, because bytes from 0x80 up can be negative as char and would
        // then count as control characters.
        const auto cleaned = [](std::string s) {
            for (char& ch : s)
                if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
            return s;
        };
        EXPECT_EQ(p.fields, (std::vector<std::string>{cleaned(c.name), cleaned(c.user)})) << c.in;
    }
}

namespace {

// Every byte a name can hold, between other characters: a NUL or a blank
// (and a tab, for a user name) ends it, another control character is
// written "?", every other byte as it is.
TEST(AccountingRecordFields, EveryByteInANameIsCutOrKeptOrMarked)
{
    // The counter is an int, since an unsigned char would wrap to 0 and never reach 256.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const std::string in = std::string("ab") + c + "cd";
        const std::string kept = std::string("ab") + (b < 0x20 || b == 0x7f ? '?' : c) + "cd";
        const bool ends = b == 0 || b == ' ';
        // With an empty stamp and code nothing comes before the first field, so the expected text
        // starts with its length.
        accounting_record rec("", "");
        rec.name(in).user_name(in);
        const std::string name = ends ? "ab" : kept;
        // The tab is the one byte on which the two differ: name keeps its place as "?" and writes
        // five characters, while user_name stops after "ab".
        const std::string user = ends || b == '\t' ? "ab" : kept;
        // The fields are 2 or 5 characters long, so "00" and one digit make the three-digit
        // length. For 'x' both halves read "005abxcd".
        const std::string want =
            "00" + std::to_string(name.size()) + name + "00" + std::to_string(user.size()) + user + "\n";
        ASSERT_EQ(rec.line(), want) << "byte " << b;
    }
}

}  // namespace
