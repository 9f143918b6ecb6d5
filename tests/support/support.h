// Test support: a temporary installation home, a runner for the programs of
// the build home, and small file helpers.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>
#include "velor/env.h"

namespace vt {

// The installation home laid out by the build (bin/, help/).
std::string build_home();
std::string build_bin(const std::string& program);  // build_home()/bin/program

// A temporary installation home with every directory of the environment
// table; help/ holds the build's bundle and help files unless with_help is false.
// Removed with its contents when it goes out of scope.
class temp_home {
public:
    explicit temp_home(bool with_help = true);
    ~temp_home();
    temp_home(const temp_home&) = delete;
    temp_home& operator=(const temp_home&) = delete;

    const std::string& path() const { return path_; }
    std::string data() const { return path_ + "/data"; }
    std::string help() const { return path_ + "/help"; }
    std::string file(const std::string& rel) const { return path_ + "/" + rel; }
    // Environment for a program run against this home: VELOR_HOME, TZ=UTC, PATH.
    std::map<std::string, std::string> env() const;

private:
    std::string path_;
};

struct run_result {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// The whole of a run for a failure message: its status and both outputs
// (EXPECT_EQ(r.status, 1) << r).
std::ostream& operator<<(std::ostream& os, const run_result& r);

// What the descriptor (a terminal's master side, say) gives until what has
// been seen, or about ten seconds have passed, or it ends.
std::string read_until(int master, const std::string& what);

// Runs in_child on a terminal of its own, in dir, with no limit on the size
// of a core: in_child asks at a prompt (and then execs a program, or ends
// the process itself). Once what shows on the terminal, the process is
// ended with SIGQUIT; true when it left a core. *seen, when given, gets
// what the terminal showed.
bool core_when_quit_at(const std::string& dir, const std::string& what, const std::function<void()>& in_child,
                       std::string* seen = nullptr);

// Starts program with args in the clean environment env (the sanitizers'
// options passed on), its standard input, output and error on pipes whose
// other ends (close-on-exec) go to *pipes, the caller's to close.
struct child_pipes {
    int in = -1;
    int out = -1;
    int err = -1;
};
pid_t spawn_piped(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, child_pipes* pipes);

// Runs program (a path) with args, a clean environment env and stdin_text
// on its standard input; captures standard output and standard error.
run_result run(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& stdin_text = "");

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

// The files of a directory by name, with their bytes; and what got has
// that want has not, lacks or holds otherwise, a line per file ("" when they
// agree). Files named in by_length are compared by their length alone
// (their bytes hold a clock's time).
using file_snapshot = std::map<std::string, std::string>;
std::string snapshot_differences(const file_snapshot& got, const file_snapshot& want,
                                 const std::set<std::string>& by_length = {});

// The whole lines of text, without their newlines (a last line without
// one is left out).
std::vector<std::string> lines_of(const std::string& text);

// The lines of text without their newlines, a last line without one
// kept.
std::vector<std::string> all_lines_of(const std::string& text);

// Joins the converter's outputs named (files of data_dir; those that do not
// exist are passed over) into one "acc_<day>" file ordered by the lines'
// time stamps (their first 14 characters, equal stamps keeping their
// order) and removes them. Gives the number of lines joined.
std::size_t join_outputs(const std::string& data_dir, const std::string& day, const std::vector<std::string>& names);

// Joins the converter's login and process outputs in data_dir
// ("A_wtmpstat.sys", "A_procstat.sys") into one "acc_<day>" file ordered by
// the lines' time stamps (their first 14 characters, equal stamps keeping
// their order) and removes the two, as the selection wants its input. Gives
// the number of lines each output held.
void join_converter_outputs(const std::string& data_dir, const std::string& day, std::size_t* logins,
                            std::size_t* processes);

// `ac -p`'s report: a line per user, "NAME  HOURS", and a total line;
// the hours by user.
std::map<std::string, double> ac_hours(const std::string& out);

// `sa -m`'s report: a line per user, "NAME  COUNT  N.NNre  N.NNcp ...";
// the cp column (user and system processor time, minutes) by user, the
// totals line (it has no name) left out.
std::map<std::string, double> sa_minutes(const std::string& out);

// How far a value of a statistics record may be from the exact figure: it
// is a four-byte float (within half its last bit, 2^-24 of the value)
// written with three decimals (within 0.0005 more).
double statistics_rounding(float value);

// Forgets the directories an earlier establishment in this process
// exported (VELOR_DATA and the others), so the next home starts afresh.
void forget_established_environment();

// Runs fn in a forked child with its standard error and output captured;
// the child exits with fn's return value.
run_result in_child(int (*fn)(void*), void* arg);
run_result in_child(const std::function<int()>& fn);

// A commit through journal that puts work in place of live (name: its
// name in messages), run in a child killed by SIGKILL at the n-th commit
// point the child passes: the child's end (128 + SIGKILL when the fault
// struck).
run_result commit_killed_at(const std::string& journal, const std::string& work, const std::string& live,
                            const std::string& name, int n);

// Starts fn in a forked child that shares this process's outputs and exits
// with fn's return value; -1 when fork fails. wait_child waits for it
// (interrupted waits continued): its exit status, 128 + signal, or -1.
pid_t start_child(const std::function<int()>& fn);
int wait_child(pid_t pid);

// A pipe (both ends close-on-exec) whose buffer is full: a program given
// fds[1] as an output waits at its first write there until the test reads
// fds[0]. False when it cannot be made.
bool full_pipe(int fds[2]);

// A long run of a program with its standard output and error in files (the
// test runner gives up on a program that stays silent for half a minute).
// Forked, so the child's peak memory is the program's own.
struct quiet_run {
    int status = -1;  // exit status, 128 + signal number, or -1
    long max_rss_kb = 0;
    double user_s = 0;
    double sys_s = 0;
};
quiet_run run_to_files(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::string& out_file,
                       const std::string& err_file);

// Points an entry of the library's environment table (the data directory,
// the help directory, ...) at dir in this process; dir must fit the entry.
void point_env_at(velor_env_entry entry, const std::string& dir);
inline void point_data_at(const std::string& dir) { point_env_at(VELOR_ENV_DATA, dir); }

}  // namespace vt
