// The selection program's command tables and small verbs.
#pragma once

#include "select_run.h"
#include "velor/command.h"

// The program's command tables. The parser records each command's result
// in their rows (the present and negated bits, the value pointers, the verb
// selected), so they cannot be const; they belong to the one who runs
// commands against them (the program, a test), not to the process. Rows
// point at one another: the tables are neither copied nor moved.
struct select_command_tables {
    select_command_tables();
    // The parser keeps a parameter's text, and the queries the last table
    // parsed, until the next parse: both are let go with the tables.
    ~select_command_tables();
    select_command_tables(const select_command_tables&) = delete;
    select_command_tables& operator=(const select_command_tables&) = delete;

    keyword_table_row debug_keys[13];
    keyword_table_row zero_keys[3];
    keyword_table_row unknown_proj_keys[3];
    parameter_table_row topic[2];
    qualifier_table_row quals[16];
    verb_table_row verbs[9];
};

// What the command loop works with: the command tables and what the program
// keeps from one command to the next; made by select_main for its loop and
// handed to each verb that needs it.
struct select_program {
    select_command_tables commands;
    select_program_state state;
};

status_code select_exit();
status_code select_help();
status_code select_ident();

// The program: registers the facility and runs the command loop; returns
// the exit status.
int select_main(int argc, const char* const* argv);
