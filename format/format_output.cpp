#include "format_output.h"

#include <cerrno>

status_code format_check_write(status_code status, const char* name)
{
    if (status == VELOR_ER_WRITEERR) velor_type_syserr_message(VELOR_ER_WRITEERR, name ? name : "");
    return status;
}
