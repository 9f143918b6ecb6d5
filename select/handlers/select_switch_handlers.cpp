// Project switches and batch jobs: a switch writes the session's usage up to
// the switch under the old project and lets the session go on under the new
// one; a batch start opens the job's session, a batch end charges its
// processor time and closes it.
#include <string>
#include "select_capacity_slots.h"
#include "select_handler_support.h"
#include "select_closeout.h"
#include "select_match.h"
#include "select_output.h"
#include "select_prorate.h"
#include "select_shifts.h"
#include "select_text.h"
#include "select_sessions.h"

namespace {

// True for a terminal name that cannot identify a session: an empty one, or the word UNKNOWN in
// upper, lower or mixed case.
bool unknown_terminal(std::string_view terminal)
{
    if (terminal.empty()) return true;
    // The length test also keeps the loop below inside the view, which need not end in a null.
    if (terminal.size() != 7) return false;
    static const char unknown[] = "UNKNOWN";
    // Clearing bit 0x20 turns an ASCII lower-case letter into its capital, so 'u' (0x75) compares
    // as 'U' (0x55).
    for (std::size_t i = 0; i < 7; ++i)
        if ((terminal[i] & ~0x20) != unknown[i]) return false;
    return true;
}

// The start of the session's current piece.
void piece_start(select_proc_info_struct* s)
{
    // An earlier switch comes first, because usage up to it has been dealt with already. Otherwise
    // a session with a real login, or with no image yet, starts at its session start, and one
    // known only from its images starts at the first of them.
    if (s->velor_switch_seen)
        select_set_text(s->start_time, select_text(s->switch_time));
    else if (s->wtmp_login_seen || s->velor_login_seen || s->first_image_start[0] == '\0')
        select_set_text(s->start_time, select_text(s->session_start));
    else
        select_set_text(s->start_time, select_text(s->first_image_start));
}

// The session's new project and ids after a switch.
void take_switch(select_proc_info_struct* s, const select_proc_info_struct& work, const char* stamp)
{
    // This flag and switch_time make piece_start begin the next piece here. The old project is
    // overwritten below, so the piece before the switch must be written first.
    s->velor_switch_seen = 1;
    select_set_text(s->project_name, select_text(work.project_name));
    select_set_text(s->group_name, select_text(work.group_name));
    select_set_text(s->switch_time, stamp);
    s->uid = work.uid;
    s->gid = work.gid;
}

}  // namespace

// Also used by the NT switch: writes the piece before the switch under the
// session's old project.
status_code select_write_switched_piece(select_input_record& record, select_run_context& run,
                                        select_proc_info_struct* s)
{
    // The spreading goes into local lists, so a capacity failure returns before the session's own
    // lists are replaced or its image sums are merged.
    shift_list shifts;
    audit_shift_list audits;
    (void)select_spread_shifts(run, s, &shifts, &audits);
    if (run.flags.capacity) {
        const status_code st = select_spread_cap(run, s);
        if (st != SELECT_ER_NORMAL) return st;
    }
    s->user_stats = std::move(shifts);
    s->user_audit_shifts = std::move(audits);
    // Usage gathered from images since the last piece joins this one. The image list is then
    // emptied because the session stays open, and the same usage would otherwise be written again
    // with the next piece.
    select_add_shifts(&s->user_stats, s->image_sum_stats, s->job_type);
    select_free_shifts(&s->image_sum_stats);
    if (run.flags.audit) {
        select_add_audit_shifts(&s->user_audit_shifts, s->image_audit_shifts, s->job_type);
        select_free_audit_shifts(&s->image_audit_shifts);
    }
    // The lists are freed only after this call, which writes the piece from the entry.
    select_update_files(run, record, s);
    select_free_shifts(&s->user_stats);
    if (run.flags.audit) select_free_audit_shifts(&s->user_audit_shifts);
    return SELECT_ER_NORMAL;
}

