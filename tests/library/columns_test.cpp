/*
 * Checks the code that turns a struct into a fixed-width text line and back by means of a column
 * table. Short hand-written cases fix the format; after them, generated input is compared with a
 * reference. For single numbers the reference is snprintf, strtod and strtoll, and for the
 * compiled readers and checks it is the same layout with its compiled function removed.
 * column_text and mutated_line produce intact and damaged lines, the two expect_ helpers compare
 * both ways, and on_each_counter_road repeats a check for the instruction sets the processor has.
 * The generators have fixed seeds, so a failing line comes back on the next run.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include "../../library/column_reader.h"
#include "velor/columns.h"
#include "velor/statistics_stream.h"

namespace {

// The text members are one byte longer than their columns, 9 for 8 and 11 for 10, so that a full
// column still leaves room for the terminator.
struct sample {
    std::int8_t version;
    std::int32_t count;
    std::uint32_t uid;
    float amount;
    char name[9];
    char desc[11];
    char sep;
};

// The numbers are offset and width, followed by the decimals for a fixed column. The columns
// adjoin without gaps: the fill starts at 43 and ends at 47, and the newline brings the length to
// 48. The fill has no member; its text is written as it stands.
constexpr velor_columns::column sample_columns[] = {
    VCOL_ZINT(sample, version, 0, 2), VCOL_INT(sample, count, 2, 5),
    VCOL_INT(sample, uid, 7, 5),      VCOL_FIXED(sample, amount, 12, 12, 3),
    VCOL_WORD(sample, name, 24, 8),   VCOL_TRIM(sample, desc, 32, 10),
    VCOL_CHAR(sample, sep, 42),       VCOL_FILL(43, 4, "*"),
};
// Sets just the table and the length, so lines of this layout are handled by the general table
// code and not by a compiled reader.
constexpr velor_columns::layout sample_layout{sample_columns, 48};

TEST(Columns, WritesEachKindAtItsColumnAndReadsItBack)
{
    // The description holds a blank inside and is one short of its column. Reading must drop the
    // padding at the end but keep the inner blank.
    sample s{3, 42, 1001, 1.5f, "alice", "two words", ','};
    int clamped = 0;
    std::string line = velor_columns::format_line(&s, sample_layout, &clamped);
    EXPECT_EQ(line, "03   42 1001       1.500alice   two words ,****\n");
    EXPECT_EQ(clamped, 0);

    sample r{};
    ASSERT_EQ(velor_columns::parse_line(&r, sample_layout, line), VELOR_ER_NORMAL);
    EXPECT_EQ(r.version, 3);
    EXPECT_EQ(r.count, 42);
    EXPECT_EQ(r.uid, 1001u);
    EXPECT_FLOAT_EQ(r.amount, 1.5f);
    EXPECT_STREQ(r.name, "alice");
    EXPECT_STREQ(r.desc, "two words");
    EXPECT_EQ(r.sep, ',');
}

TEST(Columns, OverflowKeepsTheWidth)
{
    // An integer that is too wide is replaced by nines and counted: 4000000000 in five columns
    // becomes 99999. The float takes the exponent form instead and is not counted, which is why
    // clamped is 1. Both texts fill their columns, so no blank marks their end.
    sample s{3, 42, 4000000000u, 3.0e15f, "averyver", "0123456789", ' '};
    int clamped = 0;
    std::string line = velor_columns::format_line(&s, sample_layout, &clamped);
    ASSERT_EQ(line.size(), 48u);
    EXPECT_EQ(clamped, 1);
    EXPECT_EQ(line.substr(7, 5), "99999");
    EXPECT_EQ(line.substr(24, 8), "averyver");
    EXPECT_EQ(line.substr(12, 12).find('e') != std::string::npos, true);
    sample r{};
    ASSERT_EQ(velor_columns::parse_line(&r, sample_layout, line), VELOR_ER_NORMAL);
    EXPECT_NEAR(r.amount, 3.0e15, 3.0e15 * 1e-3);
    EXPECT_STREQ(r.desc, "0123456789");
}

TEST(Columns, NegativeValuesOfEverySize)
{
    struct neg {
        std::int8_t a;
        std::int16_t b;
        std::int32_t c;
        std::int64_t d;
    };
    // One signed member of each size, to see that the sign survives widening. A one-byte -1 taken
    // as unsigned would print 255. Four columns of four and the newline give the length 17.
    static constexpr velor_columns::column cols[] = {VCOL_INT(neg, a, 0, 4), VCOL_INT(neg, b, 4, 4),
                                                     VCOL_INT(neg, c, 8, 4), VCOL_INT(neg, d, 12, 4)};
    constexpr velor_columns::layout lay{cols, 17};
    neg n{-1, -2, -3, -4};
    std::string line = velor_columns::format_line(&n, lay);
    EXPECT_EQ(line, "  -1  -2  -3  -4\n");
    neg r{};
    ASSERT_EQ(velor_columns::parse_line(&r, lay, line), VELOR_ER_NORMAL);
    EXPECT_EQ(r.c, -3);
    EXPECT_EQ(r.d, -4);
}

TEST(Columns, RefusesShortLinesAndBadNumbers)
{
    sample r{};
    // Eight characters against the 48 of the layout: the length is judged before a column is read,
    // so the status is a read error and not a number error.
    EXPECT_EQ(velor_columns::parse_line(&r, sample_layout, "03   42\n"), VELOR_ER_READERR);
    std::string line = "0x   42 1001       1.500alice   two words ,****\n";
    int bad = 0;
    // The x spoils the version, which is the first column of the table, so the reported index is
    // 0.
    EXPECT_EQ(velor_columns::parse_line(&r, sample_layout, line, &bad), VELOR_ER_INTEGERERR);
    EXPECT_EQ(bad, 0);
    line = "03   42 1001       1.5x0alice   two words ,****\n";
    EXPECT_EQ(velor_columns::parse_line(&r, sample_layout, line), VELOR_ER_FLOATERR);
    line = "03   42 1001       1.500alice   two words ,***";
    // This line has 47 characters, one less than the layout needs, and it ends in x instead of a
    // newline.
    EXPECT_EQ(velor_columns::parse_line(&r, sample_layout, line + "x"), VELOR_ER_READERR);
}

// The columns' numbers are written as printf writes them and read back as
// strtoll and strtod read them, for every text a file may hold.
TEST(Columns, NumbersAreTheTextsOfPrintfAndTheValuesOfStrtod)
{
    using velor_columns::get_float;
    using velor_columns::get_int;
    using velor_columns::put_float;
    using velor_columns::put_int;
    std::mt19937_64 random(20261215);
    // Values at the edges of printing: exact ties (2.5 without decimals prints as 2, 1.5 also as
    // 2), figures that carry into a new digit such as 999999.9995, both zeros, the smallest
    // subnormal, infinities, NaN, and integers above 2^52, where a double has no fraction bits
    // left.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.0005,
                                  0.0015,
                                  0.0025,
                                  2.5,
                                  -2.5,
                                  0.5,
                                  1.5,
                                  999999.9995,
                                  1e11,
                                  -99999999.999,
                                  123456789012.0,
                                  1e300,
                                  -1e-300,
                                  5e-324,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  static_cast<double>(0.1f),
                                  0.125,
                                  0.375,
                                  -0.625,
                                  1e15 + 0.5,
                                  4503599627370497.0,
                                  1e17,
                                  9.9999999995e8,
                                  -0.0001,
                                  1e-20,
                                  123456.0625};
    for (int i = 0; i < 20000; ++i) {
        // Powers from 10^-8 to 10^15, so the figures range from ones that round to zero to ones
        // that overflow even the 20-column width.
        const double magnitude = std::pow(10.0, static_cast<double>(random() % 24) - 8.0);
        double v = static_cast<double>(random() % 2000001) / 1000.0 * magnitude;
        if (random() % 3 == 0) v = -v;
        if (random() % 2 == 0) v = static_cast<float>(v);  // most counters are floats
        values.push_back(v);
    }
    for (const double v : values)
        for (const std::size_t width : {std::size_t{1}, std::size_t{6}, std::size_t{12}, std::size_t{20}})
            for (const int precision : {0, 2, 3, 6}) {
                std::string got(width, ' ');
                put_float(got, 0, width, precision, v, false);
                // The reference: printf, and the exponent form of the same
                // width when the fixed form does not fit.
                char buf[512];
                // The buffer has to hold the longest fixed form, 1e300 with six decimals, which
                // takes 308 characters.
                const int w = static_cast<int>(width);
                int n = std::snprintf(buf, sizeof buf, "%*.*f", w, precision, v);
                // Gives up decimals one by one until the exponent form fits. For 1e11 in 6
                // columns, three decimals need 9 characters, two need 8, one needs 7 and none
                // needs 5, so the result is " 1e+11". If even that is too wide, the column is
                // filled with asterisks.
                for (int p = std::min(precision, w); n > w && p >= 0; --p)
                    n = std::snprintf(buf, sizeof buf, "%*.*e", w, p, v);
                const std::string want = n > w ? std::string(width, '*') : std::string(buf);
                ASSERT_EQ(got, want) << v << " width " << width << " precision " << precision;
                double back = 0;
                // NaN is left out because it compares unequal to itself, and a column of asterisks
                // is no number.
                if (!std::isnan(v) && got.find('*') == std::string::npos) {
                    ASSERT_TRUE(get_float(got, 0, width, &back)) << got;
                    // Compared with the value of the printed text and not with v, because printing
                    // has already rounded v.
                    EXPECT_EQ(back, std::strtod(got.c_str(), nullptr)) << got;
                }
            }
    for (const long long v : {0LL, 7LL, -7LL, 42LL, -42LL, 99999LL, -9999LL, 123456LL, -123456LL,
                              std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()})
        for (const std::size_t width :
             {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{12}, std::size_t{20}, std::size_t{25}})
            for (const bool zero_pad : {false, true}) {
                std::string got(width, ' ');
                const bool kept = put_int(got, 0, width, v, zero_pad);
                long long hi = 0;
                // The largest figure for the width, one nine per column. It stops at 18 nines so
                // that the long long cannot overflow, so in 20 or more columns the maximum long
                // long is also clamped.
                for (std::size_t i = 0; i < width && i < 18; ++i) hi = hi * 10 + 9;
                long long lo = 0;
                // One nine fewer than above, because the sign takes a column. With width 5 the
                // range is -9999 to 99999, so -123456 becomes -9999; with width 1 a negative
                // figure becomes 0.
                for (std::size_t i = 0; i + 1 < width && i < 18; ++i) lo = lo * 10 + 9;
                const long long clamped = std::max(-lo, std::min(hi, v));
                char buf[64];
                std::snprintf(buf, sizeof buf, zero_pad ? "%0*lld" : "%*lld", static_cast<int>(width), clamped);
                ASSERT_EQ(got, std::string(buf).substr(0, width)) << v << " width " << width << " " << zero_pad;
                // The return value tells the caller whether the figure was stored unchanged.
                EXPECT_EQ(kept, clamped == v);
            }
    // Texts read back: each as strtoll or strtod reads it, or refused.
    const char* texts[] = {"  1.500",
                           "+1.5",
                           "-0",
                           "0x10",
                           "1e999",
                           "-1e999",
                           "1e-400",
                           "nan",
                           "-inf",
                           "infinity",
                           "1.5e3",
                           ".5",
                           "5.",
                           "1,5",
                           "1.5 x",
                           "--1",
                           "+-1",
                           "+",
                           "-",
                           "99999999999999999999",
                           "-9223372036854775808",
                           "9223372036854775808",
                           "\n7",
                           "12",
                           "-.5",
                           ".",
                           "5.",
                           "000123.400",
                           "0.000000000000000000001",
                           "123456789012345.6",
                           "1234567890123456",
                           "9007199254740993",
                           "0.1",
                           "1..2",
                           "1.2.3"};
    for (const char* text : texts) {
        const std::string line(text);
        char* end = nullptr;
        const double want_float = std::strtod(text, &end);
        // The number has to reach the end of the text: for "1.5 x" strtod yields 1.5 but stops
        // before the x, so the column must be refused.
        const bool float_ok = end != text && *end == '\0';
        double got_float = 0;
        EXPECT_EQ(get_float(line, 0, line.size(), &got_float), float_ok) << text;
        if (float_ok && !std::isnan(want_float)) {
            EXPECT_EQ(got_float, want_float) << text;
        }
        // strtoll reports overflow through errno and does not clear it, so a leftover value would
        // spoil the next text. Twenty nines are refused here, although the float reader accepts
        // them; for floats even 1e999 passes, as infinity.
        errno = 0;
        const long long want_int = std::strtoll(text, &end, 10);
        const bool int_ok = errno == 0 && end != text && *end == '\0';
        long long got_int = 0;
        EXPECT_EQ(get_int(line, 0, line.size(), &got_int), int_ok) << text;
        if (int_ok) {
            EXPECT_EQ(got_int, want_int) << text;
        }
    }
    // An embedded NUL ends the number, as it ends the C string.
    double nul_float = 0;
    // The length 5 is needed to get the bytes behind the NUL into the string; built from the bare
    // literal it would end after "12".
    EXPECT_TRUE(get_float(std::string("12\0 3", 5), 0, 5, &nul_float));
    EXPECT_EQ(nul_float, 12.0);
}

// A whole line reads each column to what the single-column readers give
// for its text, and refuses the line where they refuse the column.
TEST(Columns, LineReadsColumnsAsTheSingleColumnReaders)
{
    using velor_columns::get_float;
    using velor_columns::get_int;
    using velor_columns::get_trim;
    const std::string good = "03   42 1001       1.500alice   two words ,****\n";
    const char* ints[] = {"   42", "   -7",  "00042",  "-0000", "    -", "     ",
                          "  4 2", "   4\t", "\t  42", "99999", "+  42", "-99999"};
    for (const char* text : ints) {
        std::string line = good;
        // Cut to the column's five characters so that the line keeps its length: "-99999" goes in
        // as "-9999".
        const std::string t = std::string(text).substr(0, 5);
        line.replace(2, 5, t);
        long long want = 0;
        const bool ok = get_int(line, 2, 5, &want);
        sample r{};
        // The single-column reader decides what is expected, so the list of texts needs no results
        // written beside it.
        EXPECT_EQ(velor_columns::parse_line(&r, sample_layout, line), ok ? VELOR_ER_NORMAL : VELOR_ER_INTEGERERR)
            << text;
        if (ok) {
            EXPECT_EQ(r.count, want) << text;
        }
    }
    const char* floats[] = {"       1.500", "      -0.250", "           0", "       0.000", "          -0",
                            "            ", "      1.5   ", "   12.5x    ", "1.5e3       ", " 12345678.90",
                            "1234567890.1", "   .5       ", "       -.500", "         5. ", "  1 5.0     ",
                            "0.0000000001", "\t      1.500"};
    for (const char* text : floats) {
        std::string line = good;
        line.replace(12, 12, std::string(text).substr(0, 12));
        double want = 0;
        const bool ok = get_float(line, 12, 12, &want);
        sample r{};
        EXPECT_EQ(velor_columns::parse_line(&r, sample_layout, line), ok ? VELOR_ER_NORMAL : VELOR_ER_FLOATERR) << text;
        if (ok) {
            // The member is a float, so the double has to be narrowed before comparing:
            // 12345678.90 becomes 12345679.
            EXPECT_EQ(r.amount, static_cast<float>(want)) << text;
        }
    }
    const std::string texts[] = {"          ",  " two words", "x         ",
                                 "        \t ", "   ",        std::string("a\0b       ", 10)};
    for (const std::string& text : texts) {
        std::string line = good;
        std::string t = text;
        // Filled to ten characters, since a shorter replacement would shift the columns behind it
        // and shorten the line.
        t.resize(10, ' ');
        line.replace(32, 10, t);
        char want[sizeof sample::desc];
        // Both buffers start with the same byte and are compared over their full size, so the two
        // readers must also agree on the bytes behind the terminator.
        std::memset(want, 'z', sizeof want);
        get_trim(line, 32, 10, want, sizeof want);
        sample r{};
        std::memset(r.desc, 'z', sizeof r.desc);
        ASSERT_EQ(velor_columns::parse_line(&r, sample_layout, line), VELOR_ER_NORMAL) << text;
        EXPECT_EQ(std::memcmp(r.desc, want, sizeof want), 0) << text;
    }
}

// The compiled readers read every line as the table does, whatever its
// bytes: the same status, the same offending column and the same record
// bytes (those of the columns before a failing one included).
void expect_reads_as_table(const velor_columns::layout& lay, std::size_t size, const std::string& line,
                           std::mt19937_64& random)
{
    ASSERT_NE(lay.read, nullptr);
    velor_columns::layout general = lay;
    // Without the compiled function parse_line falls back to the table, which serves as the
    // reference for the same columns.
    general.read = nullptr;
    std::vector<unsigned char> fast(size), slow(size);
    // Both records start with the same random bytes. A byte that one reader stores and the other
    // leaves alone then differs in the comparison, while padding and untouched members stay equal.
    for (std::size_t i = 0; i < size; ++i) fast[i] = slow[i] = static_cast<unsigned char>(random());
    // An equal starting value, so that the comparison also holds when neither call reports a
    // column.
    int fast_bad = 7, slow_bad = 7;
    const status_code fast_st = velor_columns::parse_line(fast.data(), lay, line, &fast_bad);
    const status_code slow_st = velor_columns::parse_line(slow.data(), general, line, &slow_bad);
    ASSERT_EQ(fast_st, slow_st) << '"' << line << '"';
    EXPECT_EQ(fast_bad, slow_bad) << '"' << line << '"';
    ASSERT_EQ(std::memcmp(fast.data(), slow.data(), size), 0) << '"' << line << '"';
}

// Runs check(road) once for each road the compiled check of the counters
// can take on this processor: the general registers, sixteen bytes at a
// time, two counters at a time.
template <typename Check>
void on_each_counter_road(const Check& check)
{
    using velor_columns::counter_road;
    for (const counter_road road : {counter_road::scalar, counter_road::sse2, counter_road::avx2}) {
        // A processor without these instructions would stop the process on them, so the road is
        // passed over and the test still runs on the others.
        if (!velor_columns::counter_road_runs(road)) continue;
        SCOPED_TRACE(road == counter_road::scalar ? "scalar" : road == counter_road::sse2 ? "SSE2" : "AVX2");
        check(road);
    }
}

// The compiled check of the writer's form gives the table's verdict on every
// line, whatever its bytes, on road.
void expect_written_as_table(const velor_columns::layout& lay, const std::string& line,
                             velor_columns::counter_road road)
{
    ASSERT_NE(lay.written, nullptr);
    velor_columns::layout general = lay;
    // Clearing the pointer forces the verdict to come from the table. The road matters to the
    // compiled check alone, so the general call gets none.
    general.written = nullptr;
    EXPECT_EQ(velor_columns::as_written(lay, line, road), velor_columns::as_written(general, line))
        << '"' << line << '"';
}

// Texts of a column: the writer's figures and words, and the near misses a
// damaged file holds.
std::string column_text(std::mt19937_64& random, std::size_t width)
{
    static const char* const odd[] = {"",
                                      "-",
                                      "+1",
                                      "0x10",
                                      "1e3",
                                      "nan",
                                      "-0",
                                      "-.5",
                                      "5.",
                                      ".",
                                      "1.2.3",
                                      "--1",
                                      "00042",
                                      "-0000",
                                      "\t1",
                                      "1 2",
                                      "123456789012345",
                                      "99999999999999999999",
                                      "inf",
                                      "-inf",
                                      "1e38",
                                      "-1.000",
                                      "-0.00",
                                      "0x10.000",
                                      "+1.000",
                                      " 1e3",
                                      "1.0e2",
                                      "0001.000",
                                      "1.000e+08",
                                      "1.00e+09",
                                      "1.000e+38"};
    // Single characters and no string, so sizeof counts the 16 entries without a terminator and
    // the NUL in the list can be drawn too. The blank appears three times to make it more
    // frequent.
    static const char pool[] = {' ', ' ', ' ', '0', '1', '5', '9', '-', '+', '.', 'e', 'x', '\0', '\n', '\t', '*'};
    std::string text;
    // The first four kinds come up once in six each and the random bytes twice.
    switch (random() % 6) {
    case 0: {  // a figure as the writer prints it, right-aligned
        char buf[64];
        // The cast comes before the subtraction because the generator's values are unsigned and a
        // small one would wrap to a huge figure. The result lies between -10^9 and 10^9 before the
        // division by up to 10^4.
        const double v = static_cast<double>(static_cast<long long>(random() % 2000000001) - 1000000000) /
                         std::pow(10.0, static_cast<double>(random() % 5));
        std::snprintf(buf, sizeof buf, "%*.*f", static_cast<int>(width), static_cast<int>(random() % 4), v);
        text = buf;
        break;
    }
    case 1: {  // an integer, right-aligned or zero-padded
        char buf[64];
        const long long v = static_cast<long long>(random() % 200000001) - 100000000;
        // Dividing by a power of ten up to 10^7 brings up short figures and zero as often as long
        // ones; without it nearly all figures would have seven or eight digits.
        std::snprintf(buf, sizeof buf, random() % 2 ? "%*lld" : "%0*lld", static_cast<int>(width),
                      v / static_cast<long long>(std::pow(10.0, static_cast<double>(random() % 8))));
        text = buf;
        break;
    }
    case 2: {  // a word, blank-filled
        // From 0 to width letters inclusive, so the empty word and the word that fills its column
        // both occur.
        const std::size_t n = random() % (width + 1);
        for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + random() % 26);
        break;
    }
    case 3:
        text = odd[random() % std::size(odd)];
        // Half of the texts are right-aligned as a number would be. The comparison guards the
        // subtraction, which would wrap for a text longer than the column.
        if (random() % 2) text = std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
        break;
    default:  // bytes of every kind
        for (std::size_t i = 0; i < width; ++i) text += pool[random() % sizeof pool];
        break;
    }
    // Brings the text to exactly the column's width by cutting or blank-filling, so that replacing
    // a column does not move its neighbours.
    text.resize(width, ' ');
    return text;
}

// A line of lay's length: blanks, or the written line given, with some
// columns replaced and sometimes a stray byte.
std::string mutated_line(const velor_columns::layout& lay, std::string line, std::mt19937_64& random)
{
    if (line.empty()) {
        line.assign(lay.length, ' ');
        line.back() = '\n';
    }
    // Zero to three columns are replaced, so some lines stay intact and others are wrong in
    // several places, where the first failing column has to be reported.
    const int changes = static_cast<int>(random() % 4);
    for (int i = 0; i < changes && !lay.columns.empty(); ++i) {
        const velor_columns::column& c = lay.columns[random() % lay.columns.size()];
        if (c.offset + c.width <= line.size()) line.replace(c.offset, c.width, column_text(random, c.width));
    }
    // One line in eight gets a stray byte at a random place, which may be a gap, a fill or the
    // final newline. The literal's NUL is one of the six characters indexed, not its end.
    if (random() % 8 == 0) line[random() % line.size()] = "x\n\0 -9"[random() % 6];
    // One line in 32 loses its last character, to reach the length check.
    if (random() % 32 == 0) line.pop_back();
    return line;
}

// Combines the integer sizes, both float types and text of several lengths in one record. tiny has
// four bytes for a column of eight, so a reader has to cut the text to three characters and a
// terminator.
struct every_shape {
    std::int8_t version;
    std::int16_t small;
    std::int32_t row;
    std::uint32_t id;
    std::int64_t big;
    float c3;
    float c2;
    double d6;
    float c0;
    char name[17];
    char odd_word[6];
    char long_name[65];
    char desc[33];
    char tiny[4];
    char sep;
    float e3;
};

constexpr velor_columns::column every_shape_columns[] = {
    VCOL_ZINT(every_shape, version, 0, 2),    VCOL_INT(every_shape, small, 2, 5),
    VCOL_INT(every_shape, row, 7, 12),        VCOL_ZINT(every_shape, id, 19, 5),
    VCOL_INT(every_shape, big, 24, 15),       VCOL_FIXED(every_shape, c3, 39, 12, 3),
    VCOL_FIXED(every_shape, c2, 51, 12, 2),   VCOL_FIXED(every_shape, d6, 63, 16, 6),
    VCOL_FIXED(every_shape, c0, 79, 9, 0),    VCOL_WORD(every_shape, name, 88, 16),
    VCOL_WORD(every_shape, odd_word, 104, 5), VCOL_WORD(every_shape, long_name, 109, 64),
    VCOL_TRIM(every_shape, desc, 173, 32),    VCOL_TRIM(every_shape, tiny, 205, 8),
    VCOL_CHAR(every_shape, sep, 213),         VCOL_FILL(214, 2, "*"),
    VCOL_EXPO(every_shape, e3, 216, 12, 3),
};
// The last column ends at 216 + 12 = 228, and the newline adds one.
constexpr std::size_t every_shape_length = 229;
// The compiled functions take the table, its size and the line length as template arguments. These
// have to be the same as the first two members, or the compiled code and its reference would
// follow different tables.
constexpr velor_columns::layout every_shape_layout{
    every_shape_columns, every_shape_length,
    &velor_columns::read_line<every_shape_columns, std::size(every_shape_columns), every_shape_length>,
    &velor_columns::line_as_written<every_shape_columns, std::size(every_shape_columns), every_shape_length>};

TEST(Columns, CompiledReaderReadsEveryLineAsTheTable)
{
    std::mt19937_64 random(20261216);
    for (int i = 0; i < 40000; ++i) {
        every_shape s{};
        s.version = static_cast<std::int8_t>(random() % 100);
        // The subtraction wraps in unsigned arithmetic and the cast brings it back: 0 becomes
        // -10000. That value needs six characters in a column of five, so clamping occurs as well.
        s.small = static_cast<std::int16_t>(random() % 20000 - 10000);
        s.row = static_cast<std::int32_t>(random() % 2000000 - 1000000);
        s.big = static_cast<std::int64_t>(random() % 2000000000000LL) - 1000000000000LL;
        s.c3 = static_cast<float>(random() % 200000000) / 1000.0f - 100000.0f;
        s.c2 = random() % 3 == 0 ? 0.0f : static_cast<float>(random() % 100000) / 100.0f;
        s.d6 = static_cast<double>(random() % 2000000000) / 1e6;
        s.c0 = static_cast<float>(random() % 100000);
        // The precision of 0 to 16 limits the copy, so the name ranges from empty to a full
        // column.
        std::snprintf(s.name, sizeof s.name, "%.*s", static_cast<int>(random() % 17), "abcdefghijklmnopq");
        std::snprintf(s.long_name, sizeof s.long_name, "node%llu", static_cast<unsigned long long>(random()));
        s.sep = ',';
        // One time in four the line starts out empty, and mutated_line then builds on blanks.
        const std::string written = random() % 4 ? velor_columns::format_line(&s, every_shape_layout) : "";
        // Every fifth line goes through unchanged. It is either exactly what the writer made or
        // the empty string, which both readers must refuse alike.
        const std::string line = i % 5 == 0 ? written : mutated_line(every_shape_layout, written, random);
        expect_reads_as_table(every_shape_layout, sizeof s, line, random);
        on_each_counter_road(
            [&](velor_columns::counter_road road) { expect_written_as_table(every_shape_layout, line, road); });
    }
}

// The statistics lines, as the merge, the report and the record reader
// read them.
TEST(Columns, StatisticsLinesReadAsTheirTables)
{
    on_each_counter_road([&](velor_columns::counter_road road) {
        // Created anew inside the loop over the roads, so that each road is tested with the same
        // sequence of lines.
        std::mt19937_64 random(20261217);
        const char letters[] = {'H', 'G', 'B', 'I', 'S', 'U', 'O', 'D', 'L', 'P', 'W'};
        for (int i = 0; i < 30000; ++i) {
            statistics_record r{};
            r.type = letters[random() % sizeof letters];
            r.version = VELOR_STAT_VERSION;
            std::snprintf(r.node, sizeof r.node, "node%llu", static_cast<unsigned long long>(random() % 100000));
            std::snprintf(r.user, sizeof r.user, "%.*s", static_cast<int>(random() % 33),
                          "user_with_a_name_of_thirty_two_chars");
            std::snprintf(r.user_grp2, sizeof r.user_grp2, "%s", random() % 2 ? "two words" : "");
            r.uid = static_cast<std::uint32_t>(random() % 100000);
            r.terminal_row = static_cast<std::int32_t>(random() % 3000) - 1000;
            // About half of the counters are zero; the others run from -1000 to just under 19000,
            // so negative figures occur too.
            for (float& c : r.counters)
                c = random() % 2 ? 0.0f
                                 : static_cast<float>(static_cast<long long>(random() % 20000000) - 1000000) / 1000.0f;
            const velor_columns::layout* lines[4] = {};
            // A record type is spread over up to four lines. The call fills in their layouts and
            // returns how many there are, and one of them is picked at random for this round.
            const int count = velor_stat_layouts(r.type, lines);
            ASSERT_GT(count, 0);
            const velor_columns::layout& lay = *lines[random() % static_cast<unsigned>(count)];
            const std::string written = velor_columns::format_line(&r, lay);
            const std::string line = i % 5 == 0 ? written : mutated_line(lay, written, random);
            expect_reads_as_table(lay, sizeof r, line, random);
            expect_written_as_table(lay, line, road);
        }
    });
}

// A counter column in the writer's form, figure by figure: every road of
// the quick check and the table agree, on both sides of the figures a float
// holds exactly; and a counter reads only as a text the writer prints for a
// finite figure that is not negative (its exponent form of a figure too wide
// included, which is read and written again rather than passed on).
TEST(Columns, CounterFiguresInTheWritersForm)
{
    // written is the verdict of the check, reads that of the parser; they differ for the exponent
    // form alone. A figure must also print back to the same text: 16777216 does, but 16777217 has
    // no float of its own and would print as 16777216. Likewise 98765.437 is stored as 98765.4375,
    // which prints as 98765.438.
    const struct {
        char type;  // G: three decimals, O: two
        const char* text;
        bool written;
        bool reads;
    } cases[] = {
        // clang-format off
        {'G', "       0.000", true, true},
        {'G', "       1.500", true, true},
        {'G', "    1234.500", true, true},
        {'G', "    8388.607", true, true},
        {'G', "16777216.000", true, true},
        {'G', "   98765.438", true, true},
        {'G', "   1.000e+08", false, true},
        {'G', "   3.000e+09", false, true},
        {'G', "   1.000e+38", false, true},
        {'G', "      -1.500", false, false},
        {'G', "      -0.000", false, false},
        {'G', "      -1.000", false, false},
        {'G', "   01234.500", false, false},
        {'G', "   00001.000", false, false},
        {'G', "00000001.000", false, false},
        {'G', "      00.000", false, false},
        {'G', "   +1234.500", false, false},
        {'G', "      +1.000", false, false},
        {'G', "    1234.50 ", false, false},
        {'G', "    1234,500", false, false},
        {'G', "1234.500    ", false, false},
        {'G', "   12 4.500", false, false},
        {'G', "        .500", false, false},
        {'G', " 8388608.125", false, false},
        {'G', "16777217.000", false, false},
        {'G', "   98765.437", false, false},
        {'G', "   -00.500", false, false},
        {'G', "       5.	00", false, false},
        {'G', "       0.", false, false},
        {'G', "      0.000", false, false},
        {'G', "99999999.999", false, false},
        {'G', "         nan", false, false},
        {'G', "         inf", false, false},
        {'G', "        -inf", false, false},
        {'G', "         NAN", false, false},
        {'G', "        1e38", false, false},
        {'G', "   1.000e+39", false, false},
        {'G', "    0x10.000", false, false},
        {'G', "         1e3", false, false},
        {'G', " 1e3", false, false},
        {'G', "       1.0e2", false, false},
        {'G', "  1.0000e+08", false, false},
        {'G', "   1.000E+08", false, false},
        {'G', "   2.000e-01", false, false},
        {'G', "    1.00e+08", false, false},
        {'G', "   -1.000e+08", false, false},
        {'O', "        0.00", true, true},
        {'O', "      140.63", true, true},
        {'O', "    83886.07", true, true},
        {'O', "   140625.00", true, true},
        {'O', "  1406250.00", true, true},
        {'O', "123456792.00", true, true},
        {'O', "    1.00e+09", false, true},
        {'O', "   140625.01", false, false},
        {'O', "123456789.00", false, false},
        {'O', "       0.001", false, false},
        {'O', "       -2.50", false, false},
        {'O', "       02.50", false, false},
        {'O', "         .50", false, false},
        {'O', "   1.000e+09", false, false},
        {'O', "        -nan", false, false},
        {'O', "     0x10.00", false, false},
    };
    // clang-format on
    std::mt19937_64 random(20261218);
    for (const auto& c : cases) {
        const velor_columns::layout* lines[4] = {};
        // Both types have four lines, and the counters are on the last one, hence index 3 below.
        ASSERT_EQ(velor_stat_layouts(c.type, lines), 4);
        const velor_columns::layout& values = *lines[3];
        // Ties the cases to the layout: with other decimals in the table, the texts above would no
        // longer be in the writer's form.
        ASSERT_EQ(values.columns[0].precision, c.type == 'G' ? 3 : 2);
        // The first two, a middle and the last counter of the line.
        const std::size_t count = values.columns.size();
        for (const std::size_t k : {std::size_t{0}, std::size_t{1}, count / 2, count - 1}) {
            statistics_record zero{};
            zero.type = c.type;
            // The other counters are written as zeros, which pass, so the verdict depends on the
            // one column replaced below.
            std::string line = velor_columns::format_line(&zero, values);
            std::string text = c.text;
            // Shorter texts are blank-filled on the right and longer ones cut, which keeps the
            // line at its length and leaves the text as the sole reason for a refusal.
            text.resize(12, ' ');
            line.replace(values.columns[k].offset, 12, text);
            on_each_counter_road([&](velor_columns::counter_road road) {
                EXPECT_EQ(velor_columns::as_written(values, line, road), c.written)
                    << c.type << " \"" << c.text << "\" " << k;
                expect_written_as_table(values, line, road);
            });
            statistics_record r{};
            // Compares success alone, because the table of cases does not say which error a
            // refused text gives. The call below then checks that status and record match those of
            // the table.
            EXPECT_EQ(velor_columns::parse_line(&r, values, line) == VELOR_ER_NORMAL, c.reads)
                << c.type << " \"" << c.text << "\" " << k;
            expect_reads_as_table(values, sizeof r, line, random);
        }
    }
}

}  // namespace
