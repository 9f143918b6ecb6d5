// A selection run does all of its work or changes nothing, and its exit
// status says which: damaged inputs, a size limit that makes writes fail,
// and signals at any moment of a long run leave the statistics, audit and
// capacity files byte for byte as they were, or as a whole run makes them
// (after a kill, once its commit is settled as the next run settles it).
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "select_home.h"
#include "support.h"
#include "velor/commit_journal.h"
#include "velor/uaf.h"

namespace {

namespace fs = std::filesystem;

// The files a run writes, each with its bytes, or absent / a directory.
using snapshot = std::map<std::string, std::optional<std::string>>;

snapshot take(const sh::select_home& h)
{
    snapshot s;
    for (const char* name : {"A_stat.sys", "A_audit.dat", "A_cap.sys", "A_cap.tmp"}) {
        const std::string path = h.data(name);
        if (fs::is_directory(path))
            s[name] = "<directory>";
        else if (vt::file_exists(path))
            s[name] = vt::read_file(path);
        else
            s[name] = std::nullopt;
    }
    return s;
}

// What differs, for a failure message.
std::string differences(const snapshot& got, const snapshot& want)
{
    std::string out;
    for (const auto& [name, bytes] : want)
        if (got.at(name) != bytes)
            out += name + " differs (" + std::to_string(got.at(name) ? got.at(name)->size() : 0) + " bytes, expected " +
                   std::to_string(bytes ? bytes->size() : 0) + ")\n";
    return out;
}

const std::vector<std::string> every_output = {"select", "/audit", "/capacity", "/since=01-Mar-2005",
                                               "/before=02-Mar-2005"};

// A home with one complete run behind it, so that every output file holds
// records the next run could damage.
struct used_home {
    used_home() : h(sh::options(sh::worked_example_lines()))
    {
        const vt::run_result r = h.run(every_output);
        if (r.status != 1) ADD_FAILURE() << "first run: " << r;
    }
    sh::select_home h;
};

void cut_last_byte(const std::string& path)
{
    const std::string text = vt::read_file(path);
    vt::write_file(path, text.substr(0, text.size() - 1));
}

void append(const std::string& path, const std::string& tail) { vt::write_file(path, vt::read_file(path) + tail); }

std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(Reliability, DamagedOrRefusedInputsChangeNothing)
{
    const struct {
        const char* name;
        std::vector<std::string> args;  // empty: every_output
        void (*damage)(const sh::select_home&);
        const char* message;
    } cases[] = {
        {"statistics without its last newline",
         {},
         [](const sh::select_home& h) { cut_last_byte(h.data("A_stat.sys")); },
         "A_stat.sys is damaged"},
        {"statistics with garbage after the last record",
         {},
         [](const sh::select_home& h) { append(h.data("A_stat.sys"), "garbage\n"); },
         "A_stat.sys is damaged"},
        {"/ZERO over damaged statistics",
         {"select", "/zero", "/since=01-Mar-2005", "/before=02-Mar-2005"},
         [](const sh::select_home& h) { append(h.data("A_stat.sys"), "x"); },
         "A_stat.sys is damaged"},
        {"no shift file", {}, [](const sh::select_home& h) { ::unlink(h.data("A_shift.sys").c_str()); }, "A_shift.sys"},
        {"shift file cut short",
         {},
         [](const sh::select_home& h) { cut_last_byte(h.data("A_shift.sys")); },
         "A_shift.sys"},
        {"damaged holiday file",
         {},
         [](const sh::select_home& h) { vt::write_file(h.data("A_holiday.sys"), "0100 not a holiday\n"); },
         "A_holiday.sys"},
        {"authorization file without its last newline",
         {},
         [](const sh::select_home& h) { cut_last_byte(h.data("A_uaf.sys")); },
         "A_uaf.sys is damaged"},
        {"authorization file with CRLF line ends",
         {},
         [](const sh::select_home& h) {
             vt::write_file(h.data("A_uaf.sys"), crlf(vt::read_file(h.data("A_uaf.sys"))));
         },
         "A_uaf.sys is damaged"},
        {"authorization file with garbage after the last record",
         {},
         [](const sh::select_home& h) { append(h.data("A_uaf.sys"), "trailing"); },
         "A_uaf.sys is damaged"},
        {"capacity file with a blank line",
         {},
         [](const sh::select_home& h) { append(h.data("A_cap.sys"), "\n"); },
         "A_cap.sys is damaged"},
        {"capacity window beyond the limit",
         {"select", "/capacity", "/since=01-Jan-1971", "/before=01-Jan-2037"},
         [](const sh::select_home&) {},
         "at most 40000 capacity intervals"},
        // Not a missing file: the real cause is named, and nothing is created over it.
        {"statistics file that cannot be opened",
         {},
         [](const sh::select_home& h) {
             ::unlink(h.data("A_stat.sys").c_str());
             fs::create_directory(h.data("A_stat.sys"));
         },
         "Is a directory"},
        {"audit file that cannot be opened",
         {},
         [](const sh::select_home& h) {
             ::unlink(h.data("A_audit.dat").c_str());
             fs::create_directory(h.data("A_audit.dat"));
         },
         "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        used_home u;
        c.damage(u.h);
        const snapshot before = take(u.h);
        const vt::run_result r = u.h.run(c.args.empty() ? every_output : c.args);
        EXPECT_NE(r.status & 0xff, 1) << r;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r;
        EXPECT_EQ(r.err.find("File exists"), std::string::npos) << r;
        EXPECT_EQ(differences(take(u.h), before), "");
        EXPECT_FALSE(vt::file_exists(u.h.data("A_stat.tmp")));
        EXPECT_FALSE(vt::file_exists(u.h.data("A_cap.new")));
    }
}

// Starts A_tally on the home with its outputs discarded (standard output
// to out instead when it is given); limit (when not 0) is the file-size
// limit, with SIGXFSZ ignored so that writes fail instead.
pid_t start_tally(const sh::select_home& h, const std::vector<std::string>& args, rlim_t limit = 0, int out = -1)
{
    std::vector<std::string> env_text;
    for (const auto& [k, v] : h.home().env()) env_text.push_back(k + "=" + v);
    const std::string bin = vt::build_bin("A_tally");
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<char*> argv{const_cast<char*>("A_tally")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (limit != 0) {
        const struct rlimit rl {
            limit, limit
        };
        setrlimit(RLIMIT_FSIZE, &rl);
        signal(SIGXFSZ, SIG_IGN);
    }
    const int null = open("/dev/null", O_WRONLY);
    dup2(out >= 0 ? out : null, 1);
    dup2(null, 2);
    execve(bin.c_str(), argv.data(), envp.data());
    _exit(127);
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Reliability, WritesThatFailChangeNothing)
{
    const std::vector<std::string> select_audit = {"select", "/audit", "/since=01-Mar-2005", "/before=02-Mar-2005"};
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* limited_by;  // the limit lies this far above that file's size
        rlim_t above;
    } cases[] = {
        // The statistics copy fails at the start.
        {"statistics copy", every_output, "A_stat.sys", 0},
        // The copies fit; the first audit record appended in the record loop does not.
        {"audit append", select_audit, "A_audit.dat", 200},
        // Everything fits but the new capacity file, built at the end.
        {"capacity merge", every_output, "A_cap.sys", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        used_home u;
        const snapshot before = take(u.h);
        rlim_t limit = vt::read_file(u.h.data(c.limited_by)).size() + c.above;
        if (c.above == 0) limit /= 2;
        const int status = wait_for(start_tally(u.h, c.args, limit));
        EXPECT_NE(status, 1);
        EXPECT_EQ(differences(take(u.h), before), "");
    }
}

// A day of 40,000 process records, long enough to be signalled part way.
std::vector<std::string> long_day()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 40000; ++i) {
        const int t = 12 * 3600 + i;
        char stamp[15];
        std::snprintf(stamp, sizeof stamp, "20050301%02d%02d%02d", t / 3600, t / 60 % 60, t % 60);
        lines.push_back(sh::process(stamp, "600", i % 2 ? "dave" : "erin", "UNKNOWN", "2"));
    }
    return lines;
}

// What an undone commit leaves: the files as they were, but for A_cap.tmp,
// which may already be a second name for the old A_cap.sys (the rerun gives
// it that name again).
snapshot as_undone(const snapshot& before, const snapshot& got)
{
    snapshot want = before;
    const std::optional<std::string>& copy = got.at("A_cap.tmp");
    if (copy && copy == before.at("A_cap.sys")) want["A_cap.tmp"] = copy;
    return want;
}

TEST(Reliability, SignalsLeaveTheFilesAsTheyWereOrWhole)
{
    const std::vector<std::string> lines = long_day();
    snapshot whole;
    {
        used_home reference;
        reference.h.write_acc("acc_0301b", lines);
        const vt::run_result r = reference.h.run(every_output);
        ASSERT_EQ(r.status, 1) << r;
        whole = take(reference.h);
    }
    int untouched = 0;
    int complete = 0;
    for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
        for (const int delay_ms : {0, 30, 100, 250, 500, 900, -1}) {  // -1: not signalled
            SCOPED_TRACE(std::to_string(sig) + " after " + std::to_string(delay_ms) + " ms");
            used_home u;
            u.h.write_acc("acc_0301b", lines);
            const snapshot before = take(u.h);
            const pid_t pid = start_tally(u.h, every_output);
            if (delay_ms >= 0) {
                usleep(static_cast<useconds_t>(delay_ms) * 1000);
                kill(pid, sig);
            }
            const int status = wait_for(pid);
            if (status == 1) {
                ++complete;
                EXPECT_EQ(differences(take(u.h), whole), "");
                continue;
            }
            ++untouched;
            EXPECT_EQ(status, 128 + sig);
            if (sig != SIGKILL) {
                // The run holds the signals it can take through its commit.
                EXPECT_EQ(differences(take(u.h), before), "");
                continue;
            }
            // A kill that lands in the commit leaves its journal: settled as
            // the next run would, the files are all or nothing.
            vt::point_data_at(u.h.data(""));
            ASSERT_EQ(velor_commit_recover("A_tally.journal"), VELOR_ER_NORMAL);
            const snapshot settled = take(u.h);
            if (differences(settled, whole) == "") continue;
            EXPECT_EQ(differences(settled, as_undone(before, settled)), "");
        }
    }
    // The delays reach into the run (a machine this fast or slow would not
    // test what it says).
    EXPECT_GT(untouched, 0);
    EXPECT_GE(complete, 3);
}

