// Damaged record files through the installed programs: every reader of a
// record file, met with one table of damage types, ends with a status that
// is no success and a message on standard error naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support.h"

namespace {

// The damage types, each made from the whole, good file.
enum class damage {
    no_final_newline,
    crlf,
    cut_record,
    one_byte_short,
    blank_line,
    garbage,
    duplicated_tail,
    nul,
    header_only,
    empty,
};

struct damage_kind {
    damage what;
    const char* name;
};

constexpr damage_kind damages[] = {
    {damage::no_final_newline, "no final newline"}, {damage::crlf, "CRLF line ends"},
    {damage::cut_record, "a cut record"},           {damage::one_byte_short, "one byte short"},
    {damage::blank_line, "a blank line"},           {damage::garbage, "garbage"},
    {damage::duplicated_tail, "a duplicated tail"}, {damage::nul, "a NUL"},
    {damage::header_only, "header only"},           {damage::empty, "empty"},
};

std::string damaged(const std::string& good, damage d)
{
    const std::size_t first_line = good.find('\n') + 1;
    std::string t = good;
    switch (d) {
    case damage::no_final_newline: t.pop_back(); break;
    case damage::crlf:
        t.clear();
        for (const char c : good) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
        break;
    case damage::cut_record: t.resize(t.size() - 10); break;
    case damage::one_byte_short: t.erase(first_line / 2, 1); break;
    case damage::blank_line: t.insert(first_line, "\n"); break;
    case damage::garbage: t.replace(0, 8, "\x7f\x01#@!*~%"); break;
    case damage::duplicated_tail: t += good.substr(good.size() - 20); break;
    case damage::nul: t[first_line / 2] = '\0'; break;
    case damage::header_only: t.resize(first_line); break;
    case damage::empty: t.clear(); break;
    }
    return t;
}

// How far a reader reads its file: to the end, up to the record it looks
// for (the DEFAULT node: a tail behind it is never met), or only the rows a
// statistics record names (no damage at the file's end is met).
enum class reach { whole, to_match, by_row };

// One program that reads one record file. A file of one-line records
// holding only its first line is a whole file (a map with only its header
// row), so header_only is damage only for records of several lines.
struct reader {
    const char* file;
    bool multi_line;
    reach reads;
    const char* program;
    std::vector<std::string> args;
};

bool met(const reader& rd, damage d)
{
    if (d == damage::header_only && !rd.multi_line) return false;
    const bool at_end = d == damage::no_final_newline || d == damage::cut_record || d == damage::duplicated_tail;
    if (rd.reads == reach::by_row && at_end) return false;
    if (rd.reads == reach::to_match && d == damage::duplicated_tail) return false;
    return true;
}

// A home with every record file the programs below read, each holding
// records: the sample configuration, the files the maintenance programs
// offer to create, and a statistics data and transfer file.
class DamagedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        vt::run_result r = vt::run(vt::build_home() + "/../samples/make_sample_home", {home.data()}, home.env());
        ASSERT_EQ(r.status, 0) << r;
        const std::string yes(12, 'y');
        std::string answers;
        for (const char c : yes) answers += std::string(1, c) + "\n";
        for (const char* program : {"A_config", "A_tariff", "A_permit"}) {
            r = vt::run(vt::build_bin(program), {"ident"}, home.env(), answers);
            ASSERT_EQ(r.status, 1) << program << ": " << r;
        }
        vt::use_home(home);
        // One priced record: the report reads the shifts, the user's rate
        // table and the rates to charge it.
        statistics_record used = vt::stat_record('G', "node1", "news", "DEFAULT");
        used.shift_row = 1;
        used.counters[6] = 1.5f;
        vt::write_stat_dat("20260301000000", "20260331235959", {used});
        vt::write_stat_sys("20260301000000", "20260331235959", {used});
        vt::write_file(home.file("r.desc"), "select\nuser: \"*\"\nbody\nuser: 1:0:6\nc_tcpu: 1:6:10\n");
        for (const auto& entry : std::filesystem::directory_iterator(home.data()))
            good_[entry.path().string()] = vt::read_file(entry.path().string());
    }

    // Puts the good data directory back: a run that skipped damage with a
    // warning may have committed what it read.
    void restore()
    {
        for (const auto& entry : std::filesystem::directory_iterator(home.data()))
            if (good_.count(entry.path().string()) == 0) std::filesystem::remove(entry.path());
        for (const auto& [path, text] : good_) vt::write_file(path, text);
    }

    vt::temp_home home;
    std::map<std::string, std::string> good_;
};

TEST_F(DamagedFiles, EveryReaderNamesTheFileAndFails)
{
    const std::string desc = "/desc_file=\"" + home.file("r.desc") + "\"";
    const reader readers[] = {
        {"A_tariff.sys", true, reach::whole, "A_tariff", {"add", "NEWT"}},
        {"A_tariff.sys", true, reach::whole, "A_tariff", {"copy", "DEFAULT_RATES", "NEWT"}},
        {"A_tariff.sys", true, reach::whole, "A_tariff", {"report", "DEFAULT_RATES"}},
        {"A_tariff.sys", true, reach::whole, "A_tariff", {"compress"}},
        {"A_config.sys", true, reach::to_match, "A_config", {"report"}},
        {"A_config.sys", true, reach::to_match, "A_digest", {"report", desc}},
        {"A_config.sys", true, reach::to_match, "A_combine", {"merge"}},
        {"A_stat.sys", true, reach::whole, "A_combine", {"merge"}},
        {"A_shift.sys", false, reach::whole, "A_config", {"report", "/shift"}},
        {"A_shift.sys", false, reach::by_row, "A_digest", {"report", desc}},
        {"A_holiday.sys", false, reach::whole, "A_config", {"report", "/holiday"}},
        {"A_dbinst.sys", false, reach::whole, "A_config", {"report", "/dbinst"}},
        {"A_imgmap.sys", false, reach::whole, "A_config", {"report", "/image"}},
        {"A_queuemap.sys", false, reach::whole, "A_config", {"report", "/queue"}},
        {"A_term_par.sys", true, reach::whole, "A_config", {"report", "/terminal"}},
        {"A_uaf.sys", true, reach::whole, "A_permit", {"report", "/user", "*"}},
        {"A_uaf.sys", true, reach::whole, "A_permit", {"report", "/project", "*"}},
        {"A_uaf.sys", true, reach::whole, "A_digest", {"report", desc}},
        {"A_tariff.sys", true, reach::whole, "A_digest", {"report", desc}},
        {"A_validate.sys", false, reach::whole, "A_permit", {"report", "/validate", "*"}},
    };
    for (const reader& rd : readers) {
        const std::string path = home.data() + "/" + rd.file;
        const std::string good = vt::read_file(path);
        ASSERT_FALSE(good.empty()) << rd.file;
        for (const damage_kind& d : damages) {
            if (!met(rd, d.what)) continue;
            SCOPED_TRACE(std::string(rd.program) + " " + rd.args[0] + " on " + rd.file + " with " + d.name);
            vt::write_file(path, damaged(good, d.what));
            const vt::run_result r = vt::run(vt::build_bin(rd.program), rd.args, home.env());
            restore();
            // Odd statuses are the successes (S and I).
            EXPECT_EQ(r.status % 2, 0) << r;
            EXPECT_NE(r.err.find(rd.file), std::string::npos) << r;
            // Damage is no failed call: no system error text follows.
            EXPECT_EQ(r.err.find("errno"), std::string::npos) << r;
        }
    }
}

}  // namespace
