// Print log conversion: jobs and pages per printer and user, written as "VP".
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include "velor/status.h"

struct format_prt_user {
    std::string user;  // up to 32 characters
    std::int32_t jobs = 0;
    float pages = 0;
};

struct format_prt_printer {
    std::string name;                    // up to 32 characters (cut, named)
    std::vector<format_prt_user> users;  // order of first appearance
    std::map<std::string, std::size_t> index;
};

struct format_prt_table {
    std::vector<format_prt_printer> printers;  // order of first appearance
    std::map<std::string, std::size_t> index;
};

// The most pages one user's total on one printer may reach: what the
// two-decimal, 12-character page counter of a statistics record holds.
inline constexpr double FORMAT_PAGES_MAX = 999999999.99;

// Adds every job line of one log (log_name names it in messages):
// VELOR_ER_NORMAL at its end; FRMT_ER_SKIPPEDRECS (a warning) when jobs were
// refused: a page count that is negative or not a number, or one that would
// take the user's total past FORMAT_PAGES_MAX, is reported with its line
// number and not counted, and the log goes on. FRMT_ER_PRINTERCUT (a
// warning, printed before the first job) when the printer's name is longer
// than the record's 32 characters and is counted cut. FRMT_ER_READPRTBUFF (printed)
// for a line that does not begin with a page count and an owner word,
// VELOR_ER_READERR (printed) when the log cannot be read to its end,
// FRMT_ER_PRTUPDATE (printed) when the table cannot grow.
status_code format_proc_prt(FILE* log, const char* log_name, format_prt_table& table, const char* printer);
bool format_update_prt(format_prt_table& table, const char* user, const char* printer, float pages);
// Writes one "VP" per printer and user, stamped with the time of writing.
status_code format_write_prt(const format_prt_table& table, FILE* out);

// Reads one line of at most 255 characters (a longer line is consumed
// whole and cut); false at the end of the stream or when it fails (ferror
// tells which).
bool format_read_line(FILE* in, std::string& line);
