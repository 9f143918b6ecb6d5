/*
 * Runs the modify, default and zero commands of A_tariff on tables with known entries and reads
 * the rate file back to see that the chosen records changed and nothing else did. SetUp builds the
 * tables through A_tariff itself, and gtest gives each test its own fixture object, so a test
 * starts from the same records. Within a test the steps share one file and build on what earlier
 * steps wrote. Accepted changes are checked by record through live() or one(), refused or
 * abandoned ones through bytes(), which shows a change anywhere in the file.
 */
#include "rates_fixture.h"

namespace {

using rt::RatesHome;

class RatesModify : public RatesHome {
protected:
    // T ends up with 13 records: the 8 of a new table and one for each of the 5 commands that add
    // an entry. T2 keeps its 8. The count expected when T is zeroed rests on this, so an entry
    // added here changes it. The base SetUp goes first because it makes the rate file the add
    // commands work on.
    void SetUp() override
    {
        RatesHome::SetUp();
        for (const auto& c : std::vector<std::vector<std::string>>{
                 {"add", "T"},
                 {"add", "T", "/shift=PRIME"},
                 {"add", "T", "/shift=PRIME", "/terminal=\"pts/1\""},
                 {"add", "T", "/batch", "/queue=fast", "/shift=PRIME"},
                 {"add", "T", "/print", "/queue=laser"},
                 {"add", "T", "/oracle", "/basename=SALES", "/shift=PRIME"},
                 {"add", "T2"},
             })
            ASSERT_EQ(tariff(c).status, rt::SUCCESS);
    }
};

TEST_F(RatesModify, CategoryAndKeysChooseTheRecordAndTheColumnsChange)
{
    struct change_case {
        std::vector<std::string> command;
        std::string table;
        char type;
        // Keys of the record that must change: k1 is the row of the queue or base, k3 of the
        // shift, k4 of the terminal, as numbered in the fixture's maps. 0 stands for a key the
        // command does not give. /queue=laser has k1 = 2 because laser is row 2 of the queue map.
        int k1, k3, k4;
        int column;  // from 1
        float value;
    } cases[] = {
        {{"modify", "T", "/background", "/dio=1.5"}, "T", 'G', 0, 0, 0, 1, 1.5f},
        {{"modify", "T", "/interactive", "/ucpu=3"}, "T", 'I', 0, 0, 0, 7, 3.0f},
        {{"modify", "T", "/interactive", "/shift=PRIME", "/win_time=4"}, "T", 'I', 0, 1, 0, 23, 4.0f},
        {{"modify", "T", "/interactive", "/shift=PRIME", "/terminal=\"pts/1\"", "/chg_su_time=5"},
         "T",
         'I',
         0,
         1,
         1,
         16,
         5.0f},
        {{"modify", "T", "/batch", "/queue=fast", "/shift=PRIME", "/memory=6"}, "T", 'B', 1, 1, 0, 9, 6.0f},
        {{"modify", "T", "/print", "/pages=0.5"}, "T", 'P', 0, 0, 0, 1, 0.5f},
        {{"modify", "T", "/print", "/queue=laser", "/prt_jobs=2"}, "T", 'P', 2, 0, 0, 2, 2.0f},
        {{"modify", "T", "/storage", "/block_weeks=0.25"}, "T", 'W', 0, 0, 0, 1, 0.25f},
        {{"modify", "T", "/oracle", "/basename=SALES", "/shift=PRIME", "/or_mreceived=9"}, "T", 'O', 1, 1, 0, 13, 9.0f},
        {{"modify", "T", "/orn_qsl", "/qsl_sort_overflows=8"}, "T", 'D', 0, 0, 0, 24, 8.0f},
        {{"default", "/background", "/dio=1"}, "DEFAULT_RATES", 'G', 0, 0, 0, 1, 1.0f},
        {{"default", "/dio=2"}, "DEFAULT_RATES", 'I', 0, 0, 0, 1, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command[1] + " " + c.command.back());
        // Read anew for each case, since the cases before it have already changed the same file.
        const std::vector<rate_record> before = live();
        vt::run_result r = tariff(c.command);
        EXPECT_EQ(r.status, rt::SUCCESS) << r.err;
        EXPECT_NE(r.err.find("1 record(s) successfully modified"), std::string::npos);
        const std::vector<rate_record> after = live();
        // Records are paired by position below, so the counts must agree before before[i] is used.
        // Pairing this way also requires that a modified record keeps its place in the file.
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            const rate_record& a = after[i];
            const bool target =
                c.table == a.name && a.type == c.type && a.key1 == c.k1 && a.key3 == c.k3 && a.key4 == c.k4;
            for (int col = 0; col < velor_rate_columns(a.type); ++col) {
                // For column 7 and value 3, the target must hold 3 in rates[6], while its other
                // columns and those of the other records must equal the snapshot. The values used,
                // such as 1.5 and 0.25, are exact in binary, so plain equality works.
                const float expected = target && col == c.column - 1 ? c.value : before[i].rates[col];
                EXPECT_EQ(a.rates[col], expected) << a.name << " " << a.type << " column " << col + 1;
            }
        }
    }
}

