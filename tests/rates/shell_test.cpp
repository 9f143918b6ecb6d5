/*
 * Runs the A_tariff program as a user would and judges it by exit status, by the text on its
 * output streams and by the raw contents of A_tariff.sys. Record counts come from dividing the
 * file into RATE_RECORD_LENGTH pieces: a new file or a plain added table is worth 8 records. Steps
 * inside a test build on one another, so a table added early is counted, copied or renamed later.
 * Refused commands are checked by comparing the file's bytes before and after.
 */
#include "rates_fixture.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

using rt::RatesHome;

TEST(RatesStart, CreationOfferAndIdent)
{
    vt::temp_home home;
    // The empty line accepts the default answer shown in brackets, n, so the program gives up and
    // no file may appear.
    vt::run_result r = vt::run(vt::build_bin("A_tariff"), {"ident"}, home.env(), "\n");
    EXPECT_EQ(r.status, rt::FATAL);
    EXPECT_NE(r.out.find("Do you want to create a new file ? [n]: "), std::string::npos);
    EXPECT_FALSE(vt::file_exists(home.data() + "/A_tariff.sys"));

    r = vt::run(vt::build_bin("A_tariff"), {"ident"}, home.env(), "y\n");
    EXPECT_EQ(r.status, rt::SUCCESS);
    EXPECT_EQ(vt::read_file(home.data() + "/A_tariff.sys").size(), 8 * RATE_RECORD_LENGTH);
    EXPECT_NE(r.err.find("KELP UNIX/Linux Collector version 7.1.0"), std::string::npos);
    EXPECT_NE(r.err.find("A_tariff Utility version V04.01"), std::string::npos);
    EXPECT_NE(r.err.find("A_tariff.sys file version 4"), std::string::npos);
}

TEST_F(RatesHome, CopyAndRename)
{
    ASSERT_EQ(tariff({"add", "T"}).status, rt::SUCCESS);
    // The keyed entry joins the 8 records of the plain add, which is why the copy below reports 9.
    ASSERT_EQ(tariff({"add", "T", "/shift=PRIME"}).status, rt::SUCCESS);
    ASSERT_EQ(tariff({"add", "U", "/shift=NIGHT"}).status, rt::ERROR);  // no such table yet

    // The new name exists, even as one keyed entry: nothing is written.
    ASSERT_EQ(tariff({"add", "U"}).status, rt::SUCCESS);
    std::string before = bytes();
    vt::run_result r = tariff({"copy", "T", "U"});
    EXPECT_EQ(r.status, rt::ERROR);
    EXPECT_NE(r.err.find("U record already exists"), std::string::npos);
    EXPECT_EQ(bytes(), before);

    r = tariff({"copy", "T", "V"});
    EXPECT_EQ(r.status, rt::SUCCESS);
    EXPECT_NE(r.err.find("9 record(s) successfully copied"), std::string::npos);
    EXPECT_EQ(of("V").size(), 9u);
    EXPECT_TRUE(has("V", 'I', 0, 0, 1, 0));

    EXPECT_EQ(tariff({"copy", "DEFAULT_RATES", "W"}).status, rt::SUCCESS);
    EXPECT_EQ(of("W").size(), 8u);

    // Each command needs three words, because the trace in the loop reads indexes 0 to 2.
    struct refusal {
        std::vector<std::string> command;
        std::string message;
    } refusals[] = {
        {{"copy", "T", "DEFAULT_RATES"}, "COPY of DEFAULT_RATES record is not allowed."},
        {{"rename", "DEFAULT_RATES", "X"}, "RENAME of DEFAULT_RATES record is not allowed."},
        {{"rename", "T", "DEFAULT_RATES"}, "RENAME of DEFAULT_RATES record is not allowed."},
        {{"rename", "T", "T"}, "T record already exists"},
        {{"copy", "NOPE", "X"}, "No matching record found."},
        {{"rename", "NOPE", "X"}, "No matching record found."},
        {{"copy", "T", "X*"}, "Error reading string value"},
        {{"rename", "T", "\"X Y\""}, "Error reading string value"},
        {{"copy", "T", std::string(33, 'L')}, "RateTable Name is too long."},
    };
    // Taken again because the copies to V and W have changed the file since the first snapshot.
    before = bytes();
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.command[0] + " " + c.command[1] + " " + c.command[2]);
        r = tariff(c.command);
        EXPECT_EQ(r.status, rt::ERROR);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(bytes(), before);
    }

    r = tariff({"rename", "V", "Z"});
    EXPECT_EQ(r.status, rt::SUCCESS);
    EXPECT_NE(r.err.find("9 record(s) successfully renamed"), std::string::npos);
    EXPECT_TRUE(of("V").empty());
    EXPECT_EQ(of("Z").size(), 9u);
    // A rename must not add records, so the size still equals the snapshot taken before the
    // refusals.
    EXPECT_EQ(bytes().size(), before.size());
}

