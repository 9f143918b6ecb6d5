// QSL database records: login f, status j and k, project switch h, logout i.
#include "select_database_sessions.h"

namespace {

// logins, connect seconds, user and system CPU, fifteen counts, lock wait,
// four counts.
const select_db_kind::counter_rule qsl_rules[24] = {
    {false, 1.0f}, {false, 1.0f},  {true, 60.0f}, {true, 60.0f}, {false, 1.0f}, {false, 1.0f},
    {false, 1.0f}, {false, 1.0f},  {false, 1.0f}, {false, 1.0f}, {false, 1.0f}, {false, 1.0f},
    {false, 1.0f}, {false, 1.0f},  {false, 1.0f}, {false, 1.0f}, {false, 1.0f}, {false, 1.0f},
    {false, 1.0f}, {false, 60.0f}, {false, 1.0f}, {false, 1.0f}, {false, 1.0f}, {false, 1.0f},
};

}  // namespace

const select_db_kind select_qsl_kind = {"qsl_", 'D', 24, 1, false, false, qsl_rules, "jk"};

status_code select_process_qsl_login(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_qsl_login", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    return select_db_login(select_qsl_kind, record, run);
}

status_code select_process_qsl_switch(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_qsl_switch", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    return select_db_switch(select_qsl_kind, record, run);
}

status_code select_process_qsl_logout(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_qsl_logout", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    return select_db_logout(select_qsl_kind, record, run);
}
