// Process accounting conversion and its roll-up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "velor/status.h"
#include "velor/vocabulary.h"

#include "linux_acct.h"

struct format_acct_modes {
    bool roll = false;        // /ROLL: roll up processes without a terminal name
    bool aggregate = false;   // /AGGREGATE: with /ROLL, roll up every process
    bool range_check = true;  // off with /NORANGECHECK
};

// Width of the command name the formatted records carry.
inline constexpr std::size_t FORMAT_COMMAND_LEN = 8;

// One command entry of the roll-up: user, command and group id.
struct format_roll_entry {
    std::int32_t count = 0;
    std::uint32_t start = 0;  // earliest start
    std::int64_t end = 0;     // start + elapsed of the last process added
    std::int32_t uid = 0;
    std::int32_t gid = 0;
    velor_field<FORMAT_COMMAND_LEN> command = {};
    float user_cpu = 0;
    float system_cpu = 0;
    float elapsed = 0;
    float memory = 0;
    float blocks = 0;
    float characters = 0;
};

struct format_roll_user {
    std::string name;
    std::vector<format_roll_entry> entries;                             // order of first appearance
    std::map<std::pair<std::string, std::int32_t>, std::size_t> index;  // (command, gid) -> entry
};

struct format_roll_table {
    std::vector<format_roll_user> users;       // order of first appearance
    std::map<std::string, std::size_t> index;  // user name -> user
};

// Checks the start of an open accounting file before anything is written:
// FRMT_ER_ACCTFORMAT (printed) when its first record is not of this host's
// format, else VELOR_ER_NORMAL (an empty or short file is left to the
// conversion).
status_code format_check_acct_file(int fd, const char* name);

// Converts the whole file. A first record not of this host's format refuses
// the file (FRMT_ER_ACCTFORMAT); a later one is reported with its record
// number, offset and size and skipped. Damage is passed over as the scanner
// of raw_reader.h does it (a record cut short at the end, stray bytes, a
// hole that puts the records after it out of step): every whole record is
// converted as from the undamaged file and the bytes skipped are named; a
// record whose times its neighbours belie and a copy of a record already
// read, however far back, are skipped and named too.
// FRMT_ER_NORMAL at the end of the file; a warning when records or bytes
// were skipped (FRMT_ER_SKIPPEDRECS or FRMT_ER_DAMAGEDFILE, printed with the
// counts), which still commits the output; else the status that stopped it
// (read error, interrupt, FRMT_ER_ROLLUPDATE, or VELOR_ER_WRITEERR on the
// output). The range check's corrections are reported one by one for the
// first hundred and then summed up in one line.
status_code format_proc_acct(int fd, const char* name, FILE* out, const char* out_name, const format_acct_modes& modes);

// Adds a record to the table under the user name; false when the table
// cannot grow.
bool format_update_roll(const format_acct_record& rec, const char* user, format_roll_table& table);
status_code format_write_roll(const format_roll_table& table, FILE* out);

// The memory figure of a record: its mean memory in kilobytes when it used
// CPU time, else 0.
float format_memory_figure(const format_acct_record& rec);
