#include "format_output.h"

#include <cerrno>

std::string format_stamp(std::time_t t)
{
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return "00000000000000";
    const int year = tm.tm_year + 1900;
    if (year < 0 || year > 9999) return "00000000000000";
    char buf[14];
    const auto two = [&](int at, int v) {
        buf[at] = static_cast<char>('0' + v / 10 % 10);
        buf[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(0, year / 100);
    two(2, year % 100);
    two(4, tm.tm_mon + 1);
    two(6, tm.tm_mday);
    two(8, tm.tm_hour);
    two(10, tm.tm_min);
    two(12, tm.tm_sec);
    return std::string(buf, sizeof buf);
}

status_code format_check_write(status_code status, const char* name)
{
    if (status == VELOR_ER_WRITEERR) velor_type_syserr_message(VELOR_ER_WRITEERR, name ? name : "");
    return status;
}
