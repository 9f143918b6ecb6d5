#include "host_nights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <random>
#include <stdexcept>
#include <unistd.h>

#include "raw_logins.h"
#include "support.h"

namespace fs = std::filesystem;

namespace nights {

namespace {

constexpr const char* sa_tool = "/usr/sbin/sa";
constexpr const char* ac_tool = "/usr/bin/ac";

constexpr std::int64_t hour = 3600;
constexpr std::int64_t minute = 60;
// Debian's cron.daily runs at 06:25: the process accounting files rotate
// every day then, the login records on the first of the month.
constexpr std::int64_t rotation_offset = 6 * hour + 25 * minute;
// The day before the period: the host's clock starts just after that
// day's rotation.
constexpr std::int64_t host_start = period_start - day_seconds + rotation_offset;
// The reboot on the period's third day.
constexpr std::int64_t reboot = period_start + 2 * day_seconds + 14 * hour;

std::int64_t at(int day, int h, int m, int s = 0)
{
    return period_start + (day - 1) * day_seconds + h * hour + m * minute + s;
}

std::string name_of(std::uint32_t uid)
{
    const passwd* pw = getpwuid(uid);
    return pw != nullptr ? std::string(pw->pw_name) : std::to_string(uid);
}

std::string line_of(std::uint16_t tty)
{
    const int major = tty >> 8, minor = tty & 0xff;
    if (major >= 136 && major <= 143) return "pts/" + std::to_string((major - 136) * 256 + minor);
    if (major == 4 && minor < 64) return "tty" + std::to_string(minor);
    return "";
}

void append(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0640);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("cannot write " + path);
}

// The accounts that run processes: Debian's fixed system users (their
// names are the same on every Debian host), a longer name of the host's
// own where it has one, and a uid that no entry of the password database
// names (a directory service's user).
std::vector<std::uint32_t> process_uids()
{
    std::vector<std::uint32_t> uids = {9, 33, 34, 38, 39, 42};
    if (const passwd* pw = getpwnam("systemd-timesync")) uids.push_back(pw->pw_uid);
    uids.push_back(200000);
    return uids;
}

// Login names as hosts have them: 9 to 32 characters of letters, digits,
// '.', '_', '-' and a final '$'.
const std::vector<std::string> login_names = {"first.last", "workstation01$", "svc_build-agent", "abcdefghi",
                                              "x.y_z-0123456789abcdefghijklmno$"};

}  // namespace

std::string job_day(int n)
{
    const std::time_t t = static_cast<std::time_t>(period_start + (n - 1) * day_seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &tm);
    return text;
}

std::int64_t run_time(int n) { return period_start + n * day_seconds + hour + 30 * minute; }

std::uint16_t pts(int n) { return static_cast<std::uint16_t>(((136 + n / 256) << 8) | (n % 256)); }

