// The bundled sample raw files: one working day (Tuesday 10 March 2026, in
// UTC) of a small host, in this system's own formats.
//
//   pacct          process accounting (the kernel's 64-byte version 3 records)
//   wtmp           login records (the 384-byte utmp records)
//   lp0.acct       print logs in the line printer's accounting form
//   lp1.acct
//   printers.list  the print-log list: printer name and log path per line
//                  (paths relative to the top of the source tree)
//
// The users are Debian's fixed system accounts (root, mail, news, backup,
// www-data), so that their ids have the same names on every Debian host.
// make_samples writes these files; the tests check the committed copies
// against this generator.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "raw_files.h"

namespace samples {

// 2026-03-10 00:00:00 UTC.
inline constexpr std::int32_t day_start = 1773100800;

inline constexpr std::int32_t at(int hour, int minute, int second = 0)
{
    return day_start + hour * 3600 + minute * 60 + second;
}

// Terminals as the process records give them: (major << 8) | minor.
inline constexpr std::uint16_t tty1 = 0x0401;
inline constexpr std::uint16_t pts0 = 0x8800;
inline constexpr std::uint16_t pts1 = 0x8801;
inline constexpr std::uint16_t pts2 = 0x8802;

struct sample_user {
    const char* name;
    std::uint32_t uid;
    std::uint32_t gid;
};
inline constexpr sample_user root{"root", 0, 0};
inline constexpr sample_user mail{"mail", 8, 8};
inline constexpr sample_user news{"news", 9, 9};
inline constexpr sample_user www{"www-data", 33, 33};
inline constexpr sample_user backup{"backup", 34, 34};

// One process: who, on which terminal, its command, when it ended, how long
// it ran and its user and system seconds, its mean memory in kilobytes.
struct sample_process {
    sample_user user;
    std::uint16_t tty;
    const char* command;
    std::int32_t end;
    double elapsed;
    double user_seconds;
    double system_seconds;
    std::uint32_t memory_kb;
    std::uint8_t flag = 0;
};

// In the order the kernel writes them: by the time each process ended.
inline std::vector<sample_process> processes()
{
    return {
        {root, 0, "cron", at(6, 0, 1), 0.4, 0.00, 0.01, 2400},
        {root, 0, "logrotate", at(6, 25, 3), 3.2, 0.41, 0.22, 11800},
        {root, tty1, "bash", at(8, 3, 10), 0.1, 0.00, 0.00, 7300, 1},
        {root, tty1, "apt", at(8, 20, 40), 95.5, 6.30, 2.10, 98000},
        {root, tty1, "dpkg", at(8, 21, 5), 20.0, 1.75, 0.90, 31000},
        {root, tty1, "systemct", at(8, 40, 0), 1.2, 0.05, 0.08, 15600},
        {news, pts0, "vim", at(9, 41, 12), 2380.0, 4.20, 0.65, 24000},
        {news, pts0, "cc1", at(10, 12, 20), 612.0, 581.30, 12.75, 164000},
        {news, pts0, "ld", at(10, 12, 29), 8.0, 5.25, 1.30, 88000},
        {news, pts0, "make", at(10, 12, 30), 640.5, 2.10, 1.40, 18000},
        {mail, pts2, "mutt", at(10, 19, 50), 1150.0, 2.85, 0.70, 21000},
        {backup, pts1, "tar", at(11, 5, 0), 3000.0, 210.50, 95.25, 12500},
        {backup, pts1, "gzip", at(11, 5, 1), 2999.0, 820.00, 30.10, 3300},
        {www, 0, "php-fpm", at(11, 30, 0), 7200.0, 130.40, 22.60, 145000},
        {news, pts0, "grep", at(12, 1, 7), 0.3, 0.12, 0.03, 2900},
        {news, pts0, "bash", at(12, 29, 58), 12540.0, 1.95, 0.85, 8100},
        {root, 0, "cron", at(13, 0, 1), 0.4, 0.00, 0.01, 2400},
        {news, pts0, "python3", at(14, 45, 0), 2700.0, 1480.25, 40.50, 512000},
        {backup, pts1, "rsync", at(15, 10, 30), 5400.0, 95.75, 180.00, 46000},
        {www, 0, "php-fpm", at(16, 0, 0), 9000.0, 166.80, 30.20, 151000},
        {news, pts0, "git", at(16, 20, 10), 4.5, 1.60, 0.95, 35000},
        {news, pts0, "bash", at(16, 59, 55), 12560.0, 0.90, 0.40, 8200},
        {backup, pts1, "bash", at(17, 44, 50), 30560.0, 1.10, 0.55, 7900},
        {root, 0, "cron", at(18, 0, 1), 0.4, 0.00, 0.01, 2400},
    };
}

// A count in clock ticks (100 a second), compressed.
inline std::uint16_t ticks(double seconds) { return rawgen::comp(static_cast<std::uint64_t>(seconds * 100 + 0.5)); }

inline std::string pacct()
{
    std::string file;
    std::uint32_t pid = 4100;
    for (const auto& p : processes()) {
        rawgen::acct a;
        a.flag = p.flag;
        a.tty = p.tty;
        a.uid = p.user.uid;
        a.gid = p.user.gid;
        a.pid = pid++;
        a.ppid = 1;
        a.btime = static_cast<std::uint32_t>(p.end - static_cast<std::int32_t>(p.elapsed));
        a.etime = static_cast<float>(p.elapsed * 100);
        a.utime = ticks(p.user_seconds);
        a.stime = ticks(p.system_seconds);
        a.mem = rawgen::comp(p.memory_kb);
        a.comm = p.command;
        file += rawgen::acct_record(a);
    }
    return file;
}

inline std::string wtmp()
{
    const auto entry = [](std::int16_t type, std::int32_t pid, const char* line, const char* id, const char* user,
                          const char* host, std::int32_t sec) {
        rawgen::utmp u;
        u.type = type;
        u.pid = pid;
        u.line = line;
        u.id = id;
        u.user = user;
        u.host = host;
        u.sec = sec;
        return rawgen::utmp_record(u);
    };
    constexpr std::int16_t run_level = 1, boot = 2, login_process = 6, user_process = 7, dead = 8;
    std::string file;
    file += entry(boot, 0, "~", "~~", "reboot", "6.1.0-31-amd64", at(5, 58, 30));
    file += entry(run_level, 53, "~", "~~", "runlevel", "6.1.0-31-amd64", at(5, 58, 42));
    file += entry(login_process, 612, "tty1", "tty1", "LOGIN", "", at(5, 58, 44));
    file += entry(user_process, 612, "tty1", "tty1", "root", "", at(8, 2, 0));
    file += entry(dead, 612, "tty1", "tty1", "", "", at(8, 47, 30));
    file += entry(user_process, 2301, "pts/0", "ts/0", "news", "10.0.0.21", at(9, 0, 0));
    file += entry(user_process, 2388, "pts/1", "ts/1", "backup", "10.0.0.40", at(9, 15, 0));
    file += entry(user_process, 2417, "pts/2", "ts/2", "mail", "10.0.0.22", at(10, 0, 40));
    file += entry(dead, 2417, "pts/2", "ts/2", "", "", at(10, 20, 0));
    file += entry(dead, 2301, "pts/0", "ts/0", "", "", at(12, 30, 0));
    file += entry(user_process, 3150, "pts/0", "ts/0", "news", "10.0.0.21", at(13, 30, 0));
    file += entry(dead, 3150, "pts/0", "ts/0", "", "", at(17, 0, 0));
    file += entry(dead, 2388, "pts/1", "ts/1", "", "", at(17, 45, 0));
    return file;
}

// One print log line: "%7.2f\t%s:%s\n" (pages, host:user).
inline std::string print_line(double pages, const char* user)
{
    char line[96];
    std::snprintf(line, sizeof line, "%7.2f\t%s:%s\n", pages, "vm", user);
    return line;
}

inline std::string lp0_log()
{
    return print_line(3, "news") + print_line(12, "news") + print_line(1, "root") + print_line(48, "backup") +
           print_line(2, "news");
}

inline std::string lp1_log() { return print_line(5, "mail") + print_line(20, "news") + print_line(7.5, "mail"); }

inline std::string printers_list() { return "lp0 samples/lp0.acct\nlp1 samples/lp1.acct\n"; }

// Every sample file: its name under samples/ and its bytes.
inline std::vector<std::pair<std::string, std::string>> files()
{
    return {{"pacct", pacct()},
            {"wtmp", wtmp()},
            {"lp0.acct", lp0_log()},
            {"lp1.acct", lp1_log()},
            {"printers.list", printers_list()}};
}

}  // namespace samples
