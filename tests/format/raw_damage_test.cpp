// Damaged process and login files against their clean copies: whatever the
// damage, no line is billed that the clean file does not hold, and damage
// that leaves no run of whole records is never silent. Stray bytes before
// the first record are passed over; files of another format are refused.
// The seeds are fixed: a failing case names its seed, and RAW_DAMAGE_CASE=seed
// in the environment runs that case alone. By hand, RAW_DAMAGE_CASES=n and
// RAW_DAMAGE_SEED=s run n cases of every kind of damage from seed s.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "format_capture.h"
#include "format_messages.h"
#include "proc_acct.h"
#include "proc_login.h"
#include "raw_files.h"
#include "raw_logins.h"
#include "support.h"
#include "velor/name_lookup.h"

namespace {

constexpr std::uint32_t t0 = 1773100800;  // 2026-03-10 00:00:00 UTC
constexpr std::size_t acct_size = 64;
constexpr std::size_t utmp_size = 384;

using vt::conversion;

enum class kind { acct, wtmpx };

// Converts bytes held in memory (a descriptor of a memory file), with the
// opener's check first, as FORMAT does.
conversion convert(kind k, const std::string& raw)
{
    const int fd = memfd_create("raw", 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    return vt::capture_conversion(fd, [&](FILE* out) {
        if (k == kind::acct) {
            const status_code s = format_check_acct_file(fd, "raw");
            return s == VELOR_ER_NORMAL ? format_proc_acct(fd, "raw", out, "A_procstat.sys", {}) : s;
        }
        const status_code s = format_check_login_file(fd, "raw");
        return s == VELOR_ER_NORMAL ? format_proc_wtmpx(fd, "raw", out, "A_wtmpstat.sys") : s;
    });
}

// Half a day of process accounting as a host writes it: distinct process
// ids, ends in order, CPU time within the elapsed time, terminals of the
// pseudo-terminal range or none, users of every name length.
std::string clean_acct(std::mt19937& rng, std::size_t records)
{
    const char* const commands[] = {"bash", "ls", "cron", "sshd", "make", "cc1plus", "python3", "unattended-upgr"};
    std::string s;
    std::uint32_t end = t0 + 600;
    for (std::size_t i = 0; i < records; ++i) {
        rawgen::acct a;
        end += static_cast<std::uint32_t>(rng() % 400);
        const double elapsed = (rng() % 4 == 0) ? static_cast<double>(rng() % 20000) : (rng() % 3000) / 100.0;
        a.flag = static_cast<std::uint8_t>(std::array<int, 5>{0, 0, 1, 2, 16}[rng() % 5]);
        a.tty = static_cast<std::uint16_t>(rng() % 3 == 0 ? 0 : 0x8800 + rng() % 40);
        a.uid = rng() % 4 == 0 ? 0 : 1000 + static_cast<std::uint32_t>(rng() % 5);
        a.gid = a.uid;
        a.pid = 4000 + static_cast<std::uint32_t>(i) * 3;
        a.ppid = 1;
        a.btime = end - static_cast<std::uint32_t>(elapsed);
        a.etime = static_cast<float>(elapsed * 100);
        a.utime = rawgen::comp(static_cast<std::uint64_t>(elapsed * 100 * (rng() % 100) / 100));
        a.stime = rawgen::comp(static_cast<std::uint64_t>(elapsed * 100 * (rng() % 30) / 100));
        a.mem = rawgen::comp(2000 + rng() % 90000);
        a.comm = commands[rng() % 8];
        s += rawgen::acct_record(a);
    }
    return s;
}

// A day of logins: a boot, then logins and logouts of names of every
// length a login name may have, on pseudo-terminals from remote hosts.
std::string clean_utmp(std::mt19937& rng, std::size_t sessions)
{
    const std::string name_chars = "abcdefghijklmnopqrstuvwxyz0123456789._-";
    std::string s;
    s += rawgen::utmp_record(vt::boot_record(static_cast<std::int32_t>(t0), "6.1.0-31-amd64"));
    std::int32_t t = static_cast<std::int32_t>(t0);
    for (std::size_t i = 0; i < sessions; ++i) {
        rawgen::utmp in;
        in.type = 7;
        in.pid = 7000 + static_cast<std::int32_t>(i);
        in.line = "pts/" + std::to_string(i % 7);
        in.id = "ts/" + std::to_string(i % 7);
        std::string user(1 + rng() % 32, 'a');
        for (char& ch : user) ch = name_chars[rng() % name_chars.size()];
        user[0] = static_cast<char>('a' + rng() % 26);
        if (rng() % 5 == 0) user.back() = '$';
        in.user = user;
        in.host = "10.0.0." + std::to_string(rng() % 250);
        t += static_cast<std::int32_t>(rng() % 900);
        in.sec = t;
        in.usec = static_cast<std::int32_t>(rng() % 1000000);
        rawgen::utmp out = in;
        out.type = 8;
        out.user.clear();
        out.host.clear();
        out.sec = t + static_cast<std::int32_t>(rng() % 7200);
        out.usec = static_cast<std::int32_t>(rng() % 1000000);
        s += rawgen::utmp_record(in) + rawgen::utmp_record(out);
    }
    return s;
}

enum class damage { hole, insert, repeat, garbage, zeroes, flips, cut, head, words, copy };
const char* const damage_names[] = {
    "hole", "inserted bytes",   "duplicated span", "garbage span",    "zeroed span", "flipped bytes",
    "cut",  "stray head bytes", "zeroed words",    "span copied away"};
// The kinds the first seeds were drawn from, and all of them.
constexpr std::uint32_t first_kinds = 8;
constexpr std::uint32_t all_kinds = 10;

struct damaged_file {
    std::string bytes;
    std::vector<damage> kinds;
    // A change in place, or a change of length that keeps every later
    // record in step: the file still reads as whole records, one of which
    // may be a plausible record that no reader can tell from a real one.
    bool in_place = false;
};

std::size_t span_length(std::mt19937& rng, std::size_t size)
{
    switch (rng() % 4) {
    case 0: return 1 + rng() % 16;
    case 1: return size * (1 + rng() % 2);  // whole records' worth
    case 2: return 1 + rng() % (2 * size);
    default: return 1 + rng() % (5 * size);
    }
}

std::string random_bytes(std::mt19937& rng, std::size_t n)
{
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

void apply(std::mt19937& rng, damaged_file& d, damage what, std::size_t size)
{
    std::string& b = d.bytes;
    if (b.empty()) return;
    const std::size_t at = rng() % b.size();
    const std::size_t len = std::min(span_length(rng, size), b.size() - at);
    switch (what) {
    case damage::hole:
        b.erase(at, len);
        if (len % size == 0) d.in_place = true;
        break;
    case damage::insert:
        b.insert(at, random_bytes(rng, len));
        if (len % size == 0) d.in_place = true;
        break;
    case damage::repeat: b.insert(std::min(b.size(), at + len), b.substr(at, len)); break;
    case damage::garbage:
        b.replace(at, len, random_bytes(rng, len));
        d.in_place = true;
        break;
    case damage::zeroes:
        b.replace(at, len, std::string(len, '\0'));
        d.in_place = true;
        break;
    case damage::flips:
        for (std::size_t i = 0, n = 1 + rng() % 4; i < n; ++i)
            b[rng() % b.size()] ^= static_cast<char>(1 + rng() % 255);
        d.in_place = true;
        break;
    case damage::cut: b.resize(at); break;
    case damage::words:  // a flipped word: a time or a count cleared
        for (std::size_t i = 0, n = 1 + rng() % 3; i < n; ++i) {
            const std::size_t w = (rng() % b.size()) & ~std::size_t{3};
            b.replace(w, std::min<std::size_t>(4, b.size() - w), std::min<std::size_t>(4, b.size() - w), '\0');
        }
        d.in_place = true;
        break;
    case damage::copy: {  // a span of the file written again somewhere else, at any offset
        const std::string span = b.substr(at, len);
        b.insert(rng() % (b.size() + 1), span);
        break;
    }
    case damage::head: {
        const std::size_t n = std::array<std::size_t, 6>{1, 10, 64, 100, size, 1 + rng() % (2 * size)}[rng() % 6];
        b.insert(0, random_bytes(rng, n));
        if (n % size == 0) d.in_place = true;
        break;
    }
    }
    d.kinds.push_back(what);
}

struct fuzz_figures {
    int cases = 0;
    std::map<damage, int> kinds;
    int one_field = 0;  // lines that were one field away from a clean one
    int changed = 0;    // files changed in place that gave a line the clean file lacks
};

// A line's stamp and type, then its fields.
std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields{line.substr(0, std::min<std::size_t>(16, line.size()))};
    std::size_t at = 16;
    while (at + 3 <= line.size()) {
        const std::size_t n = static_cast<std::size_t>(std::atoi(line.substr(at, 3).c_str()));
        fields.push_back(line.substr(at + 3, n));
        at += 3 + n;
    }
    return fields;
}

// Whether line is a clean line with one field changed: what a record with
// one byte changed gives, wherever the change came from (a byte next to a
// span written twice can stand in for a byte of the same value but one).
bool one_field_from(const std::string& line, const std::set<std::string>& clean)
{
    const std::vector<std::string> mine = fields_of(line);
    for (const std::string& c : clean) {
        const std::vector<std::string> theirs = fields_of(c);
        if (theirs.size() != mine.size()) continue;
        int differ = 0;
        for (std::size_t i = 0; i < mine.size(); ++i) differ += mine[i] != theirs[i];
        if (differ <= 1) return true;
    }
    return false;
}

// Runs cases damaged files of one format and checks each against the clean
// conversion.
void fuzz(kind k, std::uint32_t seed, int cases, std::uint32_t kinds, fuzz_figures& figures)
{
    const std::size_t size = k == kind::acct ? acct_size : utmp_size;
    std::mt19937 rng(seed);
    for (int n = 0; n < cases; ++n) {
        std::uint32_t case_seed = rng();
        if (const char* only = getenv("RAW_DAMAGE_CASE")) {
            if (n > 0) break;
            case_seed = static_cast<std::uint32_t>(std::strtoul(only, nullptr, 10));
        }
        std::mt19937 r(case_seed);
        const std::string clean = k == kind::acct ? clean_acct(r, 40 + r() % 60) : clean_utmp(r, 8 + r() % 20);
        const conversion reference = convert(k, clean);
        ASSERT_EQ(reference.status, FRMT_ER_NORMAL) << reference.err;
        const std::vector<std::string> clean_lines = vt::all_lines_of(reference.out);
        ASSERT_EQ(clean_lines.size(), clean.size() / size);
        const std::set<std::string> known(clean_lines.begin(), clean_lines.end());
        std::map<std::string, int> times;  // how often the clean file bills each line
        for (const std::string& line : clean_lines) ++times[line];

        damaged_file d{clean, {}, false};
        for (std::size_t i = 0, count = 1 + r() % 3; i < count; ++i)
            apply(r, d, static_cast<damage>(r() % kinds), size);
        if (d.bytes == clean) continue;
        ++figures.cases;
        for (damage what : d.kinds) ++figures.kinds[what];

        std::string what;
        for (damage x : d.kinds) what += std::string(damage_names[static_cast<int>(x)]) + ", ";
        const std::string label = "case seed " + std::to_string(case_seed) + " (" + what + ")";

        const conversion c = convert(k, d.bytes);
        const int severity = velor_code_severity(c.status);
        ASSERT_TRUE(severity == 0 || severity == 1 || c.status == FRMT_ER_ACCTFORMAT || c.status == FRMT_ER_LOGINFORMAT)
            << label << "\n"
            << c.err;
        if (severity == 2) {  // refused: nothing converted
            EXPECT_TRUE(c.out.empty()) << label;
            continue;
        }
        std::map<std::string, int> billed;
        bool changed = false;
        for (const std::string& line : vt::all_lines_of(c.out)) {
            if (known.count(line) == 0) {
                if (d.in_place) {
                    changed = true;
                    continue;
                }
                if (one_field_from(line, known)) {
                    ++figures.one_field;
                    continue;
                }
                ADD_FAILURE() << label << ": a line the clean file does not hold\n" << line << "\n" << c.err;
            } else if (++billed[line] > times[line]) {
                ADD_FAILURE() << label << ": a line billed more often than the clean file bills it\n"
                              << line << "\n"
                              << c.err;
            }
        }
        figures.changed += changed;
        if (d.bytes.size() % size != 0) {
            EXPECT_EQ(severity, 0) << label << ": damage not reported\n" << c.err;
        }
        if (severity == 0) {
            EXPECT_NE(c.err.find("raw"), std::string::npos) << label;
        }
    }
}

std::string figures_text(const fuzz_figures& f)
{
    std::string s = std::to_string(f.cases) + " damaged files:";
    for (const auto& [what, count] : f.kinds)
        s += std::string(" ") + damage_names[static_cast<int>(what)] + " " + std::to_string(count) + ",";
    return s + " lines one field away from a clean one: " + std::to_string(f.one_field) +
           "; files changed in place that gave a changed line: " + std::to_string(f.changed);
}

// Cases by hand: RAW_DAMAGE_CASES and RAW_DAMAGE_SEED, else the fixed ones.
int cases_or(int fixed)
{
    const char* n = getenv("RAW_DAMAGE_CASES");
    return n ? std::atoi(n) : fixed;
}

std::uint32_t seed_or(std::uint32_t fixed)
{
    const char* s = getenv("RAW_DAMAGE_SEED");
    return s ? static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10)) : fixed;
}

