// Rolled-up process records: several background processes of one user and
// command summed by the converter. Written at once as background usage, or
// gathered into the session of their CXbatch job.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include "select_capacity_slots.h"
#include "select_handler_support.h"
#include "select_maps.h"
#include "select_closeout.h"
#include "select_match.h"
#include "select_output.h"
#include "select_prorate.h"
#include "select_refusals.h"
#include "select_shifts.h"
#include "select_text.h"
#include "select_sessions.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/timestamp.h"

namespace {

// A start stamp is usable when it is a whole 14-digit time stamp of a real
// date and time of 1970 or later.
bool usable_start(const char* stamp)
{
    if (std::strlen(stamp) != VELOR_STAMP_LEN) return false;
    for (std::size_t i = 0; i < VELOR_STAMP_LEN; ++i)
        if (stamp[i] < '0' || stamp[i] > '9') return false;
    auto number = [stamp](int at, int width) {
        int n = 0;
        for (int i = 0; i < width; ++i) n = n * 10 + (stamp[at + i] - '0');
        return n;
    };
    const int year = number(0, 4);
    const int month = number(4, 2);
    const int day = number(6, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > days[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    return number(8, 2) <= 23 && number(10, 2) <= 59 && number(12, 2) <= 59;
}

void remove_from_table(select_session_table& sessions, select_proc_info_struct* s, bool detached)
{
    if (!detached) sessions.remove(s);
}

// What a rolled-up record says: who ran it, from when, what it used and
// which command it was.
struct rollup_figures {
    char start_stamp[VELOR_STAMP_LEN + 1] = {};
    char command[65] = {};
};

// The user, group and start stamp into work. False when the record stops
// here: st is then its reader's failure, or normal for a start stamp that
// cannot be used (named and counted).
bool read_rollup_owner(select_run_context& run, select_field_reader& fields, select_proc_info_struct* work,
                       rollup_figures* figures, status_code* st)
{
    fields.integer(accrec_rollup_at::uid, &work->uid, SELECT_ER_BADACCREC);
    fields.integer(accrec_rollup_at::gid, &work->gid, SELECT_ER_BADACCREC);
    fields.user(accrec_rollup_at::user, work->username);
    fields.text(accrec_rollup_at::group, work->group_name, SELECT_ER_BADACCREC);
    char start_field[65] = {};
    fields.text(accrec_rollup_at::start, start_field, SELECT_ER_BADACCREC);
    *st = fields.status();
    if (*st != SELECT_ER_NORMAL) return false;
    select_set_text(figures->start_stamp, start_field);
    if (std::strlen(start_field) > VELOR_STAMP_LEN || !usable_start(figures->start_stamp)) {
        velor_type_error_message(SELECT_ER_BADSTIME, start_field);
        select_count_refusal(run, select_refusal::record);
        return false;
    }
    return true;
}

// The counters into work's current statistics, in the units they are kept
// in, and the command. The reader's failure, if any.
status_code read_rollup_usage(select_input_record& record, select_field_reader& fields, select_proc_info_struct* work,
                              rollup_figures* figures)
{
    float* c = work->current_stats.data();
    std::int32_t elapsed = 0;
    std::int32_t blocks = 0;
    fields.counter(accrec_rollup_at::user_cpu, &c[shift_slot::ucpu], true, SELECT_ER_BADACCREC);
    fields.counter(accrec_rollup_at::system_cpu, &c[shift_slot::scpu], true, SELECT_ER_BADACCREC);
    fields.long_integer(accrec_rollup_at::elapsed, &elapsed, SELECT_ER_BADACCREC);
    select_check_negative(&elapsed, record);
    fields.counter(accrec_rollup_at::memory, &c[shift_slot::memory], true, SELECT_ER_BADACCREC);
    fields.long_integer(accrec_rollup_at::blocks, &blocks, SELECT_ER_BADACCREC);
    if (fields.status() != SELECT_ER_NORMAL) return fields.status();
    select_check_negative(&blocks, record);
    if (record.system_type == 'V') {
        float chars = 0.0f;
        if (fields.counter(accrec_rollup_at::characters, &chars, true, SELECT_ER_BADACCREC) != SELECT_ER_NORMAL)
            return fields.status();
        c[shift_slot::cio] = chars / 100000.0f;
    } else if (record.system_type == 'c') {
        if (fields.long_integer(accrec_rollup_at::characters, &work->aid, SELECT_ER_BADACCREC) != SELECT_ER_NORMAL)
            return fields.status();
    }
    std::int32_t processes = 0;
    fields.text(accrec_rollup_command_at(record.system_type), figures->command, SELECT_ER_BADACCREC);
    fields.long_integer(accrec_rollup_processes_at(record.system_type), &processes, SELECT_ER_BADACCREC);
    if (fields.status() != SELECT_ER_NORMAL) return fields.status();
    select_check_negative(&processes, record);
    c[shift_slot::ucpu] /= 60.0f;
    c[shift_slot::scpu] /= 60.0f;
    c[shift_slot::image_time] = static_cast<float>(elapsed);
    c[shift_slot::dio] = static_cast<float>(blocks) / 1000.0f;
    c[shift_slot::image_count] = static_cast<float>(processes);
    c[shift_slot::logins] = 0.0f;
    return SELECT_ER_NORMAL;
}

// Where the record's usage goes.
struct rollup_place {
    select_proc_info_struct* s = nullptr;
    select_proc_info_ptr own_piece;  // the piece of its own, when detached
    std::int32_t created = 0;
    bool detached = false;
};

// The session of the record's CXbatch job, or of its background terminal;
// an open entry there that is not this job's session is left as it is, and
// the record is then a background piece of its own.
void place_rollup(select_input_record& record, select_run_context& run, select_proc_info_struct* work,
                  rollup_place* place)
{
    std::string terminal = "BACKGROUND";
    if (record.system_type == 'c' && work->aid != 0) {
        work->cxbatch_job_flag = 1;
        terminal = "cxbatch_" + std::to_string(work->aid);
    }
    select_set_text(work->terminal, terminal);

    select_proc_info_struct* s = select_find_session(record, &place->created, run, terminal.c_str(), work->username);
    if (s != nullptr && !place->created && !(s->cxbatch_job_flag && s->aid == work->aid)) {
        s = nullptr;
    }
    if (s == nullptr) {
        place->own_piece = select_new_proc_info(*run.sessions);
        s = place->own_piece.get();
        place->detached = true;
        place->created = 1;
        work->cxbatch_job_flag = 0;
        select_set_text(work->terminal, "BACKGROUND");
    }
    if (place->created) {
        s->aid = work->aid;
        s->gid = work->gid;
        s->uid = work->uid;
        s->cxbatch_job_flag = work->cxbatch_job_flag;
        if (place->detached) select_set_text(s->terminal, select_text(work->terminal));
        select_set_text(s->username, select_text(work->username));
        select_set_text(s->group_name, select_text(work->group_name));
    }
    select_set_text(s->queue_name, s->cxbatch_job_flag ? "cxbatch" : "background");
    place->s = s;
}

// The piece spread as an image ('S'): over the shifts and, with the
// capacity flag, the slots. A failing capacity spreading gives the session
// its job type back.
status_code spread_image_piece(select_proc_info_struct* s, const rollup_place& place, select_run_context& run)
{
    const char saved_type = s->job_type;
    s->job_type = 'S';
    shift_list shifts;
    audit_shift_list audits;
    status_code st = select_spread_shifts(run, s, &shifts, &audits);
    if (st != SELECT_ER_NORMAL) {
        select_debug(run.debug.images, "%s", "proc_rollup: error exit from spread_shifts\n");
        remove_from_table(*run.sessions, s, place.detached);
        return st;
    }
    if (run.flags.capacity) {
        st = select_spread_cap(run, s);
        if (st != SELECT_ER_NORMAL) {
            s->job_type = saved_type;
            return st;
        }
    }
    s->user_stats = std::move(shifts);
    s->user_audit_shifts = std::move(audits);
    return SELECT_ER_NORMAL;
}

// A CXbatch job's record is gathered into its session, written when it ends.
void gather_into_job(select_run_context& run, select_proc_info_struct* s, const rollup_place& place,
                     const rollup_figures& figures, const select_input_record& record)
{
    s->job_type = 'B';
    if (!s->su_time)
        s->con_time = 1;
    else if (place.created) {
        if (!s->image_sum_stats.empty()) s->image_sum_stats.front().stats[shift_slot::logins] = 1.0f;
        select_set_text(s->first_image_start, figures.start_stamp);
    }
    select_set_text(s->last_image_end, record.stamp);
    select_debug(run.debug.images, "%s", "proc_rollup: cxbatch exit ...\n");
}

// Any other record is written at once as background usage ('G').
status_code write_background(select_input_record& record, select_run_context& run, select_proc_info_struct* s,
                             const rollup_place& place)
{
    s->job_type = 'G';
    s->current_stats[shift_slot::connect] = 0.0f;
    s->no_time = 1;
    shift_list shifts;
    audit_shift_list audits;
    status_code st = select_spread_shifts(run, s, &shifts, &audits);
    if (st != SELECT_ER_NORMAL) {
        select_debug(run.debug.images, "%s", "proc_rollup: error exit from spread_shifts ...\n");
        remove_from_table(*run.sessions, s, place.detached);
        return st;
    }
    if (run.flags.capacity) {
        st = select_spread_cap(run, s);
        if (st != SELECT_ER_NORMAL) return st;
    }
    s->user_stats = std::move(shifts);
    s->user_audit_shifts = std::move(audits);
    select_update_files(run, record, s);
    select_free_shifts(&s->user_stats);
    select_free_audit_shifts(&s->user_audit_shifts);
    remove_from_table(*run.sessions, s, place.detached);
    select_debug(run.debug.images, "%s", "proc_rollup: exit at end ...\n");
    return SELECT_ER_NORMAL;
}

}  // namespace

status_code select_process_rollup(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_rollup", record);  // dispatch trace (tests, /DEBUG=RECORDS)
    select_debug(run.debug.images, "%s", "process_rollup: starting ...\n");
    auto work = select_new_proc_info(*run.sessions);
    select_field_reader fields(record, velor_record_fields(record.system_type, record.record_type), run.misread_trace);
    rollup_figures figures;
    status_code st = SELECT_ER_NORMAL;
    if (!read_rollup_owner(run, fields, work.get(), &figures, &st)) return st;
    st = read_rollup_usage(record, fields, work.get(), &figures);
    if (st != SELECT_ER_NORMAL) return st;

    rollup_place place;
    place_rollup(record, run, work.get(), &place);
    select_proc_info_struct* s = place.s;
    select_copy_shift_stats(s->current_stats.data(), work->current_stats.data());
    const im_node* package = select_note_package(run, s, figures.command);
    select_debug(run.debug.images, "%s",
                 package ? "proc_rollup: update_files is TRUE\n" : "proc_rollup: update_files is FALSE\n");

    select_set_text(s->end_time, record.stamp);
    select_set_text(s->start_time, figures.start_stamp);
    s->current_stats[shift_slot::image_time] /= 3600.0f;
    if (place.created) select_set_text(s->session_start, select_text(s->start_time));

    std::int32_t start_kept = 0;
    std::int32_t outside = 0;
    select_prorate_boundary(run, &start_kept, &outside, s);
    select_debug(run.debug.images, "%s", "back from prorate_boundary ...\n");
    if (outside) {
        select_debug(run.debug.images, "%s", "proc_rollup: outside exit ...\n");
        remove_from_table(*run.sessions, s, place.detached);
        return 0;
    }
    st = select_memory_demand_by_algorithm(s->current_stats.data(), run.setup.memory_demand_algorithm);
    if (st != SELECT_ER_NORMAL) {
        select_debug(run.debug.images, "%s", "proc_rollup: error exit from calculate_memory_demand\n");
        return st;
    }
    st = spread_image_piece(s, place, run);
    if (st != SELECT_ER_NORMAL) return st;
    select_close_image_piece(record, run, s, package != nullptr, false);

    if (!place.detached && record.system_type == 'c' && (!place.created || s->aid != 0)) {
        gather_into_job(run, s, place, figures, record);
        return 0;
    }
    return write_background(record, run, s, place);
}
