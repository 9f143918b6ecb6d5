// A_permit beside other processes and on damaged or full files.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "permit_fixture.h"

namespace {

class PermitLife : public pt::PermitHome {
protected:
    int projects_named(const std::string& name)
    {
        int n = 0;
        for (const uaf_record& r : records())
            if (name == r.project && r.node[0] == '\0') ++n;
        return n;
    }
};

// Adds of one name released at once keep the one record they reported; an
// add during a compress lands in the live file.
TEST_F(PermitLife, ConcurrentAddsKeepWhatTheyReported)
{
    create_files();
    std::vector<vt::run_result> results(24);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            results[i] = i % 4 == 3 ? permit({"compress"}) : permit({"add", "/project", "p" + std::to_string(i % 2)});
        });
    for (auto& t : threads) t.join();
    int added[2] = {0, 0};
    for (std::size_t i = 0; i < results.size(); ++i)
        if (i % 4 != 3 && results[i].status == 1) ++added[i % 2];
    EXPECT_EQ(added[0], 1);
    EXPECT_EQ(added[1], 1);
    EXPECT_EQ(projects_named("p0"), 1);
    EXPECT_EQ(projects_named("p1"), 1);
}

// Every failing exit on a damaged file names the file.
TEST_F(PermitLife, ADamagedFileIsNamed)
{
    struct row {
        const char* what;
        const char* file;
        std::string (*damage)(const std::string&);
    };
    const row rows[] = {
        {"authorization file without its last newline", "A_uaf.sys",
         [](const std::string& s) { return s.substr(0, s.size() - 1); }},
        {"authorization file with CRLF", "A_uaf.sys",
         [](const std::string& s) { return s.substr(0, s.size() - 1) + "\r\n"; }},
        {"validation record cut short", "A_validate.sys", [](const std::string& s) { return s + "0100"; }},
        {"validation file with CRLF", "A_validate.sys",
         [](const std::string& s) { return s.substr(0, s.size() - 1) + "\r\n"; }},
    };
    create_files();
    for (const row& d : rows) {
        SCOPED_TRACE(d.what);
        const std::string whole = vt::read_file(file(d.file));
        vt::write_file(file(d.file), d.damage(whole));
        const vt::run_result r = std::string(d.file) == "A_uaf.sys"
                                     ? permit({"add", "/project", "q1"})
                                     : permit({"add", "/validate", "/noverify", "bob", "q1"});
        EXPECT_NE(r.status, 1) << r;
        EXPECT_NE(r.err.find(d.file), std::string::npos) << r;
        vt::write_file(file(d.file), whole);
    }
}

// A record that cannot be written (a full disk: here a file size limit) is
// named, and fails the command.
TEST_F(PermitLife, AnAddOnAFullDiskFailsWithAMessage)
{
    create_files();
    const std::string before = vt::read_file(file("A_uaf.sys"));
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    tiny.rlim_cur = before.size() + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const vt::run_result r = permit({"add", "/project", "big"});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(r.status, 1) << r;
    EXPECT_NE(r.err.find("A_uaf.sys"), std::string::npos) << r;
    EXPECT_EQ(vt::read_file(file("A_uaf.sys")), before);
}

}  // namespace
