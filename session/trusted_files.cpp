/*
 * Decides whether files and directories may be used by a command that runs with raised rights,
 * from their owner, their write permissions and those of the directories above them. The status
 * test is the common base: the directory walk applies it to each level, and the file, program and
 * installation checks combine both. The installation check has to run first, because it stores the
 * resolved data directory in velor_env. Data files are judged once more through their open
 * descriptor.
 */
#include "trusted_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>
#include "authorize_shared.h"
#include "velor/env.h"
#include "velor/io.h"
#include "velor/vocabulary.h"

namespace {

bool trusted_owner(login_system& sys, uid_t uid) { return uid == 0 || uid == sys.trusted_owner(); }
bool trusted_group(login_system& sys, gid_t gid) { return gid == 0 || gid == sys.trusted_group(); }

// Works on the text alone: "/a/b" gives "/a" and "/a" gives "/". A bare name gives ".", which
// login_trusted_directory refuses because it is not absolute.
std::string parent_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

// The sticky exception covers ancestors only: a directory with mode 01777 passes above the target
// but fails as the target itself. Mode 0664 passes only with group 0 or the trusted group.
bool login_trusted_status(login_system& sys, const struct stat& st, bool ancestor)
{
    if (!trusted_owner(sys, st.st_uid)) return false;
    const bool sticky = ancestor && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
    if ((st.st_mode & S_IWOTH) && !sticky) return false;
    if ((st.st_mode & S_IWGRP) && !sticky && !trusted_group(sys, st.st_gid)) return false;
    return true;
}

bool login_trusted_directory(login_system& sys, const char* dir)
{
    if (!dir || dir[0] != '/') return false;
    std::vector<std::string> parts;
    const std::string_view path(dir);
    // Empty parts are dropped, so "/a//b/" yields "a" and "b".
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t slash = path.find('/', i);
        const std::size_t stop = slash == std::string_view::npos ? path.size() : slash;
        if (stop > i) parts.emplace_back(path.substr(i, stop - i));
        i = stop + 1;
    }
    std::string prefix = "/";
    // Runs once more than there are parts, starting at the root: "/a/b" is checked as "/", "/a"
    // and "/a/b". Only the last round judges the directory as the target rather than as an
    // ancestor.
    for (std::size_t i = 0;; ++i) {
        struct stat st {};
        if (sys.status_of(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        const bool last = i == parts.size();
        if (!login_trusted_status(sys, st, !last)) return false;
        if (last) return true;
        if (prefix.back() != '/') prefix += '/';
        prefix += parts[i];
    }
}

status_code login_trust_file(login_system& sys, const char* path, status_code refuse)
{
    // A missing file still passes when its directory does, since an opener may create it there.
    struct stat st {};
    if (sys.status_of(path, &st) != 0) {
        // A missing file is reported by whoever opens it.
        if (errno == ENOENT) return login_trusted_directory(sys, parent_of(path).c_str()) ? VELOR_ER_NORMAL : refuse;
        return velor_report(refuse, path);
    }
    if (!S_ISREG(st.st_mode) || !login_trusted_status(sys, st, false) ||
        !login_trusted_directory(sys, parent_of(path).c_str())) {
        return velor_report(refuse, path);
    }
    return VELOR_ER_NORMAL;
}

status_code login_trust_installation(login_system& sys, status_code refuse)
{
    if (!std::getenv("VELOR_HOME")) {
        // The home came from the configuration file.
        char resolved[PATH_MAX];
        const char* config = velor_config_path();
        struct stat st {};
        // The path as named must not be a link, and the path it resolves to must pass the file
        // check.
        if (!realpath(config, resolved) || sys.status_of(config, &st) != 0 || S_ISLNK(st.st_mode) ||
            login_trust_file(sys, resolved, refuse) != VELOR_ER_NORMAL) {
            return velor_report(refuse, config);
        }
    }
    const char* data = velor_env[VELOR_ENV_DATA].data();
    char resolved[PATH_MAX];
    // The length is tested before the copy, so an overlong path is refused instead of being
    // squeezed into the fixed-size entry.
    if (!realpath(data, resolved) || std::strlen(resolved) > VELOR_ENV_MAX || !login_trusted_directory(sys, resolved)) {
        return velor_report(refuse, data);
    }
    velor_copy_text(velor_env[VELOR_ENV_DATA].data(), velor_env[VELOR_ENV_DATA].size(), resolved);
    return VELOR_ER_NORMAL;
}

status_code login_open_data_file(login_system& sys, int* fd, int flags, mode_t mode, data_file_id id,
                                 status_code refuse)
{
    // The guard owns the descriptor until every check has passed, and *fd is set only on success.
    // Using fstat on the open descriptor judges the very file that will be read or written, even
    // if the name has since been pointed elsewhere.
    velor_io::unique_fd opened;
    const status_code st = velor_open_fd(opened.put(), flags | O_NOFOLLOW | O_CLOEXEC, mode, nullptr, id);
    if (st != VELOR_ER_NORMAL) return st;
    struct stat info {};
    const char* name = velor_fd_file_name(id);
    if (fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode) || !login_trusted_status(sys, info, false)) {
        opened.reset();
        return velor_report(refuse, name ? name : "");
    }
    *fd = opened.release();
    return VELOR_ER_NORMAL;
}

// Links in path are allowed because the checks run on the resolved path, which is also what the
// caller must start. *resolved_path is left alone on failure.
bool login_trusted_program(login_system& sys, const char* path, std::string* resolved_path)
{
    if (!path || path[0] != '/') return false;
    char resolved[PATH_MAX];
    if (!realpath(path, resolved)) return false;
    struct stat st {};
    if (sys.status_of(resolved, &st) != 0 || !S_ISREG(st.st_mode) || !login_trusted_status(sys, st, false))
        return false;
    if (!login_trusted_directory(sys, parent_of(resolved).c_str())) return false;
    *resolved_path = resolved;
    return true;
}

status_code login_read_default_setup(login_system& sys, status_code refuse, setup_node_record* setup)
{
    const std::string path = velor_data_path("A_config.sys");
    const status_code st = login_trust_file(sys, path.c_str(), refuse);
    if (st != VELOR_ER_NORMAL) return st;
    // The node name is the search key, so it must be filled in before the look-up.
    velor_copy_text(setup->node, "DEFAULT");
    return velor_get_setup(setup, SETUP_MATCH_NODE);
}
