/*
 * Turns the since and before qualifiers into 14-digit midnight stamps. report_get_times first sets
 * both bounds wide open, then hands each qualifier that is present to report_bound. That goes
 * through shifted_date for the day words and converts other text as a date; either way yields
 * eight digits, to which a zero time is added.
 */
#include "report_times.h"

#include <cstdio>
#include <cstring>
#include "report_messages.h"
#include "velor/command.h"
#include "velor/vocabulary.h"

namespace {

// The local date days calendar days after (or before) now's, by mktime, so
// that a day of 23 or 25 hours still moves by exactly one date.
status_code shifted_date(std::time_t now, int days, char* date, std::size_t size)
{
    std::tm tm{};
    status_code st = velor_time_t_to_tm(now, &tm);
    if (st != VELOR_ER_NORMAL) return st;
    // The day may leave the month: 31 December plus 1 is day 32, which mktime turns into 1
    // January.
    tm.tm_mday += days;
    tm.tm_hour = 12;  // noon: no daylight-saving change lands there
    tm.tm_min = 0;
    tm.tm_sec = 0;
    // Has mktime work out daylight saving for the new date; the flag copied from now may not hold
    // there.
    tm.tm_isdst = -1;
    std::time_t t = 0;
    st = velor_tm_to_time_t(&tm, &t);
    if (st != VELOR_ER_NORMAL) return st;
    return velor_time_t_to_ascii(t, date, size, VELOR_DATE_YMD);
}

}  // namespace

status_code report_bound(const char* value, std::time_t now, char (&bound)[VELOR_STAMP_LEN + 1])
{
    char date[VELOR_DATE_BUFSIZE] = {};
    int days = 0;
    bool relative = true;
    if (std::strcmp(value, "today") == 0 || std::strcmp(value, "TODAY") == 0)
        days = 0;
    else if (std::strcmp(value, "tomorrow") == 0 || std::strcmp(value, "TOMORROW") == 0)
        days = 1;
    else if (std::strcmp(value, "yesterday") == 0 || std::strcmp(value, "YESTERDAY") == 0)
        days = -1;
    else
        relative = false;

    if (relative) {
        const status_code st = shifted_date(now, days, date, sizeof date);
        if (st != VELOR_ER_NORMAL) {
            return velor_report(st);
        }
    } else if (velor_ascii_to_ascii(value, VELOR_DATE_DMY, date, sizeof date, VELOR_DATE_YMD) != VELOR_ER_NORMAL ||
               std::strlen(date) != 8) {
        return velor_report(RPT_ER_INVALIDDATE, value);
    }
    // Reached only on success, so a failure leaves bound untouched. "05-Mar-2024" arrives as
    // "20240305" and gives "20240305000000".
    std::snprintf(bound, sizeof bound, "%.8s000000", date);
    return RPT_ER_NORMAL;
}

status_code report_get_times(char (&since)[VELOR_STAMP_LEN + 1], char (&before)[VELOR_STAMP_LEN + 1])
{
    // Read once, so that both bounds count from the same day even if midnight passes in between.
    const std::time_t now = std::time(nullptr);
    char* value = nullptr;
    std::int32_t length = 0;
    velor_copy_text(before, "99999999999999");
    velor_copy_text(since, "00000000000000");
    if (velor_get_value("before", &value, &length) == VELOR_ER_PRESENT) {
        const status_code st = report_bound(value, now, before);
        if (st != RPT_ER_NORMAL) return st;
    }
    if (velor_get_value("since", &value, &length) == VELOR_ER_PRESENT) {
        const status_code st = report_bound(value, now, since);
        if (st != RPT_ER_NORMAL) return st;
    }
    return RPT_ER_NORMAL;
}
