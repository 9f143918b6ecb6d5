#include "select_refusals.h"

#include "select_messages.h"
#include "velor/status.h"

namespace {

int refused_names = 0;
int refused_records = 0;

}  // namespace

void select_count_refusal(select_refusal kind) { ++(kind == select_refusal::name ? refused_names : refused_records); }

int select_refusals(select_refusal kind) { return kind == select_refusal::name ? refused_names : refused_records; }

void select_reset_refusals() { refused_names = refused_records = 0; }

status_code select_report_refusals(bool quiet)
{
    status_code st = SELECT_ER_NORMAL;
    if (refused_names > 0) {
        if (!quiet) velor_type_error_message(SELECT_ER_REFUSEDNAMES, refused_names);
        st = SELECT_ER_REFUSEDNAMES;
    }
    if (refused_records > 0) {
        if (!quiet) velor_type_error_message(SELECT_ER_REFUSEDRECORDS, refused_records);
        if (st == SELECT_ER_NORMAL) st = SELECT_ER_REFUSEDRECORDS;
    }
    return st;
}
