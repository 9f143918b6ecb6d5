// A night killed (a reboot, the OOM killer, an operator's ^C) and run
// again by hand: the rerun ends as one clean night of the same inputs,
// whatever step the kill struck. The job runs in a process group of its
// own, as cron starts it, and the whole group is killed: as a step
// starts (the step's program replaced by a script that kills its group),
// or after a seeded random delay.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "host_nights.h"

namespace fs = std::filesystem;

namespace {

// The night killed and run again: the second of the period, which bills
// the login left open at the first night's run in full.
constexpr int night = 2;
// The kill points are shared out over this many test processes.
constexpr int shares = 4;

std::string program_of(const std::string& call) { return call.substr(0, call.find(' ')); }

// The calls of a clean night that start its steps: the first and the last
// conversion (one before any record is kept, one between two files), the
// selection, the sample, the merge and each listing. Queries that change
// nothing (the node record's capacity interval) are left out.
std::vector<std::size_t> step_starts(const std::vector<std::string>& calls)
{
    std::vector<std::size_t> starts;
    std::size_t first_convert = 0, last_convert = 0;
    for (std::size_t i = 1; i <= calls.size(); ++i) {
        const std::string program = program_of(calls[i - 1]);
        if (program == "A_convert") {
            if (first_convert == 0) first_convert = i;
            last_convert = i;
        } else if (program == "A_tally" || program == "A_probe" || program == "A_combine" || program == "A_digest") {
            starts.push_back(i);
        }
    }
    if (last_convert != first_convert) starts.insert(starts.begin(), last_convert);
    if (first_convert != 0) starts.insert(starts.begin(), first_convert);
    return starts;
}

// What a night leaves that the next nights and the operator rely on.
vt::file_snapshot night_files(const vt::readme_site& s)
{
    vt::file_snapshot files;
    for (const char* name : {"A_stat.sys", "A_stat.dat", "A_audit.dat", "A_cap.sys"})
        if (vt::file_exists(s.home.data() + "/" + name)) files[name] = vt::read_file(s.home.data() + "/" + name);
    const std::string csv = "charges_" + nights::job_day(night) + ".csv";
    if (vt::file_exists(s.home.file("log/" + csv))) files[csv] = vt::read_file(s.home.file("log/" + csv));
    return files;
}

// A site after its first night, with every program of its bin directory
// behind a script that notes the call and, at the call numbered in the
// file kill_at, kills its process group before the program starts.
class killed_night {
public:
    killed_night()
    {
        if (::testing::Test::HasFailure()) return;
        const vt::run_result first = h_.night(1);
        EXPECT_LE(first.status, 1) << first << h_.site.job_log();
        for (const auto& e : fs::directory_iterator(vt::build_home() + "/bin")) {
            if (!e.is_regular_file()) continue;
            const std::string program = e.path().filename().string();
            h_.site.wrap_program(program, "echo \"" + program + " $*\" >>'" + calls() + "'\n[ \"$(wc -l <'" + calls() +
                                              "')\" = \"$(cat '" + kill_at() +
                                              "' 2>/dev/null)\" ] && kill -KILL 0\nexec '" + e.path().string() +
                                              "' \"$@\"");
        }
        // The state after the first night, less what no night changes.
        fs::create_directory(kept());
        for (const auto& e : fs::directory_iterator(h_.site.home.path()))
            if (!skipped(e.path().filename().string()))
                fs::copy(e.path(), kept() + "/" + e.path().filename().string(),
                         fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        h_.host.advance_to(nights::run_time(night));

        const auto started = std::chrono::steady_clock::now();
        clean_ = run_night(0);
        clean_time_ = std::chrono::steady_clock::now() - started;
        EXPECT_LE(clean_.status, 1) << clean_ << h_.site.job_log();
        steps_ = vt::lines_of(vt::read_file(calls()));
        want_ = night_files(h_.site);
        EXPECT_EQ(nights::billed(h_.csv(night)).empty(), false) << h_.site.job_log();
    }

    const std::vector<std::string>& steps() const { return steps_; }
    std::chrono::duration<double> clean_time() const { return clean_time_; }

    // The home back as the first night left it.
    void back_to_first_night()
    {
        for (const auto& e : fs::directory_iterator(h_.site.home.path()))
            if (!skipped(e.path().filename().string())) fs::remove_all(e.path());
        for (const auto& e : fs::directory_iterator(kept()))
            fs::copy(e.path(), h_.site.home.file(e.path().filename().string()),
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        std::error_code ec;
        fs::remove(calls(), ec);
    }

    // The night run by cron's line in a process group of its own, killed
    // as its call numbered kill_at starts (0: never).
    vt::run_result run_night(std::size_t kill_at)
    {
        std::error_code ec;
        fs::remove(calls(), ec);
        if (kill_at > 0)
            vt::write_file(this->kill_at(), std::to_string(kill_at) + "\n");
        else
            fs::remove(this->kill_at(), ec);
        return vt::run("/usr/bin/setsid", {"/bin/sh", "-c", "umask 022; " + h_.site.cron_job()},
                       h_.site.cron_env(h_.settings(night)));
    }

    // The night started the same way and its group killed after delay.
    int run_killed_after(std::chrono::microseconds delay)
    {
        std::error_code ec;
        fs::remove(kill_at(), ec);
        vt::child_pipes p;
        const pid_t pid = vt::spawn_piped("/usr/bin/setsid", {"/bin/sh", "-c", "umask 022; " + h_.site.cron_job()},
                                          h_.site.cron_env(h_.settings(night)), &p);
        ::close(p.in);
        // The group exists once setsid has made it.
        while (::getpgid(pid) != pid && ::waitpid(pid, nullptr, WNOHANG) == 0) std::this_thread::yield();
        std::this_thread::sleep_for(delay);
        ::kill(-pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        ::close(p.out);
        ::close(p.err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // How the rerun's files differ from the clean night's ("" when not).
    std::string against_clean_night() const { return vt::snapshot_differences(night_files(h_.site), want_); }
    int clean_status() const { return clean_.status; }
    std::string log() const { return h_.site.job_log(); }

private:
    static bool skipped(const std::string& name) { return name == "bin" || name == "scratch" || name == "host"; }
    std::string calls() const { return h_.site.scratch + "/calls"; }
    std::string kill_at() const { return h_.site.scratch + "/kill_at"; }
    std::string kept() const { return h_.site.scratch + "/after-first-night"; }

    nights::host_site h_;
    vt::run_result clean_;
    std::chrono::duration<double> clean_time_{};
    std::vector<std::string> steps_;
    vt::file_snapshot want_;
};

bool host_tools_installed() { return ::access("/usr/sbin/sa", X_OK) == 0 && ::access("/usr/bin/ac", X_OK) == 0; }

class KilledNight : public ::testing::TestWithParam<int> {};

// Each share takes every shares-th step of the clean night (the first
// and the last conversion, the selection, the sample, the merge, each
// listing) and one random moment: killed there, the night is run again
// with the real programs and must leave the clean night's statistics,
// merged file, audit and capacity files and CSV file. The first share
// also runs a whole night a second time.
TEST_P(KilledNight, RerunEndsAsOneCleanNight)
{
    if (!host_tools_installed()) GTEST_SKIP() << "the acct package is not installed";
    const int share = GetParam();
    killed_night k;
    ASSERT_FALSE(HasFailure());
    const std::vector<std::size_t> starts = step_starts(k.steps());
    std::multiset<std::string> programs;
    for (const std::size_t i : starts) programs.insert(program_of(k.steps()[i - 1]));
    EXPECT_EQ(programs, (std::multiset<std::string>{"A_convert", "A_convert", "A_tally", "A_probe", "A_combine",
                                                    "A_digest", "A_digest", "A_digest"}))
        << ::testing::PrintToString(k.steps());
    for (std::size_t j = static_cast<std::size_t>(share); j < starts.size(); j += shares) {
        const std::size_t i = starts[j];
        SCOPED_TRACE("killed as it starts: " + k.steps()[i - 1]);
        k.back_to_first_night();
        const vt::run_result killed = k.run_night(i);
        EXPECT_EQ(killed.status, 128 + SIGKILL) << killed << k.log();
        const vt::run_result rerun = k.run_night(0);
        EXPECT_LE(rerun.status, 1) << rerun << k.log();
        EXPECT_EQ(k.against_clean_night(), "") << k.log();
    }
    std::mt19937 rng(20261202u + static_cast<unsigned>(share));
    const auto longest = std::chrono::duration_cast<std::chrono::microseconds>(k.clean_time());
    const std::chrono::microseconds delay(
        std::uniform_int_distribution<std::int64_t>(0, static_cast<std::int64_t>(longest.count()))(rng));
    {
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " microseconds");
        k.back_to_first_night();
        const int status = k.run_killed_after(delay);
        EXPECT_TRUE(status == 128 + SIGKILL || status <= 1) << status << "\n" << k.log();
        const vt::run_result rerun = k.run_night(0);
        EXPECT_LE(rerun.status, 1) << rerun << k.log();
        EXPECT_EQ(k.against_clean_night(), "") << k.log();
    }
    if (share == 0) {
        SCOPED_TRACE("run twice");
        const vt::run_result again = k.run_night(0);
        EXPECT_EQ(again.status, k.clean_status()) << again << k.log();
        EXPECT_EQ(k.against_clean_night(), "") << k.log();
    }
}

INSTANTIATE_TEST_SUITE_P(Shares, KilledNight, ::testing::Range(0, shares));

}  // namespace