class RawDamage : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        velor_set_project_group_source(nullptr);
    }
};

}  // namespace

TEST_F(RawDamage, DamagedProcessFilesBillNoRecordTheCleanFileLacks)
{
    fuzz_figures figures;
    fuzz(kind::acct, 20260310, 600, first_kinds, figures);
    std::printf("process accounting: %s\n", figures_text(figures).c_str());
}

// Every kind of damage, zeroed words and spans copied to odd offsets among
// them, from further seeds.
TEST_F(RawDamage, EveryKindOfDamageBillsNoRecordTwiceOrAnew)
{
    const struct {
        kind k;
        const char* what;
        std::uint32_t seed;
        int cases;
    } runs[] = {{kind::acct, "process accounting", 20261217, 300}, {kind::wtmpx, "login records", 20261218, 200}};
    for (const auto& run : runs) {
        fuzz_figures figures;
        fuzz(run.k, seed_or(run.seed), cases_or(run.cases), all_kinds, figures);
        std::printf("%s, every kind: %s\n", run.what, figures_text(figures).c_str());
    }
}

TEST_F(RawDamage, DamagedLoginFilesBillNoRecordTheCleanFileLacks)
{
    fuzz_figures figures;
    fuzz(kind::wtmpx, 20260311, 400, first_kinds, figures);
    std::printf("login records: %s\n", figures_text(figures).c_str());
}