debian_host::debian_host(const std::string& dir, unsigned seed) : dir_(dir), clock_(host_start)
{
    fs::create_directories(dir_ + "/var/log/account");
    fs::create_directories(dir_ + "/reference");
    append(dir_ + "/var/log/account/pacct", "");
    append(dir_ + "/var/log/wtmp", "");

    const auto proc = [this](std::uint32_t uid, std::uint16_t tty, std::int64_t start, std::int64_t seconds,
                             std::uint64_t user, std::uint64_t system, const char* comm, std::uint8_t flag = 0) {
        processes_.push_back({uid, tty, flag, start, seconds, user, system, comm});
    };
    const auto login = [this](const std::string& user, const std::string& line, std::int64_t in, std::int64_t out) {
        sessions_.push_back({user, line, in, out});
    };
    const std::uint16_t tty1 = 0x0401;

    // The month before: the host's boot, a session and a process, none
    // of it the period's.
    boots_.push_back(period_start - day_seconds + 7 * hour);
    login("first.last", "pts/0", period_start - day_seconds + 9 * hour, period_start - day_seconds + 10 * hour);
    proc(9, 0, period_start - day_seconds + 12 * hour, 60, 500, 20, "cron");
    proc(33, 0, period_start - 2 * hour, 7000, 9000, 100, "php");  // ends 3 minutes before the period

    // The first day. A session before the monthly rotation of the login
    // records, which leaves it in wtmp.1.
    login("first.last", "pts/0", at(1, 2, 0), at(1, 3, 15));
    // A batch job over two midnights (54 hours, 100 processor minutes).
    proc(34, 0, at(1, 3, 0), 54 * hour, 500000, 100000, "backup");
    // Processes across the first midnight: one ended before the night's
    // run, one after it.
    proc(33, 0, at(1, 23, 0), 2 * hour, 60000, 0, "php");
    proc(9, 0, at(1, 22, 0), 4 * hour, 24000, 0, "make");
    // A login across midnight, still open when the first night runs: its
    // last process then ended at 01:10.
    login("news", "pts/1", at(1, 22, 0), at(2, 2, 0));
    proc(9, pts(1), at(1, 22, 0), 4 * hour, 300, 40, "bash");
    proc(9, pts(1), at(1, 22, 5), 60, 1200, 30, "vi");
    proc(9, pts(1), at(2, 0, 30), 120, 3000, 60, "cc1");
    proc(9, pts(1), at(2, 1, 5), 300, 6000, 100, "ld");
    proc(9, pts(1), at(2, 1, 40), 60, 900, 10, "mail");
    // An su chain: list logs in, becomes backup, and backup becomes irc.
    login("list", "pts/2", at(1, 9, 0), at(1, 11, 0));
    proc(38, pts(2), at(1, 9, 0), 2 * hour, 200, 20, "bash");
    proc(38, pts(2), at(1, 9, 10), 60, 700, 10, "ls");
    proc(34, pts(2), at(1, 10, 0), 20 * minute, 3000, 200, "bash", 0x02);
    proc(39, pts(2), at(1, 10, 5), 5 * minute, 600, 40, "bash", 0x02);
    proc(38, pts(2), at(1, 10, 30), 60, 800, 10, "make");
    // Connect alone, across midnight, closed before the run.
    login("workstation01$", "pts/3", at(1, 23, 30), at(2, 0, 45));
    // Logged in over two midnights without a process: nothing until the
    // logout, then all 38 hours.
    login("x.y_z-0123456789abcdefghijklmno$", "pts/4", at(1, 20, 0), at(3, 10, 0));

    // The second day: a window session (processes on a terminal without
    // a login).
    for (int k = 0; k < 5; ++k) proc(39, pts(7), at(2, 15, 10 * k), 300, 1500, 50, "irssi");

    // The third day: the host reboots under a console login, whose shell
    // was killed half a minute before.
    login("list", "tty1", at(3, 12, 0), -1);
    proc(38, tty1, at(3, 12, 0), 2 * hour - 30, 400, 50, "bash");
    proc(38, tty1, at(3, 12, 30), 600, 9000, 300, "tar");
    boots_.push_back(reboot);
    login("news", "pts/0", at(3, 15, 0), at(3, 16, 0));
    proc(9, pts(0), at(3, 15, 0), hour, 250, 20, "bash");

    // The fourth night: two logins still open when the job runs, one with
    // processes (billed up to 01:20), one without.
    login("abcdefghi", "pts/5", at(4, 23, 0), at(5, 3, 0));
    login("news", "pts/6", at(4, 21, 0), at(5, 2, 30));
    proc(9, pts(6), at(4, 21, 0), 5 * hour + 30 * minute, 300, 30, "bash");
    proc(9, pts(6), at(4, 23, 50), 600, 4000, 100, "cc1");
    proc(9, pts(6), at(5, 1, 15), 300, 2500, 50, "ld");

    // Everyday usage around the story: short processes of every account,
    // short logins with a few commands, logins of the long names.
    std::mt19937 rng(seed);
    const auto uniform = [&rng](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    const auto near_reboot = [](std::int64_t from, std::int64_t to) {
        return from < reboot + minute && to > reboot - 10 * minute;
    };
    const std::vector<std::uint32_t> uids = process_uids();
    const std::vector<std::uint32_t> login_uids = {9, 33, 34, 38, 39};
    for (int day = 1; day <= 5; ++day) {
        const std::int64_t first = at(day, 0, 0);
        // The fifth day only up to the last night's run.
        const std::int64_t last = day == 5 ? at(5, 1, 0) : first + day_seconds - 10 * minute;
        for (const std::uint32_t uid : uids)
            for (int k = 0; k < 8; ++k) {
                const std::int64_t start = uniform(first + 1, last);
                const std::int64_t seconds = uniform(0, 300);
                if (near_reboot(start, start + seconds)) continue;
                proc(uid, 0, start, seconds, static_cast<std::uint64_t>(uniform(0, 3000)),
                     static_cast<std::uint64_t>(uniform(0, 400)), "cron");
            }
        if (day == 5) break;
        for (int j = 0; j < 2; ++j) {
            const std::uint32_t uid = login_uids[static_cast<std::size_t>(uniform(0, 4))];
            const int line = 10 + 2 * day + j;
            const std::int64_t in = first + 8 * hour + uniform(0, 8 * hour);
            const std::int64_t out = in + uniform(20, 150) * minute;
            if (near_reboot(in, out)) continue;
            login(name_of(uid), "pts/" + std::to_string(line), in, out);
            proc(uid, pts(line), in, out - in, static_cast<std::uint64_t>(uniform(100, 500)), 20, "bash");
            for (int k = 0; k < 4; ++k) {
                const std::int64_t start = uniform(in + minute, out - 6 * minute);
                proc(uid, pts(line), start, uniform(1, 300), static_cast<std::uint64_t>(uniform(0, 6000)),
                     static_cast<std::uint64_t>(uniform(0, 600)), "cmd");
            }
        }
        for (int j = 0; j < 2; ++j) {
            const std::string& user = login_names[static_cast<std::size_t>(uniform(0, 4))];
            const std::int64_t in = first + uniform(0, day_seconds - hour);
            const std::int64_t out = in + uniform(10, 300) * minute;
            if (near_reboot(in, out)) continue;
            login(user, "pts/" + std::to_string(30 + 2 * day + j), in, out);
        }
    }

    for (std::size_t i = 0; i < processes_.size(); ++i)
        records_.push_back({processes_[i].end(), true, i, record::acct});
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        records_.push_back({sessions_[i].login, false, i, record::login});
        if (sessions_[i].logout >= 0) records_.push_back({sessions_[i].logout, false, i, record::logout});
    }
    for (std::size_t i = 0; i < boots_.size(); ++i) records_.push_back({boots_[i], false, i, record::boot});
    std::stable_sort(records_.begin(), records_.end(),
                     [](const record& a, const record& b) { return a.written < b.written; });
    for (const process& p : processes_)
        if (p.start < period_start && p.end() >= period_start)
            throw std::logic_error("a process across the period's start: the reference would prorate it");
}

