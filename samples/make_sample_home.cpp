// Writes the configuration of a sample installation into a data directory,
// through the library's own creators and writers:
//
//   A_config.sys     the DEFAULT node record, user and project accounting on
//   A_shift.sys      DAY 08:00, EVENING 17:00, NIGHT 22:00 Monday to Friday,
//                    WEEKEND all Saturday and Sunday, HOLIDAY on holidays
//   A_holiday.sys    the placeholder row and three holidays of 2026
//   A_terminals.par  empty: no terminal-name prefixes
//   A_uaf.sys        the DEFAULT user (it charges projects and names none,
//                    so a session's project is its user's name) and the
//                    DEFAULT project
//
//   make_sample_home DATA_DIRECTORY
//
// The files must not exist yet: an installation's own configuration is
// never overwritten. Every file is stamped with a fixed time, so two runs
// write the same bytes.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/setup.h"
#include "velor/uaf.h"
#include "velor/vocabulary.h"

namespace {

// 2026-03-10 00:00:00 UTC, the day of the sample raw files.
constexpr std::int64_t created = 1773100800;
constexpr const char* creator = "make_sample_home";

int fail(const std::string& what)
{
    std::fprintf(stderr, "make_sample_home: %s\n", what.c_str());
    return 2;
}

shift_record shift_row(int day, int hour, const char* name, const char* description)
{
    shift_record r{};
    r.version = SHIFT_VERSION;
    r.day = day;
    r.start = hour * 3600;
    velor_copy_text(r.shift_name, name);
    velor_copy_text(r.description, description);
    velor_copy_text(r.node, "DEFAULT");
    return r;
}

holiday_record holiday_row(const char* date, const char* description)
{
    holiday_record r{};
    r.version = HOLIDAY_VERSION;
    velor_copy_text(r.date, date);
    velor_copy_text(r.description, description);
    return r;
}

// Creates name in the data directory (never over an existing file) and
// writes text into it whole.
bool create_file(const char* name, const std::string& text)
{
    int fd = -1;
    if (velor_open_fd(&fd, O_WRONLY | O_CREAT | O_EXCL, 0644, name, VELOR_FID_DATA_NAME) != VELOR_ER_NORMAL)
        return false;
    const bool written = text.empty() || velor_write_locked(fd, text, VELOR_MODE_APPEND, name, true) == VELOR_ER_NORMAL;
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

// The DEFAULT node record of a new setup file, with project accounting on
// as well as user accounting.
bool write_setup()
{
    if (velor_create_setup() != VELOR_ER_NORMAL) return false;
    int fd = -1;
    if (velor_open_fd(&fd, O_RDWR, 0, nullptr, VELOR_FID_CONFIG) != VELOR_ER_NORMAL) return false;
    setup_node_record rec{};
    bool ok = velor_read_setup(fd, &rec) == VELOR_ER_NORMAL;
    if (ok) {
        rec.user_accounting = 1;
        rec.project_accounting = 1;
        ok = velor_rewrite_setup(fd, &rec) == VELOR_ER_NORMAL;
    }
    return ::close(fd) == 0 && ok;
}

// The placeholder row first: the file's version is read from its first
// four characters.
bool write_shifts()
{
    std::vector<shift_record> rows{shift_row(SHIFT_PLACEHOLDER_DAY, 0, "PLACEHOLDER", "")};
    for (int day = 1; day <= 5; ++day) {
        rows.push_back(shift_row(day, 8, "DAY", "Working hours"));
        rows.push_back(shift_row(day, 17, "EVENING", "Evening"));
        rows.push_back(shift_row(day, 22, "NIGHT", "Night"));
    }
    rows.push_back(shift_row(0, 0, "WEEKEND", "Sunday"));
    rows.push_back(shift_row(6, 0, "WEEKEND", "Saturday"));
    rows.push_back(shift_row(SHIFT_HOLIDAY_DAY, 0, "HOLIDAY", "Holiday"));
    std::string text;
    for (const shift_record& r : rows) velor_columns::append_line(text, &r, shift_layout);
    return create_file("A_shift.sys", text);
}

bool write_holidays()
{
    std::string text;
    for (const holiday_record& r : {holiday_row("00000000", ""), holiday_row("20260101", "New Year's Day"),
                                    holiday_row("20261225", "Christmas Day"), holiday_row("20261226", "Boxing Day")})
        velor_columns::append_line(text, &r, holiday_layout);
    return create_file("A_holiday.sys", text);
}

bool write_authorizations()
{
    uaf_user_record user{};
    uaf_project_record project{};
    velor_new_default_user(&user, creator, created);
    user.project_accounting = 1;
    velor_new_default_project(&project, creator, created);
    int fd = -1;
    if (velor_open_fd(&fd, O_WRONLY | O_CREAT | O_EXCL, 0600, "A_uaf.sys", VELOR_FID_DATA_NAME) != VELOR_ER_NORMAL)
        return false;
    const bool ok = velor_write_uaf(fd, &user, VELOR_MODE_APPEND) == VELOR_ER_NORMAL &&
                    velor_write_uaf(fd, &project, VELOR_MODE_APPEND) == VELOR_ER_NORMAL;
    return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '\0') return fail("usage: make_sample_home DATA_DIRECTORY");
    const std::string dir = argv[1];
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        const int err = errno;
        return fail(dir + ": " + std::strerror(err));
    }
    if (!S_ISDIR(st.st_mode)) return fail(dir + ": not a directory");
    // The library opens its data files in the DATA entry of its environment.
    // With a home named, its message texts are used too; without one the
    // data directory alone is set and messages take their plain form.
    if (dir.size() > VELOR_ENV_MAX)
        return fail(dir + ": path longer than " + std::to_string(VELOR_ENV_MAX) + " characters");
    if (std::getenv("VELOR_HOME") != nullptr) {
        if (::setenv("VELOR_DATA", dir.c_str(), 1) != 0 || morvg_estab_env(0) != MORVG_ER_NORMAL)
            return fail("cannot establish the installation environment");
    } else {
        velor_copy_text(velor_env[VELOR_ENV_DATA].data(), velor_env[VELOR_ENV_DATA].size(), dir);
    }

    struct step {
        const char* file;
        bool (*write)();
    };
    for (const step& s :
         {step{"A_config.sys", write_setup}, step{"A_shift.sys", write_shifts}, step{"A_holiday.sys", write_holidays},
          step{"A_terminals.par", [] { return create_file("A_terminals.par", ""); }},
          step{"A_uaf.sys", write_authorizations}})
        if (!s.write()) return fail(std::string("cannot write ") + s.file + " in " + dir + " (it must not exist yet)");
    return 0;
}
