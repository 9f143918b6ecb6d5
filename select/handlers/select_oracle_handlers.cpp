// Oracle database records: login n, status l and m, project switch q,
// logout r, and the one-shot session record o written at once.
#include <string>
#include "select_capacity_slots.h"
#include "select_database_sessions.h"
#include "select_handler_support.h"
#include "select_prorate.h"
#include "select_text.h"
#include "select_sessions.h"
#include "velor/setup.h"
#include "velor/timestamp.h"

namespace {

// logins, session CPU, connect seconds, UGA, PGA, recursive CPU, commits,
// physical reads and writes, block gets, disk sorts, messages sent and
// received.
const select_db_kind::counter_rule oracle_rules[13] = {
    {false, 1.0f}, {true, 60.0f}, {false, 1.0f}, {false, 1.0f}, {false, 1.0f}, {true, 60.0f}, {false, 1.0f},
    {false, 1.0f}, {false, 1.0f}, {false, 1.0f}, {false, 1.0f}, {false, 1.0f}, {false, 1.0f},
};

}  // namespace

// The count 13 has to match the length of oracle_rules, because the table is passed as a bare
// pointer and its order is the order of the counters. A counter added to the record needs a rule
// here and a new count together.
const select_db_kind select_oracle_kind = {"oracle_", 'O', 13, 2, true, true, oracle_rules, "lm"};

status_code select_process_db_login(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_db_login", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    return select_db_login(select_oracle_kind, record, run);
}

status_code select_process_db_switch(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_db_switch", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    return select_db_switch(select_oracle_kind, record, run);
}

status_code select_process_db_logout(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_db_logout", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    return select_db_logout(select_oracle_kind, record, run);
}

// Nothing is put into the session table here: work holds the whole session, is written as one
// piece and is released on return. The table is only searched, for the project of an open login.
status_code select_process_db_session(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_db_session", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    auto work = select_new_proc_info(*run.sessions);
    select_field_reader fields(record, accrec_oracle_head, run.misread_trace);
    fields.set_user_failure(SELECT_ER_BADACCREC);
    fields.integer(accrec_oracle_at::uid, &work->uid, SELECT_ER_BADACCREC);
    fields.integer(accrec_oracle_at::gid, &work->gid, SELECT_ER_BADACCREC);
    fields.text(accrec_oracle_at::user, work->username, SELECT_ER_BADACCREC);
    fields.text(accrec_oracle_at::group, work->group_name, SELECT_ER_BADACCREC);
    // The entry has no members for database names, so the database user is kept in package_name
    // and the database in queue_name.
    fields.text(accrec_oracle_at::database_user, work->package_name, SELECT_ER_BADACCREC);
    fields.text(accrec_oracle_at::database, work->queue_name, SELECT_ER_BADACCREC);
    fields.text(accrec_oracle_at::terminal, work->terminal, SELECT_ER_BADACCREC);
    // The reads above drop their results, so this one test of the reader's status stands for all
    // of them and must come before the counters are used.
    if (fields.status() != SELECT_ER_NORMAL) return fields.status();
    std::int32_t connect_seconds = 0;
    status_code st =
        select_read_db_counters(select_oracle_kind, record, fields, work->current_stats.data(), &connect_seconds);
    if (st != SELECT_ER_NORMAL) return st;
    // Slot 2 is the connect time, which the entry keeps in hours: 5400 seconds become 1.5. The
    // whole seconds stay in connect_seconds for the start time below.
    work->current_stats[2] = static_cast<float>(connect_seconds) / 3600.0f;
    work->job_type = 'O';

    select_set_text(work->end_time, record.stamp);
    select_set_text(work->session_end, record.stamp);
    std::time_t t = 0;
    // The record carries only its end, so the start is worked back from it: a stamp of 10:00:00
    // with 5400 connect seconds gives 08:30:00. A failure of either conversion is reported with
    // the stamp and ends the record before a piece is written.
    st = velor_ascii_to_tt(record.stamp, VELOR_DATE_STAMP, &t);
    char start[VELOR_DATE_BUFSIZE] = {};
    if (st == VELOR_ER_NORMAL) st = velor_time_t_to_ascii(t - connect_seconds, start, sizeof start, VELOR_DATE_STAMP);
    if (st != VELOR_ER_NORMAL) return velor_report(st, record.stamp);
    select_set_text(work->start_time, start);
    select_set_text(work->session_start, start);

    const std::string_view terminal = select_text(work->terminal);
    // A background or unnamed terminal cannot be tied to a login, so the project is borrowed only
    // from an open session of the same user and terminal. Without one, project_name stays as the
    // new entry had it.
    if (!terminal.empty() && terminal != "BACKGROUND" && work->username[0] != '\0') {
        if (const select_proc_info_struct* e = run.sessions->find_user_term(work->username, terminal))
            select_set_text(work->project_name, select_text(e->project_name));
    }

    std::int32_t start_kept = 0;
    std::int32_t outside = 0;
    select_prorate_boundary(run, &start_kept, &outside, work.get());
    // A session outside the window is no error: it is dropped with a normal status, before memory
    // demand is worked out.
    if (outside) return SELECT_ER_NORMAL;
    st = select_odb_memory_demand_by_algorithm(work->current_stats.data(), run.setup.memory_demand_algorithm);
    if (st != SELECT_ER_NORMAL) return st;
    st = select_write_piece(record, run, work.get(), false);
    return st;
}
