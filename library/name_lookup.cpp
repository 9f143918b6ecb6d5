// Name look-ups: user, group and terminal tables loaded on first use.
#include "velor/name_lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include "velor/datafile.h"
#include "velor/setup.h"
#include "velor/uaf.h"
#include "velor/vocabulary.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <map>
#include <new>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The first failure to load a table: it stays until the tables are
// forgotten, and a table that failed is not loaded again meanwhile.
status_code load_failure = VELOR_ER_NORMAL;
bool users_failed = false;
bool groups_failed = false;
bool terminals_failed = false;

void failed(bool& table, status_code status)
{
    table = true;
    if (load_failure == VELOR_ER_NORMAL) load_failure = status;
}

struct user_tables {
    std::map<std::int32_t, velor_user_node> by_id;
    std::map<std::string, velor_user_node> by_name;
};

struct group_tables {
    std::map<std::int32_t, velor_group_node> by_id;
    std::map<std::string, velor_group_node> by_name;
};

std::optional<user_tables> users;
std::optional<group_tables> groups;
std::optional<std::map<std::uint32_t, std::string>> terminals;  // by (major << 20 | minor)
velor_project_group_source project_source = velor_setup_project_groups;
std::string device_directory = "/dev";

void load_users()
{
    try {
        user_tables t;
        setpwent();
        errno = 0;
        while (const passwd* pw = getpwent()) {
            velor_user_node n{};
            n.uid = static_cast<std::int32_t>(pw->pw_uid);
            velor_copy_text(n.name, pw->pw_name);
            velor_copy_text(n.shell, pw->pw_shell);
            velor_copy_text(n.full_name, pw->pw_gecos);
            t.by_id.emplace(n.uid, n);
            t.by_name.emplace(n.name, n);
        }
        endpwent();
        users = std::move(t);
    } catch (const std::bad_alloc&) {
        endpwent();
        velor_type_error_message(VELOR_ER_MEMALLOC);
        failed(users_failed, VELOR_ER_MEMALLOC);
    }
}

void add_group(group_tables& t, std::int32_t gid, const char* name)
{
    velor_group_node n{};
    n.gid = gid;
    velor_copy_text(n.name, name);
    t.by_id.emplace(n.gid, n);
    t.by_name.emplace(n.name, n);
}

void load_groups()
{
    try {
        group_tables t;
        if (project_source != nullptr) {
            std::vector<velor_group_node> projects;
            const status_code st = project_source(&projects);
            if (st != VELOR_ER_NORMAL) {
                failed(groups_failed, st);
                return;
            }
            for (const auto& p : projects) add_group(t, p.gid, p.name);
        }
        setgrent();
        while (const group* gr = getgrent()) add_group(t, static_cast<std::int32_t>(gr->gr_gid), gr->gr_name);
        endgrent();
        groups = std::move(t);
    } catch (const std::bad_alloc&) {
        endgrent();
        std::printf("Error in allocating memory for tree structure\n");
        failed(groups_failed, VELOR_ER_MEMALLOC);
    }
}

constexpr std::uint32_t term_key(std::uint32_t major_no, std::uint32_t minor_no) { return (major_no << 20) | minor_no; }

std::string terminal_name(std::string name)
{
    if (name.find("cons") != std::string::npos) name = "console";
    if (name.size() > 35) name.resize(35);
    return name;
}

// The character devices of the device directory (not its subdirectories and
// not symbolic links), in name order so that the first name of a number is
// always the same one.
void load_terminals()
{
    try {
        std::map<std::uint32_t, std::string> t;
        std::map<std::string, std::uint32_t> found;
        if (DIR* dir = opendir(device_directory.c_str())) {
            while (const dirent* de = readdir(dir)) {
                if (de->d_name[0] == '.') continue;
                const std::string path = device_directory + "/" + de->d_name;
                struct stat st;
                if (lstat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
                found.emplace(de->d_name, term_key(major(st.st_rdev), minor(st.st_rdev)));
            }
            closedir(dir);
        }
        for (const auto& [name, key] : found) t.emplace(key, terminal_name(name));
        terminals = std::move(t);
    } catch (const std::bad_alloc&) {
        velor_type_syserr_message(VELOR_ER_MEMALLOC);
        failed(terminals_failed, VELOR_ER_MEMALLOC);
    }
}

// Names of the fixed terminal devices, for a device directory that lacks them.
std::optional<std::string> fixed_terminal(std::uint32_t major_no, std::uint32_t minor_no)
{
    if (major_no == 4 && minor_no < 64) return "tty" + std::to_string(minor_no);
    if (major_no == 4) return "ttyS" + std::to_string(minor_no - 64);
    if (major_no == 5 && minor_no == 0) return std::string("tty");
    if (major_no == 5 && minor_no == 1) return std::string("console");
    return std::nullopt;
}

// The decimal digits of n and a terminating null after the "pts/" of out.
void put_pts_number(std::uint32_t n, char* out)
{
    char digits[10];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    char* p = out + 4;
    while (count > 0) *p++ = digits[--count];
    *p = '\0';
}

}  // namespace

