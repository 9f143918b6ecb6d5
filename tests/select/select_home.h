// A data directory for whole selection runs through the built A_tally: the
// setup DEFAULT record (user and project accounting on), empty terminal
// prefixes, three shifts, a DEFAULT user that charges projects, and one
// "acc_" file of formatted accounting lines.
#pragma once

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#include "select_fixture.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/maps.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/uaf.h"

namespace sh {

// One length-prefixed field, and a line of a stamp, the two letters and fields.
inline std::string field(const std::string& text)
{
    char len[8];
    std::snprintf(len, sizeof len, "%03zu", text.size());
    return len + text;
}

inline std::string line(const char* stamp_and_code, const std::vector<std::string>& fields)
{
    std::string l = stamp_and_code;
    for (const std::string& f : fields)
        l += field(f);
    return l;
}

// Terminal login and logout lines of system V.
inline std::string login(const char* stamp, const char* user, const char* tty)
{
    return line((std::string(stamp) + "VA").c_str(), {user, tty, "ts/", "4d2", "7", "0", "0"});
}
inline std::string logout(const char* stamp, const char* user, const char* tty)
{
    return line((std::string(stamp) + "VZ").c_str(), {user, tty, "ts/", "4d2", "8", "0", "0"});
}
// A process of system V ending at stamp: 1.20 s user and 0.60 s system CPU,
// memory 2048, 500 blocks, no characters.
inline std::string process(const char* stamp, const char* uid, const char* user, const char* tty, const char* elapsed,
                           const char* command = "vi")
{
    return line((std::string(stamp) + "VI").c_str(), {uid, "100", user, "staff", "8801", tty, "1.20", "0.60",
                                                      elapsed, "2048.000", "500", "0", command, "0"});
}

struct options {
    options(std::vector<std::string> input = {}) : lines(std::move(input)) {}
    std::vector<std::string> lines;
    bool proprietary_software = false;
    std::vector<std::pair<std::string, std::string>> images;   // image pattern, package (rows from 1)
};

inline shift_record shift_row(int day, int start, const char* name)
{
    shift_record r{};
    r.version = SHIFT_VERSION;
    r.day = day;
    r.start = start;
    std::snprintf(r.shift_name, sizeof r.shift_name, "%s", name);
    std::snprintf(r.node, sizeof r.node, "DEFAULT");
    return r;
}

class select_home;
int build_home(void* arg);

class select_home {
public:
    explicit select_home(options o) : options_(std::move(o))
    {
        // In a child process: the library's environment is established once
        // per process, for one home.
        const vt::run_result r = vt::in_child(build_home, this);
        if (r.status != 0)
            throw std::runtime_error("select home " + std::to_string(r.status) + ": " + r.out + r.err);
    }
    const vt::temp_home& home() const { return home_; }
    const options& opts() const { return options_; }
    std::string data(const std::string& name) const { return home_.data() + "/" + name; }
    vt::run_result run(const std::vector<std::string>& args) const
    {
        return vt::run(vt::build_bin("A_tally"), args, home_.env());
    }
    // The data records of A_stat.sys, in file order.
    std::vector<statistics_record> stats() const
    {
        std::vector<statistics_record> out;
        const int fd = ::open(data("A_stat.sys").c_str(), O_RDONLY);
        if (fd < 0)
            return out;
        statistics_record r{};
        while (velor_read_statistics(fd, &r) == VELOR_ER_NORMAL) {
            if (r.type != 'H')
                out.push_back(r);
            r = statistics_record{};
        }
        ::close(fd);
        return out;
    }

private:
    options options_;
    vt::temp_home home_;
};

// Row 0 the placeholder; on Tuesdays DAY from 08:00 (row 1), EVENING from
// 17:00 (row 2) and NIGHT from 22:00 (row 3). Every other day, and the hours
// before 08:00, lie in NIGHT.
inline int build_home(void* arg)
{
    const select_home& h = *static_cast<const select_home*>(arg);
    if (!st::establish(h.home()) || velor_create_setup() != VELOR_ER_NORMAL)
        return 1;
    int fd = -1;
    setup_node_record rec{};
    if (velor_open_fd(&fd, O_RDWR, 0, nullptr, VELOR_FID_CONFIG) != VELOR_ER_NORMAL ||
        velor_read_setup(fd, &rec) != VELOR_ER_NORMAL)
        return 2;
    rec.project_accounting = 1;
    rec.proprietary_software = h.opts().proprietary_software ? 1 : 0;
    if (velor_rewrite_setup(fd, &rec) != VELOR_ER_NORMAL)
        return 3;
    ::close(fd);
    vt::write_file(h.data("A_terminals.par"), "");

    std::string text;
    for (const shift_record& r : {shift_row(-1, 0, "PLACEHOLDER"), shift_row(2, 8 * 3600, "DAY"),
                                  shift_row(2, 17 * 3600, "EVENING"), shift_row(2, 22 * 3600, "NIGHT")})
        velor_columns::append_line(text, &r, shift_layout);
    vt::write_file(h.data("A_shift.sys"), text);

    // The DEFAULT user charges projects and names none of its own, so a
    // session's project is its user name.
    uaf_user_record user{};
    uaf_project_record project{};
    velor_new_default_user(&user, "tests", 1109635200);
    user.project_accounting = 1;
    velor_new_default_project(&project, "tests", 1109635200);
    if (velor_open_fd(&fd, O_WRONLY | O_CREAT | O_EXCL, 0600, "A_uaf.sys", VELOR_FID_DATA_NAME) != VELOR_ER_NORMAL)
        return 4;
    const bool ok = velor_write_uaf(fd, &user, VELOR_MODE_APPEND) == VELOR_ER_NORMAL &&
                    velor_write_uaf(fd, &project, VELOR_MODE_APPEND) == VELOR_ER_NORMAL;
    ::close(fd);
    if (!ok)
        return 5;

    if (!h.opts().images.empty()) {
        if (velor_open_fd(&fd, O_WRONLY | O_CREAT | O_EXCL, 0600, "A_imgmap.sys", VELOR_FID_DATA_NAME) !=
            VELOR_ER_NORMAL)
            return 6;
        image_map_record none{};   // row 0: no name, skipped by the loader
        none.version = MAP_VERSION;
        bool written = velor_write_image_map(fd, &none, VELOR_MODE_APPEND) == VELOR_ER_NORMAL;
        for (const auto& [image, package] : h.opts().images) {
            image_map_record m{};
            m.version = MAP_VERSION;
            std::snprintf(m.image_name, sizeof m.image_name, "%s", image.c_str());
            std::snprintf(m.package_name, sizeof m.package_name, "%s", package.c_str());
            written = written && velor_write_image_map(fd, &m, VELOR_MODE_APPEND) == VELOR_ER_NORMAL;
        }
        ::close(fd);
        if (!written)
            return 7;
    }

    std::string acc;
    for (const std::string& l : h.opts().lines)
        acc += l + "\n";
    vt::write_file(h.data("acc_0301"), acc);
    return 0;
}

// The record of a job type, user and shift row, or null.
inline const statistics_record* find(const std::vector<statistics_record>& recs, char type, const char* user,
                                     std::int32_t shift_row = 1)
{
    for (const statistics_record& r : recs)
        if (r.type == type && std::strcmp(r.user, user) == 0 && r.shift_row == shift_row)
            return &r;
    return nullptr;
}

}  // namespace sh
