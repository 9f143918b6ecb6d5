/*
 * Prints debugging traces and session records on standard output, and gives the record handlers
 * two small services: the date text of an input line and a report that a handler was reached. The
 * printing goes through select_debug_print, whose flush argument decides when the bytes leave the
 * buffer. A full dump walks a session record's names, stamps, counters, shift lists and flags. One
 * counter printer serves the current block and the shift lists alike, choosing its layout from the
 * record's job type. The dumps only read the record.
 */
#include "select_base.h"

#include <cstdarg>
#include <cstdio>
#include <utility>
#include "select_messages.h"
#include "select_run_context.h"
#include "velor/job_types.h"

// The flush before printing pushes out what earlier traces left in the buffer; the one after
// pushes out this text as well. With select_flush::after, earlier text still leaves first, because
// both sit in the same buffer in order.
void select_debug_print(select_flush flush, const char* format, ...)
{
    if (flush == select_flush::around) std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    if (flush != select_flush::none) std::fflush(stdout);
}

// The conversion is put off until a caller asks for the text, and the fields are mutable so that a
// const record can keep the result. The returned pointer leads into the record, so it must not
// outlive it.
const char* select_record_date(const select_input_record& record)
{
    if (record.date_text_due) {
        // The stamp was checked when the line was read; a text that cannot
        // be made shows empty rather than stale.
        if (velor_stamp_long_form(record.stamp, record.date_text, sizeof record.date_text) != VELOR_ER_NORMAL)
            record.date_text[0] = '\0';
        // Cleared on failure too: a stamp that cannot be converted is tried once, and later calls
        // return the empty text.
        record.date_text_due = false;
    }
    return record.date_text;
}

status_code select_dispatch_reached(select_run_context& run, const char* handler, const select_input_record& record)
{
    // The hook is optional; with none set, the call still returns normal status.
    if (run.dispatch_trace) run.dispatch_trace(handler, record);
    return SELECT_ER_NORMAL;
}

namespace {

// The counters with the decimals of the job type's columns: process
// blocks in rows of six, print blocks by name; other blocks are not shown.
void dump_counters(const float* v, char job_type)
{
    // The caller's v must hold the job type's number of slots for a process block, and at least
    // two values for a print block. A null result fails both tests below and ends at the last
    // message.
    const velor_job_type* jt = velor_job_type_of(job_type);
    if (jt != nullptr && (jt->flags & VELOR_JT_PROCESS)) {
        double sum = 0.0;
        for (int i = 0; i < jt->slots; ++i) sum += v[i];
        if (sum == 0.0) {
            select_debug_print(select_flush::around, "    Zero\n");
            return;
        }
        // The second bound of the inner loop cuts the last row short: with 8 slots, row 0 prints
        // slots 0 to 5 and row 6 prints slots 6 and 7.
        for (int row = 0; row < jt->slots; row += 6) {
            select_debug_print(select_flush::none, "   ");
            for (int i = row; i < row + 6 && i < jt->slots; ++i)
                select_debug_print(select_flush::none, " %12.*f", jt->decimals, static_cast<double>(v[i]));
            // The cells were printed without a flush, so the flush ahead of this newline sends
            // them out and the one after it sends the newline.
            select_debug_print(select_flush::around, "\n");
        }
        return;
    }
    if (jt != nullptr && (jt->flags & VELOR_JT_PRINT)) {
        if (v[0] + v[1] == 0.0f) {
            select_debug_print(select_flush::around, "    Zero\n");
            return;
        }
        select_debug_print(select_flush::around, "    %s: %12.*f   %s: %12.*f\n", velor_rate_name(*jt, 0), jt->decimals,
                           static_cast<double>(v[0]), velor_rate_name(*jt, 1), jt->decimals, static_cast<double>(v[1]));
        return;
    }
    select_debug_print(select_flush::around, "    Unknown job type ...\n");
}

void dump_shift_list(const char* title, const shift_list& list, char job_type)
{
    // Returning before the title keeps a heading with nothing under it out of the dump.
    if (list.empty()) return;
    select_debug_print(select_flush::around, "%s", title);
    for (const shift_node& n : list) {
        select_debug_print(select_flush::around, "  offset: %d:\n", n.offset);
        // Only stats is shown, since it is already the rounded sum; carry holds just what the
        // rounding left over.
        dump_counters(n.stats.data(), job_type);
    }
}

}  // namespace

