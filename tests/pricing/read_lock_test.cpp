// The pricing core reads the authorization and rate files under the
// reader's lock: a record that another program is writing is waited for,
// never read half and taken for damage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "pricing_fixture.h"
#include "rate_tree.h"
#include "up_info.h"

namespace {

using namespace pricing_fixture;

// Another process appends tail to path under the whole-file write lock, as
// a record writer does, but in two halves with a pause between them; it is
// started once the first half is written.
pid_t append_slowly(const std::string& path, const std::string& tail)
{
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t writer = vt::start_child([&] {
        ::close(ready[0]);
        const int fd = ::open(path.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_SETLKW, &fl) != 0 || ::lseek(fd, 0, SEEK_END) < 0) return 1;
        const std::size_t half = tail.size() / 2;
        const bool first = ::write(fd, tail.data(), half) == static_cast<ssize_t>(half);
        (void)!::write(ready[1], "x", 1);
        ::usleep(1500000);
        return first && ::write(fd, tail.data() + half, tail.size() - half) == static_cast<ssize_t>(tail.size() - half)
                   ? 0
                   : 1;
    });
    ::close(ready[1]);
    char c = 0;
    const bool started = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    return started ? writer : -1;
}

// The bytes records take in a file of their kind.
template <typename Write, typename Record>
std::string bytes_of(const std::string& scratch, Write write, const std::vector<Record>& records)
{
    write(scratch, records);
    return vt::read_file(scratch);
}

class ReadLock : public data_dir::data_dir_test {};

TEST_F(ReadLock, TheTablesWaitForARecordBeingWritten)
{
    const std::vector<uaf_record> base = {user("DEFAULT"), project("DEFAULT", "", "", 200)};
    write_uaf(file("A_uaf.sys"), base);
    const std::string tail = bytes_of(file("scratch"), write_uaf, std::vector<uaf_record>{user("zed")});
    const pid_t writer = append_slowly(file("A_uaf.sys"), tail);
    ASSERT_GT(writer, 0);
    setup_node_record s{};
    s.user_accounting = 1;
    testing::internal::CaptureStderr();
    const status_code st = velor_init_up_info_from(
        &s, [](std::vector<up_passwd_entry>*) { return true; }, [](std::vector<up_group_entry>*) { return true; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(vt::wait_child(writer), 0);
    EXPECT_EQ(st, VELOR_ER_NORMAL) << err;
    EXPECT_NE(err.find("waiting for another process to release the lock (A_uaf.sys)"), std::string::npos) << err;
    const up_info_user* zed = velor_find_up_info_user("zed");
    ASSERT_NE(zed, nullptr);
    EXPECT_STREQ(zed->name, "zed");
}

TEST_F(ReadLock, TheRateTreeWaitsForARecordBeingWritten)
{
    write_rates(file("A_tariff.sys"), {rate("A", 'G', 1)});
    const std::string tail = bytes_of(file("scratch"), write_rates, std::vector<rate_record>{rate("B", 'G', 2)});
    const pid_t writer = append_slowly(file("A_tariff.sys"), tail);
    ASSERT_GT(writer, 0);
    const int fd = ::open(file("A_tariff.sys").c_str(), O_RDONLY);
    rtab_tree tree;
    testing::internal::CaptureStderr();
    const status_code st = velor_load_rtab(fd, &tree);
    const std::string err = testing::internal::GetCapturedStderr();
    ::close(fd);
    EXPECT_EQ(vt::wait_child(writer), 0);
    EXPECT_EQ(st, VELOR_ER_NORMAL) << err;
    EXPECT_NE(velor_find_rtab(tree, "B"), nullptr);
}

}  // namespace
