/*
 * Turns user, group and terminal ids into names: each format function asks the matching function
 * of the table it is given and puts "UNKNOWN" in place of a failed look-up. The host table wraps
 * the velor look-ups, whose null result becomes false with the caller's string left untouched.
 */
#include "convert_lookups.h"

#include "velor/name_lookup.h"

namespace {

bool host_user(std::int32_t uid, std::string* name)
{
    const velor_user_node* n = velor_lookup_user(uid);
    if (!n) return false;
    *name = n->name;
    return true;
}

bool host_group(std::int32_t gid, std::string* name)
{
    const velor_group_node* n = velor_lookup_group(gid);
    if (!n) return false;
    *name = n->name;
    return true;
}

bool host_terminal(std::uint32_t device, std::string* name)
{
    const char* n = velor_lookup_term_name(device);
    if (!n) return false;
    *name = n;
    return true;
}

// The user and group functions share one signature, so swapping them here would still compile.
constexpr format_name_lookups host_lookups{host_user, host_group, host_terminal};

}  // namespace

const format_name_lookups& format_host_lookups() { return host_lookups; }

std::string format_user_name(const format_name_lookups& names, std::int32_t uid)
{
    std::string n;
    if (!names.user(uid, &n)) n = "UNKNOWN";
    return n;
}

std::string format_group_name(const format_name_lookups& names, std::int32_t gid)
{
    std::string n;
    if (!names.group(gid, &n)) n = "UNKNOWN";
    return n;
}

std::string format_terminal_name(const format_name_lookups& names, std::uint32_t device)
{
    std::string n;
    if (!names.terminal(device, &n)) n = "UNKNOWN";
    return n;
}
