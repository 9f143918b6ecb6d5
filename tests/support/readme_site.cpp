/*
 * Takes the commands of the README and the example crontab and runs them against a temporary home,
 * so that the documentation itself is tested. The free functions pick command lines out of the
 * text; readme_site rewrites their installed paths to places of the test and runs them through
 * /bin/sh. set_up_from_readme carries out the setup section, night runs the crontab's job in a
 * barer environment, and wrap_program puts a script in place of one program.
 */
#include "readme_site.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vt {

std::string source_top() { return VELOR_TEST_SOURCE_TOP; }

const std::string example_copy = "/tmp/velor-try";

std::string trimmed(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Each assignment must end in a space and its value may hold none: "A=1 B=2 A_tally x" becomes
// "A_tally x".
std::string without_assignments(const std::string& text)
{
    static const std::regex assignments("^([A-Z_]+=[^ ]* )+");
    return std::regex_replace(text, assignments, "", std::regex_constants::format_first_only);
}

bool starts_with_program(const std::string& text)
{
    static const std::vector<std::string> command_programs = {"A_tally",  "A_digest", "A_combine", "A_convert",
                                                              "A_tariff", "A_config", "A_permit"};
    const std::string command = without_assignments(text);
    // The added space keeps a longer name with the same beginning from matching; a program named
    // without arguments does not match either.
    for (const std::string& p : command_programs)
        if (command.rfind(p + " ", 0) == 0) return true;
    return false;
}

std::string command_of(const std::string& line)
{
    const std::string answers = "yes y | ";
    return line.rfind(answers, 0) == 0 ? line.substr(answers.size()) : line;
}

std::vector<std::string> section_block(const std::string& text, const std::string& heading)
{
    std::vector<std::string> block;
    bool inside = false;
    for (const std::string& line : lines_of(text)) {
        // Each "## " heading decides anew whether the block is inside; a "### " heading does not
        // begin with "## " and so leaves the section open.
        if (line.rfind("## ", 0) == 0) inside = line == "## " + heading;
        if (inside && line.rfind("    ", 0) == 0 && !trimmed(line).empty()) block.push_back(trimmed(line));
    }
    return block;
}

namespace {

// The five time fields of a crontab line, then its command.
const std::regex cron_line(R"(^([0-9*,/-]+ ){5}(.*)$)");

}  // namespace

// Comments and variable settings drop out because they lack the five time fields. Fields are
// matched as digits and * , / - only, so day or month names are not recognised.
std::vector<std::string> crontab_lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(text)) {
        const std::string t = trimmed(line);
        if (std::regex_match(t, cron_line)) lines.push_back(t);
    }
    return lines;
}

// Undoes cron's escaping, in which \% stands for a plain percent sign: "date +\%d" becomes "date
// +%d". Other backslashes stay for the shell. A line that does not match cron_line gives an empty
// command.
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

