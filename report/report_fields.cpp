// The field table of the description language: the fields that are no
// counter sum made from the rows of report_field_table.h, the statistics
// and charges from its counter sums and the statistic words of the counter
// blocks (job_types.h).
#include "report_fields.h"

#include <array>

namespace {

using wc = word_class;
constexpr unsigned U = RPT_IN_USAGE;
constexpr unsigned UA = RPT_IN_USAGE | RPT_IN_AUDIT;
constexpr unsigned UAC = RPT_IN_USAGE | RPT_IN_AUDIT | RPT_IN_CAPACITY;

template <auto member>
std::string_view text_of(const statistics_record& r)
{
    return velor_field_view(r.*member);
}

template <auto member>
std::string_view audit_text(const audit_record& r)
{
    return velor_field_view(r.*member);
}

// The unused portion parameter gives this the signature of rpt_audit_source::number, so
// whole-record values and portion_shift_row fit the same pointer.
template <auto member>
std::int32_t audit_number(const audit_record& r, const audit_shift_portion&)
{
    return r.*member;
}

// The shift comes from the portion, not the record, so one audit record can yield a different
// shift for each of its portions.
std::int32_t portion_shift_row(const audit_record&, const audit_shift_portion& p) { return p.shift_row; }

// Exact complement of database(): queue and qsl_base both read queue_row, and these two tests
// ensure that a given record type has a value for just one of them.
bool not_database(char type) { return !velor_job_type_has(type, VELOR_JT_DATABASE); }
bool database(char type) { return velor_job_type_has(type, VELOR_JT_DATABASE); }
bool storage(char type) { return velor_job_type_has(type, VELOR_JT_STORAGE); }
bool odb_block(char type) { return rpt_has_block(type, velor_counter_block::odb); }
// Splits package_row the same way: packagename takes it for types without an odb block, or_user
// for types with one.
bool not_odb_block(char type) { return !rpt_has_block(type, velor_counter_block::odb); }
bool qsl_block(char type) { return rpt_has_block(type, velor_counter_block::qsl); }

// The helpers the rows of report_field_table.h are written with; the list
// itself gives each row its word and code (named).

constexpr rpt_field_row text_field(unsigned reports, std::string_view (*text)(const statistics_record&),
                                   bool (*concerns)(char) = nullptr)
{
    return {.reports = reports, .value = rpt_value::record_text, .concerns = concerns, .text = text};
}

constexpr rpt_field_row id_field(std::uint32_t statistics_record::*id)
{
    return {.reports = UA, .value = rpt_value::record_id, .id = id};
}

constexpr rpt_field_row map_field(map_kind map, std::int32_t statistics_record::*row, bool (*concerns)(char) = nullptr)
{
    return {.reports = UA, .value = rpt_value::map_name, .concerns = concerns, .map = map, .row = row};
}

// A field neither record holds: it cannot select and lists empty.
constexpr rpt_field_row valueless_field(unsigned reports) { return {.reports = reports}; }

constexpr rpt_field_row body_word(unsigned reports, rpt_value value, rpt_body body, std::uint32_t justification,
                                  bool numeric)
{
    return {.cls = wc::body_word,
            .reports = reports,
            .value = value,
            .body = body,
            .justification = justification,
            .numeric = numeric};
}

// Works on a copy and sets only the audit source. It does not add RPT_IN_AUDIT, so the wrapped
// row's reports must already hold that bit.
constexpr rpt_field_row in_audit(rpt_field_row f, rpt_audit_source source)
{
    f.audit = source;
    return f;
}

constexpr rpt_field_row also_spelt(const char* alias, rpt_field_row f)
{
    f.alias = alias;
    return f;
}

constexpr rpt_field_row named(std::int16_t code, const char* word, rpt_field_row f)
{
    f.code = code;
    f.word = word;
    return f;
}

using R = statistics_record;
using A = audit_record;

// The fields that are no counter sum, in the order of the list.
constexpr rpt_field_row named_fields[] = {
#define RPT_FIELD_ROW(word, code, row) named(rpt_field::word, #word, row),
    RPT_NAMED_FIELDS(RPT_FIELD_ROW)
#undef RPT_FIELD_ROW
};

// Place i in rpt_sums::order fixes both codes of a sum: ucpu is at place 6, so its statistic is
// 106 and its charge 206.
constexpr rpt_field_row sum_field(std::size_t i, bool charge)
{
    const rpt_sums::counter_sum_slot& s = rpt_sums::order[i];
    // A two-slot sum has no single slot to take a name from, so its word is given here.
    const char* word =
        s.second_slot >= 0 ? "tcpu" : velor_counter_names(s.block)[static_cast<std::size_t>(s.slot)].report;
    const int first = charge ? rpt_field::first_charge : rpt_field::first_statistic;
    // Storage sums are limited to usage reports, as statistic and as charge. Of the others,
    // statistics are taken by all three kinds, charges by usage and audit.
    return {.code = static_cast<std::int16_t>(first + static_cast<int>(i)),
            .word = word,
            .cls = charge ? wc::charge : wc::statistic,
            .reports = s.block == velor_counter_block::storage ? U
                       : charge                                ? UA
                                                               : UAC,
            .value = charge ? rpt_value::charge : rpt_value::statistic,
            .justification = rpt_attr::right,
            .numeric = true,
            .block = s.block,
            .slot = s.slot,
            .second_slot = s.second_slot};
}

// Each counter sum counts twice, once as a statistic and once as a charge.
constexpr std::size_t field_count = std::size(named_fields) + 2 * rpt_sums::count;

constexpr std::array<rpt_field_row, field_count> fields = [] {
    std::array<rpt_field_row, field_count> rows{};
    std::size_t n = 0;
    for (const rpt_field_row& f : named_fields) rows[n++] = f;
    for (std::size_t i = 0; i < rpt_sums::count; ++i) rows[n++] = sum_field(i, false);
    for (std::size_t i = 0; i < rpt_sums::count; ++i) rows[n++] = sum_field(i, true);
    return rows;
}();

// One past the highest code, so that last_charge is itself a valid index.
constexpr int code_limit = rpt_field::last_charge + 1;

// Row index by code; -1 for a code without a row. Building it checks that
// no code has two rows.
constexpr std::array<std::int16_t, code_limit> row_of_code = [] {
    std::array<std::int16_t, code_limit> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto code = static_cast<std::size_t>(fields[i].code);
        // A throw reached during constant evaluation stops the build. The cast turns a negative
        // code into a huge index, so the range test catches it too, and it must come before the
        // read of index[code].
        if (code >= index.size() || index[code] >= 0) throw "a field code outside the table or given twice";
        index[code] = static_cast<std::int16_t>(i);
    }
    return index;
}();

}  // namespace

