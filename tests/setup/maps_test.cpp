// A_config's terminal, image/package and queue verbs, run against a
// temporary home.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "setup_fixture.h"
#include "support.h"

namespace {

using setup_test::rows_of;
using setup_test::SetupHome;
using setup_test::trimmed;

// Runs A_config's add, modify, remove and report verbs on terminals, images and queues, and checks
// exit status, messages and the raw bytes of the record files. Each test starts with fresh(),
// since a new temporary home has no file set, and the later commands of a test build on the rows
// the earlier ones left. Status 1 stands for success, 0 for a command that matched or changed
// nothing, and 2 for a refused one. Rows are cut at fixed offsets, so a change of record layout
// has to be followed here.
struct Terminals : SetupHome {
    std::vector<std::string> rows() const { return rows_of(file("A_term_par.sys"), 366); }
    // The name fills 64 bytes from offset 84, padded with blanks, so it is trimmed before it is
    // compared.
    static std::string name(const std::string& row) { return trimmed(row.substr(84, 64)); }
    // Two characters at offset 2 tell a removed row (01) from a live one (00).
    static std::string deleted(const std::string& row) { return row.substr(2, 2); }
};

TEST_F(Terminals, AddCopiesTheDefaultTerminal)
{
    fresh();
    // DEFAULT is changed before the add, so that LAB in the new row can only have come from the
    // copy.
    vt::run_result r = config({"modify", "/terminal", "DEFAULT", "/tp_group=LAB"});
    EXPECT_NE(r.err.find("1 terminal record successfully modified"), std::string::npos) << r.err;
    r = config({"add", "/terminal", "tty01", "/tp_factor=1.5"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("terminal record successfully added"), std::string::npos);
    r = config({"add", "/terminal", "tty01"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("terminal record already exists"), std::string::npos);

    r = config({"report", "/terminal", "tty01"});
    EXPECT_EQ(r.status, 1) << r.err;
    // The group comes from DEFAULT, while the factor given as 1.5 replaces the copied one and is
    // printed with two decimals.
    EXPECT_EQ(r.out,
              "\nTerminal = \"tty01\"\n\n"
              "  Node:             \"DEFAULT\"\n"
              "  TP_Group:         \"LAB\"\n"
              "  Description:      \"(None)\"\n"
              "  TP_Factor:        1.50\n\n");
}

TEST_F(Terminals, FactorsAreDigitsWithOnePoint)
{
    fresh();
    // A sign, an exponent and a second point are each refused, and the message repeats the value
    // as typed.
    for (const char* f : {"-1", "1e3", "1.2.3"}) {
        const vt::run_result r = config({"add", "/terminal", "tty01", std::string("/tp_factor=") + f});
        EXPECT_EQ(r.status, 2) << f;
        EXPECT_NE(r.err.find(std::string("Invalid value entered on command line - ") + f), std::string::npos);
    }
    // Only the DEFAULT row is there: the three refused adds wrote nothing.
    EXPECT_EQ(rows().size(), 1u);
    // Digits on one side of the point are enough, so both 5. and .5 pass.
    EXPECT_EQ(config({"add", "/terminal", "tty01", "/tp_factor=5."}).status, 1);
    EXPECT_EQ(config({"add", "/terminal", "tty02", "/tp_factor=.5"}).status, 1);
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(Terminals, RemoveAsksForWildcardsAndNeverTakesTheDefault)
{
    fresh();
    // With DEFAULT this makes five rows, kept in the order of adding: DEFAULT, tty01, tty02,
    // tty03, con1.
    for (const char* t : {"tty01", "tty02", "tty03", "con1"}) ASSERT_EQ(config({"add", "/terminal", t}).status, 1);
    vt::run_result r = config({"remove", "/terminal", "DEFAULT"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("The DEFAULT terminal record may not be removed"), std::string::npos) << r.err;

    // No for the first, all for the rest.
    r = config({"remove", "/terminal", "*"}, "n\na\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("tty01: "), std::string::npos) << r.out;
    // The n went to tty01 and the a covered tty02, tty03 and con1. Had DEFAULT been asked about,
    // it would have used up the n and the count would differ.
    EXPECT_NE(r.err.find("3 terminal records removed"), std::string::npos) << r.err;
    std::vector<std::string> now = rows();
    // Removal only sets the flag, so the file keeps its five rows.
    ASSERT_EQ(now.size(), 5u);
    EXPECT_EQ(deleted(now[0]), "00");  // DEFAULT
    EXPECT_EQ(deleted(now[1]), "00");  // tty01, refused
    for (int i = 2; i < 5; ++i) EXPECT_EQ(deleted(now[i]), "01") << i;

    // A removed name comes back in its own row.
    r = config({"add", "/terminal", "tty03", "/description=back"});
    EXPECT_EQ(r.status, 1) << r.err;
    now = rows();
    // Still five rows: the add took over the flagged row at index 3 instead of appending a sixth.
    ASSERT_EQ(now.size(), 5u);
    EXPECT_EQ(name(now[3]), "tty03");
    EXPECT_EQ(deleted(now[3]), "00");
    // MODIFY touches live rows only.
    r = config({"modify", "/terminal", "tty0*", "/tp_group=X", "/noconfirm"});
    // The pattern fits three rows, but tty02 is still flagged as removed, which leaves tty01 and
    // tty03.
    EXPECT_NE(r.err.find("2 terminal records successfully modified"), std::string::npos) << r.err;
    r = config({"modify", "/terminal", "nothing", "/tp_group=X"});
    // Matching nothing is a warning, not an error, and both messages are given.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("No record matched terminal specified"), std::string::npos);
    EXPECT_NE(r.err.find("No terminal records modified"), std::string::npos);
    // Quit at the first question ends the command.
    r = config({"remove", "/terminal", "tty0*"}, "q\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("No terminal records removed"), std::string::npos) << r.err;
}

struct Images : SetupHome {
    // ASSERT_EQ leaves only this helper, so after a failed add the calling test still runs on,
    // with the failure recorded.
    void add(const char* image, const char* package)
    {
        const vt::run_result r = config({"add", "/image", image, package});
        ASSERT_EQ(r.status, 1) << image << "\n" << r.err;
    }
};

TEST_F(Images, AddRefusesDuplicatesAndLongNames)
{
    fresh();
    add("ls", "coreutils");
    // The image name alone is the key: another package does not make a second record.
    vt::run_result r = config({"add", "/image", "ls", "other"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("image record already exists"), std::string::npos);
    // Eleven letters, one over the limit; the package name below is one over its own at 33.
    r = config({"add", "/image", "abcdefghijk", "pkg"});
    EXPECT_NE(r.err.find("image name is too long. Limited to 10 bytes"), std::string::npos) << r.err;
    r = config({"add", "/image", "ok", std::string(33, 'p')});
    EXPECT_NE(r.err.find("package name is too long. Limited to 32 bytes"), std::string::npos) << r.err;
    // One row from creation plus the row for ls; the three refused adds left no trace. A row is 4
    // + 10 + 32 bytes and a newline, 47 in all.
    EXPECT_EQ(file("A_imgmap.sys").size(), 2 * 47u);
    EXPECT_EQ(file("A_imgmap.sys").substr(47), "0000ls        coreutils" + std::string(23, ' ') + "\n");
}

TEST_F(Images, ListingsAreSortedByImageAndByPackage)
{
    fresh();
    // Added in neither image nor package order, so the listings below can only pass by sorting.
    add("vi", "editors");
    add("cc", "compilers");
    add("emacs", "editors");
    add("as", "compilers");
    vt::run_result r = config({"report", "/image", "/notitles"});
    EXPECT_EQ(r.status, 1) << r.err;
    // Pads to the column widths. The subtraction is unsigned, so an image over 10 or a package
    // over 32 characters would wrap round and make the string constructor throw.
    auto image_row = [](const std::string& i, const std::string& p) {
        return i + std::string(10 - i.size(), ' ') + "     " + p + std::string(32 - p.size(), ' ') + "\n";
    };
    EXPECT_EQ(r.out, image_row("as", "compilers") + image_row("cc", "compilers") + image_row("emacs", "editors") +
                         image_row("vi", "editors") + "\n");

    r = config({"report", "/package", "ed*"});
    // As wide as a package row without its newline: 32 + 5 + 10.
    const std::string separator(47, '-');
    auto package_row = [](const std::string& p, const std::string& i) {
        return p + std::string(32 - p.size(), ' ') + "  |  " + i + std::string(10 - i.size(), ' ') + "\n";
    };
    // Within one package the images are sorted too, emacs before vi, though vi was added first.
    // The separator stands between rows, not after the last.
    EXPECT_EQ(r.out,
              "\n Package Name                       Image Name\n"
              "--------------                     ------------\n" +
                  package_row("editors", "emacs") + separator + "\n" + package_row("editors", "vi") + "\n");
    r = config({"report", "/package", "none"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("No record matched package specified"), std::string::npos);
}

TEST_F(Images, WildcardRemovalAsksUntilAll)
{
    fresh();
    add("as", "compilers");
    add("cc", "compilers");
    add("ld", "compilers");
    // The y answers for as, the a for cc and everything after it, so ld goes without a question.
    const vt::run_result r = config({"remove", "/image", "*"}, "y\na\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("as: "), std::string::npos);
    EXPECT_NE(r.out.find("cc: "), std::string::npos);
    EXPECT_EQ(r.out.find("ld: "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("3 image records removed"), std::string::npos) << r.err;
    // With no live image left the report ends with a warning status.
    EXPECT_EQ(config({"report", "/image"}).status, 0);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
struct Queues : SetupHome {};

TEST_F(Queues, BatchAndPrintQueuesShareNames)
{
    fresh();
    EXPECT_EQ(config({"add", "/queue", "night", "/batch"}).status, 1);
    // Name and type together form the key, so the same name is accepted once per type.
    EXPECT_EQ(config({"add", "/queue", "night", "/print"}).status, 1);
    vt::run_result r = config({"add", "/queue", "night", "/batch"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("queue record already exists"), std::string::npos);
    // Without a type, neither add nor remove picks one by itself, even for a name that exists.
    r = config({"add", "/queue", "night"});
    EXPECT_NE(r.err.find("Conflicting or missing command line elements."), std::string::npos);
    r = config({"remove", "/queue", "night"});
    EXPECT_NE(r.err.find("Conflicting or missing command line elements."), std::string::npos);
    // Skips the first 38-byte row, then expects the type letter at offset 4, before the name. Rows
    // stand in the order of adding.
    EXPECT_EQ(file("A_queuemap.sys").substr(38),
              "0000Bnight" + std::string(27, ' ') + "\n" + "0000Pnight" + std::string(27, ' ') + "\n");

    ASSERT_EQ(config({"add", "/queue", "alpha", "/print"}).status, 1);
    r = config({"report", "/queue", "/print"});
    const std::string sep(48, '-');
    auto row = [](const std::string& q, const char* type) {
        return q + std::string(32 - q.size(), ' ') + "  |  " + type + "\n";
    };
    // The batch queue night is left out, and alpha comes first although it was added last.
    EXPECT_EQ(r.out,
              "\n Queue Name                          Queue Type\n"
              "------------                        ------------\n" +
                  row("alpha", "Print") + sep + "\n" + row("night", "Print") + "\n");

    // Both types given: both go.
    r = config({"remove", "/queue", "night", "/batch", "/print"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("2 queue records removed"), std::string::npos) << r.err;
}

TEST_F(Queues, ListingFilePagesCarryFormFeedAndHeader)
{
    fresh();
    for (int i = 0; i < 6; ++i) ASSERT_EQ(config({"add", "/queue", "q" + std::to_string(i), "/batch"}).status, 1);
    // Six queues do not fit on pages of eight lines, so the listing has to break.
    const vt::run_result r = config({"report", "/queue", output("queues.lis"), "/lines=8"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string listed = vt::read_file(listing("queues.lis"));
    // rfind from position 0 can match only at the very start, so the first page opens with the
    // header and no form feed.
    EXPECT_EQ(listed.rfind("Resource Management & Chargeback", 0), 0u) << listed;
    EXPECT_NE(listed.find("\fResource Management & Chargeback"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Page 2\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("q5"), std::string::npos);
    // Five lines are too few for a page, and the value is refused.
    const vt::run_result bad = config({"report", "/queue", output("q2.lis"), "/lines=5"});
    EXPECT_NE(bad.err.find("Invalid value entered on command line - 5"), std::string::npos) << bad.err;
}

}  // namespace
