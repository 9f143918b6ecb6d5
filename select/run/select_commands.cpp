#include "select_commands.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include "select_messages.h"
#include "select_run.h"
#include "velor/datafile.h"
#include "velor/help.h"
#include "velor/statistics.h"

namespace {

// The command tables stay writable: the parser records each command's
// result in them (the present and negated bits, the value pointers, the
// verb selected), so they cannot be const.
keyword_table_row debug_keys[] = {
    {"capacity", nullptr, VELOR_VALUE_OPTIONAL},
    {"check_windows", nullptr, VELOR_VALUE_NONE},
    {"find_session", nullptr, VELOR_VALUE_NONE},
    {"images", nullptr, VELOR_VALUE_OPTIONAL},
    {"logins", nullptr, VELOR_VALUE_OPTIONAL},
    {"logouts", nullptr, VELOR_VALUE_OPTIONAL},
    {"process", nullptr, VELOR_VALUE_OPTIONAL},
    {"records", nullptr, VELOR_VALUE_OPTIONAL},
    {"shifts", nullptr, VELOR_VALUE_OPTIONAL},
    {"shutdown", nullptr, VELOR_VALUE_OPTIONAL},
    {"updates", nullptr, VELOR_VALUE_OPTIONAL},
    {"all", nullptr, VELOR_VALUE_OPTIONAL},
    {nullptr},
};

keyword_table_row zero_keys[] = {{"all", nullptr, VELOR_VALUE_NONE}, {"node", nullptr, VELOR_VALUE_NONE}, {nullptr}};

keyword_table_row unknown_proj_keys[] = {
    {"group", nullptr, VELOR_VALUE_NONE}, {"last_project", nullptr, VELOR_VALUE_NONE}, {nullptr}};

parameter_table_row topic[] = {{"topic", "Topic:", VELOR_PARAM_OPTIONAL_REST}, {nullptr}};

// An empty disallow list: its first entry ends it.
const disallow_pair disallows[] = {{nullptr, nullptr}};

}  // namespace

qualifier_table_row select_quals[] = {
    {"add_accounts", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"add_images", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"audit", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"before", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"capacity", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"debug", nullptr, nullptr, debug_keys, VELOR_VALUE_REQUIRED | VELOR_LIST_ALLOWED},
    {"display", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"ignore_before", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED | VELOR_TYPE_NUMERIC},
    {"ignore_after", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED | VELOR_TYPE_NUMERIC},
    {"node", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"since", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"statistics", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"unknown_project_method", nullptr, nullptr, unknown_proj_keys, VELOR_VALUE_REQUIRED},
    {"verbose", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"zero", nullptr, nullptr, zero_keys, VELOR_VALUE_OPTIONAL},
    {nullptr},
};

verb_table_row select_command_table[] = {
    {"audit", select_select, select_quals, nullptr, disallows},
    {"bye", select_exit},
    {"capacity", select_select, select_quals, nullptr, disallows},
    {"exit", select_exit},
    {"help", select_help, nullptr, topic},
    {"ident", select_ident},
    {"quit", select_exit},
    {"select", select_select, select_quals},
    {nullptr},
};

status_code select_exit() { return velor_exit_verb(); }

status_code select_help() { return velor_help_verb("A_tally.hlp"); }

status_code select_ident()
{
    velor_display_version();
    velor_type_error_message(SELECT_ER_PROGIDENT, 7, 1);
    int fd = -1;
    if (velor_open_fd(&fd, O_RDWR, 0, nullptr, VELOR_FID_STAT_SYS) != VELOR_ER_NORMAL) return SELECT_ER_NORMAL;
    off_t position = 0;
    status_code st = velor_lseek(fd, 0, SEEK_SET, &position, VELOR_FID_STATISTICS_NAME);
    if (st != VELOR_ER_NORMAL) {  // printed by the seek, naming the statistics file
        close(fd);
        return st;
    }
    statistics_record header{};
    st = velor_read_statistics(fd, &header);
    if (st != VELOR_ER_NORMAL) {
        velor_type_error_message(st, "A_stat.sys");
        close(fd);
        return st;
    }
    velor_type_error_message(SELECT_ER_STATFILVER, static_cast<int>(header.version));
    close(fd);
    return SELECT_ER_NORMAL;
}

int select_main(int argc, const char* const* argv)
{
    const status_code st = morvg_establish_facility(&select_messages);
    if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    select_program_state program;
    select_use_program_state(&program);
    const int status = static_cast<int>(velor_command_loop(argc, argv, select_command_table, "SELECT> "));
    select_use_program_state(nullptr);
    return status;
}
