// Process accounting records as this kernel writes them (version 3: 64
// bytes, host byte order), reduced to what the process conversion reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include "velor/status.h"
#include "velor/vocabulary.h"

inline constexpr std::size_t LINUX_ACCT_RECORD_SIZE = 64;
inline constexpr int LINUX_ACCT_VERSION = 3;
// Width of the record's command name (the kernel's, not the suite's).
inline constexpr std::size_t LINUX_ACCT_COMMAND_LEN = 16;

// Flag bit 0: the process forked and did not exec.
inline constexpr std::int8_t ACCT_FORKED = 0x01;

struct format_acct_record {
    std::int8_t flag = 0;
    std::int32_t uid = 0;
    std::int32_t gid = 0;
    std::uint32_t tty = 0;                             // (major << 8) | minor, 0 = none
    std::uint32_t start = 0;                           // seconds since the epoch
    std::uint16_t utime = 0;                           // compressed clock ticks
    std::uint16_t stime = 0;                           // compressed clock ticks
    float etime = 0;                                   // clock ticks (already a float on this kernel)
    std::uint16_t mem = 0;                             // compressed kilobytes (mean virtual size)
    std::uint16_t io = 0;                              // compressed characters transferred (0 on Linux)
    std::uint16_t rw = 0;                              // compressed blocks read or written (0 on Linux)
    velor_field<LINUX_ACCT_COMMAND_LEN> command = {};  // NUL-terminated
};

// The version byte of a raw record: 3, and 0x80 when it was written
// big-endian. Records of another version or byte order are refused.
bool linux_acct_is_native(unsigned char version_byte);

// True when a raw record of LINUX_ACCT_RECORD_SIZE bytes is of this host's
// format (its version byte), the test the conversion reads records by.
bool linux_acct_of_format(const unsigned char* raw);

// True when a raw record is of this host's format and holds what the kernel
// guarantees of every record it writes (linux_acct.cpp lists it).
bool linux_acct_written(const unsigned char* raw);

// True when it is written and names its command: where reading may go on
// after a damaged stretch.
bool linux_acct_whole(const unsigned char* raw);

// True when a raw record is of this host's format and holds what every
// record the kernel writes holds: an elapsed time that is a number.
bool linux_acct_sound(const unsigned char* raw);

// What a raw record of this host's format tells of its file: its start and
// end, its version byte, the major number of its terminal, and whether its
// CPU times fit its elapsed time (on every processor the kernel can have,
// with a second for rounding).
struct raw_record_facts;
void linux_acct_facts(const unsigned char* raw, raw_record_facts* facts);

// Major numbers of terminals on any host: virtual consoles and serial lines
// (4), the console (5), old and new pseudo-terminals (2, 3, 136 to 143), USB
// and other serial lines (166, 188, 204).
bool linux_acct_usual_terminal(int major);

// Decodes one raw record of LINUX_ACCT_RECORD_SIZE bytes; false when its
// version byte is not this host's format (nothing is decoded then).
bool linux_acct_decode(const unsigned char* raw, format_acct_record* rec);

// Clock ticks per second, read once. Inline: every record asks it often.
float velor_read_clock_ticks();
inline float velor_clock_ticks()
{
    static const float ticks = velor_read_clock_ticks();
    return ticks;
}

// The count of a compressed value (13-bit mantissa times 8 to the 3-bit
// exponent) divided by the clock-tick rate.
double velor_compt_to_double(std::uint16_t value);
