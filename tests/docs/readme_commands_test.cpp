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
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "readme_site.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

using vt::command_of;
using vt::cron_command;
using vt::crontab_lines;
using vt::example_copy;
using vt::readme_site;
using vt::section_block;
using vt::source_top;
using vt::starts_with_program;
using vt::trimmed;
using vt::without_assignments;

// A synopsis names its placeholders, [optional] parts and alternatives: it
// is not a command to type.
bool is_synopsis(const std::string& text)
{
    return text.find('[') != std::string::npos || text.find("...") != std::string::npos ||
           text.find(" | ") != std::string::npos;
}

// The commands of a Markdown text: code spans (a span broken over lines is
// one line) and the lines of indented code blocks, in text order.
std::vector<std::string> readme_commands(const std::string& text)
{
    std::map<std::size_t, std::string> found;  // by their place in the text
    std::size_t at = 0;
    for (const std::string& line : vt::lines_of(text)) {
        const std::string t = trimmed(line);
        if (line.rfind("    ", 0) == 0 && !t.empty() && t.find('`') == std::string::npos) found[at] = t;
        at += line.size() + 1;
    }
    // Code spans, with line breaks and their indentation read as one blank.
    const std::regex span("`([^`]+)`");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), span); it != std::sregex_iterator(); ++it)
        found[static_cast<std::size_t>(it->position(0))] = std::regex_replace((*it)[1].str(), std::regex("\n *"), " ");
    std::vector<std::string> commands;
    for (const auto& [place, c] : found)
        if (starts_with_program(c) && !is_synopsis(c)) commands.push_back(c);
    return commands;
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
        vt::ship_descriptions_and_examples(home);
        vt::configure_sample_site(home);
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
        const std::string mapped = std::regex_replace(command, std::regex(example_copy), scratch + "/try");
        return vt::run("/bin/sh", {"-c", "cd \"$0\" && " + mapped, scratch}, e);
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
    fs::copy(h.home.data(), h.scratch + "/try", fs::copy_options::recursive);
    const auto live = vt::read_file(h.home.data() + "/A_config.sys") + vt::read_file(h.home.data() + "/A_tariff.sys");
    for (const std::string command :
         {"A_config ADD /SHIFT PRIME /START_TIME=8:00 '/DAYS=(monday,friday)'",
          "A_config DEFAULT '/ENABLE=(project_accounting)' /CAPACITY_INTERVAL=15", "A_tariff ADD PROJECTS",
          "A_tariff DEFAULT /MEMORY=0 /IMAGE_COUNT=0 /LOGINS=0 /IMAGE_TIME=0 /CHG_IMAGE_TIME=0"}) {
        SCOPED_TRACE(command);
        const std::string on_copy = "VELOR_DATA=" + example_copy + " " + command;
        EXPECT_NE(readme.find("`" + on_copy + "`"), std::string::npos) << "not in the README";
        const vt::run_result r = h.shell(on_copy, h.env(true));
        EXPECT_EQ(r.status, 1) << r;
    }
    // They changed the copy, not the site.
    EXPECT_EQ(vt::read_file(h.home.data() + "/A_config.sys") + vt::read_file(h.home.data() + "/A_tariff.sys"), live);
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

// The columns of the shipped CSV description, as the job's header row names them.
const std::string csv_header =
    "user,project,connect_time,ucpu,scpu,pages,block_weeks,c_connect_time,c_ucpu,c_scpu,c_pages,c_block_weeks";

// The job's lines about a step that warned or failed.
std::string warnings(const std::string& text)
{
    std::string found;
    for (const std::string& line : vt::lines_of(text))
        if (line.rfind("nightly-job: ", 0) == 0) found += line + "\n";
    return found;
}

// The nightly job through the crontab line shipped with it, on the bundled
// sample day: every step's status checked, the period's records kept in
// its "acc_" file, the listing and the CSV file written; a second run of
// the night bills the same.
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

    EXPECT_TRUE(vt::file_exists(h.home.data() + "/acc_20260310"));
    EXPECT_TRUE(vt::file_exists(h.home.data() + "/str_20260310"));
    EXPECT_FALSE(vt::file_exists(h.home.data() + "/A_procstat.sys"));
    const std::vector<std::string> listing = vt::lines_of(vt::read_file(h.home.file("log/charges_20260310.lis")));
    EXPECT_GE(listing.size(), 3u) << vt::read_file(log);
    // The CSV file: a row naming the columns, then a row per listing line.
    const std::vector<std::string> csv = vt::lines_of(vt::read_file(h.home.file("log/charges_20260310.csv")));
    ASSERT_EQ(csv.size(), listing.size() + 1);
    EXPECT_EQ(csv[0], csv_header);
    for (const std::string& line : csv) EXPECT_EQ(std::count(line.begin(), line.end(), ','), 11) << line;

    const std::string first = vt::read_file(h.home.file("log/charges_20260310.csv"));
    r = h.shell(command, e);
    EXPECT_EQ(r.status, 1) << r << vt::read_file(log);
    EXPECT_EQ(vt::read_file(h.home.file("log/charges_20260310.csv")), first);
}

