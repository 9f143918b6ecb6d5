// Terminal login and logout, accounting login and reboot records: they open
// and close terminal sessions and leave the writing to the close-out.
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include "select_closeout.h"
#include "select_handler_support.h"
#include "select_handlers.h"
#include "select_last_proj.h"
#include "select_match.h"
#include "select_sessions.h"
#include "select_messages.h"
#include "select_output_state.h"
#include "select_run_context.h"
#include "select_text.h"
#include "velor/fields.h"
#include "velor/timestamp.h"

namespace {

// Tests for an empty name and for UNKNOWN in either letter case. Callers hand such a record to
// select_null_terminal before any lookup, so it neither finds nor opens a session.
bool is_unknown(const char* t) { return t[0] == '\0' || strcasecmp(t, "UNKNOWN") == 0; }

// The terminal logins' and logouts' folding of display names.
void normalise_login_terminal(char (&t)[65], const char* user)
{
    // ":0" has to match whole, while "lft" need only begin the name: lft0 becomes the console, but
    // :0.1 stays as it is.
    if (std::strcmp(t, ":0") == 0 || std::strncmp(t, "lft", 3) == 0)
        select_set_text(t, "console");
    else if (std::strcmp(t, "dtremote") == 0)
        select_set_text(t, std::string("X:") + user);
}

// The letters may stand anywhere in the name, so tty01, ttyp3 and pts/4 all pass. This is the
// wider of the two tests and goes with display sessions.
bool is_pseudo(const char* t) { return std::strlen(t) > 2 && (std::strstr(t, "tty") || std::strstr(t, "pts")); }

// The narrower test, for console sessions: pts/4 and ttyp3 pass but tty01 does not, so a user at
// the console who also logs in on tty01 goes on to the ordinary session lookup.
bool is_console_pseudo(const char* t)
{
    return std::strlen(t) > 3 && (std::strstr(t, "pts/") || std::strstr(t, "ttyp"));
}

// Another user's sessions on a window of this user's display session end as
// connect sessions at the login's stamp.
void end_other_users_window(select_input_record& record, select_run_context& run, const char* terminal,
                            const char* user)
{
    // With nothing open on the terminal, or only the user's own session, there is nothing to end.
    select_proc_info_struct* e = run.sessions->find_term(terminal);
    if (!e || std::strcmp(e->username, user) == 0) return;
    if (e->job_type == ' ') e->job_type = 'I';
    // Sessions on one terminal are chained through next_su. The end stamp and the time flags go on
    // the last of the chain, while select_end_all_sessions is given the first, so they must be set
    // before that call.
    select_proc_info_struct* b = e;
    while (b->next_su) b = b->next_su;
    select_copy_stamp(b->session_end, record.stamp);
    // con_time, win_time, su_time and no_time say how a session's time is counted. Setting one
    // here goes with clearing the other three, since a flag left from an earlier record would
    // class the session twice.
    b->con_time = 1;
    b->wtmp_logout_seen = 1;
    b->win_time = b->su_time = b->no_time = 0;
    select_end_all_sessions(record, run, e);
}

// Where an accounting login places its session: a batch job's terminal
// and queue, or the terminal with its line speed and, over a terminal
// server, its port.
status_code read_login_place(const select_input_record& record, select_field_reader& in, select_proc_info_struct* work,
                             terminal_name_field& terminal)
{
    // The caller has read the head's fields. What follows them depends on the record type, so the
    // reader is given its tail layout only here.
    if (record.record_type == 'D') {
        work->job_type = 'B';
        in.then(accrec_activity_batch_tail);
        if (in.integer(accrec_activity_batch_at::job_id, &work->aid, SELECT_ER_BADACCREC) != SELECT_ER_NORMAL)
            return in.status();
        const bool cx = record.system_type == 'c';
        // The job number becomes part of the terminal name: job 412 gives cxbatch_412 on system
        // type c and nqs412 elsewhere. Sessions are looked up by terminal, so this keeps two jobs
        // of one user apart.
        select_set_text(terminal, (cx ? std::string("cxbatch_") : std::string("nqs")) + std::to_string(work->aid));
        select_set_text(work->queue_name, cx ? "cxbatch" : "DEFAULT");
        // Set for both kinds of batch job, not just those of system type c. Later it keeps the
        // window check away from the session and makes its time connect time.
        work->cxbatch_job_flag = 1;
    } else {
        work->job_type = 'I';
        in.then(accrec_activity_login_tail);
        in.text(accrec_activity_login_at::terminal, terminal, SELECT_ER_BADACCREC);
        // These reads are not checked one by one. The status asked for after the last of them
        // answers for the group, and must be asked before connection is compared.
        in.integer(accrec_activity_login_at::line_speed, &work->term_speed, SELECT_ER_BADACCREC);
        const std::string_view connection = in.view(accrec_activity_login_at::connection_type, SELECT_ER_BADACCREC);
        if (in.status() != SELECT_ER_NORMAL) return in.status();
        if (connection == "2") {
            work->lat_session = 1;
            char part1[65] = {}, part2[65] = {};
            in.then(accrec_activity_port_tail);
            in.text(accrec_activity_port_at::part_1, part1, SELECT_ER_BADACCREC);
            in.text(accrec_activity_port_at::part_2, part2, SELECT_ER_BADACCREC);
            if (in.status() != SELECT_ER_NORMAL) return in.status();
            // With both parts present the second comes first: "P7" and "SRV" give "SRV - P7". With
            // one empty the other stands alone without the dash, and with both empty the port name
            // is empty.
            if (part1[0] && part2[0])
                select_set_text(work->port_name, std::string(part2) + " - " + part1);
            else
                select_set_text(work->port_name, part1[0] ? part1 : part2);
        }
    }
    return SELECT_ER_NORMAL;
}

// The session of an accounting login takes its ids, line and project: all
// of them when the login opened it, those it lacks when no accounting
// login came before. A display session's project goes to every one of its
// windows, whose check is then the console's.
void take_login(select_proc_info_struct* s, const select_proc_info_struct& work, bool created,
                const terminal_name_field& terminal, const user_name_field& user, terminal_name_field& check_terminal)
{
    // A new session takes the whole set, start stamp included. Terminal and user name are not
    // among the copies because the caller keeps them outside work and gives them to
    // select_find_session instead.
    if (created) {
        s->aid = work.aid;
        s->uid = work.uid;
        s->gid = work.gid;
        s->job_type = work.job_type;
        s->lat_session = work.lat_session;
        s->term_speed = work.term_speed;
        s->cxbatch_job_flag = work.cxbatch_job_flag;
        std::memcpy(s->group_name, work.group_name, sizeof s->group_name);
        std::memcpy(s->project_name, work.project_name, sizeof s->project_name);
        std::memcpy(s->queue_name, work.queue_name, sizeof s->queue_name);
        std::memcpy(s->port_name, work.port_name, sizeof s->port_name);
        std::memcpy(s->start_time, work.start_time, sizeof s->start_time);
    } else if (!s->velor_login_seen) {
        // A terminal login came first, so the session keeps its start, aid and queue: opened at
        // 09:00 and joined by an accounting login at 09:01, it still starts at 09:00. Once an
        // accounting login has been seen, neither branch runs and a further one changes nothing
        // here.
        s->uid = work.uid;
        s->gid = work.gid;
        s->lat_session = work.lat_session;
        s->term_speed = work.term_speed;
        std::memcpy(s->group_name, work.group_name, sizeof s->group_name);
        std::memcpy(s->port_name, work.port_name, sizeof s->port_name);
        // A project already there wins. It may have been put there by the display session's login,
        // through the loop below.
        if (s->project_name[0] == '\0') std::memcpy(s->project_name, work.project_name, sizeof s->project_name);
        if (s->job_type == ' ') s->job_type = work.job_type;
        // The record names a display but the session found for it is the same user's console
        // session. The window list is followed until it ends or comes back to s, so either shape
        // stops the loop.
        if (std::strstr(terminal, "X:") && std::strcmp(s->terminal, "console") == 0 &&
            std::strcmp(s->username, user) == 0) {
            // The display session's project goes to every one of its windows.
            for (select_proc_info_struct* m = s->next_win; m && m != s; m = m->next_win)
                std::memcpy(m->project_name, work.project_name, sizeof m->project_name);
            select_set_text(check_terminal, "console");
        }
    }
}

// A console logout whose entry says the clock was adjusted ends 5 seconds
// before its stamp, and so does every session it ends.
status_code adjust_console_logout(select_input_record& record, select_run_context& run, select_field_reader& in)
{
    // The caller's reader stands just past the line field, so id, pid and type have to be passed
    // over in order to reach the termination field.
    in.skip(accrec_login_at::id, SELECT_ER_BADACCREC);
    in.skip(accrec_login_at::pid, SELECT_ER_BADACCREC);
    in.skip(accrec_login_at::type, SELECT_ER_BADACCREC);
    const std::string_view status = in.view(accrec_login_at::termination, SELECT_ER_BADACCREC);
    if (in.status() != SELECT_ER_NORMAL) return in.status();
    if (status != "ADJ") return SELECT_ER_NORMAL;
    // The subtraction is done on a time_t so that it carries through minutes, hours and days: a
    // stamp of 00:00:03 becomes 23:59:58 of the day before.
    std::time_t t = 0;
    status_code st = velor_ascii_to_tt(record.stamp, VELOR_DATE_STAMP, &t);
    velor_field<VELOR_STAMP_LEN> adjusted = {};
    if (st == VELOR_ER_NORMAL) st = velor_time_t_to_ascii(t - 5, adjusted, sizeof adjusted, VELOR_DATE_STAMP);
    // A failure in either conversion returns before the run or the record is touched, so no
    // half-adjusted stamp is left behind.
    if (st != VELOR_ER_NORMAL) return velor_report(st, record.stamp);
    select_copy_stamp(run.adjusted_time, adjusted);
    // The record's own stamp is overwritten, so the rest of the logout, from the session_end copy
    // to the closing of the sessions, works with the earlier time without knowing of the
    // adjustment.
    select_copy_stamp(record.stamp, adjusted);
    return SELECT_ER_NORMAL;
}

// Whether the logout only closes a window of a display session that stays
// open: one begun after that user's display or console login. A window of
// a user below on the stack is that user's (user takes the name).
bool closes_a_window(select_session_table& sessions, const select_proc_info_struct* e, const char* terminal,
                     user_name_field& user)
{
    // The owner's display session counts only while no terminal login has been seen on it and only
    // if it began strictly before e. Stamps are compared as text, and equal starts do not count.
    const auto earlier_x = [&](const char* owner) {
        const select_proc_info_struct* x = sessions.find_user_term(owner, std::string("X:") + owner);
        return x && !x->wtmp_login_seen && std::strcmp(e->start_time, x->start_time) > 0;
    };
    if (is_pseudo(terminal) && earlier_x(e->username)) return true;
    if (is_console_pseudo(terminal)) {
        // The console test uses the narrower terminal pattern and, unlike the display test, does
        // not ask whether a terminal login was seen.
        const select_proc_info_struct* c = sessions.find_user_term(e->username, "console");
        if (c && std::strcmp(e->start_time, c->start_time) > 0) return true;
    }
    // Only reached when e's own user has no such session. If e is root's, the next on the chain is
    // bob's and X:bob began earlier, the window is bob's. Only displays are tried for these users,
    // not consoles.
    if (is_pseudo(terminal)) {
        for (const select_proc_info_struct* r = e->next_su; r; r = r->next_su)
            if (earlier_x(r->username)) {
                // The caller's variable is rewritten, so its later session lookup runs under the
                // owner's name and not under the one in the record.
                select_set_text(user, select_text(r->username));
                return true;
            }
    }
    return false;
}

}  // namespace

