// Process records: each ended process joins its terminal session, or is
// written at once as background usage, and as package usage when its
// command maps to a package.
#include "select_image.h"

#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <strings.h>
#include "select_capacity_slots.h"
#include "select_closeout.h"
#include "select_counters.h"
#include "select_handler_support.h"
#include "select_handlers.h"
#include "select_maps.h"
#include "select_match.h"
#include "select_messages.h"
#include "select_output.h"
#include "select_prorate.h"
#include "select_shifts.h"
#include "select_text.h"
#include "select_sessions.h"
#include "velor/fields.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/timestamp.h"

namespace {

// Instants whose local stamp has four year digits in any zone (from 1019
// to 9987): velor_julian_date writes them as velor_time_t_to_ascii does,
// and for an hour it has just written, only the time of day.
constexpr std::time_t stamp_years_from = -30000000000;
constexpr std::time_t stamp_years_to = 253000000000;

// The start of a piece that began within its end's wall hour, when the
// conversion found that hour steady (one offset all through it, and for
// two hours either side): the end's date and hour, and its minutes and
// seconds less the piece's. The instants of a steady hour follow its wall
// clock second by second, as velor_julian_date would show them. False for
// a start before the hour.
bool start_within_end_hour(const julian_date& end, std::time_t seconds, char (&start)[15])
{
    const auto pair = [&end](std::size_t at) {
        return static_cast<unsigned>((end[at] - '0') * 10 + (end[at + 1] - '0'));
    };
    const unsigned into_hour = pair(10) * 60 + pair(12);
    if (seconds < 0 || seconds > static_cast<std::time_t>(into_hour)) return false;
    const unsigned left = into_hour - static_cast<unsigned>(seconds);
    const unsigned minute = left / 60;
    const unsigned second = left - minute * 60;
    std::memcpy(start, end, 10);
    start[10] = static_cast<char>('0' + minute / 10);
    start[11] = static_cast<char>('0' + minute % 10);
    start[12] = static_cast<char>('0' + second / 10);
    start[13] = static_cast<char>('0' + second % 10);
    start[VELOR_STAMP_LEN] = '\0';
    return true;
}

}  // namespace

status_code select_convert_hour(float seconds, char (&start)[15], const julian_date& end)
{
    select_stamp_pair unkept;
    return select_convert_hour(seconds, start, end, &unkept);
}

status_code select_convert_hour(float seconds, char (&start)[15], const julian_date& end, select_stamp_pair* known)
{
    known->kept = false;
    if (seconds < 0.0f) return SELECT_ER_NEGATIME;
    if (seconds == 0.0f) {
        select_set_text(start, std::string_view(end, strnlen(end, 14)));
        return SELECT_ER_NORMAL;
    }
    std::time_t t = 0;
    bool steady = false;
    status_code st = velor_stamp_field_to_tt(end, &t, &steady);
    if (st != VELOR_ER_NORMAL) return st;
    const std::time_t whole = static_cast<std::time_t>(seconds);
    t -= whole;
    if (t >= stamp_years_from && t <= stamp_years_to) {
        if (steady && start_within_end_hour(end, whole, start)) {
            known->keep(start, end, t, t + whole);
            return SELECT_ER_NORMAL;
        }
        select_set_text(start, std::string_view(velor_julian_date(t), VELOR_STAMP_LEN));
        return SELECT_ER_NORMAL;
    }
    velor_field<VELOR_STAMP_LEN> buf = {};
    st = velor_time_t_to_ascii(t, buf, sizeof buf, VELOR_DATE_STAMP);
    if (st != VELOR_ER_NORMAL) return st;
    select_set_text(start, buf);
    return SELECT_ER_NORMAL;
}

namespace {

[[gnu::always_inline]] inline float non_negative(float v, const select_input_record& record)
{
    if (v < 0.0f) {
        velor_type_error_message(SELECT_ER_NEGSTAT, select_record_date(record));
        return 0.0f;
    }
    return v;
}

// The figures of a process, each already checked and scaled as its slot of
// the piece takes it; the piece's other slots start at zero.
struct process_figures {
    float ucpu = 0.0f;
    float scpu = 0.0f;
    float image_time = 0.0f;
    float memory = 0.0f;
    float dio = 0.0f;
    float cio = 0.0f;