TEST_F(RatesModify, RefusalsChangeNothing)
{
    // A batch entry needs its queue and its shift together, so a command with one of them is
    // refused. DAY is not in the shift map. 1e99 is beyond the largest float, about 3.4e38, and
    // gets the same message as text that is no number.
    struct refusal {
        std::vector<std::string> command;
        std::string message;
    } refusals[] = {
        {{"modify", "DEFAULT_RATES", "/background", "/dio=1"}, "Use the DEFAULT command"},
        {{"modify", "T", "/dio=1"}, "Conflicting or missing command line elements."},
        {{"modify", "T", "/background"}, "BACKGROUND command qualifier requires additional qualifiers"},
        {{"modify", "T", "/print", "/dio=1"}, "Invalid combination"},
        {{"modify", "T", "/print"}, "PRINT command qualifier requires additional qualifiers"},
        {{"modify", "T", "/oracle", "/dio=1"}, "ORACLE command qualifier requires additional qualifiers"},
        {{"modify", "T", "/batch", "/queue=fast", "/dio=1"}, "Conflicting or missing command line elements."},
        {{"modify", "T", "/batch", "/shift=PRIME", "/dio=1"}, "Conflicting or missing command line elements."},
        {{"modify", "T", "/shift=PRIME", "/dio=1"}, "Conflicting or missing command line elements."},
        {{"default", "/shift=PRIME", "/dio=1"}, "Conflicting or missing command line elements."},
        {{"modify", "T", "/interactive", "/terminal=\"pts/1\"", "/dio=1"}, "Conflicting or missing"},
        {{"modify", "T", "/interactive", "/shift=DAY", "/dio=1"}, "No matching record found."},
        {{"modify", "T", "/terminal=\"pts/1\"", "/shift=PRIME", "/dio=1"}, "No matching record found."},
        {{"modify", "T", "/background", "/ucpu=abc"}, "Invalid numeric value - abc"},
        {{"modify", "T", "/background", "/dio=1x"}, "Invalid numeric value - 1x"},
        {{"modify", "T", "/background", "/dio=1e99"}, "Invalid numeric value - 1e99"},
        {{"modify", "NONE", "/background", "/dio=1"}, "No matching record found."},
        {{"zero", "T", "/queue=fast"}, "Conflicting or missing command line elements."},
    };
    // One snapshot serves for the whole loop, because no command in it may change the file.
    const std::string before = bytes();
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.command.back());
        vt::run_result r = tariff(c.command);
        EXPECT_EQ(r.status, rt::ERROR);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(bytes(), before);
    }
}

TEST_F(RatesModify, ZeroWholeTablesOrOneRecord)
{
    // modify refuses DEFAULT_RATES, but zero accepts it. /storage limits the command to the W
    // record, so the P record must keep its rate.
    vt::run_result r = tariff({"zero", "DEFAULT_RATES", "/storage"});
    EXPECT_EQ(r.status, rt::SUCCESS);
    EXPECT_EQ(one("DEFAULT_RATES", 'W').rates[0], 0.0f);
    EXPECT_NE(one("DEFAULT_RATES", 'P').rates[0], 0.0f);

    r = tariff({"zero", "T"});
    EXPECT_EQ(r.status, rt::SUCCESS);
    EXPECT_NE(r.err.find("13 record(s) successfully zeroed"), std::string::npos);
    for (const auto& rec : of("T"))
        for (int col = 0; col < velor_rate_columns(rec.type); ++col) EXPECT_EQ(rec.rates[col], 0.0f);
    // A name without a wildcard matches as a whole: zeroing T must not reach T2.
    EXPECT_NE(one("T2", 'I').rates[0], 0.0f);
}

TEST_F(RatesModify, WildcardsAskBeforeEachRecord)
{
    // T and T2: two G base records match. "no" spares the first.
    vt::run_result r = tariff({"modify", "T*", "/background", "/dio=3"}, "n\ny\n");
    EXPECT_EQ(r.status, rt::SUCCESS);
    // The answers are input and do not appear in the output, so the second question follows
    // straight after the first.
    EXPECT_NE(r.out.find("T: Modify ? [n]: T2: Modify ? [n]: "), std::string::npos) << r.out;
    EXPECT_NE(one("T", 'G').rates[0], 3.0f);
    EXPECT_EQ(one("T2", 'G').rates[0], 3.0f);

    // "all" on the first: the rest without a question.
    r = tariff({"modify", "T*", "/background", "/dio=4"}, "a\n");
    EXPECT_EQ(r.status, rt::SUCCESS);
    // Both records count, although the question was asked for T alone.
    EXPECT_NE(r.err.find("2 record(s) successfully modified"), std::string::npos);
    EXPECT_EQ(r.out.find("T2:"), std::string::npos);

    // quit, or the end of the input: nothing more, no count.
    for (const std::string& input : {std::string("q\n"), std::string()}) {
        const std::string before = bytes();
        r = tariff({"modify", "T*", "/background", "/dio=5"}, input);
        EXPECT_EQ(r.err.find("successfully modified"), std::string::npos);
        EXPECT_EQ(bytes(), before);
    }

    // /noconfirm asks nothing; /confirm asks even without a wildcard.
    r = tariff({"modify", "T*", "/background", "/dio=6", "/noconfirm"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(one("T", 'G').rates[0], 6.0f);
    r = tariff({"zero", "T", "/background", "/confirm"}, "n\n");
    EXPECT_NE(r.out.find("T: Modify ? [n]: "), std::string::npos);
    // The 6 written by the /noconfirm step must survive the answer "n"; a zeroed record would read
    // 0.
    EXPECT_EQ(one("T", 'G').rates[0], 6.0f);
}

}  // namespace