// Opens or joins the session of a terminal login and marks it as connect time. While the user has
// a display or console session open, a login on one of its windows opens nothing and at most ends
// another user's leftover session there.
status_code select_process_wtmp_login(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_wtmp_login", record);  // the dispatch trace (tests, /DEBUG=RECORDS)
    select_debug(run.debug.logins, select_flush::after, "process_wtmp_login: starting ...\n");
    select_field_reader in(record, accrec_login_fields, run.misread_trace);
    user_name_field user = {};
    if (in.text(accrec_login_at::user, user, SELECT_ER_NULUSRNAM) != SELECT_ER_NORMAL) return in.status();
    // A blank user is reported and carried on as UNKNOWN, whereas a field that cannot be read ends
    // the record. The accounting login is stricter and refuses a blank user.
    if (user[0] == '\0') {
        velor_type_error_message(SELECT_ER_BNKUSRNAM);
        select_set_text(user, "UNKNOWN");
    }
    terminal_name_field terminal = {};
    if (in.text(accrec_login_at::line, terminal, SELECT_ER_BADACCREC) != SELECT_ER_NORMAL) return in.status();
    if (is_unknown(terminal)) return select_null_terminal(record, run.flags);
    // strchr also finds the terminating null of its string, so a system type of '\0' would match
    // without the second test.
    if (std::strchr("VcUX", record.system_type) && record.system_type != '\0') {
        if (in.skip(accrec_login_at::id, SELECT_ER_BADACCREC) != SELECT_ER_NORMAL) return in.status();
    }
    // Needs the user, since dtremote becomes X: and the user's name, and has to come before the
    // lookups, which compare folded names.
    normalise_login_terminal(terminal, user);

    const std::string x_terminal = std::string("X:") + user;
    // A login on the display itself while its session is open is a repeat and is dropped. A
    // terminal that is neither a window nor that display falls through to the console test.
    if (run.sessions->find_user_term(user, x_terminal)) {
        if (is_pseudo(terminal)) {
            end_other_users_window(record, run, terminal, user);
            return SELECT_ER_NORMAL;
        }
        if (x_terminal == terminal) return SELECT_ER_NORMAL;
    }
    if (run.sessions->find_user_term(user, "console")) {
        if (is_console_pseudo(terminal)) {
            end_other_users_window(record, run, terminal, user);
            return SELECT_ER_NORMAL;
        }
        if (std::strcmp(terminal, "console") == 0) return SELECT_ER_NORMAL;
    }

    int created = 0;
    select_proc_info_struct* s = select_find_session(record, &created, run, terminal, user);
    if (!s) return SELECT_ER_NORMAL;
    // Only a new session takes its start from this record. One opened earlier by an accounting
    // login keeps the start it has.
    if (created) {
        select_copy_stamp(s->start_time, record.stamp);
        // The fields read here carry no uid, so an ftp session's is looked up in the password
        // database. getpwnam_r returns 0 for an unknown name too, with found left null, hence both
        // tests. When the lookup fails the uid stays as it was.
        if (std::strstr(terminal, "ftp")) {
            struct passwd pw;
            struct passwd* found = nullptr;
            char buf[4096];
            if (getpwnam_r(user, &pw, buf, sizeof buf, &found) == 0 && found)
                s->uid = static_cast<std::int32_t>(found->pw_uid);
        }
    }
    select_check_windows(record, run, s, terminal, user);
    // Read again by later records: an accounting login of type E that joins this session counts it
    // as connect time because this flag is set.
    s->wtmp_login_seen = 1;
    s->con_time = 1;
    s->no_time = s->su_time = s->win_time = 0;
    if (s->job_type == ' ') s->job_type = 'I';
    return SELECT_ER_NORMAL;
}

