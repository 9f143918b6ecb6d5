// Generators of raw accounting files in this host's formats (process
// accounting, login records), for the bundled samples and the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace rawgen {

// A compressed count (13-bit mantissa, 3-bit base-8 exponent), rounded down.
inline std::uint16_t comp(std::uint64_t v)
{
    int exp = 0;
    while (v > 0x1fff && exp < 7) {
        v >>= 3;
        ++exp;
    }
    if (v > 0x1fff) v = 0x1fff;
    return static_cast<std::uint16_t>((exp << 13) | v);
}

struct acct {
    std::uint8_t flag = 0;
    std::uint8_t version = 3;
    std::uint16_t tty = 0;
    std::uint32_t exitcode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t pid = 1;
    std::uint32_t ppid = 0;
    std::uint32_t btime = 0;
    float etime = 0;          // clock ticks
    std::uint16_t utime = 0;  // compressed ticks
    std::uint16_t stime = 0;
    std::uint16_t mem = 0;  // compressed kilobytes
    std::uint16_t io = 0;
    std::uint16_t rw = 0;
    std::string comm;
};

template <typename T>
void put(std::string& s, std::size_t at, T v)
{
    std::memcpy(&s[at], &v, sizeof v);
}

// The kernel's 64-byte version 3 record, host byte order.
inline std::string acct_record(const acct& a)
{
    std::string s(64, '\0');
    s[0] = static_cast<char>(a.flag);
    s[1] = static_cast<char>(a.version);
    put(s, 2, a.tty);
    put(s, 4, a.exitcode);
    put(s, 8, a.uid);
    put(s, 12, a.gid);
    put(s, 16, a.pid);
    put(s, 20, a.ppid);
    put(s, 24, a.btime);
    put(s, 28, a.etime);
    put(s, 32, a.utime);
    put(s, 34, a.stime);
    put(s, 36, a.mem);
    put(s, 38, a.io);
    put(s, 40, a.rw);
    std::memcpy(&s[48], a.comm.data(), std::min<std::size_t>(a.comm.size(), 16));
    return s;
}

struct utmp {
    std::int16_t type = 7;
    std::int32_t pid = 0;
    std::string line;
    std::string id;
    std::string user;
    std::string host;
    std::int16_t termination = 0;
    std::int16_t exit = 0;
    std::int32_t sec = 0;
    std::int32_t usec = 0;
};

// This system's 384-byte login record, host byte order.
inline std::string utmp_record(const utmp& u)
{
    std::string s(384, '\0');
    put(s, 0, u.type);
    put(s, 4, u.pid);
    std::memcpy(&s[8], u.line.data(), std::min<std::size_t>(u.line.size(), 32));
    std::memcpy(&s[40], u.id.data(), std::min<std::size_t>(u.id.size(), 4));
    std::memcpy(&s[44], u.user.data(), std::min<std::size_t>(u.user.size(), 32));
    std::memcpy(&s[76], u.host.data(), std::min<std::size_t>(u.host.size(), 256));
    put(s, 332, u.termination);
    put(s, 334, u.exit);
    put(s, 340, u.sec);
    put(s, 344, u.usec);
    return s;
}

// One length-prefixed field, as the record lines carry it.
inline std::string f(const std::string& text)
{
    char len[8];
    std::snprintf(len, sizeof len, "%03zu", text.size());
    return len + text;
}

}  // namespace rawgen
