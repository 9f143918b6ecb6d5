// The commands that README.md and the installed examples show, run as an
// operator types them: through a shell, against a configured home. A shell
// takes away the double quotes that the command language needs around a
// path and reads parentheses as its own syntax, so an example written
// without single quotes around such a value fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;

namespace {

std::string source_top()
{
    const std::string self = __FILE__;
    return self.substr(0, self.rfind("/tests/docs/"));
}

// The programs with the command language, whose examples this test runs.
const std::vector<std::string> command_programs = {"A_tally",  "A_digest", "A_combine", "A_convert",
                                                   "A_tariff", "A_config", "A_permit"};

bool starts_with_program(const std::string& text)
{
    for (const std::string& p : command_programs)
        if (text.rfind(p + " ", 0) == 0) return true;
    return false;
}

// A synopsis names its placeholders, [optional] parts and alternatives: it
// is not a command to type.
bool is_synopsis(const std::string& text)
{
    return text.find('[') != std::string::npos || text.find("...") != std::string::npos ||
           text.find(" | ") != std::string::npos;
}

std::string trimmed(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The commands of a Markdown text: code spans (a span broken over lines is
// one line) and the lines of indented code blocks, in text order.
std::vector<std::string> readme_commands(const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : vt::lines_of(text)) {
        const std::string t = trimmed(line);
        if (line.rfind("    ", 0) == 0 && !t.empty() && t.find('`') == std::string::npos) found.push_back(t);
    }
    // Code spans, with line breaks and their indentation read as one blank.
    const std::regex span("`([^`]+)`");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), span); it != std::sregex_iterator(); ++it)
        found.push_back(std::regex_replace((*it)[1].str(), std::regex("\n *"), " "));
    std::vector<std::string> commands;
    for (const std::string& c : found)
        if (starts_with_program(c) && !is_synopsis(c)) commands.push_back(c);
    return commands;
}

// The five time fields of a crontab line, then its command.
const std::regex cron_line(R"(^([0-9*,/-]+ ){5}(.*)$)");

std::vector<std::string> crontab_lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (const std::string& line : vt::lines_of(text)) {
        const std::string t = trimmed(line);
        if (std::regex_match(t, cron_line)) lines.push_back(t);
    }
    return lines;
}

// What cron runs for a line: the command with "\%" turned into "%" (an
// unescaped "%" would end the command there), the installation's path
// replaced by the test home.
std::string cron_command(const std::string& line, const std::string& home)
{
    std::smatch m;
    std::regex_match(line, m, cron_line);
    std::string command;
    const std::string text = m[2].str();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '%') {
            command += '%';
            ++i;
        } else {
            EXPECT_NE(text[i], '%') << "cron ends the command at an unescaped %: " << line;
            command += text[i];
        }
    }
    return std::regex_replace(command, std::regex("/opt/velor"), home);
}

// The failures of the command language itself, in the plain message form.
const char* const parse_failures[] = {"CMDUNKNOWN", "CONFLICT",  "KEYAMBIG",    "KEYUNKNOWN", "KEYWRDREQ",
                                      "KWDVALREQ",  "MATCHQUOT", "MAXPARM",     "NOLIST",     "NOPAREN",
                                      "NOREPKWD",   "NOREPQUAL", "NOVALUE",     "NULVAL",     "NUMERIC",
                                      "PARMDEL",    "QUALAMBIG", "QUALUNKNOWN", "QUALVALREQ", "NOVALCMD"};

// A home laid out as the installation lays it out: the build's programs,
// the shipped descriptions and examples, and a configured data directory.
struct installed_home {
    vt::temp_home home{false};
    std::string scratch;

