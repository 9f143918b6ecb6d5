// Charging: the choice of the table and of the rate record, and the product.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../pricing/pricing_fixture.h"
#include "charging.h"

namespace {

using namespace pricing_fixture;

// Shift rows 1 PRIME, 2 NIGHT, 3 PRIME (another day), 4 WEEKEND; image rows
// 1 vi and 2 emacs of package EDIT, 3 cc of BUILD; base rows 1 and 2 ORCL,
// 3 SALES.
class Charging : public data_dir::data_dir_test {
protected:
    void SetUp() override
    {
        data_dir_test::SetUp();
        write_shifts(file("A_shift.sys"), {"PRIME", "NIGHT", "PRIME", "WEEKEND"});
        write_images(file("A_imgmap.sys"), {{"vi", "EDIT"}, {"emacs", "EDIT"}, {"cc", "BUILD"}});
        write_bases(file("A_odb_base.sys"), {"ORCL", "ORCL", "SALES"});
        write_uaf(file("A_uaf.sys"), {user("DEFAULT", "", "T"), project("DEFAULT", "", "T"), user("alice", "", "ALICE"),
                                      user("bob", "N1", "NOPE"), project("research", "", "ALICE")});
        write_rates(file("A_tariff.sys"), table_t());
        open_files();
    }
    void TearDown() override
    {
        rpt_forget_rates();
        velor_clear_uaf_caches();
        for (int fd : {files.rates, files.shift, files.imgmap, files.odb_base, files.uaf})
            if (fd >= 0) ::close(fd);
    }

    static std::vector<rate_record> table_t()
    {
        return {
            rate("T", 'B', 100),
            rate("T", 'B', 101, 5, 0, 1),
            rate("T", 'G', 200, 0, 0, 1),
            rate("T", 'G', 201, 0, 0, 2),
            rate("T", 'I', 300, 0, 0, 1, 0),
            rate("T", 'I', 301, 0, 0, 1, 0),
            rate("T", 'I', 302, 0, 0, 1, 7),
            rate("T", 'I', 303, 0, 0, 2, 0),
            rate("T", 'S', 400),
            rate("T", 'S', 401, 0, 1, 1),
            rate("T", 'P', 500),
            rate("T", 'P', 501, 4),
            rate("T", 'P', 502, 4, 0, 2),
            rate("T", 'W', 600),
            rate("T", 'W', 601),
            rate("T", 'O', 700, 0, 0, 1),
            rate("T", 'O', 701, 1, 0, 1),
            rate("T", 'D', 800, 0, 0, 1),
            rate("T", 'D', 801, 3, 0, 1),
            rate("ALICE", 'W', 900),
            rate("DEFAULT_RATES", 'W', 950),
        };
    }

    void open_files()
    {
        auto open_one = [&](const char* name) {
            const int fd = ::open(file(name).c_str(), O_RDONLY);
            EXPECT_GE(fd, 0) << name;
            return fd;
        };
        files.rates = open_one("A_tariff.sys");
        files.shift = open_one("A_shift.sys");
        files.imgmap = open_one("A_imgmap.sys");
        files.odb_base = open_one("A_odb_base.sys");
        files.uaf = open_one("A_uaf.sys");
        rpt_begin_charging(files);
    }

    rpt_charge_files files;
    rpt_rate_choice choice;

    static statistics_record stat(char type, int shift, int queue = 0, int package = 0, int terminal = 0,
                                  const std::string& user_name = "zed", const std::string& node = "N1")
    {
        statistics_record s = vt::stat_record(type, node, user_name, "research");
        s.shift_row = shift;
        s.queue_row = queue;
        s.package_row = package;
        s.terminal_row = terminal;
        s.counters[0] = 1;
        return s;
    }

