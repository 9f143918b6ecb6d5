// Time stamps and the numbered text date forms.
//
// Every record file dates its records with the 14-character local-time stamp
// yyyymmddhhmmss (date form 6), which orders by plain text comparison.
// Commands and listings use the other forms. All times are local times of the
// host, through localtime and mktime. Nothing here prints a message: each
// function returns a status and the caller reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include "velor/status.h"

// The stamp: 14 digits and a terminating NUL.
inline constexpr std::size_t VELOR_STAMP_LEN = 14;
typedef char julian_date[VELOR_STAMP_LEN + 1];

// A date form number, 1 to 9; any other value is VELOR_ER_INVDTTYPE.
using date_format_code = std::int32_t;
inline constexpr date_format_code VELOR_DATE_ASCTIME = 1;  // Www Mmm dd hh:mm:ss yyyy
inline constexpr date_format_code VELOR_DATE_WEEKDAY = 2;  // Www Mmm dd yyyy
inline constexpr date_format_code VELOR_DATE_DMY_HMS = 3;  // dd-Mmm-yyyy hh:mm:ss
inline constexpr date_format_code VELOR_DATE_DMY = 4;      // dd-Mmm-yyyy
inline constexpr date_format_code VELOR_DATE_HMS = 5;      // hh:mm:ss
inline constexpr date_format_code VELOR_DATE_STAMP = 6;    // yyyymmddhhmmss
inline constexpr date_format_code VELOR_DATE_YMD = 7;      // yyyymmdd
inline constexpr date_format_code VELOR_DATE_HHMMSS = 8;   // hhmmss
inline constexpr date_format_code VELOR_DATE_HHMM = 9;     // hh:mm

// Output sizes of the forms, terminating NUL included, for times of years
// 1000-9999. A buffer of VELOR_DATE_BUFSIZE holds any output, even of fields
// far out of range; a smaller buffer that cannot hold the text gets a cut,
// NUL-terminated text and VELOR_ER_BUFTOSMALL.
inline constexpr std::size_t VELOR_DATE_ASCTIME_SIZE = 25;
inline constexpr std::size_t VELOR_DATE_WEEKDAY_SIZE = 16;
inline constexpr std::size_t VELOR_DATE_DMY_HMS_SIZE = 21;
inline constexpr std::size_t VELOR_DATE_STAMP_SIZE = 15;
inline constexpr std::size_t VELOR_DATE_BUFSIZE = 80;

// The stamp of t in local time, in one process-wide buffer that the next
// call overwrites: callers copy it before the next call.
const char* velor_julian_date(std::time_t t);

// Parses text in form format into *tm (cleared first, daylight-saving flag
// -1). VELOR_ER_NORMAL, VELOR_ER_INVTIME or VELOR_ER_INVDTTYPE. A stamp
// (form 6) is exactly 14 digits and nothing else; its date is range-checked,
// its time of day is not (mktime normalises it).
status_code velor_ascii_to_tm(const char* text, date_format_code format, std::tm* tm);

// Writes the output form of *tm, its fields as they stand (not normalised),
// into text (capacity size). VELOR_ER_NORMAL, VELOR_ER_INVDTTYPE,
// VELOR_ER_INVTIME (a weekday or month out of range for a form that names
// it) or VELOR_ER_BUFTOSMALL.
status_code velor_tm_to_ascii(const std::tm* tm, char* text, std::size_t size, date_format_code format);

// mktime of a copy of *tm: VELOR_ER_NORMAL, or VELOR_ER_INVTIME when mktime
// cannot represent it.
status_code velor_tm_to_time_t(const std::tm* tm, std::time_t* t);

// localtime of t, all fields: VELOR_ER_NORMAL (VELOR_ER_INVTIME only for a
// time the platform cannot break down).
status_code velor_time_t_to_tm(std::time_t t, std::tm* tm);

status_code velor_time_t_to_ascii(std::time_t t, char* text, std::size_t size, date_format_code format);

// Parses and converts to calendar time. Form 9 gives the seconds since the
// current day's local midnight ("08:30" gives 30600).
status_code velor_ascii_to_tt(const char* text, date_format_code format, std::time_t* t);
// velor_ascii_to_tt of the text of a stamp field (form 6), with the same
// result and the same effect on the time cache. All 15 bytes of the field
// are read, whatever text it holds: the record loop's fields are converted
// several times a record, and a stamp of a day met before costs a look-up
// of its day and the reading of its time of day.
status_code velor_stamp_field_to_tt(const julian_date& stamp, std::time_t* t);
// The same, telling as well whether the instant came from a steady hour of
// the cache (*steady). Such an answer is the stamp's alone, and it leaves
// the cache as every steady answer for that stamp leaves it: converting the
// field again at once would give the same and change nothing, and so would
// converting two such fields again in the order they were converted. A
// caller that keeps the instants may use them in place of those conversions.
status_code velor_stamp_field_to_tt(const julian_date& stamp, std::time_t* t, bool* steady);

// Converts between forms. The input is always parsed; a stamp (form 6) must
// be exactly 14 digits with a valid date, or VELOR_ER_INVTIME. Form 6 to 7
// and 6 to 8 then copy the date or time part of the stamp as it stands; for
// output forms 1 and 2 the time goes through mktime and localtime so that the
// weekday is right.
status_code velor_ascii_to_ascii(const char* in, date_format_code in_format, char* out, std::size_t out_size,
                                 date_format_code out_format);

// Checks a stamp (form 6) for its long form (form 1) as velor_ascii_to_ascii
// does, with the same effect on the time cache, but writes the long form
// only when it is not the stamp's own fields shown as they stand (a wall
// hour away from any change of offset): *own_fields is then true, out is
// left alone, and velor_stamp_long_form makes the text when it is needed.
status_code velor_check_stamp_long_form(const char* stamp, char* out, std::size_t out_size, bool* own_fields);
// The long form of a stamp's own fields, as velor_check_stamp_long_form
// left it to be made; reads no clock, zone or cache.
status_code velor_stamp_long_form(const char* stamp, char* out, std::size_t out_size);

// The hour cache of the local-time conversions. A program that converts
// millions of stamps turns it on once at start-up: from then on
// velor_tm_to_time_t (daylight-saving flag -1, fields in their ranges) and
// velor_time_t_to_tm, and so every stamp conversion above, take each local
// hour's instant from the cache, so that mktime and localtime run about once
// per hour met instead of once per conversion (mktime re-reads the zone file's
// status on every call when TZ is unset). An hour is cached only when the UTC
// offset is the same over the whole hour and two hours either side of it;
// any other hour, and any time out of range, goes to mktime and localtime
// as before, so the results are those of the plain conversions. The zone
// must not change while the cache is on; turning it on or off empties it.
void velor_use_hour_cache(bool on);

// Weekday (0 Sunday .. 6 Saturday) of the date in the first eight characters
// (yyyymmdd) of text. The text is not checked.
int velor_get_day_of_week(const char* text);
