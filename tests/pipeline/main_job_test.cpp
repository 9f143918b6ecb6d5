// The main job of scripts/main-job on the bundled samples, as setup-and-run
// runs it: site set up by the maintenance programs, conversion, selection,
// a storage sample, the merge and the charge listing. The listing's figures
// are checked against the usage of the sample files worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support.h"

namespace {

// The top of the source tree, from this file's own path.
std::string source_top()
{
    const std::string self = __FILE__;
    return self.substr(0, self.rfind("/tests/pipeline/"));
}

// One line of the charge listing: user, project, then connect hours, user
// and system CPU minutes, pages, block weeks and the charge of each.
struct listing_line {
    std::string user;
    std::string project;
    double figure[10] = {};
};

enum { connect, ucpu, scpu, pages, block_weeks, c_connect, c_ucpu, c_scpu, c_pages, c_block_weeks };

// A figure as printed: digit separators and the currency prefix dropped.
double number(std::string word)
{
    std::string plain;
    for (char c : word)
        if (c != ',' && c != '$') plain += c;
    return std::stod(plain);
}

// The lines after the listing's heading that hold twelve words.
std::map<std::string, listing_line> listing(const std::string& out)
{
    std::map<std::string, listing_line> lines;
    const std::size_t at = out.find("== A_digest REPORT");
    if (at == std::string::npos) return lines;
    std::istringstream in(out.substr(at));
    for (std::string text; std::getline(in, text);) {
        std::istringstream words(text);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() != 12 || w[2].find_first_not_of("0123456789.,") != std::string::npos) continue;
        listing_line l{w[0], w[1]};
        for (int k = 0; k < 10; ++k) l.figure[k] = number(w[2 + k]);
        lines[l.user] = l;
    }
    return lines;
}

double total(const std::map<std::string, listing_line>& lines, int k)
{
    double sum = 0;
    for (const auto& [user, l] : lines) sum += l.figure[k];
    return sum;
}

TEST(MainJob, ChargeListingOfTheSampleDay)
{
    for (const char* name : {"mail", "news", "backup", "www-data"})
        if (getpwnam(name) == nullptr) GTEST_SKIP() << "no user " << name << " on this host";
    const passwd* me = getpwuid(::getuid());
    ASSERT_NE(me, nullptr);

    vt::temp_home home;
    // The job runs the programs of the home's bin directory: those of the build.
    ASSERT_EQ(::rmdir(home.file("bin").c_str()), 0);
    ASSERT_EQ(::symlink((vt::build_home() + "/bin").c_str(), home.file("bin").c_str()), 0);
    // Started as a login shell usually is (umask 022), the job still keeps
    // the modes of a real site.
    const mode_t old_mask = ::umask(022);
    const vt::run_result r = vt::run("/bin/sh", {source_top() + "/scripts/main-job"}, home.env());
    ::umask(old_mask);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // Usage data is the owner's alone: the data and log directories and all
    // below them (the converter's outputs, the acc_ and str_ files, the
    // statistics, the site log).
    for (const std::string& dir : {home.data(), home.file("log")}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            ASSERT_EQ(::lstat(e.path().c_str(), &st), 0) << e.path();
            EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) ? 0700u : 0600u)
                << e.path() << " is " << std::oct << (st.st_mode & 07777);
        }
    }

    const std::map<std::string, listing_line> lines = listing(r.out);
    for (const char* user : {"backup", "mail", "news", "root", "www-data"}) {
        ASSERT_EQ(lines.count(user), 1u) << user << "\n" << r.out;
        EXPECT_EQ(lines.at(user).project, user);  // the DEFAULT user charges its own name
    }

    // Connect hours from the login records: news 09:00-12:30 and
    // 13:30-17:00 is 7; backup 09:15-17:45 is 8.5; mail 10:00:40-10:20:00
    // is 1160 s = 0.322; root on tty1 08:02:00-08:47:30 is 2730 s = 0.758.
    // At 1.50 an hour: 10.50, 12.75, 0.48, 1.14, in all 24.87.
    EXPECT_NEAR(lines.at("news").figure[connect], 7.0, 0.0005);
    EXPECT_NEAR(lines.at("backup").figure[connect], 8.5, 0.0005);
    EXPECT_NEAR(lines.at("mail").figure[connect], 1160.0 / 3600, 0.0005);
    EXPECT_NEAR(lines.at("root").figure[connect], 2730.0 / 3600, 0.0005);
    EXPECT_NEAR(lines.at("www-data").figure[connect], 0.0, 0.0005);
    EXPECT_NEAR(total(lines, connect), 16.5806, 0.002);
    EXPECT_NEAR(total(lines, c_connect), 24.87, 0.02);

    // Pages from the print logs: news 3 + 12 + 2 + 20 = 37, backup 48, mail
    // 5 + 7.5 = 12.5, root 1: 98.5 pages, at 0.05 a page 4.925.
    EXPECT_DOUBLE_EQ(lines.at("news").figure[pages], 37);
    EXPECT_DOUBLE_EQ(lines.at("backup").figure[pages], 48);
    EXPECT_DOUBLE_EQ(lines.at("mail").figure[pages], 12.5);
    EXPECT_DOUBLE_EQ(lines.at("root").figure[pages], 1);
    EXPECT_DOUBLE_EQ(total(lines, pages), 98.5);
    EXPECT_NEAR(total(lines, c_pages), 4.925, 0.03);

    // CPU from the process records (the kernel's 13-bit compressed tick
    // counts lose a little of the long runs): user seconds root 8.51, news
    // 2077.67, mail 2.85, backup 1127.35, www-data 297.20, in all 3513.58 s
    // = 58.56 minutes, 11.71 at 0.20 a minute; system seconds 3.33 + 58.83
    // + 0.70 + 305.90 + 52.80 = 421.56 s = 7.026 minutes, 0.70 at 0.10.
    EXPECT_NEAR(lines.at("root").figure[ucpu], 8.51 / 60, 0.001);
    EXPECT_NEAR(lines.at("www-data").figure[ucpu], 297.20 / 60, 0.01);
    EXPECT_NEAR(total(lines, ucpu), 3513.58 / 60, 0.05);
    EXPECT_NEAR(total(lines, scpu), 421.56 / 60, 0.01);
    EXPECT_NEAR(total(lines, c_ucpu), 11.71, 0.03);
    EXPECT_NEAR(total(lines, c_scpu), 0.70, 0.03);

    // Storage: the sampled tree holds one file of 1 MiB (2048 blocks) and
    // two directories, all of the user running the job, sampled at the
    // start of the day: a day of 2048 blocks and a little more is 2048 / 7
    // = 292.57 block weeks and a little more, 2.93 at 0.01.
    ASSERT_EQ(lines.count(me->pw_name), 1u) << r.out;
    const double weeks = lines.at(me->pw_name).figure[block_weeks];
    EXPECT_GE(weeks, 2048.0 / 7 - 0.001);
    EXPECT_LT(weeks, 2048.0 / 7 + 20);
    EXPECT_NEAR(total(lines, block_weeks), weeks, 0.0005);
    EXPECT_NEAR(total(lines, c_block_weeks), weeks * 0.01, 0.01);
}

}  // namespace
