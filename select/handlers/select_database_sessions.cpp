/*
 * Turns the login, status, project-switch and logout records of database sessions into usage
 * portions, each charged to the project that was current while it ran. The handlers parse a record
 * into a scratch db_fields, look up the open entry by key and user name, and work on that entry in
 * the run's session table. Counters arrive as running totals, so between records the entry's
 * current_stats holds the totals at the last switch; a switch or logout turns them into a
 * difference just long enough to write it. A switch then stores the new totals as the next
 * baseline, while a logout removes the entry. A switch or logout without an open entry gets one
 * whose start is worked back from its connect seconds.
 */
#include "select_database_sessions.h"

#include <array>
#include <ctime>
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
#include "velor/setup.h"
#include "velor/timestamp.h"

namespace {

using block = select_counter_block;

// The text fields of a login, status, switch or logout record.
struct db_fields {
    // Scratch copy of the record's text fields; values move from here into the table's entry only
    // once the look-up has found or made one.
    select_proc_info_ptr work;
    // Kind prefix plus session or application name; the look-up is made with it, and the entry
    // carries it in its terminal field.
    std::string key;
    block counters{};  // the record's cumulative counters (connect slot 0)
    // Needed only when the record has to open its own entry, to work out where that entry starts.
    std::int32_t connect_seconds = 0;
};

// Reads the head of a record in the order of its field list and leaves the reader where
// select_read_db_counters goes on, so that call must come second on the same reader. The job type
// and key are set only when the whole head was read.
status_code read_text_fields(const select_db_kind& kind, const select_input_record& record, select_field_reader& fields,
                             db_fields* out)
{
    select_proc_info_struct& w = *out->work;
    terminal_name_field key = {};
    // The heads agree up to the group; the Oracle head's session and project
    // are a list of their own.
    static_assert(+accrec_oracle_at::group == +accrec_qsl_at::group);
    fields.integer(accrec_qsl_at::uid, &w.uid, SELECT_ER_BADACCREC);
    fields.integer(accrec_qsl_at::gid, &w.gid, SELECT_ER_BADACCREC);
    fields.user(accrec_qsl_at::user, w.username);
    fields.text(accrec_qsl_at::group, w.group_name, SELECT_ER_BADACCREC);
    if (kind.has_db_user) {
        // The session structure has no database fields of its own here: the database user travels
        // in package_name and the database in queue_name, for this kind and, as to the database,
        // for the other one too.
        fields.text(accrec_oracle_at::database_user, w.package_name, SELECT_ER_BADACCREC);
        fields.text(accrec_oracle_at::database, w.queue_name, SELECT_ER_BADACCREC);
        fields.text(accrec_oracle_at::terminal, w.real_terminal, SELECT_ER_BADACCREC);
        fields.then(accrec_oracle_session);
        fields.text(accrec_oracle_session_at::session, key, SELECT_ER_NULUSRNAM);
        fields.text(accrec_oracle_session_at::project, w.project_name, SELECT_ER_BADACCREC);
    } else {
        fields.text(accrec_qsl_at::database, w.queue_name, SELECT_ER_BADACCREC);
        fields.text(accrec_qsl_at::terminal, w.real_terminal, SELECT_ER_BADACCREC);
        fields.text(accrec_qsl_at::application, key, SELECT_ER_NULUSRNAM);
        fields.text(accrec_qsl_at::project, w.project_name, SELECT_ER_BADACCREC);
    }
    // One test after the last read covers the whole head, so the single calls above go unchecked.
    if (fields.status() != SELECT_ER_NORMAL) return fields.status();
    w.job_type = kind.job_type;
    out->key = std::string(kind.key_prefix) + key;
    (void)record;
    return SELECT_ER_NORMAL;
}

}  // namespace

