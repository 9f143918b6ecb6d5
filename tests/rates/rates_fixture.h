// A home for the rate table program: the DEFAULT node record, shifts, map
// files and a new rate file, and helpers that run A_tariff and read the
// rate file back.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixtures.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/rates.h"

namespace rt {

// Exit statuses: the low byte of a status, its severity.
inline constexpr int SUCCESS = 1, ERROR = 2, INFO = 3, FATAL = 4;

// Rows of the fixture's map files.
// Shifts: 1 PRIME, 2 NIGHT. Queues: 1 batch "fast", 2 print "laser",
// 3 batch "both", 4 print "both". Terminals: 1 "pts/1". Bases: 1 "SALES".
// Packages: row 0 "DEV", row 1 "CORE".
class RatesHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        vt::use_home(home);
        vt::write_config([this](setup_node_record& n) { n.terminal_by_user = terminal_by_user; });
        vt::write_shifts({vt::shift_placeholder(), vt::shift_row(1, 28800, "PRIME"), vt::shift_row(1, 64800, "NIGHT")});
        vt::write_queue_map({{'B', "fast"}, {'P', "laser"}, {'B', "both"}, {'P', "both"}});
        vt::write_term_params({"pts/1"});
        vt::write_odb_bases({"SALES"});
        vt::write_image_map({{"cc", "DEV"}, {"ls", "CORE"}});
        ASSERT_EQ(velor_create_rates(), VELOR_ER_NORMAL);
    }

    vt::run_result tariff(const std::vector<std::string>& args, const std::string& input = "")
    {
        return vt::run(vt::build_bin("A_tariff"), args, home.env(), input);
    }
    std::string path() const { return home.data() + "/A_tariff.sys"; }
    std::string bytes() const { return vt::read_file(path()); }

    // The live records, in file order.
    std::vector<rate_record> live() const
    {
        std::vector<rate_record> out;
        int fd = ::open(path().c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        rate_record r{};
        status_code st;
        while ((st = velor_read_rates(fd, &r)) == VELOR_ER_NORMAL) out.push_back(r);
        EXPECT_EQ(st, VELOR_ER_EOF);
        ::close(fd);
        return out;
    }
    std::vector<rate_record> of(const std::string& table) const
    {
        std::vector<rate_record> out;
        for (const auto& r : live())
            if (table == r.name) out.push_back(r);
        return out;
    }
    // The one live record of table, type and keys; fails the test when
    // there is not exactly one.
    rate_record one(const std::string& table, char type, int k1 = 0, int k2 = 0, int k3 = 0, int k4 = 0) const
    {
        std::vector<rate_record> found;
        for (const auto& r : of(table))
            if (r.type == type && r.key1 == k1 && r.key2 == k2 && r.key3 == k3 && r.key4 == k4) found.push_back(r);
        EXPECT_EQ(found.size(), 1u) << table << " " << type << " " << k1 << " " << k2 << " " << k3 << " " << k4;
        return found.empty() ? rate_record{} : found[0];
    }
    bool has(const std::string& table, char type, int k1 = 0, int k2 = 0, int k3 = 0, int k4 = 0) const
    {
        for (const auto& r : of(table))
            if (r.type == type && r.key1 == k1 && r.key2 == k2 && r.key3 == k3 && r.key4 == k4) return true;
        return false;
    }

    bool terminal_by_user = true;
    vt::temp_home home;
};

}  // namespace rt
