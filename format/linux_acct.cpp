// Platform layer: this kernel's process accounting record.
//
// Layout (host byte order): flag 0, version 1, tty 2 (u16), exitcode 4,
// uid 8, gid 12, pid 16, ppid 20, btime 24 (u32), etime 28 (float ticks),
// utime 32, stime 34, mem 36, io 38, rw 40, minflt 42, majflt 44, swaps 46
// (compressed u16 each), comm 48 (16 bytes).
#include "linux_acct.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include "velor/raw_reader.h"

namespace {

constexpr unsigned char big_endian_bit = 0x80;

// The flag bits the kernel sets: forked without exec, super-user rights,
// compatibility mode, core dumped, killed by a signal.
constexpr unsigned char known_flags = 0x1f;

// The processors the kernel can be built for.
constexpr double max_processors = 8192;

double elapsed_ticks(const unsigned char* raw)
{
    const float etime = raw_load<float>(raw, 28);
    return etime > 0 ? static_cast<double>(etime) : 0.0;
}

// CPU times in clock ticks that a process of its elapsed time can have used.
bool cpu_fits(const unsigned char* raw)
{
    const double ticks = static_cast<double>(velor_clock_ticks());
    const double cpu = (velor_compt_to_double(raw_load<std::uint16_t>(raw, 32)) +
                        velor_compt_to_double(raw_load<std::uint16_t>(raw, 34))) *
                       ticks;
    return cpu <= elapsed_ticks(raw) * max_processors + ticks;
}

// Each byte of x that is not zero as that byte's low bit.
constexpr std::uint64_t nonzero_bytes(std::uint64_t x)
{
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    return ((((x & low7) + low7) | x) >> 7) & 0x0101010101010101ULL;
}

// Whether the name's characters are a run from its first byte that stops
// before its last, the rest all zero bytes. In a word read in memory order
// the characters are then the low bytes: all ones up to a point, zeros after.
bool name_ends_in_field(const unsigned char* name)
{
    static_assert(LINUX_ACCT_COMMAND_LEN == 16);
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t head = nonzero_bytes(raw_load<std::uint64_t>(name, 0)) * 0xff;
        const std::uint64_t tail = nonzero_bytes(raw_load<std::uint64_t>(name, 8)) * 0xff;
        return (head & (head + 1)) == 0 && (tail & (tail + 1)) == 0 && (tail == 0 || head == ~std::uint64_t{0}) &&
               (tail >> 56) == 0;
    } else {
        std::uint32_t used = 0;
        for (std::size_t i = 0; i < LINUX_ACCT_COMMAND_LEN; ++i) used |= std::uint32_t{name[i] != 0} << i;
        return (used & (used + 1)) == 0 && (used >> (LINUX_ACCT_COMMAND_LEN - 1)) == 0;
    }
}

}  // namespace

bool linux_acct_is_native(unsigned char version_byte)
{
    const bool written_big = (version_byte & big_endian_bit) != 0;
    const bool host_big = std::endian::native == std::endian::big;
    return (version_byte & 0x7f) == LINUX_ACCT_VERSION && written_big == host_big;
}

bool linux_acct_of_format(const unsigned char* raw) { return linux_acct_is_native(raw[1]); }

