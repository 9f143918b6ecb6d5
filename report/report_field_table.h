// The field table of the description language: the one place a word is
// given. The codes of rpt_field (report_description.h) and the rows of
// rpt_fields() (report_fields.cpp) are both made from it, so adding a word
// touches this file and the help text only.
//
// A code is the number a description keeps for its word and a listing
// sorts by: once given, it never changes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include "velor/job_types.h"

// The words that are no counter sum, F(word, code, row). The row is what
// report_fields.cpp makes of the word, from its helpers: where each record
// holds the value, the report kinds that take the word and a body part's
// defaults. Only that file reads the row, so the rest of the program sees
// the word and its code alone.
// clang-format off
#define RPT_NAMED_FIELDS(F)                                                                                    \
    F(node, 4, in_audit(text_field(UAC, text_of<&R::node>), {.text = audit_text<&A::node>}))                   \
    F(user, 5, in_audit(text_field(UA, text_of<&R::user>), {.text = audit_text<&A::user>}))                    \
    F(project, 6, in_audit(text_field(UA, text_of<&R::project>), {.text = audit_text<&A::project>}))           \
    F(user_group1, 7, text_field(U, text_of<&R::user_grp1>))                                                   \
    F(user_group2, 8, text_field(U, text_of<&R::user_grp2>))                                                   \
    F(user_group3, 9, text_field(U, text_of<&R::user_grp3>))                                                   \
    F(user_group4, 10, text_field(U, text_of<&R::user_grp4>))                                                  \
    F(user_group5, 11, text_field(U, text_of<&R::user_grp5>))                                                  \
    F(project_group1, 12, text_field(U, text_of<&R::proj_grp1>))                                               \
    F(project_group2, 13, text_field(U, text_of<&R::proj_grp2>))                                               \
    F(project_group3, 14, text_field(U, text_of<&R::proj_grp3>))                                               \
    F(project_group4, 15, text_field(U, text_of<&R::proj_grp4>))                                               \
    F(project_group5, 16, text_field(U, text_of<&R::proj_grp5>))                                               \
    F(user_description, 17, text_field(U, text_of<&R::user_description>))                                     \
    F(project_description, 18, text_field(U, text_of<&R::proj_description>))                                  \
    F(shift, 19, in_audit(map_field(map_kind::shift, &R::shift_row), {.number = portion_shift_row}))           \
    F(u_gos, 20, text_field(U, text_of<&R::full_name>))                                                        \
    F(user_cost_center, 21, text_field(U, text_of<&R::user_cost_center>))                                     \
    F(project_cost_center, 22, text_field(U, text_of<&R::proj_cost_center>))                                  \
    /* Ids are kept whole: ids of 65536 and more are common on Linux. */                                       \
    F(uid, 23, in_audit(id_field(&R::uid), {.number = audit_number<&A::uid>}))                                 \
    F(gid, 24, in_audit(id_field(&R::gid), {.number = audit_number<&A::gid>}))                                 \
    /* A database record's queue row holds its base row. */                                                    \
    F(queue, 25, in_audit(map_field(map_kind::queue, &R::queue_row, not_database),                             \
                          {.number = audit_number<&A::queue_row>, .every_type = true}))                        \
    F(terminal, 26, in_audit(map_field(map_kind::terminal, &R::terminal_row),                                  \
                             {.number = audit_number<&A::terminal_row>}))                                      \
    /* An oracle record's package row holds its database user's row. */                                       \
    F(packagename, 27, in_audit(map_field(map_kind::package, &R::package_row, not_odb_block),                  \
                                {.number = audit_number<&A::package_row>, .every_type = true}))                \
    F(storage_group, 28, text_field(UA, text_of<&R::storage_group>, storage))                                  \
    F(or_user, 40, in_audit(map_field(map_kind::odb_user, &R::package_row, odb_block),                         \
                            {.number = audit_number<&A::package_row>}))                                        \
    F(qsl_base, 41, also_spelt("or_base", in_audit(map_field(map_kind::odb_base, &R::queue_row, database),     \
                                                   {.number = audit_number<&A::queue_row>})))                  \
    F(qsl_inst, 42, valueless_field(UA))                                                                       \
    F(qsl_user, 43, in_audit(text_field(UA, text_of<&R::user>, qsl_block), {.text = audit_text<&A::user>}))    \
    F(jobtype, 60, body_word(RPT_IN_AUDIT, rpt_value::none, rpt_body::job_type, rpt_attr::right, true))        \
    F(text, 80, body_word(UAC, rpt_value::part_text, rpt_body::literal, rpt_attr::left, false))                \
    F(start_time, 81, body_word(UAC, rpt_value::part_text, rpt_body::start, rpt_attr::left, false))            \
    F(end_time, 82, body_word(UAC, rpt_value::part_text, rpt_body::end, rpt_attr::left, false))                \
    F(cap_interval, 180, body_word(RPT_IN_CAPACITY, rpt_value::none, rpt_body::interval, rpt_attr::left, true))
// clang-format on

// The counter sums, in the order of their codes: the process statistics
// (cio before dio), print, storage, oracle, total CPU, QSL. Each is a
// statistic word, the slot's report name of the counter block; its charge
// is the same word priced. The codes follow this order from the first
// statistic and the first charge, so a sum goes in at the end: one put
// anywhere else would renumber every sum after it.
namespace rpt_sums {

struct counter_sum_slot {
    velor_counter_block block;
    int slot;
    int second_slot = -1;  // total CPU: a second slot added to the first
};

inline constexpr int process_slots[] = {
    shift_slot::cio,         shift_slot::dio,         shift_slot::image_time,  shift_slot::chg_image_time,
    shift_slot::connect,     shift_slot::chg_connect, shift_slot::ucpu,        shift_slot::scpu,
    shift_slot::memory,      shift_slot::image_count, shift_slot::logins,      shift_slot::su_image_count,
    shift_slot::su_count,    shift_slot::su_time,     shift_slot::chg_su_time, shift_slot::win_time,
    shift_slot::chg_win_time};

inline constexpr std::size_t count =
    std::size(process_slots) + PRINT_STATS_SLOTS + STORAGE_STATS_SLOTS + ODB_STATS_SLOTS + 1 + QSL_STATS_SLOTS;

inline constexpr std::array<counter_sum_slot, count> order = [] {
    std::array<counter_sum_slot, count> sums{};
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

// The place of a sum in the order; a sum outside it does not compile.
consteval int place(velor_counter_block block, int slot, int second_slot = -1)
{
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i].block == block && order[i].slot == slot && order[i].second_slot == second_slot)
            return static_cast<int>(i);
    throw "a counter sum outside the order";
}

}  // namespace rpt_sums
