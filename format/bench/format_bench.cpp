// Benchmark: converts 1,000,000 process accounting records in this kernel's
// format and prints records per second and peak memory, beside the time
// "sa -u" takes on the same file when it is installed.
//
//   cmake --build build --target format_bench && build/home/bin/format_bench [records]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "format_messages.h"
#include "format_output.h"
#include "proc_acct.h"
#include "raw_reader.h"
#include "velor/name_lookup.h"
#include "velor/timestamp.h"

namespace {

// memcpy stores v in host byte order at any offset, without needing r + at to be aligned for T.
template <typename T>
void put(unsigned char* r, std::size_t at, T v)
{
    std::memcpy(r + at, &v, sizeof v);
}

// Builds each 64-byte record by hand at the offsets of the kernel's acct_v3. Values depend on the
// index alone, so the same count always gives the same file; bytes not set stay zero.
bool write_file(const std::string& path, long records)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    static const char* commands[] = {"sh", "bash", "cron", "ls", "grep", "sed", "awk", "make"};
    for (long i = 0; i < records; ++i) {
        unsigned char r[64] = {};
        r[1] = 3;
        // Every third record has no terminal; the others cycle through 40 device numbers, so
        // record 41 gets 0x8801.
        put<std::uint16_t>(r, 2, static_cast<std::uint16_t>(i % 3 == 0 ? 0 : 0x8800 + i % 40));
        // Every 50th record gets uid 54321 and the rest 0 to 3: record 50 gets 54321, record 51
        // gets 3.
        put<std::uint32_t>(r, 8, static_cast<std::uint32_t>(i % 50 == 0 ? 54321 : i % 4));
        put<std::uint32_t>(r, 12, static_cast<std::uint32_t>(i % 2));
        put<std::uint32_t>(r, 16, static_cast<std::uint32_t>(1000 + i));
        // Ten records share each second, so a million of them span 99,999 seconds, a little under
        // 28 hours.
        put<std::uint32_t>(r, 24, static_cast<std::uint32_t>(1700000000 + i / 10));
        put<float>(r, 28, static_cast<float>(i % 1000));
        // This field and the next two are the kernel's compressed numbers, with 13 bits of value
        // below a 3-bit exponent. Values under 8192 stand for themselves, and the largest here is
        // 6999, so no encoding is needed.
        put<std::uint16_t>(r, 32, static_cast<std::uint16_t>(i % 300));
        put<std::uint16_t>(r, 34, static_cast<std::uint16_t>(i % 70));
        put<std::uint16_t>(r, 36, static_cast<std::uint16_t>(2000 + i % 5000));
        const char* c = commands[i % 8];
        // The names have at most four characters, so the zeroed rest of the 16-byte field ends
        // them.
        std::memcpy(r + 48, c, std::strlen(c));
        if (std::fwrite(r, 1, sizeof r, f) != sizeof r) {
            std::fclose(f);
            return false;
        }
    }
    // Buffered bytes may only reach the disk here, so a failed close counts as a failed write.
    return std::fclose(f) == 0;
}

// The wall time of "sa -u" on path; *cpu its processor time (user and
// system), the figure to compare on a machine that others share.
double seconds_of_sa(const std::string& path, double* cpu)
{
    // A negative result means there is no measurement, and *cpu is then left as it was.
    if (access("/usr/sbin/sa", X_OK) != 0) return -1;
    // RUSAGE_CHILDREN adds up every child already waited for, so the cost of this one is the
    // difference between a reading before the fork and one after waitpid.
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    const auto t = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl("/usr/sbin/sa", "sa", "-u", path.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the stdio flush, which would print the
        // parent's buffered output a second time.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    const auto secs = [](const timeval& v) {
        return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6;
    };
    *cpu = secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
    return wall;
}

}  // namespace

int main(int argc, char** argv)
{
    const long records = argc > 1 ? std::atol(argv[1]) : 1000000;
    // Puts the format messages into the first empty slot and leaves the tables already registered
    // in place.
    for (auto& slot : velor_velor_messages)
        if (slot == nullptr) {
            slot = &format_messages;
            break;
        }
    // No installation home here: the group names come from the group database only.
    velor_set_project_group_source(nullptr);
    velor_use_hour_cache(true);  // as A_convert runs
    // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/format_bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) return 2;
    const std::string raw = std::string(dir) + "/pacct";
    const std::string out_path = std::string(dir) + "/A_procstat.sys";
    if (!write_file(raw, records)) return 2;

    const int fd = open(raw.c_str(), O_RDONLY);
    format_output output;  // as the converter writes its outputs
    if (fd < 0 || output.open_path(out_path, "A_procstat.sys", true) != VELOR_ER_NORMAL) return 2;
    FILE* out = output.get();
    format_acct_modes modes;
    modes.range_check = false;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto t = std::chrono::steady_clock::now();
    const status_code st = format_proc_acct(fd, raw.c_str(), out, out_path.c_str(), modes);
    // Finishing the output lies inside the timed span, so its cost counts in the rate.
    output.finish(st);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    close(fd);

    rusage ru{};
    // Taken before the hash scan below, so the peak leaves that scan out; it does cover the
    // writing of the input, being the peak of the whole process so far.
    getrusage(RUSAGE_SELF, &ru);
    // The microsecond part may be negative and still adds up: from 1.9 s to 3.1 s is 2 - 0.8 = 1.2
    // s.
    const auto cpu = [](const timeval& a, const timeval& b) {
        return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_usec - a.tv_usec) / 1e6;
    };
    std::printf("converted %ld records in %.3f s: %.0f records/s (status %#x)\n", records, secs, records / secs, st);
    std::printf("cpu: %.3f s user, %.3f s system\n", cpu(before.ru_utime, ru.ru_utime),
                cpu(before.ru_stime, ru.ru_stime));
    std::printf("peak memory: %ld kB\n", ru.ru_maxrss);
    // The memory the copy test keeps for the whole file: one hash a record.
    const int again = open(raw.c_str(), O_RDONLY);
    // A fresh descriptor starts at the beginning of the file. The scan runs until the first status
    // other than normal, only to fill the hashes whose size is printed.
    if (again >= 0) {
        raw_scan_messages quiet = format_scan_messages();
        quiet.printed_max = 0;
        raw_record_scanner scanner(again, raw.c_str(), format_acct_layout(), quiet);
        const unsigned char* rec = nullptr;
        raw_record_scanner::frame kind = raw_record_scanner::frame::record;
        while (scanner.next(&rec, &kind) == VELOR_ER_NORMAL) {}
        std::printf("record hashes: %zu kB for %ld records\n", scanner.hash_bytes() / 1024, records);
        close(again);
    }
    double sa_cpu = 0;
    const double sa = seconds_of_sa(raw, &sa_cpu);
    if (sa >= 0)
        std::printf("sa -u on the same file: %.3f s (cpu %.3f s)\n", sa, sa_cpu);
    else
        std::printf("sa not installed\n");
    // rmdir removes only an empty directory, so both files go first.
    unlink(raw.c_str());
    unlink(out_path.c_str());
    rmdir(dir);
    return 0;
}
