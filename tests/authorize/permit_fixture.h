// A temporary home for black-box runs of A_permit, with readers of the
// records it writes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../library/data_dir_fixture.h"
#include "authorize_shared.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/rates.h"
#include "velor/setup.h"
#include "velor/uaf.h"

namespace pt {

inline std::string login_name()
{
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "";
}

class PermitHome : public ::testing::Test {
protected:
    void SetUp() override { data_dir::point_data_at(home.data()); }

    std::string file(const std::string& name) const { return home.data() + "/" + name; }

    vt::run_result permit(const std::vector<std::string>& args, const std::string& input = "")
    {
        return vt::run(vt::build_bin("A_permit"), args, home.env(), input);
    }

    // Both files, created through the program's own offers.
    void create_files()
    {
        const vt::run_result r = permit({"ident"}, "y\ny\n");
        ASSERT_EQ(r.status, 1) << r.out << r.err;
    }

    // Runs one command that must end with the given exit status.
    vt::run_result expect(int status, const std::vector<std::string>& args, const std::string& input = "")
    {
        vt::run_result r = permit(args, input);
        EXPECT_EQ(r.status, status) << args[0] << (args.size() > 1 ? " " + args[1] : "") << "\n" << r.out << r.err;
        return r;
    }

    // The live records of the authorization file, in file order.
    std::vector<uaf_record> records()
    {
        std::vector<uaf_record> out;
        const int fd = ::open(file("A_uaf.sys").c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        uaf_record r{};
        while (velor_read_uaf(fd, &r) == VELOR_ER_NORMAL) out.push_back(r);
        ::close(fd);
        return out;
    }

    // The live record of that kind, name and node, or a record with
    // version 0 when there is none.
    uaf_record record(const std::string& name, bool project, const std::string& node = "")
    {
        for (const uaf_record& r : records())
            if ((project ? r.project : r.user) == name && r.node == node) return r;
        return uaf_record{};
    }

    std::vector<validation_record> pairs()
    {
        std::vector<validation_record> out;
        const int fd = ::open(file("A_validate.sys").c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        validation_record r{};
        while (velor_read_validate(fd, &r) == VELOR_ER_NORMAL) out.push_back(r);
        ::close(fd);
        return out;
    }

    // A setup file with the DEFAULT node and the given nodes.
    void setup_nodes(const std::vector<std::string>& nodes)
    {
        ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
        const int fd = ::open(file("A_config.sys").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (const std::string& n : nodes) {
            setup_node_record rec;
            velor_new_setup_record(&rec);
            data_dir::put(rec.node, n);
            ASSERT_EQ(velor_write_setup(fd, &rec, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        }
        ::close(fd);
    }

    // A rate file with DEFAULT_RATES and a base record of each named table.
    void rate_tables(const std::vector<std::string>& names)
    {
        ASSERT_EQ(velor_create_rates(), VELOR_ER_NORMAL);
        const int fd = ::open(file("A_tariff.sys").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (const std::string& n : names) {
            rate_record rec{};
            velor_default_rate_record(0, &rec);
            data_dir::put(rec.name, n);
            ASSERT_EQ(velor_write_rates(fd, &rec, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        }
        ::close(fd);
    }

    vt::temp_home home;
};

}  // namespace pt
