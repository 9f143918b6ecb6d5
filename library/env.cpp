// The installation environment: the home, the directory of each kind, and
// the environment variables that carry them to the commands a program starts.
#include "velor/env.h"
#include "velor/status.h"
#include "velor/vocabulary.h"
#include "env_internal.h"
#include "velor/io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/auxv.h>
#include <unistd.h>

std::array<std::array<char, VELOR_ENV_MAX + 1>, VELOR_ENV_ENTRIES> velor_env{};

namespace {

struct env_variable {
    velor_env_entry entry;
    const char* name;
    const char* default_subdir;
};

// Every variable of the table, in entry order.
constexpr env_variable all_variables[] = {
    {VELOR_ENV_ACCDAT, "VELOR_ACCDAT", "accounting"},
    {VELOR_ENV_BIN, "VELOR_BIN", "bin"},
    {VELOR_ENV_DATA, "VELOR_DATA", "data"},
    {VELOR_ENV_DESCR, "VELOR_DESCR", "description"},
    {VELOR_ENV_ETC, "VELOR_ETC", "etc"},
    {VELOR_ENV_EXAMPLES, "VELOR_EXAMPLES", "examples"},
    {VELOR_ENV_HELP, "VELOR_HELP", "help"},
    {VELOR_ENV_HISTORY, "VELOR_HISTORY", "history"},
    {VELOR_ENV_HOME, "VELOR_HOME", nullptr},
    {VELOR_ENV_LOG, "VELOR_LOG", "log"},
    {VELOR_ENV_SCRIPTS, "VELOR_SCRIPTS", "scripts"},
    {VELOR_ENV_SUPER, "VELOR_SUPER", "super"},
};

// The variables set after the home and data directory, in this order.
constexpr velor_env_entry later_entries[] = {
    VELOR_ENV_ACCDAT, VELOR_ENV_BIN,     VELOR_ENV_DESCR, VELOR_ENV_ETC,     VELOR_ENV_EXAMPLES,
    VELOR_ENV_HELP,   VELOR_ENV_HISTORY, VELOR_ENV_LOG,   VELOR_ENV_SCRIPTS, VELOR_ENV_SUPER,
};

std::string config_path_override;

// Set while establishing for a privileged process: inherited directory
// variables and ZORO_HOME are not used.
bool privileged_run = false;

bool reduced_set(std::int32_t facility) { return facility == 30 || facility == 65 || facility == 75; }

bool store_entry(velor_env_entry e, std::string_view value)
{
    auto& slot = velor_env[e];
    if (value.size() > VELOR_ENV_MAX) {
        slot[0] = '\0';
        return false;
    }
    velor_copy_text(slot.data(), slot.size(), value);
    return true;
}

const char* variable_name(velor_env_entry e)
{
    for (const auto& v : all_variables)
        if (v.entry == e) return v.name;
    return "";
}

const char* default_subdir(velor_env_entry e)
{
    for (const auto& v : all_variables)
        if (v.entry == e) return v.default_subdir;
    return "";
}

// Entry e takes the value its variable now has in the environment.
status_code take_variable(velor_env_entry e)
{
    const char* name = variable_name(e);
    const char* value = std::getenv(name);
    if (!store_entry(e, value ? value : "")) {
        return velor_report(VELOR_ER_READENV, name);
    }
    return MORVG_ER_NORMAL;
}

bool comment_line(std::string_view line)
{
    std::size_t i = line.find_first_not_of(" \t");
    return i != std::string_view::npos && line[i] == '#';
}

// Reads the home from the configuration file. The file names it by the first
// line that holds "VELOR_HOME" (the text from its first "/" on), else by the
// first line that holds "VELOR_DATA" (the parent of the directory it names).
// Lines whose first non-blank character is "#" are comments. A missing or
// unreadable file is VELOR_ER_OPENERR (printed): the process cannot find its
// installation, and its caller ends at once with that status.
status_code home_from_config(std::string* home)
{
    const char* path = velor_config_path();
    velor_io::unique_fd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        const bool missing = errno == ENOENT;
        velor_type_syserr_message(VELOR_ER_OPENERR, path);
        // Neither place names the installation: say which one to fill in.
        if (missing) velor_type_error_message(privileged_run ? VELOR_ER_NOHOMECONF : VELOR_ER_NOHOME, path);
        return VELOR_ER_OPENERR;
    }
    velor_io::unique_file fp(fdopen(fd.get(), "r"));
    if (!fp) {
        return velor_report_syserr(VELOR_ER_OPENERR, path);
    }
    fd.release();  // the stream owns it now

