/*
 * Runs the selection program's command loop and answers its small verbs. select_main registers the
 * messages, builds one select_program and hands the loop both its verb table and its address. The
 * loop matches a command against the rows and calls the row's handler: AUDIT, CAPACITY and SELECT
 * share run_selection, which passes on the state kept between commands, while the other verbs take
 * no program state. The run learns which of the three was typed by querying the parsed command,
 * not from its handler.
 */
#include "select_commands.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include "select_messages.h"
#include "velor/datafile.h"
#include "velor/help.h"
#include "velor/statistics.h"

namespace {

// An empty disallow list: its first entry ends it.
const disallow_pair disallows[] = {{nullptr, nullptr}};

// AUDIT, CAPACITY and SELECT: one selection run with the program's kept state.
status_code run_selection(void* program) { return select_select(static_cast<select_program*>(program)->state); }

}  // namespace

// Each table ends with a null row, which the array sizes in the header count: 12 debug keywords
// and the end row make debug_keys[13], so a new row needs a larger bound. The three selection
// verbs point at the same quals, so a qualifier added there reaches them all. A new debug keyword
// also needs its query in set_debug_from_command to have an effect.
select_command_tables::select_command_tables()
    : debug_keys{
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
      },
      zero_keys{{"all", nullptr, VELOR_VALUE_NONE}, {"node", nullptr, VELOR_VALUE_NONE}, {nullptr}},
      unknown_proj_keys{
          {"group", nullptr, VELOR_VALUE_NONE}, {"last_project", nullptr, VELOR_VALUE_NONE}, {nullptr}},
      topic{{"topic", "Topic:", VELOR_PARAM_OPTIONAL_REST}, {nullptr}},
      quals{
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
      },
      verbs{
          {.name = "audit", .qualifiers = quals, .disallows = disallows, .context_handler = run_selection},
          {"bye", select_exit},
          {.name = "capacity", .qualifiers = quals, .disallows = disallows, .context_handler = run_selection},
          {"exit", select_exit},
          {"help", select_help, nullptr, topic},
          {"ident", select_ident},
          {"quit", select_exit},
          {.name = "select", .qualifiers = quals, .context_handler = run_selection},
          {nullptr},
      }
{
}

select_command_tables::~select_command_tables()
{
    velor_reset_command(verbs);
    // The parser's global may still point at these rows, which are about to go. It is cleared only
    // when it names this table, so another table in use stays current.
    if (velor_gl_command_table == verbs) velor_gl_command_table = nullptr;
}

status_code select_exit() { return velor_exit_verb(); }

status_code select_help() { return velor_help_verb("A_tally.hlp"); }

status_code select_ident()
{
    velor_display_version();
    velor_type_error_message(SELECT_ER_PROGIDENT, 7, 1);
    int fd = -1;
    // A statistics file that cannot be opened is no failure here: the command ends normally with
    // just the program's own identification shown.
    if (velor_open_fd(&fd, O_RDWR, 0, nullptr, VELOR_FID_STAT_SYS) != VELOR_ER_NORMAL) return SELECT_ER_NORMAL;
    off_t position = 0;
    status_code st = velor_lseek(fd, 0, SEEK_SET, &position, VELOR_FID_STATISTICS_NAME);
    if (st != VELOR_ER_NORMAL) {  // printed by the seek, naming the statistics file
        close(fd);
        return st;
    }
    statistics_record header{};
    // The header is the record at offset 0, hence the seek before this read. From the open
    // onwards, every way out closes fd.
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
    // Done before the tables exist, so a failed registration returns its status with no command
    // read.
    const status_code st = morvg_establish_facility(&select_messages);
    if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    select_program program;
    // The loop gets the program as an untyped pointer that run_selection casts back to
    // select_program, so exactly that type must be passed. The object outlives the loop, which
    // lets state from one command reach the next.
    return static_cast<int>(velor_command_loop(argc, argv, program.commands.verbs, "SELECT> ", &program));
}
