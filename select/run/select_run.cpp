#include "select_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include "select_file_state.h"
#include "select_files.h"
#include "select_input.h"
#include "select_last_proj.h"
#include "select_capacity_slots.h"
#include "select_closeout.h"
#include "select_messages.h"
#include "select_output.h"
#include "select_output_state.h"
#include "select_refusals.h"
#include "select_run_context.h"
#include "select_sessions.h"
#include "select_shifts.h"
#include "select_text.h"
#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/timestamp.h"

namespace {

bool present(const char* name) { return velor_present(name) == VELOR_ER_PRESENT; }

void set_debug_from_command(select_debug_switches& debug)
{
    debug.clear();
    const struct {
        const char* query;
        std::int32_t select_debug_switches::*sw;
    } keys[] = {{"debug.capacity", &select_debug_switches::capacity},
                {"debug.check_windows", &select_debug_switches::check_windows},
                {"debug.find_session", &select_debug_switches::find_session},
                {"debug.images", &select_debug_switches::images},
                {"debug.logins", &select_debug_switches::logins},
                {"debug.logouts", &select_debug_switches::logouts},
                {"debug.process", &select_debug_switches::process},
                {"debug.records", &select_debug_switches::records},
                {"debug.shifts", &select_debug_switches::shifts},
                {"debug.shutdown", &select_debug_switches::shutdown},
                {"debug.updates", &select_debug_switches::updates}};
    for (const auto& k : keys)
        if (present(k.query)) debug.*k.sw = 1;
    if (present("debug.all")) {
        debug.set_all(1);
        select_debug_print(select_flush::after, "all debugging turned on ...\n");
    }
}

// One end of the window, given as /which=value: the date the value names
// (today, tomorrow, yesterday in all lower or all upper case, or
// dd-Mmm-yyyy) as yyyymmdd, its local midnight in seconds, and the year.
status_code window_date(const char* which, const char* value, char (&date)[9], std::time_t* midnight, long* year)
{
    std::string text = value;
    const std::time_t now = std::time(nullptr);
    std::time_t word_time = 0;
    bool word = true;
    if (text == "today" || text == "TODAY")
        word_time = now;
    else if (text == "tomorrow" || text == "TOMORROW")
        word_time = now + 86400;
    else if (text == "yesterday" || text == "YESTERDAY")
        word_time = now - 86400;
    else
        word = false;
    if (word) {
        char dmy[VELOR_DATE_BUFSIZE];
        if (velor_time_t_to_ascii(word_time, dmy, sizeof dmy, VELOR_DATE_DMY) != VELOR_ER_NORMAL)
            return velor_report(SELECT_ER_BADDATE, which, value);
        text = dmy;
    }
    char ymd[VELOR_DATE_BUFSIZE];
    if (velor_ascii_to_ascii(text.c_str(), VELOR_DATE_DMY, ymd, sizeof ymd, VELOR_DATE_YMD) != VELOR_ER_NORMAL ||
        std::strlen(ymd) != 8)
        return velor_report(SELECT_ER_BADDATE, which, value);
    select_set_text(date, ymd);
    const std::string stamp = std::string(ymd) + "000000";
    if (velor_ascii_to_tt(stamp.c_str(), VELOR_DATE_STAMP, midnight) != VELOR_ER_NORMAL)
        return velor_report(SELECT_ER_BADDATE, which, value);
    *year = std::strtol(std::string(ymd, 4).c_str(), nullptr, 10);
    return SELECT_ER_NORMAL;
}

// An ignore bound: the year given with SELECT (at most four characters),
// else the default; refused when it lies on the wrong side of the window's
// own year (compared as numbers).
status_code ignore_bound(const char* query, const char* which, long default_year, long window_year, bool upper,
                         char (&bound)[15])
{
    long year = default_year;
    if (present(query)) {
        char* value = nullptr;
        std::int32_t length = 0;
        if (velor_get_value(query, &value, &length) != VELOR_ER_PRESENT || length > 4 || length < 1)
            return velor_report(SELECT_ER_INVIGQUAL, which);
        year = std::strtol(value, nullptr, 10);
    }
    if (upper ? year < window_year : year > window_year) return velor_report(SELECT_ER_INVIGQUAL, which);
    select_set_text(bound, std::to_string(year) + "0000000000");
    return SELECT_ER_NORMAL;
}

}  // namespace

