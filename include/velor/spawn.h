// Starting another program without a command interpreter: fork, exec with an
// argument vector, wait for it.
//
// Rules:
// - standard output and standard error are flushed before the fork, so that
//   nothing buffered is written twice or lost at the exec;
// - no part of the command passes through a shell: argv[0] is the program
//   (searched in PATH when it holds no "/" and no path is given);
// - a child that cannot set itself up or exec ends with status 127;
// - waiting continues across interrupted calls.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct velor_spawn_options {
    const char* path = nullptr;      // the program file; null: argv[0]
    char* const* envp = nullptr;     // the child's environment; null: this process's
    int stdin_fd = -1;               // made the child's standard input when >= 0
    int stdout_fd = -1;              // made the child's standard output when >= 0
    std::function<bool()> in_child;  // run in the child just before the exec; false ends it with 127
};

// Starts argv (at least one word). The child's pid, or -1 with errno set
// when it could not be started.
pid_t velor_spawn(const std::vector<std::string>& argv, const velor_spawn_options& options = {});

// Waits for child pid. 0 with *wait_status as waitpid gives it, or -1 with
// errno set.
int velor_wait_child(pid_t pid, int* wait_status);

// velor_spawn, then velor_wait_child. -1 with errno set when either fails.
int velor_spawn_wait(const std::vector<std::string>& argv, const velor_spawn_options& options, int* wait_status);

// The exit code a shell would show for a wait status: the exit status, or
// 128 + the signal number for a child killed by a signal.
int velor_exit_code(int wait_status);
