// A_convert: turns raw accounting data into formatted accounting records.
#include <csignal>
#include <cstdlib>

#include "format_messages.h"
#include "format_verbs.h"
#include "velor/command.h"
#include "velor/help.h"
#include "velor/timestamp.h"
#include "velor/env.h"

int main(int argc, char** argv)
{
    // Before anything is opened: no file may become standard input, output or error.
    if (const status_code guarded = velor_guard_standard_descriptors(); guarded != VELOR_ER_NORMAL)
        return static_cast<int>(guarded);
    // Help before the facility: it needs no data file and changes nothing.
    if (velor_help_option(argc, argv)) return static_cast<int>(velor_help_summary(FORMAT_HELP_FILE, "A_convert"));
    const status_code st = morvg_establish_facility(&format_messages);
    if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    // Under a file-size limit a write past it fails with EFBIG, which the
    // output writer reports and cuts back, instead of the signal ending the
    // program in the middle of a line.
    std::signal(SIGXFSZ, SIG_IGN);
    // Raw files hold millions of times, mostly in the hour of the one before.
    velor_use_hour_cache(true);
    return static_cast<int>(velor_command_loop(argc, argv, format_command_table, FORMAT_PROMPT));
}
