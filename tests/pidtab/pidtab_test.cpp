// A_pidtab driven through its prompt against a temporary home, and the
// process-id file access layer it stands on.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#include "support.h"
#include "velor/dbpid.h"
#include "velor/vocabulary.h"

namespace {

// The record starts zeroed because std::string::copy writes no terminator; the last byte of
// instance, which the copy never reaches, therefore ends the name.
dbpid_record entry(int pid, int type, const char* instance, int deleted = 0)
{
    dbpid_record r{};
    r.version = 1;
    r.deleted = static_cast<std::int8_t>(deleted);
    r.db_type = static_cast<std::int8_t>(type);
    std::string(instance).copy(r.instance, sizeof r.instance - 1);  // cut to its room
    r.pid = pid;
    return r;
}

std::string line_of(const dbpid_record& r)
{
    // The buffer is turned into a string by its full length, not as a C string, so the blanks, the
    // newline and even a stray null byte take part in the comparisons.
    char line[DBPID_LINE_LEN];
    dbrtl_format_dbpid(r, line);
    return std::string(line, sizeof line);
}

// What a removal leaves in place of a line: version 01, deleted flag 1, type 000, fifteen zeros
// for the name, eight for the process id, two blanks and the newline. At 32 characters it is as
// long as a live line, so the lines after it do not move.
const std::string cleared = "010100" + std::string(15, '0') + "00000000" + "  \n";

// Each test gets a fresh fixture and so a home of its own. lines remembers what write() last put
// in the file and is the baseline for expected_with_cleared(); a test that changes the file by
// other means has to build its own expectation.
struct Pidtab : ::testing::Test {
    vt::temp_home home;
    std::vector<std::string> lines;

    std::string path() const { return home.data() + "/A_dbpid.sys"; }
    void write(const std::vector<dbpid_record>& recs)
    {
        lines.clear();
        std::string all;
        for (const auto& r : recs) {
            lines.push_back(line_of(r));
            all += lines.back();
        }
        vt::write_file(path(), all);
    }
    // The input is all the program will read: once it is used up, the next prompt meets end of
    // input.
    vt::run_result run(const std::string& input) { return vt::run(vt::build_bin("A_pidtab"), {}, home.env(), input); }
    // The file now, with the given lines replaced by the cleared line.
    std::string expected_with_cleared(std::initializer_list<int> rows) const
    {
        // Rows count from 0 in the order given to write(), with the first and the deleted entries
        // included: in the standard file, row 3 is process 202.
        std::string all;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            bool clear = false;
            for (int r : rows) clear = clear || r == static_cast<int>(i);
            all += clear ? cleared : lines[i];
        }
        return all;
    }
    void standard_file()
    {
        // One entry for each case: row 0 is live but not listed, row 1 is an ordinary entry, row 2
        // is marked deleted, row 3 is another type, and row 12's type 99 has no name to show.
        write({entry(100, 10, "first"), entry(201, 20, "qa"), entry(999, 10, "gone", 1), entry(202, 10, "prod"),
               entry(12, 99, "x")});
    }
};

TEST(DbpidLine, Layout)
{
    EXPECT_EQ(line_of(entry(4711, 10, "ORCL")), "010010ORCL           00004711  \n");
    // The name is kept only up to what reads back: its first blank, 15 characters.
    EXPECT_EQ(line_of(entry(1, 20, "a b")), "010020a              00000001  \n");
    EXPECT_EQ(line_of(entry(1, 20, "0123456789abcdefgh")), "0100200123456789abcde00000001  \n");
}

