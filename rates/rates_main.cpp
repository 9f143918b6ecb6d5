// Start-up of the rate table program.
#include "rates_support.h"
#include "rates_tables.h"
#include "rates_verbs.h"

int rates_main(int argc, const char* const* argv)
{
    status_code st = morvg_establish_facility(&rates_messages);
    if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    // Help reads only the help file: a site without a rate file yet reads it too.
    const verb_table_row* given = velor_command_line_verb(argc, argv, rates_command_table);
    if (!given || given->handler != rates_help) {
        st = rates_open();
        if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    }
    return static_cast<int>(velor_command_loop(argc, argv, rates_command_table, "RATES> "));
}