namespace {

// The switch record's owner, new project and terminal into work (the
// terminal of a CXbatch job's switch is its job's). The reader's failure,
// or LPADD for a failed last-project addition.
status_code read_switch(select_input_record& record, select_run_context& run, select_proc_info_struct* work,
                        bool cxbatch, std::string* terminal)
{
    select_set_text(work->start_time, record.stamp);
    select_field_reader fields(record, accrec_activity_head, run.misread_trace);
    fields.integer(accrec_activity_at::uid, &work->uid, SELECT_ER_BADACCREC);
    fields.integer(accrec_activity_at::gid, &work->gid, SELECT_ER_BADACCREC);
    fields.user(accrec_activity_at::user, work->username);
    fields.text(accrec_activity_at::group, work->group_name, SELECT_ER_BADACCREC);
    fields.text(accrec_activity_at::project, work->project_name, SELECT_ER_BADACCREC);
    // The fields must be known to be good before the next call, or a misread user or project would
    // be noted as the user's last project.
    if (fields.status() != SELECT_ER_NORMAL) return fields.status();
    const status_code st = select_note_last_project(run, work->username, work->project_name, record.stamp);
    if (st != SELECT_ER_NORMAL) return st;
    if (cxbatch) {
        work->job_type = 'B';
        fields.then(accrec_activity_switch_tail);
        // For a CXbatch job the line speed field holds the job number. Job 412 gives the terminal
        // "cxbatch_412", the same name the rolled-up records and the batch logout build, so all of
        // them find one session.
        if (fields.integer(accrec_activity_switch_at::line_speed, &work->aid, SELECT_ER_BADACCREC) != SELECT_ER_NORMAL)
            return fields.status();
        work->cxbatch_job_flag = 1;
        *terminal = "cxbatch_" + std::to_string(work->aid);
        select_set_text(work->queue_name, "cxbatch");
    } else {
        work->job_type = 'I';
        char field[65] = {};
        // A switch ("W") has its line speed where a session has its terminal.
        fields.then(record.record_type == 'S' ? accrec_activity_session_tail : accrec_activity_switch_tail);
        // The single read below serves both layouts only while the two fields have the same
        // position, and this stops the build if one of them moves.
        static_assert(+accrec_activity_session_at::terminal == +accrec_activity_switch_at::line_speed);
        if (fields.text(accrec_activity_session_at::terminal, field, SELECT_ER_BADACCREC) != SELECT_ER_NORMAL)
            return fields.status();
        *terminal = field;
    }
    return SELECT_ER_NORMAL;
}

// The session the switch found takes the switch's job and, unless its own
// login gave them already (or it is new), its ids and queue; a new one
// starts at the switch.
void take_switch_owner(select_proc_info_struct* s, const select_proc_info_struct& work, bool created, const char* stamp)
{
    // An open session gets the bounds of the piece now ending. With a login at 08:00, a switch at
    // 09:00 and this one at 11:00, the piece runs from 09:00 to 11:00. piece_start reads the marks
    // of the earlier switch, so this must run before take_switch replaces them.
    if (!created) {
        s->job_type = work.job_type;
        piece_start(s);
        select_set_text(s->end_time, stamp);
        // Ids given by the session's own login stay in place for the piece before the switch;
        // take_switch puts in the new uid and gid afterwards.
        if (!s->velor_login_seen) {
            s->aid = work.aid;
            s->uid = work.uid;
            s->gid = work.gid;
            s->cxbatch_job_flag = work.cxbatch_job_flag;
            select_set_text(s->queue_name, select_text(work.queue_name));
        }
        return;
    }
    s->aid = work.aid;
    s->uid = work.uid;
    s->gid = work.gid;
    s->cxbatch_job_flag = work.cxbatch_job_flag;
    s->job_type = work.job_type;
    select_set_text(s->queue_name, select_text(work.queue_name));
    select_set_text(s->group_name, select_text(work.group_name));
    // Start and end are both the switch, so a new session's first piece has no length. Its project
    // is not set here but by take_switch.
    select_set_text(s->start_time, stamp);
    select_set_text(s->end_time, stamp);
    select_set_text(s->session_start, stamp);
}

}  // namespace

