#include "raw_reader.h"

#include <cstring>
#include <unistd.h>

#include "format_messages.h"
#include "format_output.h"
#include "linux_acct.h"
#include "linux_utmp.h"

namespace {

constexpr std::int64_t day = 86400;

// A login record carries one time. A record of no type and no time is what
// a cleared record looks like: no writer appends one to a login file.
void login_facts(const unsigned char* raw, raw_record_facts* f)
{
    const auto type = raw_load<std::int16_t>(raw, 0);
    const auto seconds = raw_load<std::int32_t>(raw, 340);
    *f = raw_record_facts{};
    f->dated = seconds != 0;
    f->begin = seconds;
    f->end = seconds;
    f->plausible = type != 0 || seconds != 0;
    if (seconds == 0 && f->plausible) {
        // A record without a time must be laid out as a writer leaves one.
        unsigned char dated[LINUX_UTMP_RECORD_SIZE];
        std::memcpy(dated, raw, sizeof dated);
        const std::int32_t one = 1;
        std::memcpy(dated + 340, &one, sizeof one);
        f->plausible = linux_utmp_whole(dated);
    }
}

// A process is one process id begun at one second: the kernel writes one
// record for it, at its end.
std::size_t acct_identity(const unsigned char* raw, unsigned char* key)
{
    std::memcpy(key, raw + 16, 4);      // process id
    std::memcpy(key + 4, raw + 24, 4);  // start time
    return 8;
}

// A login event is its type, process, line and time to the microsecond.
std::size_t login_identity(const unsigned char* raw, unsigned char* key)
{
    std::memcpy(key, raw, 40);            // type, process id, line
    std::memcpy(key + 40, raw + 340, 8);  // seconds, microseconds
    return 48;
}

}  // namespace

format_record_reader::format_record_reader(int fd, const char* name, std::size_t record_size)
    : reader_(fd, name, record_size, FRMT_ER_PROCERR), name_(name ? name : ""), size_(record_size)
{
}

status_code format_record_reader::next(const unsigned char** record)
{
    const status_code st = reader_.next(record);
    if (st != VELOR_ER_EOF || reader_.cut_short() == 0 || reported_) return st;
    reported_ = true;  // reported once; the next call sees the end
    velor_type_error_message(FRMT_ER_SHORTREC, name_, static_cast<int>(reader_.cut_short()), static_cast<int>(size_));
    return FRMT_ER_SHORTREC;
}

raw_scan_messages format_scan_messages()
{
    raw_scan_messages m;
    m.bytes_skipped = FRMT_ER_BYTESSKIPPED;
    m.tail_skipped = FRMT_ER_TAILSKIPPED;
    m.repeated = FRMT_ER_REPEATED;
    m.misdated = FRMT_ER_MISDATED;
    m.damaged = FRMT_ER_DAMAGEDFILE;
    m.interrupted = FRMT_ER_PROCERR;
    m.printed_max = format_report_limit::printed_max;
    return m;
}

// Process accounting is written at each process's end, so ends come nearly
// in order; a process may have begun long before (a daemon stopped at
// shutdown began at boot).
raw_record_layout format_acct_layout()
{
    raw_record_layout l;
    l.size = LINUX_ACCT_RECORD_SIZE;
    l.of_format = linux_acct_of_format;
    l.sound = linux_acct_sound;
    l.whole = linux_acct_whole;
    l.written = linux_acct_written;
    l.facts = linux_acct_facts;
    l.usual_terminal = linux_acct_usual_terminal;
    l.ends_before = day;
    l.ends_after = 8 * day;
    l.begins_before = 31 * day;
    l.always_dated = true;  // a process's start time
    l.identity = acct_identity;
    return l;
}

// Login records come in time order, but a clock set at boot can step back.
raw_record_layout format_login_layout()
{
    raw_record_layout l;
    l.size = LINUX_UTMP_RECORD_SIZE;
    l.of_format = linux_utmp_of_format;
    l.sound = linux_utmp_of_format;
    l.whole = linux_utmp_whole;
    l.written = linux_utmp_written;
    l.facts = login_facts;
    l.ends_before = day;
    l.ends_after = 8 * day;
    l.begins_before = day;
    l.identity = login_identity;
    return l;
}

bool format_file_of_another_format(int fd, const raw_record_layout& layout, std::vector<unsigned char>* head)
{
    if (lseek(fd, 0, SEEK_SET) != 0) return false;
    raw_scan_messages quiet = format_scan_messages();
    quiet.printed_max = 0;
    bool refused = false;
    {
        raw_record_scanner scanner(fd, "", layout, quiet);
        const unsigned char* raw = nullptr;
        raw_record_scanner::frame kind = raw_record_scanner::frame::record;
        if (scanner.next(&raw, &kind) == VELOR_ER_NORMAL && kind == raw_record_scanner::frame::foreign &&
            scanner.offset() == 0) {
            head->assign(raw, raw + layout.size);
            refused = true;
        }
    }
    return lseek(fd, 0, SEEK_SET) == 0 && refused;
}