    installed_home()
    {
        EXPECT_EQ(::rmdir(home.file("bin").c_str()), 0);
        EXPECT_EQ(::symlink((vt::build_home() + "/bin").c_str(), home.file("bin").c_str()), 0);
        for (const char* dir : {"description", "examples"})
            fs::copy(source_top() + "/" + dir, home.file(dir),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        vt::run_result r = vt::run(vt::build_home() + "/../samples/make_sample_home", {home.data()}, home.env());
        EXPECT_EQ(r.status, 0) << r;
        // The maintenance programs offer to create the files they miss.
        std::string answers;
        for (int i = 0; i < 20; ++i) answers += "y\n";
        for (const char* program : {"A_config", "A_permit", "A_tariff"}) {
            r = vt::run(vt::build_bin(program), {"IDENT"}, home.env(), answers);
            EXPECT_NE(r.status, 2) << program << "\n" << r;
        }
        vt::write_file(home.data() + "/A_storage.par", home.path() + "/storage\n");
        fs::create_directories(home.path() + "/storage/projects");
        vt::write_file(home.path() + "/storage/projects/results.dat", std::string(4096, 'x'));
        scratch = home.file("scratch");
        fs::create_directory(scratch);
    }

    // The shell's environment: cron's PATH, and the home for the README's
    // commands, which name the programs without a path.
    std::map<std::string, std::string> env(bool with_bin) const
    {
        std::map<std::string, std::string> e = home.env();
        if (with_bin) e["PATH"] = home.file("bin") + ":/usr/bin:/bin";
        e["VELOR_STORAGE_FSTYPES"] = "ext2 ext3 ext4 xfs btrfs zfs jfs f2fs tmpfs overlay";
        return e;
    }

    vt::run_result shell(const std::string& command, const std::map<std::string, std::string>& e) const
    {
        return vt::run("/bin/sh", {"-c", "cd \"$0\" && " + command, scratch}, e);
    }
};

TEST(ReadmeCommands, EveryExampleIsTakenByTheShellAndTheCommandLanguage)
{
    const std::vector<std::string> commands = readme_commands(vt::read_file(source_top() + "/README.md"));
    ASSERT_GT(commands.size(), 20u);
    installed_home h;
    ASSERT_FALSE(HasFailure());
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const vt::run_result r = h.shell(command, h.env(true));
        EXPECT_NE(r.status, 127) << r;
        EXPECT_EQ(r.err.find(h.scratch + ": "), std::string::npos) << "the shell refused it\n" << r;
        for (const char* name : parse_failures)
            EXPECT_EQ(r.err.find(std::string("-") + name + ","), std::string::npos) << r;
    }
}

// The tables' examples must stay runnable, not merely parse: the ones an
// operator copies first.
TEST(ReadmeCommands, SetupAndRateExamplesSucceed)
{
    const std::string readme = vt::read_file(source_top() + "/README.md");
    installed_home h;
    ASSERT_FALSE(HasFailure());
    for (const char* command :
         {"A_config ADD /SHIFT PRIME /START_TIME=8:00 '/DAYS=(monday,friday)'",
          "A_config DEFAULT '/ENABLE=(project_accounting)' /CAPACITY_INTERVAL=15", "A_tariff ADD PROJECTS",
          "A_tariff DEFAULT /MEMORY=0 /IMAGE_COUNT=0 /LOGINS=0 /IMAGE_TIME=0 /CHG_IMAGE_TIME=0"}) {
        SCOPED_TRACE(command);
        EXPECT_NE(readme.find(std::string("`") + command + "`"), std::string::npos) << "not in the README";
        const vt::run_result r = h.shell(command, h.env(true));
        EXPECT_EQ(r.status, 1) << r;
    }
}

// The README's sampler line under cron's PATH: the sample moves to its
// "str_" name only after a whole sample.
TEST(ReadmeCommands, SamplerCrontabLineWorksUnderCronsPath)
{
    const std::vector<std::string> lines = crontab_lines(vt::read_file(source_top() + "/README.md"));
    installed_home h;
    ASSERT_FALSE(HasFailure());
    std::string sampler;
    for (const std::string& l : lines)
        if (l.find("A_probe") != std::string::npos) sampler = l;
    ASSERT_FALSE(sampler.empty());
    const vt::run_result r = h.shell(cron_command(sampler, h.home.path()), h.env(false));
    EXPECT_EQ(r.err.find("not found"), std::string::npos) << r;
    EXPECT_FALSE(vt::file_exists(h.home.data() + "/A_storage.sys")) << r;
    bool named = false;
    for (const auto& e : fs::directory_iterator(h.home.data()))
        named = named || e.path().filename().string().rfind("str_", 0) == 0;
    EXPECT_TRUE(named) << r;
}