// The order matters: the session is found, its piece is bounded and measured, the piece is written
// under the old project, and only then does take_switch bring in the new one.
status_code select_process_velor_switch(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_velor_switch", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    auto work = select_new_proc_info(*run.sessions);
    const bool cxbatch = record.system_type == 'c' && record.record_type == 'W';
    std::string terminal;
    status_code st = read_switch(record, run, work.get(), cxbatch, &terminal);
    if (st != SELECT_ER_NORMAL) return st;
    // Without a usable terminal there is no session to look for, so the record ends with whatever
    // status select_null_terminal gives.
    if (unknown_terminal(terminal)) return select_null_terminal(record, run.flags);

    std::int32_t created = 0;
    select_proc_info_struct* s = select_find_session(record, &created, run, terminal.c_str(), work->username);
    if (s == nullptr) return SELECT_ER_NORMAL;
    take_switch_owner(s, *work, created != 0, record.stamp);
    if (!s->cxbatch_job_flag) (void)select_check_windows(record, run, s, terminal.c_str(), work->username);

    // Old figures are cleared so that the piece carries only what is worked out for it below;
    // image usage is held apart in image_sum_stats.
    select_init_shift_stats(s->current_stats.data());
    // A session with none of the four time flags gets one before its hours are worked out: connect
    // time for a CXbatch job or a session with a wtmp login, window time for the rest. A flag
    // already set is kept.
    if (!s->win_time && !s->su_time && !s->con_time && !s->no_time) {
        if (cxbatch || s->wtmp_login_seen)
            s->con_time = 1;
        else
            s->win_time = 1;
    }
    select_piece_hours(s);

    std::int32_t start_kept = 0;
    std::int32_t outside = 0;
    select_prorate_boundary(run, &start_kept, &outside, s);
    // A piece outside the window is not written, but the switch still counts: later usage must go
    // to the new project and start at this stamp. Clearing the figures keeps the dropped piece out
    // of the next one.
    if (outside) {
        take_switch(s, *work, record.stamp);
        select_init_shift_stats(s->current_stats.data());
        return 0;
    }
    st = select_write_switched_piece(record, run, s);
    // On a failure the session keeps its old project and its earlier switch time, since
    // take_switch has not run.
    if (st != SELECT_ER_NORMAL) return st;
    take_switch(s, *work, record.stamp);
    select_set_text(s->last_image_end, record.stamp);
    return SELECT_ER_NORMAL;
}

// A batch start only opens or marks the job's session. Nothing is written or charged until the
// logout finds it by the same terminal name.
status_code select_process_batch_login(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_batch_login", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    select_debug(run.debug.logins, select_flush::none, "process_velor_batch_login ...\n");
    auto work = select_new_proc_info(*run.sessions);
    select_set_text(work->start_time, record.stamp);
    select_field_reader fields(record, accrec_batch_login_fields, run.misread_trace);
    char job[65] = {};
    fields.integer(accrec_batch_login_at::uid, &work->uid, SELECT_ER_BADACCREC);
    fields.integer(accrec_batch_login_at::gid, &work->gid, SELECT_ER_BADACCREC);
    fields.user(accrec_batch_login_at::user, work->username);
    fields.text(accrec_batch_login_at::group, work->group_name, SELECT_ER_BADACCREC);
    fields.text(accrec_batch_login_at::job, job, SELECT_ER_BADACCREC);
    fields.text(accrec_batch_login_at::queue, work->queue_name, SELECT_ER_BADACCREC);
    if (fields.status() != SELECT_ER_NORMAL) return fields.status();
    work->job_type = 'B';
    work->cxbatch_job_flag = 1;
    // Job 417 gives "nqs417". The logout builds its name from the same prefix and the job number,
    // so the two must be changed together.
    const std::string terminal = std::string("nqs") + job;

    std::int32_t created = 0;
    select_proc_info_struct* s = select_find_session(record, &created, run, terminal.c_str(), work->username);
    if (s == nullptr) return SELECT_ER_NORMAL;
    // A session already open under this name keeps its ids, queue and start time; only the login
    // mark and the connect flag below are set for both cases.
    if (created) {
        s->aid = work->aid;
        s->uid = work->uid;
        s->gid = work->gid;
        s->job_type = work->job_type;
        s->cxbatch_job_flag = work->cxbatch_job_flag;
        select_set_text(s->group_name, select_text(work->group_name));
        select_set_text(s->queue_name, select_text(work->queue_name));
        select_set_text(s->start_time, select_text(work->start_time));
    }
    s->wtmp_login_seen = 1;
    s->con_time = 1;
    return SELECT_ER_NORMAL;
}

