// The field table of the description language: the fields that are no
// counter sum row by row, the statistics and charges built from the
// statistic words of the counter blocks (job_types.h).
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

template <auto member>
std::int32_t audit_number(const audit_record& r, const audit_shift_portion&)
{
    return r.*member;
}

std::int32_t portion_shift_row(const audit_record&, const audit_shift_portion& p) { return p.shift_row; }

bool not_database(char type) { return !velor_job_type_has(type, VELOR_JT_DATABASE); }
bool database(char type) { return velor_job_type_has(type, VELOR_JT_DATABASE); }
bool storage(char type) { return velor_job_type_has(type, VELOR_JT_STORAGE); }
bool odb_block(char type) { return rpt_has_block(type, velor_counter_block::odb); }
bool not_odb_block(char type) { return !rpt_has_block(type, velor_counter_block::odb); }
bool qsl_block(char type) { return rpt_has_block(type, velor_counter_block::qsl); }

constexpr rpt_field_row text_field(std::int16_t code, const char* word, unsigned reports,
                                   std::string_view (*text)(const statistics_record&), bool (*concerns)(char) = nullptr)
{
    return {.code = code,
            .word = word,
            .reports = reports,
            .value = rpt_value::record_text,
            .concerns = concerns,
            .text = text};
}

constexpr rpt_field_row id_field(std::int16_t code, const char* word, std::uint32_t statistics_record::*id)
{
    return {.code = code, .word = word, .reports = UA, .value = rpt_value::record_id, .id = id};
}

constexpr rpt_field_row map_field(std::int16_t code, const char* word, map_kind map,
                                  std::int32_t statistics_record::*row, bool (*concerns)(char) = nullptr)
{
    return {.code = code,
            .word = word,
            .reports = UA,
            .value = rpt_value::map_name,
            .concerns = concerns,
            .map = map,
            .row = row};
}

constexpr rpt_field_row body_word(std::int16_t code, const char* word, unsigned reports, rpt_value value, rpt_body body,
                                  std::uint32_t justification, bool numeric)
{
    return {.code = code,
            .word = word,
            .cls = wc::body_word,
            .reports = reports,
            .value = value,
            .body = body,
            .justification = justification,
            .numeric = numeric};
}

constexpr rpt_field_row in_audit(rpt_field_row f, rpt_audit_source source)
{
    f.audit = source;
    return f;
}

using R = statistics_record;
using A = audit_record;

