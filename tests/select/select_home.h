// A data directory for whole selection runs through the built A_tally: the
// setup DEFAULT record (user and project accounting on), empty terminal
// prefixes, three shifts, a DEFAULT user that charges projects, and one
// "acc_" file of formatted accounting lines.
#pragma once

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#include "select_fixture.h"
#include "tally_fixture.h"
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
    for (const std::string& f : fields) l += field(f);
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
    return line((std::string(stamp) + "VI").c_str(), {uid, "100", user, "staff", "8801", tty, "1.20", "0.60", elapsed,
                                                      "2048.000", "500", "0", command, "0"});
}

struct options {
    options(std::vector<std::string> input = {}) : lines(std::move(input)) {}
    std::vector<std::string> lines;
    bool proprietary_software = false;
    bool terminal_by_user = false;
    std::vector<std::pair<std::string, std::string>> images;  // image pattern, package (rows from 1)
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

// The input of the worked example: a background process and one terminal
// session (login, process, logout) on 1 March 2005, and a print record.
inline const std::vector<std::string>& worked_example_lines()
{
    static const std::vector<std::string> lines = {
        // alice logs in on pts/1 at 09:00.
        line("20050301090000VA", {"alice", "pts/1", "ts/", "4d2", "7", "0", "0"}),
        // alice's vi ends at 09:30 after 300 s: 1.20 s user and 0.60 s system
        // CPU, memory figure 2048, 500 blocks, no characters.
        line("20050301093000VI", {"501", "100", "alice", "staff", "8801", "pts/1", "1.20", "0.60", "300", "2048.000",
                                  "500", "0", "vi", "0"}),
        // bob's background cc ends at 10:00 after 600 s: 6.00 s user and 3.00 s
        // system CPU, memory 1024, 2000 blocks, 100000 characters.
        line("20050301100000VI", {"500", "100", "bob", "staff", "ffffffff", "UNKNOWN", "6.00", "3.00", "600",
                                  "1024.000", "2000", "100000", "cc", "0"}),
        // pts/1 logs out at 11:30 (the logout names no user).
        line("20050301113000VZ", {"", "pts/1", "ts/", "4d2", "8", "0", "0"}),
        // carol printed 3 jobs of 12.50 pages in all on lp0; written at 12:00.
        line("20050301120000VP", {"carol", "lp0", "3", "12.50"}),
    };
    return lines;
}

// Row 0 the placeholder; on Tuesdays DAY from 08:00 (row 1), EVENING from
// 17:00 (row 2) and NIGHT from 22:00 (row 3). Every other day, and the hours
// before 08:00, lie in NIGHT. The DEFAULT user charges projects and names
// none of its own, so a session's project is its user name.
class select_home : public st::tally_home {
public:
    explicit select_home(options o)
        : st::tally_home(st::home_options{[&o](setup_node_record& rec) {
                                              rec.project_accounting = 1;
                                              rec.proprietary_software = o.proprietary_software ? 1 : 0;
                                              if (o.terminal_by_user) rec.terminal_by_user = 1;
                                          },
                                          [](uaf_user_record& user) { user.project_accounting = 1; }, 1109635200, ""}),
          options_(std::move(o))
    {
        write_shifts({shift_row(-1, 0, "PLACEHOLDER"), shift_row(2, 8 * 3600, "DAY"),
                      shift_row(2, 17 * 3600, "EVENING"), shift_row(2, 22 * 3600, "NIGHT")});
        if (!options_.images.empty()) write_images(options_.images);
        write_acc("acc_0301", options_.lines);
    }
    const options& opts() const { return options_; }

private:
    options options_;
};

// The record of a job type, user and shift row, or null.
inline const statistics_record* find(const std::vector<statistics_record>& recs, char type, const char* user,
                                     std::int32_t shift_row = 1)
{
    for (const statistics_record& r : recs)
        if (r.type == type && std::strcmp(r.user, user) == 0 && r.shift_row == shift_row) return &r;
    return nullptr;
}

// What a statistics file bills: one text per record (its letter, names, ids,
// shift and every counter exactly), in no order.
inline std::multiset<std::string> billed(const std::vector<statistics_record>& recs)
{
    std::multiset<std::string> out;
    for (const statistics_record& r : recs) {
        std::string s = std::string(1, r.type) + " [" + r.user + "] [" + r.project + "] " + std::to_string(r.uid) +
                        " " + std::to_string(r.gid) + " " + std::to_string(r.shift_row);
        for (float c : r.counters) {
            char n[32];
            std::snprintf(n, sizeof n, " %a", static_cast<double>(c));
            s += n;
        }
        out.insert(s);
    }
    return out;
}

}  // namespace sh
