// The worked example of a priced usage report, computed by hand.
#include <gtest/gtest.h>

#include "report_charges.h"
#include "report_home.h"

namespace {

statistics_record used(const char* user, std::int32_t shift_row, float ucpu, float scpu, float cio)
{
    statistics_record r = vt::stat_record('G', "node1", user, "proj");
    r.shift_row = shift_row;
    r.counters[6] = ucpu;
    r.counters[7] = scpu;
    r.counters[1] = cio;
    return r;
}

// Shifts: row 0 the placeholder, row 1 DAY. Rates: DEFAULT_RATES of a new
// file (its base records name shift row 0), then the table PRIME: a base
// background record (ucpu 3) and a DAY record (cio 0.5, ucpu 10, scpu 20).
// alice has only a master record, naming PRIME; bob has none and takes the
// DEFAULT user's empty table, so DEFAULT_RATES (cio 0.2, ucpu 2, scpu 2).
struct priced_home : rt::report_home {
    explicit priced_home(std::function<void(setup_node_record&)> edit)
        : rt::report_home(rt::home_options{std::move(edit),
                                           {"A_tariff.sys", "A_uaf.sys"},
                                           {used("alice", 1, 1.5f, 0.25f, 2500000.0f),
                                            used("bob", 1, 2.0f, 1.0f, 10.0f), used("alice", 0, 1.0f, 0.0f, 0.0f)}})
    {
        std::vector<float> base(24, 0.0f);
        base[6] = 3.0f;
        std::vector<float> day(24, 0.0f);
        day[1] = 0.5f;
        day[6] = 10.0f;
        day[7] = 20.0f;
        vt::write_tariff({vt::rate_row("PRIME", 'G', 0, 0, 0, 0, base), vt::rate_row("PRIME", 'G', 0, 0, 1, 0, day)});
        vt::write_uaf({vt::uaf_user("", "alice", "PRIME")});
    }
    vt::run_result report(const std::string& text) const
    {
        return run({"report", "/desc_file=\"" + desc("c.desc", text) + "\""});
    }
};

TEST(ChargedReport, WorkedExample)
{
    priced_home h([](setup_node_record& s) { vt::set_text(s.monprefix, "$"); });
    // alice: DAY 1.5 * 10 + 0.25 * 20 = 20 and cio 2500000 * 0.5 = 1250000;
    // on the placeholder shift PRIME's base record: 1 * 3 = 3. c_tcpu 23.
    // bob, DEFAULT_RATES: 2 * 2 + 1 * 2 = 6, cio 10 * 0.2 = 2.
    const vt::run_result r =
        h.report("select\nuser: \"*\"\nbody\nuser: 1:0:6\nc_tcpu: 1:6:10:digit_sep\nc_cio: 1:16:16:digit_sep\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out,
              "alice     $23.00   $1,250,000.00\n"
              "bob        $6.00           $2.00\n");
}

TEST(ChargedReport, DelimitedWithCommaRadix)
{
    priced_home h([](setup_node_record& s) {
        vt::set_text(s.monprefix, "$");
        s.radix_point = ',';
        s.digit_separator = '.';
    });
    const vt::run_result r = h.report(
        "select\nuser: \"*\"\ndelimiter: \";\"\nbody\nuser: 1:0:0\n"
        "c_tcpu: 1:0:0:digit_sep\nc_cio: 1:0:0:digit_sep,nomon_sym\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "alice;$23,00;1.250.000,00\nbob;$6,00;2,00\n");
}

TEST(ChargedReport, NarrowChargeFieldIsStarred)
{
    priced_home h(nullptr);
    const vt::run_result r = h.report("select\nuser: alice\nbody\nc_cio: 1:0:5:nomon_sym\n");
    EXPECT_NE(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "*****\n");
    EXPECT_NE(r.err.find("c_cio"), std::string::npos) << r.err;
}

// A damaged authorization file fails the report with a message that names
// the file and the damage, never a quiet exit.
TEST(ChargedReport, ADamagedAuthorizationFileIsNamed)
{
    struct row {
        const char* what;
        std::string (*damage)(const std::string&);
    };
    const row rows[] = {
        {"last newline missing", [](const std::string& s) { return s.substr(0, s.size() - 1); }},
        {"CRLF", [](const std::string& s) { return s.substr(0, s.size() - 1) + "\r\n"; }},
        {"record cut short", [](const std::string& s) { return s.substr(0, s.size() - 6) + "\n"; }},
    };
    priced_home h(nullptr);
    const std::string whole = vt::read_file(h.data("A_uaf.sys"));
    for (const row& d : rows) {
        SCOPED_TRACE(d.what);
        vt::write_file(h.data("A_uaf.sys"), d.damage(whole));
        const vt::run_result r = h.report("select\nuser: \"*\"\nbody\nuser: 1:0:6\nc_tcpu: 1:6:10\n");
        EXPECT_NE(r.status, 1) << r;
        EXPECT_EQ(r.status & 1, 0) << r;
        EXPECT_NE(r.err.find("A_uaf.sys"), std::string::npos) << r;
        EXPECT_NE(r.err.find("damaged"), std::string::npos) << r;
    }
}

}  // namespace

namespace {

// An interactive session on the DAY shift across midnight, priced with
// DEFAULT_RATES: no interactive record names DAY, so the base record (its
// terminal row 0 makes it the default) prices it: ucpu 2 and scpu 2.
TEST(ChargedAudit, PortionsPricedOneByOneAndSummedWhenFolded)
{
    rt::report_home h(rt::home_options{nullptr, {"A_audit.dat"}, {}});
    audit_record r = vt::audit_rec('I', "node1", "alice", "proj");
    audit_shift_portion a = vt::audit_portion(1, "20260310220000", "20260311000000");
    a.counters[6] = 1.0f;
    audit_shift_portion b = vt::audit_portion(1, "20260311000000", "20260311060000");
    b.counters[6] = 2.0f;
    b.counters[7] = 0.5f;
    r.portions = {a, b};
    vt::write_audit({r});
    const auto run = [&](const std::string& body) {
        return h.run({"audit", "/desc_file=\"" + h.desc("a.desc", "select\nuser: \"*\"\nbody\n" + body) + "\""});
    };
    // Folded: (1 + 2) * 2 + 0.5 * 2 = 7.
    const vt::run_result folded = run("user: 1:0:6\nc_tcpu: 1:6:8:nomon_sym\n");
    EXPECT_EQ(folded.status, 1) << folded.err;
    EXPECT_EQ(folded.out, "alice     7.00\n");
    // By shift: 1 * 2 = 2, then 2 * 2 + 0.5 * 2 = 5.
    const vt::run_result shifts = run("user: 1:0:6\nc_tcpu: 1:6:8:nomon_sym\nshift: 1:15:3\n");
    EXPECT_EQ(shifts.out, "alice     2.00 DAY\nalice     5.00 DAY\n") << shifts.err;
}

}  // namespace
