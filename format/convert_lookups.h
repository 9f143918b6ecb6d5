// The name look-ups the activity and database converters use, behind a
// small table so that the conversions can be exercised with fixed names.
#pragma once

#include <cstdint>
#include <string>

struct format_name_lookups {
    // Each stores the name and returns true when the id is known.
    bool (*user)(std::int32_t uid, std::string* name);
    bool (*group)(std::int32_t gid, std::string* name);
    bool (*terminal)(std::uint32_t device, std::string* name);
};

// The host's look-ups (password and group databases, projects of the
// authorization file, terminal devices).
const format_name_lookups& format_host_lookups();

// The name found, or "UNKNOWN".
std::string format_user_name(const format_name_lookups& names, std::int32_t uid);
std::string format_group_name(const format_name_lookups& names, std::int32_t gid);
std::string format_terminal_name(const format_name_lookups& names, std::uint32_t device);
