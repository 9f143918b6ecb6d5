// Session table: every open session of a selection run, keyed by terminal.
//
// 256 buckets of terminal nodes; each node holds the terminal's su stack
// (the first login at the bottom, each su by another user pushed on top).
// Records of one display session are also chained into a window ring
// through next_win. The bucket order is visible: the end-of-input shutdown
// ends the sessions bucket by bucket, in chain order.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>
#include "select_counters.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

inline constexpr int SELECT_HASH_BUCKETS = 256;

// One shift row's portion of a piece of usage.
//
// A session gathers the portions of all its processes into one node per
// row, thousands of them on a busy terminal, each a few clock ticks: added
// as plain floats, most of each small portion would fall below the last
// bit of the growing total. The merge therefore keeps in carry what stats
// could not hold: stats is always the exact sum rounded once, and nothing
// else needs to read carry.
struct shift_node {
    float fraction = 0.0f;
    std::int32_t offset = 0;    // shift row
    select_counter_block stats{};
    select_counter_block carry{};
};

// One shift occurrence's portion of a piece, for the audit record.
struct select_audit_portion {
    float fraction = 0.0f;
    std::int32_t offset = 0;    // shift row
    velor_field<VELOR_STAMP_LEN> portion_start = {};
    velor_field<VELOR_STAMP_LEN> portion_end = {};
    velor_field<VELOR_STAMP_LEN> shift_start = {};
    velor_field<VELOR_STAMP_LEN> shift_end = {};
    select_counter_block stats{};
    select_counter_block carry{};   // as in shift_node
};

using shift_list = std::vector<shift_node>;
using audit_shift_list = std::vector<select_audit_portion>;

struct hash_node;
struct select_proc_info_struct;

// Records that leave the table or a handler's hands go back to a free list
// with their lists' storage, and select_new_proc_info gives them out again
// as new: nearly every background process makes and ends a session.
struct select_proc_info_release {
    void operator()(select_proc_info_struct* record) const noexcept;
};
using select_proc_info_ptr = std::unique_ptr<select_proc_info_struct, select_proc_info_release>;

struct select_proc_info_struct {
    char job_type = ' ';
    std::int32_t aid = 0;
    std::int32_t uid = 0;
    std::int32_t gid = 0;
    user_name_field username = {};
    char group_name[33] = {};
    project_name_field project_name = {};
    terminal_name_field terminal = {};
    terminal_name_field real_terminal = {};
    terminal_name_field port_name = {};
    queue_name_field queue_name = {};
    package_name_field package_name = {};
    std::int32_t package_offset = 0;
    std::int32_t term_speed = 0;
    std::int32_t term_mask = 0;
    std::int32_t saved_stats_time = 0;
    std::optional<std::array<float, SELECT_ODB_SLOTS>> saved_odb_stats;
    std::optional<std::array<float, SELECT_QSL_SLOTS>> saved_qsl_stats;
    velor_field<VELOR_STAMP_LEN> session_start = {};
    velor_field<VELOR_STAMP_LEN> session_end = {};
    velor_field<VELOR_STAMP_LEN> start_time = {};
    velor_field<VELOR_STAMP_LEN> end_time = {};
    velor_field<VELOR_STAMP_LEN> switch_time = {};
    velor_field<VELOR_STAMP_LEN> first_image_start = {};
    velor_field<VELOR_STAMP_LEN> last_image_end = {};
    select_proc_info_struct* next_su = nullptr;   // the record below on the same terminal
    hash_node* node = nullptr;                    // the terminal's bucket node
    select_proc_info_struct* next_win = nullptr;  // next member of the window ring
    select_counter_block current_stats{};
    shift_list user_stats;
    shift_list image_sum_stats;
    audit_shift_list user_audit_shifts;
    audit_shift_list image_audit_shifts;
    std::int32_t cxbatch_job_flag = 0;
    std::int32_t lat_session = 0;
    std::int32_t velor_login_seen = 0;
    std::int32_t wtmp_login_seen = 0;
    std::int32_t wtmp_logout_seen = 0;
    std::int32_t velor_switch_seen = 0;
    std::int32_t win_time = 0;
    std::int32_t con_time = 0;
    std::int32_t no_time = 0;
    std::int32_t su_time = 0;
};

// One terminal of the table. The node owns its stack; stack.back() is the
// top record (first_proc_info), stack.front() the bottom.
struct hash_node {
    std::vector<select_proc_info_ptr> stack;
    select_proc_info_struct* first_proc_info() const { return stack.empty() ? nullptr : stack.back().get(); }
};

// Each bucket is a chain of terminal nodes; new nodes go to its head.
using hash_bucket = std::list<hash_node>;
extern std::array<hash_bucket, SELECT_HASH_BUCKETS> hash_table;

void select_init_proc_info();
select_proc_info_ptr select_new_proc_info();
int hash(std::string_view terminal);

// Enters a record whose terminal is not yet in the table as that terminal's
// whole stack; returns the record as held by the table, or null (reported)
// when the terminal is already there or the record has no user or terminal.
select_proc_info_struct* select_add_proc_info(select_proc_info_ptr record);
select_proc_info_struct* select_find_term(std::string_view terminal);
select_proc_info_struct* select_find_user_term(std::string_view username, std::string_view terminal);
// Pushes record on top of the stack that holds main_record; returns it as
// held by the table, or null (reported) when the stack rules forbid it.
select_proc_info_struct* select_push_su(select_proc_info_struct* main_record,
                                        select_proc_info_ptr record);
bool select_pop_su(select_proc_info_struct* record);
void select_delete_term(std::string_view terminal);

void select_dump_proc_info(const select_proc_info_struct* record);
void select_dump_all_proc_info();
int select_verify_windows();

// Number of records in the table (all stacks); a test and debugging aid.
int select_count_proc_info();
