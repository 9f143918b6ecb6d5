// The raw accounting files of a busy Debian host over one 31-day billing
// period (1 to 31 March 2026, UTC), as the nightly job finds them when cron
// starts it at 01:30 after each day:
//
//   make_nights DIR NIGHT     writes DIR/pacct.0, DIR/pacct, DIR/wtmp.1 and
//                             DIR/wtmp as they stand at night NIGHT's run
//                             (NIGHT 1 accounts 1 March, 31 accounts 31 March)
//   make_nights DIR NIGHT --all-pacct
//                             writes DIR/all.pacct instead: every process
//                             record that nights 1 to NIGHT read, once each,
//                             in the order the kernel wrote them
//
// Each day holds 300,000 process records (acct_v3, host byte order) and
// 2,000 logins with their logouts (384-byte login records). Debian rotates
// the process accounting file every morning at 06:25 (pacct.0 is the day
// before's, and at 01:30 pacct holds the hours since the last rotation) and
// the login records monthly on the 1st (wtmp.1 holds February). A process
// record is written when its process ends, so a file holds the processes
// that ended in its hours, however long they ran: most run for seconds, one
// in ten for minutes to hours, one in a thousand for hours to three days,
// across midnights. Sessions last minutes to a day and a bit; those still
// open at a night's run have no logout yet.
//
// The users are those of this host's password database (the converter, sa
// and ac name a uid from it), so the figures group as they would here. The
// same day always gets the same records: a day's records come from a
// generator seeded with the day alone, so the files of two nights overlap
// byte for byte where a host's do.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <queue>
#include <string>
#include <vector>

#include "raw_files.h"

