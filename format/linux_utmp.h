// Login records as this system writes them to wtmp: one 384-byte record
// serves as both utmp and utmpx (host byte order).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t LINUX_UTMP_RECORD_SIZE = 384;

struct format_login_entry {
    std::int16_t type = 0;
    std::int32_t pid = 0;
    char line[33] = {};      // NUL-terminated copies of the fixed fields
    char id[5] = {};
    char user[33] = {};
    std::int16_t termination = 0;
    std::int16_t exit = 0;
    std::int32_t seconds = 0;
    std::int32_t microseconds = 0;
};

// Decodes one raw record of LINUX_UTMP_RECORD_SIZE bytes.
void linux_utmp_decode(const unsigned char* raw, format_login_entry* entry);
