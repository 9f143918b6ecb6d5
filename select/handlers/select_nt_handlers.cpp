// Records of NT hosts: accounting login with project (v), terminal login (t)
// and logout (u), project switch (w) and process (I). Their terminals are
// used as they stand and they skip the window and console rules.
#include <cstring>
#include <string_view>
#include "select_capacity_slots.h"
#include "select_handler_support.h"
#include "select_maps.h"
#include "select_closeout.h"
#include "select_image.h"
#include "select_match.h"
#include "select_output.h"
#include "select_prorate.h"
#include "select_shifts.h"
#include "select_text.h"
#include "velor/setup.h"

namespace {

// Reads the user name and the terminal (and, between them, the project for
// v and w, whose choice is noted before the terminal is read). An empty
// terminal is NULUNKTRM.
status_code read_user_terminal(const select_input_record& record, select_run_context& run, select_field_reader& fields,
                               select_proc_info_struct* work, bool with_project, char (&terminal)[65])
{
    // One function serves session and process records. It reads the terminal with the session
    // record's index even when the reader holds the process layout, so the two positions must
    // agree.
    static_assert(+accrec_nt_process_at::terminal == +accrec_nt_session_at::terminal);
    fields.user(accrec_nt_session_at::user, work->username);
    if (with_project) {
        fields.text(accrec_nt_project_session_at::project, work->project_name, SELECT_ER_BADACCREC);
        // Checked before the project is noted, so that a user or project that could not be read is
        // not remembered as a choice.
        if (fields.status() != SELECT_ER_NORMAL) return fields.status();
        const status_code st = select_note_last_project(run, work->username, work->project_name, record.stamp);
        if (st != SELECT_ER_NORMAL) return st;
    }
    if (with_project)
        fields.text(accrec_nt_project_session_at::terminal, terminal, SELECT_ER_BADACCREC);
    else
        fields.text(accrec_nt_session_at::terminal, terminal, SELECT_ER_BADACCREC);
    // An unreadable field and an empty terminal give different statuses. The process handler
    // relies on that to go on reading after an empty terminal only.
    if (fields.status() != SELECT_ER_NORMAL) return fields.status();
    if (terminal[0] == '\0') return select_null_terminal(record, run.flags);
    return SELECT_ER_NORMAL;
}

// What the NT session records (v, t, u, w) begin with: the user, the
// project for v and w, the terminal, and the terminal's session (made when
// none is open; null when the record opens none).
struct nt_session {
    // Holds what was read from the record, while s is the session in the table. Handlers copy from
    // the one to the other, and work goes when the handler returns.
    select_proc_info_ptr work;  // from the run's table
    terminal_name_field terminal = {};
    std::int32_t created = 0;
    // Points at an entry the table keeps, so it is not released here. It stays null when the read
    // fails, and may be null with a normal status, which callers must test for.
    select_proc_info_struct* s = nullptr;
};

// Picks the field layout by system and record type, which lets one function read all four session
// records. The lookup comes last because it needs both names and may open a session, which a bad
// record must not do.
status_code find_nt_session(select_input_record& record, select_run_context& run, bool with_project, nt_session* found)
{
    select_field_reader fields(record, velor_record_fields(record.system_type, record.record_type), run.misread_trace);
    const status_code st = read_user_terminal(record, run, fields, found->work.get(), with_project, found->terminal);
    if (st != SELECT_ER_NORMAL) return st;
    found->s = select_find_session(record, &found->created, run, found->terminal, found->work->username);
    return SELECT_ER_NORMAL;
}

// Images that do not stretch a session's end.
bool keeps_session_end(std::string_view image)
{
    // Matches anywhere in the name, while the names below must match whole and in the same letter
    // case. They are spelled at ten characters at most, so FRONTPG.EX matches and FRONTPG.EXE does
    // not.
    if (image.find("EXPLORE") != std::string_view::npos) return true;
    static const char* const names[] = {"AEXSWDUSR.", "NDDEAGNT.E", "MSIMN.EXE", "FRONTPG.EX", "WINAW32.EX"};
    for (const char* n : names)
        if (image == n) return true;
    return false;
}

}  // namespace

