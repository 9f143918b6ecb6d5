#include "select_refusals.h"

#include "select_messages.h"
#include "select_run_context.h"

void select_count_refusal(select_run_context& run, select_refusal kind)
{
    ++(kind == select_refusal::name ? run.refusals.names : run.refusals.records);
}

int select_refusals(const select_run_context& run, select_refusal kind)
{
    return kind == select_refusal::name ? run.refusals.names : run.refusals.records;
}

status_code select_report_refusals(const select_run_context& run, bool quiet)
{
    status_code st = SELECT_ER_NORMAL;
    if (run.refusals.names > 0) {
        if (!quiet) velor_type_error_message(SELECT_ER_REFUSEDNAMES, run.refusals.names);
        st = SELECT_ER_REFUSEDNAMES;
    }
    if (run.refusals.records > 0) {
        if (!quiet) velor_type_error_message(SELECT_ER_REFUSEDRECORDS, run.refusals.records);
        if (st == SELECT_ER_NORMAL) st = SELECT_ER_REFUSEDRECORDS;
    }
    return st;
}