// Reads the counters: the first as it stands, every other one refused when
// negative (NEGSTAT, 0), converted by its rule; the connect seconds are kept
// aside and their slot left 0.
status_code select_read_db_counters(const select_db_kind& kind, const select_input_record& record,
                                    select_field_reader& fields, float* counters, std::int32_t* connect_seconds)
{
    fields.then(kind.has_db_user ? accrec_oracle_counters : accrec_qsl_counters);
    // Both counter lists must start at the same index, because the loop addresses either of them
    // through the accrec_qsl_counters_at positions.
    static_assert(+accrec_oracle_counters_at::counter_1 == +accrec_qsl_counters_at::counter_1);
    for (std::size_t i = 0; i < kind.slots; ++i) {
        const select_db_kind::counter_rule& rule = kind.rules[i];
        float value = 0.0f;
        if (i == 0) {
            std::int32_t n = 0;
            if (fields.integer(accrec_qsl_counters_at::counter_1 + i, &n, SELECT_ER_BADACCREC) != SELECT_ER_NORMAL)
                return fields.status();
            value = static_cast<float>(n);
        } else if (fields.counter(accrec_qsl_counters_at::counter_1 + i, &value, rule.is_float, SELECT_ER_BADACCREC) !=
                   SELECT_ER_NORMAL) {
            return fields.status();
        }
        // The seconds are taken before any divisor is applied, so they stay seconds whatever the
        // rule says. The slot is zeroed because write_portion fills it with hours computed from
        // the entry's start and end times.
        if (i == kind.connect_counter) {
            *connect_seconds = static_cast<std::int32_t>(value);
            counters[i] = 0.0f;
            continue;
        }
        // With a divisor of 100, for example, a recorded 250 is stored as 2.5.
        counters[i] = rule.divisor != 1.0f ? value / rule.divisor : value;
    }
    (void)record;
    return SELECT_ER_NORMAL;
}

