// Block weeks through A_combine: a sample of the period becomes storage
// records of A_stat.dat, an unknown owner is named by its uid, two merges
// in one process write the same file, and samples that are not whole are
// named and end the command with a warning.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include "fixtures.h"
#include "velor/storage_sample.h"
#include "velor/vocabulary.h"

namespace {

// A usage line stamped with the start of the period. The final 1 is the file count.
std::string usage(int uid, int gid, const char* user, const char* group, long long blocks)
{
    return vt::storage_usage_line("20260310000000", uid, gid, user, group, blocks, 1);
}

// The order matters: a run record opens the sample, a file system record opens a section, and the
// usage lines after it belong to that section.
std::string sample(const std::string& usage_lines)
{
    return vt::storage_run_line("20260310000000") + vt::storage_filesys_line("20260310000000", "/home", 2000000) +
           usage_lines;
}

// Picks the records of type 'W' out of a statistics file, which may hold other types as well.
std::vector<statistics_record> storage_records(const std::string& path)
{
    std::vector<statistics_record> out;
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    statistics_record r{};
    // The loop ends at the first status other than normal. The record is cleared between reads so
    // that no field can carry over from the one before.
    while (velor_read_statistics(fd, &r) == VELOR_ER_NORMAL) {
        if (r.type == 'W') out.push_back(r);
        r = statistics_record{};
    }
    close(fd);
    return out;
}

// Three and a half days are half a week, so 1000 blocks become 500 block weeks and 2000 become
// 1000.
TEST(MergeWeeks, SampleOfThePeriodBecomesStorageRecords)
{
    vt::temp_home home;
    vt::use_home(home);
    vt::write_config([](setup_node_record& s) {
        s.user_accounting = 1;
        s.project_accounting = 1;
    });
    vt::write_uaf({vt::uaf_user("", "zz_carol"), vt::uaf_project("", "zz_lab", 4343)});
    // A period of three and a half days.
    vt::write_stat_sys("20260310000000", "20260313120000", {vt::stat_record('G', "", "zz_carol", "zz_lab")});
    // The uid of the test process is one that the system can turn into a name, whatever machine
    // the test runs on. The account must have a password entry, hence the assertion.
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    vt::write_file(home.data() + "/str_20260310",
                   sample(usage(4242, 4343, "zz_carol", "staff", 1000) +
                          usage(static_cast<int>(getuid()), 4343, "UNKNOWN", "staff", 2000)));

    const vt::run_result once = vt::run(vt::build_bin("A_combine"), {"MERGE"}, home.env());
    ASSERT_EQ(once.status, 1) << once.err;
    // Kept as bytes for the comparison with the double merge at the end.
    const std::string first = vt::read_file(home.data() + "/A_stat.dat");
    const std::vector<statistics_record> w = storage_records(home.data() + "/A_stat.dat");
    ASSERT_EQ(w.size(), 2u);
    // The position of the two records depends on the name of the account that runs the test, so
    // zz_carol's is found by name and the other one is what remains.
    const statistics_record* carol = std::strcmp(w[0].user, "zz_carol") == 0 ? &w[0] : &w[1];
    const statistics_record* known = carol == &w[0] ? &w[1] : &w[0];
    EXPECT_FLOAT_EQ(carol->counters[0], 500.0f);
    EXPECT_EQ(carol->uid, 4242u);
    // The project comes from gid 4343, which the user file assigns to zz_lab, while the storage
    // group is the group name written on the usage line.
    EXPECT_STREQ(carol->project, "zz_lab");
    EXPECT_STREQ(carol->storage_group, "staff");
    EXPECT_STREQ(known->user, me->pw_name) << "the uid names the owner";
    EXPECT_FLOAT_EQ(known->counters[0], 1000.0f);

    // Both merges run in one process. The file must equal that of a single merge, so the second
    // may neither append to the first nor inherit its totals.
    const vt::run_result twice = vt::run(vt::build_bin("A_combine"), {}, home.env(), "MERGE\nMERGE\nEXIT\n");
    EXPECT_EQ(twice.status, 1) << twice.err;
    EXPECT_EQ(vt::read_file(home.data() + "/A_stat.dat"), first);
}

// Prepares a home with the same accounts and the same half-week period for samples that are
// damaged in some way, and runs the merge on them.
class MergeDamagedSamples : public testing::Test {
protected:
    void SetUp() override
    {
        vt::use_home(home);
        vt::write_config([](setup_node_record& s) {
            s.user_accounting = 1;
            s.project_accounting = 1;
        });
        vt::write_uaf({vt::uaf_user("", "zz_carol"), vt::uaf_project("", "zz_lab", 4343)});
        vt::write_stat_sys("20260310000000", "20260313120000", {vt::stat_record('G', "", "zz_carol", "zz_lab")});
    }
    vt::run_result merge() { return vt::run(vt::build_bin("A_combine"), {"MERGE"}, home.env()); }
    void contains(const std::string& text, const std::string& what)
    {
        // Prints the wanted text together with the whole output, because a bare position check
        // would not tell which message is absent.
        EXPECT_NE(text.find(what), std::string::npos) << "wanted: " << what << "\n" << text;
    }
    vt::temp_home home;
};

TEST_F(MergeDamagedSamples, IncompleteSectionsAndCountsBeyondReasonAreNamedAndBilledAsFarAsTheyGo)
{
    std::string cut = vt::storage_filesys_line("20260310000000", "/deep", 2000000);
    // The last character before the newline is the status of the file system record, and 0 marks
    // the section as incomplete.
    cut[cut.size() - 2] = '0';
    // The messages below count lines in this order: 1 run record, 2 /deep, 3 zz_carol, 4 zz_dave
    // with a negative count, 5 zz_erin with a huge one, 6 /home, 7 zz_carol again.
    vt::write_file(home.data() + "/str_20260310",
                   vt::storage_run_line("20260310000000") + cut + usage(4242, 4343, "zz_carol", "staff", 1000) +
                       usage(4243, 4343, "zz_dave", "staff", -50) + usage(4244, 4343, "zz_erin", "staff", INT64_MAX) +
                       vt::storage_filesys_line("20260310000000", "/home", 2000000) +
                       usage(4242, 4343, "zz_carol", "staff", 400));
    const vt::run_result r = merge();
    // Status 0 tells a caller that something was skipped, although a storage record was written.
    EXPECT_EQ(r.status, 0) << "a warning, not success: " << r.err;
    contains(r.err,
             "%MERGE-W-INCSECTION, Incomplete section in KELP Storage File str_20260310 line 2 - directory /deep");
    contains(r.err,
             "%MERGE-W-INCUSER, Storage of user zz_carol in directory /deep incomplete in KELP Storage File "
             "str_20260310");
    contains(r.err,
             "%MERGE-W-DAMAGED, Damaged line 4 in KELP Storage File str_20260310 skipped - negative block count");
    contains(r.err,
             "%MERGE-W-DAMAGED, Damaged line 5 in KELP Storage File str_20260310 skipped - block count "
             "beyond any file system");
    EXPECT_EQ(r.err.find("zz_dave in directory"), std::string::npos) << "a skipped line charges nobody";
    EXPECT_EQ(r.err.find("zz_erin in directory"), std::string::npos) << "a skipped line charges nobody";
    // What was counted is billed: zz_carol's 1400 blocks for half a week.
    const std::vector<statistics_record> w = storage_records(home.data() + "/A_stat.dat");
    // The 1000 blocks from /deep and the 400 from /home end in one record: 1400 * 0.5 = 700. The
    // incomplete section is billed for what it does contain.
    ASSERT_EQ(w.size(), 1u);
    EXPECT_STREQ(w[0].user, "zz_carol");
    EXPECT_FLOAT_EQ(w[0].counters[0], 700.0f);
}

TEST_F(MergeDamagedSamples, ADamagedFirstLineNamesTheFileAndTheDamage)
{
    std::string text = sample(usage(4242, 4343, "zz_carol", "staff", 1000));
    // Puts a carriage return in front of each newline. The insertion moves the newline to at + 1,
    // so the search goes on from at + 2; starting earlier would find the same newline again and
    // never end.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    vt::write_file(home.data() + "/str_crlf", text);
    const vt::run_result r = merge();
    EXPECT_EQ(r.status, 0) << r.err;
    contains(r.err, "Damaged line 1 in KELP Storage File str_crlf skipped - line ends in a carriage return");
    // With its run record skipped, the file offers no sample at all, so the second message follows
    // from the first.
    contains(r.err, "No storage within the reporting period");
    EXPECT_TRUE(storage_records(home.data() + "/A_stat.dat").empty());
}

}  // namespace