// A compressed accounting file is unpacked for the converter; a day whose
// process accounting files are all missing is billed from its login
// records and ends with the job's warning status.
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
    e["JOB_LOG"] = "-";
    const std::string job = h.home.file("examples/nightly-job.sh");
    vt::run_result r = h.shell(job, e);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(warnings(r.err), "nightly-job: A_combine ended with a warning\n");
    for (const auto& f : fs::directory_iterator(h.home.data()))
        EXPECT_EQ(f.path().filename().string().rfind("convert.", 0), std::string::npos) << "work file left";

    // The next night finds no process accounting and nothing new in the
    // login records: it bills the period as the night before did.
    e["JOB_DAY"] = "20260311";
    e["PACCT_FILES"] = h.home.file("no-such-pacct");
    r = h.shell(job, e);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(warnings(r.err),
              "nightly-job: warning: no process accounting records for 20260311: " + h.home.file("no-such-pacct") +
                  " missing or empty (is process accounting switched on?)\n"
                  "nightly-job: A_combine ended with a warning\n")
        << r;
    EXPECT_EQ(vt::read_file(h.home.file("log/charges_20260311.csv")),
              vt::read_file(h.home.file("log/charges_20260310.csv")));
}

}  // namespace

namespace {

// Names and sizes of the files below a directory: what a refused run must
// leave as it was.
std::map<std::string, std::uintmax_t> files_below(const std::string& dir)
{
    std::map<std::string, std::uintmax_t> found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) found[e.path().string()] = e.file_size();
    return found;
}

// The sum of one column of the job's CSV file (its header row left out).
double csv_column_sum(const std::string& path, std::size_t column)
{
    double sum = 0;
    const std::vector<std::string> lines = vt::lines_of(vt::read_file(path));
    EXPECT_FALSE(lines.empty()) << path;
    if (!lines.empty()) {
        EXPECT_EQ(lines[0], csv_header) << path;
    }
    for (const std::string& line : std::vector<std::string>(lines.begin() + (lines.empty() ? 0 : 1), lines.end())) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
        if (fields.size() > column) sum += std::stod(fields[column]);
    }
    return sum;
}

// A site set up with the README's own commands bills its first night
// through the shipped crontab line: the only warning is the merge's, the
// listing and the CSV file are written.
TEST(FirstNight, SiteSetUpFromTheReadmeBillsItsFirstNight)
{
    readme_site h;
    ASSERT_FALSE(HasFailure());
    h.set_up_from_readme();
    ASSERT_FALSE(HasFailure());
    // The host's files: the configuration file naming the home, the
    // rotation of the job's own log.
    EXPECT_EQ(vt::read_file(h.host_etc() + "/velor_uc.conf"), "VELOR_HOME=" + h.home.path() + "\n");
    const std::string rotation = vt::read_file(h.host_etc() + "/logrotate.d/velor");
    EXPECT_EQ(rotation, vt::read_file(source_top() + "/examples/logrotate"));
    EXPECT_NE(rotation.find("\n/opt/velor/log/nightly-job.log {\n"), std::string::npos) << rotation;
    EXPECT_NE(rotation.find("create 0600 root root"), std::string::npos) << rotation;
    const vt::run_result r = h.night(h.sample_day());
    ASSERT_EQ(r.status, 1) << r << h.job_log();
    EXPECT_EQ(warnings(h.job_log()), "nightly-job: A_combine ended with a warning\n") << h.job_log();
    EXPECT_TRUE(vt::file_exists(h.home.data() + "/acc_20260310"));
    const std::vector<std::string> listing = vt::lines_of(vt::read_file(h.home.file("log/charges_20260310.lis")));
    EXPECT_GE(listing.size(), 3u) << h.job_log();
    EXPECT_GT(csv_column_sum(h.home.file("log/charges_20260310.csv"), 2), 0) << "no connect time billed";
}

// The job checks the site before its first step: a missing file is named
// and nothing is converted, selected or created.
TEST(FirstNight, MissingSiteFileIsNamedBeforeAnything)
{
    readme_site h;
    ASSERT_FALSE(HasFailure());
    h.set_up_from_readme();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(::unlink((h.home.data() + "/A_terminals.par").c_str()), 0);
    const auto before = files_below(h.home.data());
    const vt::run_result r = h.night(h.sample_day());
    EXPECT_EQ(r.status, 2) << r << h.job_log();
    EXPECT_NE(h.job_log().find("missing in " + h.home.data() + ": A_terminals.par"), std::string::npos) << h.job_log();
    EXPECT_EQ(files_below(h.home.data()), before);
    EXPECT_FALSE(vt::file_exists(h.home.data() + "/acc_20260310"));
}

