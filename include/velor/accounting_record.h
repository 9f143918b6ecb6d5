// Formatted accounting record: the one text line per accounting event that
// the converter writes and the selection program reads.
//
//   bytes 0-13  time stamp yyyymmddhhmmss (local time)
//   byte  14    system type letter ("V")
//   byte  15    record type letter
//   then        length-prefixed fields: three decimal digits of length, then
//               that many characters ("%03d%s"), nothing between fields
//   last        "\n"
//
// The field list of every record type the converter writes is given once,
// in velor/accounting_fields.h, which the velor_write_*_record functions
// follow; the converters only fill the structs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include "velor/status.h"
#include "velor/vocabulary.h"

// Record kinds of velor_get_record_type.
inline constexpr std::int32_t ACCREC_KIND_UTMP = 4;     // letter by the utmp rule
inline constexpr std::int32_t ACCREC_KIND_PROCESS = 6;  // "VI"
inline constexpr std::int32_t ACCREC_KIND_ROLLUP = 7;   // "VR"
inline constexpr std::int32_t ACCREC_KIND_PRINT = 25;   // "VP"

// The longest text a field may carry.
inline constexpr auto ACCREC_FIELD_MAX = VELOR_PREFIXED_FIELD_MAX;

// The short login entry that the utmp rule of velor_get_record_type reads.
struct velor_utmp_entry {
    char ut_user[VELOR_UTMP_USER_ROOM];  // NUL-padded, not always terminated
    char ut_id[VELOR_UTMP_ID_ROOM];
    char ut_line[VELOR_UTMP_LINE_ROOM];  // NUL-padded, not always terminated
    std::int16_t ut_pid;
    std::int16_t ut_type;  // 2 boot time, 7 user process, 8 dead process
    std::int16_t e_termination;
    std::int16_t e_exit;
    std::int32_t ut_time;
};

inline constexpr std::int16_t VELOR_UT_BOOT_TIME = 2;
inline constexpr std::int16_t VELOR_UT_USER_PROCESS = 7;
inline constexpr std::int16_t VELOR_UT_DEAD_PROCESS = 8;

// The two-character record code ("V" and the letter) of a record kind. The
// entry is read only for ACCREC_KIND_UTMP. The text lies in one static
// buffer that the next call overwrites.
const char* velor_get_record_type(const velor_utmp_entry* entry, std::int32_t kind);

// Builds one formatted line. Field texts are bounded to ACCREC_FIELD_MAX
// characters, and control characters in them (newline, carriage return, NUL
// and the others) are replaced by "?", so that one event is always one line.
class accounting_record {
public:
    accounting_record(std::string_view stamp, std::string_view code);

    accounting_record& text(std::string_view t);        // written whole
    accounting_record& name(std::string_view t);        // cut at the first blank
    accounting_record& user_name(std::string_view t);   // cut at the first blank or tab
    accounting_record& decimal(long long v);            // "%d"
    accounting_record& hex(std::int32_t v);             // "%x" of the 32-bit value
    accounting_record& fixed(double v, int decimals);   // "%.Nf"
    accounting_record& count(long long v);              // "%.0d": 0 is empty
    accounting_record& stamp(std::string_view julian);  // a 14-digit stamp as a field

    // Starts a new line in the same buffer.
    void restart(std::string_view stamp, std::string_view code);

    // The whole line, newline included.
    const std::string& line();

    // The same, without making a string of it: valid until the next change.
    std::string_view text_of_line();

private:
    accounting_record& first_word(std::string_view t, bool tab_too);

    // Room for n more bytes at the end of the line; the bytes written there
    // count once the field is finished.
    char* room(std::size_t n)
    {
        if (line_.size() - used_ < n) grow(used_ + n);
        return line_.data() + used_;
    }
    // Out of the way of the fields' own code: a line outgrows the buffer
    // only in its first records.
    [[gnu::noinline]] void grow(std::size_t size);

    // Puts the length prefix before the n bytes of text at room's place.
    void finish_field(char* at, std::size_t n)
    {
        at[0] = static_cast<char>('0' + n / 100);
        at[1] = static_cast<char>('0' + n / 10 % 10);
        at[2] = static_cast<char>('0' + n % 10);
        used_ += 3 + n;
    }

    // The line is the first used_ bytes: the rest is room kept from line to
    // line, so that growing it never clears what is about to be written.
    std::string line_;
    std::size_t used_ = 0;
    bool ended_ = false;
};

// Writes a finished line to a buffered stream. VELOR_ER_WRITEERR when the
// stream refuses it, with errno left as the failed write set it; nothing is
// printed (the caller reports it with the file's name).
status_code velor_put_accounting_record(FILE* out, accounting_record& rec);

// ---- Field lists of the record types the converter writes ----

