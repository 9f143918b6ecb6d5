#include <gtest/gtest.h>

#include "velor/columns.h"

namespace {

struct sample {
    std::int8_t version;
    std::int32_t count;
    std::uint32_t uid;
    float amount;
    char name[9];
    char desc[11];
    char sep;
};

constexpr velor_columns::column sample_columns[] = {
    VCOL_ZINT(sample, version, 0, 2), VCOL_INT(sample, count, 2, 5),  VCOL_INT(sample, uid, 7, 5),
    VCOL_FIXED(sample, amount, 12, 12, 3), VCOL_WORD(sample, name, 24, 8), VCOL_TRIM(sample, desc, 32, 10),
    VCOL_CHAR(sample, sep, 42),           VCOL_FILL(43, 4, "*"),
};
constexpr velor_columns::layout sample_layout{sample_columns, 48};

TEST(Columns, WritesEachKindAtItsColumnAndReadsItBack)
{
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
    EXPECT_EQ(velor_columns::parse_line(&r, sample_layout, "03   42\n"), VELOR_ER_READERR);
    std::string line = "0x   42 1001       1.500alice   two words ,****\n";
    int bad = 0;
    EXPECT_EQ(velor_columns::parse_line(&r, sample_layout, line, &bad), VELOR_ER_INTEGERERR);
    EXPECT_EQ(bad, 0);
    line = "03   42 1001       1.5x0alice   two words ,****\n";
    EXPECT_EQ(velor_columns::parse_line(&r, sample_layout, line), VELOR_ER_FLOATERR);
    line = "03   42 1001       1.500alice   two words ,***";
    EXPECT_EQ(velor_columns::parse_line(&r, sample_layout, line + "x"), VELOR_ER_READERR);
}

}  // namespace
