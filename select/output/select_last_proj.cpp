/*
 * Keeps each user's project choices in a map of lists and answers which one was in force at a
 * given stamp. Additions append to the user's list; look-ups find that list, then scan it from the
 * front. The view-returning functions do the work, and the string-returning ones copy their
 * results.
 */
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
        // If this throws just after the emplace, the user stays in the tree with an empty list.
        it->second.push_back(last_proj_node{std::string(project.substr(0, VELOR_PROJECT_NAME_LEN)),
                                            std::string(stamp.substr(0, VELOR_STAMP_LEN))});
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
    return SELECT_ER_NORMAL;
}

std::string_view select_proj_at(const std::vector<last_proj_node>& list, std::string_view stamp)
{
    std::string_view found;
    for (const last_proj_node& entry : list) {
        // Stamps compare as text and the scan stops at the first later one, so the list must be in
        // ascending order. With choices at 10, 20 and 20, stamp 15 gives the first and stamp 20
        // the last.
        if (std::string_view(entry.stamp) > stamp) break;
        found = entry.project;
    }
    return found;
}

std::string select_search_proj_time(const std::vector<last_proj_node>& list, std::string_view stamp)
{
    return std::string(select_proj_at(list, stamp));
}

const std::vector<last_proj_node>* select_last_proj_list(const last_proj_tree& root, std::string_view username)
{
    const auto it = root.find(username.substr(0, VELOR_USER_NAME_LEN));
    return it == root.end() ? nullptr : &it->second;
}

std::string_view select_last_proj_in(const std::vector<last_proj_node>* list, std::string_view stamp)
{
    // The empty test must precede front().
    if (list == nullptr || list->empty() || list->front().project.empty()) return {};
    return select_proj_at(*list, stamp);
}

std::string_view select_last_proj_at(const last_proj_tree& root, std::string_view username, std::string_view stamp)
{
    return select_last_proj_in(select_last_proj_list(root, username), stamp);
}

std::string select_find_last_proj(const last_proj_tree& root, std::string_view username, std::string_view stamp)
{
    return std::string(select_last_proj_at(root, username, stamp));
}

// Invalidates list pointers kept outside, such as a run user's last_proj.
void select_free_last_proj(last_proj_tree& root) { root.clear(); }