// A day without process accounting records (accounting switched off: the
// file is empty, or there is none) ends the job with its warning status and
// one line in the log that says so; the login records are still billed.
TEST(FirstNight, EmptyOrMissingInputEndsWithAWarning)
{
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing" : "empty");
        readme_site h;
        ASSERT_FALSE(HasFailure());
        h.set_up_from_readme();
        ASSERT_FALSE(HasFailure());
        const std::string pacct = h.home.file("pacct");
        if (!missing) vt::write_file(pacct, "");
        std::map<std::string, std::string> day = h.sample_day();
        day["PACCT_FILES"] = pacct;
        const vt::run_result r = h.night(day);
        EXPECT_EQ(r.status, 1) << r << h.job_log();
        const std::string w = warnings(h.job_log());
        EXPECT_NE(w.find("nightly-job: warning: no process accounting records for 20260310: " + pacct +
                         " missing or empty (is process accounting switched on?)\n"),
                  std::string::npos)
            << w;
        EXPECT_TRUE(vt::file_exists(h.home.file("log/charges_20260310.lis"))) << h.job_log();
        EXPECT_GT(csv_column_sum(h.home.file("log/charges_20260310.csv"), 2), 0);
    }
}

// The README's recipe for an older, compressed file: a zcat that fails (or
// unpacks nothing) converts nothing and ends with the warning status 0 and
// a line that says so; a good file is converted with status 1.
TEST(FirstNight, CompressedFileRecipeWarnsWhenThereIsNothing)
{
    readme_site h;
    ASSERT_FALSE(HasFailure());
    h.set_up_from_readme();
    ASSERT_FALSE(HasFailure());
    std::string recipe;
    for (const std::string& l : section_block(vt::read_file(source_top() + "/README.md"), "Programs"))
        if (l.rfind("if zcat", 0) == 0) recipe = l;
    ASSERT_FALSE(recipe.empty());
    const auto in_scratch = [&](const std::string& text) {
        return std::regex_replace(std::regex_replace(text, std::regex("/var/log/account/"), h.scratch + "/"),
                                  std::regex("/tmp/pacct"), h.scratch + "/pacct");
    };
    fs::copy(h.home.data(), h.try_copy(), fs::copy_options::recursive);
    vt::write_file(h.scratch + "/pacct.1.gz", "not compressed");
    vt::run_result r = h.shell(in_scratch(recipe));
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_NE(r.err.find("no process accounting records"), std::string::npos) << r;
    EXPECT_FALSE(vt::file_exists(h.try_copy() + "/A_procstat.sys"));

    const std::vector<std::string> gzip = {"-c", "gzip -c \"$0\" >\"$1\"", source_top() + "/samples/pacct",
                                           h.scratch + "/pacct.1.gz"};
    ASSERT_EQ(vt::run("/bin/sh", gzip, h.env()).status, 0);
    r = h.shell(in_scratch(recipe));
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_GT(vt::lines_of(vt::read_file(h.try_copy() + "/A_procstat.sys")).size(), 10u);
    EXPECT_FALSE(vt::file_exists(h.home.data() + "/A_procstat.sys")) << "the live site was changed";
}

// The set-up's project can be chosen: the README's user switches to it
// with A_change (record-only, without a new shell), where a project made
// as a copy of DEFAULT is refused, and the next night takes the switch
// from the activity file into the period.
TEST(FirstNight, ReadmeProjectCanBeChosenAndItsSwitchIsTaken)
{
    readme_site h;
    ASSERT_FALSE(HasFailure());
    h.set_up_from_readme();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(h.shell("A_permit ADD /PROJECT copied /GID=301").status, 1);
    const std::string activity = h.home.data() + "/A_activity.sys";
    vt::run_result r = vt::run(h.home.file("bin/A_change"), {"-copied"}, h.env(), "\n");
    EXPECT_NE(r.err.find("Project authorization error"), std::string::npos) << r;
    EXPECT_FALSE(vt::file_exists(activity));

    r = vt::run(h.home.file("bin/A_change"), {"-chem42"}, h.env());
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.err.find("authorization error"), std::string::npos) << r;
    ASSERT_EQ(vt::read_file(activity).size(), 176u);
    ASSERT_EQ(h.night(h.sample_day()).status, 1) << h.job_log();
    const std::string records = vt::read_file(h.home.file("history/nightly/20260310/000001/records"));
    EXPECT_NE(records.find("chem42"), std::string::npos) << records;
}

