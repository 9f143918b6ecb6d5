// COMPRESS and what a killed or failing one leaves: the work file of a
// killed run goes with the next COMPRESS, and a rename whose directory
// cannot be synced fails the command with the file named.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include "rates_fixture.h"
#include "rates_support.h"
#include "rates_verbs.h"
#include "velor/file_life.h"

namespace {

class RatesCompress : public rt::RatesHome {
protected:
    std::string data(const std::string& name) const { return home.data() + "/" + name; }
};

TEST_F(RatesCompress, TheWorkFilesOfAKilledCompressGoWithTheNext)
{
    ASSERT_EQ(tariff({"add", "T"}).status, rt::SUCCESS);
    const std::string before = bytes();
    vt::write_file(data("A_tariff.sys.q7Rz0A"), before);  // the content of a killed run
    vt::write_file(data("A_tariff.tmp.Zz9x1B"), before);  // its ".tmp" copy's unique link
    vt::write_file(data("A_tariff.sys.old"), "an operator's copy");
    vt::write_file(data("A_uaf.sys.q7Rz0A"), "another file's");
    ASSERT_EQ(::mkdir(data("A_tariff.sys.Dir123").c_str(), 0700), 0);
    const vt::run_result r = tariff({"compress"});
    EXPECT_EQ(r.status, rt::INFO) << r;
    EXPECT_FALSE(vt::file_exists(data("A_tariff.sys.q7Rz0A")));
    EXPECT_FALSE(vt::file_exists(data("A_tariff.tmp.Zz9x1B")));
    EXPECT_TRUE(vt::file_exists(data("A_tariff.sys.old")));
    EXPECT_TRUE(vt::file_exists(data("A_uaf.sys.q7Rz0A")));
    EXPECT_TRUE(vt::file_exists(data("A_tariff.sys.Dir123")));
    EXPECT_EQ(bytes(), before);
}

int failing_sync(int) { return errno = EIO, -1; }

TEST_F(RatesCompress, ADirectorySyncThatFailsFailsTheCompressWithTheFileNamed)
{
    ASSERT_EQ(tariff({"add", "T"}).status, rt::SUCCESS);
    ASSERT_EQ(tariff({"remove", "T"}).status, rt::INFO);
    const vt::run_result r = vt::in_child([this] {
        vt::use_home(home);
        if (velor_open_fd(&rates_fildes, O_RDWR, 0, nullptr, VELOR_FID_TARIFF) != VELOR_ER_NORMAL) return 90;
        velor_set_directory_sync(failing_sync);
        const status_code st = rates_compress();
        return st == VELOR_ER_WRITEERR ? 0 : 91;
    });
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_NE(r.err.find("A_tariff.sys"), std::string::npos) << r;
    EXPECT_NE(r.err.find("errno =  5"), std::string::npos) << r;
    EXPECT_EQ(r.out.find("compression of A_tariff.sys file finished"), std::string::npos) << r;
}

}  // namespace
