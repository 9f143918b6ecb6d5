// File-system resource lines: a storage sample file as comma-separated lines
// of an enterprise accounting feed.
#pragma once

#include <cstdio>
#include <string>
#include "velor/status.h"

inline constexpr std::uint32_t FSRES_FACILITY = 81;
inline constexpr status_code FSRES_ER_NORMAL = velor_code(FSRES_FACILITY, 0, 3);
extern const message_facility fsresource_messages;

// One line per file-system record, with the totals of the usage records
// under it.
status_code MV_diskuse_fs(std::FILE* in, const std::string& node, std::FILE* out);

// One line per file-system record and one per usage record.
status_code MV_diskuse_user(std::FILE* in, const std::string& node, std::FILE* out);

// Both return VELOR_ER_NORMAL, or the status of the first line that could
// not be read (printed): VELOR_ER_SCANFERR for a line that does not begin
// with a stamp and a record code, VELOR_ER_INVRECTYPE for a record whose
// fields cannot be read or a usage record before any file-system record,
// VELOR_ER_READERR for a failed read. The lines before it stay printed.

// The whole program; returns the exit status.
int MV_diskuse_main(int argc, const char* const* argv);