// Closing a billing period with the job: the first night of the next one
// starts the statistics again, and the previous period's audit file and
// older samples go to the history directory.
TEST(FirstNight, NewPeriodStartsTheStatisticsAgain)
{
    readme_site h;
    ASSERT_FALSE(HasFailure());
    h.set_up_from_readme();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(h.night(h.sample_day()).status, 1) << h.job_log();
    EXPECT_GT(csv_column_sum(h.home.file("log/charges_20260310.csv"), 2), 0);
    // An older sample, as a period of nightly samples leaves them.
    vt::write_file(h.home.data() + "/str_20260301", vt::read_file(h.home.data() + "/str_20260310"));

    std::map<std::string, std::string> next = h.sample_day("20260311");
    next["JOB_NEW_PERIOD"] = "yes";
    const vt::run_result r = h.night(next);
    EXPECT_LE(r.status, 1) << r << h.job_log();
    EXPECT_NE(h.job_log().find("a new billing period starts on 11-Mar-2026"), std::string::npos);
    // The old period's final bill is its last day's listing, and its files
    // are in the history directory.
    EXPECT_GT(csv_column_sum(h.home.file("log/charges_20260310.csv"), 2), 0);
    for (const char* kept : {"acc_20260310", "A_audit.dat", "str_20260301", "store"})
        EXPECT_TRUE(fs::exists(h.home.file(std::string("history/period_20260310/") + kept))) << kept;
    EXPECT_TRUE(vt::file_exists(h.home.data() + "/str_20260310"));
    EXPECT_TRUE(vt::file_exists(h.home.data() + "/acc_20260311"));
    // The sample records lie on the 10th: the new period bills no connect time.
    EXPECT_EQ(csv_column_sum(h.home.file("log/charges_20260311.csv"), 2), 0) << h.job_log();
}

// HELP reads the help file only: on an installation without a data file
// each topic is shown, with status 1, and nothing is created.
TEST(HelpTexts, HelpNeedsNoDataFile)
{
    readme_site h;
    ASSERT_FALSE(HasFailure());
    for (const char* command : {"A_tariff HELP CATEGORIES", "A_tariff HELP RATES", "A_digest HELP DESCRIPTION",
                                "A_permit HELP ADD", "A_config HELP DEFAULT", "A_tally HELP SELECT"}) {
        SCOPED_TRACE(command);
        const vt::run_result r = h.shell(command);
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(fs::is_empty(h.home.data()));
    }
}

// The examples of the help files: each stands on an indented line of its
// own (a command inside a sentence is not checked, and was found unquoted
// there), and each runs as typed on a site set up from the README after
// its first night, where the example's user alice and project p1 exist.
// A command that reads a host file runs where that file exists.
std::vector<std::string> help_examples(std::vector<std::string>* inline_commands)
{
    const std::regex inline_command(
        R"((A_tally|A_digest|A_combine|A_convert|A_tariff|A_config|A_permit) [A-Z]{2,}[A-Z ]*)");
    std::vector<std::string> examples;
    for (const auto& dir : fs::directory_iterator(source_top())) {
        if (!dir.is_directory() || dir.path().filename().string().rfind("build", 0) == 0) continue;
        for (const auto& f : fs::directory_iterator(dir.path())) {
            if (f.path().extension() != ".hlp") continue;
            for (const std::string& line : vt::lines_of(vt::read_file(f.path().string()))) {
                const std::string t = trimmed(line);
                const bool indented = line.rfind("    ", 0) == 0;
                if (indented && (starts_with_program(t) || t.rfind("if ", 0) == 0)) {
                    if (!is_synopsis(t)) examples.push_back(t);
                } else if (std::regex_search(line, inline_command)) {
                    inline_commands->push_back(f.path().filename().string() + ": " + line);
                }
            }
        }
    }
    return examples;
}

