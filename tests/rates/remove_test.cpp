/*
 * Checks which records the remove command of A_tariff takes out, for single entries, whole tables
 * and name patterns, and that refused or abandoned commands leave the file as it was. SetUp gives
 * T entries of several categories next to the plain tables U and V. The expected counts follow
 * from that set, so an entry added there shifts them. Tests compare live records, through live(),
 * of() and has(), with the raw file from bytes(), since a removal lowers the number of live
 * records but not the file's length.
 */
#include "rates_fixture.h"

#include <array>
#include <cstring>

namespace {

using rt::RatesHome;

class RatesRemove : public RatesHome {
protected:
    // T gets 16 records: 8 base records, 6 entries added by command and 2 written directly. U and
    // V have 8 each.
    void SetUp() override
    {
        RatesHome::SetUp();
        for (const auto& c : std::vector<std::vector<std::string>>{
                 {"add", "T"},
                 {"add", "T", "/shift=PRIME"},
                 {"add", "T", "/shift=PRIME", "/terminal=\"pts/1\""},
                 {"add", "T", "/background", "/shift=PRIME"},
                 {"add", "T", "/oracle", "/basename=SALES", "/shift=PRIME"},
                 {"add", "T", "/print", "/queue=laser"},
                 {"add", "T", "/package=CORE", "/shift=PRIME"},
                 {"add", "U"},
                 {"add", "V"},
             })
            ASSERT_EQ(tariff(c).status, rt::SUCCESS);
        // Entries with no base name, which a shift alone reaches.
        add_raw('O', 0, 1);
        add_raw('D', 0, 1);
    }
    // Copies T's base record of the type, whose keys are all 0, sets the queue or base key and the
    // shift key, and appends the copy at the end of the file. T must therefore exist already, and
    // its new records lie behind those of U and V.
    void add_raw(char type, int k1, int k3)
    {
        rate_record r = one("T", type);
        r.key1 = k1;
        r.key3 = k3;
        int fd = ::open(path().c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(velor_write_rates(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        ::close(fd);
    }
};

TEST_F(RatesRemove, EntriesOfOneCategory)
{
    struct entry_case {
        std::vector<std::string> qualifiers;
        // The type is a character held as an int so that it fits in one array with the keys; it is
        // cast back for has().
        std::vector<std::array<int, 5>> gone;  // type, k1, k2, k3, k4
    } cases[] = {
        {{"/print", "/queue=laser"}, {{'P', 2, 0, 0, 0}}},
        {{"/package=CORE", "/shift=PRIME"}, {{'S', 0, 1, 1, 0}}},
        // The background category alone: its entry, not the database ones.
        {{"/background", "/shift=PRIME"}, {{'G', 0, 0, 1, 0}}},
        {{"/oracle", "/basename=SALES", "/shift=PRIME"}, {{'O', 1, 0, 1, 0}}},
        // A shift alone: the interactive entries, terminal ones included,
        // and the database entries of the shift without a base name.
        {{"/shift=PRIME"}, {{'I', 0, 0, 1, 0}, {'I', 0, 0, 1, 1}, {'O', 0, 0, 1, 0}, {'D', 0, 0, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qualifiers[0]);
        std::vector<std::string> command = {"remove", "T"};
        command.insert(command.end(), c.qualifiers.begin(), c.qualifiers.end());
        const std::size_t length = bytes().size();
        // The cases share one file, so length and count are taken again before each removal.
        const std::size_t count = live().size();
        vt::run_result r = tariff(command);
        EXPECT_EQ(r.status, rt::INFO) << r.err;
        EXPECT_NE(r.err.find(std::to_string(c.gone.size()) + " record(s) successfully removed"), std::string::npos);
        EXPECT_EQ(live().size(), count - c.gone.size());
        // A removed record's room stays in the file: live() returns fewer records while the length
        // is unchanged.
        EXPECT_EQ(bytes().size(), length);
        for (const auto& g : c.gone) EXPECT_FALSE(has("T", static_cast<char>(g[0]), g[1], g[2], g[3], g[4]));
    }
    // The cases take out 1 + 1 + 1 + 1 + 4 = 8 of T's 16 records.
    EXPECT_EQ(of("T").size(), 8u);  // the base records stay
}

TEST_F(RatesRemove, WholeTablesAndDefaultRates)
{
    const std::string before = bytes();
    vt::run_result r = tariff({"remove", "DEFAULT_RATES"});
    EXPECT_EQ(r.status, rt::ERROR);
    EXPECT_NE(r.err.find("REMOVE of DEFAULT_RATES record is not allowed."), std::string::npos);
    EXPECT_EQ(bytes(), before);

    // A category alone does not remove its base record; /print needs a queue here and /background
    // a shift. The queue fast exists, but as a batch queue, so with /print it matches no record.
    struct refusal {
        std::vector<std::string> command;
        std::string message;
    } refusals[] = {
        {{"remove", "T", "/print"}, "Conflicting or missing command line elements."},
        {{"remove", "T", "/queue=laser"}, "Conflicting or missing command line elements."},
        {{"remove", "T", "/background"}, "Conflicting or missing command line elements."},
        {{"remove", "T", "/shift=DAY"}, "No matching record found."},
        {{"remove", "T", "/print", "/queue=fast"}, "No matching record found."},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.command.back());
        r = tariff(c.command);
        EXPECT_EQ(r.status, rt::ERROR);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(bytes(), before);
    }

    r = tariff({"remove", "U"});
    // A removal that worked ends with INFO, not SUCCESS as add and modify do.
    EXPECT_EQ(r.status, rt::INFO);
    EXPECT_NE(r.err.find("8 record(s) successfully removed"), std::string::npos);
    EXPECT_TRUE(of("U").empty());
    EXPECT_EQ(bytes().size(), before.size());

    // Entries of DEFAULT_RATES may go.
    ASSERT_EQ(tariff({"add", "DEFAULT_RATES", "/background", "/shift=NIGHT"}).status, rt::SUCCESS);
    EXPECT_EQ(tariff({"remove", "DEFAULT_RATES", "/background", "/shift=NIGHT"}).status, rt::INFO);
    EXPECT_FALSE(has("DEFAULT_RATES", 'G', 0, 0, 2, 0));
    EXPECT_EQ(of("DEFAULT_RATES").size(), 8u);
}

TEST_F(RatesRemove, APatternAsksOncePerTable)
{
    // Tables T (8 + 8 entries), U and V match; DEFAULT_RATES is passed over.
    vt::run_result r = tariff({"remove", "*"}, "n\ny\ny\n");
    EXPECT_EQ(r.status, rt::INFO);
    // rfind with position 0 matches at the start of the output alone, so the questions must be the
    // first thing written and come in this order, without one for DEFAULT_RATES.
    EXPECT_EQ(r.out.rfind("Rate Table - T: Remove ? [n]: Rate Table - U: Remove ? [n]: "
                          "Rate Table - V: Remove ? [n]: ",
                          0),
              0u)
        << r.out;
    // U and V give 8 records each; T was declined and keeps its 16.
    EXPECT_NE(r.err.find("16 record(s) successfully removed"), std::string::npos);
    EXPECT_EQ(of("T").size(), 16u);
    EXPECT_TRUE(of("U").empty());
    EXPECT_TRUE(of("V").empty());
    EXPECT_EQ(of("DEFAULT_RATES").size(), 8u);

    // A table declined stays declined after an "all", also at its records
    // further on in the file.
    ASSERT_EQ(tariff({"add", "V"}).status, rt::SUCCESS);
    ASSERT_EQ(tariff({"add", "W"}).status, rt::SUCCESS);
    ASSERT_EQ(tariff({"add", "T", "/shift=NIGHT"}).status, rt::SUCCESS);
    // The pattern reaches the one-letter names T, V and W. "n" declines T, and "all" covers both
    // tables that are left.
    r = tariff({"remove", "%"}, "n\nall\n");
    EXPECT_EQ(r.status, rt::INFO);
    // The 16 records from before and the NIGHT entry just added.
    EXPECT_EQ(of("T").size(), 17u);
    EXPECT_TRUE(of("V").empty());
    EXPECT_TRUE(of("W").empty());

    // Quit stops at once, with no count.
    ASSERT_EQ(tariff({"add", "V"}).status, rt::SUCCESS);
    const std::string before = bytes();
    r = tariff({"remove", "*"}, "q\n");
    EXPECT_EQ(r.err.find("successfully removed"), std::string::npos);
    EXPECT_EQ(bytes(), before);

    // Entry questions name the command's keys.
    r = tariff({"remove", "T*", "/package=CORE", "/shift=PRIME"}, "y\n");
    EXPECT_EQ(r.out.rfind("Rate Table - T, Package - CORE, Shift - PRIME:Remove ? [n]: ", 0), 0u) << r.out;
}

}  // namespace
