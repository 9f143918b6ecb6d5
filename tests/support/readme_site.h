// A site as an operator sets it up from the README: the installation's
// layout in a temporary home, the README's set-up commands run as typed
// through a shell, and the nightly job run by the shipped crontab line.
// Shared by the README's own tests and the tests of the nightly job.
#pragma once

#include <map>
#include <string>
#include <vector>
#include "support.h"

namespace vt {

// The top of the source tree (absolute: commands run in directories of
// their own).
std::string source_top();

// The copy of the data directory that the examples which change data name.
extern const std::string example_copy;

std::string trimmed(const std::string& s);

// A command without the variables set in front of it ("VELOR_DATA=... A_tally").
std::string without_assignments(const std::string& text);

// Whether a text is a command of one of the programs with the command
// language (A_tally, A_digest, ...), variables in front left aside.
bool starts_with_program(const std::string& text);

// The command a line runs for its status: "yes y | A_config ..." is A_config's.
std::string command_of(const std::string& line);

// The indented lines of a README section, from its heading to the next.
std::vector<std::string> section_block(const std::string& text, const std::string& heading);

// The lines of a text that are crontab lines (five time fields, a command).
std::vector<std::string> crontab_lines(const std::string& text);

// What cron runs for a line: the command with "\%" turned into "%" (an
// unescaped "%" would end the command there), the installation's path
// replaced by the test home.
std::string cron_command(const std::string& line, const std::string& home);

// The shipped descriptions and examples copied into a home, as the
// installation lays them out.
void ship_descriptions_and_examples(const temp_home& home);

// The sample site in a home's data directory (the DEFAULT user charges
// projects of the users' own names), with the files the maintenance
// programs offer to create made by their first run, answered "y".
void configure_sample_site(const temp_home& home);

// A home as "cmake --install" lays it out, with nothing in its data
// directory: the build's programs, help files and bundle, the shipped
// descriptions and examples.
struct readme_site {
    temp_home home;
    std::string scratch;

    readme_site();

    // A command as it runs here: the installation's paths are the test
    // home's, the host's /etc a directory of its own, and the examples'
    // copy of the data directory one of the scratch directory.
    std::string installed(const std::string& text) const;

    std::string host_etc() const { return home.file("host-etc"); }
    std::string try_copy() const { return scratch + "/try"; }

    std::map<std::string, std::string> env() const;

    run_result shell(const std::string& command, const std::string& input = "",
                     const std::map<std::string, std::string>& extra = {}) const;

    // Runs the README's set-up as one script, line by line in order, and
    // checks each line's status: a suite program's 1, a shell command's 0.
    // The packages are the host's (the test needs none of them to run).
    // The site then samples a small tree of its own instead of /home.
    void set_up_from_readme();

    // The settings of a night on the bundled sample day.
    std::map<std::string, std::string> sample_day(const std::string& day = "20260310") const;

    // The command of the README's nightly crontab line for this home.
    std::string cron_job() const;

    // The environment cron gives that line: the site's, PATH=/usr/bin:/bin,
    // and settings on top.
    std::map<std::string, std::string> cron_env(const std::map<std::string, std::string>& settings) const;

    // The README's nightly crontab line, as cron runs it (umask 022).
    run_result night(const std::map<std::string, std::string>& settings) const;

    std::string job_log() const { return read_file(home.file("log/nightly-job.log")); }

    // A program of the bin directory replaced by a script around the real
    // one (an empty script puts the real one back).
    void wrap_program(const std::string& program, const std::string& script);
};

}  // namespace vt
