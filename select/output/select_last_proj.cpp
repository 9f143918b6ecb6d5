#include "select_last_proj.h"

#include <new>
#include "select_messages.h"
#include "select_output_state.h"
#include "select_run_context.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

status_code select_add_last_proj(last_proj_tree& root, std::string_view username, std::string_view project,
                                 std::string_view stamp)
{
    try {
        const std::string_view key = username.substr(0, VELOR_USER_NAME_LEN);
        auto it = root.find(key);
        if (it == root.end()) it = root.emplace(std::string(key), std::vector<last_proj_node>{}).first;
        it->second.push_back(last_proj_node{std::string(project.substr(0, VELOR_PROJECT_NAME_LEN)),
                                            std::string(stamp.substr(0, VELOR_STAMP_LEN))});
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
    return SELECT_ER_NORMAL;
}

std::string select_search_proj_time(const std::vector<last_proj_node>& list, std::string_view stamp)
{
    std::string found;
    for (const last_proj_node& entry : list) {
        if (std::string_view(entry.stamp) > stamp) break;
        found = entry.project;
    }
    return found;
}

std::string select_find_last_proj(const last_proj_tree& root, std::string_view username, std::string_view stamp)
{
    const auto it = root.find(username.substr(0, VELOR_USER_NAME_LEN));
    if (it == root.end() || it->second.empty() || it->second.front().project.empty()) return {};
    return select_search_proj_time(it->second, stamp);
}

void select_free_last_proj(last_proj_tree& root) { root.clear(); }
