#include "select_capacity_slots.h"
#include "select_closeout.h"
#include "select_run_context.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>
#include "select_counters.h"
#include "select_messages.h"
#include "select_output.h"
#include "select_prorate.h"
#include "select_refusals.h"
#include "select_sessions.h"
#include "select_shifts.h"
#include "select_text.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/timestamp.h"

void select_reset_session_state(select_run_context& run)
{
    run.adjusted_time[0] = '\0';
    run.prev_term[0] = '\0';
    run.prev_user[0] = '\0';
    select_forget_run_users(run);
}

namespace {

constexpr int method_connect = 2;
constexpr int method_logout = 4;

// The stamp fields of a record that the close-out has just written whole
// (select_copy_stamp): such a field holds its text and NULs up to its width,
// so copying its bytes is the bounded copy of its text, and two such fields
// hold the same text exactly when they hold the same bytes.
struct written_stamps {
    bool start = false;              // session_start
    bool end = false;                // session_end
    bool end_is_last_image = false;  // session_end was written from last_image_end
};

void copy_written_stamp(velor_field<VELOR_STAMP_LEN>& to, const velor_field<VELOR_STAMP_LEN>& written)
{
    std::memcpy(to, written, sizeof to);
}

// Hours between two stamps (absolute), only when the texts differ; both
// stamps written whole when written is set. The instants are kept in pair
// for the spreading of the same stamps.
status_code set_hours(float* slot, const velor_field<VELOR_STAMP_LEN>& from, const velor_field<VELOR_STAMP_LEN>& to,
                      select_stamp_pair* pair, bool written = false)
{
    if (written ? std::memcmp(from, to, sizeof from) == 0 : std::strcmp(from, to) == 0) return SELECT_ER_NORMAL;
    std::int32_t secs = 0;
    const status_code st = select_sub_times(from, to, &secs, pair);
    if (st != SELECT_ER_NORMAL) return st;
    *slot = static_cast<float>(std::abs(secs)) / 3600.0f;
    return SELECT_ER_NORMAL;
}

// Job type and hours of an interactive session from its time flags; written
// tells which stamps are written whole, before and after; pair keeps the
// instants of the session's stamps when they were converted.
status_code reckon_interactive(const select_run_context& run, select_proc_info_struct* s,
                               const select_input_record& record, written_stamps* written, select_stamp_pair* pair)
{
    float* v = s->current_stats.data();
    select_zero_shift_stats(v);
    if (s->velor_switch_seen) {
        select_copy_stamp(s->session_start, s->switch_time);
        written->start = true;
    }
    status_code st = SELECT_ER_NORMAL;
    if (s->no_time) {
        s->job_type = 'G';
        v[shift_slot::connect] = 0.0f;
    } else if (s->cxbatch_job_flag) {
        s->job_type = 'B';
        if (s->su_time) {
            select_copy_stamp(s->session_start, s->first_image_start);
            select_copy_stamp(s->session_end, s->last_image_end);
            st = set_hours(&v[shift_slot::su_time], s->session_start, s->session_end, pair);
        } else {
            if (s->session_end[0] == '\0')
                select_debug_print(select_flush::after, "\nend_session: **** ses end null for cxbatch ****\n\n");
            st = set_hours(&v[shift_slot::connect], s->session_start, s->session_end, pair);
        }
    } else if (s->con_time) {
        s->job_type = 'I';
        if (s->session_end[0] == '\0')
            select_debug_print(select_flush::after, "\nend_session: **** ses end is null for connect ****\n\n");
        st = set_hours(&v[shift_slot::connect], s->session_start, s->session_end, pair);
    } else if (s->su_time) {
        select_copy_stamp(s->session_start, s->first_image_start);
        // An su entry ended with its stack already ends at its last image.
        if (!written->end_is_last_image) select_copy_stamp(s->session_end, s->last_image_end);
        written->start = true;
        written->end = true;
        s->job_type = 'I';
        st = set_hours(&v[shift_slot::su_time], s->session_start, s->session_end, pair, true);
    } else if (s->win_time) {
        s->job_type = 'I';
        select_copy_stamp(s->session_end, s->last_image_end[0] ? s->last_image_end : record.stamp);
        if (run.adjusted_time[0] != '\0' && std::strcmp(s->session_end, run.adjusted_time) > 0)
            select_copy_stamp(s->session_end, run.adjusted_time);
        written->end = true;
        st = set_hours(&v[shift_slot::win_time], s->session_start, s->session_end, pair);
    } else {
        select_debug_print(select_flush::after,
                           "\nend_session: ** none of the time flags were set at %s **\n\n"
                           "sessn_start: %s  sessn_end: %s\n"
                           "image_start: %s  image_end: %s\n",
                           record.stamp, s->session_start, s->session_end, s->first_image_start, s->last_image_end);
    }
    return st;
}

// Counters and hours of a database session part: the counters since the
// part began (the last switch), its connect hours up to its end.
status_code reckon_database(select_run_context& run, select_proc_info_struct* s)
{
    velor_field<VELOR_STAMP_LEN> midnight = {};  // read whole when converted
    std::snprintf(midnight, sizeof midnight, "%.8s000000", run.times.before_date);
    std::time_t midnight_t = 0;
    status_code st = velor_stamp_field_to_tt(midnight, &midnight_t);
    if (st != VELOR_ER_NORMAL) return velor_report(st);
    const std::time_t last_second = midnight_t - 1;
    std::time_t end_t = 0;
    if (s->velor_switch_seen) {
        // The part after the last switch: earlier parts were written there.
        if (s->switch_time[0] != '\0') select_copy_stamp(s->start_time, s->switch_time);
        if (std::strcmp(s->end_time, midnight) < 0) {
            velor_field<VELOR_STAMP_LEN> buf;
            st = velor_time_t_to_ascii(last_second, buf, sizeof buf, VELOR_DATE_STAMP);
            if (st != VELOR_ER_NORMAL) return velor_report(st);
            select_copy_stamp(s->end_time, buf);
        }
        end_t = last_second;
    } else {
        st = velor_stamp_field_to_tt(s->end_time, &end_t);
        if (st != VELOR_ER_NORMAL) return velor_report(st);
    }
    std::time_t start_t = 0;
    st = velor_stamp_field_to_tt(s->start_time, &start_t);
    if (st != VELOR_ER_NORMAL) return velor_report(st);
    float* v = s->current_stats.data();
    const bool oracle = s->job_type == 'O';
    if (s->saved_stats_time > start_t && oracle && s->saved_odb_stats) {
        std::array<float, SELECT_ODB_SLOTS> saved = *s->saved_odb_stats;
        select_subtract_odb_statistics(v, saved.data());
        select_copy_odb_statistics(v, saved.data());
    } else if (s->saved_stats_time > start_t && !oracle && s->saved_qsl_stats) {
        std::array<float, SELECT_QSL_SLOTS> saved = *s->saved_qsl_stats;
        select_subtract_qsl_statistics(v, saved.data());
        select_copy_qsl_statistics(v, saved.data());
    } else if (oracle) {
        select_zero_odb_stats(v);
    } else {
        select_zero_qsl_stats(v);
    }
    s->saved_odb_stats.reset();
    s->saved_qsl_stats.reset();
    const float hours = static_cast<float>(end_t - start_t) / 3600.0f;
    v[oracle ? static_cast<int>(odb_slot::or_connect_time) : static_cast<int>(qsl_slot::qsl_connect_time)] = hours;
    if (run.debug.logouts) select_dump_proc_info(s);
    return SELECT_ER_NORMAL;
}

}  // namespace

