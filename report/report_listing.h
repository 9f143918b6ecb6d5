// The listing line machinery the three listings share: validating the
// fixed-column layout, turning a part's raw value into its printed form
// (radix point, digit grouping, currency affixes, time formats, field
// width and justification) and assembling the line.
//
// Also the name look-ups by map row that selection and listings make.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include "report_description.h"
#include "velor/job_types.h"
#include "velor/setup.h"
#include "velor/status.h"

// Counter sums and charges, held in double precision (single precision
// loses cents above about 16.7 million).
using counter_sum = std::array<double, 24>;

// A listing line holds columns 0 to 1023.
inline constexpr int RPT_LINE_MAX = 1024;

// Which map a row refers to.
enum class map_kind { shift, queue, terminal, package, odb_user, odb_base };

// The name at row of the map. For selection (listing false) every failure
// is reported and returned (READERR with the map's name for a failed read).
// For a listing a failed seek or read gives "unknown" and NORMAL; only a
// row that cannot be turned into an offset fails.
status_code rpt_map_name(map_kind kind, std::int32_t row, bool listing, std::string* name);

// 1 when the fixed-column layout is valid: every part's field lies inside
// columns 0..1023 and no two fields overlap.
int rpt_valid_bodyparts(const std::vector<out_node>& body);

// The printed name of a field code ("c_tcpu"), for messages.
std::string rpt_part_name(std::int16_t code);

// How a listing treats numbers: usage and audit listings give statistics
// and charges the radix and grouping treatment and charges their currency
// affixes; the capacity listing treats statistics only and has no affixes.
struct listing_style {
    bool charges_are_numbers = true;
    bool currency = true;
};

// Gives the raw value text of a part, or a failure status it has reported.
using part_value_fn = std::function<status_code(const out_node& part, std::string* value)>;

// Builds one line from a body that rpt_check_body accepted. The first failure of a part is reported
// and returned (BADRDX, OUTLENEX, a time that does not convert) and the line
// is not to be written. A value wider than its fixed field fills the field
// with '*' and is reported; *overflow is then set and the line is kept.
status_code rpt_build_line(const report_description& desc, const setup_node_record& setup, const listing_style& style,
                           const part_value_fn& value_of, std::string* line, bool* overflow);

// Checks the body before any line is built: NULBODLIST for an empty body,
// INVBODLIST for an invalid fixed-column layout, each reported.
status_code rpt_check_body(const report_description& desc);

// Writes line and a newline; WRITEERR (reported) when the stream fails.
status_code rpt_write_line(std::FILE* out, const std::string& line);

// "%.3f" and "%.2f" of a sum.
std::string rpt_fixed3(double v);
std::string rpt_fixed2(double v);

// Whether the records of type carry counter block b (the print, oracle and
// QSL fields of a record of another type are 0 or empty).
bool rpt_has_block(char type, velor_counter_block b);