TEST_F(Pidtab, ListsTheLiveEntriesAfterTheFirst)
{
    standard_file();
    vt::run_result r = run("q\n");
    EXPECT_NE(r.out.find("/A_dbpid.sys:\n\n\tPID            \t\tTYPE           \t\tINSTANCE\n"
                         "\t---            \t\t----           \t\t--------\n\n"),
              std::string::npos)
        << r.out;
    // The match runs from the first listed entry to the prompt, so it also proves the order and
    // that nothing else stands between them.
    EXPECT_NE(r.out.find("\t201            \t\tQSL            \t\tqa             \n"
                         "\t202            \t\tORACLE         \t\tprod           \n"
                         "\t12             \t\t** unknown **  \t\tx              \n"
                         "\nRemove PID > "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("first"), std::string::npos);
    EXPECT_EQ(r.out.find("gone"), std::string::npos);
    EXPECT_EQ(vt::read_file(path()), expected_with_cleared({}));
}

TEST_F(Pidtab, RemovesAConfirmedEntryAndKeepsTheRest)
{
    standard_file();
    vt::run_result r = run("202\ny\nq\n");
    EXPECT_NE(r.out.find("\nConfirm PID 202 (Y/N)? [Y]: "), std::string::npos) << r.out;
    EXPECT_EQ(vt::read_file(path()), expected_with_cleared({3}));
    // The list is shown again, without the cleared entry.
    std::size_t second = r.out.rfind("INSTANCE");
    // The search starts at the last heading, because the list printed before the removal still
    // shows prod.
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(r.out.find("prod", second), std::string::npos);
    EXPECT_NE(r.out.find("qa", second), std::string::npos);
}

TEST_F(Pidtab, ConfirmationAnswers)
{
    // An empty answer takes the offered default Y. "yess" is refused, so a leading y is not
    // enough.
    struct {
        const char* answer;
        bool removes;
    } cases[] = {
        {"y", true}, {"yes", true}, {"", true}, {"Y", true}, {"n", false}, {"no", false}, {"yess", false},
    };
    for (const auto& c : cases) {
        standard_file();
        run(std::string("201\n") + c.answer + "\nq\n");
        EXPECT_EQ(vt::read_file(path()), c.removes ? expected_with_cleared({1}) : expected_with_cleared({}))
            << "answer '" << c.answer << "'";
    }
}

TEST_F(Pidtab, EndOfInputAtTheConfirmationKeepsTheRecord)
{
    standard_file();
    // Input that ends here differs from an empty line, which would confirm. The three runs share
    // one file: the first two must leave 201 in place for the third to remove.
    run("201\n");
    EXPECT_EQ(vt::read_file(path()), expected_with_cleared({}));
    run("201\nn");  // a last line without its newline is still an answer
    EXPECT_EQ(vt::read_file(path()), expected_with_cleared({}));
    run("201\ny");
    EXPECT_EQ(vt::read_file(path()), expected_with_cleared({1}));
}

TEST_F(Pidtab, AllOffersEachListedEntryOnceThenEnds)
{
    standard_file();
    // The answers fall to 201 (y), 202 (n) and 12 (empty, so yes), which clears rows 1 and 4. The
    // closing "202" and "y" would clear row 3 as well if the program prompted again after the last
    // entry.
    vt::run_result r = run("all\ny\nn\n\n202\ny\n");
    EXPECT_EQ(vt::read_file(path()), expected_with_cleared({1, 4}));
    EXPECT_NE(r.out.find("Confirm PID 201"), std::string::npos);
    EXPECT_NE(r.out.find("Confirm PID 202"), std::string::npos);
    EXPECT_NE(r.out.find("Confirm PID 12 "), std::string::npos);
    EXPECT_EQ(r.out.find("Remove PID", r.out.find("Confirm PID 12 ")), std::string::npos);
}

TEST_F(Pidtab, AnswersThatAreNotProcessIds)
{
    standard_file();
    // Only a small q quits, so Q is taken for a number. 999 is in the file but marked deleted, and
    // is reported as not found.
    vt::run_result r = run("Q\n999\n12ab\ny\nexit\n");
    EXPECT_NE(r.err.find("Q"), std::string::npos) << r.err;  // invalid numeric value - Q
    EXPECT_NE(r.err.find("ecord not found"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("    PID: 999\n"), std::string::npos) << r.out;
    EXPECT_EQ(vt::read_file(path()), expected_with_cleared({4}));  // 12ab is read as 12
}

TEST_F(Pidtab, AnOverlongNumberEndsTheProgram)
{
    standard_file();
    // Nine digits are one more than the line's process id field holds. The valid removal that
    // follows must stay unread.
    vt::run_result r = run("123456789\n202\ny\n");
    EXPECT_NE(r.err.find("ecord not found"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Confirm"), std::string::npos);
    EXPECT_EQ(vt::read_file(path()), expected_with_cleared({}));
    // Status 1 is the success status of these programs, as the pipeline test expects of A_convert.
    EXPECT_NE(r.status, 1);
}

TEST_F(Pidtab, OnlyTheFirstRecordPrintsNoRecordsAndEnds)
{
    // The first entry is never listed and the other is deleted, so nothing is left to offer and
    // the program ends without needing input.
    write({entry(100, 10, "first"), entry(5, 10, "old", 1)});
    vt::run_result r = run("");
    EXPECT_NE(r.out.find("\n\n\t\t\t\tNo records\n\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Remove PID"), std::string::npos);
}

TEST_F(Pidtab, MissingOrWrongVersionFileIsReported)
{
    vt::run_result r = run("q\n");
    EXPECT_NE(r.err.find("A_dbpid.sys"), std::string::npos) << r.err;
    EXPECT_NE(r.status, 1);
    vt::write_file(path(), "0200100000000000000000000001  \n");
    r = run("q\n");
    EXPECT_NE(r.err.find("A_dbpid.sys"), std::string::npos) << r.err;
}

TEST_F(Pidtab, ADamagedLineIsAReadErrorNotARecord)
{
    standard_file();
    std::string all = vt::read_file(path());
    vt::write_file(path(), all + "0100100abc");  // cut short
    vt::run_result r = run("202\ny\nq\n");
    EXPECT_NE(r.err.find("A_dbpid.sys"), std::string::npos) << r.err;
    // The intact entry 202 is not removed either, although its removal was asked for and
    // confirmed: the damaged line stops the run before any change.
    EXPECT_EQ(vt::read_file(path()), all + "0100100abc");
}

TEST_F(Pidtab, TheListStopsAtItsTableSizeAndSaysSo)
{
    std::vector<dbpid_record> recs;
    // Process ids 1000 to 1504. The unlisted first entry takes up one of the 500 places, so the
    // last one shown is 1499, not 1500. 1504 lies beyond the table and is answered as 999 is
    // above, though it is in the file.
    for (int i = 0; i < 505; ++i) recs.push_back(entry(1000 + i, 10, "i"));
    write(recs);
    vt::run_result r = run("1504\nq\n");
    EXPECT_NE(r.out.find("\t1499 "), std::string::npos);
    EXPECT_EQ(r.out.find("\t1500 "), std::string::npos);
    EXPECT_NE(r.out.find("first 500 records"), std::string::npos) << r.out.substr(r.out.size() - 300);
    EXPECT_NE(r.out.find("    PID: 1504"), std::string::npos);
}

TEST(DbpidAccess, WriteFindAndRewrite)
{
    char tmpl[] = "/tmp/dbpid-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    dbpid_record a = entry(1, 10, "a");
    EXPECT_EQ(dbrtl_write_dbpid(fd, &a, DBPID_WRITE_APPEND), VELOR_ER_NORMAL);
    dbpid_record d = entry(2, 20, "b", 1);
    EXPECT_EQ(dbrtl_write_dbpid(fd, &d, DBPID_WRITE_APPEND), VELOR_ER_NORMAL);
    dbpid_record c = entry(3, 20, "c");
    EXPECT_EQ(dbrtl_write_dbpid(fd, &c, DBPID_WRITE_APPEND), VELOR_ER_NORMAL);

    // The key is both question and answer: the fields searched by are filled in, and a match
    // overwrites it with the whole record, which is how the pid arrives. It is cleared before the
    // next search.
    dbpid_record key{};
    key.db_type = 20;
    velor_copy_text(key.instance, "c");
    EXPECT_EQ(dbrtl_read_eq_dbpid(fd, &key, DBPID_KEY_TYPE_INSTANCE), VELOR_ER_NORMAL);
    EXPECT_EQ(key.pid, 3);
    key = dbpid_record{};
    key.pid = 2;  // deleted: not found
    EXPECT_EQ(dbrtl_read_eq_dbpid(fd, &key, DBPID_KEY_PID), VELOR_ER_RNF);

    // The free slot is the deleted line; rewriting it fills that slot.
    ASSERT_EQ(dbrtl_lseek_dbpid(fd, 0, SEEK_SET, nullptr), VELOR_ER_NORMAL);
    dbpid_record slot{};
    EXPECT_EQ(dbrtl_read_dbpid(fd, &slot, DBPID_READ_FREE), VELOR_ER_NORMAL);
    EXPECT_EQ(slot.deleted, 1);
    dbpid_record n = entry(4, 10, "new");
    // The rewrite goes to the line just read, so no seek or other read may come between the two
    // calls.
    EXPECT_EQ(dbrtl_rewrite_dbpid(fd, &n), VELOR_ER_NORMAL);
    EXPECT_EQ(vt::read_file(tmpl), line_of(entry(1, 10, "a")) + line_of(n) + line_of(c));
    // The file is three lines of 32 characters, 96 bytes; 97 is past its end and not on a line
    // boundary.
    EXPECT_EQ(dbrtl_lseek_dbpid(fd, 97, SEEK_SET, nullptr), VELOR_ER_POSERR);
    close(fd);
    unlink(tmpl);
}

}  // namespace