    // The piece's counters: zero, then the figures in their slots. Written
    // into the session's block at once, which spares a whole block made on
    // the stack and copied; the block of a session just made is all zeros
    // already.
    void fill(select_counter_block& stats, bool created) const
    {
        if (!created) stats.fill(0.0f);
        stats[shift_slot::ucpu] = ucpu;
        stats[shift_slot::scpu] = scpu;
        stats[shift_slot::image_time] = image_time;
        stats[shift_slot::memory] = memory;
        stats[shift_slot::dio] = dio;
        stats[shift_slot::cio] = cio;
    }
};

// The fields of a process record that its session takes over, read before
// the session is found (the record alone decides which session that is).
// The user's name is written by its read, whose terminator ends what is
// ever read of it; the group's is left in the record, which outlives the
// handler, and copied once into the session.
struct process_fields {
    std::int32_t uid = 0;
    std::int32_t gid = 0;
    std::int32_t aid = 0;
    std::int32_t cxbatch_job_flag = 0;
    user_name_field username;
    std::size_t username_size = 0;  // the length of its text
    std::string_view group;         // fits the session's group field
    process_figures figures;
};

// A process's piece is spread after date_piece and the proration: both
// write its start_time and end_time whole (their text, then NULs to the
// field's end), so the spreading orders them as whole fields. known, when
// set, holds the instants of the piece's ends as date_piece kept them.
status_code spread_piece(select_run_context& run, select_proc_info_struct* s, const select_stamp_pair* known = nullptr)
{
    select_spread_lists& spread = select_spare_lists(run);
    status_code st = select_spread_shifts(run, s, &spread.shifts, &spread.audit, known, true);
    if (st != SELECT_ER_NORMAL) return st;
    if (run.flags.capacity) {
        st = select_spread_cap(run, s);
        if (st != SELECT_ER_NORMAL) return st;
    }
    select_take_spread(s, spread);
    return SELECT_ER_NORMAL;
}

// The fields up to the terminal, then (a terminal given) the figures. An
// empty terminal is NULUNKTRM before any figure is read.
[[gnu::always_inline]] inline status_code read_figures(const select_input_record& record, const select_run_flags& flags,
                                                       select_field_reader& in, process_fields* fields,
                                                       terminal_name_field& terminal, std::size_t* terminal_size)
{
    float ucpu = 0.0f, scpu = 0.0f, memory = 0.0f;
    std::int32_t elapsed = 0, blocks = 0;
    in.integer(accrec_process_at::uid, &fields->uid, SELECT_ER_BADACCREC);
    in.integer(accrec_process_at::gid, &fields->gid, SELECT_ER_BADACCREC);
    in.user(accrec_process_at::user, fields->username, &fields->username_size);
    fields->group =
        in.text_view(accrec_process_at::group, sizeof(select_proc_info_struct::group_name), SELECT_ER_BADACCREC);
    in.skip(accrec_process_at::tty, SELECT_ER_BADACCREC);  // the terminal's device number is not used
    in.text(accrec_process_at::terminal, terminal, SELECT_ER_BADACCREC, terminal_size);
    if (in.status() != SELECT_ER_NORMAL) return in.status();
    if (terminal[0] == '\0') return select_null_terminal(record, flags);
    in.real(accrec_process_at::user_cpu, &ucpu, SELECT_ER_BADACCREC);
    in.real(accrec_process_at::system_cpu, &scpu, SELECT_ER_BADACCREC);
    in.long_integer(accrec_process_at::elapsed, &elapsed, SELECT_ER_BADACCREC);
    in.real(accrec_process_at::memory, &memory, SELECT_ER_BADACCREC);
    in.long_integer(accrec_process_at::blocks, &blocks, SELECT_ER_BADACCREC);
    if (in.status() != SELECT_ER_NORMAL) return in.status();
    process_figures& w = fields->figures;
    w.ucpu = non_negative(ucpu, record) / 60.0f;
    w.scpu = non_negative(scpu, record) / 60.0f;
    w.image_time = non_negative(static_cast<float>(elapsed), record);
    w.memory = non_negative(memory, record);
    w.dio = non_negative(static_cast<float>(blocks), record) / 1000.0f;
    return SELECT_ER_NORMAL;
}

// Where the process ran: a process on "console" without a terminal login
// there ran in the background; the field the system adds is read (the
// characters moved, or a batch job's id, whose background process is
// billed to the job's terminal).
struct process_terminal {
    bool fallback = false;
    bool background = false;
};

// The terminal is given with the length of its text (terminal_size), which
// follows it when it is renamed.
[[gnu::always_inline]] inline status_code place_process(select_session_table& sessions,
                                                        const select_input_record& record, select_field_reader& in,
                                                        const user_name_field& user, process_fields* fields,
                                                        terminal_name_field& terminal, std::size_t* terminal_size,
                                                        process_terminal* where)
{
    const auto set_terminal = [&terminal, terminal_size](std::string_view name) {
        select_set_text(terminal, name);
        *terminal_size = strnlen(terminal, sizeof terminal);
    };
    if (select_is(std::string_view(terminal, *terminal_size), "console")) {
        const select_proc_info_struct* c = sessions.find_user_term(user, "console");
        if (!c || !c->wtmp_login_seen) {
            set_terminal("UNKNOWN");
            where->fallback = true;
        }
    }
    // Most terminals are told apart from "UNKNOWN" by their first letter.
    where->background = (terminal[0] == 'U' || terminal[0] == 'u') && strcasecmp(terminal, "UNKNOWN") == 0;
    if (record.system_type == 'V') {
        float chars = 0.0f;
        if (in.real(accrec_process_at::characters, &chars, SELECT_ER_BADACCREC) != SELECT_ER_NORMAL) return in.status();
        fields->figures.cio = non_negative(chars, record) / 100000.0f;
    } else if (record.system_type == 'c') {
        if (in.long_integer(accrec_process_at::characters, &fields->aid, SELECT_ER_BADACCREC) != SELECT_ER_NORMAL)
            return in.status();
        if (where->background && !where->fallback && fields->aid > 0) {
            set_terminal("cxbatch_" + std::to_string(fields->aid));
            fields->cxbatch_job_flag = 1;
        }
    }
    if (where->background && !fields->cxbatch_job_flag) set_terminal("BACKGROUND");
    return SELECT_ER_NORMAL;
}

// The session takes the process's ids and its time flags; the job type it
// goes back to after the piece is returned. Its group field is left as a
// whole field the name was copied into: the name, then zeros.
char take_process(select_proc_info_struct* s, bool created, const process_fields& fields, bool background)
{
    const std::string_view group = fields.group;
    if (!created) {
        if (s->first_image_start[0] == '\0' && !s->velor_login_seen) {
            s->uid = fields.uid;
            s->gid = fields.gid;
            select_set_text(s->group_name, group);
        }
        if (!s->su_time && !s->no_time && !s->con_time && !s->win_time) {
            if (fields.cxbatch_job_flag)
                s->con_time = 1;
            else if (background)
                s->no_time = 1;
            else
                s->win_time = 1;
        }
        return s->job_type;
    }
    s->aid = fields.aid;
    s->gid = fields.gid;
    s->uid = fields.uid;
    s->cxbatch_job_flag = fields.cxbatch_job_flag;
    // A session just made is all zeros: the name's own bytes are enough.
    select_copy_bytes(s->group_name, group.data(), group.size());
    if (fields.cxbatch_job_flag)
        s->con_time = 1;
    else if (background)
        s->no_time = 1;
    else if (!s->su_time)
        s->win_time = 1;
    return fields.cxbatch_job_flag ? 'B' : background ? 'G' : 'I';
}

// The piece runs from the process's start (its elapsed seconds before the
// record) to the record; the session's image span takes it in. *known
// keeps the instants of the piece's ends when the start's conversion kept
// them (see select_convert_hour).
void date_piece(select_proc_info_struct* s, const select_input_record& record, bool created, select_stamp_pair* known)
{
    float* v = s->current_stats.data();
    v[s->su_time ? shift_slot::su_image_count : shift_slot::image_count] = 1.0f;
    // The record's stamp is a whole field, NUL-filled after its text.
    std::memcpy(s->end_time, record.stamp, sizeof s->end_time);
    if (v[shift_slot::image_time] != 0.0f) {
        if (select_convert_hour(v[shift_slot::image_time], s->start_time, s->end_time, known) == SELECT_ER_NORMAL) {
            v[shift_slot::image_time] /= 3600.0f;
        } else {
            std::memcpy(s->start_time, s->end_time, sizeof s->start_time);
            v[shift_slot::image_time] = 0.0f;
        }
    } else {
        std::memcpy(s->start_time, s->end_time, sizeof s->start_time);
    }
    if (s->first_image_start[0] == '\0') {
        std::memcpy(s->first_image_start, s->start_time, sizeof s->first_image_start);
        std::memcpy(s->last_image_end, s->end_time, sizeof s->last_image_end);
    } else {
        if (std::strcmp(s->start_time, s->first_image_start) < 0)
            std::memcpy(s->first_image_start, s->start_time, sizeof s->first_image_start);
        if (std::strcmp(s->end_time, s->last_image_end) > 0)
            std::memcpy(s->last_image_end, s->end_time, sizeof s->last_image_end);
    }
    if (created) std::memcpy(s->session_start, s->start_time, sizeof s->session_start);
}

// A background process is a session of its own, written at once.
status_code write_background(select_input_record& record, select_run_context& run, select_proc_info_struct* s,
                             char saved_type)
{
    float* v = s->current_stats.data();
    if (s->cxbatch_job_flag) {
        s->job_type = 'B';
        v[shift_slot::connect] = v[shift_slot::image_time];
    } else {
        s->job_type = 'G';
    }
    const status_code st = spread_piece(run, s);
    if (st != SELECT_ER_NORMAL) {
        s->job_type = saved_type;
        return st;
    }
    select_update_files(run, record, s);
    select_free_shifts(&s->user_stats);
    select_free_audit_shifts(&s->user_audit_shifts);
    run.sessions->remove(s);
    select_debug(run.debug.images, select_flush::none, "proc_image: exit at end ...\n");
    return 0;
}

// A process record read through its record's list. Made in line wherever
// it is called: the callers below hand it each usual list as a constant.
[[gnu::always_inline]] inline status_code process_image(select_input_record& record, select_run_context& run,
                                                        accrec_fields list)
{
    select_debug(run.debug.images, select_flush::none, "process_image: starting ...\n");
    process_fields fields;
    select_field_reader in(record, list, run.misread_trace);
    terminal_name_field terminal;  // written by its read (or renamed whole), read up to its terminator
    std::size_t terminal_size = 0;
    status_code st = read_figures(record, run.flags, in, &fields, terminal, &terminal_size);
    if (st != SELECT_ER_NORMAL) return st;
    const user_name_field& user = fields.username;
    process_terminal where;
    st = place_process(*run.sessions, record, in, user, &fields, terminal, &terminal_size, &where);
    if (st != SELECT_ER_NORMAL) return st;
    const bool background = where.background;

    // The terminal and the user, measured by their reads, are handed on so.
    const std::string_view term(terminal, terminal_size);
    const std::string_view name(user, fields.username_size);
    int created = 0;
    select_proc_info_struct* s = select_find_session(record, &created, run, term, name);
    if (!s) return SELECT_ER_NORMAL;
    const char saved_type = take_process(s, created != 0, fields, background);
    if (!background && !fields.cxbatch_job_flag) select_check_windows(record, run, s, term, name);
    fields.figures.fill(s->current_stats, created != 0);
    // The command is looked at in place: it is copied only when its package is looked up.
    const std::string_view command = in.view(accrec_process_command_at(record.system_type), SELECT_ER_BADACCREC);
    if (in.status() != SELECT_ER_NORMAL) return in.status();
    const im_node* package = select_note_package(run, s, command);
    select_stamp_pair known;
    date_piece(s, record, created != 0, &known);

    std::int32_t kept = 0;
    std::int32_t outside = 0;
    bool untouched = false;
    // date_piece wrote the piece's start_time and end_time whole.
    select_prorate_boundary(run, &kept, &outside, s, &untouched, true);
    select_debug(run.debug.images, select_flush::after, "back from prorate_boundary ...\n");
    if (outside) {
        s->job_type = saved_type;
        if (background)
            run.sessions->remove(s);
        else
            select_init_shift_stats(s->current_stats.data());
        return 0;
    }
    st = select_memory_demand_by_algorithm(s->current_stats.data(), run.setup.memory_demand_algorithm);
    if (st != SELECT_ER_NORMAL) {
        s->job_type = saved_type;
        return st;
    }
    s->job_type = 'S';
    // A piece the proration left untouched converted nothing since
    // date_piece: the instants it kept still stand for the conversions.
    st = spread_piece(run, s, untouched ? &known : nullptr);
    if (st != SELECT_ER_NORMAL) {
        s->job_type = saved_type;
        return st;
    }
    // Package usage is written now; the session's own project is still
    // decided when the session ends.
    select_close_image_piece(record, run, s, package != nullptr, true);
    if (!background) {
        s->job_type = saved_type;
        select_debug(run.debug.images, select_flush::none, "proc_image: not background exit ...\n");
        return SELECT_ER_NORMAL;
    }
    if (record.system_type == 'c' && (!created || s->aid != 0)) {
        s->job_type = saved_type;
        select_debug(run.debug.images, select_flush::none, "proc_image: cxbatch exit ...\n");
        return 0;
    }
    return write_background(record, run, s, saved_type);
}

// A record of a list other than the usual ones (one the handler misreads).
[[gnu::noinline]] status_code other_process_image(select_input_record& record, select_run_context& run,
                                                  accrec_fields list)
{
    return process_image(record, run, list);
}

}  // namespace

status_code select_process_image(select_input_record& record, select_run_context& run)
{
    select_dispatch_reached(run, "select_process_image", record);  // the dispatch trace (tests, /DEBUG=RECORDS)
    // A "VI" record, the usual one, is known to read the process list
    // without asking velor_record_fields.
    const accrec_fields list = record.system_type == 'V' && record.record_type == 'I'
                                   ? accrec_fields(accrec_process_list)
                                   : velor_record_fields(record.system_type, record.record_type);
    if (list.data() == accrec_process_list) return process_image(record, run, accrec_process_list);
    if (list.data() == accrec_cx_process_list) return process_image(record, run, accrec_cx_process_list);
    if (list.data() == accrec_plain_process_list) return process_image(record, run, accrec_plain_process_list);
    return other_process_image(record, run, list);
}
