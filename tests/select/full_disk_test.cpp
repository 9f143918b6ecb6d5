// A selection on a data directory whose file system fills up part way: at
// every fill level the run fails, names the file whose write failed (the
// work copy or temporary it really wrote, not the live file it stands for)
// with the system's reason, once, and leaves every data file as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>
#include "select_home.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> every_output = {
    "select", "/audit", "/capacity", "/add_accounts", "/since=01-Mar-2005", "/before=02-Mar-2005"};
const std::vector<std::string> statistics_only = {"select", "/since=01-Mar-2005", "/before=02-Mar-2005"};

// The data directory of a home moved onto a small file system of its own
// (a tmpfs), which fill() then fills to leave a given room. Unmounted when
// it goes; mounted() is false where this process may not mount.
class small_disk {
public:
    explicit small_disk(const std::string& data) : data_(data), aside_(data + ".aside")
    {
        fs::rename(data_, aside_);
        fs::create_directory(data_);
        if (::mount("tmpfs", data_.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0) {
            fs::remove(data_);
            fs::rename(aside_, data_);
            return;
        }
        mounted_ = true;
        for (const auto& e : fs::directory_iterator(aside_)) fs::copy(e.path(), fs::path(data_) / e.path().filename());
    }
    ~small_disk()
    {
        if (!mounted_) return;
        ::umount2(data_.c_str(), MNT_DETACH);
        fs::remove_all(data_);
        fs::rename(aside_, data_);
    }
    small_disk(const small_disk&) = delete;
    small_disk& operator=(const small_disk&) = delete;
    bool mounted() const { return mounted_; }

    // Fills the file system but for free_kib KiB.
    void fill(long free_kib) const
    {
        const std::string filler = data_ + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(65536, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {}
        const std::string page(4096, 'x');
        while (::write(fd, page.data(), page.size()) > 0) {}
        const off_t size = ::lseek(fd, 0, SEEK_END);
        ASSERT_EQ(::ftruncate(fd, size > free_kib * 1024 ? size - free_kib * 1024 : 0), 0);
        ::close(fd);
    }

private:
    std::string data_;
    std::string aside_;
    bool mounted_ = false;
};

// The data files (the run lock's empty file, which the first run makes,
// is none).
vt::file_snapshot data_files(const std::string& data)
{
    vt::file_snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(data))
        if (e.is_regular_file() && e.path().filename() != "filler" && e.path().filename() != "A_tally.lock")
            s[fs::relative(e.path(), data).string()] = vt::read_file(e.path().string());
    return s;
}

// The report of a full disk: every line with the system's reason is
// preceded by the message naming the file, which is never a live file the
// run only writes through a copy, and no file is named twice.
void expect_named_once(const vt::run_result& r, const std::string& data)
{
    const std::vector<std::string> lines = vt::lines_of(r.err);
    const std::string reason = std::string("UNIX errno = 28 - ") + std::strerror(ENOSPC);
    const std::set<std::string> live = {"A_stat.sys",     "A_audit.dat",    "A_cap.sys",
                                        "A_uaf.sys",      "A_queuemap.sys", "A_odb_user.sys",
                                        "A_odb_base.sys", "A_app_id.sys",   "A_term_par.sys"};
    std::set<std::string> named;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("errno = 28") != std::string::npos) {
            EXPECT_NE(lines[i].find(reason), std::string::npos) << lines[i];
            continue;
        }
        const std::size_t dash = lines[i].rfind(" - ");
        const bool failure = lines[i].find("Error") == 0 && dash != std::string::npos;
        if (!failure || lines[i].find("Error opening file") == 0) continue;
        const std::string file = lines[i].substr(dash + 3);
        EXPECT_TRUE(i + 1 < lines.size() && lines[i + 1].find(reason) != std::string::npos)
            << "no system reason after: " << lines[i] << "\n"
            << r;
        EXPECT_TRUE(named.insert(lines[i]).second) << "named twice: " << lines[i] << "\n" << r;
        EXPECT_FALSE(live.count(file)) << "names the live file, not the one written: " << lines[i] << "\n" << r;
        EXPECT_TRUE(file.find('/') == std::string::npos || file.rfind(data + "/", 0) == 0) << lines[i];
    }
    EXPECT_FALSE(named.empty()) << "no message names the failed write\n" << r;
}

struct disk_case {
    const char* name;
    std::vector<std::string> args;
    bool used;             // a whole run has been made before
    int users;             // one process record for each (0: the worked example)
    std::vector<long> at;  // the free KiB to try; empty: from 0 up to the first success
};

std::vector<std::string> one_process_per_user(int users)
{
    std::vector<std::string> lines;
    for (int i = 0; i < users; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2005030110%02d%02d", i / 60 % 60, i % 60);
        const std::string user = "user" + std::to_string(1000 + i);
        const std::string tty = "pts/" + std::to_string(i);
        lines.push_back(sh::process(stamp, "600", user.c_str(), tty.c_str(), "2"));
    }
    return lines;
}

// Runs the case at each of its fill levels (or from 0 KiB up, until the
// run succeeds).
void run_case(const disk_case& c)
{
    for (long kib = 0, n = 0; c.at.empty() ? kib <= 400 : n < static_cast<long>(c.at.size()); ++n, kib += 12) {
        if (!c.at.empty()) kib = c.at[static_cast<std::size_t>(n)];
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(kib) + " KiB free");
        sh::select_home h(c.users ? sh::options(one_process_per_user(c.users))
                                  : sh::options(sh::worked_example_lines()));
        if (c.used) {
            ASSERT_EQ(h.run(c.args).status, 1);
        }
        small_disk disk(h.home().data());
        if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
        disk.fill(kib);
        const vt::file_snapshot before = data_files(h.home().data());
        const vt::run_result r = h.run(c.args);
        if (r.status == 1) {
            EXPECT_TRUE(c.at.empty()) << r;
            return;
        }
        EXPECT_TRUE(r.status == 2 || r.status == 4) << r;
        expect_named_once(r, h.home().data());
        EXPECT_EQ(vt::snapshot_differences(data_files(h.home().data()), before), "");
    }
}

TEST(FullDisk, FirstRunFromEmptyToEnough) { run_case({"first run", every_output, false, 0, {}}); }

TEST(FullDisk, SecondRunFromEmptyToEnough) { run_case({"second run", every_output, true, 0, {}}); }

// Every statistics record of a run of many users fails.
TEST(FullDisk, ARunOfManyUsersNamesEachFileOnce)
{
    run_case({"first run of many users", statistics_only, false, 300, {16, 64}});
    run_case({"second run of many users", statistics_only, true, 300, {16, 200}});
    run_case({"second run of many users, every output", every_output, true, 300, {420}});
}

}  // namespace