// Ends the session on a terminal. A window of a display or console session that stays open only
// gets its end stamp and window time, while anything else is closed with all the sessions chained
// on it.
status_code select_process_wtmp_logout(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_wtmp_logout", record);  // the dispatch trace (tests, /DEBUG=RECORDS)
    select_debug(run.debug.logouts, "%s", "proc_wtmp_logout: starting ...\n");
    const bool system_v = record.system_type == 'V';
    // Some returns below leave the adjusted time set, the window branch among them. Emptying it on
    // entry keeps it from the next logout of system type V.
    if (system_v) run.adjusted_time[0] = '\0';
    select_field_reader in(record, accrec_login_fields, run.misread_trace);
    user_name_field user = {};
    if (in.text(accrec_login_at::user, user, SELECT_ER_NULUSRNAM) != SELECT_ER_NORMAL) return in.status();
    terminal_name_field terminal = {};
    if (in.text(accrec_login_at::line, terminal, SELECT_ER_BADACCREC) != SELECT_ER_NORMAL) return in.status();
    // These line names mark the moments before and after a clock change in wtmp and are not
    // terminals. The single characters tested below are another spelling of the same pair.
    if (std::strcmp(terminal, "old time") == 0 || std::strcmp(terminal, "new time") == 0) return SELECT_ER_NORMAL;
    if (is_unknown(terminal)) return select_null_terminal(record, run.flags);
    if (std::strcmp(terminal, "|") == 0 || std::strcmp(terminal, "}") == 0) return SELECT_ER_NORMAL;

    // Tested on the name as recorded, before folding, so a logout from :0 or lft0 is not adjusted
    // although it becomes the console just after.
    if (std::strcmp(terminal, "console") == 0 && system_v) {
        const status_code st = adjust_console_logout(record, run, in);
        if (st != SELECT_ER_NORMAL) return st;
    }
    normalise_login_terminal(terminal, user);

    // A plain lookup that opens nothing comes first: a logout without an open session ends here,
    // with a message only under verbose, and is not an error.
    select_proc_info_struct* e = run.sessions->find_term(terminal);
    if (!e) {
        if (run.flags.verbose) velor_type_error_message(SELECT_ER_NOUNILI, terminal, select_record_date(record));
        return SELECT_ER_NORMAL;
    }
    // Has to precede select_find_session, because it may replace user with the window's owner and
    // the lookup must use that name.
    const bool window = closes_a_window(*run.sessions, e, terminal, user);

    int created = 0;
    select_proc_info_struct* s = select_find_session(record, &created, run, terminal, user);
    if (!s) return SELECT_ER_NORMAL;
    select_debug(run.debug.logouts, select_flush::none, "proc_wtmp_logout: found %s in the tables ...\n", terminal);
    // Batch jobs have no windows to check, and a logout that merely closes a window must not
    // disturb the session it belongs to.
    if (!s->cxbatch_job_flag && !window) select_check_windows(record, run, s, terminal, user);
    if (s->job_type == ' ') s->job_type = 'I';
    select_proc_info_struct* b = s;
    while (b->next_su) b = b->next_su;
    select_copy_stamp(b->session_end, record.stamp);
    // No select_end_all_sessions here: the entry stays in the table with its end stamp and window
    // time set.
    if (window) {
        b->win_time = 1;
        b->con_time = b->su_time = b->no_time = 0;
        return SELECT_ER_NORMAL;
    }
    b->con_time = 1;
    b->wtmp_logout_seen = 1;
    b->win_time = b->su_time = b->no_time = 0;
    if (run.debug.logouts) select_dump_proc_info(b);
    select_end_all_sessions(record, run, s);
    if (system_v) run.adjusted_time[0] = '\0';
    select_debug(run.debug.logouts, "%s", "proc_wtmp_logout: after end_session\n");
    select_debug(run.debug.logouts, "%s", "proc_wtmp_logout: exiting ...\n");
    return SELECT_ER_NORMAL;
}