// Opens or joins the session of an accounting login. A session already open gains only the
// project, and only if it has none and no accounting login was seen before; its start and names
// stay.
status_code select_process_nt_alogin(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_nt_alogin", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    select_debug(run.debug.logins, select_flush::none, "process_nt_velor_login ...\n");
    nt_session found{select_new_proc_info(*run.sessions)};
    status_code st = find_nt_session(record, run, true, &found);
    if (st != SELECT_ER_NORMAL) return st;
    auto& [work, terminal, created, s] = found;
    if (s == nullptr) return SELECT_ER_NORMAL;
    if (created) {
        // The record gives only user, project and terminal, so the ids, speed, group, queue and
        // port are set to zero or empty and not left to whatever the entry held.
        s->aid = 0;
        s->uid = 0;
        s->gid = 0;
        s->job_type = 'I';
        s->lat_session = 0;
        s->term_speed = 0;
        s->cxbatch_job_flag = 0;
        select_set_text(s->terminal, terminal);
        select_set_text(s->username, select_text(work->username));
        s->group_name[0] = '\0';
        s->queue_name[0] = '\0';
        s->port_name[0] = '\0';
        select_set_text(s->project_name, select_text(work->project_name));
        select_set_text(s->start_time, record.stamp);
    } else if (!s->velor_login_seen && s->project_name[0] == '\0') {
        select_set_text(s->project_name, select_text(work->project_name));
    }
    s->velor_login_seen = 1;
    // Only connect time is set. The other three time flags stay as they are, where the terminal
    // login clears them.
    s->con_time = 1;
    return SELECT_ER_NORMAL;
}

// Opens or joins the session of a terminal login and counts it as connect time. The record has no
// project, so a session opened here waits for an accounting login or a switch to supply one.
status_code select_process_nt_login(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_nt_login", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    select_debug(run.debug.logins, "process_nt_login: starting ...\n");
    nt_session found{select_new_proc_info(*run.sessions)};
    status_code st = find_nt_session(record, run, false, &found);
    if (st != SELECT_ER_NORMAL) return st;
    auto& [work, terminal, created, s] = found;
    if (s == nullptr) return SELECT_ER_NORMAL;
    if (created) {
        select_set_text(s->terminal, terminal);
        select_set_text(s->username, select_text(work->username));
        select_set_text(s->start_time, record.stamp);
    }
    s->wtmp_login_seen = 1;
    s->con_time = 1;
    s->win_time = 0;
    s->su_time = 0;
    s->no_time = 0;
    if (s->job_type == ' ') s->job_type = 'I';
    return SELECT_ER_NORMAL;
}

// Closes the terminal's session with all those chained on it. There is no window case and no walk
// along the chain: the flags go straight on the session found.
status_code select_process_nt_logout(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_nt_logout", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    select_debug(run.debug.logouts, "proc_wtmp_logout: starting ...\n");
    nt_session found{select_new_proc_info(*run.sessions)};
    status_code st = find_nt_session(record, run, false, &found);
    if (st != SELECT_ER_NORMAL) return st;
    const auto& terminal = found.terminal;
    select_proc_info_struct* const s = found.s;
    if (s != nullptr) {
        select_debug(run.debug.logouts, select_flush::none, "proc_wtmp_logout: found %s in the tables ...\n", terminal);
        if (s->job_type == ' ') s->job_type = 'I';
        s->wtmp_logout_seen = 1;
        s->con_time = 1;
        s->win_time = 0;
        s->su_time = 0;
        s->no_time = 0;
        if (run.debug.logouts) select_dump_proc_info(s);
        (void)select_end_all_sessions(record, run, s);
        select_debug(run.debug.logouts, "proc_wtmp_logout: after end_session\n");
    } else if (run.flags.verbose && std::strcmp(terminal, "console") != 0) {
        // A logout without a session is no error and is mentioned only under verbose, and not at
        // all for the console.
        velor_type_error_message(SELECT_ER_NOUNILI, terminal, select_record_date(record));
    }
    select_debug(run.debug.logouts, "proc_wtmp_logout: exiting ...\n");
    return SELECT_ER_NORMAL;
}

// Its status is checked before the new project is stored, so when writing fails the session is
// still under the old project.
status_code select_write_switched_piece(select_input_record& record, select_run_context& run,
                                        select_proc_info_struct* s);