namespace {

// A stamp shifted back by some seconds.
status_code stamp_minus(const char* stamp, std::int32_t seconds, char (&out)[15])
{
    // The subtraction is done on a time_t, not on the digits of the stamp, so it carries over
    // minutes, hours and days: a stamp of 00:05:00 less 600 seconds gives 23:55:00 of the day
    // before. On failure out is left untouched.
    std::time_t t = 0;
    status_code st = velor_ascii_to_tt(stamp, VELOR_DATE_STAMP, &t);
    if (st != VELOR_ER_NORMAL) return velor_report(st, stamp);
    char text[VELOR_DATE_BUFSIZE] = {};
    st = velor_time_t_to_ascii(t - seconds, text, sizeof text, VELOR_DATE_STAMP);
    if (st != VELOR_ER_NORMAL) return velor_report(st, stamp);
    select_set_text(out, text);
    return SELECT_ER_NORMAL;
}

// An entry that a record other than a login opened: its start lies the
// record's connect seconds before the record.
status_code start_entry(select_proc_info_struct* s, const db_fields& f, const select_input_record& record)
{
    const select_proc_info_struct& w = *f.work;
    s->aid = w.aid;
    s->gid = w.gid;
    s->uid = w.uid;
    s->job_type = w.job_type;
    select_set_text(s->terminal, f.key);
    select_set_text(s->real_terminal, select_text(w.real_terminal));
    select_set_text(s->username, select_text(w.username));
    select_set_text(s->queue_name, select_text(w.queue_name));
    select_set_text(s->package_name, select_text(w.package_name));
    select_set_text(s->group_name, select_text(w.group_name));
    s->con_time = 1;
    // The end is already set here, which is why the callers set end_time only for entries that
    // existed before. A record stamped 12:00:00 with 600 connect seconds gives an entry from
    // 11:50:00 to 12:00:00.
    select_set_text(s->end_time, record.stamp);
    const status_code st = stamp_minus(record.stamp, f.connect_seconds, s->start_time);
    if (st != SELECT_ER_NORMAL) return st;
    // start_time moves forward with every later portion, while session_start keeps the start of
    // the whole session.
    select_set_text(s->session_start, select_text(s->start_time));
    return SELECT_ER_NORMAL;
}

// Replaces the baseline in current_stats by the usage since it was taken. With a baseline of 100,
// a switch record reading 140 leaves a portion of 40; once 140 is the baseline, a logout reading
// 190 leaves 50. The baseline is lost in this step, so a caller that can still fail must copy it
// first.
void subtract_baseline(const select_db_kind& kind, select_proc_info_struct* s, const block& counters)
{
    block portion = counters;
    select_subtract_counters(*velor_job_type_of(kind.job_type), s->current_stats.data(), portion.data());
    s->current_stats = portion;
}

// Converts a stamp and reports one that cannot be converted, so callers only pass the status on.
status_code seconds_of(const char* stamp, std::time_t* t)
{
    const status_code st = velor_ascii_to_tt(stamp, VELOR_DATE_STAMP, t);
    if (st != VELOR_ER_NORMAL) return velor_report(st, stamp);
    return SELECT_ER_NORMAL;
}

// Writes the entry's current portion under its project as it stands, with
// the real terminal. A failing capacity spreading is returned, nothing
// written.
status_code write_portion(const select_db_kind& kind, select_input_record& record, select_run_context& run,
                          select_proc_info_struct* s)
{
    std::time_t start = 0;
    std::time_t end = 0;
    status_code st = seconds_of(s->start_time, &start);
    if (st == SELECT_ER_NORMAL) st = seconds_of(s->end_time, &end);
    if (st != SELECT_ER_NORMAL) return st;
    const std::size_t connect_slot = kind.connect_counter;
    // Connect time is in hours and comes from the portion's own start and end, not from the
    // record's counter: 5400 seconds give 1.5. An end at or before the start gives 0 instead of a
    // negative time. This comes before the spreading calls, which are handed the entry with the
    // slot filled in.
    s->current_stats[connect_slot] = end > start ? static_cast<float>(end - start) / 3600.0f : 0.0f;

    // The lists stay local until the capacity spreading has succeeded, so a failure there returns
    // with the entry's own lists and terminal unchanged.
    shift_list shifts;
    audit_shift_list audits;
    (void)select_spread_shifts(run, s, &shifts, &audits);
    if (run.flags.capacity) {
        st = select_spread_cap(run, s);
        if (st != SELECT_ER_NORMAL) return st;
    }
    s->user_stats = std::move(shifts);
    s->user_audit_shifts = std::move(audits);
    // The entry's terminal field holds the look-up key, but the output needs the real terminal.
    // The key is set aside, replaced for the duration of select_update_files and then put back;
    // without that, an entry that stays open after a switch would no longer carry its key.
    terminal_name_field key = {};
    select_set_text(key, select_text(s->terminal));
    select_set_text(s->terminal, select_text(s->real_terminal));
    select_update_files(run, record, s);
    select_set_text(s->terminal, select_text(key));
    // The shift lists belong to this portion only and are dropped, so that the entry does not
    // carry them into its next one.
    select_free_shifts(&s->user_stats);
    select_free_audit_shifts(&s->user_audit_shifts);
    return SELECT_ER_NORMAL;
}

// For a kind whose status_letters is empty this is false for every letter, and select_db_switch
// then treats each record as a project switch.
bool is_status_letter(const select_db_kind& kind, char letter)
{
    for (const char* p = kind.status_letters; *p; ++p)
        if (*p == letter) return true;
    return false;
}

}  // namespace

