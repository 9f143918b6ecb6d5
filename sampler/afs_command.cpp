// The AFS command run by fork and exec, its output read through a pipe.
#include "afs_command.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "sampler_messages.h"
#include "velor/spawn.h"

namespace {

// An access list is a few lines; anything far beyond that is not an answer.
constexpr std::size_t output_limit = 1 << 20;

// An empty setting counts as unset, and the environment is read anew at each run of the command.
std::string fs_command()
{
    const char* setting = std::getenv("VELOR_AFS_COMMAND");
    return setting != nullptr && *setting != '\0' ? setting : "/usr/afs/bin/fs";
}

// Runs the command with args; true when it exited with status 0, its
// standard output in *output.
bool run_fs(const std::vector<std::string>& args, std::string* output)
{
    std::vector<std::string> argv{fs_command()};
    argv.insert(argv.end(), args.begin(), args.end());

    int pipe_fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of executed programs; a stray copy of the
    // write end would hold off the end of file that the read loop waits for.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return false;
    }
    velor_spawn_options options;
    options.path = argv[0].c_str();
    options.stdin_fd = null_fd;
    options.stdout_fd = pipe_fds[1];
    const pid_t pid = velor_spawn(argv, options);
    close(null_fd);
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return false;
    }
    // The parent's write end must go before the loop, or read would never return 0 even after the
    // command has exited.
    close(pipe_fds[1]);
    output->clear();
    bool complete = true;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        // Tested before the append, so *output never passes 1048576 bytes: with 1048000 held, a
        // read of 4096 would make 1052096 and ends the loop as incomplete.
        if (output->size() + static_cast<std::size_t>(n) > output_limit) {
            complete = false;
            break;
        }
        output->append(buffer, static_cast<std::size_t>(n));
    }
    // Closed before the wait: after an early break a command still writing could block on a full
    // pipe, and the wait would not end.
    close(pipe_fds[0]);
    int status = 0;
    // The child is waited for even when the output is incomplete, so that it is reaped.
    if (velor_wait_child(pid, &status) != 0) return false;
    return complete && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Output without a newline is taken whole, since find then gives npos; empty output gives an empty
// line and still NORMAL.
status_code storage_afs_whereis(const std::string& path, std::string* first_line)
{
    std::string output;
    if (!run_fs({"whereis", "-path", path}, &output)) return SAMPLER_ER_AFSCMDERR;
    *first_line = output.substr(0, output.find('\n'));
    return SAMPLER_ER_NORMAL;
}

// Entries are appended to *acl, which is not cleared first, and those read before a SCANFERR stay
// in it. "Normal rights:" followed by "  ann rl" adds {"ann", "rl"} to normal.
status_code storage_afs_parse_acl(const std::string& output, storage_acl* acl)
{
    enum { none, normal, negative } section = none;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        // An unindented line is a heading; one that is neither known heading ends the section, and
        // the indented lines below it are dropped, though they still need two words.
        if (line[0] != ' ' && line[0] != '\t') {
            if (line.rfind("Normal rights:", 0) == 0)
                section = normal;
            else if (line.rfind("Negative rights:", 0) == 0)
                section = negative;
            else
                section = none;
            continue;
        }
        std::istringstream words(line);
        storage_acl_entry entry;
        if (!(words >> entry.first >> entry.second)) return SAMPLER_ER_SCANFERR;
        if (section == normal) {
            // A substring test, so a longer name containing this one also counts. Returning here
            // leaves the negative section unread.
            if (entry.first.find("system:administrators") != std::string::npos) {
                acl->administrators = true;
                return SAMPLER_ER_NORMAL;
            }
            acl->normal.push_back(std::move(entry));
        } else if (section == negative) {
            acl->negative.push_back(std::move(entry));
        }
    }
    return SAMPLER_ER_NORMAL;
}

status_code storage_afs_listacl(const std::string& path, storage_acl* acl)
{
    std::string output;
    if (!run_fs({"listacl", "-path", path}, &output)) return SAMPLER_ER_AFSCMDERR;
    return storage_afs_parse_acl(output, acl);
}

// The negative flag covers the whole call, so normal and negative entries need separate calls.
status_code storage_afs_setacl(const std::string& path, const std::vector<storage_acl_entry>& entries, bool negative,
                               bool clear)
{
    std::vector<std::string> args = {"setacl", "-dir", path, "-acl"};
    for (const auto& [name, rights] : entries) {
        args.push_back(name);
        args.push_back(rights);
    }
    if (negative) args.push_back("-negative");
    if (clear) args.push_back("-clear");
    std::string output;
    return run_fs(args, &output) ? SAMPLER_ER_NORMAL : SAMPLER_ER_AFSCMDERR;
}