// Stray bytes before the first record lose no record: they are named at
// offset 0 and the conversion ends with a warning.
TEST_F(RawDamage, StrayBytesBeforeTheFirstRecordAreSkipped)
{
    std::mt19937 rng(7);
    const std::string acct = clean_acct(rng, 30);
    const std::string utmp = clean_utmp(rng, 10);
    const struct {
        kind k;
        const std::string& clean;
    } inputs[] = {{kind::acct, acct}, {kind::wtmpx, utmp}};
    for (const auto& in : inputs) {
        const conversion reference = convert(in.k, in.clean);
        ASSERT_EQ(reference.status, FRMT_ER_NORMAL);
        for (const std::size_t n : {1, 10, 64, 100, 383}) {
            for (const char fill : {'\0', '\x03', 'Z', '\xff'}) {
                const conversion c = convert(in.k, std::string(n, fill) + in.clean);
                EXPECT_EQ(c.status, FRMT_ER_DAMAGEDFILE) << n << " bytes\n" << c.err;
                EXPECT_EQ(c.out, reference.out) << n << " bytes of " << int(fill);
                EXPECT_NE(c.err.find("File raw is damaged at offset 0: " + std::to_string(n) + " bytes"),
                          std::string::npos)
                    << c.err;
            }
        }
    }
}

