// File-system resource lines: a storage sample file as comma-separated lines
// of an enterprise accounting feed.
#pragma once

#include <cstdio>
#include <string>
#include "velor/status.h"

inline constexpr std::uint32_t FSRES_FACILITY = 81;
inline constexpr status_code FSRES_ER_NORMAL = velor_code(FSRES_FACILITY, 0, 3);
inline constexpr status_code FSRES_ER_BADLINE = velor_code(FSRES_FACILITY, 1, 4);
inline constexpr status_code FSRES_ER_NEGCOUNT = velor_code(FSRES_FACILITY, 2, 0);
inline constexpr status_code FSRES_ER_HUGECOUNT = velor_code(FSRES_FACILITY, 3, 0);
extern const message_facility fsresource_messages;

// One line per file-system record, with the totals of the usage records
// under it.
status_code MV_diskuse_fs(std::FILE* in, const std::string& name, const std::string& node, std::FILE* out);

// One line per file-system record and one per usage record.
status_code MV_diskuse_user(std::FILE* in, const std::string& name, const std::string& node, std::FILE* out);

// Both read the sample file in (name is how the reports call it) and
// return VELOR_ER_NORMAL; FSRES_ER_NEGCOUNT (a warning) when usage records
// with a negative block or file count were left out (each printed with its
// line number); FSRES_ER_HUGECOUNT (a warning) when the first line left
// out claimed more blocks than a file system holds, or more than the
// totals of its file system can add up; FSRES_ER_BADLINE at the first damaged line, after what is
// wrong with it (SCANFERR for a line that does not begin with a stamp and
// a record code, "Error reading number" for a number field, STRINGERR,
// INVRECTYPE for a field cut short or a usage record before any
// file-system record) and its line number were printed; VELOR_ER_READERR
// for a failed read; VELOR_ER_WRITEERR. The lines before a damaged one
// stay printed.

// The whole program; returns the exit status.
int MV_diskuse_main(int argc, const char* const* argv);
