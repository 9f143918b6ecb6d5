// A Debian host over the first nights of a billing period, as the nightly
// job meets it at 01:30 each night: process accounting rotated daily at
// 06:25 (pacct.0 is the night before's pacct with the records written up
// to that rotation, pacct the records since), login records rotated
// monthly (wtmp grows all month, wtmp.1 holds the month before and the
// first hours of this one). The usage crosses midnights, a session is
// still open when a night runs, the host reboots, users switch with su,
// and login names are as long and as varied as a host's may be.
//
// Beside the files, the host answers what its own accounting tools bill
// for the period up to a night's run: `sa -m` over the period's process
// records and `ac -p` over its login records, a session still open at the
// run counted up to its last process (one the host rebooted under ends at
// the reboot, for both).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include "raw_files.h"
#include "readme_site.h"

namespace nights {

// Tuesday 1 December 2026, 00:00 UTC: the period's first second.
constexpr std::int64_t period_start = 1796083200;
constexpr std::int64_t day_seconds = 86400;

// The night of the period's n-th day (n from 1): JOB_DAY, and the time of
// its run (01:30 of the day after).
std::string job_day(int n);
std::int64_t run_time(int n);

struct process {
    std::uint32_t uid = 0;
    std::uint16_t tty = 0;  // (major << 8) | minor, 0 for none
    std::uint8_t flag = 0;  // 0x02: used super-user rights (su)
    std::int64_t start = 0;
    std::int64_t seconds = 0;  // elapsed
    std::uint64_t user_ticks = 0;
    std::uint64_t system_ticks = 0;
    std::string comm = "sh";
    std::int64_t end() const { return start + seconds; }
};

struct session {
    std::string user;
    std::string line;  // "pts/3", "tty1"
    std::int64_t login = 0;
    std::int64_t logout = -1;  // -1: never logged out (the host rebooted under it, or it runs on)
};

// The pseudo-terminal pts/n as a process record's device number.
std::uint16_t pts(int n);

class debian_host {
public:
    // The host's files live below dir (var/log/account/, var/log/); seed
    // drives the everyday usage around the fixed story.
    debian_host(const std::string& dir, unsigned seed);

    // The settings that give the job this host's files.
    std::string pacct_files() const;
    std::string wtmp_files() const;

    // Runs the host's clock to t: every record written before t is in its
    // file, each rotation due before t done.
    void advance_to(std::int64_t t);

    // The host's own tools over the period up to t (the clock must have
    // reached t): minutes by user as `sa -m` names them (a uid without a
    // name by its number), hours by user from `ac -p`. Their input files
    // are written into the host's directory.
    std::map<std::string, double> sa_minutes(std::int64_t t) const;
    std::map<std::string, double> ac_hours(std::int64_t t) const;

private:
    struct record {
        std::int64_t written;
        bool process;
        std::size_t index;  // into processes_, or sessions_ (logins), or boots_
        enum { acct, login, logout, boot } kind;
    };
    void write_records(std::int64_t from, std::int64_t to) const;
    void rotate_pacct() const;
    void rotate_wtmp() const;
    std::string raw(const record& r) const;
    std::int64_t session_end(const session& s, std::int64_t t) const;

    std::string dir_;
    std::vector<process> processes_;
    std::vector<session> sessions_;
    std::vector<std::int64_t> boots_;
    std::vector<record> records_;  // in the order the host writes them
    std::int64_t clock_;
};

// A site set up from the README on such a host, its nightly job run by
// cron's line night after night, and what each night billed.

// A user's period totals in the job's CSV file, over all of its rows
// (each project), and how far they may be from the exact figures (each
// value printed with three decimals).
struct billed_totals {
    double connect_hours = 0;
    double cpu_minutes = 0;
    double connect_rounding = 0;
    double cpu_rounding = 0;
};
std::map<std::string, billed_totals> billed(const std::string& csv);

// The name the suite gives a process record's user where `sa` prints its
// uid (no entry of the password database names it).
std::string suite_name(const std::string& sa_name);

struct host_site {
    vt::readme_site site;
    debian_host host;

    explicit host_site(unsigned seed = 20261201);

    // The settings of night n's run (JOB_NEW_PERIOD on the first).
    std::map<std::string, std::string> settings(int n) const;
    // The host's clock run to night n's run, then the job as cron runs it.
    vt::run_result night(int n);
    std::string csv(int n) const { return site.home.file("log/charges_" + job_day(n) + ".csv"); }

    // Differences, user by user, between what night n billed and the
    // host's tools over the period up to its run; "" when they agree.
    std::string against_host_tools(int n) const;
};

}  // namespace nights
