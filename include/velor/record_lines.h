// Reading fixed-length record lines: the steps every record reader shares
// (whole lines or nothing, blank number columns as 0).
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/io.h"
#include "velor/status.h"

namespace velor_records {

// Reads one line of exactly length bytes into line, continuing short reads.
// VELOR_ER_EOF when no byte at all was left and at_start is set (the first
// line of a record); VELOR_ER_READERR for a failed read or a line cut short
// (a record is never made of a partial line; errno is 0 then).
inline status_code read_line(int fd, std::string& line, std::size_t length, bool at_start)
{
    line.assign(length, '\0');
    const ssize_t got = velor_io::read_exact(fd, line.data(), length);
    if (got < 0) return VELOR_ER_READERR;
    if (got == 0 && at_start) return VELOR_ER_EOF;
    if (static_cast<std::size_t>(got) < length) {
        velor_io::damaged_record();
        return VELOR_ER_READERR;
    }
    return VELOR_ER_NORMAL;
}

// Fills rec from line with the layout; an integer column left all blank
// reads as 0. Returns the codec's status (READERR for a line holding a NUL).
inline status_code parse(void* rec, const velor_columns::layout& lay, std::string_view line)
{
    // No writer puts a NUL into a record line (an empty character column
    // is written blank): one there is damage, not the end of a text.
    if (line.find('\0') != std::string_view::npos) return VELOR_ER_READERR;
    std::string copy(line);
    for (const velor_columns::column& c : lay.columns) {
        if (c.k != velor_columns::kind::sint && c.k != velor_columns::kind::uint) continue;
        if (c.offset + c.width > copy.size() || c.width == 0) continue;
        if (copy.find_first_not_of(' ', c.offset) >= static_cast<std::size_t>(c.offset + c.width))
            copy[c.offset + c.width - 1] = '0';
    }
    return velor_columns::parse_line(rec, lay, copy);
}

// Builds the line of rec with the layout.
inline std::string format(const void* rec, const velor_columns::layout& lay)
{
    return velor_columns::format_line(rec, lay);
}

// The codec's field errors on a line that has its full length mean a
// damaged record (errno cleared: no call failed).
inline status_code as_read_status(status_code parse_status)
{
    if (parse_status == VELOR_ER_NORMAL) return VELOR_ER_NORMAL;
    velor_io::damaged_record();
    return VELOR_ER_READERR;
}

// Names a record of the file name that could not be read
// (velor_report_damage) and returns st as it was, so that no caller fails
// without a word: VELOR_ER_NORMAL and VELOR_ER_EOF pass untouched. With
// damaged (no call failed: a field that does not read, a line end out of
// place) errno is cleared first, so that no stale system-error text
// follows; otherwise errno says what failed (0 for a line cut short).
inline status_code name_failed_read(int fd, const char* name, std::size_t record_length, status_code st,
                                    bool damaged = false)
{
    if (st == VELOR_ER_NORMAL || st == VELOR_ER_EOF) return st;
    if (damaged) velor_io::damaged_record();
    (void)velor_report_damage(fd, name, record_length);
    return st;
}

// Removes a file of the data directory that a creator made and could not
// finish.
inline void remove_data_file(const char* name)
{
    const std::string path = velor_data_path(name);
    const int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
}

}  // namespace velor_records
