#include "select_run_context.h"

#include "select_file_state.h"
#include "select_input.h"
#include "select_output_state.h"
#include "select_spread_state.h"

select_run_context::select_run_context(select_map_lists* kept)
    : spread(std::make_unique<select_spread_state>()),
      output(std::make_unique<select_output_state>()),
      input(std::make_unique<select_input_state>()),
      own_maps_(kept ? nullptr : std::make_unique<select_map_lists>()),
      files(std::make_unique<select_file_state>(kept ? *kept : *own_maps_))
{
}

select_run_context::~select_run_context() = default;