namespace {

// Whether a session ends as a job type a session can have: B, D, G, I, L
// or O. (A switch, not a search of the letters: every close-out asks.)
bool closes_as_session(char job_type)
{
    switch (job_type) {
    case 'B':
    case 'D':
    case 'G':
    case 'I':
    case 'L':
    case 'O': return true;
    default: return false;
    }
}

status_code end_session(select_input_record& record, select_run_context& run, select_proc_info_struct* s, bool* removed,
                        written_stamps written = {})
{
    *removed = false;
    select_debug(run.debug.logouts, "end_session: logging out %s on terminal %s from %s to %s ...\n", s->username,
                 s->terminal, s->session_start, s->session_end);
    const int count = (s->no_time ? 1 : 0) + (s->su_time ? 1 : 0) + (s->win_time ? 1 : 0) + (s->con_time ? 1 : 0);
    if (count == 0)
        select_debug_print(select_flush::none, "end_session: count == 0\n");
    else if (count > 1)
        select_debug_print(select_flush::none, "end_session: count == %d\n", count);
    if (!closes_as_session(s->job_type))
        select_debug_print(select_flush::none, "end_session: job type set to %c for %s on %s at %s\n", s->job_type,
                           s->username, s->terminal, record.stamp);

    const bool database = velor_job_type_has(s->job_type, VELOR_JT_DATABASE);
    status_code st = SELECT_ER_NORMAL;
    // The session's stamps as its hours converted them: they become the
    // piece's, and the spreading converts them next.
    select_stamp_pair converted;
    if (database) {
        st = reckon_database(run, s);
    } else {
        st = reckon_interactive(run, s, record, &written, &converted);
        if (written.start)
            copy_written_stamp(s->start_time, s->session_start);
        else
            select_copy_stamp(s->start_time, s->session_start);
        if (written.end)
            copy_written_stamp(s->end_time, s->session_end);
        else
            select_copy_stamp(s->end_time, s->session_end);
    }
    if (st != SELECT_ER_NORMAL) {
        // A stamp that does not convert: the session cannot be reckoned.
        velor_type_error_message(SELECT_ER_BADACCREC, select_record_date(record));
        select_count_refusal(run, select_refusal::record);
        run.sessions->remove(s);
        *removed = true;
        return st;
    }

    // An interactive piece's stamps were copied in whole just above, and
    // the window's stamps are set whole at start-up.
    const bool whole_stamps = !database;
    std::int32_t kept = 0;
    std::int32_t outside = 0;
    bool untouched = false;
    st = select_prorate_boundary(run, &kept, &outside, s, &untouched, whole_stamps);
    if (outside) {
        select_debug(run.debug.logouts, "end_session: session is outside so delete it ...\n");
        select_free_shifts(&s->image_sum_stats);
        run.sessions->remove(s);
        *removed = true;
        select_debug(run.debug.logouts, "end_session: exiting because session is outside ...\n");
        return st;
    }
    if (s->job_type == 'O') {
        st = select_odb_memory_demand_by_algorithm(s->current_stats.data(), run.setup.memory_demand_algorithm);
        if (st != SELECT_ER_NORMAL) return st;
    }

    select_spread_lists& spread = select_spare_lists(run);
    // Nothing was converted since the hours unless the piece was clipped.
    st = select_spread_shifts(run, s, &spread.shifts, &spread.audit, untouched ? &converted : nullptr, whole_stamps);
    if (st != SELECT_ER_NORMAL) return st;
    if (run.flags.capacity) {
        st = select_spread_cap(run, s);
        if (st != SELECT_ER_NORMAL) return st;
    }
    select_take_spread(s, spread);
    if (!database) {
        select_add_shifts(&s->user_stats, s->image_sum_stats, s->job_type);
        select_free_shifts(&s->image_sum_stats);
        if (run.flags.audit) {
            select_add_audit_shifts(&s->user_audit_shifts, s->image_audit_shifts, s->job_type);
            select_free_audit_shifts(&s->image_audit_shifts);
        }
    }
    if (run.debug.logouts) select_dump_piece("end_session: before calling update_files:\n", s, false, false);

    if (database) {
        // A database session's records are written under its real terminal.
        terminal_name_field kept_terminal;
        velor_copy_text(kept_terminal, s->terminal);
        velor_copy_text(s->terminal, s->real_terminal);
        select_update_files(run, record, s);
        velor_copy_text(s->terminal, kept_terminal);
    } else {
        select_update_files(run, record, s, whole_stamps);
    }

    if (run.debug.logouts) select_dump_piece("end_session: after calling update_files:\n", s, false, false);
    select_free_shifts(&s->user_stats);
    select_free_audit_shifts(&s->user_audit_shifts);
    run.sessions->remove(s);
    *removed = true;
    select_debug(run.debug.logouts, "end_session: exiting ...\n");
    return SELECT_ER_NORMAL;
}

}  // namespace

