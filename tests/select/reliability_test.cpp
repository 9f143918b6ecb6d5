// A selection run does all of its work or changes nothing, and its exit
// status says which: damaged inputs, a size limit that makes writes fail,
// and signals at any moment of a long run leave the statistics, audit and
// capacity files byte for byte as they were, or as a whole run makes them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "select_home.h"
#include "support.h"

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
        if (r.status != 1)
            ADD_FAILURE() << "first run: " << r;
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
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(Reliability, DamagedOrRefusedInputsChangeNothing)
{
    const struct {
        const char* name;
        std::vector<std::string> args;   // empty: every_output
        void (*damage)(const sh::select_home&);
        const char* message;
    } cases[] = {
        {"statistics without its last newline", {},
         [](const sh::select_home& h) { cut_last_byte(h.data("A_stat.sys")); }, "A_stat.sys is damaged"},
        {"statistics with garbage after the last record", {},
         [](const sh::select_home& h) { append(h.data("A_stat.sys"), "garbage\n"); }, "A_stat.sys is damaged"},
        {"/ZERO over damaged statistics", {"select", "/zero", "/since=01-Mar-2005", "/before=02-Mar-2005"},
         [](const sh::select_home& h) { append(h.data("A_stat.sys"), "x"); }, "A_stat.sys is damaged"},
        {"no shift file", {}, [](const sh::select_home& h) { ::unlink(h.data("A_shift.sys").c_str()); },
         "A_shift.sys"},
        {"shift file cut short", {}, [](const sh::select_home& h) { cut_last_byte(h.data("A_shift.sys")); },
         "A_shift.sys"},
        {"damaged holiday file", {},
         [](const sh::select_home& h) { vt::write_file(h.data("A_holiday.sys"), "0100 not a holiday\n"); },
         "A_holiday.sys"},
        {"authorization file without its last newline", {},
         [](const sh::select_home& h) { cut_last_byte(h.data("A_uaf.sys")); }, "A_uaf.sys is damaged"},
        {"authorization file with CRLF line ends", {},
         [](const sh::select_home& h) { vt::write_file(h.data("A_uaf.sys"), crlf(vt::read_file(h.data("A_uaf.sys")))); },
         "A_uaf.sys is damaged"},
        {"authorization file with garbage after the last record", {},
         [](const sh::select_home& h) { append(h.data("A_uaf.sys"), "trailing"); }, "A_uaf.sys is damaged"},
        {"capacity file with a blank line", {}, [](const sh::select_home& h) { append(h.data("A_cap.sys"), "\n"); },
         "A_cap.sys is damaged"},
        {"capacity window beyond the limit",
         {"select", "/capacity", "/since=01-Jan-1971", "/before=01-Jan-2037"}, [](const sh::select_home&) {},
         "at most 40000 capacity intervals"},
        // Not a missing file: the real cause is named, and nothing is created over it.
        {"statistics file that cannot be opened", {},
         [](const sh::select_home& h) {
             ::unlink(h.data("A_stat.sys").c_str());
             fs::create_directory(h.data("A_stat.sys"));
         },
         "Is a directory"},
        {"audit file that cannot be opened", {},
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

// Starts A_tally on the home with its outputs discarded; limit (when not 0)
// is the file-size limit, with SIGXFSZ ignored so that writes fail instead.
pid_t start_tally(const sh::select_home& h, const std::vector<std::string>& args, rlim_t limit = 0)
{
    std::vector<std::string> env_text;
    for (const auto& [k, v] : h.home().env())
        env_text.push_back(k + "=" + v);
    const std::string bin = vt::build_bin("A_tally");
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<char*> argv{const_cast<char*>("A_tally")};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    if (limit != 0) {
        const struct rlimit rl {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        signal(SIGXFSZ, SIG_IGN);
    }
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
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
        const char* limited_by;   // the limit lies this far above that file's size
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
        if (c.above == 0)
            limit /= 2;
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
        for (const int delay_ms : {0, 30, 100, 250, 500, 900, -1}) {   // -1: not signalled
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
            } else {
                ++untouched;
                EXPECT_EQ(status, 128 + sig);
                EXPECT_EQ(differences(take(u.h), before), "");
            }
        }
    }
    // The delays reach into the run (a machine this fast or slow would not
    // test what it says).
    EXPECT_GT(untouched, 0);
    EXPECT_GE(complete, 3);
}

}  // namespace