// A quoted host path a command reads ('"/var/log/wtmp.1"'), or "".
std::string host_file(const std::string& command)
{
    std::smatch m;
    if (std::regex_search(command, m, std::regex(R"('"(/(var|etc|tmp)/[^"]+)\"')"))) return m[1].str();
    return "";
}

// Runs the commands on a site after its first night. A command that names
// the examples' copy of the data directory runs on that copy: afresh for
// each command (so that no help example depends on another's order), or,
// for a text that tells a story, one copy for all of them in order. Every
// other command runs on the site itself, as typed. A warning (0) is not a
// failure: the first nights' merges warn of storage to come.
void run_on_site(readme_site& h, const std::vector<std::string>& commands, bool each_on_its_own)
{
    const std::string pristine = h.home.file("pristine");
    fs::copy(h.try_copy(), pristine, fs::copy_options::recursive);
    int n = 0;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        if (each_on_its_own) {
            fs::remove_all(h.try_copy());
            fs::copy(pristine, h.try_copy(), fs::copy_options::recursive);
        }
        // Each runs in an empty directory of its own (a listing file is never
        // written over an existing one).
        const std::string cwd = "run." + std::to_string(++n);
        fs::create_directory(h.scratch + "/" + cwd);
        std::string answers;
        for (int i = 0; i < 20; ++i) answers += "y\n";
        const vt::run_result r = h.shell("cd " + cwd + " && " + command, answers);
        const std::string input = host_file(h.installed(command));
        if (!input.empty() && !fs::exists(input) && command.find("zcat") == std::string::npos) {
            EXPECT_NE(r.err.find(input), std::string::npos) << r;
            continue;
        }
        EXPECT_TRUE(r.status == 1 || r.status == 3 || r.status == 0) << r;
        for (const char* name : parse_failures)
            EXPECT_EQ(r.err.find(std::string("-") + name + ","), std::string::npos) << r;
    }
}

// The site of the README's set-up after its first night, and the examples'
// copy of its data directory, with the day's records back in it for the
// selection's examples; with names, also the examples' user alice and
// project p1 in the copy.
void prepare_example_site(readme_site& h, bool with_names)
{
    h.set_up_from_readme();
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(h.night(h.sample_day()).status, 1) << h.job_log();
    fs::copy(h.home.data(), h.try_copy(), fs::copy_options::recursive);
    if (with_names) {
        for (const char* command : {"A_permit ADD /PROJECT p1 /GID=300", "A_permit ADD alice"})
            ASSERT_EQ(h.shell(command, "", {{"VELOR_DATA", h.try_copy()}}).status, 1) << command;
    }
}

// The second night of a site, and what it billed: its status, the CSV
// file and the charge listing.
std::string next_night(readme_site& h)
{
    const vt::run_result r = h.night(h.sample_day("20260311"));
    std::string billed = "status " + std::to_string(r.status) + "\n";
    for (const char* listing : {"charges_20260311.csv", "charges_20260311.lis", "capacity_20260311.lis"})
        billed += vt::file_exists(h.home.file(std::string("log/") + listing))
                      ? vt::read_file(h.home.file(std::string("log/") + listing))
                      : std::string("no ") + listing + "\n";
    return billed;
}

// What a site set up from the README bills on its second night when
// nobody typed anything in between.
const std::string& untouched_second_night()
{
    static const std::string billed = [] {
        readme_site h;
        h.set_up_from_readme();
        EXPECT_EQ(h.night(h.sample_day()).status, 1) << h.job_log();
        return next_night(h);
    }();
    return billed;
}

TEST(HelpTexts, EveryExampleRunsAsTypedAndTheNextNightBillsTheSame)
{
    std::vector<std::string> inline_commands;
    const std::vector<std::string> examples = help_examples(&inline_commands);
    EXPECT_TRUE(inline_commands.empty()) << "a command in a sentence: put it on a line of its own\n"
                                         << ::testing::PrintToString(inline_commands);
    ASSERT_GT(examples.size(), 15u);
    readme_site h;
    ASSERT_FALSE(HasFailure());
    prepare_example_site(h, true);
    ASSERT_FALSE(HasFailure());
    run_on_site(h, examples, true);
    const std::string billed = next_night(h);
    EXPECT_NE(billed.rfind("status 2\n", 0), 0u) << billed << h.job_log();
    EXPECT_EQ(billed, untouched_second_night());
}

// The README's commands the same way, in the README's order: each one that
// names a suite program runs as typed on the site of its own set-up after
// the first night (the set-up's own lines are that set-up), and the next
// night still succeeds with the figures of a site where nobody typed them.
TEST(ReadmeCommands, EveryExampleRunsAsTypedAndTheNextNightBillsTheSame)
{
    const std::string readme = vt::read_file(source_top() + "/README.md");
    std::vector<std::string> commands;
    const std::vector<std::string> set_up = section_block(readme, "Setting up a site");
    for (const std::string& c : readme_commands(readme))
        if (std::find(set_up.begin(), set_up.end(), c) == set_up.end()) commands.push_back(c);
    for (const std::string& l : section_block(readme, "Programs"))
        if (l.rfind("if ", 0) == 0) commands.push_back(l);
    // Every command that changes data names the copy.
    const std::regex changes(
        R"(^(A_config|A_tariff|A_permit) (ADD|DEFAULT|MODIFY|REMOVE|COPY|RENAME|PURGE|ZERO|COMPRESS)|^A_(tally|convert) )");
    for (const std::string& c : commands)
        if (std::regex_search(without_assignments(c), changes)) {
            EXPECT_NE(c.find("VELOR_DATA=" + example_copy + " "), std::string::npos) << c;
        }
    readme_site h;
    ASSERT_FALSE(HasFailure());
    prepare_example_site(h, false);
    ASSERT_FALSE(HasFailure());
    run_on_site(h, commands, false);
    const std::string billed = next_night(h);
    EXPECT_NE(billed.rfind("status 2\n", 0), 0u) << billed << h.job_log();
    EXPECT_EQ(billed, untouched_second_night());
}

// What a clean first night bills on a site set up from the README.
const std::string& clean_first_night()
{
    static const std::string billed = [] {
        readme_site h;
        h.set_up_from_readme();
        EXPECT_EQ(h.night(h.sample_day()).status, 1) << h.job_log();
        return vt::read_file(h.home.file("log/charges_20260310.csv"));
    }();
    return billed;
}

// The sample day's login records with mail's session under another user name.
std::string wtmp_with_long_name(const readme_site& h, const std::string& name)
{
    constexpr std::size_t record = 384, user_at = 44, user_len = 32;
    std::string bytes = vt::read_file(source_top() + "/samples/wtmp");
    EXPECT_EQ(bytes.size() % record, 0u);
    bool replaced = false;
    for (std::size_t at = 0; at + record <= bytes.size(); at += record)
        if (bytes.compare(at + user_at, 5, std::string("mail\0", 5)) == 0) {
            bytes.replace(at + user_at, user_len, name);
            replaced = true;
        }
    EXPECT_TRUE(replaced);
    const std::string path = h.home.file("wtmp.long");
    vt::write_file(path, bytes);
    return path;
}

// Long names are printed whole in the charge listing and the CSV file.
TEST(NightlyJob, LongestNamesArePrintedWholeInBothListings)
{
    // A project name holds no '.' and no final '$', and the site's users
    // charge projects of their own names: the longest name is of the rest.
    const std::string user = "Debian-exim_first_last-012345678";
    ASSERT_EQ(user.size(), 32u);
    readme_site h;
    ASSERT_FALSE(HasFailure());
    h.set_up_from_readme();
    ASSERT_FALSE(HasFailure());
    std::map<std::string, std::string> day = h.sample_day();
    day["WTMP_FILES"] = wtmp_with_long_name(h, user);
    const vt::run_result r = h.night(day);
    ASSERT_EQ(r.status, 1) << r << h.job_log();
    bool in_listing = false, in_csv = false;
    for (const std::string& line : vt::lines_of(vt::read_file(h.home.file("log/charges_20260310.lis"))))
        in_listing = in_listing || line.rfind(user + " " + user + " ", 0) == 0;
    for (const std::string& line : vt::lines_of(vt::read_file(h.home.file("log/charges_20260310.csv"))))
        in_csv = in_csv || line.rfind(user + "," + user + ",0.322,", 0) == 0;
    EXPECT_TRUE(in_listing) << vt::read_file(h.home.file("log/charges_20260310.lis"));
    EXPECT_TRUE(in_csv) << vt::read_file(h.home.file("log/charges_20260310.csv"));
    EXPECT_EQ(h.job_log().find("*****"), std::string::npos);
}

// A listing that fails (a name wider than a site's narrowed field) is
// named in the log and in the job's status, and the others are still made.
TEST(NightlyJob, FailedListingDoesNotStopTheOthers)
{
    readme_site h;
    ASSERT_FALSE(HasFailure());
    h.set_up_from_readme();
    ASSERT_FALSE(HasFailure());
    const std::string narrowed = h.home.file("narrow");
    fs::copy(h.home.file("description"), narrowed, fs::copy_options::recursive);
    std::string desc = vt::read_file(narrowed + "/charges.desc");
    desc = std::regex_replace(desc, std::regex("user: 1:0:32"), "user: 1:0:4");
    vt::write_file(narrowed + "/charges.desc", desc);
    std::map<std::string, std::string> day = h.sample_day();
    day["VELOR_DESCR"] = narrowed;
    const vt::run_result r = h.night(day);
    EXPECT_EQ(r.status, 2) << r << h.job_log();
    EXPECT_NE(h.job_log().find("the charge listing " + h.home.file("log/charges_20260310.lis") + " was not made"),
              std::string::npos)
        << h.job_log();
    EXPECT_NE(r.err.find("not made: charges_20260310.lis"), std::string::npos) << r;
    EXPECT_FALSE(vt::file_exists(h.home.file("log/charges_20260310.lis")));
    EXPECT_EQ(vt::read_file(h.home.file("log/charges_20260310.csv")), clean_first_night());
    EXPECT_TRUE(vt::file_exists(h.home.file("log/capacity_20260310.lis")));
}

// Whatever umask cron gives it, the job's files are its owner's alone:
// the converted records, the sample, the statistics, the listings and its
// log (also a log that an older crontab line left readable); the
// directories are closed to others.
TEST(NightlyJob, UsageDataIsReadableByItsOwnerAlone)
{
    readme_site h;
    ASSERT_FALSE(HasFailure());
    h.set_up_from_readme();
    ASSERT_FALSE(HasFailure());
    vt::write_file(h.home.file("log/nightly-job.log"), "an older night\n");
    ASSERT_EQ(::chmod(h.home.file("log/nightly-job.log").c_str(), 0644), 0);
    for (const char* dir : {"data", "history", "log"}) ASSERT_EQ(::chmod(h.home.file(dir).c_str(), 0755), 0);
    const std::vector<std::string> lines = crontab_lines(vt::read_file(source_top() + "/examples/crontab"));
    ASSERT_EQ(lines.size(), 1u);
    std::map<std::string, std::string> e = h.env();
    e["PATH"] = "/usr/bin:/bin";
    for (const auto& [k, v] : h.sample_day()) e[k] = v;
    const vt::run_result r = vt::run("/bin/sh", {"-c", "umask 022; " + cron_command(lines[0], h.home.path())}, e);
    ASSERT_EQ(r.status, 1) << r << h.job_log();
    EXPECT_EQ(h.job_log().rfind("an older night\n", 0), 0u);
    const std::regex usage("^(acc_.*|str_.*|A_stat\\.(sys|dat)|A_audit\\.dat|A_cap\\.sys)$");
    int files = 0;
    for (const char* dir : {"data", "history", "log"}) {
        struct stat st {};
        ASSERT_EQ(::stat(h.home.file(dir).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 007, 0u) << dir;
        for (const auto& f : fs::directory_iterator(h.home.file(dir))) {
            const std::string base = f.path().filename().string();
            if (std::string(dir) == "data" && !std::regex_match(base, usage)) continue;
            ASSERT_EQ(::stat(f.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 077, 0u) << f.path();
            ++files;
        }
    }
    EXPECT_GE(files, 10) << "acc_, str_, two statistics files, audit, capacity, three listings, the log";
}

// With the set-up's capacity interval the job collects capacity and lists
// the day's hours; the README's capacity example runs as typed after the
// night, and the hours add up to the connect time billed.
TEST(NightlyJob, CapacityIsCollectedAndTheReadmeExampleRuns)
{
    readme_site h;
    ASSERT_FALSE(HasFailure());
    h.set_up_from_readme();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(h.night(h.sample_day()).status, 1) << h.job_log();
    EXPECT_TRUE(vt::file_exists(h.home.data() + "/A_cap.sys"));
    const std::vector<std::string> hours = vt::lines_of(vt::read_file(h.home.file("log/capacity_20260310.lis")));
    ASSERT_EQ(hours.size(), 24u);
    double connect = 0;
    for (const std::string& line : hours) {
        std::istringstream words(line);
        std::string label, value;
        words >> label >> value;
        connect += std::stod(value);
    }
    EXPECT_NEAR(connect, csv_column_sum(h.home.file("log/charges_20260310.csv"), 2), 0.01);
    std::string example;
    for (const std::string& c : readme_commands(vt::read_file(source_top() + "/README.md")))
        if (c.rfind("A_digest CAPACITY", 0) == 0) example = c;
    ASSERT_FALSE(example.empty());
    const vt::run_result r = h.shell(example);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(vt::lines_of(r.out).size(), 24u) << r;
}

// A sample during which the tree moved (the sampler's warning status) is
// kept as the day's sample, and the log says so.
TEST(NightlyJob, SampleOfAMovingTreeIsKeptWithAWarning)
{
    readme_site h;
    ASSERT_FALSE(HasFailure());
    h.set_up_from_readme();
    ASSERT_FALSE(HasFailure());
    h.wrap_program("A_probe", "\"" + vt::build_bin("A_probe") + "\"; [ $? -eq 3 ] && exit 0; exit 2");
    ASSERT_FALSE(HasFailure());
    const vt::run_result r = h.night(h.sample_day());
    EXPECT_EQ(r.status, 1) << r << h.job_log();
    EXPECT_TRUE(vt::file_exists(h.home.data() + "/str_20260310"));
    EXPECT_NE(warnings(h.job_log())
                  .find("A_probe ended with a warning: the tree moved while it was sampled; "
                        "str_20260310 kept"),
              std::string::npos)
        << h.job_log();
}

// A night whose selection committed and then "failed", whose job was
// killed right after it, or whose selection failed before its commit, is
// finished by its rerun: the day is billed as by one clean night, and a
// further run bills it the same again.
TEST(NightlyJob, RerunFinishesANightHoweverTheEarlierRunEnded)
{
    const std::string real = vt::build_bin("A_tally");
    struct way {
        const char* what;
        std::string script;
        int first_status;  // of the night that met it
    };
    const std::vector<way> ways = {
        {"committed, then killed", "\"" + real + "\" \"$@\"; kill -KILL $$; exit 1", 2},
        {"committed, then the job killed", "\"" + real + "\" \"$@\"; kill -KILL $PPID; exit 137", 137},
        {"failed before its commit", "exit 2", 2},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.what);
        readme_site h;
        ASSERT_FALSE(HasFatalFailure());
        h.set_up_from_readme();
        ASSERT_FALSE(HasFatalFailure());
        h.wrap_program("A_tally", w.script);
        ASSERT_FALSE(HasFatalFailure());
        vt::run_result r = h.night(h.sample_day());
        EXPECT_EQ(r.status, w.first_status) << r << h.job_log();
        h.wrap_program("A_tally", "");
        if (r.status != 1) {
            r = h.night(h.sample_day());
            EXPECT_EQ(r.status, 1) << r << h.job_log();
        }
        EXPECT_EQ(vt::read_file(h.home.file("log/charges_20260310.csv")), clean_first_night()) << h.job_log();
        r = h.night(h.sample_day());
        EXPECT_EQ(r.status, 1) << r << h.job_log();
        EXPECT_EQ(vt::read_file(h.home.file("log/charges_20260310.csv")), clean_first_night()) << h.job_log();
    }
}

// The installation closes the directories of usage data and leaves the
// programs, help, descriptions and examples readable.
TEST(Installation, UsageDirectoriesAreClosedAndTheRestReadable)
{
    vt::temp_home h(false);
    const std::string prefix = h.file("installed");
    const std::string build = fs::path(vt::build_home()).parent_path().string();
    const vt::run_result r = vt::run("/bin/sh", {"-c", "cmake --install \"$0\" --prefix \"$1\"", build, prefix},
                                     {{"PATH", "/usr/local/bin:/usr/bin:/bin"}});
    ASSERT_EQ(r.status, 0) << r;
    for (const char* dir : {"data", "accounting", "history", "log"}) {
        struct stat st {};
        ASSERT_EQ(::stat((prefix + "/" + dir).c_str(), &st), 0) << dir;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
    for (const char* file : {"bin/A_digest", "help/A_tally.hlp", "description/charges.desc",
                             "description/capacity.desc", "examples/nightly-job.sh", "examples/logrotate"}) {
        struct stat st {};
        ASSERT_EQ(::stat((prefix + "/" + file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0004, 0004u) << file;
    }
}

// An argument that a program without a command language does not take is
// refused with its usage line and a failing status, and changes nothing.
TEST(UnknownArguments, RefusedBeforeAnythingIsTouched)
{
    readme_site h;
    ASSERT_FALSE(HasFailure());
    h.set_up_from_readme();
    ASSERT_FALSE(HasFailure());
    vt::write_file(h.home.data() + "/A_dbpid.sys", "");
    const auto before = files_below(h.home.path() + "/data");
    struct refusal {
        std::vector<std::string> args;
        int status;  // the program's failing status
    };
    const std::map<std::string, refusal> cases = {
        {"A_probe", {{"--all"}, 2}},         {"A_pidtab", {{"--all"}, 2}},  {"A_stordump", {{"--all"}, 1}},
        {"MV_diskuse", {{"--all", "x"}, 2}}, {"A_echomsg", {{"--all"}, 1}}, {"A_signon", {{"--help"}, 2}},
        {"A_change", {{"--help"}, 2}},
    };
    for (const auto& [program, c] : cases) {
        SCOPED_TRACE(program);
        const vt::run_result r = vt::run(h.home.file("bin/" + program), c.args, h.env());
        EXPECT_EQ(r.status, c.status) << r;
        EXPECT_NE((r.out + r.err).find(program + ": "), std::string::npos) << r;
        EXPECT_NE((r.out + r.err).find("sage - " + program), std::string::npos) << r;
        EXPECT_EQ(files_below(h.home.path() + "/data"), before);
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"p1", "pw", "extra"}}) {
        const vt::run_result r = vt::run(h.home.file("bin/A_change"), args, h.env());
        EXPECT_EQ(r.status, 2) << r;
    }
    EXPECT_EQ(files_below(h.home.path() + "/data"), before);
}

// The main job makes its sample site without a question, and the README's
// audit example runs on that site.
TEST(MainJob, SampleSiteIsMadeWithoutQuestionsAndAuditsItsDay)
{
    readme_site h;
    ASSERT_FALSE(HasFailure());
    const vt::run_result r = vt::run("/bin/sh", {source_top() + "/scripts/main-job"}, h.home.env());
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out.find("Do you want to create"), std::string::npos) << r.out;
    std::string audit;
    for (const std::string& c : readme_commands(vt::read_file(source_top() + "/README.md")))
        if (c.rfind("A_digest AUDIT", 0) == 0) audit = c;
    ASSERT_FALSE(audit.empty());
    const vt::run_result a = h.shell(audit);
    EXPECT_EQ(a.status, 1) << a;
    EXPECT_GE(vt::lines_of(a.out).size(), 10u) << a;
}

}  // namespace
