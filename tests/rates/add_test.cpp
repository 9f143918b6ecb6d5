/*
 * Runs the add command of the rate program against a rate file and checks the exit status, the
 * message and the records left behind. Without entry qualifiers, add copies the default table
 * under a new name; with them, it clones one base record of an existing table for each category
 * named. The tests therefore add table T first and only then its entries. Refusals are checked by
 * comparing the bytes of the whole file before and after.
 */
#include "rates_fixture.h"

namespace {

using rt::RatesHome;

// Compares only the columns that a's type uses, so both records have to be of the same type. Exact
// comparison is right here, as a copied rate must not change at all.
bool same_rates(const rate_record& a, const rate_record& b)
{
    for (int i = 0; i < velor_rate_columns(a.type); ++i)
        if (a.rates[i] != b.rates[i]) return false;
    return true;
}

TEST_F(RatesHome, AddMakesANewTableFromDefaultRates)
{
    vt::run_result r = tariff({"add", "T"});
    EXPECT_EQ(r.status, rt::SUCCESS);
    EXPECT_NE(r.err.find("8 record(s) successfully added"), std::string::npos);
    const auto t = of("T");
    const auto d = of("DEFAULT_RATES");
    ASSERT_EQ(t.size(), 8u);
    // The new table has to keep the order of the default records too, since the two lists are
    // compared by position.
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].type, d[i].type);
        EXPECT_TRUE(same_rates(t[i], d[i]));
    }

    const std::string before = bytes();
    r = tariff({"add", "T"});
    EXPECT_EQ(r.status, rt::ERROR);
    EXPECT_NE(r.err.find("T record already exists"), std::string::npos);
    EXPECT_EQ(bytes(), before);

    // A category alone does not limit a new table to that category: all eight records are made.
    EXPECT_EQ(tariff({"add", "U", "/interactive"}).status, rt::SUCCESS);
    EXPECT_EQ(of("U").size(), 8u);
}

