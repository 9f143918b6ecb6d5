// Column tables of the four lines of a node record, shared by its reader
// and its writer.
#pragma once

#include <cstddef>
#include "velor/columns.h"
#include "velor/vocabulary.h"

namespace velor_setup_layout {

inline constexpr std::size_t LINE1 = 411, LINE2 = 424, LINE3 = 405, LINE4 = 401;
inline constexpr std::size_t PASSWORD_COLUMN_WIDTH = VELOR_DB_PASSWORD_LEN;

extern const velor_columns::layout line1;
extern const velor_columns::layout line2;
extern const velor_columns::layout line3;
extern const velor_columns::layout line4;

}  // namespace velor_setup_layout