status_code velor_setup_project_groups(std::vector<velor_group_node>* projects)
{
    int fd = -1;
    status_code st = velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_CONFIG);
    if (st != VELOR_ER_NORMAL) return st;  // printed by the opener
    setup_node_record node{};
    velor_copy_text(node.node, "DEFAULT");
    st = velor_read_eq_setup(fd, &node, SETUP_MATCH_NODE);
    close(fd);
    const auto gid_method = node.gid_method;
    // The node record holds the database password in clear: wipe the copy.
    OPENSSL_cleanse(&node, sizeof node);
    if (st != VELOR_ER_NORMAL) {
        return velor_report(st);
    }
    if (gid_method != 2) return VELOR_ER_NORMAL;

    st = velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_UAF);
    if (st != VELOR_ER_NORMAL) return st;
    for (;;) {
        uaf_record rec{};
        st = velor_read_uaf(fd, &rec);
        if (st == VELOR_ER_EOF) break;
        if (st != VELOR_ER_NORMAL) {
            close(fd);
            return velor_report(st);
        }
        if (rec.node[0] == '\0' && rec.user[0] == '\0') {
            velor_group_node g{};
            g.gid = rec.gid;
            velor_copy_text(g.name, rec.project);
            projects->push_back(g);
        }
    }
    close(fd);
    return VELOR_ER_NORMAL;
}

const velor_user_node* velor_lookup_user(std::int32_t uid)
{
    if (!users && !users_failed) load_users();
    if (!users) return nullptr;
    const auto it = users->by_id.find(uid);
    return it == users->by_id.end() ? nullptr : &it->second;
}

const velor_user_node* velor_lookup_user_byname(const char* name)
{
    if (name == nullptr) return nullptr;
    if (!users && !users_failed) load_users();
    if (!users) return nullptr;
    const auto it = users->by_name.find(name);
    return it == users->by_name.end() ? nullptr : &it->second;
}

const velor_group_node* velor_lookup_group(std::int32_t gid)
{
    if (!groups && !groups_failed) load_groups();
    if (!groups) return nullptr;
    const auto it = groups->by_id.find(gid);
    return it == groups->by_id.end() ? nullptr : &it->second;
}

const velor_group_node* velor_lookup_group_byname(const char* name)
{
    if (name == nullptr) return nullptr;
    if (!groups && !groups_failed) load_groups();
    if (!groups) return nullptr;
    const auto it = groups->by_name.find(name);
    return it == groups->by_name.end() ? nullptr : &it->second;
}

const char* velor_lookup_term_name(std::uint32_t device)
{
    if (device == 256) device = 0;
    if (device == 0) return nullptr;
    // Minor in bits 0-7 and 20-31, major in bits 8-19; a 16-bit number is
    // the same form with no high bits.
    const std::uint32_t major_no = (device >> 8) & 0xfff;
    const std::uint32_t minor_no = (device & 0xff) | ((device >> 12) & 0xfff00);
    // The last pseudo-terminal name is kept: a raw file names the same few
    // terminals over and over.
    static std::string computed;
    static std::uint32_t computed_pts = 0;
    if (major_no >= 136 && major_no <= 143) {
        // Written in place: the device changes from one record to the next,
        // and a new string for each would cost more than the rest of the
        // look-up.
        static char pts[16] = "pts/";
        if (computed_pts != device) {
            put_pts_number((major_no - 136) * 256 + minor_no, pts);
            computed_pts = device;
        }
        return pts;
    }
    if (!terminals && !terminals_failed) load_terminals();
    if (!terminals) return nullptr;
    const auto it = terminals->find(term_key(major_no, minor_no));
    if (it != terminals->end()) return it->second.c_str();
    if (const auto fixed = fixed_terminal(major_no, minor_no)) {
        computed = *fixed;
        computed_pts = 0;
        return computed.c_str();
    }
    return nullptr;
}

status_code velor_name_tables_status() { return load_failure; }

void velor_set_project_group_source(velor_project_group_source source)
{
    project_source = source;
    groups.reset();
    groups_failed = false;
    load_failure = VELOR_ER_NORMAL;
}

void velor_set_device_directory(const char* path)
{
    device_directory = (path != nullptr && *path != '\0') ? path : "/dev";
    terminals.reset();
}

void velor_forget_name_tables()
{
    users.reset();
    groups.reset();
    terminals.reset();
    users_failed = groups_failed = terminals_failed = false;
    load_failure = VELOR_ER_NORMAL;
}
