#include "select_run_context.h"

#include "select_spread_state.h"

select_run_context::select_run_context() : spread(std::make_unique<select_spread_state>()) {}

select_run_context::~select_run_context() = default;