namespace {

// Callers clear all four flags before setting one, so that an entry is never left with two kinds
// of time.
void clear_time_flags(select_proc_info_struct* s)
{
    s->win_time = 0;
    s->con_time = 0;
    s->su_time = 0;
    s->no_time = 0;
}

// The batch job's processor minutes, prorated and spread into the entry's
// process lists; the login count of those lists is cleared.
status_code charge_batch(select_input_record& record, select_run_context& run, select_proc_info_struct* entry,
                         float ucpu, float scpu, bool* outside)
{
    *outside = false;
    // The figures are cleared first, so that only the two processor times given here are prorated
    // and spread, not what an earlier record left in the entry.
    select_init_shift_stats(entry->current_stats.data());
    entry->current_stats[6] = ucpu;
    entry->current_stats[7] = scpu;
    std::int32_t start_kept = 0;
    std::int32_t out = 0;
    select_prorate_boundary(run, &start_kept, &out, entry);
    if (out) {
        *outside = true;
        // The status is normal here as well, so the caller has to look at the outside flag to tell
        // a dropped charge from one that was made.
        return 0;
    }
    shift_list shifts;
    audit_shift_list audits;
    (void)select_spread_shifts(run, entry, &shifts, &audits);
    if (run.flags.capacity) {
        const status_code st = select_spread_cap(run, entry);
        if (st != SELECT_ER_NORMAL) return st;
    }
    // The charge is added to what the job's images gathered before, and stays in the entry until
    // the caller ends the session. Nothing is written here.
    select_add_shifts(&entry->image_sum_stats, shifts, entry->job_type);
    select_free_shifts(&shifts);
    // Slot 10 is cleared in every node, the older ones included, so neither the charge nor earlier
    // images add to the login count.
    for (shift_node& node : entry->image_sum_stats) node.stats[10] = 0.0f;
    if (run.flags.audit) {
        select_add_audit_shifts(&entry->image_audit_shifts, audits, entry->job_type);
        select_free_audit_shifts(&audits);
        for (select_audit_portion& p : entry->image_audit_shifts) p.stats[10] = 0.0f;
    }
    (void)record;
    return SELECT_ER_NORMAL;
}

// Used both for a job with no open session and for the job's own entry in an open one, so both end
// up as connect-time batch entries with the logout's ids and queue.
void take_batch_identity(select_proc_info_struct* s, const select_proc_info_struct& work)
{
    s->uid = work.uid;
    s->gid = work.gid;
    s->aid = work.aid;
    select_set_text(s->group_name, select_text(work.group_name));
    select_set_text(s->queue_name, select_text(work.queue_name));
    s->cxbatch_job_flag = 1;
    clear_time_flags(s);
    s->con_time = 1;
    s->job_type = 'B';
}

// The logout of a job whose session is open: the entries above the job's
// own are su pieces without a terminal, which end at their last image (or
// at the logout); the job's own entry takes the logout. The entry to charge
// the logout's figures to, or null for a CXbatch job (its images were).
select_proc_info_struct* end_open_job(select_run_context& run, select_proc_info_struct* s,
                                      const select_proc_info_struct& work, const select_input_record& record)
{
    select_debug(run.debug.logouts, select_flush::none, "proc_cxbatch_logout: found %s in the tables ...\n",
                 s->terminal);
    select_proc_info_struct* bottom = s;
    // The chain runs along next_su, and its last entry is the job's own. With entries A, B and C,
    // the first two are closed as background usage and C becomes bottom. A single entry is its own
    // bottom and the loop changes nothing.
    for (select_proc_info_struct* e = s; e != nullptr; e = e->next_su) {
        if (e->next_su == nullptr) {
            bottom = e;
            break;
        }
        clear_time_flags(e);
        e->su_time = 1;
        e->job_type = 'G';
        select_set_text(e->session_end,
                        e->last_image_end[0] ? select_text(e->last_image_end) : std::string_view(record.stamp));
    }
    take_batch_identity(bottom, work);
    select_set_text(bottom->session_end, record.stamp);
    // The null return tells the caller to skip the charge, so processor time already counted from
    // the job's images is not counted twice. end_time is left alone in that case.
    if (record.system_type == 'c') return nullptr;
    select_set_text(bottom->end_time, record.stamp);
    return bottom;
}

}  // namespace