std::string debian_host::pacct_files() const
{
    return dir_ + "/var/log/account/pacct.0 " + dir_ + "/var/log/account/pacct";
}

std::string debian_host::wtmp_files() const { return dir_ + "/var/log/wtmp.1 " + dir_ + "/var/log/wtmp"; }

std::string debian_host::raw(const record& r) const
{
    if (r.kind == record::acct) {
        const process& p = processes_[r.index];
        rawgen::acct a;
        a.flag = p.flag;
        a.tty = p.tty;
        a.uid = p.uid;
        a.gid = p.uid;
        a.pid = static_cast<std::uint32_t>(1000 + r.index);
        a.ppid = 1;
        a.btime = static_cast<std::uint32_t>(p.start);
        a.etime = static_cast<float>(p.seconds * 100);
        a.utime = rawgen::comp(p.user_ticks);
        a.stime = rawgen::comp(p.system_ticks);
        a.mem = rawgen::comp(20000);
        a.comm = p.comm;
        return rawgen::acct_record(a);
    }
    if (r.kind == record::boot)
        return rawgen::utmp_record(vt::boot_record(static_cast<std::int32_t>(boots_[r.index]), "6.1.0-28-amd64"));
    const session& s = sessions_[r.index];
    rawgen::utmp u;
    u.pid = static_cast<std::int32_t>(5000 + r.index);
    u.line = s.line;
    u.id = s.line.size() > 4 ? s.line.substr(s.line.size() - 4) : s.line;
    if (r.kind == record::login) {
        u.type = 7;
        u.user = s.user;
        u.host = "10.1.2." + std::to_string(r.index % 250);
        u.sec = static_cast<std::int32_t>(s.login);
    } else {
        u.type = 8;
        u.sec = static_cast<std::int32_t>(s.logout);
    }
    return rawgen::utmp_record(u);
}