// The kernel clears the whole record before filling it in, so a record it
// wrote has, besides its version byte: no flag bit it does not define, a
// start time after the epoch, an elapsed time that is a number of ticks
// (finite, not negative, ending within the 32-bit seconds of the start time),
// an exit code below 65536, a process id (never 0), no swaps (never
// counted), and a command name of at least one character that ends within
// its field and is followed by zero bytes only. Bytes out
// of step with the records almost always fail the last test, as the next
// record's version byte or the fields of this one come to lie inside the
// name. A record read in step that fails it is still converted while the
// file shows no damage around it (see velor/raw_reader.h), so that a file
// whose writer fills these fields otherwise is still read; at the edge of a
// damaged place it is what tells a record's head spliced onto other bytes.
// CPU times, memory and the ids take any value.
bool linux_acct_written(const unsigned char* raw)
{
    if (!linux_acct_is_native(raw[1]) || (raw[0] & ~known_flags) != 0) return false;
    // The exit code is a status of 16 bits, and swaps are never counted.
    // (Characters and blocks are never counted either, but writers of such
    // files for tests and imports fill them: they are not judged.)
    if (raw_load<std::uint16_t>(raw, 6) != 0 || raw_load<std::uint16_t>(raw, 46) != 0) return false;
    if (raw_load<std::uint32_t>(raw, 16) == 0) return false;
    const std::uint32_t start = raw_load<std::uint32_t>(raw, 24);
    const float etime = raw_load<float>(raw, 28);
    if (start == 0 || !std::isfinite(etime) || etime < 0) return false;
    if (static_cast<double>(start) + static_cast<double>(etime) / velor_clock_ticks() > 4294967295.0) return false;
    return name_ends_in_field(raw + 48);
}

// A process may clear its own name, but hardly any does: where reading
// goes on after damage, an empty name (a run of zero bytes) is no record.
bool linux_acct_whole(const unsigned char* raw) { return linux_acct_written(raw) && raw[48] != 0; }

bool linux_acct_sound(const unsigned char* raw)
{
    return linux_acct_is_native(raw[1]) && std::isfinite(raw_load<float>(raw, 28));
}

void linux_acct_facts(const unsigned char* raw, raw_record_facts* f)
{
    *f = raw_record_facts{};
    const std::uint32_t start = raw_load<std::uint32_t>(raw, 24);
    const float etime = raw_load<float>(raw, 28);
    const std::uint16_t tty = raw_load<std::uint16_t>(raw, 2);
    f->key = raw[1];
    f->terminal = tty == 0 ? -1 : tty >> 8;
    const double end = static_cast<double>(start) + static_cast<double>(etime) / velor_clock_ticks();
    // An end past the 32-bit seconds is no time this kernel writes.
    f->plausible = std::isfinite(etime) && etime >= 0 && end <= 4294967295.0 && cpu_fits(raw);
    f->dated = start != 0 && f->plausible;
    f->begin = start;
    if (f->plausible) f->end = static_cast<std::int64_t>(end);
}

bool linux_acct_usual_terminal(int major)
{
    return (major >= 2 && major <= 5) || (major >= 136 && major <= 143) || major == 166 || major == 188 || major == 204;
}

bool linux_acct_decode(const unsigned char* raw, format_acct_record* rec)
{
    if (!linux_acct_is_native(raw[1])) return false;
    rec->flag = static_cast<std::int8_t>(raw[0]);
    rec->tty = raw_load<std::uint16_t>(raw, 2);
    rec->uid = static_cast<std::int32_t>(raw_load<std::uint32_t>(raw, 8));
    rec->gid = static_cast<std::int32_t>(raw_load<std::uint32_t>(raw, 12));
    rec->start = raw_load<std::uint32_t>(raw, 24);
    rec->etime = raw_load<float>(raw, 28);
    rec->utime = raw_load<std::uint16_t>(raw, 32);
    rec->stime = raw_load<std::uint16_t>(raw, 34);
    rec->mem = raw_load<std::uint16_t>(raw, 36);
    rec->io = raw_load<std::uint16_t>(raw, 38);
    rec->rw = raw_load<std::uint16_t>(raw, 40);
    velor_copy_text(rec->command, velor_field_view(raw + 48, LINUX_ACCT_COMMAND_LEN));
    return true;
}

float velor_read_clock_ticks()
{
    const long t = sysconf(_SC_CLK_TCK);
    return t > 0 ? static_cast<float>(t) : 100.0f;
}

double velor_compt_to_double(std::uint16_t value)
{
    // Powers of eight are exact, so one product is the repeated one.
    static constexpr double eights[] = {1, 8, 64, 512, 4096, 32768, 262144, 2097152};
    const double count = static_cast<double>(value & 0x1fff) * eights[(value >> 13) & 0x7];
    return count / static_cast<double>(velor_clock_ticks());
}