// A signal that would end the program, sent once the run's files are in
// place, waits for the run's end: the files stay whole and the status says
// the work is done. The run is held after its commit by its output (/DISPLAY
// prints the command then), which goes to a pipe the test keeps full until
// the files have changed.
TEST(Reliability, AnEndingSignalAfterTheCommitLeavesTheRunComplete)
{
    std::vector<std::string> args = every_output;
    args.push_back("/display");
    snapshot whole;
    {
        used_home reference;
        const vt::run_result r = reference.h.run(args);
        ASSERT_EQ(r.status, 1) << r;
        whole = take(reference.h);
    }
    for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        used_home u;
        const snapshot before = take(u.h);
        ASSERT_NE(before, whole);
        int p[2];
        ASSERT_TRUE(vt::full_pipe(p));
        const pid_t pid = start_tally(u.h, args, 0, p[1]);
        close(p[1]);
        bool committed = false;
        for (int i = 0; i < 2000 && !committed; ++i) {
            committed = take(u.h) == whole;
            if (!committed) usleep(10000);
        }
        EXPECT_TRUE(committed);
        usleep(100000);  // the run goes on to its output and waits there
        kill(pid, sig);
        char buf[4096];
        while (read(p[0], buf, sizeof buf) > 0) {}
        close(p[0]);
        EXPECT_EQ(wait_for(pid), 1);
        EXPECT_EQ(differences(take(u.h), whole), "");
    }
}

