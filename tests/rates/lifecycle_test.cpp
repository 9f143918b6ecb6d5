// A_tariff on a full disk and beside other processes.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "rates_fixture.h"

namespace {

using rt::RatesHome;

// A table's records go in together or not at all: a full disk (here a file
// size limit that leaves room for six of the eight) leaves the file as it
// was, and the rerun makes the whole table.
TEST_F(RatesHome, ATableOnAFullDiskIsAllOrNothing)
{
    struct row {
        const char* what;
        std::vector<std::string> args;
    };
    ASSERT_EQ(tariff({"add", "T"}).status, rt::SUCCESS);
    const row rows[] = {{"add", {"add", "NEW"}}, {"copy", {"copy", "T", "NEW"}}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        const std::string before = bytes();
        struct rlimit saved {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tiny = saved;
        tiny.rlim_cur = before.size() + 6 * RATE_RECORD_LENGTH;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        const vt::run_result r = tariff(c.args);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_NE(r.status, rt::SUCCESS) << r;
        EXPECT_NE(r.err.find("A_tariff.sys"), std::string::npos) << r;
        EXPECT_EQ(bytes(), before);
        const vt::run_result again = tariff(c.args);
        EXPECT_EQ(again.status, rt::SUCCESS) << again;
        EXPECT_EQ(of("NEW").size(), 8u);
        ASSERT_EQ(tariff({"remove", "NEW"}).status, rt::INFO);
    }
}

// Adds of one table released at once, with compresses among them, keep the
// one table they reported.
TEST_F(RatesHome, ConcurrentAddsKeepWhatTheyReported)
{
    std::vector<vt::run_result> results(12);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = i % 3 == 2 ? tariff({"compress"}) : tariff({"add", "T"}); });
    for (auto& t : threads) t.join();
    int added = 0;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (i % 3 != 2 && results[i].status == rt::SUCCESS) ++added;
    EXPECT_EQ(added, 1);
    EXPECT_EQ(of("T").size(), 8u);
}

}  // namespace
