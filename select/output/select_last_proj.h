// Last-project tree: every project choice of the run, per user, in reading
// order, so that a session without a project can be charged to the project
// its user last chose at or before the session's start.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>
#include "velor/status.h"

struct last_proj_node {
    std::string project;  // cut to the width of a project name
    std::string stamp;    // cut to the width of a time stamp
};

// One entry per user name (cut to its width before it is stored or
// compared, so a long name's later choices join its own list); the list
// holds the user's choices in the order they were added.
using last_proj_tree = std::map<std::string, std::vector<last_proj_node>, std::less<>>;

// Adds one choice. Returns SELECT_ER_NORMAL, or VELOR_ER_MEMALLOC (printed)
// when no memory is left; the earlier choices stay. Callers report LPADD.
status_code select_add_last_proj(last_proj_tree& root, std::string_view username, std::string_view project,
                                 std::string_view stamp);

// The project of the user's latest choice at or before stamp; empty when the
// user made none, when the first choice has an empty project, or when even
// the first choice is later than stamp.
std::string select_find_last_proj(const last_proj_tree& root, std::string_view username, std::string_view stamp);

// The time-list search of select_find_last_proj.
std::string select_search_proj_time(const std::vector<last_proj_node>& list, std::string_view stamp);

// The same answers as views into the tree, valid until it next changes: a
// piece's project is copied straight into its field, with no string made
// for every choice the search passes.
std::string_view select_last_proj_at(const last_proj_tree& root, std::string_view username, std::string_view stamp);
std::string_view select_proj_at(const std::vector<last_proj_node>& list, std::string_view stamp);

// The user's list in the tree, or null when the user made no choice yet.
// The list stays where it is while the tree only grows (a choice added to
// it is found through it), so a caller may keep it until the tree is freed.
const std::vector<last_proj_node>* select_last_proj_list(const last_proj_tree& root, std::string_view username);
// select_find_last_proj's answer from the user's list (null: none).
std::string_view select_last_proj_in(const std::vector<last_proj_node>* list, std::string_view stamp);

void select_free_last_proj(last_proj_tree& root);