// Reads the record into a scratch entry first, since the session cannot be looked up before user
// and terminal are known. take_login then moves over what the session lacks, and the rest of the
// scratch entry is dropped on return.
status_code select_process_velor_login(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_velor_login", record);  // the dispatch trace (tests, /DEBUG=RECORDS)
    select_debug(run.debug.logins, select_flush::none, "process_velor_login ...\n");
    select_proc_info_ptr work = select_new_proc_info(*run.sessions);
    if (!work) return VELOR_ER_MEMALLOC;
    select_copy_stamp(work->start_time, record.stamp);
    select_field_reader in(record, accrec_activity_head, run.misread_trace);
    user_name_field user = {};
    in.integer(accrec_activity_at::uid, &work->uid, SELECT_ER_BADACCREC);
    in.integer(accrec_activity_at::gid, &work->gid, SELECT_ER_BADACCREC);
    in.text(accrec_activity_at::user, user, SELECT_ER_NULUSRNAM);
    in.text(accrec_activity_at::group, work->group_name, SELECT_ER_BADACCREC);
    in.text(accrec_activity_at::project, work->project_name, SELECT_ER_BADACCREC);
    if (in.status() != SELECT_ER_NORMAL) return in.status();
    if (user[0] == '\0') return in.fail(SELECT_ER_NULUSRNAM);  // no session without a user
    // The project is noted before the terminal is read, so a login dropped below for an unknown
    // terminal has still counted as the user's last project choice.
    if (run.flags.last_project_method &&
        select_add_last_proj(run.output->last_proj, user, work->project_name, record.stamp) != SELECT_ER_NORMAL) {
        return velor_report(SELECT_ER_LPADD);
    }
    terminal_name_field terminal = {};
    const status_code st = read_login_place(record, in, work.get(), terminal);
    if (st != SELECT_ER_NORMAL) return st;
    if (is_unknown(terminal)) return select_null_terminal(record, run.flags);
    // Other spellings than in the terminal login, but the same results, console and X: with the
    // user's name. That is what lets both logins of one user meet in a single session.
    if (std::strcmp(terminal, "systty") == 0)
        select_set_text(terminal, "console");
    else if (std::strcmp(terminal, "dtremote") == 0)
        select_set_text(terminal, std::string("X:") + user);

    int created = 0;
    select_proc_info_struct* s = select_find_session(record, &created, run, terminal, user);
    if (!s) return SELECT_ER_NORMAL;
    // A copy, because take_login may turn it into the console for the window check while terminal
    // keeps the recorded name.
    terminal_name_field check_terminal;
    std::memcpy(check_terminal, terminal, sizeof check_terminal);
    take_login(s, *work, created != 0, terminal, user, check_terminal);
    if (!s->cxbatch_job_flag) select_check_windows(record, run, s, check_terminal, user);
    s->velor_login_seen = 1;
    // A batch login counts as both logins, so the session does not look as if its terminal login
    // were still to come.
    if (record.record_type == 'D') s->wtmp_login_seen = 1;
    if (work->cxbatch_job_flag) {
        s->con_time = 1;
    } else if (record.record_type == 'E') {
        // Connect time if a terminal login came before, or if the terminal is the console or holds
        // the user's name, as X:bob does for bob. Otherwise, as for bob on pts/4 with no terminal
        // login, it is window time, unless connect time was already set.
        if (!created && s->wtmp_login_seen)
            s->con_time = 1;
        else if (std::strcmp(s->terminal, "console") == 0 || std::strstr(s->terminal, s->username))
            s->con_time = 1;
        else if (!s->con_time)
            s->win_time = 1;
    }
    return SELECT_ER_NORMAL;
}