void ship_descriptions_and_examples(const temp_home& home)
{
    for (const char* dir : {"description", "examples"})
        fs::copy(source_top() + "/" + dir, home.file(dir),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void configure_sample_site(const temp_home& home)
{
    run_result r = run(build_home() + "/../samples/make_sample_home", {home.data()}, home.env());
    EXPECT_EQ(r.status, 0) << r;
    std::string answers;
    // The answers are supplied in advance, as nobody waits at the prompts of the programs below.
    for (int i = 0; i < 20; ++i) answers += "y\n";
    for (const char* program : {"A_config", "A_permit", "A_tariff"}) {
        r = run(build_bin(program), {"IDENT"}, home.env(), answers);
        // These programs end with 1 on success and 0 on a warning, so both pass here.
        EXPECT_NE(r.status, 2) << program << "\n" << r;
    }
}

readme_site::readme_site()
{
    // rmdir succeeds only on an empty directory, so the home's bin must hold nothing before the
    // link to the built programs takes its place.
    EXPECT_EQ(::rmdir(home.file("bin").c_str()), 0);
    EXPECT_EQ(::symlink((build_home() + "/bin").c_str(), home.file("bin").c_str()), 0);
    ship_descriptions_and_examples(home);
    scratch = home.file("scratch");
    fs::create_directory(scratch);
    fs::create_directories(host_etc() + "/logrotate.d");
}

std::string readme_site::installed(const std::string& text) const
{
    std::string t = std::regex_replace(text, std::regex("/opt/velor"), home.path());
    // Only these two names under /etc are redirected, and $1 puts the matched name back:
    // /etc/logrotate.d/x becomes logrotate.d/x below host_etc(). Other /etc paths stay as written.
    t = std::regex_replace(t, std::regex("/etc/(velor_uc\\.conf|logrotate\\.d/)"), host_etc() + "/$1");
    return std::regex_replace(t, std::regex(example_copy), try_copy());
}

std::map<std::string, std::string> readme_site::env() const
{
    std::map<std::string, std::string> e = home.env();
    // The home's bin comes first, so a script placed there by wrap_program is the one found.
    e["PATH"] = home.file("bin") + ":/usr/bin:/bin";
    e["VELOR_STORAGE_FSTYPES"] = "ext2 ext3 ext4 xfs btrfs zfs jfs f2fs tmpfs overlay";
    return e;
}

run_result readme_site::shell(const std::string& command, const std::string& input,
                              const std::map<std::string, std::string>& extra) const
{
    std::map<std::string, std::string> e = env();
    for (const auto& [k, v] : extra) e[k] = v;
    // The argument after the command text becomes $0 in sh -c, which passes the scratch directory
    // without quoting it into the script.
    return run("/bin/sh", {"-c", "cd \"$0\" && " + installed(command), scratch}, e, input);
}

namespace {

// The README's example user is a login of the host: here the one that
// runs the test.
std::string as_host_user(const std::string& line)
{
    // getpwuid returns null for a user id without a passwd entry, as can happen in a container;
    // root then stands in.
    const passwd* pw = ::getpwuid(::geteuid());
    return std::regex_replace(line, std::regex("\\balice\\b"), pw != nullptr ? pw->pw_name : "root");
}

}  // namespace

void readme_site::set_up_from_readme()
{
    std::vector<std::string> lines;
    // Package installation would change the host itself, so those lines are left out.
    for (const std::string& line : section_block(read_file(source_top() + "/README.md"), "Setting up a site"))
        if (line.rfind("apt-get ", 0) != 0) lines.push_back(line);
    // Guards against a renamed heading, which would give an empty block and a test that checks
    // nothing.
    ASSERT_GE(lines.size(), 8u);
    std::string script;
    // All lines run in one shell, so a directory change or variable lasts for the later ones. Each
    // is followed by a marker with its status, such as "@@ 1", and a failing line does not stop
    // the rest.
    for (const std::string& line : lines) script += installed(as_host_user(line)) + "\necho \"@@ $?\"\n";
    const run_result r = shell(script);
    std::vector<int> statuses;
    // A marker may follow a prompt that ends without a newline.
    const std::regex marker("@@ ([0-9]+)$");
    for (const std::string& out : lines_of(r.out)) {
        std::smatch m;
        if (std::regex_search(out, m, marker)) statuses.push_back(std::stoi(m[1].str()));
    }
    // Must hold before statuses is indexed below; a shell that stopped early leaves fewer markers
    // than lines.
    ASSERT_EQ(statuses.size(), lines.size()) << r;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(statuses[i], starts_with_program(command_of(lines[i])) ? 1 : 0) << lines[i] << "\n" << r;
    fs::create_directories(home.path() + "/storage/projects");
    write_file(home.path() + "/storage/projects/results.dat", std::string(4096, 'x'));
    write_file(home.data() + "/A_storage.par", home.path() + "/storage\n");
}

std::map<std::string, std::string> readme_site::sample_day(const std::string& day) const
{
    return {{"JOB_DAY", day},
            {"PACCT_FILES", source_top() + "/samples/pacct"},
            {"WTMP_FILES", source_top() + "/samples/wtmp"}};
}

std::string readme_site::cron_job() const
{
    const std::vector<std::string> lines = crontab_lines(read_file(source_top() + "/examples/crontab"));
    EXPECT_EQ(lines.size(), 1u);
    // With no job found, "false" makes the run fail, where an empty command would succeed.
    return lines.empty() ? std::string("false") : cron_command(lines[0], home.path());
}

std::map<std::string, std::string> readme_site::cron_env(const std::map<std::string, std::string>& settings) const
{
    std::map<std::string, std::string> e = env();
    // The home's bin is left out here, so the job has to find the programs without help from PATH.
    // The settings are applied last and may replace this value.
    e["PATH"] = "/usr/bin:/bin";
    for (const auto& [k, v] : settings) e[k] = v;
    return e;
}

run_result readme_site::night(const std::map<std::string, std::string>& settings) const
{
    return run("/bin/sh", {"-c", "umask 022; " + cron_job()}, cron_env(settings));
}

void readme_site::wrap_program(const std::string& program, const std::string& script)
{
    const std::string bin = home.file("bin");
    // On the first call bin is still one link to the build's directory. It becomes a real
    // directory with a link per program, so that replacing one entry leaves the build untouched.
    if (fs::is_symlink(bin)) {
        fs::remove(bin);
        fs::create_directory(bin);
        for (const auto& e : fs::directory_iterator(build_home() + "/bin"))
            fs::create_symlink(e.path(), bin + "/" + e.path().filename().string());
    }
    // Removed before writing, since opening the link for writing would overwrite the built program
    // it points to.
    fs::remove(bin + "/" + program);
    // An empty script puts the real program back.
    if (script.empty()) {
        fs::create_symlink(build_bin(program), bin + "/" + program);
        return;
    }
    write_file(bin + "/" + program, "#!/bin/sh\n" + script + "\n");
    ASSERT_EQ(::chmod((bin + "/" + program).c_str(), 0755), 0);
}

}  // namespace vt