// Opens the session's entry, or marks an existing one as logged in. No counters are read and
// nothing is written to the output.
status_code select_db_login(const select_db_kind& kind, select_input_record& record, select_run_context& run)
{
    select_debug(run.debug.logins, "process_velor_db_login ...\n");
    db_fields f;
    f.work = select_new_proc_info(*run.sessions);
    select_set_text(f.work->start_time, record.stamp);
    select_field_reader fields(record, velor_record_fields(record.system_type, record.record_type), run.misread_trace);
    status_code st = read_text_fields(kind, record, fields, &f);
    if (st != SELECT_ER_NORMAL) return st;
    std::int32_t created = 0;
    select_proc_info_struct* s = select_find_session(record, &created, run, f.key.c_str(), f.work->username);
    // No entry and no error: the record is passed over and the run goes on. The switch and logout
    // handlers do the same.
    if (s == nullptr) return SELECT_ER_NORMAL;
    // Only a new entry is filled in. A login that meets an existing entry leaves its names, start
    // time and baseline alone, so usage already being tracked is not restarted.
    if (created) {
        const select_proc_info_struct& w = *f.work;
        s->aid = 0;
        s->uid = w.uid;
        s->gid = w.gid;
        s->job_type = kind.job_type;
        s->lat_session = 0;
        s->term_speed = 0;
        s->cxbatch_job_flag = 0;
        select_set_text(s->terminal, f.key);
        select_set_text(s->real_terminal, select_text(w.real_terminal));
        select_set_text(s->username, select_text(w.username));
        select_set_text(s->group_name, select_text(w.group_name));
        select_set_text(s->project_name, select_text(w.project_name));
        select_set_text(s->package_name, select_text(w.package_name));
        select_set_text(s->queue_name, select_text(w.queue_name));
        s->port_name[0] = '\0';
        select_set_text(s->start_time, record.stamp);
        select_set_text(s->session_start, record.stamp);
    }
    s->wtmp_login_seen = 1;
    s->con_time = 1;
    return SELECT_ER_NORMAL;
}

// Serves two sorts of record with the same layout: a status record only saves a snapshot of the
// counters, while a project switch closes the running portion and starts the next.
status_code select_db_switch(const select_db_kind& kind, select_input_record& record, select_run_context& run)
{
    db_fields f;
    f.work = select_new_proc_info(*run.sessions);
    select_field_reader fields(record, velor_record_fields(record.system_type, record.record_type), run.misread_trace);
    status_code st = read_text_fields(kind, record, fields, &f);
    if (st != SELECT_ER_NORMAL) return st;
    // The user's project is noted before the counters are read and the session is looked up, so it
    // is kept even when the record is then passed over for want of an entry.
    st = select_note_last_project(run, f.work->username, f.work->project_name, record.stamp);
    if (st != SELECT_ER_NORMAL) return st;
    st = select_read_db_counters(kind, record, fields, f.counters.data(), &f.connect_seconds);
    if (st != SELECT_ER_NORMAL) return st;
    const block next_baseline = f.counters;

    std::int32_t created = 0;
    select_proc_info_struct* s = select_find_session(record, &created, run, f.key.c_str(), f.work->username);
    if (s == nullptr) return SELECT_ER_NORMAL;
    if (created && (st = start_entry(s, f, record)) != SELECT_ER_NORMAL) return st;

    // A status record leaves current_stats alone, so the next switch or logout still subtracts
    // from the last switch. Each snapshot replaces the one before it.
    if (is_status_letter(kind, record.record_type)) {
        std::time_t t = 0;
        if ((st = seconds_of(record.stamp, &t)) != SELECT_ER_NORMAL) return st;
        if (kind.job_type == 'O') {
            s->saved_odb_stats.emplace();
            select_copy_odb_statistics(s->saved_odb_stats->data(), f.counters.data());
        } else {
            s->saved_qsl_stats.emplace();
            select_copy_qsl_statistics(s->saved_qsl_stats->data(), f.counters.data());
        }
        s->saved_stats_time = static_cast<std::int32_t>(t);
        if (!created) select_set_text(s->end_time, record.stamp);
        return SELECT_ER_NORMAL;
    }

    // A project switch: the portion since the last switch goes to the old
    // project, then the new project and baseline take over.
    if (!created) {
        // After an earlier switch the portion begins there, not at the login: with a login at 9:00
        // and switches at 10:00 and 11:30, the second switch writes 10:00 to 11:30.
        if (s->velor_switch_seen) select_set_text(s->start_time, select_text(s->switch_time));
        select_set_text(s->end_time, record.stamp);
    }
    const block old_baseline = s->current_stats;
    subtract_baseline(kind, s, f.counters);
    std::int32_t start_kept = 0;
    std::int32_t outside = 0;
    // Runs once start and end are set and before anything is written. A portion found outside is
    // not written, but the new project and baseline below are taken over all the same.
    select_prorate_boundary(run, &start_kept, &outside, s);
    if (!outside) {
        // The switch portion is converted like the logout portion, so that
        // the memory figures of one session share one unit.
        if (kind.memory_demand) {
            st = select_odb_memory_demand_by_algorithm(s->current_stats.data(), run.setup.memory_demand_algorithm);
            if (st != SELECT_ER_NORMAL) {
                // current_stats holds a difference at this point; left so, the next record would
                // subtract that instead of a running total.
                s->current_stats = old_baseline;
                return st;
            }
        }
        st = write_portion(kind, record, run, s);
        if (st != SELECT_ER_NORMAL) {
            s->current_stats = old_baseline;  // the switch is not recorded
            return st;
        }
    }
    s->velor_switch_seen = 1;
    select_set_text(s->switch_time, record.stamp);
    // These fields change only after the portion is written, because write_portion charges it to
    // whatever project the entry names at that moment.
    select_set_text(s->project_name, select_text(f.work->project_name));
    select_set_text(s->group_name, select_text(f.work->group_name));
    s->uid = f.work->uid;
    s->gid = f.work->gid;
    // The baseline is the record's running totals, not the portion, which may also have been
    // through the memory conversion.
    s->current_stats = next_baseline;
    return outside ? 0 : SELECT_ER_NORMAL;
}