// Records the reboot or shutdown as a short session of its own, ends that one first, and then has
// the sessions still open ended at the same record.
status_code select_process_reboot(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_reboot", record);  // the dispatch trace (tests, /DEBUG=RECORDS)
    const bool boot = record.record_type == 'B';
    select_field_reader in(record, accrec_login_fields, run.misread_trace);
    user_name_field user = {};
    if (in.text(accrec_login_at::user, user, SELECT_ER_NULUSRNAM) != SELECT_ER_NORMAL) return in.status();
    if (user[0] == '\0') select_set_text(user, boot ? "reboot" : "shutdown");
    // Only whether the line is empty matters, for the test of the id below. The session's terminal
    // name comes from the record type instead.
    const std::string_view line = in.view(accrec_login_at::line, SELECT_ER_BADACCREC);
    if (in.status() != SELECT_ER_NORMAL) return in.status();
    // The entry's id follows an empty line on some systems, always on others.
    const char sys = record.system_type;
    if (((sys == 'C' || sys == 'N' || sys == 'V') && line.empty()) || sys == 'U' || sys == 'X' || sys == 'c') {
        if (in.skip(accrec_login_at::id, SELECT_ER_BADACCREC) != SELECT_ER_NORMAL) return in.status();
    }
    const char* terminal = boot ? "reboot" : "shutdown";
    int created = 0;
    select_proc_info_struct* s = select_find_session(record, &created, run, terminal, user);
    if (s) {
        // A new session starts and ends at the same stamp and so has no length. One already open
        // under this name keeps its start and is closed at this record.
        if (created) {
            s->job_type = 'I';
            select_copy_stamp(s->start_time, record.stamp);
        } else if (s->job_type == ' ') {
            s->job_type = 'I';
        }
        select_copy_stamp(s->end_time, record.stamp);
        s->con_time = 1;
        select_copy_stamp(s->session_start, s->start_time);
        select_copy_stamp(s->session_end, s->end_time);
        select_end_session(record, run, s);
    }
    // Every session still open ends at the reboot.
    select_shutdown_at_reboot(record, run);
    return 0;
}