TEST_F(RatesHome, AddEntriesClonedFromTheBaseRecords)
{
    ASSERT_EQ(tariff({"add", "T"}).status, rt::SUCCESS);
    // Makes T's interactive base differ from DEFAULT_RATES, so that the check for 7 after the loop
    // shows which of the two the entries were cloned from.
    ASSERT_EQ(tariff({"modify", "T", "/interactive", "/dio=7"}).status, rt::SUCCESS);

    // The keys are row numbers, and 0 means not given: laser is 2 and both is 3 in k1, CORE is 1
    // in k2, PRIME is 1 and NIGHT 2 in k3, the terminal is 1 in k4. A shift without a category
    // makes an interactive entry. For the oracle and orn_qsl entries k1 is the row of the database
    // name.
    struct entry_case {
        std::vector<std::string> qualifiers;
        char type;
        int k1, k2, k3, k4;
        std::string word;  // of the ENTEXISTS message on the second try
    } cases[] = {
        {{"/shift=PRIME"}, 'I', 0, 0, 1, 0, "SHIFT"},
        {{"/shift=PRIME", "/terminal=\"pts/1\""}, 'I', 0, 0, 1, 1, "TERMINAL"},
        {{"/print", "/queue=laser"}, 'P', 2, 0, 0, 0, "PRINT"},
        {{"/batch", "/queue=both", "/shift=NIGHT"}, 'B', 3, 0, 2, 0, "BATCH"},
        {{"/background", "/shift=NIGHT"}, 'G', 0, 0, 2, 0, "BACKGROUND"},
        {{"/package=CORE", "/shift=PRIME"}, 'S', 0, 1, 1, 0, "PACKAGE"},
        {{"/oracle", "/basename=SALES", "/shift=PRIME"}, 'O', 1, 0, 1, 0, "ORACLE"},
        {{"/orn_qsl", "/basename=SALES", "/shift=PRIME"}, 'D', 1, 0, 1, 0, "QSL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::vector<std::string> command = {"add", "T"};
        command.insert(command.end(), c.qualifiers.begin(), c.qualifiers.end());
        const std::size_t count = of("T").size();
        vt::run_result r = tariff(command);
        EXPECT_EQ(r.status, rt::SUCCESS) << r.err;
        EXPECT_NE(r.err.find("1 record(s) successfully added"), std::string::npos);
        EXPECT_EQ(of("T").size(), count + 1);
        const rate_record added = one("T", c.type, c.k1, c.k2, c.k3, c.k4);
        // Without keys this is the base record of the type, the source of the clone.
        const rate_record base = one("T", c.type);
        EXPECT_TRUE(same_rates(added, base));

        const std::string before = bytes();
        // The same command again must be refused, since an entry with these keys now exists.
        r = tariff(command);
        EXPECT_EQ(r.status, rt::ERROR);
        EXPECT_NE(r.err.find(c.word + " record already exists"), std::string::npos) << r.err;
        EXPECT_EQ(bytes(), before);
    }
    EXPECT_FLOAT_EQ(one("T", 'I', 0, 0, 1, 0).rates[0], 7.0f);

    // Categories the disallow table lets go together add one entry each.
    vt::run_result r = tariff({"add", "T", "/background", "/oracle", "/basename=SALES", "/shift=NIGHT"});
    EXPECT_EQ(r.status, rt::ERROR);  // the background entry of NIGHT is there
    r = tariff({"add", "T", "/oracle", "/orn_qsl", "/basename=SALES", "/shift=NIGHT"});
    EXPECT_EQ(r.status, rt::ERROR);  // oracle with orn_qsl is disallowed
    r = tariff({"add", "T", "/background", "/batch", "/queue=fast", "/shift=PRIME"});
    EXPECT_EQ(r.status, rt::SUCCESS);
    // One background and one batch entry, both for PRIME.
    EXPECT_NE(r.err.find("2 record(s) successfully added"), std::string::npos);
}

TEST_F(RatesHome, AddRefusalsChangeNothing)
{
    ASSERT_EQ(tariff({"add", "T"}).status, rt::SUCCESS);
    // Three kinds are mixed here: a key the category needs is missing (batch wants queue and
    // shift, oracle a basename), a name is unknown or of the wrong kind (laser works for print but
    // not for batch, prime is not PRIME), or the text itself is bad (33 characters is one more
    // than the name column holds).
    struct refusal {
        std::vector<std::string> command;
        std::string message;
    } refusals[] = {
        {{"add", "U", "/shift=PRIME"}, "No matching record found."},
        {{"add", "T", "/queue=fast"}, "Conflicting or missing command line elements."},
        {{"add", "T", "/batch", "/shift=PRIME"}, "Conflicting or missing command line elements."},
        {{"add", "T", "/print"}, "Conflicting or missing command line elements."},
        {{"add", "T", "/terminal=\"pts/1\""}, "Conflicting or missing command line elements."},
        {{"add", "T", "/background"}, "Conflicting or missing command line elements."},
        {{"add", "T", "/oracle", "/shift=PRIME"}, "Conflicting or missing command line elements."},
        {{"add", "T", "/oracle", "/shift=PRIME", "/basename=ABCDEFGHIJ"}, "Database Name is too long."},
        {{"add", "T", "/batch", "/queue=laser", "/shift=PRIME"}, "No matching record found."},
        {{"add", "T", "/print", "/queue=fast"}, "No matching record found."},
        {{"add", "T", "/shift=DAY"}, "No matching record found."},
        {{"add", "T", "/shift=prime"}, "No matching record found."},
        {{"add", "T", "/package=NONE", "/shift=PRIME"}, "No matching record found."},
        {{"add", "T", "/batch", "/print", "/queue=fast", "/shift=PRIME"}, "Invalid combination"},
        {{"add", std::string(33, 'N')}, "RateTable Name is too long."},
        {{"add", "\"A B\""}, "Error reading string value"},
        {{"add", "A%"}, "Error reading string value"},
    };
    // Taken once for all cases, so a change made by one refusal would show in those after it as
    // well.
    const std::string before = bytes();
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.command.back());
        vt::run_result r = tariff(c.command);
        EXPECT_NE(r.status, rt::SUCCESS);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(bytes(), before);
    }
}

class RatesWithoutTerminalByUser : public RatesHome {
protected:
    void SetUp() override
    {
        // Has to be set before RatesHome::SetUp() runs, so that the set-up already sees it.
        terminal_by_user = false;
        RatesHome::SetUp();
    }
};

TEST_F(RatesWithoutTerminalByUser, TerminalEntriesAreRefused)
{
    ASSERT_EQ(tariff({"add", "T"}).status, rt::SUCCESS);
    const std::string before = bytes();
    // The same qualifiers add an entry in the test of cloned entries above; here only the setting
    // differs.
    vt::run_result r = tariff({"add", "T", "/shift=PRIME", "/terminal=\"pts/1\""});
    EXPECT_EQ(r.status, rt::ERROR);
    EXPECT_NE(r.err.find("TERMINAL_BY_USER is not enabled. Invalid command."), std::string::npos);
    EXPECT_EQ(bytes(), before);
}

}  // namespace