// A file of another format altogether is still refused with the coded
// message, and nothing of it is converted.
TEST_F(RawDamage, FilesOfAnotherFormatAreRefused)
{
    std::mt19937 rng(8);
    const std::string acct = clean_acct(rng, 40);
    const std::string utmp = clean_utmp(rng, 12);
    std::string version2 = acct;
    for (std::size_t i = 1; i < version2.size(); i += acct_size) version2[i] = 2;
    std::string text;
    while (text.size() < 8000) text += "Mar 10 06:25:01 host CRON[4242]: (root) CMD (command -v debian-sa1)\n";
    const struct {
        kind k;
        std::string raw;
        const char* message;
    } cases[] = {
        {kind::acct, text, "is not a process accounting file of this host"},
        {kind::acct, utmp, "is not a process accounting file of this host"},
        {kind::acct, version2, "version byte 2"},
        {kind::acct, std::string(10, 'x') + version2, "is not a process accounting file of this host"},
        {kind::wtmpx, text, "is not a login record file of this host"},
        {kind::wtmpx, acct, "is not a login record file of this host"},
    };
    for (const auto& c : cases) {
        const conversion r = convert(c.k, c.raw);
        EXPECT_EQ(r.status, c.k == kind::acct ? FRMT_ER_ACCTFORMAT : FRMT_ER_LOGINFORMAT) << c.message << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// A span written twice yields its records once, and says so.
TEST_F(RawDamage, RepeatedSpansAreNotBilledTwice)
{
    std::mt19937 rng(9);
    const std::string acct = clean_acct(rng, 20);
    const conversion reference = convert(kind::acct, acct);
    for (const std::size_t from : {std::size_t{5 * acct_size}, 5 * acct_size + 10, 5 * acct_size + 50}) {
        for (const std::size_t len : {std::size_t{2 * acct_size}, 3 * acct_size}) {
            std::string raw = acct;
            raw.insert(from + len, acct.substr(from, len));
            const conversion c = convert(kind::acct, raw);
            EXPECT_EQ(c.status, FRMT_ER_DAMAGEDFILE) << from << " " << len << "\n" << c.err;
            EXPECT_EQ(c.out, reference.out) << from << " " << len << "\n" << c.err;
            EXPECT_NE(c.err.find("repeat records already read"), std::string::npos) << c.err;
        }
    }
}

// One record's start time cleared (a word zeroed) is that record's damage
// alone: it is skipped and named, and neither dates the day's other records
// nor moves them, wherever it lies. A record dated years away among them is
// the same.
TEST_F(RawDamage, OneRecordsTimeNeverMovesTheOthers)
{
    std::mt19937 rng(10);
    const std::string acct = clean_acct(rng, 20);
    const conversion reference = convert(kind::acct, acct);
    const std::vector<std::string> clean = vt::all_lines_of(reference.out);
    ASSERT_EQ(clean.size(), 20u);
    for (const std::string& line : clean) ASSERT_EQ(line.substr(0, 8), "20260310") << line;
    const struct {
        const char* what;
        std::size_t record;
        std::uint32_t start;
        const char* began;
    } cases[] = {
        {"first start zeroed", 0, 0, "began 19700101000000"},
        {"fifth start zeroed", 4, 0, "began 19700101000000"},
        {"last start zeroed", 19, 0, "began 19700101000000"},
        {"fifth dated 2021", 4, 1615334400, "began 20210310000000"},
    };
    for (const auto& c : cases) {
        std::string raw = acct;
        std::memcpy(&raw[c.record * acct_size + 24], &c.start, sizeof c.start);
        const conversion r = convert(kind::acct, raw);
        EXPECT_EQ(r.status, FRMT_ER_DAMAGEDFILE) << c.what << "\n" << r.err;
        std::vector<std::string> expected = clean;
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(c.record));
        EXPECT_EQ(vt::all_lines_of(r.out), expected) << c.what << "\n" << r.err;
        const std::string named =
            "File raw is damaged at offset " + std::to_string(c.record * acct_size) + ": a record that " + c.began;
        EXPECT_NE(r.err.find(named), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find("OUTOFRANGE"), std::string::npos) << c.what << "\n" << r.err;
    }
}

// A copy of records read before is skipped however far back they lie: a
// span longer than any window, the file appended to itself, a record copied
// alone; each is named and ends the conversion with its warning.
TEST_F(RawDamage, CopiesOfAnyLengthAreBilledOnce)
{
    std::mt19937 rng(11);
    const std::string acct = clean_acct(rng, 3000);
    const conversion reference = convert(kind::acct, acct);
    ASSERT_EQ(vt::all_lines_of(reference.out).size(), 3000u);
    std::mt19937 lrng(12);
    const std::string utmp = clean_utmp(lrng, 600);
    const conversion logins = convert(kind::wtmpx, utmp);
    ASSERT_EQ(logins.status, FRMT_ER_NORMAL);
    const struct {
        const char* what;
        kind k;
        std::string raw;
        const conversion& clean;
    } cases[] = {
        {"first 513 doubled", kind::acct, acct.substr(0, 513 * acct_size) + acct, reference},
        {"whole file twice", kind::acct, acct + acct, reference},
        {"one record copied 2,000 on", kind::acct,
         acct.substr(0, 2100 * acct_size) + acct.substr(100 * acct_size, acct_size) + acct.substr(2100 * acct_size),
         reference},
        {"login file twice", kind::wtmpx, utmp + utmp, logins},
    };
    for (const auto& c : cases) {
        const conversion r = convert(c.k, c.raw);
        EXPECT_EQ(r.status, FRMT_ER_DAMAGEDFILE) << c.what << "\n" << r.err.substr(0, 2000);
        EXPECT_EQ(r.out, c.clean.out) << c.what;
        EXPECT_NE(r.err.find("repeat records already read"), std::string::npos) << c.what;
    }
}

// What the kernel never leaves in a record marks a frame spliced from a
// record and other bytes: among records that pass for the kernel's, such a
// frame is skipped and named; a second record of one process (its id and
// start time) is a copy changed by damage, and is skipped as one.
TEST_F(RawDamage, FramesTheKernelNeverWritesAreNotRecords)
{
    std::mt19937 rng(13);
    const std::string acct = clean_acct(rng, 12);
    const std::vector<std::string> clean = vt::all_lines_of(convert(kind::acct, acct).out);
    const std::size_t k = 6 * acct_size;  // the seventh record
    const auto changed = [&](std::size_t at, const std::string& bytes) {
        std::string raw = acct;
        raw.replace(k + at, bytes.size(), bytes);
        return raw;
    };
    const struct {
        const char* what;
        std::string raw;
        const char* named;
    } cases[] = {
        {"bytes after the command's end", changed(48 + 8, "n3"), "is damaged at offset 384: 64 bytes"},
        {"a command filling its field", changed(48, "0123456789abcdef"), "is damaged at offset 384: 64 bytes"},
        {"a flag the kernel has not", changed(0, "\x40"), "is damaged at offset 384: 64 bytes"},
        {"swaps counted", changed(46, "\x01"), "is damaged at offset 384: 64 bytes"},
        {"process id 0", changed(16, std::string(4, '\0')), "is damaged at offset 384: 64 bytes"},
        {"a copy with its command cut",
         acct.substr(0, k + acct_size) + changed(48 + 2, std::string(14, '\0')).substr(k, acct_size) +
             acct.substr(k + acct_size),
         "repeat records already read"},
    };
    for (const auto& c : cases) {
        const conversion r = convert(kind::acct, c.raw);
        EXPECT_EQ(r.status, FRMT_ER_DAMAGEDFILE) << c.what << "\n" << r.err;
        std::vector<std::string> expected = clean;
        if (std::strcmp(c.named, "repeat records already read") != 0) expected.erase(expected.begin() + 6);
        EXPECT_EQ(vt::all_lines_of(r.out), expected) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.what << "\n" << r.err;
    }
}