// The fields that are no counter sum.
constexpr rpt_field_row named_fields[] = {
    in_audit(text_field(rpt_field::node, "node", UAC, text_of<&R::node>), {.text = audit_text<&A::node>}),
    in_audit(text_field(rpt_field::user, "user", UA, text_of<&R::user>), {.text = audit_text<&A::user>}),
    in_audit(text_field(rpt_field::project, "project", UA, text_of<&R::project>), {.text = audit_text<&A::project>}),
    text_field(rpt_field::user_group1, "user_group1", U, text_of<&R::user_grp1>),
    text_field(rpt_field::user_group2, "user_group2", U, text_of<&R::user_grp2>),
    text_field(rpt_field::user_group3, "user_group3", U, text_of<&R::user_grp3>),
    text_field(rpt_field::user_group4, "user_group4", U, text_of<&R::user_grp4>),
    text_field(rpt_field::user_group5, "user_group5", U, text_of<&R::user_grp5>),
    text_field(rpt_field::project_group1, "project_group1", U, text_of<&R::proj_grp1>),
    text_field(rpt_field::project_group2, "project_group2", U, text_of<&R::proj_grp2>),
    text_field(rpt_field::project_group3, "project_group3", U, text_of<&R::proj_grp3>),
    text_field(rpt_field::project_group4, "project_group4", U, text_of<&R::proj_grp4>),
    text_field(rpt_field::project_group5, "project_group5", U, text_of<&R::proj_grp5>),
    text_field(rpt_field::user_description, "user_description", U, text_of<&R::user_description>),
    text_field(rpt_field::project_description, "project_description", U, text_of<&R::proj_description>),
    in_audit(map_field(rpt_field::shift, "shift", map_kind::shift, &R::shift_row), {.number = portion_shift_row}),
    text_field(rpt_field::u_gos, "u_gos", U, text_of<&R::full_name>),
    text_field(rpt_field::user_cost_center, "user_cost_center", U, text_of<&R::user_cost_center>),
    text_field(rpt_field::project_cost_center, "project_cost_center", U, text_of<&R::proj_cost_center>),
    // Ids are kept whole: ids of 65536 and more are common on Linux.
    in_audit(id_field(rpt_field::uid, "uid", &R::uid), {.number = audit_number<&A::uid>}),
    in_audit(id_field(rpt_field::gid, "gid", &R::gid), {.number = audit_number<&A::gid>}),
    // A database record's queue row holds its base row.
    in_audit(map_field(rpt_field::queue, "queue", map_kind::queue, &R::queue_row, not_database),
             {.number = audit_number<&A::queue_row>, .every_type = true}),
    in_audit(map_field(rpt_field::terminal, "terminal", map_kind::terminal, &R::terminal_row),
             {.number = audit_number<&A::terminal_row>}),
    // An oracle record's package row holds its database user's row.
    in_audit(map_field(rpt_field::packagename, "packagename", map_kind::package, &R::package_row, not_odb_block),
             {.number = audit_number<&A::package_row>, .every_type = true}),
    text_field(rpt_field::storage_group, "storage_group", UA, text_of<&R::storage_group>, storage),
    in_audit(map_field(rpt_field::or_user, "or_user", map_kind::odb_user, &R::package_row, odb_block),
             {.number = audit_number<&A::package_row>}),
    {.code = rpt_field::qsl_base,
     .word = "qsl_base",
     .alias = "or_base",
     .reports = UA,
     .value = rpt_value::map_name,
     .concerns = database,
     .map = map_kind::odb_base,
     .row = &R::queue_row,
     .audit = {.number = audit_number<&A::queue_row>}},
    {.code = rpt_field::qsl_inst, .word = "qsl_inst", .reports = UA},
    in_audit(text_field(rpt_field::qsl_user, "qsl_user", UA, text_of<&R::user>, qsl_block),
             {.text = audit_text<&A::user>}),
    body_word(rpt_field::jobtype, "jobtype", RPT_IN_AUDIT, rpt_value::none, rpt_body::job_type, rpt_attr::right, true),
    body_word(rpt_field::text, "text", UAC, rpt_value::part_text, rpt_body::literal, rpt_attr::left, false),
    body_word(rpt_field::start_time, "start_time", UAC, rpt_value::part_text, rpt_body::start, rpt_attr::left, false),
    body_word(rpt_field::end_time, "end_time", UAC, rpt_value::part_text, rpt_body::end, rpt_attr::left, false),
    body_word(rpt_field::cap_interval, "cap_interval", RPT_IN_CAPACITY, rpt_value::none, rpt_body::interval,
              rpt_attr::left, true),
};

// The counter sums, in the order of their statistic codes: the process
// statistics (cio before dio), print, storage, oracle, total CPU, QSL.
struct counter_sum_slot {
    velor_counter_block block;
    int slot;
    int second_slot = -1;
};

constexpr int process_slots[] = {
    shift_slot::cio,         shift_slot::dio,         shift_slot::image_time,  shift_slot::chg_image_time,
    shift_slot::connect,     shift_slot::chg_connect, shift_slot::ucpu,        shift_slot::scpu,
    shift_slot::memory,      shift_slot::image_count, shift_slot::logins,      shift_slot::su_image_count,
    shift_slot::su_count,    shift_slot::su_time,     shift_slot::chg_su_time, shift_slot::win_time,
    shift_slot::chg_win_time};

