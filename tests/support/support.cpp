/*
 * Gives tests a disposable installation home, ways to run programs and functions in forked
 * children, and helpers that compare or reduce the text they produce. A captured run goes through
 * pipes: the child is forked with its outputs on them, one poll loop collects both until they
 * close, and only then is the child reaped and its end turned into a single number. That order
 * matters, because a child waiting on a full pipe would never exit. Buffered stdio is flushed
 * before the direct forks, or parent and child could both write the same pending text.
 */
#include "support.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/select.h>
#include <unistd.h>

#include "velor/commit_journal.h"
#include "velor/vocabulary.h"

namespace fs = std::filesystem;

namespace vt {

std::string build_home() { return VELOR_TEST_BUILD_HOME; }
std::string build_bin(const std::string& program) { return build_home() + "/bin/" + program; }

temp_home::temp_home(bool with_help)
{
    std::string tmpl = (fs::temp_directory_path() / "velor-home-XXXXXX").string();
    // mkdtemp replaces the six X characters in the string's own buffer, so the name is only final
    // after this call and is copied to path_ afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    for (const char* d :
         {"accounting", "bin", "data", "description", "etc", "examples", "help", "history", "log", "scripts", "super"})
        fs::create_directory(path_ + "/" + d);
    if (with_help && fs::exists(build_home() + "/help"))
        fs::copy(build_home() + "/help", help(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

temp_home::~temp_home()
{
    // With an error_code, remove_all reports a failure there instead of throwing, which in a
    // destructor would terminate the test process.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::map<std::string, std::string> temp_home::env() const
{
    return {{"VELOR_HOME", path_}, {"TZ", "UTC"}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C"}};
}

namespace {

// Serves both outputs in one loop, since reading one to its end first could leave the child
// blocked on the other's full pipe. It takes over the descriptors given and closes them; in_fd is
// -1 when there is no input to send.
void drain(int out_fd, int err_fd, int in_fd, const std::string& input, run_result& r)
{
    size_t written = 0;
    // Closing at once gives a program that reads its standard input an end of file instead of an
    // endless wait.
    if (in_fd >= 0 && input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    char buf[4096];
    // Only the outputs keep the loop going: a program may finish without having read all its
    // input, and the rest is then dropped.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd p[3];
        int n = 0;
        // Closed descriptors are left out of the array, so positions shift; these remember where
        // each one landed. With standard output closed, for example, ie is 0 and not 1.
        int io = -1, ie = -1, ii = -1;
        if (out_fd >= 0) {
            io = n;
            p[n++] = {out_fd, POLLIN, 0};
        }
        if (err_fd >= 0) {
            ie = n;
            p[n++] = {err_fd, POLLIN, 0};
        }
        if (in_fd >= 0) {
            ii = n;
            p[n++] = {in_fd, POLLOUT, 0};
        }
        // Wait as long as the program runs; ctest's timeout bounds a hung one.
        if (poll(p, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event counts, not just POLLIN: when the writers are gone poll may report POLLHUP
        // alone, and the read that then returns 0 is what closes this end.
        if (io >= 0 && p[io].revents) {
            ssize_t k = read(out_fd, buf, sizeof buf);
            if (k <= 0) {
                close(out_fd);
                out_fd = -1;
            } else
                r.out.append(buf, k);
        }
        if (ie >= 0 && p[ie].revents) {
            ssize_t k = read(err_fd, buf, sizeof buf);
            if (k <= 0) {
                close(err_fd);
                err_fd = -1;
            } else
                r.err.append(buf, k);
        }
        if (ii >= 0 && p[ii].revents) {
            ssize_t k = write(in_fd, input.data() + written, input.size() - written);
            // A failed write is tested before the addition, so -1 is never added to the unsigned
            // count. Closing after the last byte is what lets the program see the end of its
            // input.
            if (k <= 0 || (written += k) == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
    if (in_fd >= 0) close(in_fd);
}

// A child that exits with 3 gives 3; one ended by SIGKILL (9) gives 137. The wait is repeated when
// a signal interrupts it.
int wait_status(pid_t pid)
{
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

}  // namespace

pid_t spawn_piped(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, child_pipes* pipes)
{
    int o[2], e[2], i[2];
    if (pipe2(o, O_CLOEXEC) || pipe2(e, O_CLOEXEC) || pipe2(i, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    std::vector<std::string> envs;
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    // Sanitizer runtimes need their options passed on.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = getenv(keep); v && !env.count(keep)) envs.push_back(std::string(keep) + "=" + v);
    // The argument and environment arrays hold pointers into strings owned elsewhere. envs must be
    // complete before envp is filled, as growing the vector could move its strings.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The copies made by dup2 do not carry close-on-exec, so the program keeps just
        // descriptors 0, 1 and 2 of these pipes, while the originals vanish at execve.
        dup2(i[0], 0);
        dup2(o[1], 1);
        dup2(e[1], 2);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; 127 is also what a shell reports for a command it cannot
        // find.
        _exit(127);
    }
    // The parent must give up the child's ends: while it held a write end of an output itself,
    // reading that output would never come to an end.
    close(i[0]);
    close(o[1]);
    close(e[1]);
    pipes->in = i[1];
    pipes->out = o[0];
    pipes->err = e[0];
    return pid;
}

run_result run(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& stdin_text)
{
    child_pipes p;
    const pid_t pid = spawn_piped(program, args, env, &p);
    run_result r;
    // A program may exit before reading its input. With SIGPIPE ignored, the write then fails with
    // an error that ends the feeding, instead of killing the test process. The setting stays in
    // force after the call.
    signal(SIGPIPE, SIG_IGN);
    drain(p.out, p.err, p.in, stdin_text, r);
    r.status = wait_status(pid);
    return r;
}

std::string read_until(int master, const std::string& what)
{
    std::string seen;
    char buf[256];
    // Up to 200 waits of 50 ms each make the ten seconds. The search covers everything seen so
    // far, so text split over two reads is still found.
    for (int i = 0; i < 200 && seen.find(what) == std::string::npos; ++i) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(master, &set);
        timeval tv{0, 50000};
        if (select(master + 1, &set, nullptr, nullptr, &tv) > 0) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<std::size_t>(n));
        }
    }
    return seen;
}

bool core_when_quit_at(const std::string& dir, const std::string& what, const std::function<void()>& in_child,
                       std::string* seen)
{
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return false;
    if (pid == 0) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &unlimited);
        // 90 and 91 are ordinary exits, so a failed chdir or an in_child that returns makes the
        // result false and is not mistaken for a core.
        if (chdir(dir.c_str()) != 0) _exit(90);
        in_child();
        _exit(91);
    }
    const std::string shown = read_until(master, what);
    if (seen) *seen = shown;
    usleep(100000);
    kill(pid, SIGQUIT);
    int status = 0;
    waitpid(pid, &status, 0);
    // The master stays open until the child has been reaped, because closing it hangs up the
    // terminal and could end the child by SIGHUP instead of SIGQUIT.
    close(master);
    return WIFSIGNALED(status) && WCOREDUMP(status);
}

std::string snapshot_differences(const file_snapshot& got, const file_snapshot& want,
                                 const std::set<std::string>& by_length)
{
    // Missing and differing files come first in name order, then those left behind. A file in
    // by_length with other bytes but the same size yields no line.
    std::string out;
    for (const auto& [name, bytes] : want) {
        const auto it = got.find(name);
        if (it == got.end())
            out += name + " missing\n";
        else if (by_length.count(name) ? it->second.size() != bytes.size() : it->second != bytes)
            out += name + " differs (" + std::to_string(it->second.size()) + " bytes, expected " +
                   std::to_string(bytes.size()) + ")\n";
    }
    for (const auto& [name, bytes] : got)
        if (!want.count(name)) out += name + " left behind\n";
    return out;
}

std::ostream& operator<<(std::ostream& os, const run_result& r)
{
    return os << "status " << r.status << "\n--- standard output:\n" << r.out << "\n--- standard error:\n" << r.err;
}

bool full_pipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // Non-blocking mode makes the filling loop stop with an error once the buffer is full, where a
    // blocking write would hang the test itself.
    if (fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) return false;
    const std::string filler(4096, 'x');
    while (write(fds[1], filler.data(), filler.size()) > 0) {}
    // The writes of whoever is given the pipe wait.
    return fcntl(fds[1], F_SETFL, 0) == 0;
}

pid_t start_child(const std::function<int()>& fn)
{
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int rc = fn();
        fflush(nullptr);
        // _exit skips the exit handlers and destructors inherited from the parent, and also
        // stdio's flush, hence the explicit one before it.
        _exit(rc);
    }
    return pid;
}

// A negative pid must not reach waitpid, where -1 means any child and could reap an unrelated one.
int wait_child(pid_t pid) { return pid < 0 ? -1 : wait_status(pid); }

void point_env_at(velor_env_entry entry, const std::string& dir)
{
    if (dir.size() >= VELOR_ENV_MAX) throw std::length_error("directory name too long for the environment table");
    velor_copy_text(velor_env[entry].data(), velor_env[entry].size(), dir);
}

run_result in_child(const std::function<int()>& fn)
{
    // The function pointer overload does the work; the std::function travels as its void pointer.
    // The address stays valid in the child, since fork copies the memory.
    return in_child([](void* p) { return (*static_cast<const std::function<int()>*>(p))(); },
                    const_cast<std::function<int()>*>(&fn));
}

run_result commit_killed_at(const std::string& journal, const std::string& work, const std::string& live,
                            const std::string& name, int n)
{
    return in_child([&] {
        // The child inherits the count of points passed before the fork, so n is made relative to
        // it: with 3 already passed and n = 2, the variable reads "kill:5". It is set in the child
        // alone. A commit that runs to its end gives 0, one that fails gives 1.
        const int passed = velor_commit_points_passed();
        ::setenv("VELOR_COMMIT_FAULT", ("kill:" + std::to_string(passed + n)).c_str(), 1);
        velor_commit commit(journal);
        if (commit.begin() != VELOR_ER_NORMAL) return 1;
        commit.put(work, live, name);
        return commit.run() == VELOR_ER_NORMAL ? 0 : 1;
    });
}

run_result in_child(int (*fn)(void*), void* arg)
{
    int o[2], e[2];
    if (pipe2(o, O_CLOEXEC) || pipe2(e, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(o[1], 1);
        dup2(e[1], 2);
        int rc = fn(arg);
        fflush(nullptr);
        _exit(rc);
    }
    close(o[1]);
    close(e[1]);
    run_result r;
    drain(o[0], e[0], -1, "", r);
    r.status = wait_status(pid);
    return r;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Each line needs its newline to be found, so "a\nb" gives only "a", whereas all_lines_of
    // gives "a" and "b".
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl - from));
    return lines;
}

std::vector<std::string> all_lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        // Without a further newline the length is huge, and substr cuts it to what remains.
        lines.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

std::size_t join_outputs(const std::string& data_dir, const std::string& day, const std::vector<std::string>& names)
{
    std::vector<std::string> lines;
    for (const std::string& n : names) {
        const std::string path = data_dir + "/" + n;
        if (!file_exists(path)) continue;
        const std::vector<std::string> more = lines_of(read_file(path));
        lines.insert(lines.end(), more.begin(), more.end());
        if (::unlink(path.c_str()) != 0) throw std::runtime_error("cannot remove " + path);
    }
    // Stability lets the order of names decide between equal stamps. A line shorter than 14
    // characters is compared by what it has.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string& a, const std::string& b) { return a.compare(0, 14, b, 0, 14) < 0; });
    std::string acc;
    for (const std::string& l : lines) acc += l + "\n";
    write_file(data_dir + "/acc_" + day, acc);
    return lines.size();
}

void join_converter_outputs(const std::string& data_dir, const std::string& day, std::size_t* logins,
                            std::size_t* processes)
{
    const std::string wtmp = data_dir + "/A_wtmpstat.sys";
    const std::string procs = data_dir + "/A_procstat.sys";
    if (!file_exists(wtmp) || !file_exists(procs))
        throw std::runtime_error("cannot remove the converter outputs in " + data_dir);
    *logins = lines_of(read_file(wtmp)).size();
    *processes = lines_of(read_file(procs)).size();
    // This unlinks both files, so the counts have to be taken beforehand. On equal stamps the
    // login lines precede the process lines.
    join_outputs(data_dir, day, {"A_wtmpstat.sys", "A_procstat.sys"});
}

std::map<std::string, double> ac_hours(const std::string& out)
{
    std::map<std::string, double> m;
    for (const std::string& l : lines_of(out)) {
        std::istringstream in(l);
        std::string name;
        double hours = 0;
        // Lines without a name followed by a number are passed over.
        if (in >> name >> hours && name != "total") m[name] = hours;
    }
    return m;
}

std::map<std::string, double> sa_minutes(const std::string& out)
{
    std::map<std::string, double> m;
    for (const std::string& l : lines_of(out)) {
        // The totals line has no name: it begins with blanks.
        if (l.empty() || l[0] == ' ') continue;
        std::istringstream in(l);
        std::string name, word;
        in >> name;
        // Picks the column by its suffix, not its position: "12.34cp" is stored as 12.34. The size
        // test keeps a bare "cp" from reaching stod, which throws on an empty text.
        while (in >> word)
            if (word.size() > 2 && word.compare(word.size() - 2, 2, "cp") == 0)
                m[name] = std::stod(word.substr(0, word.size() - 2));
    }
    return m;
}

// For 1000 the allowance is 0.0005 + 1000 / 16777216, about 0.00056.
double statistics_rounding(float value) { return 0.0005 + std::fabs(static_cast<double>(value)) * 0x1p-24; }

std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so callers that must tell the two
    // apart check file_exists first.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& content)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

bool file_exists(const std::string& path) { return fs::exists(path); }

void forget_established_environment()
{
    for (const char* v : {"VELOR_DATA", "VELOR_ACCDAT", "VELOR_BIN", "VELOR_DESCR", "VELOR_ETC", "VELOR_EXAMPLES",
                          "VELOR_HELP", "VELOR_HISTORY", "VELOR_LOG", "VELOR_SCRIPTS", "VELOR_SUPER", "ZORO_HOME"})
        unsetenv(v);
}

quiet_run run_to_files(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::string& out_file,
                       const std::string& err_file)
{
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars;
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    quiet_run r;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        const int o = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 marks outputs that could not be set up, 127 a program that could not be started.
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, where getrusage would mix in other children
    // already reaped. Linux gives ru_maxrss in kilobytes.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.max_rss_kb = usage.ru_maxrss;
    r.user_s = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
    r.sys_s = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    return r;
}

}  // namespace vt
