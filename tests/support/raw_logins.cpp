/*
 * Builds login records and joins them into the bytes of one wtmp file, making each logout from a
 * copy of its login.
 */
#include "raw_logins.h"

#include <algorithm>
#include <utility>

namespace vt {

rawgen::utmp boot_record(std::int32_t sec, const std::string& kernel)
{
    rawgen::utmp boot;
    boot.type = 2;  // BOOT_TIME
    boot.user = "reboot";
    boot.line = "~";
    boot.id = "~~";
    boot.host = kernel;
    boot.sec = sec;
    return boot;
}

std::string logins_in_time_order(const std::vector<rawgen::utmp>& logins, const std::vector<std::int32_t>& logouts)
{
    std::vector<std::pair<std::int32_t, std::string>> events;
    for (std::size_t i = 0; i < logins.size(); ++i) {
        rawgen::utmp out = logins[i];
        out.type = 8;  // DEAD_PROCESS
        out.user.clear();
        out.host.clear();
        // at() throws std::out_of_range when there are fewer logouts than logins.
        out.sec = logouts.at(i);
        events.emplace_back(logins[i].sec, rawgen::utmp_record(logins[i]));
        events.emplace_back(out.sec, rawgen::utmp_record(out));
    }
    // Stability decides ties: a login and its logout both at second 100 stay in that order, as
    // they were added.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string wtmp;
    for (const auto& e : events) wtmp += e.second;
    return wtmp;
}

}  // namespace vt