TEST_F(RatesHome, CompressDropsDeletedRecordsAndKeepsThePreviousFile)
{
    ASSERT_EQ(tariff({"add", "T"}).status, rt::SUCCESS);
    ASSERT_EQ(tariff({"add", "U"}).status, rt::SUCCESS);
    ASSERT_EQ(tariff({"remove", "T"}).status, rt::INFO);
    const std::string before = bytes();
    // 8 default records, 8 of T and 8 of U: the removed T still takes up its space until the
    // compress, which then copies 16.
    ASSERT_EQ(before.size(), 24 * RATE_RECORD_LENGTH);

    vt::run_result r = tariff({"compress"});
    EXPECT_EQ(r.status, rt::INFO);
    EXPECT_NE(r.err.find("compression of A_tariff.sys file finished"), std::string::npos);
    EXPECT_NE(r.err.find("16 RATES records copied"), std::string::npos);
    EXPECT_EQ(bytes().size(), 16 * RATE_RECORD_LENGTH);
    EXPECT_EQ(vt::read_file(home.data() + "/A_tariff.tmp"), before);
    EXPECT_EQ(of("U").size(), 8u);
    EXPECT_TRUE(of("T").empty());

    // The program goes on with the new file.
    r = tariff({}, "compress\nadd T\nexit\n");
    EXPECT_EQ(of("T").size(), 8u);
    // 16 records after the compress plus 8 for the new T. Had the add gone to the replaced file,
    // the live one would still hold 16.
    EXPECT_EQ(bytes().size(), 24 * RATE_RECORD_LENGTH);

    // A compress that cannot finish (here: the name of the previous file is
    // taken by a directory) leaves the live file as it was, and no copy.
    ASSERT_EQ(tariff({"remove", "T"}).status, rt::INFO);
    const std::string live = bytes();
    // The earlier compressions left a regular file under this name, and mkdir fails on an existing
    // name. A file cannot be renamed onto a directory, so the next compress has to fail.
    ASSERT_EQ(::unlink((home.data() + "/A_tariff.tmp").c_str()), 0);
    ASSERT_EQ(::mkdir((home.data() + "/A_tariff.tmp").c_str(), 0700), 0);
    r = tariff({}, "compress\nadd T\nexit\n");
    EXPECT_NE(r.err.find("Error renaming file from A_tariff.sys to A_tariff.tmp"), std::string::npos);
    EXPECT_EQ(r.err.find("RATES records copied"), std::string::npos);
    // The program goes on with the old file: the table, still deleted there, is added again.
    EXPECT_EQ(bytes().substr(0, live.size()), live);
    EXPECT_EQ(of("T").size(), 8u);
    // Counts leftovers whose name begins with "A_tariff.sys."; the final dot keeps the live file
    // itself out of the count.
    int stray = 0;
    for (const auto& e : std::filesystem::directory_iterator(home.data()))
        if (e.path().filename().string().rfind("A_tariff.sys.", 0) == 0) ++stray;
    EXPECT_EQ(stray, 0);
}

TEST_F(RatesHome, ACommandThatDoesNotParseRunsNothing)
{
    const std::string before = bytes();
    vt::run_result r = tariff({"add", "T", "/nosuch"});
    // Which failure status comes back is left open; what matters is that the file stays unchanged.
    EXPECT_NE(r.status, rt::SUCCESS);
    EXPECT_EQ(bytes(), before);
}

}  // namespace