    std::string home_line, data_line;
    bool have_home = false, have_data = false;
    std::string line;
    velor_io::line_end end = velor_io::line_end::whole;
    while (!have_home && velor_io::got_line(end = velor_io::read_line(fp.get(), &line, velor_io::no_line_limit))) {
        if (comment_line(line)) continue;
        if (line.find("VELOR_HOME") != std::string::npos) {
            home_line = line;
            have_home = true;
        } else if (!have_data && line.find("VELOR_DATA") != std::string::npos) {
            data_line = line;
            have_data = true;
        }
    }
    const bool read_failed = end == velor_io::line_end::failed;
    fp.reset();

    if (!read_failed) {
        if (have_home) {
            std::size_t slash = home_line.find('/');
            if (slash != std::string::npos) {
                *home = home_line.substr(slash);
                return MORVG_ER_NORMAL;
            }
        } else if (have_data) {
            std::size_t slash = data_line.find('/');
            if (slash != std::string::npos) {
                std::string data = data_line.substr(slash);
                *home = data.substr(0, data.rfind('/'));
                return MORVG_ER_NORMAL;
            }
        }
    }
    return velor_report(VELOR_ER_READENV, "VELOR_HOME");
}

bool export_variable(const char* name, const std::string& value) { return setenv(name, value.c_str(), 1) == 0; }

}  // namespace

status_code velor_guard_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Open the other way round from the descriptor's use, so that its
        // use still fails as it did while it was closed.
        const int null_fd = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (null_fd < 0) return velor_report_syserr(VELOR_ER_OPENERR, "/dev/null");
        // The lowest free number is taken, which is fd itself while the
        // ones below it are open; the check makes sure of it.
        if (null_fd != fd) {
            const bool moved = ::dup2(null_fd, fd) == fd;
            const int saved = errno;
            ::close(null_fd);
            if (!moved) return velor_report_syserr(VELOR_ER_OPENERR, velor_saved_errno{saved}, "/dev/null");
        }
    }
    return VELOR_ER_NORMAL;
}

const char* velor_config_path()
{
    return config_path_override.empty() ? VELOR_CONFIG_FILE : config_path_override.c_str();
}

void velor_set_config_path_for_tests(const char* path) { config_path_override = path ? path : ""; }

bool velor_privileged_ids(uid_t ruid, uid_t euid, gid_t rgid, gid_t egid, unsigned long secure_flag)
{
    return ruid != euid || rgid != egid || secure_flag != 0;
}

bool velor_privileged_process()
{
    return velor_privileged_ids(getuid(), geteuid(), getgid(), getegid(), getauxval(AT_SECURE));
}

status_code morvg_gset(const char* variable, const char* default_subdir_name)
{
    if (!variable || !default_subdir_name) {
        return velor_report(VELOR_ER_PUTENV);
    }
    if (std::getenv(variable)) return MORVG_ER_NORMAL;

    std::string base = velor_env[VELOR_ENV_HOME].data();
    if (!privileged_run)
        if (const char* zoro = std::getenv("ZORO_HOME")) base = zoro;
    std::string value = base;
    if (value.empty() || value.back() != '/') value += '/';
    value += default_subdir_name;

    // Name, "=" and value together stay within the limit of one entry.
    if (std::strlen(variable) + 1 + value.size() > VELOR_ENV_MAX || !export_variable(variable, value)) {
        return velor_report(VELOR_ER_PUTENV);
    }
    return MORVG_ER_NORMAL;
}

status_code morvg_estab_env(std::int32_t facility)
{
    for (auto& e : velor_env) e[0] = '\0';

    // A set-user-id or set-group-id process trusts nothing it inherits about
    // its installation: it takes the home from the configuration file and
    // sets every variable itself.
    privileged_run = velor_privileged_process();
    if (privileged_run) {
        for (const auto& v : all_variables) unsetenv(v.name);
        unsetenv("ZORO_HOME");
    }

    std::string home;
    if (const char* h = std::getenv("VELOR_HOME")) {
        home = h;
    } else {
        status_code s = home_from_config(&home);
        if (s != MORVG_ER_NORMAL) return s;
    }
    if (!store_entry(VELOR_ENV_HOME, home)) {
        return velor_report(VELOR_ER_READENV, "VELOR_HOME");
    }

    status_code s = morvg_gset("VELOR_DATA", "data");
    if (s != MORVG_ER_NORMAL) return s;
    s = take_variable(VELOR_ENV_DATA);
    if (s != MORVG_ER_NORMAL) return s;

    if (reduced_set(facility)) return MORVG_ER_NORMAL;

    export_variable("VELOR_HOME", home);  // a refused export of the home is not an error

    for (velor_env_entry e : later_entries) {
        s = morvg_gset(variable_name(e), default_subdir(e));
        if (s != MORVG_ER_NORMAL) return s;
        s = take_variable(e);
        if (s != MORVG_ER_NORMAL) return s;
    }
    return MORVG_ER_NORMAL;
}