// Cuts a session at a project switch: the piece up to the record goes to the old project and the
// session continues under the new one. A session begun at 09:00 with switches at 10:00 and 11:30
// yields pieces 09:00 to 10:00 and 10:00 to 11:30.
status_code select_process_nt_switch(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_nt_switch", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    nt_session found{select_new_proc_info(*run.sessions)};
    status_code st = find_nt_session(record, run, true, &found);
    if (st != SELECT_ER_NORMAL) return st;
    auto& [work, terminal, created, s] = found;
    if (s == nullptr) return SELECT_ER_NORMAL;
    if (created) {
        // No earlier session means no piece to write, so the session simply begins here under the
        // new project. velor_switch_seen is not set, since the start of the next piece is then
        // found from the session's own stamps.
        s->job_type = 'I';
        s->con_time = 1;
        select_set_text(s->terminal, terminal);
        select_set_text(s->username, select_text(work->username));
        select_set_text(s->project_name, select_text(work->project_name));
        select_set_text(s->start_time, record.stamp);
        select_set_text(s->end_time, record.stamp);
        select_set_text(s->session_start, record.stamp);
        return SELECT_ER_NORMAL;
    }
    s->job_type = 'I';
    // The piece starts at the previous switch if there was one, else at the session's start. A
    // session known only from its images, with no login seen, starts at its first image instead.
    if (s->velor_switch_seen)
        select_set_text(s->start_time, select_text(s->switch_time));
    else if (s->wtmp_login_seen || s->velor_login_seen || s->first_image_start[0] == '\0')
        select_set_text(s->start_time, select_text(s->session_start));
    else
        select_set_text(s->start_time, select_text(s->first_image_start));
    select_set_text(s->end_time, record.stamp);
    // select_piece_hours is given nothing but the session, so both stamps must be in place and the
    // old figures cleared before it is called.
    select_init_shift_stats(s->current_stats.data());
    select_piece_hours(s);

    std::int32_t start_kept = 0;
    std::int32_t outside = 0;
    select_prorate_boundary(run, &start_kept, &outside, s);
    // Nothing is written for this piece, but the switch still takes effect: the next piece begins
    // at this stamp under the new project, and the figures are cleared so that they do not run
    // into it.
    if (outside) {
        s->velor_switch_seen = 1;
        select_set_text(s->project_name, select_text(work->project_name));
        s->group_name[0] = '\0';
        s->uid = 0;
        s->gid = 0;
        select_set_text(s->switch_time, record.stamp);
        select_init_shift_stats(s->current_stats.data());
        return 0;
    }
    st = select_write_switched_piece(record, run, s);
    if (st != SELECT_ER_NORMAL) return st;
    s->velor_switch_seen = 1;
    s->con_time = 1;
    // Only after the write, which needs the old project still in the session. The stamps below
    // then move the session on, so that the time already written is not counted again.
    select_set_text(s->project_name, select_text(work->project_name));
    select_set_text(s->switch_time, record.stamp);
    select_set_text(s->session_start, record.stamp);
    select_set_text(s->last_image_end, record.stamp);
    return SELECT_ER_NORMAL;
}

namespace {

// The image's times: it ends at the record and started its elapsed time
// before (at the record when that cannot be dated); the session's first
// image start and last image end follow it, except for an image that keeps
// the session's end.
void date_nt_image(select_proc_info_struct* s, const char* image, const char* stamp, bool created)
{
    s->current_stats[9] = 1.0f;
    select_set_text(s->end_time, stamp);
    // Slot 2 arrives as elapsed seconds and leaves as hours, so the start must be worked out
    // before the division. With 5400 seconds and an end at 12:00:00 the start is 10:30:00 and the
    // slot becomes 1.5.
    if (s->current_stats[2] != 0.0f) {
        if (select_convert_hour(s->current_stats[2], s->start_time, s->end_time) == SELECT_ER_NORMAL) {
            s->current_stats[2] /= 3600.0f;
        } else {
            // When the start cannot be worked out the image is kept with no length, and its
            // elapsed time is dropped so that hours and stamps agree.
            select_set_text(s->start_time, select_text(s->end_time));
            s->current_stats[2] = 0.0f;
        }
    } else {
        select_set_text(s->start_time, stamp);
    }
    const bool keeps_end = keeps_session_end(image);
    if (s->first_image_start[0] == '\0') {
        select_set_text(s->first_image_start, select_text(s->start_time));
        if (!keeps_end) select_set_text(s->last_image_end, select_text(s->end_time));
    } else {
        // Images are recorded when they end, so a long one can reach back past those already seen.
        // After an image from 10:00 to 10:30, one from 09:00 to 11:00 moves the first start back
        // to 09:00 and the last end on to 11:00.
        if (std::strcmp(s->start_time, s->first_image_start) < 0)
            select_set_text(s->first_image_start, select_text(s->start_time));
        if (!keeps_end && std::strcmp(s->end_time, s->last_image_end) > 0)
            select_set_text(s->last_image_end, select_text(s->end_time));
    }
    // A session opened by an image begins when the image did, not at the record's stamp, which is
    // the image's end.
    if (created) select_set_text(s->session_start, select_text(s->start_time));
}

}  // namespace

