#include "velor/timestamp.h"

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include <strings.h>
#include "velor/field_readers.h"

namespace {

// The suite's own English names: texts never depend on the locale.
constexpr std::array<const char*, 7> weekday_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<int, 12> month_lengths = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool valid_format(date_format_code f) { return f >= 1 && f <= 9; }

// Index of a three-letter name in table, compared without regard to case; -1 if none.
template <std::size_t N>
int find_name(const std::array<const char*, N>& table, const char* name)
{
    for (std::size_t i = 0; i < N; ++i)
        if (strcasecmp(table[i], name) == 0) return static_cast<int>(i);
    return -1;
}

bool is_leap_year(int year)
{
    if (year % 4000 == 0) return false;
    if (year % 400 == 0) return true;
    if (year % 100 == 0) return false;
    return year % 4 == 0;
}

// Day within the month named month (0-11) of year.
bool day_fits_month(int day, int month, int year)
{
    if (day < 1 || day > month_lengths[static_cast<std::size_t>(month)]) return false;
    return !(month == 1 && day == 29 && !is_leap_year(year));
}

std::tm now_local()
{
    std::tm tm{};
    std::time_t t = std::time(nullptr);
    if (localtime_r(&t, &tm) == nullptr) tm = std::tm{};
    return tm;
}

void take_time_of_day(std::tm* tm, const std::tm& from)
{
    tm->tm_hour = from.tm_hour;
    tm->tm_min = from.tm_min;
    tm->tm_sec = from.tm_sec;
}

void take_date(std::tm* tm, const std::tm& from)
{
    tm->tm_year = from.tm_year;
    tm->tm_mon = from.tm_mon;
    tm->tm_mday = from.tm_mday;
}

// Copies text into out (capacity size), cut and NUL-terminated.
status_code put_out(const char* text, int length, char* out, std::size_t size)
{
    if (out == nullptr || size == 0) return VELOR_ER_BUFTOSMALL;
    if (length < 0) {
        out[0] = '\0';
        return VELOR_ER_INVTIME;
    }
    std::size_t n = static_cast<std::size_t>(length);
    if (n >= size) {
        std::memcpy(out, text, size - 1);
        out[size - 1] = '\0';
        return VELOR_ER_BUFTOSMALL;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
    return VELOR_ER_NORMAL;
}

// The stamp forms 6 and 7 share their date checks.
bool stamp_date_ok(int year, int month, int day)
{
    return year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The two digits of every number 0-99, in order ("000102...99").
constexpr std::array<char, 200> two_digit_texts = [] {
    std::array<char, 200> t{};
    for (int v = 0; v < 100; ++v) {
        t[static_cast<std::size_t>(2 * v)] = static_cast<char>('0' + v / 10);
        t[static_cast<std::size_t>(2 * v + 1)] = static_cast<char>('0' + v % 10);
    }
    return t;
}();

// Two decimal digits of v (0-99), taken from the table (a stamp is seven
// of them, and every converted instant writes one).
char* put_two(char* out, int v)
{
    std::memcpy(out, &two_digit_texts[static_cast<std::size_t>(2 * v)], 2);
    return out + 2;
}

bool two_digits(int v) { return v >= 0 && v <= 99; }

// The stamp of tm written digit by digit, as "%.4lld%.2d%.2d%.2d%.2d%.2d"
// writes it, when every field has exactly its width; false otherwise.
bool put_stamp_digits(const std::tm& tm, char* out)
{
    const long long year = static_cast<long long>(tm.tm_year) + 1900;
    if (year < 1000 || year > 9999 || !two_digits(tm.tm_mon + 1) || !two_digits(tm.tm_mday) ||
        !two_digits(tm.tm_hour) || !two_digits(tm.tm_min) || !two_digits(tm.tm_sec))
        return false;
    const int y = static_cast<int>(year);
    char* p = put_two(out, y / 100);
    p = put_two(p, y % 100);
    p = put_two(p, tm.tm_mon + 1);
    p = put_two(p, tm.tm_mday);
    p = put_two(p, tm.tm_hour);
    p = put_two(p, tm.tm_min);
    p = put_two(p, tm.tm_sec);
    *p = '\0';
    return true;
}

// The asctime text of tm, as the long form's snprintf writes it, when every
// field has its usual width; false otherwise. Weekday and month are checked
// by the caller.
bool put_asctime_digits(const std::tm& tm, char* out)
{
    const long long year = static_cast<long long>(tm.tm_year) + 1900;
    if (year < 1000 || year > 9999 || !two_digits(tm.tm_mday) || !two_digits(tm.tm_hour) || !two_digits(tm.tm_min) ||
        !two_digits(tm.tm_sec))
        return false;
    std::memcpy(out, weekday_names[static_cast<std::size_t>(tm.tm_wday)], 3);
    out[3] = ' ';
    std::memcpy(out + 4, month_names[static_cast<std::size_t>(tm.tm_mon)], 3);
    out[7] = ' ';
    if (tm.tm_mday < 10) {
        out[8] = ' ';
        out[9] = static_cast<char>('0' + tm.tm_mday);
    } else {
        put_two(out + 8, tm.tm_mday);
    }
    out[10] = ' ';
    put_two(out + 11, tm.tm_hour);
    out[13] = ':';
    put_two(out + 14, tm.tm_min);
    out[16] = ':';
    put_two(out + 17, tm.tm_sec);
    out[19] = ' ';
    const int y = static_cast<int>(year);
    put_two(out + 20, y / 100);
    put_two(out + 22, y % 100);
    out[24] = '\0';
    return true;
}

// ---- The hour cache ----
//
// Wall hours (a date and an hour of the day) map to the instant their first
// second begins; UTC hours (an instant divided by 3600) map to the broken-
// down time of their first second. Both tables are direct-mapped and fixed
// in size: a slot holds the hour last met among those that share it.

constexpr std::size_t cache_slots = 4096;

struct wall_hour {
    long long key = LLONG_MIN;  // (((year * 12) + month) * 31 + day - 1) * 24 + hour
    std::time_t start = 0;
    bool cached = false;  // false: the hour goes to mktime
};

struct utc_hour {
    long long hour = LLONG_MIN;  // the instant divided by 3600, rounded down
    std::tm first{};             // localtime of the hour's first second
    bool cached = false;         // false: the hour goes to localtime
    // A cached hour whose stamp is all digits of their own widths (a year
    // of four digits): the stamps of its seconds share their first eight
    // characters, the local date, and differ in their time of day alone.
    bool digits = false;
    int first_second = 0;  // the local second of the day of its first second
    char date[8] = {};     // yyyymmdd
};

struct stamp_fields {
    int year, month, day, hour, minute, second;  // month 1-12
};

// A day of the stamps converted through the cache: the stamps' first eight
// characters (the date) as a word, and the start of each of its wall hours
// found steady. The stamps of a few days come back in any order (a piece's
// ends, its session's, the sessions still open at the end of input), and
// each is then its hour's start plus its own minutes and seconds.
// Every hour of a day (bit h for hour h).
constexpr std::uint32_t all_hours = (1u << 24) - 1;

struct stamp_day {
    // Characters 0-7. An empty entry holds a word of no digits, which only
    // a text that is no stamp has, and no steady hour: it answers nothing.
    std::uint64_t head = 0;
    int year = 0, month = 0, day = 0;
    std::uint32_t known = all_hours;  // hours whose steadiness was found
    std::uint32_t steady = 0;         // of those, the steady ones: their start is set
    std::array<std::time_t, 24> start{};
};
constexpr std::size_t stamp_day_slots = 64;

// A stamp converted lately through a steady wall hour: its 14 characters and
// their terminator as two overlapping words, and its instant. The same
// texts come back several times within a record (a piece's ends, then its
// session's).
struct recent_stamp {
    // An empty entry holds words that disagree on the byte they share
    // (character 7), as the words of no text do: it matches nothing.
    std::uint64_t head = 0;  // characters 0-7
    std::uint64_t tail = 1;  // characters 7-13 and the NUL
    std::time_t instant = 0;
};
constexpr std::size_t recent_stamps = 4;

// The broken-down time velor_ascii_to_tm gives for the stamp.
std::tm tm_of_stamp(const stamp_fields& f)
{
    std::tm tm{};
    tm.tm_isdst = -1;
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    return tm;
}

struct hour_cache {
    std::vector<wall_hour> walls;
    std::vector<utc_hour> utcs;
    std::array<stamp_day, stamp_day_slots> days{};
    std::array<recent_stamp, recent_stamps> recent{};
    std::size_t next_recent = 0;
    // mktime starts its search from the offset of its previous answer, and
    // an ambiguous wall time (the repeated hour of a change back from
    // summer time) is resolved by that start. A conversion answered from
    // the cache skips the mktime that would have moved it: before the next
    // real mktime, the last such conversion is replayed so that mktime
    // starts where the uncached conversions would have left it.
    bool replay = false;
    // The last conversion answered: its fields as a broken-down time
    // (tm_of_stamp), or, when answered_stamp, the two words of its stamp
    // (read only when it is replayed).
    bool answered_stamp = false;
    stamp_fields last_answered{};
    std::uint64_t last_head = 0;
    std::uint64_t last_tail = 0;
};

// One cache for the process, made before main (every conversion asks for
// it, and a function's own static would be checked for its first use on
// every call).
hour_cache process_cache;

hour_cache& the_cache() { return process_cache; }

bool cache_on = false;

bool gregorian_leap(long long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days from 1970-01-01 to the date (proleptic Gregorian).
long long days_from_civil(long long y, int m, int d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A broken-down time that mktime takes as it stands: no field to
// normalise, the daylight-saving flag left to mktime, a year from 1970.
bool plain_wall_time(const std::tm& tm)
{
    if (tm.tm_isdst >= 0 || tm.tm_year < 70 || tm.tm_year > 8099 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 ||
        tm.tm_hour < 0 || tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59 || tm.tm_sec < 0 || tm.tm_sec > 59)
        return false;
    int length = month_lengths[static_cast<std::size_t>(tm.tm_mon)];
    if (tm.tm_mon == 1 && !gregorian_leap(static_cast<long long>(tm.tm_year) + 1900)) length = 28;
    return tm.tm_mday <= length;
}

bool local_at(std::time_t t, std::tm* tm) { return localtime_r(&t, tm) != nullptr; }

bool same_zone(const std::tm& a, const std::tm& b)
{
    if (a.tm_gmtoff != b.tm_gmtoff || a.tm_isdst != b.tm_isdst) return false;
    if (a.tm_zone == b.tm_zone) return true;
    return a.tm_zone && b.tm_zone && std::strcmp(a.tm_zone, b.tm_zone) == 0;
}

int second_of_day(const std::tm& tm) { return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec; }

// The instant at which the wall hour of tm begins, found with localtime
// alone (mktime would move its own starting offset), when that hour is one
// plain run of 3600 seconds under one UTC offset with no change of offset
// within two hours either side: then no other instant shows the same wall
// time, and mktime gives every second of the hour as that instant plus its
// minutes and seconds. False for any other hour.
bool steady_wall_hour(const std::tm& asked, std::time_t* start)
{
    const long long wall =
        days_from_civil(static_cast<long long>(asked.tm_year) + 1900, asked.tm_mon + 1, asked.tm_mday) * 86400 +
        asked.tm_hour * 3600;
    std::tm probe{};
    if (!local_at(static_cast<std::time_t>(wall), &probe)) return false;
    if (!local_at(static_cast<std::time_t>(wall - probe.tm_gmtoff), &probe)) return false;
    const std::time_t t = static_cast<std::time_t>(wall - probe.tm_gmtoff);
    std::tm first{}, last{}, before{}, after{};
    if (!local_at(t, &first) || !local_at(t + 3599, &last) || !local_at(t - 7200, &before) ||
        !local_at(t + 3600 + 7200, &after))
        return false;
    if (first.tm_year != asked.tm_year || first.tm_mon != asked.tm_mon || first.tm_mday != asked.tm_mday ||
        first.tm_hour != asked.tm_hour || first.tm_min != 0 || first.tm_sec != 0)
        return false;
    if (last.tm_year != asked.tm_year || last.tm_yday != first.tm_yday || last.tm_hour != asked.tm_hour ||
        last.tm_min != 59 || last.tm_sec != 59)
        return false;
    if (!same_zone(first, last) || !same_zone(first, before) || !same_zone(first, after)) return false;
    *start = t;
    return true;
}

bool read_stamp(const char* text, stamp_fields* f);

std::time_t real_mktime(const std::tm& tm)
{
    hour_cache& cache = the_cache();
    if (cache.replay) {
        if (cache.answered_stamp) {
            char text[2 * sizeof cache.last_head] = {};
            std::memcpy(text, &cache.last_head, sizeof cache.last_head);
            std::memcpy(text + VELOR_STAMP_LEN + 1 - sizeof cache.last_tail, &cache.last_tail, sizeof cache.last_tail);
            (void)read_stamp(text, &cache.last_answered);
        }
        std::tm again = tm_of_stamp(cache.last_answered);
        (void)std::mktime(&again);
        cache.replay = false;
    }
    std::tm copy = tm;
    return std::mktime(&copy);
}

// mktime of a plain wall time through the cache.
std::time_t cached_mktime(const std::tm& tm)
{
    hour_cache& cache = the_cache();
    const long long key =
        ((static_cast<long long>(tm.tm_year) * 12 + tm.tm_mon) * 31 + tm.tm_mday - 1) * 24 + tm.tm_hour;
    wall_hour& slot = cache.walls[static_cast<std::size_t>(key) % cache_slots];
    if (slot.key != key) {
        slot.key = key;
        slot.cached = steady_wall_hour(tm, &slot.start);
    }
    if (!slot.cached) return real_mktime(tm);
    // A plain wall time replays as its fields alone: mktime reads no other
    // member but the daylight-saving flag, which is "unknown" either way.
    cache.replay = true;
    cache.answered_stamp = false;
    cache.last_answered = stamp_fields{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    return slot.start + tm.tm_min * 60 + tm.tm_sec;
}

long long hour_of(std::time_t t)
{
    const long long v = static_cast<long long>(t);
    return v >= 0 ? v / 3600 : -((-v + 3599) / 3600);
}

// The slot of a UTC hour, filled when it holds another: a UTC hour is
// cached when localtime shows it as one run of 3600 seconds within one
// local day and one zone.
utc_hour& utc_slot(long long hour)
{
    utc_hour& slot = the_cache().utcs[static_cast<std::size_t>(hour) % cache_slots];
    if (slot.hour != hour) {
        const std::time_t start = static_cast<std::time_t>(hour * 3600);
        std::tm last{};
        slot.hour = hour;
        slot.cached = local_at(start, &slot.first) && local_at(start + 3599, &last) &&
                      last.tm_year == slot.first.tm_year && last.tm_yday == slot.first.tm_yday &&
                      second_of_day(last) == second_of_day(slot.first) + 3599 && same_zone(slot.first, last);
        char stamp[VELOR_DATE_STAMP_SIZE] = {};
        slot.digits = slot.cached && put_stamp_digits(slot.first, stamp);
        slot.first_second = second_of_day(slot.first);
        std::memcpy(slot.date, stamp, sizeof slot.date);
    }
    return slot;
}

// localtime_r of t through the cache.
bool cached_localtime(std::time_t t, std::tm* tm)
{
    const long long hour = hour_of(t);
    const utc_hour& slot = utc_slot(hour);
    if (!slot.cached) return local_at(t, tm);
    *tm = slot.first;
    const int second = slot.first_second + static_cast<int>(t - static_cast<std::time_t>(hour * 3600));
    tm->tm_hour = second / 3600;
    tm->tm_min = second / 60 % 60;
    tm->tm_sec = second % 60;
    return true;
}

// ---- Stamps straight through the cache ----
//
// The record loop converts several stamps per record. A stamp of a cached
// wall hour needs neither the broken-down time nor mktime and localtime:
// its instant is the hour's start plus its minutes and seconds, and its
// local fields are its own digits. Any other stamp takes the general road.

// The digits of a stamp text (exactly 14 digits, then the end) whose date
// passes the stamp checks; false for anything else.
bool read_stamp(const char* text, stamp_fields* f)
{
    // Pair by pair: a text ends at its first character that is no digit,
    // so nothing is read beyond a short text's end.
    const auto pair = [text](int at, int* v) {
        const unsigned a = static_cast<unsigned>(static_cast<unsigned char>(text[at])) - '0';
        if (a > 9) return false;
        const unsigned b = static_cast<unsigned>(static_cast<unsigned char>(text[at + 1])) - '0';
        if (b > 9) return false;
        *v = static_cast<int>(a * 10 + b);
        return true;
    };
    int century = 0;
    int year = 0;
    if (!pair(0, &century) || !pair(2, &year) || !pair(4, &f->month) || !pair(6, &f->day) || !pair(8, &f->hour) ||
        !pair(10, &f->minute) || !pair(12, &f->second) || text[VELOR_STAMP_LEN] != '\0')
        return false;
    f->year = century * 100 + year;
    return stamp_date_ok(f->year, f->month, f->day);
}

// The two words of a text of exactly 14 characters, its terminator the last
// byte of the second; false for any other length (such a text is no stamp).
bool stamp_words(const char* text, std::uint64_t* head, std::uint64_t* tail)
{
    if (strnlen(text, VELOR_STAMP_LEN + 1) != VELOR_STAMP_LEN) return false;
    std::memcpy(head, text, sizeof *head);
    std::memcpy(tail, text + VELOR_STAMP_LEN + 1 - sizeof *tail, sizeof *tail);
    return true;
}

// The two-digit numbers of a word of digits, at its even bytes: byte i of
// the answer is ten times digit i plus digit i + 1 (at most 99, so no byte
// carries).
std::uint64_t digit_pairs(std::uint64_t w)
{
    const std::uint64_t d = w - 0x3030303030303030ull;
    return d * 10 + (d >> 8);
}

unsigned byte_of(std::uint64_t w, int i) { return static_cast<unsigned>((w >> (8 * i)) & 0xFFu); }

// Fills the slot d with the day of the stamps whose first eight characters
// are the word head, as read_stamp reads them; false, and the slot left
// alone, when they are not all digits. A date the stamp checks refuse, or
// that is no day of its month, keeps no hour steady: its stamps take the
// general road. (Out of line, as is the finding of an hour: a run meets
// few days, and the road of a day met before stays short.)
[[gnu::noinline]] bool take_day(std::uint64_t head, stamp_day* d)
{
    if (!velor_eight_digits(head)) return false;
    const std::uint64_t date = digit_pairs(head);  // century, year, month, day at bytes 0, 2, 4, 6
    d->head = head;
    d->year = static_cast<int>(byte_of(date, 0) * 100 + byte_of(date, 2));
    d->month = static_cast<int>(byte_of(date, 4));
    d->day = static_cast<int>(byte_of(date, 6));
    d->steady = 0;
    d->known = all_hours;
    if (stamp_date_ok(d->year, d->month, d->day)) {
        int length = month_lengths[static_cast<std::size_t>(d->month - 1)];
        if (d->month == 2 && !gregorian_leap(d->year)) length = 28;
        if (d->day <= length) d->known = 0;
    }
    return true;
}

// Finds whether an hour of the day d is steady, and then its start.
[[gnu::noinline]] void find_hour(stamp_day* d, int hour)
{
    const std::uint32_t bit = 1u << hour;
    d->known |= bit;
    const stamp_fields first{d->year, d->month, d->day, hour, 0, 0};
    if (steady_wall_hour(tm_of_stamp(first), &d->start[static_cast<std::size_t>(hour)])) d->steady |= bit;
}

// Marks a stamp, given as its two words, as the last conversion answered.
void note_answered_stamp(hour_cache& cache, std::uint64_t head, std::uint64_t tail)
{
    cache.replay = true;
    cache.answered_stamp = true;
    cache.last_head = head;
    cache.last_tail = tail;
}

// The time of day of a stamp's tail word (see stamp_words): characters
// 8-13 are bytes 1-6 of the tail (byte 0 is character 7, the head's last);
// its byte 7 ends the text. False for any other text, or a time of day
// out of range.
[[gnu::always_inline]] inline bool read_clock(std::uint64_t tail, unsigned* hour, unsigned* minute, unsigned* second)
{
    // The tail's first and last bytes are taken as zero digits for the checks.
    const std::uint64_t clock = (tail & 0x00FFFFFFFFFFFF00ull) | 0x3000000000000030ull;
    if ((tail >> 56) != 0 || !velor_eight_digits(clock)) return false;
    const std::uint64_t time = digit_pairs(clock);  // hour, minute, second at bytes 1, 3, 5
    *hour = byte_of(time, 1);
    *minute = byte_of(time, 3);
    *second = byte_of(time, 5);
    return *hour <= 23 && *minute <= 59 && *second <= 59;
}

// The slot of a stamp's day: the day digits are the head word's high
// bytes, and the multiplication carries them, and every other digit,
// into the slot number.
[[gnu::always_inline]] inline stamp_day* day_slot(hour_cache& cache, std::uint64_t head)
{
    static_assert(std::endian::native == std::endian::little);
    static_assert(stamp_day_slots == 64);
    return &cache.days[(head * 0x9E3779B97F4A7C15ull) >> 58];
}

// The answer for a stamp of a steady hour of the day d whose start is
// found: its instant, and the stamp noted as answered and joined to the
// recent ones.
[[gnu::always_inline]] inline void answer_steady_hour(hour_cache& cache, const stamp_day& d, std::uint64_t head,
                                                      std::uint64_t tail, unsigned hour, unsigned minute,
                                                      unsigned second, std::time_t* t)
{
    note_answered_stamp(cache, head, tail);
    *t = d.start[hour] + static_cast<std::time_t>(minute * 60 + second);
    recent_stamp& r = cache.recent[cache.next_recent];
    cache.next_recent = (cache.next_recent + 1) % recent_stamps;
    r = recent_stamp{head, tail, *t};
}

// steady_stamp_words of a stamp not among the recent ones, which it joins
// when its hour is steady. Each hour's start is found once and kept with
// its day, in a slot chosen by the date's word: the zone of a run does not
// change, so it would be found the same again. (Out of line, as is the
// finding of an hour: most stamps not among the recent ones are of a day
// and hour met before, and take the road of known_hour_stamp_time.)
[[gnu::noinline]] bool first_steady_stamp_time(std::uint64_t head, std::uint64_t tail, std::time_t* t)
{
    hour_cache& cache = the_cache();
    stamp_day* d = day_slot(cache, head);
    if (d->head != head && !take_day(head, d)) return false;
    unsigned hour = 0, minute = 0, second = 0;
    if (!read_clock(tail, &hour, &minute, &second)) return false;
    if ((d->known >> hour & 1u) == 0) find_hour(d, static_cast<int>(hour));
    if ((d->steady >> hour & 1u) == 0) return false;
    answer_steady_hour(cache, *d, head, tail, hour, minute, second, t);
    return true;
}

// What the cache knows of a stamp's hour without finding anything: the
// stamp is answered (its day in its slot, its hour found steady), its hour
// is found unsteady, or its day or hour is still to be found (nothing
// changed).
enum class known_hour { answered, unsteady, unknown };

[[gnu::always_inline]] inline known_hour known_hour_answer(hour_cache& cache, std::uint64_t head, std::uint64_t tail,
                                                           std::time_t* t)
{
    const stamp_day* d = day_slot(cache, head);
    unsigned hour = 0, minute = 0, second = 0;
    if (d->head != head || !read_clock(tail, &hour, &minute, &second) || (d->known >> hour & 1u) == 0)
        return known_hour::unknown;
    if ((d->steady >> hour & 1u) == 0) return known_hour::unsteady;
    answer_steady_hour(cache, *d, head, tail, hour, minute, second, t);
    return known_hour::answered;
}

// first_steady_stamp_time for a stamp whose day is in its slot and whose
// hour's steadiness is found: the same answer and the same effect, with
// nothing to find and so no call. Any other stamp goes to
// first_steady_stamp_time.
[[gnu::always_inline]] inline bool known_hour_stamp_time(std::uint64_t head, std::uint64_t tail, std::time_t* t)
{
    const known_hour known = known_hour_answer(the_cache(), head, tail, t);
    if (known == known_hour::unknown) return first_steady_stamp_time(head, tail, t);
    return known == known_hour::answered;
}

// The instant of a stamp among the recent ones, noted as answered; false,
// and nothing changed, for any other. The tails are compared first: the
// stamps of a run share few dates, and so few heads, but their times of
// day are many.
[[gnu::always_inline]] inline bool recent_stamp_time(hour_cache& cache, std::uint64_t head, std::uint64_t tail,
                                                     std::time_t* t)
{
    for (const recent_stamp& r : cache.recent) {
        if (r.tail == tail && r.head == head) {
            note_answered_stamp(cache, head, tail);
            *t = r.instant;
            return true;
        }
    }
    return false;
}

// The instant of a stamp given as its two words (see stamp_words), with
// the cache's state left as velor_tm_to_time_t leaves it, when the text is
// 14 digits and its terminator, a stamp of a real day and time of day, in
// a wall hour that steady_wall_hour finds steady; false otherwise (nothing
// changed but its day's slot). A stamp met lately is answered from the
// recent ones, which hold only what the same conversion gave then. (In
// line in the conversions: most of a run's end here.)
[[gnu::always_inline]] inline bool steady_stamp_words(std::uint64_t head, std::uint64_t tail, std::time_t* t)
{
    return recent_stamp_time(the_cache(), head, tail, t) || known_hour_stamp_time(head, tail, t);
}

// steady_stamp_words for a stamp that needs no finding: one among the
// recent ones, or one of a day in its slot and of an hour found steady.
// The same answer and the same effect; false, and nothing changed, for any
// other stamp, which steady_stamp_words then takes from the start. (It
// calls nothing, so a conversion it answers needs no frame of its own.)

// steady_stamp_words for a text, when the cache is on.
bool steady_stamp_time(const char* text, std::time_t* t)
{
    if (!cache_on) return false;
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (!stamp_words(text, &head, &tail)) return false;
    return steady_stamp_words(head, tail, t);
}

// Weekday (0 Sunday) of a date: 1 January 1970 was a Thursday.
int weekday_of(const stamp_fields& f)
{
    const long long days = days_from_civil(f.year, f.month, f.day);
    const long long w = (days + 4) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

// The stamp of t when the cache holds t's hour; false otherwise.
bool cached_stamp_of(std::time_t t, char* out)
{
    if (!cache_on) return false;
    const long long hour = hour_of(t);
    const utc_hour& slot = utc_slot(hour);
    if (slot.digits) {
        const int second = slot.first_second + static_cast<int>(t - static_cast<std::time_t>(hour * 3600));
        std::memcpy(out, slot.date, sizeof slot.date);
        char* p = put_two(out + sizeof slot.date, second / 3600);
        p = put_two(p, second / 60 % 60);
        put_two(p, second % 60);
        out[VELOR_STAMP_LEN] = '\0';
        return true;
    }
    std::tm tm{};
    if (!cached_localtime(t, &tm)) return false;
    return put_stamp_digits(tm, out);
}

}  // namespace

const char* velor_julian_date(std::time_t t)
{
    static julian_date stamp;
    if (cached_stamp_of(t, stamp)) return stamp;
    std::tm tm{};
    if (velor_time_t_to_tm(t, &tm) != VELOR_ER_NORMAL) tm = std::tm{};
    if (put_stamp_digits(tm, stamp)) return stamp;
    char buf[VELOR_DATE_BUFSIZE];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    std::memcpy(stamp, buf, VELOR_STAMP_LEN);
    stamp[VELOR_STAMP_LEN] = '\0';
    return stamp;
}

status_code velor_ascii_to_tm(const char* text, date_format_code format, std::tm* tm)
{
    if (tm == nullptr) return VELOR_ER_INVTIME;
    *tm = std::tm{};
    tm->tm_isdst = -1;
    if (!valid_format(format)) return VELOR_ER_INVDTTYPE;
    if (text == nullptr) return VELOR_ER_INVTIME;
    if (format == VELOR_DATE_STAMP) {
        stamp_fields f{};
        if (!read_stamp(text, &f)) return VELOR_ER_INVTIME;
        *tm = tm_of_stamp(f);
        return VELOR_ER_NORMAL;
    }

    char wday[4] = {}, mon[4] = {};
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    switch (format) {
    case VELOR_DATE_ASCTIME:
    case VELOR_DATE_WEEKDAY: {
        int n = format == VELOR_DATE_ASCTIME
                    ? std::sscanf(text, "%3s %3s %2d %2d:%2d:%2d %4d", wday, mon, &a, &b, &c, &d, &e)
                    : std::sscanf(text, "%3s %3s %2d %4d", wday, mon, &a, &e);
        if (n < (format == VELOR_DATE_ASCTIME ? 7 : 4)) return VELOR_ER_INVTIME;
        int w = find_name(weekday_names, wday);
        int m = find_name(month_names, mon);
        if (w < 0 || m < 0) return VELOR_ER_INVTIME;
        tm->tm_wday = w;
        tm->tm_mon = m;
        tm->tm_mday = a;
        if (format == VELOR_DATE_ASCTIME) {
            tm->tm_hour = b;
            tm->tm_min = c;
            tm->tm_sec = d;
        }
        tm->tm_year = e - 1900;
        return VELOR_ER_NORMAL;
    }
    case VELOR_DATE_DMY_HMS:
    case VELOR_DATE_DMY: {
        int n = format == VELOR_DATE_DMY_HMS ? std::sscanf(text, "%2d-%3s-%4d %2d:%2d:%2d", &a, mon, &b, &c, &d, &e)
                                             : std::sscanf(text, "%2d-%3s-%4d", &a, mon, &b);
        if (n < (format == VELOR_DATE_DMY_HMS ? 6 : 3)) return VELOR_ER_INVTIME;
        if (b < 1970 || a < 1 || a > 31) return VELOR_ER_INVTIME;
        int m = find_name(month_names, mon);
        if (m < 0 || !day_fits_month(a, m, b)) return VELOR_ER_INVTIME;
        tm->tm_mday = a;
        tm->tm_mon = m;
        tm->tm_year = b - 1900;
        if (format == VELOR_DATE_DMY_HMS) {
            tm->tm_hour = c;
            tm->tm_min = d;
            tm->tm_sec = e;
        } else {
            take_time_of_day(tm, now_local());
        }
        return VELOR_ER_NORMAL;
    }
    case VELOR_DATE_HMS:
    case VELOR_DATE_HHMMSS: {
        int n = format == VELOR_DATE_HMS ? std::sscanf(text, "%2d:%2d:%2d", &a, &b, &c)
                                         : std::sscanf(text, "%2d%2d%2d", &a, &b, &c);
        if (n < 3) return VELOR_ER_INVTIME;
        take_date(tm, now_local());
        tm->tm_hour = a;
        tm->tm_min = b;
        tm->tm_sec = c;
        return VELOR_ER_NORMAL;
    }
    case VELOR_DATE_YMD: {
        // (A stamp, form 6, was read above.)
        if (std::sscanf(text, "%4d%2d%2d", &a, &b, &c) < 3) return VELOR_ER_INVTIME;
        if (!stamp_date_ok(a, b, c)) return VELOR_ER_INVTIME;
        tm->tm_year = a - 1900;
        tm->tm_mon = b - 1;
        tm->tm_mday = c;
        take_time_of_day(tm, now_local());
        return VELOR_ER_NORMAL;
    }
    case VELOR_DATE_HHMM: {
        if (std::sscanf(text, "%2d:%2d", &a, &b) < 2) return VELOR_ER_INVTIME;
        take_date(tm, now_local());
        tm->tm_hour = a;
        tm->tm_min = b;
        tm->tm_sec = 0;
        return VELOR_ER_NORMAL;
    }
    default: return VELOR_ER_INVDTTYPE;
    }
}

status_code velor_tm_to_ascii(const std::tm* tm, char* text, std::size_t size, date_format_code format)
{
    if (!valid_format(format)) return VELOR_ER_INVDTTYPE;
    if (tm == nullptr) return VELOR_ER_INVTIME;
    char buf[VELOR_DATE_BUFSIZE];
    int n = -1;
    const bool names_month = format >= VELOR_DATE_ASCTIME && format <= VELOR_DATE_DMY;
    if (names_month && (tm->tm_mon < 0 || tm->tm_mon > 11)) return VELOR_ER_INVTIME;
    const bool names_weekday = format == VELOR_DATE_ASCTIME || format == VELOR_DATE_WEEKDAY;
    if (names_weekday && (tm->tm_wday < 0 || tm->tm_wday > 6)) return VELOR_ER_INVTIME;
    const long long year = static_cast<long long>(tm->tm_year) + 1900;

    switch (format) {
    case VELOR_DATE_ASCTIME:
    case VELOR_DATE_WEEKDAY: {
        if (format == VELOR_DATE_ASCTIME && put_asctime_digits(*tm, buf)) {
            n = static_cast<int>(VELOR_DATE_ASCTIME_SIZE - 1);
            break;
        }
        // The asctime text: "Www Mmm dd hh:mm:ss yyyy".
        char full[VELOR_DATE_BUFSIZE];
        int m = std::snprintf(
            full, sizeof full, "%.3s %.3s%3d %.2d:%.2d:%.2d %lld", weekday_names[static_cast<std::size_t>(tm->tm_wday)],
            month_names[static_cast<std::size_t>(tm->tm_mon)], tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec, year);
        if (m < 0) return VELOR_ER_INVTIME;
        if (format == VELOR_DATE_ASCTIME) {
            std::memcpy(buf, full, sizeof buf);
            n = m;
        } else {
            // The first 11 characters and the year's four characters, taken
            // from the year itself: a time of day or a year of another
            // width moves the year within the long form.
            char year_text[32];
            std::snprintf(year_text, sizeof year_text, "%lld", year);
            n = std::snprintf(buf, sizeof buf, "%.11s%.4s", full, year_text);
        }
        break;
    }
    case VELOR_DATE_DMY_HMS:
        n = std::snprintf(buf, sizeof buf, "%2d-%s-%.4lld %.2d:%.2d:%.2d", tm->tm_mday,
                          month_names[static_cast<std::size_t>(tm->tm_mon)], year, tm->tm_hour, tm->tm_min, tm->tm_sec);
        break;
    case VELOR_DATE_DMY:
        n = std::snprintf(buf, sizeof buf, "%2d-%s-%.4lld", tm->tm_mday,
                          month_names[static_cast<std::size_t>(tm->tm_mon)], year);
        break;
    case VELOR_DATE_HMS:
        n = std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d", tm->tm_hour, tm->tm_min, tm->tm_sec);
        break;
    case VELOR_DATE_STAMP:
        if (put_stamp_digits(*tm, buf)) {
            n = static_cast<int>(VELOR_STAMP_LEN);
            break;
        }
        n = std::snprintf(buf, sizeof buf, "%.4lld%.2d%.2d%.2d%.2d%.2d", year, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour,
                          tm->tm_min, tm->tm_sec);
        break;
    case VELOR_DATE_YMD: n = std::snprintf(buf, sizeof buf, "%.4lld%.2d%.2d", year, tm->tm_mon + 1, tm->tm_mday); break;
    case VELOR_DATE_HHMMSS:
        n = std::snprintf(buf, sizeof buf, "%.2d%.2d%.2d", tm->tm_hour, tm->tm_min, tm->tm_sec);
        break;
    case VELOR_DATE_HHMM: n = std::snprintf(buf, sizeof buf, "%.2d:%.2d", tm->tm_hour, tm->tm_min); break;
    default: return VELOR_ER_INVDTTYPE;
    }
    if (n >= static_cast<int>(sizeof buf)) n = static_cast<int>(sizeof buf) - 1;
    return put_out(buf, n, text, size);
}

status_code velor_tm_to_time_t(const std::tm* tm, std::time_t* t)
{
    if (tm == nullptr) return VELOR_ER_INVTIME;
    std::time_t r;
    if (cache_on && plain_wall_time(*tm)) {
        r = cached_mktime(*tm);
    } else if (cache_on) {
        r = real_mktime(*tm);
    } else {
        std::tm copy = *tm;
        r = std::mktime(&copy);
    }
    if (t) *t = r;
    return r == static_cast<std::time_t>(-1) ? VELOR_ER_INVTIME : VELOR_ER_NORMAL;
}

status_code velor_time_t_to_tm(std::time_t t, std::tm* tm)
{
    if (tm == nullptr) return VELOR_ER_INVTIME;
    if (!(cache_on ? cached_localtime(t, tm) : local_at(t, tm))) {
        *tm = std::tm{};
        return VELOR_ER_INVTIME;
    }
    return VELOR_ER_NORMAL;
}

status_code velor_time_t_to_ascii(std::time_t t, char* text, std::size_t size, date_format_code format)
{
    char stamp[VELOR_DATE_STAMP_SIZE];
    if (format == VELOR_DATE_STAMP && cached_stamp_of(t, stamp))
        return put_out(stamp, static_cast<int>(VELOR_STAMP_LEN), text, size);
    std::tm tm{};
    status_code s = velor_time_t_to_tm(t, &tm);
    if (s != VELOR_ER_NORMAL) return s;
    return velor_tm_to_ascii(&tm, text, size, format);
}

namespace {

// velor_ascii_to_tt through the broken-down time. (Out of line: stamps of
// steady hours, nearly all of them, take the short road.)
[[gnu::noinline]] status_code time_through_tm(const char* text, date_format_code format, std::time_t* t)
{
    std::tm tm{};
    status_code s = velor_ascii_to_tm(text, format, &tm);
    if (s != VELOR_ER_NORMAL) return s;
    std::time_t result = 0;
    s = velor_tm_to_time_t(&tm, &result);
    if (s != VELOR_ER_NORMAL) return s;
    if (format == VELOR_DATE_HHMM) {
        std::tm midnight{};
        s = velor_time_t_to_tm(std::time(nullptr), &midnight);
        if (s != VELOR_ER_NORMAL) return s;
        midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
        midnight.tm_isdst = -1;
        std::time_t base = 0;
        s = velor_tm_to_time_t(&midnight, &base);
        if (s != VELOR_ER_NORMAL) return s;
        result -= base;
    }
    if (t) *t = result;
    return VELOR_ER_NORMAL;
}

}  // namespace

status_code velor_ascii_to_tt(const char* text, date_format_code format, std::time_t* t)
{
    std::time_t at = 0;
    if (format == VELOR_DATE_STAMP && text != nullptr && steady_stamp_time(text, &at)) {
        if (t) *t = at;
        return VELOR_ER_NORMAL;
    }
    return time_through_tm(text, format, t);
}

status_code velor_stamp_field_to_tt(const julian_date& stamp, std::time_t* t)
{
    bool steady = false;
    return velor_stamp_field_to_tt(stamp, t, &steady);
}

namespace {

// The two words of a stamp field (see stamp_words). The field's 15 bytes
// are all its own: its words are read without measuring the text first.
// Only a text of 14 digits and its terminator passes the digit checks; any
// other goes the general road, as it would from text.
[[gnu::always_inline]] inline void field_words(const julian_date& stamp, std::uint64_t* head, std::uint64_t* tail)
{
    std::memcpy(head, stamp, sizeof *head);
    std::memcpy(tail, stamp + VELOR_STAMP_LEN + 1 - sizeof *tail, sizeof *tail);
}

// velor_stamp_field_to_tt for a stamp that is not among the recent ones
// and whose hour the cache cannot answer at once. Out of line, and it
// reads the words again: the in-line road then keeps nothing for it and
// calls nothing, so a conversion it answers needs no frame of its own.
[[gnu::noinline]] status_code stamp_field_time(const julian_date& stamp, std::time_t* t, bool* steady)
{
    *steady = false;
    if (cache_on) {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        field_words(stamp, &head, &tail);
        std::time_t at = 0;
        if (known_hour_stamp_time(head, tail, &at)) {
            *steady = true;
            if (t) *t = at;
            return VELOR_ER_NORMAL;
        }
    }
    return time_through_tm(stamp, VELOR_DATE_STAMP, t);
}

}  // namespace

status_code velor_stamp_field_to_tt(const julian_date& stamp, std::time_t* t, bool* steady)
{
    if (cache_on) {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        field_words(stamp, &head, &tail);
        hour_cache& cache = the_cache();
        std::time_t at = 0;
        if (recent_stamp_time(cache, head, tail, &at) ||
            known_hour_answer(cache, head, tail, &at) == known_hour::answered) {
            *steady = true;
            if (t) *t = at;
            return VELOR_ER_NORMAL;
        }
    }
    return stamp_field_time(stamp, t, steady);
}

status_code velor_ascii_to_ascii(const char* in, date_format_code in_format, char* out, std::size_t out_size,
                                 date_format_code out_format)
{
    if (!valid_format(in_format) || !valid_format(out_format)) return VELOR_ER_INVDTTYPE;
    if (in == nullptr) return VELOR_ER_INVTIME;
    const bool long_form = out_format == VELOR_DATE_ASCTIME || out_format == VELOR_DATE_WEEKDAY;
    std::time_t at = 0;
    stamp_fields f{};
    if (in_format == VELOR_DATE_STAMP && long_form && steady_stamp_time(in, &at) && read_stamp(in, &f)) {
        // A steady hour shows the stamp's own fields in local time.
        std::tm local = tm_of_stamp(f);
        local.tm_wday = weekday_of(f);
        return velor_tm_to_ascii(&local, out, out_size, out_format);
    }
    std::tm tm{};
    status_code s = velor_ascii_to_tm(in, in_format, &tm);
    if (s != VELOR_ER_NORMAL) return s;
    if (in_format == VELOR_DATE_STAMP && (out_format == VELOR_DATE_YMD || out_format == VELOR_DATE_HHMMSS)) {
        // The date or the time part of the checked stamp, copied as it
        // stands (not normalised).
        const bool date = out_format == VELOR_DATE_YMD;
        return put_out(in + (date ? 0 : 8), date ? 8 : 6, out, out_size);
    }
    if (out_format == VELOR_DATE_ASCTIME || out_format == VELOR_DATE_WEEKDAY) {
        std::time_t t = 0;
        s = velor_tm_to_time_t(&tm, &t);
        if (s != VELOR_ER_NORMAL) return s;
        s = velor_time_t_to_tm(t, &tm);
        if (s != VELOR_ER_NORMAL) return s;
    }
    return velor_tm_to_ascii(&tm, out, out_size, out_format);
}

status_code velor_check_stamp_long_form(const char* stamp, char* out, std::size_t out_size, bool* own_fields)
{
    std::time_t at = 0;
    *own_fields = stamp != nullptr && steady_stamp_time(stamp, &at);
    if (*own_fields) return VELOR_ER_NORMAL;
    return velor_ascii_to_ascii(stamp, VELOR_DATE_STAMP, out, out_size, VELOR_DATE_ASCTIME);
}

status_code velor_stamp_long_form(const char* stamp, char* out, std::size_t out_size)
{
    stamp_fields f{};
    if (stamp == nullptr || !read_stamp(stamp, &f)) return VELOR_ER_INVTIME;
    std::tm local = tm_of_stamp(f);
    local.tm_wday = weekday_of(f);
    return velor_tm_to_ascii(&local, out, out_size, VELOR_DATE_ASCTIME);
}

void velor_use_hour_cache(bool on)
{
    hour_cache& cache = the_cache();
    cache.walls.assign(on ? cache_slots : 0, wall_hour{});
    cache.utcs.assign(on ? cache_slots : 0, utc_hour{});
    cache.walls.shrink_to_fit();
    cache.utcs.shrink_to_fit();
    cache.replay = false;
    cache.days = {};
    cache.recent = {};
    cache.next_recent = 0;
    cache_on = on;
}

int velor_get_day_of_week(const char* text)
{
    int year = 0, month = 0, day = 0;
    if (text != nullptr) {
        char date[9] = {};
        std::memcpy(date, text, strnlen(text, 8));
        std::sscanf(date, "%4d%2d%2d", &year, &month, &day);
    }
    int m = 0, y = 0;
    if (month == 1 || month == 2) {
        m = month + 10;
        y = year - 1;
    } else {
        m = month - 2;
        y = year;
    }
    int c = y / 100;
    int d = y - 100 * c;
    int w = (13 * m - 1) / 5 + day + d + d / 4 + c / 4 - 2 * c + 77;
    int r = w % 7;
    return r < 0 ? r + 7 : r;
}