// The job's lines about a step that warned or failed.
std::string warnings(const std::string& text)
{
    std::string found;
    for (const std::string& line : vt::lines_of(text))
        if (line.rfind("nightly-job: ", 0) == 0) found += line + "\n";
    return found;
}

// The nightly job through the crontab line shipped with it, on the bundled
// sample day: every step's status checked, the day kept in the history,
// the listing and the CSV file written; a second run of the day refused.
TEST(NightlyJob, CrontabLineRunsTheWholeDay)
{
    const std::vector<std::string> lines = crontab_lines(vt::read_file(source_top() + "/examples/crontab"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(vt::read_file(source_top() + "/README.md").find(lines[0]), std::string::npos)
        << "the README shows another line";
    installed_home h;
    ASSERT_FALSE(HasFailure());
    std::map<std::string, std::string> e = h.env(false);
    e["JOB_DAY"] = "20260310";
    e["PACCT_FILES"] = source_top() + "/samples/pacct";
    e["WTMP_FILES"] = source_top() + "/samples/wtmp /nonexistent/wtmp.1";
    const std::string command = cron_command(lines[0], h.home.path());
    vt::run_result r = h.shell(command, e);
    const std::string log = h.home.file("log/nightly-job.log");
    // The day's sample is taken after the day: the merge finds no storage
    // within the period, its warning, and nothing else warns.
    ASSERT_EQ(r.status, 1) << r << vt::read_file(log);
    EXPECT_EQ(warnings(vt::read_file(log)), "nightly-job: A_combine ended with a warning\n");

    EXPECT_TRUE(vt::file_exists(h.home.file("history/acc_20260310")));
    EXPECT_TRUE(vt::file_exists(h.home.data() + "/str_20260310"));
    EXPECT_FALSE(vt::file_exists(h.home.data() + "/A_procstat.sys"));
    const std::vector<std::string> listing = vt::lines_of(vt::read_file(h.home.file("log/charges_20260310.lis")));
    EXPECT_GE(listing.size(), 3u) << vt::read_file(log);
    const std::vector<std::string> csv = vt::lines_of(vt::read_file(h.home.file("log/charges_20260310.csv")));
    EXPECT_EQ(csv.size(), listing.size());
    for (const std::string& line : csv) EXPECT_EQ(std::count(line.begin(), line.end(), ','), 11) << line;

    r = h.shell(command, e);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(vt::read_file(log).find("has been selected already"), std::string::npos);
}

// A compressed accounting file is unpacked for the converter; a missing
// list of files ends the job before anything is selected.
TEST(NightlyJob, CompressedInputAndMissingInput)
{
    installed_home h;
    ASSERT_FALSE(HasFailure());
    const std::string gz = h.home.file("pacct.1.gz");
    const std::vector<std::string> gzip = {"-c", "gzip -c \"$0\" >\"$1\"", source_top() + "/samples/pacct", gz};
    ASSERT_EQ(vt::run("/bin/sh", gzip, h.env(false)).status, 0);
    std::map<std::string, std::string> e = h.env(false);
    e["JOB_DAY"] = "20260310";
    e["PACCT_FILES"] = gz;
    e["WTMP_FILES"] = source_top() + "/samples/wtmp";
    const std::string job = h.home.file("examples/nightly-job.sh");
    vt::run_result r = h.shell(job, e);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(warnings(r.err), "nightly-job: A_combine ended with a warning\n");
    for (const auto& f : fs::directory_iterator(h.home.data()))
        EXPECT_EQ(f.path().filename().string().rfind("convert.", 0), std::string::npos) << "work file left";

    e["JOB_DAY"] = "20260311";
    e["PACCT_FILES"] = h.home.file("no-such-pacct");
    r = h.shell(job, e);
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_NE(r.err.find("none of these ACCT files exists"), std::string::npos) << r;
    EXPECT_FALSE(vt::file_exists(h.home.file("history/acc_20260311")));
}

}  // namespace