void debian_host::write_records(std::int64_t from, std::int64_t to) const
{
    std::string pacct, wtmp;
    for (const record& r : records_)
        if (r.written >= from && r.written < to) (r.process ? pacct : wtmp) += raw(r);
    append(dir_ + "/var/log/account/pacct", pacct);
    append(dir_ + "/var/log/wtmp", wtmp);
}

void debian_host::rotate_pacct() const
{
    const std::string base = dir_ + "/var/log/account/pacct";
    // savelog compresses the one before into pacct.1.gz, which the job is not given.
    if (fs::exists(base + ".0")) fs::rename(base + ".0", base + ".1");
    fs::rename(base, base + ".0");
    append(base, "");
}

void debian_host::rotate_wtmp() const
{
    const std::string base = dir_ + "/var/log/wtmp";
    fs::rename(base, base + ".1");
    append(base, "");
}

void debian_host::advance_to(std::int64_t t)
{
    if (t < clock_) throw std::logic_error("the host's clock runs forward only");
    // The rotations after the clock up to t, each a day's 06:25.
    for (std::int64_t r = host_start + day_seconds; r < t; r += day_seconds) {
        if (r <= clock_) continue;
        write_records(clock_, r);
        rotate_pacct();
        if ((r - period_start) / day_seconds == 0) rotate_wtmp();
        clock_ = r;
    }
    write_records(clock_, t);
    clock_ = t;
}

std::int64_t debian_host::session_end(const session& s, std::int64_t t) const
{
    if (s.logout >= 0 && s.logout < t) return s.logout;
    // A reboot ends it then, as it ends every session.
    for (const std::int64_t b : boots_)
        if (b > s.login && b < t) return b;
    // Open at t: up to its last process.
    std::int64_t end = s.login;
    for (const process& p : processes_)
        if (line_of(p.tty) == s.line && name_of(p.uid) == s.user && p.start >= s.login && p.end() < t)
            end = std::max(end, p.end());
    return end;
}

std::map<std::string, double> debian_host::sa_minutes(std::int64_t t) const
{
    if (t > clock_) throw std::logic_error("the host has not reached that time");
    std::string pacct;
    for (const record& r : records_)
        if (r.process && r.written < t && processes_[r.index].start >= period_start) pacct += raw(r);
    const std::string file = dir_ + "/reference/pacct." + std::to_string(t);
    vt::write_file(file, pacct);
    const vt::run_result out = vt::run(sa_tool, {"-i", "-m", file}, {{"PATH", "/usr/bin:/bin"}});
    if (out.status != 0) throw std::runtime_error("sa failed: " + out.err);
    return vt::sa_minutes(out.out);
}

std::map<std::string, double> debian_host::ac_hours(std::int64_t t) const
{
    if (t > clock_) throw std::logic_error("the host has not reached that time");
    // The period's login records, each session given its end as a logout
    // (ac would count one still open up to the present).
    std::vector<std::pair<std::int64_t, std::string>> events;
    for (const record& r : records_)
        if (!r.process && r.written < t && r.written >= period_start && r.kind != record::logout)
            events.emplace_back(r.written, raw(r));
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        const session& s = sessions_[i];
        if (s.login < period_start || s.login >= t) continue;
        rawgen::utmp u;
        u.type = 8;
        u.pid = static_cast<std::int32_t>(5000 + i);
        u.line = s.line;
        u.sec = static_cast<std::int32_t>(session_end(s, t));
        events.emplace_back(u.sec, rawgen::utmp_record(u));
    }
    // Within a second: logins, then logouts (ac counts a login it never saw
    // end up to the present), then a boot (ac counts nothing of a session
    // still open at a boot).
    const auto rank = [](const std::string& raw) { return raw[0] == 7 ? 0 : raw[0] == 8 ? 1 : 2; };
    std::stable_sort(events.begin(), events.end(), [&rank](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : rank(a.second) < rank(b.second);
    });
    std::string wtmp;
    for (const auto& e : events) wtmp += e.second;
    const std::string file = dir_ + "/reference/wtmp." + std::to_string(t);
    vt::write_file(file, wtmp);
    const vt::run_result out = vt::run(ac_tool, {"-p", "-f", file}, {{"PATH", "/usr/bin:/bin"}});
    if (out.status != 0) throw std::runtime_error("ac failed: " + out.err);
    return vt::ac_hours(out.out);
}

}  // namespace nights

