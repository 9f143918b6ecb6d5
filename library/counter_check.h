// The vector check of counter columns (library-internal; the compiled
// check of a table's lines calls it, see column_reader.h).
//
// Nearly every counter of a record file is a figure as the writer prints
// it: blanks, one to eight digits without a leading zero, the point and
// the decimals, a figure that prints back through a float unchanged. This
// check finds those sixteen bytes (or two counters) at a time; whatever it
// does not pass, the scalar and the table's column check decide, so the
// verdict of a line is the same on every road.
#pragma once

#include <cstddef>
#include <cstdint>
#include "velor/columns.h"

namespace velor_columns {

// Bit k set for each of the count counters side by side from first (12
// bytes each, decimals 0 to 3, count at most 64) whose text is plainly the
// writer's figure, not negative. room is how many bytes may be read from
// first (at least 12 count); no byte beyond it is read. Road scalar passes
// none: the other checks decide every counter.
std::uint64_t counters_plainly_written(const char* first, std::size_t count, std::size_t room, int decimals,
                                       counter_road road);

}  // namespace velor_columns
