/*
 * Starts the merge program and answers its small verbs. merge_main registers the message facility,
 * settles an unfinished selection commit and only then enters the command loop, so no verb meets
 * half-committed files. The loop finds each handler in merge_command_table, and the handler's
 * status goes back to it.
 */
#include "merge_commands.h"

#include <fcntl.h>

#include "merge_messages.h"
#include "merge_run.h"
#include "velor/commit_journal.h"
#include "velor/datafile.h"
#include "velor/help.h"
#include "velor/io.h"
#include "velor/statistics.h"

namespace {

parameter_table_row topic[] = {{"topic", "Topic:", VELOR_PARAM_OPTIONAL_REST}, {nullptr}};

}  // namespace

qualifier_table_row merge_quals[] = {
    {"debug", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"display", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"node", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"statistics", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"verbose", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {nullptr},
};

// The row with a null name ends the table, so new verbs go before it. Three verbs share
// merge_exit.
verb_table_row merge_command_table[] = {
    {"bye", merge_exit},
    {"exit", merge_exit},
    {"help", merge_help, nullptr, topic},
    {"ident", merge_ident},
    {"merge", merge_merge, merge_quals},
    {"quit", merge_exit},
    {nullptr},
};

status_code merge_exit() { return velor_exit_verb(); }

status_code merge_help() { return velor_help_verb("A_combine.hlp"); }

status_code merge_ident()
{
    velor_display_version();
    velor_type_error_message(MERGE_ER_PROGIDENT, 4, 1);
    // Closes the file on every return below.
    velor_io::unique_fd fd;
    status_code st = velor_open_fd(fd.put(), O_RDONLY, 0, nullptr, VELOR_FID_STAT_SYS);
    if (st != VELOR_ER_NORMAL) return st;  // printed by the open
    // The version is taken from the record at the start of the file.
    st = velor_lseek(fd.get(), 0, SEEK_SET, nullptr, VELOR_FID_STATISTICS_NAME);
    if (st == VELOR_ER_NORMAL) {
        statistics_record header{};
        st = velor_read_statistics(fd.get(), &header);
        if (st == VELOR_ER_NORMAL)
            velor_type_error_message(MERGE_ER_FILVER, static_cast<int>(header.version));
        else
            velor_type_syserr_message(st, "A_stat.sys");
    }
    // Success is turned into the MERGE facility's own code, while a failure keeps the status it
    // came with.
    return st == VELOR_ER_NORMAL ? MERGE_ER_NORMAL : st;
}

int merge_main(int argc, const char* const* argv)
{
    status_code st = morvg_establish_facility(&merge_messages);
    // Without its messages the program does not start; the status becomes the exit status.
    if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    // The merge copies A_stat.sys and reads A_uaf.sys: never half of a
    // selection's commit that a kill cut short.
    st = velor_commit_recover(VELOR_SELECTION_JOURNAL);
    if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    return static_cast<int>(velor_command_loop(argc, argv, merge_command_table, "MERGE> "));
}