    // The marker of the chosen record (0 when the charge failed).
    float chosen(const statistics_record& s, status_code* st = nullptr)
    {
        statistics_record c{};
        const status_code got = rpt_apply_rates(&choice, &s, &c);
        if (st) *st = got;
        return got == RPT_ER_NORMAL ? c.counters[0] : 0;
    }
};

TEST_F(Charging, EntryChoiceByJobTypeAndKeys)
{
    struct choice_case {
        const char* what;
        statistics_record rec;
        float marker;
    } cases[] = {
        {"G own shift", stat('G', 2), 201},
        {"G shift of the same name, other row", stat('G', 3), 200},
        {"G shift without a record: the earliest", stat('G', 4), 200},
        {"B queue and shift", stat('B', 1, 5), 101},
        {"B queue, shift by name", stat('B', 3, 5), 101},
        {"B queue without a record: the earliest, whatever its shift", stat('B', 1, 6), 100},
        {"I own terminal", stat('I', 1, 0, 0, 7), 302},
        {"I other terminal: the earliest terminal-0 record of the shift", stat('I', 1, 0, 0, 9), 300},
        {"I other shift's default", stat('I', 2, 0, 0, 9), 303},
        {"I shift without records: the earliest", stat('I', 4, 0, 0, 7), 300},
        {"S package by name", stat('S', 1, 0, 2), 401},
        {"S package without a record", stat('S', 1, 0, 3), 400},
        {"P queue ignores shifts: the last in the file", stat('P', 1, 4), 502},
        {"P other queue", stat('P', 0, 9), 500},
        {"W: the last storage record", stat('W', 0), 601},
        {"O own base row", stat('O', 1, 1), 701},
        {"O base compared by row: a second ORCL row takes the default", stat('O', 1, 2), 700},
        {"D base", stat('D', 1, 3), 801},
        {"D other base: default", stat('D', 3, 2), 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chosen(c.rec), c.marker);
    }
}

TEST_F(Charging, TableSources)
{
    // Unknown user: the DEFAULT user's table.
    EXPECT_EQ(chosen(stat('W', 0, 0, 0, 0, "zed")), 601);
    EXPECT_STREQ(choice.rate_name, "T");
    // A user with only a master record is priced with the master's table.
    EXPECT_EQ(chosen(stat('W', 0, 0, 0, 0, "alice", "N1")), 900);
    // A node's record naming a table that is not in the file: DEFAULT_RATES.
    EXPECT_EQ(chosen(stat('W', 0, 0, 0, 0, "bob", "N1")), 950);
    EXPECT_STREQ(choice.rate_name, "DEFAULT_RATES");
    // The project's table.
    choice.rtab_type = RTAB_PROJECT;
    EXPECT_EQ(chosen(stat('W', 0)), 900);
    // A named table, and the name kept after a fall-back.
    choice.rtab_type = RTAB_NAMED;
    std::strcpy(choice.rate_name, "ALICE");
    EXPECT_EQ(chosen(stat('W', 0)), 900);
    std::strcpy(choice.rate_name, "MISSING");
    EXPECT_EQ(chosen(stat('W', 0)), 950);
    EXPECT_STREQ(choice.rate_name, "DEFAULT_RATES");

    // Failures, each printed.
    struct failure {
        statistics_record rec;
        const char* table;
        status_code status;
    } failures[] = {
        {stat('L', 0), "T", RPT_ER_INVJOBTYPE},
        {stat('U', 1), "T", RPT_ER_INVJOBTYPE},
        {stat('G', 1), "ALICE", RPT_ER_INVRTABNODE},
    };
    for (const auto& f : failures) {
        std::strcpy(choice.rate_name, f.table);
        testing::internal::CaptureStderr();
        status_code st = 0;
        chosen(f.rec, &st);
        EXPECT_EQ(st, f.status);
        EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(rpt_apply_rates(&choice, nullptr, nullptr), RPT_ER_INVSTREC);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
}

TEST_F(Charging, AuthorizationTablesOncePerCommand)
{
    // The node's record before the master one; a node's DEFAULT before the
    // master DEFAULT; the first record of a key wins.
    write_uaf(file("A_uaf.sys"), {user("DEFAULT", "", "T"), project("DEFAULT", "", "T"), user("DEFAULT", "N2", "ALICE"),
                                  user("carol", "", "T"), user("carol", "N1", "ALICE"), user("carol", "N1", "T"),
                                  project("research", "N2", "ALICE")});
    rpt_begin_charging(files);
    struct source_case {
        const char* what;
        std::int32_t rtab_type;
        const char* user;
        const char* node;
        float marker;
    } cases[] = {
        {"node record", RTAB_USER, "carol", "N1", 900},
        {"master record", RTAB_USER, "carol", "N3", 601},
        {"node's DEFAULT", RTAB_USER, "zed", "N2", 900},
        {"master DEFAULT", RTAB_USER, "zed", "N1", 601},
        {"project: node record", RTAB_PROJECT, "zed", "N2", 900},
        {"project: unknown, DEFAULT", RTAB_PROJECT, "zed", "N1", 601},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        choice.rtab_type = c.rtab_type;
        EXPECT_EQ(chosen(stat('W', 0, 0, 0, 0, c.user, c.node)), c.marker);
    }

    // A record added during a command is seen from the next command on.
    choice.rtab_type = RTAB_USER;
    const int fd = ::open(file("A_uaf.sys").c_str(), O_RDWR);
    const uaf_record dave = user("dave", "", "ALICE");
    ASSERT_EQ(velor_write_uaf(fd, &dave, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ::close(fd);
    EXPECT_EQ(chosen(stat('W', 0, 0, 0, 0, "dave")), 601);
    rpt_begin_charging(files);
    EXPECT_EQ(chosen(stat('W', 0, 0, 0, 0, "dave")), 900);
}

TEST_F(Charging, DamagedAuthorizationFile)
{
    // As a search of the file would: a key before the damage is found (a
    // node's key is looked for through the whole file first), any other
    // look-up fails with the reader's status; without a DEFAULT record
    // nothing is charged.
    write_uaf(file("A_uaf.sys"), {user("alice", "", "ALICE"), user("DEFAULT", "", "T")});
    std::string bytes = vt::read_file(file("A_uaf.sys"));
    bytes.resize(UAF_USER_RECORD_LENGTH + 100);
    vt::write_file(file("A_uaf.sys"), bytes);
    rpt_begin_charging(files);
    EXPECT_EQ(chosen(stat('W', 0, 0, 0, 0, "alice", "")), 900);
    status_code st = 0;
    for (const char* node : {"", "N1"}) {
        chosen(stat('W', 0, 0, 0, 0, node[0] ? "alice" : "zed", node), &st);
        EXPECT_EQ(st, VELOR_ER_READERR) << node;
    }

    write_uaf(file("A_uaf.sys"), {user("alice", "", "ALICE")});
    rpt_begin_charging(files);
    testing::internal::CaptureStderr();
    chosen(stat('W', 0, 0, 0, 0, "zed"), &st);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(st, VELOR_ER_NODEFUSR);
}

TEST_F(Charging, NoTableAndNoDefaultRates)
{
    rpt_forget_rates();
    write_rates(file("A_tariff.sys"), {rate("T", 'W', 1)});
    choice.rtab_type = RTAB_NAMED;
    std::strcpy(choice.rate_name, "OTHER");
    testing::internal::CaptureStderr();
    status_code st = 0;
    chosen(stat('W', 0), &st);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(st, RPT_ER_NODEFRTAB);
}

TEST_F(Charging, DamagedRateFileFailsTheCharge)
{
    // A good table, then a record whose rate does not convert: the charge
    // fails rather than pricing with the tables read so far.
    rpt_forget_rates();
    write_rates(file("A_tariff.sys"), {rate("T", 'W', 1), rate("DEFAULT_RATES", 'W', 2)});
    std::string bytes = vt::read_file(file("A_tariff.sys"));
    bytes.replace(RATE_RECORD_LENGTH + RATE_KEY_LINE_LEN, 20, std::string(19, ' ') + "x");
    vt::write_file(file("A_tariff.sys"), bytes);
    testing::internal::CaptureStderr();
    status_code st = 0;
    chosen(stat('W', 0), &st);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(st, VELOR_ER_SCANFERR);
    EXPECT_NE(err.find("A_tariff.sys"), std::string::npos);
}

TEST_F(Charging, RatesAreLoadedOnce)
{
    EXPECT_EQ(chosen(stat('W', 0)), 601);
    const int fd = ::open(file("A_tariff.sys").c_str(), O_RDWR);
    const rate_record later = rate("T", 'W', 602);
    ASSERT_EQ(velor_write_rates(fd, &later, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ::close(fd);
    EXPECT_EQ(chosen(stat('W', 0)), 601);
}

TEST_F(Charging, ArithmeticPerSlot)
{
    rpt_forget_rates();
    rate_record g = rate("T", 'G', 0);
    for (int k = 0; k < 24; ++k) g.rates[k] = 0.5f * static_cast<float>(k + 1);
    rate_record p = rate("T", 'P', 0.8f);
    p.rates[1] = 2;
    write_rates(file("A_tariff.sys"), {g, p});

    statistics_record s = stat('G', 1);
    for (int k = 0; k < 24; ++k) s.counters[k] = 10.0f * static_cast<float>(k);
    statistics_record c{};
    charge_block exact{};
    ASSERT_EQ(rpt_apply_rates(&choice, &s, &c, &exact), RPT_ER_NORMAL);
    for (int k = 0; k < 24; ++k) {
        // 10 k times 0.5 (k + 1)
        EXPECT_DOUBLE_EQ(exact[k], 5.0 * k * (k + 1)) << k;
        EXPECT_FLOAT_EQ(c.counters[k], static_cast<float>(5.0 * k * (k + 1))) << k;
    }
    EXPECT_STREQ(c.user, "zed");  // the rest of the record is the statistics record's

    // Print: two slots priced, the others left as they were.
    s = stat('P', 0, 9);
    s.counters[0] = 25;
    s.counters[1] = 3;
    s.counters[2] = 7;
    ASSERT_EQ(rpt_apply_rates(&choice, &s, &c, &exact), RPT_ER_NORMAL);
    EXPECT_DOUBLE_EQ(exact[0], 25.0 * static_cast<double>(0.8f));
    EXPECT_DOUBLE_EQ(exact[1], 6.0);
    EXPECT_EQ(c.counters[2], 7);

    // Large sums keep their cents in double precision.
    s = stat('G', 1);
    s.counters[0] = 40000000.0f;  // times 0.5
    s.counters[1] = 0;
    ASSERT_EQ(rpt_apply_rates(&choice, &s, &c, &exact), RPT_ER_NORMAL);
    charge_block sum{};
    for (int i = 0; i < 3; ++i) velor_add_shift_stats(sum.data(), exact.data());
    charge_block cent{};
    cent[0] = 0.01;
    velor_add_shift_stats(sum.data(), cent.data());
    EXPECT_DOUBLE_EQ(sum[0], 60000000.01);

    // Null blocks change nothing.
    EXPECT_EQ(velor_mult_shift_stats(nullptr, g.rates), nullptr);
    EXPECT_EQ(velor_add_print_stats(sum.data(), static_cast<const double*>(nullptr)), nullptr);
    EXPECT_DOUBLE_EQ(sum[0], 60000000.01);
}

TEST_F(Charging, AuditPortions)
{
    audit_record a{};
    a.type = 'O';
    put(a.node, "N1");
    put(a.user, "zed");
    put(a.project, "research");
    a.queue_row = 2;  // the second ORCL row: matched by name
    audit_shift_portion portion{};
    portion.shift_row = 3;  // PRIME by name
    portion.counters[0] = 1;
    audit_shift_portion charge{};
    ASSERT_EQ(rpt_audit_apply_rates(&choice, &a, &portion, &charge), RPT_ER_NORMAL);
    EXPECT_EQ(charge.counters[0], 701);
    EXPECT_EQ(charge.shift_row, 3);

    a.queue_row = 3;  // SALES: no record, the default
    ASSERT_EQ(rpt_audit_apply_rates(&choice, &a, &portion, &charge), RPT_ER_NORMAL);
    EXPECT_EQ(charge.counters[0], 700);

    a.type = 'I';
    a.terminal_row = 7;
    portion.shift_row = 1;
    ASSERT_EQ(rpt_audit_apply_rates(&choice, &a, &portion, &charge), RPT_ER_NORMAL);
    EXPECT_EQ(charge.counters[0], 302);

    testing::internal::CaptureStderr();
    a.type = 'W';
    EXPECT_EQ(rpt_audit_apply_rates(&choice, &a, &portion, &charge), RPT_ER_INVJOBTYPE);
    EXPECT_EQ(rpt_audit_apply_rates(&choice, &a, nullptr, &charge), RPT_ER_INVAUDREC);
    testing::internal::GetCapturedStderr();

    // An entry's base row just past the map file cannot be read; one further
    // on is refused by the seek, which names the file. (The report facility's
    // texts are the report program's: here only its code shows.)
    struct bad_row {
        int row;
        status_code status;
    } bad_rows[] = {{4, RPT_ER_READERR}, {9, VELOR_ER_INVOFFSET}};
    for (const auto& b : bad_rows) {
        rpt_forget_rates();
        write_rates(file("A_tariff.sys"), {rate("T", 'D', 1, 0, 0, 1), rate("T", 'D', 2, b.row, 0, 1)});
        a.type = 'D';
        a.queue_row = 1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(rpt_audit_apply_rates(&choice, &a, &portion, &charge), b.status);
        const std::string err = testing::internal::GetCapturedStderr();
        if (b.status == VELOR_ER_INVOFFSET)
            EXPECT_NE(err.find("A_odb_base.sys"), std::string::npos);
        else
            EXPECT_FALSE(err.empty());
    }
}

}  // namespace
