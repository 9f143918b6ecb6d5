// Starting other programs: fork, exec with an argument vector, wait.
#include "velor/spawn.h"

#include <cerrno>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

pid_t velor_spawn(const std::vector<std::string>& argv, const velor_spawn_options& options)
{
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    // Built before the fork: the child only calls what is safe there.
    std::vector<char*> args;
    // The vector holds pointers into the strings of argv, so argv must stay unchanged until the
    // fork; the child then has its own copy.
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const char* program = options.path ? options.path : args[0];

    // Flushing first puts pending output ahead of the child's and leaves none of it in the child's
    // copy of the buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid != 0) return pid;  // the parent, or -1 with errno

    if (options.stdin_fd >= 0 && dup2(options.stdin_fd, STDIN_FILENO) < 0) _exit(127);
    if (options.stdout_fd >= 0 && dup2(options.stdout_fd, STDOUT_FILENO) < 0) _exit(127);
    if (options.in_child && !options.in_child()) _exit(127);
    // Only execvp searches PATH. With envp set and no path, args[0] must itself be a usable path.
    if (options.envp)
        execve(program, args.data(), options.envp);
    else if (options.path)
        execv(program, args.data());
    else
        execvp(program, args.data());
    _exit(127);
}

// A signal may interrupt waitpid before the child ends, so EINTR repeats the wait; other errors
// return -1 and leave *wait_status alone.
int velor_wait_child(pid_t pid, int* wait_status)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (wait_status) *wait_status = status;
    return 0;
}

int velor_spawn_wait(const std::vector<std::string>& argv, const velor_spawn_options& options, int* wait_status)
{
    const pid_t pid = velor_spawn(argv, options);
    if (pid < 0) return -1;
    return velor_wait_child(pid, wait_status);
}

// Follows the shell's convention: a child killed by signal 9 gives 137.
int velor_exit_code(int wait_status)
{
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 127;
}