// Closes the session: the usage since the last switch, or since the start if there was none, is
// written and the entry removed. On a failure after the look-up the entry stays in the table.
status_code select_db_logout(const select_db_kind& kind, select_input_record& record, select_run_context& run)
{
    db_fields f;
    f.work = select_new_proc_info(*run.sessions);
    select_field_reader fields(record, velor_record_fields(record.system_type, record.record_type), run.misread_trace);
    status_code st = read_text_fields(kind, record, fields, &f);
    if (st != SELECT_ER_NORMAL) return st;
    st = select_read_db_counters(kind, record, fields, f.counters.data(), &f.connect_seconds);
    if (st != SELECT_ER_NORMAL) return st;

    std::int32_t created = 0;
    select_proc_info_struct* s = select_find_session(record, &created, run, f.key.c_str(), f.work->username);
    if (s == nullptr) return SELECT_ER_NORMAL;
    if (created) {
        if ((st = start_entry(s, f, record)) != SELECT_ER_NORMAL) return st;
    } else {
        if (s->velor_switch_seen) select_set_text(s->start_time, select_text(s->switch_time));
        select_set_text(s->end_time, record.stamp);
    }
    const block old_baseline = s->current_stats;
    subtract_baseline(kind, s, f.counters);
    if (run.debug.logouts) select_dump_proc_info(s);

    std::int32_t start_kept = 0;
    std::int32_t outside = 0;
    select_prorate_boundary(run, &start_kept, &outside, s);
    if (outside) {
        select_debug(run.debug.logouts, "end_session: session is outside so delete it ...\n");
        // A session outside the boundary is dropped without output. The entry is gone after this
        // call, so s must not be used again.
        run.sessions->remove(s);
        select_debug(run.debug.logouts, "end_session: exiting because session is outside ...\n");
        return SELECT_ER_NORMAL;
    }
    if (kind.memory_demand) {
        st = select_odb_memory_demand_by_algorithm(s->current_stats.data(), run.setup.memory_demand_algorithm);
        if (st != SELECT_ER_NORMAL) {
            s->current_stats = old_baseline;
            return st;
        }
    }
    st = write_portion(kind, record, run, s);
    if (st != SELECT_ER_NORMAL) {
        // The entry stays open with its running totals back in place, as after a failed switch.
        s->current_stats = old_baseline;
        return st;
    }
    // Removal comes last because write_portion still works on the entry.
    run.sessions->remove(s);
    select_debug(run.debug.logouts, "proc_dblogout: after end_session\n");
    return SELECT_ER_NORMAL;
}
