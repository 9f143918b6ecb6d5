#include "format_output.h"

#include <cerrno>

std::string format_stamp(std::time_t t)
{
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return "00000000000000";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return std::string(buf).substr(0, 14);
}

status_code format_check_write(status_code status, const char* name)
{
    if (status == VELOR_ER_WRITEERR) velor_type_syserr_message(VELOR_ER_WRITEERR, name ? name : "");
    return status;
}