std::span<const rpt_field_row> rpt_fields() { return fields; }

const rpt_field_row* rpt_field_of(std::int32_t code)
{
    // The code may come from outside the table, so it is checked before it is used as an index.
    // Codes inside the range can still have no row, such as 29, and give nullptr below.
    if (code < 0 || code >= code_limit) return nullptr;
    const int i = row_of_code[static_cast<std::size_t>(code)];
    // Row 0 is a real row (node, code 4), so only a negative index means that there is none.
    return i < 0 ? nullptr : &fields[static_cast<std::size_t>(i)];
}

namespace {

template <typename T>
double slot_sum(const rpt_field_row& f, std::span<const T> counters)
{
    // A slot outside the given counters adds 0, so a short or empty span is harmless. Whether the
    // span belongs to f.block is not checked; the caller must pass the matching block.
    const auto at = [&](int slot) {
        return slot >= 0 && static_cast<std::size_t>(slot) < counters.size()
                   ? static_cast<double>(counters[static_cast<std::size_t>(slot)])
                   : 0.0;
    };
    // Values are widened to double before they are added: for tcpu, a ucpu of 1.5 and an scpu of
    // 0.5 give 2.0.
    return f.second_slot >= 0 ? at(f.slot) + at(f.second_slot) : at(f.slot);
}

}  // namespace

bool rpt_bodytime(std::int16_t code)
{
    // A code without a row is simply not a time; of the named words, only 81 and 82 are.
    const rpt_field_row* f = rpt_field_of(code);
    return f != nullptr && (f->body == rpt_body::start || f->body == rpt_body::end);
}

double rpt_field_sum(const rpt_field_row& f, std::span<const float> counters) { return slot_sum(f, counters); }
double rpt_field_sum(const rpt_field_row& f, std::span<const double> counters) { return slot_sum(f, counters); }