// Charges one finished process to its terminal's session, opening one if need be. The session
// entry itself carries the image's figures and stamps while the piece is prorated, spread over
// shifts and written.
status_code select_process_nt_image(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_nt_image", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    select_debug(run.debug.images, select_flush::none, "process_image: starting ...\n");
    auto work = select_new_proc_info(*run.sessions);
    select_field_reader fields(record, accrec_nt_process_fields, run.misread_trace);
    terminal_name_field terminal = {};
    char image[65] = {};
    std::int32_t elapsed = 0;
    status_code st = read_user_terminal(record, run, fields, work.get(), false, terminal);
    if (st == SELECT_ER_BADACCREC || st == SELECT_ER_NULUSRNAM) return st;
    // The empty terminal is held back until image and elapsed time have been read, so a bad field
    // in either is returned in its place.
    const bool no_terminal = st == SELECT_ER_NULUNKTRM;
    fields.text(accrec_nt_process_at::image, image, SELECT_ER_BADACCREC);
    fields.long_integer(accrec_nt_process_at::elapsed, &elapsed, SELECT_ER_BADACCREC);
    if (fields.status() != SELECT_ER_NORMAL) return fields.status();
    if (no_terminal) return SELECT_ER_NULUNKTRM;
    // Passed by address, so the check has to come before the value is copied into slot 2.
    select_check_negative(&elapsed, record);
    select_init_shift_stats(work->current_stats.data());
    // A float holds whole seconds exactly up to 16777216, about 194 days; longer times are
    // rounded.
    work->current_stats[2] = static_cast<float>(elapsed);

    std::int32_t created = 0;
    select_proc_info_struct* s = select_find_session(record, &created, run, terminal, work->username);
    if (s == nullptr) return SELECT_ER_NORMAL;
    // The job type is changed to S while the image is written, so the session's own is kept here.
    // Each return after the session is found has to put it back, or later records would see the
    // image's type.
    char saved_type = 'I';
    if (created) {
        select_set_text(s->terminal, terminal);
        select_set_text(s->username, select_text(work->username));
        s->con_time = 1;
    } else {
        saved_type = s->job_type;
    }
    // Replaces the session's current figures with this image's alone, so nothing from the previous
    // image is counted again.
    select_copy_shift_stats(s->current_stats.data(), work->current_stats.data());

    const im_node* package = select_note_package(run, s, image);

    // Must precede select_prorate_boundary, which gets its stamps and hours from the session.
    date_nt_image(s, image, record.stamp, created != 0);

    std::int32_t start_kept = 0;
    std::int32_t outside = 0;
    select_prorate_boundary(run, &start_kept, &outside, s);
    select_debug(run.debug.images, "back from prorate_boundary ...\n");
    if (outside) {
        s->job_type = saved_type;
        select_init_shift_stats(s->current_stats.data());
        return 0;
    }
    s->job_type = 'S';
    // Local until both steps succeed. A failure in either returns with the session's own shift
    // lists untouched, and they are moved in only just before the piece is closed.
    shift_list shifts;
    audit_shift_list audits;
    st = select_spread_shifts(run, s, &shifts, &audits);
    if (st == SELECT_ER_NORMAL && run.flags.capacity) st = select_spread_cap(run, s);
    if (st != SELECT_ER_NORMAL) {
        s->job_type = saved_type;
        return st;
    }
    s->user_stats = std::move(shifts);
    s->user_audit_shifts = std::move(audits);
    select_close_image_piece(record, run, s, package != nullptr, true);
    select_debug(run.debug.images, select_flush::none, "proc_image: not background exit ...\n");
    s->job_type = saved_type;
    return SELECT_ER_NORMAL;
}
