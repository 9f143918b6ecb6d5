// Raw login files as a host writes them, for the converter's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "raw_files.h"

namespace vt {

// A boot record at sec, of the kernel named.
rawgen::utmp boot_record(std::int32_t sec, const std::string& kernel);

// Each login (a USER_PROCESS record) with its logout at logouts[i] (the
// same record as a DEAD_PROCESS, without user or host), all in time order,
// records of one time keeping their order.
std::string logins_in_time_order(const std::vector<rawgen::utmp>& logins, const std::vector<std::int32_t>& logouts);

}  // namespace vt
