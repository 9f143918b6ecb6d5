// Print records: charged at once as one piece of job type P for the user and
// the print queue, when the record's stamp lies inside the window.
#include "select_handler_support.h"
#include "select_counters.h"
#include "select_prorate.h"
#include "select_text.h"

status_code select_process_print(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_print", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    auto work = select_new_proc_info(*run.sessions);
    select_field_reader fields(record, accrec_print_fields, run.misread_trace);
    fields.text(accrec_print_at::user, work->username, SELECT_ER_NULUSRNAM);
    fields.text(accrec_print_at::printer, work->queue_name, SELECT_ER_BADACCREC);
    select_init_print_stats(work->current_stats.data());
    std::int32_t jobs = 0;
    if (fields.integer(accrec_print_at::jobs, &jobs, SELECT_ER_BADACCREC) == SELECT_ER_NORMAL)
        work->current_stats[1] = static_cast<float>(jobs);
    fields.real(accrec_print_at::pages, &work->current_stats[0], SELECT_ER_BADACCREC);
    if (fields.status() != SELECT_ER_NORMAL) return fields.status();

    select_set_text(work->start_time, record.stamp);
    select_set_text(work->end_time, record.stamp);
    select_set_text(work->session_start, record.stamp);
    select_set_text(work->session_end, record.stamp);
    select_set_text(work->terminal, "PRINT");
    work->job_type = 'P';

    std::int32_t start_kept = 0;
    std::int32_t outside = 0;
    select_prorate_boundary(run, &start_kept, &outside, work.get());
    if (outside) return SELECT_ER_NORMAL;
    return select_write_piece(record, run, work.get(), false);
}