status_code select_end_session(select_input_record& record, select_run_context& run, select_proc_info_struct* session)
{
    bool removed = false;
    return end_session(record, run, session, &removed);
}

status_code select_end_all_sessions(select_input_record& record, select_run_context& run,
                                    select_proc_info_struct* session)
{
    select_debug(run.debug.logouts, "end_all_sessions: ending session for user %s on terminal %s\n", session->username,
                 session->terminal);
    const select_proc_info_struct* const start = session;
    // The records ended here, asked only when a window ring leads on: a
    // deep stack ends one record per process it holds.
    std::vector<const select_proc_info_struct*> ended;
    hash_node* node = session->node;
    while (node && !node->stack.empty()) {
        select_proc_info_struct* next_member = nullptr;
        select_proc_info_struct* r = node->first_proc_info();
        while (r) {
            // The record below is reached after r has ended: popping r off
            // the stack unpacks a packed one into r's own record.
            const select_su_link below = r->next_su;
            next_member = r->next_win;
            select_debug(run.debug.logouts, "end_all_sessions:   end for user %s on terminal %s\n", r->username,
                         r->terminal);
            written_stamps written;
            written.end = true;
            if (r->session_end[0] != '\0') {
                written.end = std::strstr(r->terminal, "X:") && std::strcmp(r->session_start, r->session_end) == 0;
                if (written.end) select_copy_stamp(r->session_end, record.stamp);
            } else if (r->wtmp_login_seen && record.system_type != 'N') {
                select_copy_stamp(r->session_end, record.stamp);
            } else if (r->last_image_end[0] != '\0') {
                select_copy_stamp(r->session_end, r->last_image_end);
                written.end_is_last_image = true;
            } else if (record.system_type == 'N') {
                if (r->session_start[0] == '\0') select_copy_stamp(r->session_start, record.stamp);
                select_copy_stamp(r->session_end, r->session_start);
            } else {
                select_copy_stamp(r->session_end, record.stamp);
            }
            r->next_win = nullptr;
            ended.push_back(r);
            const bool last = node->stack.size() == 1;
            bool removed = false;
            end_session(record, run, r, &removed, written);
            if (!removed) break;  // the close-out failed: the rest of the stack stays open
            if (last) {
                node = nullptr;  // the terminal has left the table with its node
                break;
            }
            r = below.get();
        }
        if (!next_member || next_member == start || std::find(ended.begin(), ended.end(), next_member) != ended.end() ||
            !next_member->node)
            break;
        node = next_member->node;
    }
    return SELECT_ER_NORMAL;
}

