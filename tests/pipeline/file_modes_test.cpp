// Usage data is its owner's alone: every file the programs make on the
// road from raw accounting to a listing (the maps and rate file the
// maintenance programs create, the converter's outputs, the statistics,
// audit and statistics data files, the listing, locks, journals and work
// directories) is 0600, and a directory 0700, whatever the umask of the
// operator or the cron job that runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "raw_files.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// Tuesday 2026-03-10 00:00:00 UTC.
constexpr std::int32_t day_start = 1773100800;

std::string login_record(std::int16_t type, const char* user, std::int32_t sec)
{
    rawgen::utmp u;
    u.type = type;
    u.pid = 100;
    u.line = "pts/0";
    u.id = "ts/0";
    u.user = user;
    u.sec = sec;
    return rawgen::utmp_record(u);
}

std::string root_process(std::int32_t end)
{
    rawgen::acct a;
    a.tty = 0x8800;  // pts/0
    a.btime = static_cast<std::uint32_t>(end) - 600;
    a.etime = 60000;
    a.utime = rawgen::comp(1200);
    a.comm = "vim";
    return rawgen::acct_record(a);
}

// The modes of the files and directories below dir, by relative name.
std::map<std::string, mode_t> modes_below(const std::string& dir)
{
    std::map<std::string, mode_t> m;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) == 0) m[fs::relative(e.path(), dir).string()] = st.st_mode;
    }
    return m;
}

class FileModes : public ::testing::TestWithParam<mode_t> {
protected:
    void SetUp() override { old_mask_ = ::umask(GetParam()); }
    void TearDown() override { ::umask(old_mask_); }

    vt::run_result run(const char* program, const std::vector<std::string>& args, const std::string& input = "") const
    {
        return vt::run(vt::build_bin(program), args, home.env(), input);
    }
    // Every file or directory below the data directory that is not in
    // before has the data modes.
    void expect_private(const std::map<std::string, mode_t>& before, const char* step) const
    {
        for (const auto& [name, mode] : modes_below(home.data())) {
            if (before.count(name) || name.rfind("acc_", 0) == 0) continue;  // the test's own
            const mode_t want = S_ISDIR(mode) ? 0700 : 0600;
            EXPECT_EQ(mode & 07777, want) << step << ": " << name << " is " << std::oct << (mode & 07777);
        }
    }

    vt::temp_home home;
    mode_t old_mask_ = 0;
};

TEST_P(FileModes, EveryFileOfTheRoadIsTheOwnersAlone)
{
    vt::run_result r = vt::run(vt::build_home() + "/../samples/make_sample_home", {home.data()}, home.env());
    ASSERT_EQ(r.status, 0) << r;
    const std::map<std::string, mode_t> before = modes_below(home.data());

    // The files the maintenance programs offer to create (the maps, the
    // rate file, ...).
    for (const char* program : {"A_config", "A_permit", "A_tariff"}) {
        r = run(program, {"ident"}, std::string(20, 'y') + "\ny\ny\ny\ny\ny\n");
        ASSERT_EQ(r.status, 1) << program << r;
        expect_private(before, program);
    }

    vt::write_file(home.file("wtmp"),
                   login_record(7, "root", day_start + 9 * 3600) + login_record(8, "", day_start + 10 * 3600));
    vt::write_file(home.file("pacct"), root_process(day_start + 9 * 3600 + 1800));
    r = run("A_convert", {"format", "/type=wtmp", "/zero", "\"" + home.file("wtmp") + "\""});
    ASSERT_EQ(r.status, 1) << r;
    r = run("A_convert", {"format", "/type=acct", "/zero", "\"" + home.file("pacct") + "\""});
    ASSERT_EQ(r.status, 1) << r;
    expect_private(before, "A_convert");

    std::size_t logins = 0, processes = 0;
    vt::join_converter_outputs(home.data(), "20260310", &logins, &processes);
    r = run("A_tally", {"select", "/audit", "/since=10-Mar-2026", "/before=11-Mar-2026"});
    ASSERT_EQ(r.status, 1) << r;
    expect_private(before, "A_tally");
    EXPECT_TRUE(vt::file_exists(home.data() + "/A_stat.sys"));
    EXPECT_TRUE(vt::file_exists(home.data() + "/A_audit.dat"));

    r = run("A_combine", {"merge"});
    ASSERT_TRUE(r.status == 1 || r.status == 0) << r;  // no storage samples: a warning
    expect_private(before, "A_combine");
    EXPECT_TRUE(vt::file_exists(home.data() + "/A_stat.dat"));

    vt::write_file(home.file("node.desc"), "select\nnode: \"*\"\nbody\nnode: 1:0:16\n");
    const std::string listing = home.data() + "/charges.lis";
    r = run("A_digest", {"report", "/desc_file=\"" + home.file("node.desc") + "\"", "/output=\"" + listing + "\""});
    ASSERT_EQ(r.status & 0x7, 1) << r;
    expect_private(before, "A_digest");
    EXPECT_TRUE(vt::file_exists(listing));
}

INSTANTIATE_TEST_SUITE_P(Umask, FileModes, ::testing::Values(mode_t{022}, mode_t{0}),
                         [](const ::testing::TestParamInfo<mode_t>& i) { return i.param == 0 ? "000" : "022"; });

}  // namespace
