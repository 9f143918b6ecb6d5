// The kernel's process record as the scanner judges it: the command name
// rule, field by field, and the compressed counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "linux_acct.h"

namespace {

// A record as the kernel writes one, with the 16 bytes of its name given.
std::string written_record(const std::string& name16)
{
    std::string r(LINUX_ACCT_RECORD_SIZE, '\0');
    // The zero fill leaves every field not set below at zero; process id and start time get
    // non-zero values, so only the name varies between cases.
    r[1] = static_cast<char>(LINUX_ACCT_VERSION);
    const std::uint32_t pid = 42, start = 1773100800;
    std::memcpy(r.data() + 16, &pid, sizeof pid);
    std::memcpy(r.data() + 24, &start, sizeof start);
    std::memcpy(r.data() + 48, name16.data(), LINUX_ACCT_COMMAND_LEN);
    return r;
}

// Leave n at 0 for plain text, measured up to its first zero. A name with a zero inside needs its
// length given: "ab\0c" without the 4 would be stored as "ab". More than LINUX_ACCT_COMMAND_LEN
// bytes would overrun s.
std::string name_of(const char* text, std::size_t n = 0)
{
    std::string s(LINUX_ACCT_COMMAND_LEN, '\0');
    std::memcpy(s.data(), text, n == 0 ? std::strlen(text) : n);
    return s;
}

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

TEST(LinuxAcct, CommandNameEndsWithinItsFieldAndZerosFollow)
{
    struct name_case {
        std::string name;
        bool written;
        bool whole;
    };
    // An empty name counts as written but not whole. The eightchr and sevench rows put the ending
    // zero at index 8 and index 7, with a stray byte right after it.
    const name_case cases[] = {
        {name_of("sh"), true, true},
        {name_of(""), true, false},
        {name_of("fifteen_chars__"), true, true},
        {name_of("sixteen_chars___", 16), false, false},
        {name_of("ab\0c", 4), false, false},
        {name_of("a\0\0\0\0\0\0\0\0\0\0\0\0\0\0x", 16), false, false},
        {name_of("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0x", 16), false, false},
        {name_of("\0b", 2), false, false},
        {name_of("eightchr"), true, true},
        {name_of("eightchr\0x", 10), false, false},
        {name_of("sevench\0x", 9), false, false},
        {name_of("\xff\xfe", 2), true, true},
    };
    for (const auto& c : cases) {
        const std::string r = written_record(c.name);
        EXPECT_EQ(linux_acct_written(bytes(r)), c.written) << c.name;
        EXPECT_EQ(linux_acct_whole(bytes(r)), c.whole) << c.name;
    }
}

TEST(LinuxAcct, CompressedCountIsMantissaTimesEightToTheExponent)
{
    const double ticks = static_cast<double>(velor_clock_ticks());
    // The counter is wider than 16 bits, since a 16-bit one would wrap at 0xffff and never end the
    // loop.
    for (unsigned v = 0; v <= 0xffff; ++v) {
        double count = v & 0x1fff;
        // The top three bits are the exponent: 0x2001 has mantissa 1 and exponent 1, giving 8. The
        // largest, 8191 times 8 to the 7th, exceeds 32 bits but is exact in a double, so exact
        // comparison holds.
        for (unsigned e = (v >> 13) & 7; e > 0; --e) count *= 8;
        ASSERT_EQ(velor_compt_to_double(static_cast<std::uint16_t>(v)), count / ticks) << v;
    }
}
