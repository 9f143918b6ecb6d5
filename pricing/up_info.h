// The user and project information tables: who the users and projects are,
// built once from the master records of the authorization file and, as the
// node's accounting switches say, from the password and group databases.
// They give the grouping fields of a user or project name (unknown names
// get the DEFAULT entry) and the user of a uid, the project of a gid.
//
// Ids are kept whole (32 bits): Linux hands out ids of 65534 and of 100000
// and more, which a 16-bit key would send to another user.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "velor/setup.h"
#include "velor/status.h"
#include "velor/vocabulary.h"

// The grouping fields a user and a project both have.
struct up_info_groupings {
    description_field description;
    grouping_name_field grp1;
    grouping_name_field grp2;
    grouping_name_field grp3;
    grouping_name_field grp4;
    grouping_name_field grp5;
    cost_center_field cost_center;
};

struct up_info_user : up_info_groupings {
    user_name_field name;
    std::int16_t project_accounting;
    std::int16_t switch_gid;
    std::int32_t uid;           // 0 until a password entry names the user
    full_name_field full_name;  // the password entry's gecos field, cut to its width
};

struct up_info_project : up_info_groupings {
    project_name_field name;
    std::int16_t switch_gid;
    std::int32_t gid;
};

// Name trees own the nodes; the id indexes and the defaults point into them.
// A name or id already present keeps its first node.
struct up_info {
    std::map<std::string, up_info_user> user_head;
    std::map<std::string, up_info_project> proj_head;
    std::map<std::int32_t, up_info_user*> uid_index;
    std::map<std::int32_t, up_info_project*> gid_index;
    up_info_user* default_user = nullptr;
    up_info_project* default_proj = nullptr;
    // Entries made outside the name tree (a user's entry carrying another
    // uid, for storage found under that uid); owned here.
    std::deque<up_info_user> user_copies;
};

// The process's tables, as the last build left them.
extern up_info up_tables;

// One entry of the password or the group database.
struct up_passwd_entry {
    std::string name;
    std::int32_t uid;
    std::string gecos;
};
struct up_group_entry {
    std::string name;
    std::int32_t gid;
};

// The system databases, read whole: false when reading failed.
using up_passwd_source = std::function<bool(std::vector<up_passwd_entry>*)>;
using up_group_source = std::function<bool(std::vector<up_group_entry>*)>;
bool velor_system_passwd(std::vector<up_passwd_entry>* entries);
bool velor_system_groups(std::vector<up_group_entry>* entries);

// Builds the tables afresh from "A_uaf.sys" (file id 15) and the system
// databases, as the setup record's user_accounting and project_accounting
// switches say. VELOR_ER_NORMAL, the open's status, a read status (printed
// in the system-error form with "A_uaf.sys"), VELOR_ER_MEMALLOC, or after
// VELOR_ER_PWERR / VELOR_ER_GRERR (printed) the failure's own status.
status_code velor_init_up_info(const setup_node_record* setup);
status_code velor_init_up_info_from(const setup_node_record* setup, const up_passwd_source& passwd,
                                    const up_group_source& groups);

// The entry of a name, else the DEFAULT entry of its kind, else null (tables
// without a DEFAULT record: the caller reports NODEFUSR or NODEFPROJ).
const up_info_user* velor_find_up_info_user(const char* name);
const up_info_project* velor_find_up_info_project(const char* name);
// The entry of an id, or null.
const up_info_user* velor_find_up_info_uid(std::int32_t uid);
const up_info_project* velor_find_up_info_gid(std::int32_t gid);

// Builders, for the users of the tables that add to them after the build:
// a password entry (a new name takes the DEFAULT user's grouping fields, an
// existing one its uid and full name), a user node into the uid index (an
// id already there keeps its node), and a copy of a user entry that carries
// another uid (held by the tables, in no index). VELOR_ER_NORMAL or
// VELOR_ER_MEMALLOC (not printed); the copy is null when memory ran out.
status_code velor_add_passwd(const up_passwd_entry& entry, up_info* tables, const setup_node_record* setup);
status_code velor_add_uid(up_info_user* node, up_info* tables);
up_info_user* velor_copy_up_info_user(const up_info_user& from, std::int32_t uid, up_info* tables);

// Prints the tables on standard output (a diagnostic).
void velor_dump_up_info();