// ---- a first run that does not commit ----------------------------------

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every regular file of the data directory with its bytes; the records of
// the authorization file without their creation time (accounts added by a
// run carry the time they were added). The run lock's file, which the first
// run makes and every run after it keeps, holds no data.
std::map<std::string, std::string> data_files(const sh::select_home& h)
{
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(h.home().data())) {
        const std::string name = e.path().filename().string();
        if (name == "A_tally.lock") continue;
        if (e.is_directory())
            out[name] = "<directory>";
        else if (name != "A_uaf.sys" && e.is_regular_file())
            out[name] = vt::read_file(e.path().string());
    }
    const int fd = open(h.data("A_uaf.sys").c_str(), O_RDONLY);
    if (fd >= 0) {
        std::string users;
        uaf_record rec{};
        while (velor_read_uaf(fd, &rec) == VELOR_ER_NORMAL) {
            users += std::string(rec.user[0] ? "U " : "P ") + rec.user + " " + rec.project + "\n";
            rec = uaf_record{};
        }
        close(fd);
        out["A_uaf.sys"] = users;
    }
    return out;
}

std::string listing(const std::map<std::string, std::string>& files)
{
    std::string out;
    for (const auto& [name, bytes] : files) out += name + " (" + std::to_string(bytes.size()) + " bytes)\n";
    return out;
}

