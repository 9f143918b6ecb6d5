// A_config under other processes: commands released at one moment, a
// session that stays open while another process rewrites its files, a full
// disk under a listing and damaged files.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include "setup_fixture.h"
#include "support.h"

namespace {

using setup_test::rows_of;
using setup_test::SetupHome;
using setup_test::trimmed;

struct Concurrent : SetupHome {
    std::map<std::string, std::string> env()
    {
        std::map<std::string, std::string> e = home.env();
        e["VELOR_BIN"] = vt::build_home() + "/bin";
        return e;
    }
    // Runs every argument list at once; the results in the same order.
    std::vector<vt::run_result> all_at_once(const std::vector<std::vector<std::string>>& commands)
    {
        std::vector<vt::run_result> results(commands.size());
        std::vector<std::thread> threads;
        const auto e = env();
        for (std::size_t i = 0; i < commands.size(); ++i)
            threads.emplace_back([&, i] { results[i] = vt::run(vt::build_bin("A_config"), commands[i], e); });
        for (auto& t : threads) t.join();
        return results;
    }
    std::vector<std::string> shift_names() const
    {
        std::vector<std::string> names;
        for (const std::string& row : rows_of(file("A_shift.sys"), 115))
            if (row.substr(2, 2) != "-1") names.push_back(trimmed(row.substr(18, 32)));
        return names;
    }
    int live_instances(const std::string& name) const
    {
        int n = 0;
        for (const std::string& row : rows_of(file("A_dbinst.sys"), 96))
            if (row.substr(2, 2) == "00" && trimmed(row.substr(6, 15)) == name) ++n;
        return n;
    }
};

// Every command that reported success is in the file, once.
TEST_F(Concurrent, AddsReleasedAtOnceKeepWhatTheyReported)
{
    fresh();
    std::vector<std::vector<std::string>> shifts;
    for (int i = 0; i < 10; ++i)
        shifts.push_back(
            {"add", "/shift", "S" + std::to_string(i), "/start_time=" + std::to_string(i) + ":00", "/days=monday"});
    int added = 0;
    for (const vt::run_result& r : all_at_once(shifts)) {
        if (r.status == 1) ++added;
        EXPECT_EQ(r.err.find("Error renaming"), std::string::npos) << r;
    }
    EXPECT_EQ(added, 10);
    EXPECT_EQ(shift_names().size(), 10u);

    std::vector<std::vector<std::string>> same(
        12, {"add", "/dbinst", "inst1", "/dbtype=oracle", "/username=scott", "/password=pw"});
    int made = 0;
    for (const vt::run_result& r : all_at_once(same))
        if (r.status == 1) ++made;
    EXPECT_EQ(made, 1);
    EXPECT_EQ(live_instances("inst1"), 1);
}

// A session opened before another process rewrote the shift file adds to
// the live file, not to the copy the rewrite left behind.
TEST_F(Concurrent, ALongSessionWritesIntoTheLiveFile)
{
    fresh();
    ASSERT_EQ(config({"add", "/shift", "EARLY", "/start_time=6:00", "/days=monday"}).status, 1);
    // The session's first command runs before the rewrite; its second after.
    const std::string fifo = home.file("session.in");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    vt::run_result session;
    std::thread t([&] {
        session = vt::run("/bin/sh", {"-c", "\"$0\" < \"$1\"", vt::build_bin("A_config"), fifo}, env());
    });
    {
        FILE* in = std::fopen(fifo.c_str(), "w");
        ASSERT_NE(in, nullptr);
        std::fputs("ident\n", in);
        std::fflush(in);
        ::sleep(1);
        const vt::run_result other = config({"add", "/shift", "LATE", "/start_time=20:00", "/days=monday"});
        EXPECT_EQ(other.status, 1) << other;
        ASSERT_EQ(config({"add", "/holiday", "25-dec-2030"}).status, 1);
        std::fputs("add /shift MID /start_time=12:00 /days=monday\nadd /holiday 01-jan-2031\nexit\n", in);
        std::fclose(in);
    }
    t.join();
    EXPECT_EQ(shift_names(), (std::vector<std::string>{"EARLY", "LATE", "MID"})) << session;
    const std::string holidays = file("A_holiday.sys");
    EXPECT_NE(holidays.find("20301225"), std::string::npos);
    EXPECT_NE(holidays.find("20310101"), std::string::npos) << session;
}

// A listing that cannot be written whole (a full disk: here a file size
// limit) is removed, and the command fails with a message naming it.
TEST_F(Concurrent, AListingCutByAFullDiskIsRemoved)
{
    fresh();
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(
            config({"add", "/terminal", "tty" + std::to_string(i), "/description=\"a terminal of the floor\""}).status,
            1);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    tiny.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const vt::run_result r = config({"report", "/terminal", output("term.lis")});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(r.status, 1) << r;
    EXPECT_NE(r.err.find("term.lis"), std::string::npos) << r;
    EXPECT_FALSE(vt::file_exists(listing("term.lis")));
}

// A damaged instance file fails ADD /DBINST with a message naming it.
TEST_F(Concurrent, ADamagedInstanceFileIsNamed)
{
    struct row {
        const char* what;
        std::string (*damage)(const std::string&);
    };
    const row rows[] = {
        {"last newline missing", [](const std::string& s) { return s.substr(0, s.size() - 1); }},
        {"record cut short", [](const std::string& s) { return s + "0100"; }},
        {"CRLF", [](const std::string& s) { return s.substr(0, s.size() - 1) + "\r\n"; }},
    };
    fresh();
    const std::string whole = file("A_dbinst.sys");
    for (const row& d : rows) {
        SCOPED_TRACE(d.what);
        vt::write_file(data("A_dbinst.sys"), d.damage(whole));
        const vt::run_result r =
            all_at_once({{"add", "/dbinst", "inst2", "/dbtype=oracle", "/username=scott", "/password=pw"}}).at(0);
        EXPECT_NE(r.status, 1) << r;
        EXPECT_NE(r.err.find("A_dbinst.sys"), std::string::npos) << r;
    }
}

// The password store leaves no second copy of its key, and an instance's
// password goes with its record.
TEST_F(Concurrent, ThePasswordStoreKeepsNoStrayFiles)
{
    fresh();
    const auto strays = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(home.data()))
            if (e.path().filename().string().rfind(".A_dbinst.kf.", 0) == 0 ||
                e.path().filename().string().rfind("inst1.pk.", 0) == 0)
                ++n;
        return n;
    };
    const vt::run_result added =
        all_at_once({{"add", "/dbinst", "inst1", "/dbtype=oracle", "/username=scott", "/password=pw"}}).at(0);
    ASSERT_EQ(added.status, 1) << added;
    EXPECT_TRUE(vt::file_exists(data("A_dbinst.kf")));
    EXPECT_TRUE(vt::file_exists(data("inst1.pk")));
    EXPECT_EQ(strays(), 0);
    const vt::run_result removed = all_at_once({{"remove", "/dbinst", "inst1"}}).at(0);
    EXPECT_EQ(removed.status, 1) << removed;
    EXPECT_EQ(live_instances("inst1"), 0);
    EXPECT_FALSE(vt::file_exists(data("inst1.pk")));
}

}  // namespace
