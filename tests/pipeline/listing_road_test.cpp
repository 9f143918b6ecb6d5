// The listings of the four reporting programs take one road: a listing
// that cannot be written fails its command with the name of what failed,
// and a listing file that already exists is refused with one message and
// left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support.h"

namespace {

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct listing_case {
    const char* program;
    std::vector<std::string> report;  // the REPORT command, without /OUTPUT
};

const listing_case cases[] = {
    {"A_config", {"report", "/shift"}},
    {"A_config", {"report", "/holiday"}},
    {"A_config", {"report", "/terminal"}},
    {"A_permit", {"report", "*"}},
    {"A_permit", {"report", "/validate", "/project", "*"}},
    {"A_tariff", {"report", "*"}},
    {"A_digest", {"report", "/desc_file=\"DESC\""}},
};

class ListingRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        vt::run_result r = vt::run(vt::build_home() + "/../samples/make_sample_home", {home.data()}, home.env());
        ASSERT_EQ(r.status, 0) << r.err;
        // Every program's other files, as its start-up offers to create them.
        for (const char* program : {"A_config", "A_permit", "A_tariff"}) {
            r = vt::run(vt::build_bin(program), {"ident"}, home.env(), std::string(20, 'y') + "\n" + "y\ny\ny\ny\ny\n");
            ASSERT_EQ(r.status, 1) << program << "\n" << r.out << r.err;
        }
        r = vt::run(vt::build_bin("A_permit"), {"add", "/project", "p1"}, home.env());
        ASSERT_EQ(r.status & 0x7, 1) << r.out << r.err;
        r = vt::run(vt::build_bin("A_permit"), {"add", "/validate", "root", "p1"}, home.env());
        ASSERT_NE(r.err.find("successfully added"), std::string::npos) << r.out << r.err;
        vt::use_home(home);
        vt::write_stat_dat("20260301000000", "20260302000000", {vt::stat_record('I', "node1", "alice", "p1")});
        vt::write_file(desc(), "select\nnode: \"*\"\nbody\nnode: 1:0:16\n");
    }

    std::string desc() const { return home.file("good.desc"); }

    std::vector<std::string> command(const listing_case& c) const
    {
        std::vector<std::string> args;
        for (std::string a : c.report) {
            const std::size_t at = a.find("DESC");
            if (at != std::string::npos) a.replace(at, 4, desc());
            args.push_back(a);
        }
        return args;
    }

    // The program with its standard descriptors redirected as the shell's
    // redirection says.
    vt::run_result redirected(const listing_case& c, const std::string& redirection) const
    {
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" " + redirection, vt::build_bin(c.program)};
        for (const std::string& a : command(c)) args.push_back(a);
        return vt::run("/bin/sh", args, home.env());
    }
    // The program with its standard output on a device that is always full.
    vt::run_result to_full_output(const listing_case& c) const { return redirected(c, ">/dev/full"); }

    // Every file of the data directory, with its bytes.
    vt::file_snapshot data_files() const
    {
        vt::file_snapshot s;
        for (const auto& e : std::filesystem::directory_iterator(home.data()))
            s[e.path().filename().string()] = vt::read_file(e.path().string());
        return s;
    }

    vt::temp_home home;
};

TEST_F(ListingRoad, AListingThatCannotBeWrittenFailsAndSaysWhere)
{
    for (const listing_case& c : cases) {
        const vt::run_result r = to_full_output(c);
        EXPECT_NE(r.status & 0xff, 1) << c.program << " " << c.report[1] << "\n" << r.err;
        EXPECT_NE(r.err.find("standard output"), std::string::npos) << c.program << " " << c.report[1] << "\n" << r.err;
    }
}

// Started by a cron line or a job runner without its standard output or
// error, a program writes its listing and its messages into no data file:
// a listing that reached nobody fails, one whose messages are lost is whole.
TEST_F(ListingRoad, AClosedStandardDescriptorChangesNoDataFile)
{
    const vt::file_snapshot before = data_files();
    for (const listing_case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.report[1]);
        const vt::run_result no_output = redirected(c, ">&-");
        EXPECT_EQ(vt::snapshot_differences(data_files(), before), "") << "standard output closed";
        EXPECT_EQ(no_output.status & 0x7, 4) << no_output;
        EXPECT_NE(no_output.err.find("standard output"), std::string::npos) << no_output;

        const vt::run_result no_error = redirected(c, "2>&-");
        EXPECT_EQ(vt::snapshot_differences(data_files(), before), "") << "standard error closed";
        EXPECT_TRUE((no_error.status & 0x7) == 1 || (no_error.status & 0x7) == 3) << no_error;
        EXPECT_NE(no_error.out, "") << no_error;
    }
}

TEST_F(ListingRoad, AnExistingListingFileIsRefusedOnceAndLeftAsItWas)
{
    const std::string taken = home.file("taken.lis");
    vt::write_file(taken, "mine\n");
    for (const listing_case& c : cases) {
        std::vector<std::string> args = command(c);
        args.push_back("/output=\"" + taken + "\"");
        const vt::run_result r = vt::run(vt::build_bin(c.program), args, home.env());
        EXPECT_NE(r.status & 0xff, 1) << c.program << " " << c.report[1] << "\n" << r.err;
        EXPECT_EQ(count_of(r.err, "Error opening file"), 1u) << c.program << " " << c.report[1] << "\n" << r.err;
        EXPECT_NE(r.err.find(taken), std::string::npos) << r.err;
        EXPECT_EQ(vt::read_file(taken), "mine\n") << c.program;
    }
}

TEST_F(ListingRoad, AWholeListingFileIsKeptAndNamed)
{
    for (const listing_case& c : cases) {
        const std::string name = home.file(std::string(c.program) + c.report[1].substr(1, 3) + ".lis");
        std::vector<std::string> args = command(c);
        args.push_back("/output=\"" + name + "\"");
        const vt::run_result r = vt::run(vt::build_bin(c.program), args, home.env());
        EXPECT_TRUE((r.status & 0x7) == 1 || (r.status & 0x7) == 3) << c.program << " " << c.report[1] << "\n" << r.err;
        EXPECT_TRUE(vt::file_exists(name)) << c.program << " " << c.report[1];
        EXPECT_NE(r.err.find(name), std::string::npos) << c.program << " " << c.report[1] << "\n" << r.err;
    }
}

}  // namespace
