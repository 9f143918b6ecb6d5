// Login records as this system writes them to wtmp: one 384-byte record
// serves as both utmp and utmpx (host byte order).
#pragma once

#include <cstddef>
#include <cstdint>
#include "velor/vocabulary.h"

inline constexpr std::size_t LINUX_UTMP_RECORD_SIZE = 384;
// Widths of the record's text fields (this system's own, not the suite's
// name widths).
inline constexpr std::size_t LINUX_UTMP_LINE_LEN = 32;
inline constexpr std::size_t LINUX_UTMP_ID_LEN = 4;
inline constexpr std::size_t LINUX_UTMP_USER_LEN = 32;

struct format_login_entry {
    std::int16_t type = 0;
    std::int32_t pid = 0;
    velor_field<LINUX_UTMP_LINE_LEN> line = {};  // NUL-terminated copies of the fixed fields
    velor_field<LINUX_UTMP_ID_LEN> id = {};
    velor_field<LINUX_UTMP_USER_LEN> user = {};
    std::int16_t termination = 0;
    std::int16_t exit = 0;
    std::int32_t seconds = 0;
    std::int32_t microseconds = 0;
};

// Decodes one raw record of LINUX_UTMP_RECORD_SIZE bytes.
void linux_utmp_decode(const unsigned char* raw, format_login_entry* entry);

// True when the decoded record can be one this system writes: a record type
// it defines (0 empty to 9 accounting), a time not before the epoch and a
// microsecond count below a second. Records of other formats (a process
// accounting file read as login records) fail it at once.
bool linux_utmp_plausible(const format_login_entry& entry);

// The conversion's test of a raw record: decoded, it is plausible.
bool linux_utmp_of_format(const unsigned char* raw);

// True when a raw record is plausible and looks as this system's writers
// leave every record: where reading may go on after a damaged stretch.
bool linux_utmp_whole(const unsigned char* raw);

// The same but for the line name, which a writer may leave empty: what every
// writer leaves in a record.
bool linux_utmp_written(const unsigned char* raw);