namespace {

constexpr std::int64_t day_seconds = 86400;
constexpr std::int64_t period_start = 1772323200;  // Sun 1 Mar 2026 00:00 UTC
constexpr int period_days = 31;
constexpr std::int64_t run_at = 5400;        // 01:30, the crontab's hour
constexpr std::int64_t rotation_at = 23100;  // 06:25, Debian's cron.daily
constexpr int processes_a_day = 300000;
constexpr int logins_a_day = 2000;
constexpr int hz = 100;  // the kernel's AHZ

// splitmix64: small, and the same sequence on every host and library.
struct rng {
    std::uint64_t s;
    std::uint64_t next()
    {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

struct user {
    std::string name;
    std::uint32_t uid;
    std::uint32_t gid;
};

std::vector<user> host_users()
{
    std::vector<user> users;
    setpwent();
    while (const passwd* pw = getpwent())
        if (std::strlen(pw->pw_name) <= 32) users.push_back({pw->pw_name, pw->pw_uid, pw->pw_gid});
    endpwent();
    std::sort(users.begin(), users.end(), [](const user& a, const user& b) { return a.uid < b.uid; });
    return users;
}

struct process {
    std::int64_t end;  // when the kernel wrote its record
    std::string record;
};

// The processes that ended on day d of the period (d = 0 is 1 March; days
// before the period have negative numbers), in the order they ended.
std::vector<process> processes_of_day(int d, const std::vector<user>& users)
{
    static const char* commands[] = {"sh",      "bash", "cron", "ls",   "grep", "sed", "awk",  "make",
                                     "cc1plus", "ld",   "git",  "ssh",  "sshd", "vim", "perl", "python3",
                                     "rsync",   "tar",  "gzip", "find", "du",   "cat", "sort", "postgres"};
    rng r{0x6e69676874ULL * 1000003ULL + static_cast<std::uint64_t>(d + 1000)};
    std::vector<process> out(processes_a_day);
    std::vector<std::int64_t> ends(processes_a_day);
    const std::int64_t day0 = period_start + d * day_seconds;
    for (auto& e : ends) e = day0 + static_cast<std::int64_t>(r.below(day_seconds));
    std::sort(ends.begin(), ends.end());
    std::uint32_t pid = 1000 + static_cast<std::uint32_t>(d + 100) * 7919u;
    for (int i = 0; i < processes_a_day; ++i) {
        // Elapsed time in ticks: seconds for most, minutes to hours for one
        // in ten, hours to three days for one in a thousand.
        const std::uint64_t kind = r.below(1000);
        double ticks;
        if (kind < 899)
            ticks = 1 + r.below(5 * hz);
        else if (kind < 999)
            ticks = 5 * hz + r.below(6 * 3600 * hz);
        else
            ticks = 6 * 3600 * hz + r.below(66 * 3600 * hz);
        const user& u = users[r.below(users.size())];
        rawgen::acct a;
        a.flag = static_cast<std::uint8_t>(r.below(4) == 0 ? 0x01 : 0);                  // AFORK: forked, no exec
        if (u.uid == 0 && r.below(20) == 0) a.flag |= 0x02;                              // ASU
        a.tty = static_cast<std::uint16_t>(r.below(5) < 2 ? 0x8800 + r.below(200) : 0);  // pts/N or none
        a.exitcode = static_cast<std::uint32_t>(r.below(50) == 0 ? 256 : 0);
        a.uid = u.uid;
        a.gid = u.gid;
        a.pid = pid;
        a.ppid = pid - 1 - static_cast<std::uint32_t>(r.below(50));
        pid = pid >= 4000000 ? 1000 : pid + 1 + static_cast<std::uint32_t>(r.below(3));
        a.etime = static_cast<float>(ticks);
        a.btime = static_cast<std::uint32_t>(ends[i] - static_cast<std::int64_t>(ticks / hz));
        const double busy = r.unit() * (r.below(10) == 0 ? 0.95 : 0.2);
        const auto cpu = static_cast<std::uint64_t>(ticks * busy);
        const std::uint64_t sys = cpu / (2 + r.below(8));
        a.utime = rawgen::comp(cpu - sys);
        a.stime = rawgen::comp(sys);
        a.mem = rawgen::comp(2000 + r.below(400000));
        a.comm = commands[r.below(sizeof commands / sizeof commands[0])];
        out[i] = {ends[i], rawgen::acct_record(a)};
    }
    return out;
}

struct login_record {
    std::int64_t at;
    std::string record;
};

// Every login record of the days from the one before the period to the
// period's last, in time order; a terminal line serves one session at a time.
std::vector<login_record> login_records(const std::vector<user>& users)
{
    struct session {
        std::int64_t on, off;
        std::size_t user;
    };
    std::vector<session> sessions;
    rng r{0x6c6f67696eULL};
    for (int d = -1; d < period_days + 1; ++d) {
        const std::int64_t day0 = period_start + d * day_seconds;
        for (int i = 0; i < logins_a_day; ++i) {
            const std::int64_t on = day0 + static_cast<std::int64_t>(r.below(day_seconds));
            const std::uint64_t kind = r.below(100);
            std::int64_t length;
            if (kind < 60)
                length = 60 + static_cast<std::int64_t>(r.below(3600));
            else if (kind < 95)
                length = 3600 + static_cast<std::int64_t>(r.below(7 * 3600));
            else
                length = 8 * 3600 + static_cast<std::int64_t>(r.below(22 * 3600));
            sessions.push_back({on, on + length, r.below(users.size())});
        }
    }
    std::sort(sessions.begin(), sessions.end(), [](const session& a, const session& b) { return a.on < b.on; });
    // The lowest free line at each login, as the pseudo-terminal driver hands them out.
    using busy = std::pair<std::int64_t, int>;  // (logout, line)
    std::priority_queue<busy, std::vector<busy>, std::greater<>> in_use;
    std::priority_queue<int, std::vector<int>, std::greater<>> free_lines;
    int lines = 0;
    std::vector<login_record> out;
    std::int32_t pid = 20000;
    for (const session& s : sessions) {
        while (!in_use.empty() && in_use.top().first <= s.on) {
            free_lines.push(in_use.top().second);
            in_use.pop();
        }
        int line;
        if (free_lines.empty()) {
            line = lines++;
        } else {
            line = free_lines.top();
            free_lines.pop();
        }
        in_use.push({s.off, line});
        rawgen::utmp u;
        u.pid = pid;
        pid += 2 + static_cast<std::int32_t>(r.below(40));
        u.line = "pts/" + std::to_string(line);
        u.id = u.line.substr(u.line.size() - 4);  // sshd's: the line's last four characters
        u.host = "10.1." + std::to_string(s.user % 250) + "." + std::to_string(line % 250);
        u.type = 7;  // USER_PROCESS
        u.user = users[s.user].name;
        u.sec = static_cast<std::int32_t>(s.on);
        u.usec = static_cast<std::int32_t>(r.below(1000000));
        out.push_back({s.on, rawgen::utmp_record(u)});
        u.type = 8;  // DEAD_PROCESS: the line's name stays, the user's goes
        u.user.clear();
        u.host.clear();
        u.sec = static_cast<std::int32_t>(s.off);
        out.push_back({s.off, rawgen::utmp_record(u)});
    }
    std::stable_sort(out.begin(), out.end(), [](const login_record& a, const login_record& b) { return a.at < b.at; });
    return out;
}

class output {
public:
    explicit output(const std::string& path) : path_(path), f_(std::fopen(path.c_str(), "wb"))
    {
        if (f_ == nullptr) fail();
    }
    ~output()
    {
        if (f_ != nullptr) std::fclose(f_);
    }
    output(const output&) = delete;
    output& operator=(const output&) = delete;
    void put(const std::string& bytes)
    {
        if (std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) fail();
    }
    void close()
    {
        FILE* f = f_;
        f_ = nullptr;
        if (std::fclose(f) != 0) fail();
    }

private:
    [[noreturn]] void fail() const
    {
        std::fprintf(stderr, "make_nights: %s: %s\n", path_.c_str(), std::strerror(errno));
        std::exit(2);
    }
    std::string path_;
    FILE* f_;
};

// The process records that ended in [from, to), day by day.
void write_processes(const std::string& path, std::int64_t from, std::int64_t to, const std::vector<user>& users)
{
    output out(path);
    const auto first = static_cast<int>((from - period_start) / day_seconds) - (from < period_start ? 1 : 0);
    for (int d = first; period_start + d * day_seconds < to; ++d)
        for (const process& p : processes_of_day(d, users))
            if (p.end >= from && p.end < to) out.put(p.record);
    out.close();
}

void write_logins(const std::string& path, const std::vector<login_record>& all, std::int64_t from, std::int64_t to)
{
    output out(path);
    for (const login_record& l : all)
        if (l.at >= from && l.at < to) out.put(l.record);
    out.close();
}

}  // namespace

int main(int argc, char** argv)
{
    const int night = argc > 2 ? std::atoi(argv[2]) : 0;
    const bool all_pacct = argc > 3 && std::strcmp(argv[3], "--all-pacct") == 0;
    if (argc < 3 || argc > 4 || night < 1 || night > period_days || (argc == 4 && !all_pacct)) {
        std::fprintf(stderr, "usage: make_nights DIR NIGHT [--all-pacct]   (NIGHT 1 to %d)\n", period_days);
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<user> users = host_users();
    if (users.empty()) {
        std::fprintf(stderr, "make_nights: no users in the password database\n");
        return 2;
    }
    // Night n runs at 01:30 on the day after day n; the last rotation was at
    // 06:25 on day n, the one before at 06:25 on day n - 1.
    const std::int64_t run = period_start + night * day_seconds + run_at;
    const std::int64_t last_rotation = period_start + (night - 1) * day_seconds + rotation_at;
    const std::int64_t month_rotation = period_start + rotation_at;
    if (all_pacct) {
        write_processes(dir + "/all.pacct", period_start - day_seconds + rotation_at, run, users);
        return 0;
    }
    write_processes(dir + "/pacct.0", last_rotation - day_seconds, last_rotation, users);
    write_processes(dir + "/pacct", last_rotation, run, users);
    const std::vector<login_record> logins = login_records(users);
    write_logins(dir + "/wtmp.1", logins, period_start - day_seconds, month_rotation);
    write_logins(dir + "/wtmp", logins, month_rotation, run);
    return 0;
}
