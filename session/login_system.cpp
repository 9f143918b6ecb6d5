// The privileged calls of the login and switch commands as the installed
// commands make them.
#include "login_system.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "velor/spawn.h"

extern char** environ;

namespace {

// Closes every descriptor from 3 on, in a child about to start a program.
void close_other_descriptors()
{
    if (close_range(3, ~0U, 0) == 0) return;
    const long max = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (max > 0 ? max : 1024); ++fd) close(static_cast<int>(fd));
}

// In a child: become the real user for good; false when any id stays other.
bool become_real_user(uid_t uid, gid_t gid)
{
    if (geteuid() == 0 && setgroups(0, nullptr) != 0) return false;
    if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) return false;
    uid_t r, e, s;
    gid_t rg, eg, sg;
    if (getresuid(&r, &e, &s) != 0 || r != uid || e != uid || s != uid) return false;
    if (getresgid(&rg, &eg, &sg) != 0 || rg != gid || eg != gid || sg != gid) return false;
    return true;
}

}  // namespace

bool login_system::privileged() { return getuid() != geteuid() || getgid() != getegid() || getauxval(AT_SECURE) != 0; }

uid_t login_system::real_uid() { return getuid(); }

gid_t login_system::current_gid() { return getgid(); }

bool login_system::find_passwd(uid_t uid, login_passwd* entry)
{
    errno = 0;
    const passwd* pw = getpwuid(uid);
    if (!pw) return false;
    entry->uid = pw->pw_uid;
    entry->gid = pw->pw_gid;
    entry->name = pw->pw_name ? pw->pw_name : "";
    entry->dir = pw->pw_dir ? pw->pw_dir : "";
    return true;
}

void login_system::prepare_process()
{
    // Standard input, output and error are open already: the command's
    // first step (velor_guard_standard_descriptors) saw to it.
    // Descriptors the caller left open are not handed on, neither to the
    // validation program nor to the shell.
    if (privileged()) close_other_descriptors();
    // Files the command creates belong to the super-user's group, not to
    // the caller's.
    if (geteuid() == 0) setresgid(static_cast<gid_t>(-1), 0, static_cast<gid_t>(-1));
    // Read answers byte by byte so no typed text stays in a stream buffer.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    // Nothing the caller set may steer the run-time libraries of a
    // privileged process.
    if (privileged())
        for (const char* v : {"ICU_DATA", "ICU_TIMEZONE_FILES_DIR", "TZDIR"}) unsetenv(v);
}

int login_system::set_group(gid_t gid) { return setresgid(gid, static_cast<gid_t>(-1), static_cast<gid_t>(-1)); }

int login_system::change_directory(const char* dir) { return chdir(dir); }

int login_system::new_process_group() { return setpgid(0, 0); }

int login_system::init_groups(const char* name, gid_t gid)
{
    if (geteuid() != 0) return 0;  // nothing to change without the rights
    return initgroups(name, gid);
}

int login_system::drop_privileges(uid_t uid)
{
    const gid_t gid = getgid();
    if (setresgid(gid, gid, gid) != 0) return -1;
    if (setresuid(uid, uid, uid) != 0) return -1;
    uid_t r, e, s;
    gid_t rg, eg, sg;
    if (getresuid(&r, &e, &s) != 0 || getresgid(&rg, &eg, &sg) != 0) return -1;
    if (r != uid || e != uid || s != uid || rg != gid || eg != gid || sg != gid) {
        errno = EPERM;
        return -1;
    }
    // The super-user's rights must be gone for good.
    if (uid != 0 && (setresuid(static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1)) == 0 || geteuid() == 0)) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

int login_system::exec_program(const char* path, const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    execve(path, args.data(), environ);
    return -1;
}

void login_system::wait_seconds(unsigned seconds)
{
    std::fflush(stdout);
    std::fflush(stderr);
    sleep(seconds);
}

int login_system::run_validation_program(const char* path, const std::vector<std::string>& argv, const char* password,
                                         int* exit_status)
{
    *exit_status = 127;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    // The password fits the pipe: write it before the child starts, so a
    // program that never reads it cannot stop this process.
    std::string line = password ? password : "";
    line += '\n';
    const ssize_t written = write(pipe_fds[1], line.data(), line.size());
    explicit_bzero(line.data(), line.size());
    close(pipe_fds[1]);
    if (written < 0) {
        close(pipe_fds[0]);
        return -1;
    }

    const uid_t uid = getuid();
    const gid_t gid = getgid();
    char path_var[] = "PATH=/usr/bin:/bin";
    char* env[] = {path_var, nullptr};
    velor_spawn_options options;
    options.path = path;
    options.envp = env;
    options.stdin_fd = pipe_fds[0];
    options.in_child = [uid, gid] {
        close_other_descriptors();
        if (!become_real_user(uid, gid)) return false;
        signal(SIGPIPE, SIG_DFL);
        return true;
    };
    int status = 0;
    const int ran = velor_spawn_wait(argv, options, &status);
    const int saved = errno;
    close(pipe_fds[0]);
    if (ran != 0) {
        errno = saved;
        return -1;
    }
    *exit_status = velor_exit_code(status);
    return 0;
}

int login_system::status_of(const char* path, struct stat* st) { return lstat(path, st); }

login_system& login_real_system()
{
    static login_system real;
    return real;
}