void select_dump_proc_info(const select_proc_info_struct* r)
{
    if (!r) return;
    select_debug_print(select_flush::around, "username: %s\n", r->username);
    select_debug_print(select_flush::around, "terminal: %s\n", r->terminal);
    select_debug_print(select_flush::around, "job_type: %c\n", r->job_type);
    select_debug_print(select_flush::around, "uid: %5d     gid: %5d     aid: %d\n", r->uid, r->gid, r->aid);
    select_debug_print(select_flush::around, "Names:\n");
    const std::pair<const char*, const char*> names[] = {{"group name:   ", r->group_name},
                                                         {"project name: ", r->project_name},
                                                         {"port name:    ", r->port_name},
                                                         {"queue name:   ", r->queue_name},
                                                         {"package name: ", r->package_name}};
    // A name whose first character is the terminator is unset and gets no line; the stamps below
    // follow the same rule.
    for (const auto& [label, value] : names)
        if (value[0]) select_debug_print(select_flush::around, "    %s%s\n", label, value);
    select_debug_print(select_flush::around, "Offsets:\n");
    if (r->package_offset != 0)
        select_debug_print(select_flush::around, "    package offset: %X\n", static_cast<unsigned>(r->package_offset));
    select_debug_print(select_flush::around, "term_speed: %d     term_mask: %d\n", r->term_speed, r->term_mask);
    // Shows the next member's terminal and goes no further, so the dump needs no test for having
    // come round the ring.
    if (r->next_win) select_debug_print(select_flush::around, "next_win:   %s\n\n", r->next_win->terminal);
    const std::pair<const char*, const char*> stamps[] = {{"session start time:", r->session_start},
                                                          {"session end time:", r->session_end},
                                                          {"start time:", r->start_time},
                                                          {"end time:", r->end_time},
                                                          {"switch time:", r->switch_time},
                                                          {"first image start:", r->first_image_start},
                                                          {"last image end:", r->last_image_end}};
    for (const auto& [label, value] : stamps)
        if (value[0]) select_debug_print(select_flush::around, "%-20s%s\n", label, value);
    select_debug_print(select_flush::around, "Current_stats:\n");
    dump_counters(r->current_stats.data(), r->job_type);
    dump_shift_list("User_stats:\n", r->user_stats, r->job_type);
    dump_shift_list("Image_sum_stats:\n", r->image_sum_stats, r->job_type);
    select_debug_print(select_flush::around, "Flags:\n");
    const std::pair<const char*, std::int32_t> flags[] = {
        {"CXbatch job       ", r->cxbatch_job_flag},  {"LAT session       ", r->lat_session},
        {"VELOR switch seen ", r->velor_switch_seen}, {"VELOR login seen  ", r->velor_login_seen},
        {"Wtmp login seen   ", r->wtmp_login_seen},   {"Wtmp logout seen  ", r->wtmp_logout_seen},
        {"Window time       ", r->win_time},          {"Connect time      ", r->con_time},
        {"No time           ", r->no_time},           {"Su time           ", r->su_time}};
    for (const auto& [label, set] : flags)
        if (set) select_debug_print(select_flush::around, "\t%s\n", label);
}

void select_dump_piece(const char* title, const select_proc_info_struct* r, bool address, bool project)
{
    // Unlike the full dump, this needs a record that is not null.
    select_debug_print(select_flush::none, "%s", title);
    // The mask keeps the low 31 bits, so the number fits an int and is never negative: address
    // 0x7ffd12345678 prints as 305419896. It helps tell records apart but is not the full address.
    if (address)
        select_debug_print(select_flush::none, "    proc_info = %d\n",
                           static_cast<int>(reinterpret_cast<std::uintptr_t>(r) & 0x7fffffff));
    select_debug_print(select_flush::none, "    username  = %s\n", r->username);
    if (project) select_debug_print(select_flush::none, "    project   = %s\n", r->project_name);
    // The lines before this one wait in the buffer, and this single flush sends the whole piece
    // out.
    select_debug_print(select_flush::after, "    terminal  = %s\n    su_time   = %s\n", r->terminal,
                       r->su_time ? "TRUE" : "FALSE");
}
