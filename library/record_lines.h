// Reading fixed-length record lines at a descriptor's current position.
// Shared by the statistics, audit and capacity readers.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <unistd.h>
#include "velor/status.h"

namespace velor_record_lines {

// Reads length bytes into line. A line cut short (fewer bytes, the end of
// the file inside it) or a read error is VELOR_ER_READERR; no byte at all is
// VELOR_ER_EOF when at_record_start, else VELOR_ER_READERR.
inline status_code read_line(int fd, std::string& line, std::size_t length, bool at_record_start)
{
    line.assign(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = ::read(fd, line.data() + got, length - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return VELOR_ER_READERR;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == 0 && at_record_start) return VELOR_ER_EOF;
    if (got < length) return VELOR_ER_READERR;
    return VELOR_ER_NORMAL;
}

// The codec's field errors on a line that has its full length mean a
// damaged record.
inline status_code as_read_status(status_code parse_status)
{
    return parse_status == VELOR_ER_NORMAL ? VELOR_ER_NORMAL : VELOR_ER_READERR;
}

}  // namespace velor_record_lines
