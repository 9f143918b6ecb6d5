// Stand-in for the capacity spreading until the capacity slots are part of
// the program: a weak definition, so the real one takes its place as soon as
// it is linked in. Remove this file when the capacity slots land.
#include "select_closeout.h"
#include "select_messages.h"

__attribute__((weak)) status_code select_spread_cap(select_proc_info_struct*, const select_run_times&)
{
    return SELECT_ER_NORMAL;
}