namespace {

status_code shutdown_all(select_input_record& record, select_run_context& run, bool at_record_stamp)
{
    if (run.debug.shutdown) {
        select_debug_print(select_flush::after, "shutdown: start logging off all sessions ...\n");
        run.sessions->dump_all();
    }
    const std::int8_t method = run.setup.proration_method;
    if (method == method_logout) {
        run.setup.proration_method = method_connect;
        select_debug(run.debug.shutdown, select_flush::none,
                     "shutdown: Setting proration method from LOGOUT to CONNECT\n"
                     "           prior to writing all active session...\n");
    }
    for (int b = 0; b < SELECT_HASH_BUCKETS; ++b) {
        hash_bucket& bucket = run.sessions->bucket(b);
        if (bucket.empty()) continue;
        select_debug(run.debug.shutdown, "shutdown: shutting down slot %d\n", b);
        // Nodes that one ending takes away with its ring are not visited;
        // a node whose close-out failed is visited once.
        std::set<const hash_node*> tried;
        for (;;) {
            hash_node* node = nullptr;
            for (hash_node& n : bucket)
                if (!tried.count(&n)) {
                    node = &n;
                    break;
                }
            if (!node) break;
            tried.insert(node);
            select_proc_info_struct* top = node->first_proc_info();
            if (!top || !top->node) continue;
            if (at_record_stamp) {
                for (std::size_t place = 0; place < node->stack.size(); ++place) {
                    select_proc_info_struct* r = select_stack_entry(node, static_cast<std::int32_t>(place));
                    if (r && r->session_end[0] == '\0') select_copy_stamp(r->session_end, record.stamp);
                }
            } else {
                select_proc_info_struct* bottom = node->stack.front().record.get();
                select_copy_stamp(bottom->session_end,
                                  bottom->last_image_end[0] ? bottom->last_image_end : bottom->session_start);
            }
            select_end_all_sessions(record, run, top);
        }
    }
    select_debug(run.debug.shutdown, "shutdown: done logging off all sessions ...\n");
    run.setup.proration_method = method;
    return SELECT_ER_NORMAL;
}

}  // namespace

status_code select_shutdown(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_shutdown", record);  // the dispatch trace (tests, /DEBUG=RECORDS)
    const status_code st = shutdown_all(record, run, false);
    // The accounts the close-outs added go to the file before their tables.
    (void)select_write_added_accounts(run);
    select_reset_session_state(run);
    return st;
}

status_code select_shutdown_at_reboot(select_input_record& record, select_run_context& run)
{
    return shutdown_all(record, run, true);
}