namespace nights {

std::map<std::string, billed_totals> billed(const std::string& csv)
{
    std::map<std::string, billed_totals> out;
    const std::vector<std::string> lines = vt::lines_of(vt::read_file(csv));
    if (lines.empty()) return out;
    const auto fields = [](const std::string& line) {
        std::vector<std::string> f;
        std::size_t from = 0;
        for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            f.push_back(line.substr(from, comma - from));
        f.push_back(line.substr(from));
        return f;
    };
    // The columns by the names of the first row.
    std::map<std::string, std::size_t> column;
    const std::vector<std::string> names = fields(lines[0]);
    for (std::size_t i = 0; i < names.size(); ++i) column[names[i]] = i;
    for (const char* needed : {"user", "connect_time", "ucpu", "scpu"})
        if (!column.count(needed)) throw std::runtime_error(csv + ": no column " + needed + " in " + lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = fields(lines[i]);
        if (f.size() != names.size()) throw std::runtime_error(csv + ": a row of another width: " + lines[i]);
        billed_totals& t = out[f[column["user"]]];
        t.connect_hours += std::stod(f[column["connect_time"]]);
        t.cpu_minutes += std::stod(f[column["ucpu"]]) + std::stod(f[column["scpu"]]);
        t.connect_rounding += 0.0005;
        t.cpu_rounding += 0.001;
    }
    return out;
}

std::string suite_name(const std::string& sa_name)
{
    return !sa_name.empty() && sa_name.find_first_not_of("0123456789") == std::string::npos ? "UNKNOWN" : sa_name;
}

host_site::host_site(unsigned seed) : host(site.home.file("host"), seed) { site.set_up_from_readme(); }

std::map<std::string, std::string> host_site::settings(int n) const
{
    std::map<std::string, std::string> s = {
        {"JOB_DAY", job_day(n)}, {"PACCT_FILES", host.pacct_files()}, {"WTMP_FILES", host.wtmp_files()}};
    if (n == 1) s["JOB_NEW_PERIOD"] = "yes";
    return s;
}

vt::run_result host_site::night(int n)
{
    host.advance_to(run_time(n));
    return site.night(settings(n));
}

std::string host_site::against_host_tools(int n) const
{
    std::map<std::string, billed_totals> ours = billed(csv(n));
    std::map<std::string, std::pair<double, double>> want;  // connect hours, CPU minutes
    for (const auto& [name, minutes] : host.sa_minutes(run_time(n))) want[suite_name(name)].second += minutes;
    for (const auto& [name, hours] : host.ac_hours(run_time(n))) want[name].first += hours;
    // sa and ac print two decimals; the suite keeps four-byte floats.
    const auto tolerance = [](double value, double rounding) { return 0.005 + rounding + value * 0x1p-20; };
    std::string out;
    char line[256];
    for (const auto& [name, figures] : want) {
        const billed_totals t = ours.count(name) ? ours[name] : billed_totals{};
        const bool connect_off =
            std::fabs(t.connect_hours - figures.first) > tolerance(figures.first, t.connect_rounding);
        const bool cpu_off = std::fabs(t.cpu_minutes - figures.second) > tolerance(figures.second, t.cpu_rounding);
        if (connect_off || cpu_off) {
            std::snprintf(line, sizeof line, "%-32s connect %9.4f h (ac -p %8.2f)   CPU %9.4f min (sa -m %8.2f)\n",
                          name.c_str(), t.connect_hours, figures.first, t.cpu_minutes, figures.second);
            out += line;
        }
        ours.erase(name);
    }
    for (const auto& [name, t] : ours)
        if (t.connect_hours > t.connect_rounding || t.cpu_minutes > t.cpu_rounding) {
            std::snprintf(line, sizeof line, "%-32s connect %9.4f h, CPU %9.4f min: the host's tools bill nothing\n",
                          name.c_str(), t.connect_hours, t.cpu_minutes);
            out += line;
        }
    return out;
}

}  // namespace nights
