// Building and searching the user and project information tables.
#include "up_info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <new>
#include <pwd.h>
#include <string_view>

#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/io.h"
#include "velor/uaf.h"

// The one set of tables that the find functions and the dump read; velor_init_up_info_from()
// refills it.
up_info up_tables;

namespace {

void copy_groups(up_info_groupings& node, const uaf_record& rec)
{
    velor_copy_text(node.description, rec.description);
    velor_copy_text(node.grp1, rec.grp1);
    velor_copy_text(node.grp2, rec.grp2);
    velor_copy_text(node.grp3, rec.grp3);
    velor_copy_text(node.grp4, rec.grp4);
    velor_copy_text(node.grp5, rec.grp5);
    velor_copy_text(node.cost_center, rec.cost_center);
}

// Assigning through the base reference replaces just the grouping fields; name, id and flags of
// the node stay.
void copy_groups_from_default(up_info_groupings& node, const up_info_groupings& def) { node = def; }

// The first node with an id keeps its place in the index.
template <typename N>
void add_to_index(std::map<std::int32_t, N*>& index, std::int32_t id, N* node)
{
    index.try_emplace(id, node);
}

void add_uid(up_info_user* node, up_info& t) { add_to_index(t.uid_index, node->uid, node); }
void velor_add_gid(up_info_project* node, up_info& t) { add_to_index(t.gid_index, node->gid, node); }

void velor_add_user_uaf(const uaf_record& rec, up_info& t, const setup_node_record& setup)
{
    // The first record for a user wins; later ones with the same name are ignored. The uid is not
    // known here: add_passwd() sets it and enters the node in uid_index.
    auto [it, added] = t.user_head.try_emplace(std::string(velor_field_view(rec.user)));
    if (!added) return;
    up_info_user& u = it->second;
    u = up_info_user{};
    velor_copy_text(u.name, rec.user);
    copy_groups(u, rec);
    // Both the installation and the user's own record must turn project accounting on. switch_gid
    // is taken over only in that case.
    if (setup.project_accounting == 1 && rec.project_accounting == 1) {
        u.project_accounting = 1;
        u.switch_gid = rec.switch_gid == 1 ? 1 : 0;
    }
    // Pointers to map nodes stay valid while other nodes are inserted, so default_user and the
    // index may point straight into user_head.
    if (it->first == "DEFAULT") t.default_user = &u;
}

// Works like velor_add_user_uaf(), except that the record brings its own gid, so the project goes
// into gid_index at once.
void velor_add_proj_uaf(const uaf_record& rec, up_info& t)
{
    auto [it, added] = t.proj_head.try_emplace(std::string(velor_field_view(rec.project)));
    if (!added) return;
    up_info_project& p = it->second;
    p = up_info_project{};
    velor_copy_text(p.name, rec.project);
    copy_groups(p, rec);
    p.gid = rec.gid;
    p.switch_gid = rec.switch_gid == 1 ? 1 : 0;
    if (it->first == "DEFAULT") t.default_proj = &p;
    velor_add_gid(&p, t);
}

void add_passwd(const up_passwd_entry& e, up_info& t, const setup_node_record& setup)
{
    // Names are cut to the table's length, so two logins that agree in their first
    // VELOR_USER_NAME_LEN characters share one node.
    const std::string name = e.name.substr(0, VELOR_USER_NAME_LEN);
    auto [it, added] = t.user_head.try_emplace(name);
    up_info_user& u = it->second;
    if (added) {
        u = up_info_user{};
        velor_copy_text(u.name, name);
        // This depends on load_uaf() having run: the DEFAULT record must be in place before logins
        // without a record of their own take over its groupings.
        if (t.default_user) {
            copy_groups_from_default(u, *t.default_user);
            u.project_accounting = t.default_user->project_accounting;
        } else {
            u.project_accounting = setup.project_accounting == 1 ? 1 : 0;
        }
    } else {
        // A login named twice moves to its latest uid; the index keeps
        // each node once.
        const auto old = t.uid_index.find(u.uid);
        // The old entry is erased before u.uid changes, since that is the key it is found by. A
        // login seen with uid 100 and then 200 leaves 100 and is indexed under 200. The pointer
        // comparison protects another user's entry: a node that came from the accounting file may
        // not be indexed yet, and its uid could match someone else's.
        if (old != t.uid_index.end() && old->second == &u) t.uid_index.erase(old);
    }
    velor_copy_text(u.full_name, e.gecos);
    u.uid = e.uid;
    add_uid(&u, t);
}

void velor_add_group(const up_group_entry& e, up_info& t)
{
    const std::string name = e.name.substr(0, VELOR_PROJECT_NAME_LEN);
    auto [it, added] = t.proj_head.try_emplace(name);
    // A project that already has a record keeps the gid and groupings of that record; the system's
    // group entry is ignored. Users differ here, as add_passwd() updates a node it finds.
    if (!added) return;
    up_info_project& p = it->second;
    p = up_info_project{};
    velor_copy_text(p.name, name);
    if (t.default_proj) copy_groups_from_default(p, *t.default_proj);
    p.gid = e.gid;
    velor_add_gid(&p, t);
}

// Fills the tables from the accounting file, in which a record with a project name describes a
// project and one without describes a user. The DEFAULT records are taken even when their kind of
// accounting is off. End of file is success; any other reader status is passed on, with the nodes
// entered so far left in t.
status_code load_uaf(const setup_node_record& setup, up_info& t)
{
    velor_io::unique_fd fd;
    status_code st = velor_open_fd(fd.put(), O_RDONLY, 0, nullptr, VELOR_FID_UAF);
    if (st != VELOR_ER_NORMAL) return st;
    // Read under the reader's lock: a record that A_permit is writing is
    // read whole or not at all, never taken for damage.
    velor_read_lock reading(fd.get(), "A_uaf.sys");
    if ((st = reading.take()) != VELOR_ER_NORMAL) return st;
    uaf_record rec{};
    try {
        while ((st = velor_read_uaf(fd.get(), &rec)) == VELOR_ER_NORMAL) {
            if (rec.node[0] != '\0') continue;  // only the master records count
            if (rec.project[0] != '\0') {
                if (setup.project_accounting == 1 || velor_field_view(rec.project) == "DEFAULT")
                    velor_add_proj_uaf(rec, t);
            } else if (setup.user_accounting == 1 || velor_field_view(rec.user) == "DEFAULT") {
                velor_add_user_uaf(rec, t, setup);
            }
        }
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
    // The reader has named the damage or the failed read.
    return st == VELOR_ER_EOF ? VELOR_ER_NORMAL : st;
}

template <typename N>
void dump_user_line(const N& u)
{
    // The widths pad short text but do not cut long text, so a long name shifts the columns after
    // it.
    std::printf("%-8s  %4d  %-10s  %-10s  %-10s  %-10s\n", u.name, u.uid, u.full_name, u.description, u.grp1, u.grp2);
}

void dump_project_line(const up_info_project& p)
{
    std::printf("%-8s  %4d  %-10s  %-10s  %-10s  %-10s\n", p.name, p.gid, p.description, p.grp1, p.grp2, p.grp3);
}

const char* const USER_HEADING =
    "Username   uid  gecos       Desc        Group 1     Group 2\n"
    "--------   ---  ----------  ----------  ----------  ----------\n";
const char* const PROJECT_HEADING =
    "Project    gid  Desc        Group 1     Group 2     Group 3\n"
    "--------   ---  ----------  ----------  ----------  ----------\n";

}  // namespace

bool velor_system_passwd(std::vector<up_passwd_entry>* entries)
{
    ::setpwent();
    for (;;) {
        // getpwent() returns null both at the end and on failure, and errno is the way to tell
        // them apart, so it is cleared before each call. ENOENT is counted as a plain end.
        errno = 0;
        const passwd* pw = ::getpwent();
        if (!pw) {
            // Saved first, because endpwent() may change errno.
            const int saved = errno;
            ::endpwent();
            return saved == 0 || saved == ENOENT;
        }
        // The name is copied because the next getpwent() call may overwrite its storage. Ids above
        // 2147483647 turn negative in the signed field: 4294967294 becomes -2. Lookups take the
        // same signed type.
        entries->push_back(
            up_passwd_entry{pw->pw_name, static_cast<std::int32_t>(pw->pw_uid), pw->pw_gecos ? pw->pw_gecos : ""});
    }
}

// Follows the same pattern as velor_system_passwd(): errno is cleared before each call and saved
// before endgrent(), and false means that the list is incomplete.
bool velor_system_groups(std::vector<up_group_entry>* entries)
{
    ::setgrent();
    for (;;) {
        errno = 0;
        const group* gr = ::getgrent();
        if (!gr) {
            const int saved = errno;
            ::endgrent();
            return saved == 0 || saved == ENOENT;
        }
        entries->push_back(up_group_entry{gr->gr_name, static_cast<std::int32_t>(gr->gr_gid)});
    }
}

status_code velor_init_up_info_from(const setup_node_record* setup, const up_passwd_source& passwd,
                                    const up_group_source& groups)
{
    // Reset first, so a second call does not mix with old nodes. The tables are then filled in
    // place, because their indexes and default pointers refer to their own map nodes and a copy
    // would still point into the original.
    up_tables = up_info{};
    up_info& t = up_tables;
    // The accounting file goes first: its records take precedence, and its DEFAULT entries supply
    // the groupings for the system's logins and groups added below.
    status_code st = load_uaf(*setup, t);
    if (st != VELOR_ER_NORMAL) return st;

    try {
        if (setup->user_accounting == 1) {
            std::vector<up_passwd_entry> entries;
            // The whole list is gathered before a node is added, so a source that fails halfway
            // adds no users. What load_uaf() entered remains in the tables.
            if (!passwd(&entries)) {
                return velor_report(VELOR_ER_PWERR);
            }
            for (const auto& e : entries) add_passwd(e, t, *setup);
        }
        if (setup->project_accounting == 1) {
            std::vector<up_group_entry> entries;
            if (!groups(&entries)) {
                return velor_report(VELOR_ER_GRERR);
            }
            for (const auto& e : entries) velor_add_group(e, t);
        }
    } catch (const std::bad_alloc&) {
        velor_type_error_message(setup->project_accounting == 1 ? VELOR_ER_GRERR : VELOR_ER_PWERR);
        return velor_report(VELOR_ER_MEMALLOC);
    }
    return VELOR_ER_NORMAL;
}

status_code velor_init_up_info(const setup_node_record* setup)
{
    // The sources are parameters of velor_init_up_info_from(), so the same building steps can run
    // on lists that do not come from the system.
    return velor_init_up_info_from(setup, velor_system_passwd, velor_system_groups);
}

// Enters one login by the rules of add_passwd(), turning an exception for lack of memory into a
// status. Nothing is printed, which leaves the message to the caller.
status_code velor_add_passwd(const up_passwd_entry& entry, up_info* tables, const setup_node_record* setup)
{
    try {
        add_passwd(entry, *tables, *setup);
    } catch (const std::bad_alloc&) {
        return VELOR_ER_MEMALLOC;
    }
    return VELOR_ER_NORMAL;
}

// The node must already carry its uid and must outlive the index entry, which holds just a
// pointer. If the uid is taken, the earlier node stays and the result is still VELOR_ER_NORMAL.
status_code velor_add_uid(up_info_user* node, up_info* tables)
{
    try {
        add_uid(node, *tables);
    } catch (const std::bad_alloc&) {
        return VELOR_ER_MEMALLOC;
    }
    return VELOR_ER_NORMAL;
}

// Stores the copy in tables, which owns it, and gives it the new uid. The copy is not indexed
// here, so a search by uid finds it after velor_add_uid() has entered it. Null means no memory.
up_info_user* velor_copy_up_info_user(const up_info_user& from, std::int32_t uid, up_info* tables)
{
    try {
        tables->user_copies.push_back(from);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    tables->user_copies.back().uid = uid;
    return &tables->user_copies.back();
}

// An unknown name yields the DEFAULT user, so a result does not prove that the name exists. Null
// comes back when there is no DEFAULT either.
const up_info_user* velor_find_up_info_user(const char* name)
{
    const auto it = up_tables.user_head.find(std::string(velor_field_view(name, VELOR_USER_NAME_LEN + 1)));
    return it != up_tables.user_head.end() ? &it->second : up_tables.default_user;
}

const up_info_project* velor_find_up_info_project(const char* name)
{
    const auto it = up_tables.proj_head.find(std::string(velor_field_view(name, VELOR_PROJECT_NAME_LEN + 1)));
    return it != up_tables.proj_head.end() ? &it->second : up_tables.default_proj;
}

// No DEFAULT stands in here: null tells the caller that the uid is not in the index.
const up_info_user* velor_find_up_info_uid(std::int32_t uid)
{
    const auto it = up_tables.uid_index.find(uid);
    return it == up_tables.uid_index.end() ? nullptr : it->second;
}

const up_info_project* velor_find_up_info_gid(std::int32_t gid)
{
    const auto it = up_tables.gid_index.find(gid);
    return it == up_tables.gid_index.end() ? nullptr : it->second;
}

void velor_dump_up_info()
{
    const up_info& t = up_tables;
    std::printf("\nUsers in username order:\n%s", USER_HEADING);
    for (const auto& [name, u] : t.user_head) dump_user_line(u);
    // This list can be shorter than the one by name: it leaves out users without an indexed uid,
    // and of several users with one uid it shows the first entered.
    std::printf("\nUsers in uid order:\n%s", USER_HEADING);
    for (const auto& [uid, u] : t.uid_index) dump_user_line(*u);
    std::printf("\nProjects in project name order:\n%s", PROJECT_HEADING);
    for (const auto& [name, p] : t.proj_head) dump_project_line(p);
    std::printf("\nProjects in project gid order:\n%s", PROJECT_HEADING);
    for (const auto& [gid, p] : t.gid_index) dump_project_line(*p);
    std::printf("\nDEFAULT user\n%s", USER_HEADING);
    // The default pointers are null when the accounting file has no such record; the heading is
    // then printed alone.
    if (t.default_user) dump_user_line(*t.default_user);
    std::printf("\nDEFAULT project\n%s", PROJECT_HEADING);
    if (t.default_proj) dump_project_line(*t.default_proj);
}
