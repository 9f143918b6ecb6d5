// Name look-ups shared by the converter and the storage sampler: user name
// by user id, group name by group id, terminal name by device number, and
// the look-ups by name. Each table is loaded on its first use and kept for
// the process; the first entry with a key wins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "velor/status.h"
#include "velor/vocabulary.h"

struct velor_user_node {
    std::int32_t uid;
    user_name_field name;
    path_name_field shell;                   // login shell
    velor_field<VELOR_GECOS_LEN> full_name;  // the password entry's gecos field
};

struct velor_group_node {
    std::int32_t gid;
    group_name_field name;
};

// The entry, or none. A table that cannot be loaded (an allocation
// failure, a failed read of the DEFAULT node record or of the authorization
// file) is printed once and gives none for every key; the failure is then
// velor_name_tables_status(), which a caller checks before it commits what
// it wrote with the names.
const velor_user_node* velor_lookup_user(std::int32_t uid);
const velor_user_node* velor_lookup_user_byname(const char* name);
const velor_group_node* velor_lookup_group(std::int32_t gid);
const velor_group_node* velor_lookup_group_byname(const char* name);

// The terminal name of a device number, or none. Both the 16-bit form of the
// accounting record ((major << 8) | minor) and the 32-bit form of a device
// number are understood. Pseudo-terminals are named from their numbers; other
// terminals from the character devices of the device directory.
const char* velor_lookup_term_name(std::uint32_t device);

// The master projects (gid and project name) entered into the group tables
// before the group database. A source returns VELOR_ER_NORMAL, or a failure
// status (the group tables' load then fails with it).
using velor_project_group_source = status_code (*)(std::vector<velor_group_node>* projects);
// The source used unless another is set: reads the DEFAULT node record of
// the setup file and, when its gid method is 2, every master project record
// (node and user empty) of the authorization file. Failures are printed.
status_code velor_setup_project_groups(std::vector<velor_group_node>* projects);
// Sets the source (null: no projects) and forgets the group tables.
void velor_set_project_group_source(velor_project_group_source source);

// The directory whose character devices name the terminals ("/dev"); for
// tests and for hosts that keep their devices elsewhere. Takes effect when
// the terminal table is next loaded.
void velor_set_device_directory(const char* path);

// VELOR_ER_NORMAL, or the status of the first table that failed to load
// since the tables were last forgotten (or the project source last set).
status_code velor_name_tables_status();

// Forgets every loaded table, so that the next look-up loads it again.
void velor_forget_name_tables();
