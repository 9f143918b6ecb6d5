// The fields of the description language: one row per field code, naming
// its word, the report kinds that take it, the defaults of a body part
// that prints it, and where a statistics record and an audit record hold
// its value. The scanner's vocabulary, the parser's checks, the usage and
// audit selections and the three listings all read this one table. Its
// rows are made from the list of report_field_table.h, so a field is added
// there.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include "desc_scanner.h"
#include "report_description.h"
#include "report_listing.h"
#include "velor/audit.h"
#include "velor/job_types.h"
#include "velor/statistics.h"

// The report kinds that take a word, as bits of rpt_field_row::reports.
inline constexpr unsigned RPT_IN_USAGE = 1u << 0;
inline constexpr unsigned RPT_IN_AUDIT = 1u << 1;
inline constexpr unsigned RPT_IN_CAPACITY = 1u << 2;

constexpr unsigned rpt_report_bit(report_kind kind)
{
    return kind == report_kind::usage ? RPT_IN_USAGE : kind == report_kind::audit ? RPT_IN_AUDIT : RPT_IN_CAPACITY;
}

// What a field's value is, in a usage report.
enum class rpt_value : std::uint8_t {
    record_text,  // a text field of the record
    record_id,    // a number of the record, in decimal
    map_name,     // the name at one of the record's map rows
    none,         // nothing of a statistics record: empty in a listing, and it cannot select
    part_text,    // the body part's own text (a literal, the period's start or end)
    statistic,    // the sum of one counter slot (of two for total CPU)
    charge,       // the same sum over the charges
};

// Where an audit record, with its current shift portion, holds the value of
// a record field: its text (record_text), or its id or map row (record_id,
// map_name). A field without either has no value in an audit: it cannot
// select there and lists empty.
struct rpt_audit_source {
    std::string_view (*text)(const audit_record&) = nullptr;
    std::int32_t (*number)(const audit_record&, const audit_shift_portion&) = nullptr;
    // The audit looks the queue and package rows up for every session, the
    // database sessions' included: the field's concerns do not apply.
    bool every_type = false;
};

// What a body word lists, in each report kind (a word a kind refuses is
// never in its body): every listing gives every one of these its value, so
// a word of the table lists what its row says in all three.
enum class rpt_body : std::uint8_t {
    none,      // no body word: a record field or a counter sum
    literal,   // the body part's own text
    start,     // where the line's time begins: the statistics period (usage), the shift portion (audit), the window
               // (capacity)
    end,       // where it ends, the same way
    job_type,  // the session's job-type letter (audit)
    interval,  // the category's interval (capacity)
};

struct rpt_field_row {
    std::int16_t code = 0;
    const char* word = nullptr;          // a charge row: the word of its statistic, which the description prefixes "c_"
    const char* alias = nullptr;         // a second spelling of the word
    word_class cls = word_class::field;  // field, body_word, statistic or charge
    unsigned reports = 0;                // RPT_IN_* of the report kinds that take the word
    rpt_value value = rpt_value::none;
    rpt_body body = rpt_body::none;
    // A body part's defaults: its justification, and whether it takes the
    // digit separator and currency words.
    std::uint32_t justification = rpt_attr::left;
    bool numeric = false;
    // record_text, record_id and map_name: false for a record type the
    // field does not concern (its value is then empty); nullptr: every type.
    bool (*concerns)(char type) = nullptr;
    std::string_view (*text)(const statistics_record&) = nullptr;  // record_text
    std::uint32_t statistics_record::*id = nullptr;                // record_id
    map_kind map = map_kind::shift;                                // map_name: the map, and the row member
    std::int32_t statistics_record::*row = nullptr;
    // statistic and charge: the block, and the slot (and second slot, -1
    // for none) that are summed.
    velor_counter_block block = velor_counter_block::shift;
    int slot = 0;
    int second_slot = -1;
    rpt_audit_source audit{};
};

// Every field: those that are no counter sum, then the statistics and the
// charges in the order of their codes.
std::span<const rpt_field_row> rpt_fields();

// The row of a field code, or nullptr for a code without one.
const rpt_field_row* rpt_field_of(std::int32_t code);

// Whether code is a body word of time (its value a time stamp, which the
// time-format attributes format).
bool rpt_bodytime(std::int16_t code);

// A charge that prints as money (with two decimals and, by default, the
// currency affixes): every charge but those of the two databases.
constexpr bool rpt_field_money(const rpt_field_row& f)
{
    return f.value == rpt_value::charge && f.block != velor_counter_block::odb && f.block != velor_counter_block::qsl;
}

// A statistic or charge row's value over the counters (or charges) of its
// block: its slot, or its two slots added.
double rpt_field_sum(const rpt_field_row& f, std::span<const float> counters);
double rpt_field_sum(const rpt_field_row& f, std::span<const double> counters);