constexpr std::size_t statistic_count =
    std::size(process_slots) + PRINT_STATS_SLOTS + STORAGE_STATS_SLOTS + ODB_STATS_SLOTS + 1 + QSL_STATS_SLOTS;
static_assert(rpt_field::last_statistic - rpt_field::first_statistic + 1 == statistic_count);
static_assert(rpt_field::last_charge - rpt_field::first_charge ==
              rpt_field::last_statistic - rpt_field::first_statistic);

constexpr std::array<counter_sum_slot, statistic_count> statistic_slots = [] {
    std::array<counter_sum_slot, statistic_count> sums{};
    std::size_t n = 0;
    for (int slot : process_slots) sums[n++] = {velor_counter_block::shift, slot};
    const auto whole = [&](velor_counter_block block, int slots) {
        for (int slot = 0; slot < slots; ++slot) sums[n++] = {block, slot};
    };
    whole(velor_counter_block::print, PRINT_STATS_SLOTS);
    whole(velor_counter_block::storage, STORAGE_STATS_SLOTS);
    whole(velor_counter_block::odb, ODB_STATS_SLOTS);
    sums[n++] = {velor_counter_block::shift, shift_slot::ucpu, shift_slot::scpu};  // tcpu
    whole(velor_counter_block::qsl, QSL_STATS_SLOTS);
    return sums;
}();

constexpr rpt_field_row sum_field(std::size_t i, bool charge)
{
    const counter_sum_slot& s = statistic_slots[i];
    const char* word =
        s.second_slot >= 0 ? "tcpu" : velor_counter_names(s.block)[static_cast<std::size_t>(s.slot)].report;
    const int first = charge ? rpt_field::first_charge : rpt_field::first_statistic;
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

constexpr std::size_t field_count = std::size(named_fields) + 2 * statistic_count;

constexpr std::array<rpt_field_row, field_count> fields = [] {
    std::array<rpt_field_row, field_count> rows{};
    std::size_t n = 0;
    for (const rpt_field_row& f : named_fields) rows[n++] = f;
    for (std::size_t i = 0; i < statistic_count; ++i) rows[n++] = sum_field(i, false);
    for (std::size_t i = 0; i < statistic_count; ++i) rows[n++] = sum_field(i, true);
    return rows;
}();

constexpr int code_limit = rpt_field::last_charge + 1;

// Row index by code; -1 for a code without a row. Building it checks that
// no code has two rows.
constexpr std::array<std::int16_t, code_limit> row_of_code = [] {
    std::array<std::int16_t, code_limit> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto code = static_cast<std::size_t>(fields[i].code);
        if (code >= index.size() || index[code] >= 0) throw "a field code outside the table or given twice";
        index[code] = static_cast<std::int16_t>(i);
    }
    return index;
}();

}  // namespace

std::span<const rpt_field_row> rpt_fields() { return fields; }

const rpt_field_row* rpt_field_of(std::int32_t code)
{
    if (code < 0 || code >= code_limit) return nullptr;
    const int i = row_of_code[static_cast<std::size_t>(code)];
    return i < 0 ? nullptr : &fields[static_cast<std::size_t>(i)];
}

namespace {

template <typename T>
double slot_sum(const rpt_field_row& f, std::span<const T> counters)
{
    const auto at = [&](int slot) {
        return slot >= 0 && static_cast<std::size_t>(slot) < counters.size()
                   ? static_cast<double>(counters[static_cast<std::size_t>(slot)])
                   : 0.0;
    };
    return f.second_slot >= 0 ? at(f.slot) + at(f.second_slot) : at(f.slot);
}

}  // namespace

bool rpt_bodytime(std::int16_t code)
{
    const rpt_field_row* f = rpt_field_of(code);
    return f != nullptr && (f->body == rpt_body::start || f->body == rpt_body::end);
}

double rpt_field_sum(const rpt_field_row& f, std::span<const float> counters) { return slot_sum(f, counters); }
double rpt_field_sum(const rpt_field_row& f, std::span<const double> counters) { return slot_sum(f, counters); }