// The work files a killed run leaves (the next run clears or replaces them).
std::map<std::string, std::string> without_work_files(std::map<std::string, std::string> files)
{
    for (const char* name : {"A_tally.work", "A_stat.tmp", "A_audit.tmp", "A_cap.new"}) files.erase(name);
    return files;
}

// The second day of input: dave's session on pts/2.
const std::vector<std::string>& second_day()
{
    static const std::vector<std::string> lines = {sh::login("20050302090000", "dave", "pts/2"),
                                                   sh::process("20050302091000", "502", "dave", "pts/2", "60"),
                                                   sh::logout("20050302093000", "dave", "pts/2")};
    return lines;
}

const std::vector<std::string> first_run = {
    "select", "/audit", "/capacity", "/add_accounts", "/add_images", "/since=01-Mar-2005", "/before=03-Mar-2005"};

// An empty data directory (no map, statistics, audit or capacity file) whose
// run adds terminal, queue and image rows and accounts.
sh::options fresh_options()
{
    sh::options o(sh::worked_example_lines());
    o.proprietary_software = true;
    o.terminal_by_user = true;
    o.images = {{"cc", "compilers"}};
    return o;
}

// Waits (a bounded time) until the FIFO has a reader (open_for_writing:
// and opens it for writing) or, with !open_for_writing, until it has none.
// -1 when that does not come.
int wait_for_reader(const std::string& fifo, bool open_for_writing)
{
    for (int i = 0; i < 20000; ++i) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno != ENXIO) return -1;
        if (fd >= 0 && open_for_writing) return fd;
        if (fd >= 0)
            close(fd);
        else if (!open_for_writing)
            return 0;
        usleep(1000);
    }
    return -1;
}

// Kills the run with SIGKILL in its record loop, after the first day's
// records have been taken: the second day's file is a FIFO, read once for
// its date and then again by the loop, which is where the run dies.
int kill_in_record_loop(const sh::select_home& h)
{
    const std::string fifo = h.data("acc_0302");
    if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
    const auto previous = signal(SIGPIPE, SIG_IGN);
    const pid_t pid = start_tally(h, first_run);
    bool reached = false;
    int fd = wait_for_reader(fifo, true);
    if (fd >= 0) {
        // The dating step reads the first line up to the end of the file.
        const std::string first = second_day().front() + "\n";
        const bool written = write(fd, first.data(), first.size()) == static_cast<ssize_t>(first.size());
        close(fd);
        // It closes the file; the loop opens it again after the first day.
        fd = written && wait_for_reader(fifo, false) == 0 ? wait_for_reader(fifo, true) : -1;
        reached = fd >= 0;
    }
    kill(pid, SIGKILL);
    const int status = wait_for(pid);
    if (fd >= 0) close(fd);
    signal(SIGPIPE, previous);
    return reached ? status : -1;
}

