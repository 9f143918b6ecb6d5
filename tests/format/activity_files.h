// Activity files for the converter's tests: project logins in this
// system's own record layout, one second apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include "velor/activity.h"
#include "velor/vocabulary.h"

inline std::string login_activity_file(std::size_t records, std::uint32_t first_second)
{
    std::string s;
    for (std::size_t i = 0; i < records; ++i) {
        activity_record r{};
        r.activity_type = VELOR_ACT_LOGIN;
        velor_copy_text(r.project, "P1");
        r.line_speed = 9600;
        r.connection_type = 1;
        r.activity_time = static_cast<std::int32_t>(first_second + i);
        unsigned char b[VELOR_ACTIVITY_LEN];
        velor_pack_activity(r, b);
        s.append(reinterpret_cast<const char*>(b), sizeof b);
    }
    return s;
}
