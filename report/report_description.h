// The in-memory report description: what a description file selects, how
// it groups and sorts, and where each value of a listing line goes. The
// parser builds one per report command; processing, charging and the
// listings read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "report_field_table.h"

// Which report a description is read for; each kind refuses some words.
enum class report_kind { usage, audit, capacity };

// Field codes of the description language, named by their words: the
// codes of the field table (report_field_table.h), and the statistics and
// charges in the order of its counter sums. What each one is, and which
// report kinds take it, is the table of report_fields.h.
namespace rpt_field {
enum : std::int16_t {
#define RPT_FIELD_CODE(word, code, row) word = code,
    RPT_NAMED_FIELDS(RPT_FIELD_CODE)
#undef RPT_FIELD_CODE
        first_statistic = 100,
    last_statistic = first_statistic + static_cast<int>(rpt_sums::count) - 1,
    block_weeks = first_statistic + rpt_sums::place(velor_counter_block::storage, storage_slot::block_weeks),
    tcpu = first_statistic + rpt_sums::place(velor_counter_block::shift, shift_slot::ucpu, shift_slot::scpu),
    first_charge = 200,
    last_charge = first_charge + static_cast<int>(rpt_sums::count) - 1,
    c_block_weeks = first_charge + (block_weeks - first_statistic),
    c_tcpu = first_charge + (tcpu - first_statistic),
};
}  // namespace rpt_field

// Job-type codes of the select section.
namespace rpt_job {
enum : std::int16_t {
    background = 50,
    batch = 51,
    interactive = 52,
    package = 53,
    print = 54,
    storage = 55,
    oracle = 56,
    qsl = 57
};
}

// Attribute bits of a body part.
namespace rpt_attr {
enum : std::uint32_t {
    right = 1,
    left = 2,
    center = 4,
    mon_sym = 8,
    digit_sep = 16,
    sort_dt = 32,
    sort_d = 64,
    unix_dt = 128,
    unix_d = 256,
    vms_dt = 512,
    vms_d = 1024,
    justification = right | left | center,
    time_format = sort_dt | sort_d | unix_dt | unix_d | vms_dt | vms_d
};
}

// Rate table source.
inline constexpr int RPT_RTAB_USER = 1;
inline constexpr int RPT_RTAB_PROJECT = 2;
inline constexpr int RPT_RTAB_NAMED = 3;

inline constexpr std::size_t RPT_VALUE_MAX = 96;  // token texts, member patterns
inline constexpr std::size_t RPT_DELIMITER_MAX = 12;

// One selection level: a field, its sort order and the patterns its
// values must match.
struct coll_node {
    std::int16_t code = 0;
    std::int32_t order = 0;  // 0 ascending, 1 descending
    std::vector<std::string> members;
};

// One body part of a listing line.
struct out_node {
    std::int16_t column = 0;
    std::int16_t length = 0;
    std::int16_t row = 0;
    std::int16_t code = 0;
    std::string text;  // literal text; REPORT start/end time: the statistics period stamp
    std::uint32_t attributes = 0;
};

struct report_description {
    report_kind kind = report_kind::usage;
    std::vector<coll_node> select_list;      // in grouping order (sorted fields first)
    std::vector<std::int16_t> jobtype_list;  // empty: every job type
    std::vector<out_node> body_list;         // by column; in file order when delimited
    int rtab_type = RPT_RTAB_USER;
    std::string rate_name;
    bool delimited = false;
    std::string delimit_str;
    bool category_flag = false;
    int capacity_category_type = 0;
    bool audit_shift_flag = false;
    bool chargable_body_part = false;
};

inline bool rpt_bodystat(std::int16_t code)
{
    return code >= rpt_field::first_statistic && code <= rpt_field::last_statistic;
}
inline bool rpt_bodycost(std::int16_t code)
{
    return code >= rpt_field::first_charge && code <= rpt_field::last_charge;
}
