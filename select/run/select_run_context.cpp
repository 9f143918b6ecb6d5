/*
 * Builds the state of one selection run, borrowing the map lists and last-project tree from the
 * program when one is given, or from a state of its own when the pointer is null.
 */
#include "select_run_context.h"

#include "select_file_state.h"
#include "select_input.h"
#include "select_output_state.h"
#include "select_run.h"
#include "select_sessions.h"
#include "select_spread_state.h"

namespace {

select_program_state& kept_or_own(select_program_state* program, std::unique_ptr<select_program_state>& own)
{
    return program ? *program : *own;
}

}  // namespace

// Members are initialised in the order the class declares them, so own_program_ must be declared
// before output and files, which take references into it.
select_run_context::select_run_context(select_program_state* program)
    : own_program_(program ? nullptr : std::make_unique<select_program_state>()),
      spread(std::make_unique<select_spread_state>()),
      output(std::make_unique<select_output_state>(kept_or_own(program, own_program_).last_proj)),
      input(std::make_unique<select_input_state>()),
      files(std::make_unique<select_file_state>(kept_or_own(program, own_program_).maps)),
      sessions(std::make_unique<select_session_table>())
{
}

// Defined here, where the headers above complete the types that the unique_ptr members delete.
select_run_context::~select_run_context() = default;