// Charging has to come before the sessions are ended, because the charge is only added to the open
// entry's lists.
status_code select_process_batch_logout(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_batch_logout", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    auto work = select_new_proc_info(*run.sessions);
    select_set_text(work->start_time, record.stamp);
    select_field_reader fields(record, accrec_batch_logout_fields, run.misread_trace);
    std::int32_t job = 0;
    fields.integer(accrec_batch_logout_at::uid, &work->uid, SELECT_ER_BADACCREC);
    fields.integer(accrec_batch_logout_at::gid, &work->gid, SELECT_ER_BADACCREC);
    fields.user(accrec_batch_logout_at::user, work->username);
    fields.text(accrec_batch_logout_at::group, work->group_name, SELECT_ER_BADACCREC);
    fields.integer(accrec_batch_logout_at::job, &job, SELECT_ER_BADACCREC);
    if (fields.status() != SELECT_ER_NORMAL) return fields.status();
    // Job number zero names no session, so the record is passed over with a normal status before
    // its queue and processor times are read.
    if (job == 0) return SELECT_ER_NORMAL;
    work->aid = job;
    const std::string terminal = (record.system_type == 'c' ? "cxbatch_" : "nqs") + std::to_string(job);
    float ucpu = 0.0f;
    float scpu = 0.0f;
    fields.text(accrec_batch_logout_at::queue, work->queue_name, SELECT_ER_BADACCREC);
    fields.counter(accrec_batch_logout_at::user_cpu, &ucpu, true, SELECT_ER_BADACCREC);
    fields.counter(accrec_batch_logout_at::system_cpu, &scpu, true, SELECT_ER_BADACCREC);
    if (fields.status() != SELECT_ER_NORMAL) return fields.status();
    // The entry keeps processor time in minutes, so a counter of 90 seconds becomes 1.5.
    ucpu /= 60.0f;
    scpu /= 60.0f;

    std::int32_t created = 0;
    select_proc_info_struct* s = select_find_session(record, &created, run, terminal.c_str(), work->username);
    if (s == nullptr) return SELECT_ER_NORMAL;
    select_proc_info_struct* charged = nullptr;
    // No session was open, so the missing login is reported and the new entry starts and ends at
    // the logout. Its processor time is still charged.
    if (created) {
        velor_type_error_message(SELECT_ER_NOBATLOGIN, work->username);
        select_set_text(s->start_time, record.stamp);
        select_set_text(s->session_end, record.stamp);
        select_set_text(s->end_time, record.stamp);
        take_batch_identity(s, *work);
        charged = s;
    } else {
        charged = end_open_job(run, s, *work, record);
    }
    if (charged != nullptr) {
        bool outside = false;
        const status_code st = charge_batch(record, run, charged, ucpu, scpu, &outside);
        // This is tested before the status, since a charge outside the window returns a normal
        // one. The job must still leave the table, or its terminal name would stay open.
        if (outside) {
            // A job outside the window leaves with its terminal; su pieces
            // above it are ended with it first.
            if (charged->next_su == nullptr && charged == s)
                run.sessions->delete_term(charged->terminal);
            else
                (void)select_end_all_sessions(record, run, s);
            return 0;
        }
        // A failed charge returns before the sessions are ended, so the job's entries stay in the
        // table.
        if (st != SELECT_ER_NORMAL) return st;
    }
    (void)select_end_all_sessions(record, run, s);
    select_debug(run.debug.logouts, "proc_cxbatch_logout: after end_all_sessions\n");
    return SELECT_ER_NORMAL;
}