TEST(Reliability, AFirstRunThatDoesNotCommitCreatesNothing)
{
    std::map<std::string, std::string> clean;
    {
        sh::select_home reference(fresh_options());
        reference.write_acc("acc_0302", second_day());
        const std::map<std::string, std::string> before = data_files(reference);
        const vt::run_result r = reference.run(first_run);
        ASSERT_EQ(r.status, 1) << r;
        clean = data_files(reference);
        // The run adds what the failing runs below must not leave behind.
        for (const char* name : {"A_stat.sys", "A_audit.dat", "A_cap.sys", "A_term_par.sys", "A_queuemap.sys"})
            EXPECT_EQ(clean.count(name), 1u) << name;
        EXPECT_TRUE(has(clean["A_queuemap.sys"], "lp0"));
        EXPECT_TRUE(has(clean["A_term_par.sys"], "pts"));
        EXPECT_GT(clean["A_imgmap.sys"].size(), before.at("A_imgmap.sys").size());
        EXPECT_TRUE(has(clean["A_uaf.sys"], "U dave"));
        EXPECT_FALSE(has(before.at("A_uaf.sys"), "U dave"));
        EXPECT_EQ(clean.count("A_tally.work"), 0u);
    }
    const struct {
        const char* name;
        void (*spoil)(const sh::select_home&);  // makes the run fail
        void (*mend)(const sh::select_home&);   // what the operator puts right before the rerun
        const char* message;                    // null: killed
    } cases[] = {
        {"records out of sequence in the second file",
         [](const sh::select_home& h) {
             h.write_acc("acc_0302", {second_day()[1], second_day()[0]});
         },
         [](const sh::select_home& h) { h.write_acc("acc_0302", second_day()); }, "out of sequence"},
        {"no terminal prefix file",
         [](const sh::select_home& h) {
             h.write_acc("acc_0302", second_day());
             ::unlink(h.data("A_terminals.par").c_str());
         },
         [](const sh::select_home& h) { vt::write_file(h.data("A_terminals.par"), ""); }, "A_terminals.par"},
        {"killed in the record loop", nullptr,
         [](const sh::select_home& h) {
             ::unlink(h.data("acc_0302").c_str());
             h.write_acc("acc_0302", second_day());
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sh::select_home h(fresh_options());
        if (c.spoil) c.spoil(h);
        std::map<std::string, std::string> before = data_files(h);
        if (c.message) {
            const vt::run_result r = h.run(first_run);
            EXPECT_NE(r.status & 0xff, 1) << r;
            EXPECT_TRUE(has(r.err, c.message)) << r;
            EXPECT_EQ(listing(data_files(h)), listing(before));
            EXPECT_EQ(data_files(h), before);
        } else {
            ASSERT_EQ(kill_in_record_loop(h), 128 + SIGKILL);
            before.erase("acc_0302");  // the FIFO
            std::map<std::string, std::string> after = without_work_files(data_files(h));
            after.erase("acc_0302");
            EXPECT_EQ(listing(after), listing(before));
            EXPECT_EQ(after, before);
        }
        c.mend(h);
        const vt::run_result r = h.run(first_run);
        ASSERT_EQ(r.status, 1) << r;
        EXPECT_EQ(listing(data_files(h)), listing(clean));
        EXPECT_EQ(data_files(h), clean);
    }
}

// Accounts the run adds that cannot be written to the authorization copy
// (a size limit that every other file fits under) fail the run: nothing is
// committed, and A_uaf.sys keeps its bytes.
TEST(Reliability, AccountsThatCannotBeWrittenFailTheRun)
{
    const std::vector<std::string> args = {"select", "/add_accounts", "/since=01-Mar-2005", "/before=02-Mar-2005"};
    const rlim_t limit = [&] {
        sh::select_home reference(sh::options(sh::worked_example_lines()));
        const rlim_t at = vt::read_file(reference.data("A_uaf.sys")).size() + 1000;  // less than one user
        const vt::run_result r = reference.run(args);
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_TRUE(has(r.err, "user alice added")) << r;
        for (const auto& [name, bytes] : data_files(reference)) {
            if (name == "A_uaf.sys") continue;
            EXPECT_LT(bytes.size(), at) << name;
        }
        return at;
    }();
    sh::select_home h(sh::options(sh::worked_example_lines()));
    const std::map<std::string, std::string> before = data_files(h);
    const std::string uaf = vt::read_file(h.data("A_uaf.sys"));
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    tiny.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const vt::run_result r = h.run(args);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(r.status & 0xff, 1) << r;
    // The write that failed is the run's copy of the file.
    EXPECT_TRUE(has(r.err, "Error writing to file - " + h.data("A_tally.work/A_uaf.sys"))) << r;
    EXPECT_TRUE(has(r.err, "record writes failed")) << r;
    EXPECT_EQ(vt::read_file(h.data("A_uaf.sys")), uaf);
    EXPECT_EQ(listing(data_files(h)), listing(before));
    EXPECT_EQ(data_files(h), before);
}

}  // namespace