// "VI": one process.
struct accrec_process {
    std::int32_t uid = 0;
    std::int32_t gid = 0;
    std::string user;          // or "UNKNOWN"
    std::string group;         // or "UNKNOWN"
    std::uint32_t tty = 0;     // device number of the controlling terminal
    std::string terminal;      // or "UNKNOWN"
    double user_cpu = 0;       // seconds
    double system_cpu = 0;     // seconds
    std::int32_t elapsed = 0;  // seconds
    float memory = 0;          // memory figure
    double blocks = 0;
    double characters = 0;
    std::string command;   // at most 8 characters, cut at the first blank
    std::int8_t flag = 0;  // accounting flag byte
};

// "VR": processes rolled up by user, command and group.
struct accrec_rollup {
    std::int32_t uid = 0;
    std::int32_t gid = 0;
    std::string user;
    std::string group;
    std::string start;  // earliest start, 14-digit stamp
    double user_cpu = 0;
    double system_cpu = 0;
    std::int32_t elapsed = 0;
    float memory = 0;
    double blocks = 0;
    double characters = 0;
    std::string command;
    std::int32_t processes = 0;
};

// "VA", "VB", "VO", "VZ": one login entry (the caller bounds user, line, id).
struct accrec_login {
    std::string user;
    std::string line;
    std::string id;  // at most three characters
    std::int32_t pid = 0;
    std::int32_t type = 0;
    std::int32_t termination = 0;
    std::int32_t exit = 0;
};

// "VP": print jobs of one user on one printer.
struct accrec_print {
    std::string user;
    std::string printer;
    std::int32_t jobs = 0;
    float pages = 0;
};

// Activity records: the five common fields, then what the type adds.
struct accrec_activity {
    std::int32_t type = 0;  // activity type, also the record kind
    std::int32_t uid = 0;
    std::int32_t gid = 0;
    std::string user;
    std::string group;
    std::string project;   // empty when it failed the validity check
    std::string terminal;  // types 1 and 3 (or "UNKNOWN")
    std::int32_t line_speed = 0;
    std::int32_t connection_type = 0;
    std::string port_part_1;  // only written when connection_type is 2
    std::string port_part_2;
    float counters[4] = {0, 0, 0, 0};
};

// Oracle database records (letters "o", "n", "q", "r", "l", "m").
struct accrec_oracle {
    char letter = 'o';
    bool version1 = false;  // version-1 input: no session number, no project
    std::int32_t uid = 0;
    std::int32_t gid = 0;
    std::string user;
    std::string group;
    std::string db_user;
    std::string database;
    std::string terminal;
    std::int32_t session = 0;
    std::string project;
    bool has_counters = false;  // always true for version 1
    // Written "%d", except counters 2 and 6 ("%.2f", already divided by 100).
    double counters[13] = {};
};

// QSL database records (letters "f", "h", "i", "j", "k").
struct accrec_qsl {
    char letter = 'f';
    std::int32_t uid = 0;
    std::int32_t gid = 0;
    std::string user;
    std::string group;
    std::string database;
    std::string terminal;
    std::int32_t application = 0;
    std::string project;
    bool has_counters = false;
    // Written "%d", except counters 3 and 4 ("%.2f", seconds plus
    // microseconds); counter 4 is written "0.00" when its text begins with
    // 429496729 (the collector's "no value" of 4294967295 seconds).
    double counters[24] = {};
};

status_code velor_write_process_record(FILE* out, std::string_view stamp, const accrec_process& r);
status_code velor_write_rollup_record(FILE* out, std::string_view stamp, const accrec_rollup& r);
status_code velor_write_login_record(FILE* out, std::string_view stamp, const char* code, const accrec_login& r);
status_code velor_write_print_record(FILE* out, std::string_view stamp, const accrec_print& r);
status_code velor_write_activity_record(FILE* out, std::string_view stamp, const accrec_activity& r);
status_code velor_write_oracle_record(FILE* out, std::string_view stamp, const accrec_oracle& r);
status_code velor_write_qsl_record(FILE* out, std::string_view stamp, const accrec_qsl& r);

// The lines themselves, for callers that collect them.
std::string velor_process_record_line(std::string_view stamp, const accrec_process& r);
std::string velor_rollup_record_line(std::string_view stamp, const accrec_rollup& r);
std::string velor_login_record_line(std::string_view stamp, const char* code, const accrec_login& r);
std::string velor_print_record_line(std::string_view stamp, const accrec_print& r);
std::string velor_activity_record_line(std::string_view stamp, const accrec_activity& r);
std::string velor_oracle_record_line(std::string_view stamp, const accrec_oracle& r);
std::string velor_qsl_record_line(std::string_view stamp, const accrec_qsl& r);
