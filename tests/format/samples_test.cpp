// The bundled sample raw files: the committed copies are the generator's
// output, and the converter turns each into the records of its type.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <vector>

#include "sample_files.h"
#include "support.h"
#include "velor/env.h"
#include "velor/setup.h"

namespace {

// Two checks share the samples directory, found by climbing three levels from this source file, so
// the working directory does not matter. One compares the stored bytes with what the generator
// builds in memory. The other runs the converter on those files inside a temporary home and
// compares selected output lines with literal records.
const std::filesystem::path samples_dir =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "samples";

// Text after the last newline is dropped, so a record without its newline shows up as a missing
// line in the size checks.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

class Samples : public testing::Test {
protected:
    void SetUp() override
    {
        vt::point_data_at(home.data());
        ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
        // The expected records contain account names, so a host lacking one of these skips the
        // fixture's tests instead of failing them.
        for (const char* name : {"root", "mail", "news", "www-data", "backup"})
            if (getpwnam(name) == nullptr) GTEST_SKIP() << "no user " << name << " on this host";
    }

    std::string convert(const std::string& type, const std::string& path, const char* output)
    {
        // /zero empties the output first, so the line counts cover this conversion alone.
        const vt::run_result r =
            vt::run(vt::build_bin("A_convert"), {"format", "/type=" + type, "/zero", "\"" + path + "\""}, home.env());
        EXPECT_EQ(r.status, 1) << r.err;
        return vt::read_file(home.data() + "/" + output);
    }

    vt::temp_home home;
};

}  // namespace

TEST(SampleFiles, CommittedCopiesAreTheGeneratorsOutput)
{
    for (const auto& [name, bytes] : samples::files())
        EXPECT_EQ(vt::read_file((samples_dir / name).string()), bytes) << name << ": run make_samples";
}

TEST_F(Samples, EachFileConvertsToTheRecordsOfItsType)
{
    const auto processes = lines_of(convert("acct", (samples_dir / "pacct").string(), "A_procstat.sys"));
    ASSERT_EQ(processes.size(), samples::processes().size());
    // Fields carry a three-digit length: after the stamp and "VI", "0019" is the one character 9
    // and "004news" is news.
    EXPECT_EQ(processes[7],
              "20260310101220VI00190019004news004news0048800005pts/0006581.2800512.75003612010163968.000001000100"
              "03cc10010");
    // The 62 characters end with the UNKNOWN field, which follows terminal "0" where record 7 has
    // pts/0 after 8800.
    EXPECT_EQ(processes[13].substr(0, 62), "20260310113000VI0023300233008www-data008www-data0010007UNKNOWN");

    const auto logins = lines_of(convert("wtmp", (samples_dir / "wtmp").string(), "A_wtmpstat.sys"));
    ASSERT_EQ(logins.size(), 13u);
    EXPECT_EQ(logins[0], "20260310055830VB006reboot001~002~~0010001200100010");
    EXPECT_EQ(logins[3], "20260310080200VA004root004tty1003tty003264001700100010");
    EXPECT_EQ(logins[12], "20260310174500VZ000005pts/1003ts/003954001800100010");

    // The list names its logs relative to the top of the tree; here the
    // same logs are listed by their full paths.
    const std::string list = home.path() + "/printers.list";
    vt::write_file(
        list, "lp0 " + (samples_dir / "lp0.acct").string() + "\nlp1 " + (samples_dir / "lp1.acct").string() + "\n");
    const auto prints = lines_of(convert("print", list, "A_prtstat.sys"));
    // Stopping here on a wrong count keeps the loop below within the five expected entries.
    ASSERT_EQ(prints.size(), 5u);
    const char* expected[] = {"VP004news003lp0001300517.00", "VP004root003lp000110041.00",
                              "VP006backup003lp0001100548.00", "VP004mail003lp1001200512.50",
                              "VP004news003lp1001100520.00"};
    // Dropping 14 characters leaves the stamp out of the comparison.
    for (std::size_t i = 0; i < prints.size(); ++i) EXPECT_EQ(prints[i].substr(14), expected[i]) << i;
}