status_code select_get_times(select_run_times* times)
{
    const bool have_since = present("since"), have_before = present("before");
    if (!have_since) velor_type_error_message(SELECT_ER_QUALMISSING, "SINCE");
    if (!have_before) velor_type_error_message(SELECT_ER_QUALMISSING, "BEFORE");
    if (!have_since || !have_before) return SELECT_ER_QUALMISSING;
    *times = select_run_times{};
    char* value = nullptr;
    std::int32_t length = 0;

    if (velor_get_value("before", &value, &length) != VELOR_ER_PRESENT) return velor_report(SELECT_ER_CONFLICT);
    const std::string before_value = value;
    if (velor_get_value("since", &value, &length) != VELOR_ER_PRESENT) return velor_report(SELECT_ER_CONFLICT);
    const std::string since_value = value;
    // Both dates are read before either is used: a command with two bad
    // ones hears of both, in the order an operator writes them.
    std::time_t since = 0, before = 0;
    long since_year = 0, before_year = 0;
    const status_code since_read = window_date("SINCE", since_value.c_str(), times->since_date, &since, &since_year);
    status_code st = window_date("BEFORE", before_value.c_str(), times->before_date, &before, &before_year);
    if (since_read != SELECT_ER_NORMAL) return since_read;
    if (st != SELECT_ER_NORMAL) return st;
    times->before_time = static_cast<std::int32_t>(before);
    char last_second[VELOR_DATE_BUFSIZE];
    if (velor_time_t_to_ascii(before - 1, last_second, sizeof last_second, VELOR_DATE_STAMP) != VELOR_ER_NORMAL)
        return velor_report(SELECT_ER_BADDATE, "BEFORE", before_value);
    select_set_text(times->before_stamp, last_second);
    st = ignore_bound("select.ignore_after", "AFTER", before_year + 1, before_year, true, times->ignore_after_bound);
    if (st != SELECT_ER_NORMAL) return st;

    select_set_text(times->since_stamp, std::string(times->since_date) + "000000");
    times->since_time = static_cast<std::int32_t>(since);
    st = ignore_bound("select.ignore_before", "BEFORE", since_year - 1, since_year, false, times->ignore_before_bound);
    if (st != SELECT_ER_NORMAL) return st;

    if (std::strcmp(times->since_stamp, times->before_stamp) >= 0) return velor_report(SELECT_ER_ENDBEFORE);
    return SELECT_ER_NORMAL;
}

status_code select_select(select_program_state& program)
{
    // Nothing of an earlier run, finished or interrupted, carries over: the
    // run's own state starts afresh with its context.
    select_run_context run(&program);
    select_reset_session_state(run);
    select_forget_held_statistics(run);
    run.sessions->clear();
    statistics_record key{};
    (void)velor_read_eq_statistics(-1, &key, VELOR_STAT_FREE_INDEX, 0);

    set_debug_from_command(run.debug);

    select_run_names& run_names = run.names;
    select_run_flags& run_flags = run.flags;
    select_run_times& run_times = run.times;
    setup_node_record& run_setup = run.setup;
    select_set_text(run_names.verb_name, verb);

    run_flags.add_accounts = present("add_accounts");
    run_flags.add_images = present("add_images");
    if (present("unknown_project_method")) {
        if (present("unknown_project_method.group"))
            run_flags.group_method = 1;
        else if (present("unknown_project_method.last_project"))
            run_flags.last_project_method = 1;
    }
    run_flags.statistics = present("statistics");
    run_flags.verbose = present("verbose");
    run_flags.select_verb = present("select");
    run_flags.audit = present("audit");
    if (present("audit.audit")) return velor_report(SELECT_ER_CONFLICT);
    run_flags.capacity = present("capacity");
    if (present("capacity.capacity")) return velor_report(SELECT_ER_CONFLICT);

    status_code st = select_get_times(&run_times);
    if (st != SELECT_ER_NORMAL) return st;

    st = select_setup_file_date(run.input->file_dates, velor_env[VELOR_ENV_DATA].data(), run_times);
    if (st != SELECT_ER_NORMAL) return st;

    // A full disk fails every record the run writes after it: each file
    // that failed is named once, and the count comes at the end.
    const velor_write_reports write_reports;
    st = select_open_files(run);
    if (st != SELECT_ER_NORMAL) {
        select_abandon_files(*run.files);
        return st;
    }

    if (run_setup.proration_method == 1) {
        run_setup.proration_method = 2;
        velor_type_error_message(SELECT_ER_DISABLED, "Login Shift Proration");
    } else if (run_setup.proration_method == 3) {
        run_setup.proration_method = 2;
        velor_type_error_message(SELECT_ER_DISABLED, "Absolute Shift Proration");
    }

    // From here on the run writes only to its work copies; the end of the
    // run puts them in place, or a run that stops leaves every file as it was.
    const std::uint64_t failed_before = velor_failed_writes();
    st = select_process(run);
    if (velor_interrupted() || st != SELECT_ER_NORMAL) {
        select_forget_held_statistics(run);
        select_abandon_files(*run.files);
        return st;
    }
    if (run_flags.select_verb) {
        st = select_write_held_statistics(run);
        if (st != VELOR_ER_NORMAL) {
            select_abandon_files(*run.files);
            return st;
        }
    }

    // A record the run could not write (a full disk, a size limit) is
    // printed where it happens; the run that lost it must not count as done.
    if (velor_failed_writes() != failed_before) {
        velor_type_error_message(SELECT_ER_LOSTWRITES, static_cast<int>(velor_failed_writes() - failed_before));
        select_abandon_files(*run.files);
        return SELECT_ER_LOSTWRITES;
    }

    select_free_last_proj(run.output->last_proj);

    st = select_close_files(run);
    if (st != SELECT_ER_NORMAL || velor_interrupted())
        return st;  // interrupted before the files were put in place: nothing changed
    if (run.files->late_signal != 0) {
        // The run was complete when a signal to end the program came: it
        // ends now, and its status says the run's work is done.
        velor_type_error_message(SELECT_ER_LATESIGNAL, static_cast<int>(run.files->late_signal));
        velor_final_status = select_report_refusals(run, true);
        velor_exit_verb();
    }

    if (present("display")) {
        std::printf("\n\nCOMMAND :\n\n");
        std::printf("  %s\n\n\n", display_cmd);
        std::fflush(stdout);
    }
    // The run's files hold every other piece; the refused ones are named
    // where they were met, and the run must not read as a clean success.
    return select_report_refusals(run);
}
