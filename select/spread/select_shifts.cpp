#include "select_shifts.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <unordered_map>
#include <string>
#include <utility>
#include <fcntl.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "select_counters.h"
#include "select_messages.h"
#include "select_run_context.h"
#include "select_spread_state.h"
#include "select_stamp_seconds.h"
#include "select_prorate.h"
#include "select_text.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/job_types.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/timestamp.h"

namespace {

constexpr std::int32_t day_seconds = 86400;

void print_shift_line(const period_shift& s)
{
    select_debug_print(select_flush::none, "    start: %02d:%02d:%02d at %d offset\n", s.start / 3600,
                       s.start / 60 % 60, s.start % 60, s.offset);
}

// The debug trace of one step of the spreading. (A function of its own:
// the clock times it prints are then worked out only when it does.)
[[gnu::noinline]] void print_spread_step(std::int32_t from, std::int32_t to, const period_shift& s,
                                         std::int32_t shift_end)
{
    select_debug_print(
        select_flush::none,
        "session: %02d:%02d:%02d to %02d:%02d:%02d\nshift:   %02d:%02d:%02d to %02d:%02d:%02d at offset %d\n",
        from / 3600, from / 60 % 60, from % 60, to / 3600, to / 60 % 60, to % 60, s.start / 3600, s.start / 60 % 60,
        s.start % 60, shift_end / 3600, shift_end / 60 % 60, shift_end % 60, s.offset);
}

// The digits of a date "YYYYMMDD" as numbers; false for anything else.
bool date_numbers(const char* date, int* y, int* m, int* d)
{
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (date[i] < '0' || date[i] > '9') return false;
        v[i] = date[i] - '0';
    }
    *y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    *m = v[4] * 10 + v[5];
    *d = v[6] * 10 + v[7];
    return true;
}

// The instant of a wall-clock second of a date (seconds past its midnight,
// up to 86400 for the next midnight), daylight saving as the system has it.
bool wall_instant(select_spread_state& sp, const char* date, std::int32_t seconds, std::time_t* t)
{
    std::unordered_map<std::int64_t, std::time_t>& known_instants = sp.known_instants;
    int y = 0, m = 0, d = 0;
    if (!date_numbers(date, &y, &m, &d)) return false;
    const std::int64_t key = ((static_cast<std::int64_t>(y) * 100 + m) * 100 + d) * 100000 + seconds;
    const auto known = known_instants.find(key);
    if (known != known_instants.end()) {
        *t = known->second;
        return true;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = seconds / 3600;
    tm.tm_min = seconds / 60 % 60;
    tm.tm_sec = seconds % 60;
    tm.tm_isdst = -1;
    if (velor_tm_to_time_t(&tm, t) != VELOR_ER_NORMAL) return false;
    known_instants.emplace(key, *t);
    return true;
}

const select_day_instants& instants_of(select_spread_state& sp, std::size_t day)
{
    std::vector<select_day_instants>& window_day_instants = sp.window_day_instants;
    const std::vector<period_day>& period_shifts = sp.period_shifts;
    if (window_day_instants.size() < period_shifts.size()) window_day_instants.resize(period_shifts.size());
    select_day_instants& d = window_day_instants[day];
    if (!d.built) {
        const char* date = period_shifts[day].date;
        d.midnight_ok = wall_instant(sp, date, 0, &d.midnight);
        d.next_midnight_ok = wall_instant(sp, date, day_seconds, &d.next_midnight);
        if (!d.next_midnight_ok) d.next_midnight = 0;
        for (const period_shift& shift : *period_shifts[day].shifts) {
            std::time_t t = 0;
            wall_instant(sp, date, shift.start, &t);
            d.shift_starts.push_back(t);
        }
        d.built = true;
    }
    return d;
}

void stamp_of(std::time_t t, char (&out)[15])
{
    if (velor_time_t_to_ascii(t, out, sizeof out, VELOR_DATE_STAMP) != VELOR_ER_NORMAL) out[0] = '\0';
}

bool next_date(const char* date, char (&out)[9])
{
    int y = 0, m = 0, d = 0;
    if (std::sscanf(date, "%4d%2d%2d", &y, &m, &d) != 3) return false;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d + 1;
    tm.tm_hour = 12;  // noon: no daylight-saving change moves it to another date
    tm.tm_isdst = -1;
    std::time_t t = 0;
    if (velor_tm_to_time_t(&tm, &t) != VELOR_ER_NORMAL) return false;
    velor_field<VELOR_STAMP_LEN> buf;
    if (velor_time_t_to_ascii(t, buf, sizeof buf, VELOR_DATE_STAMP) != VELOR_ER_NORMAL) return false;
    std::memcpy(out, buf, 8);
    out[8] = '\0';
    return true;
}

// The counter block of a piece's type (looked up once per piece); a
// letter that is no job type is spread with the process layout.
velor_counter_block block_of(const velor_job_type* jt) { return jt ? jt->block : velor_counter_block::shift; }

bool has_flags(const velor_job_type* jt, unsigned flags) { return jt != nullptr && (jt->flags & flags) != 0; }

#if defined(__SSE2__)
// Two floats from memory as two doubles.
__m128d widen_pair(const float* v)
{
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v))));
}

// Slots k and k + 1 at once, the sum formed in double and its rounding
// error kept: each lane does the operations a slot alone would get, on the
// same types in the same order, so each slot's sum and carry are the same.
[[gnu::always_inline]] inline void add_carried_pair(float* destination, float* carry, const float* source,
                                                    const float* source_carry, std::size_t k)
{
    const __m128d exact =
        _mm_add_pd(_mm_add_pd(_mm_add_pd(widen_pair(destination + k), widen_pair(carry + k)), widen_pair(source + k)),
                   widen_pair(source_carry + k));
    const __m128 sum = _mm_cvtpd_ps(exact);
    const __m128d lost = _mm_sub_pd(exact, _mm_cvtps_pd(sum));
    // Finite: its magnitude at most the largest double (not a number fails
    // every compare); a lost part that is not finite is kept as +0.
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), lost);
    const __m128d finite = _mm_cmple_pd(magnitude, _mm_set1_pd(DBL_MAX));
    const __m128 kept = _mm_cvtpd_ps(_mm_and_pd(lost, finite));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + k), _mm_castps_si128(sum));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(carry + k), _mm_castps_si128(kept));
}
// Which pairs of slots k to k + 3 are +0 on all four sides: bit 0 for
// slots k and k + 1, bit 1 for slots k + 2 and k + 3 (+0 is the only float
// whose bits are all zero).
unsigned unused_pairs_of_quad(const float* destination, const float* carry, const float* source,
                              const float* source_carry, std::size_t k)
{
    const auto load = [k](const float* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k)); };
    const __m128i any =
        _mm_or_si128(_mm_or_si128(load(destination), load(carry)), _mm_or_si128(load(source), load(source_carry)));
    const unsigned zero_bytes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())));
    return ((zero_bytes & 0xFFu) == 0xFFu ? 1u : 0u) | ((zero_bytes >> 8) == 0xFFu ? 2u : 0u);
}
// Slots k to k + 3 when neither side carries anything there and, in each
// slot, one side's counter is +0: their sums are written and true returned
// (the carries stay +0); false, and nothing written, otherwise. Such a
// slot's exact sum is its other counter plus +0: a float holds it as the
// float sum of the two does, and the error lost is +0 (for a counter that
// is not finite the lost part is not finite, and is kept as +0 as well).
// A session's own counters and its processes' lie in different slots, so
// most quads of the merge at its end are of this kind.
bool add_single_sided_quad(float* destination, const float* carry, const float* source, const float* source_carry,
                           std::size_t k)
{
    const auto load = [k](const float* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k)); };
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = load(destination);
    const __m128i s = load(source);
    const __m128i uncarried = _mm_cmpeq_epi32(_mm_or_si128(load(carry), load(source_carry)), zero);
    const __m128i one_side = _mm_or_si128(_mm_cmpeq_epi32(d, zero), _mm_cmpeq_epi32(s, zero));
    if (_mm_movemask_epi8(_mm_and_si128(uncarried, one_side)) != 0xFFFF) return false;
    _mm_storeu_ps(destination + k, _mm_add_ps(_mm_castsi128_ps(d), _mm_castsi128_ps(s)));
    return true;
}
// add_single_sided_quad for the whole block at once: the sums of every
// slot are written and true returned when no slot carries anything and
// each has a counter on one side at most (each quad would be added so);
// false, and nothing written, otherwise. The tests of the six quads are
// gathered before one branch: a session's end merges blocks of this kind.
bool add_single_sided_block(float* destination, const float* carry, const float* source, const float* source_carry)
{
    static_assert(SELECT_PROCESS_SLOTS == 24);
    const auto load = [](const float* v, std::size_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k));
    };
    const __m128i zero = _mm_setzero_si128();
    __m128i carried = zero;
    __m128i one_side = _mm_cmpeq_epi32(zero, zero);
    for (std::size_t k = 0; k < SELECT_PROCESS_SLOTS; k += 4) {
        carried = _mm_or_si128(carried, _mm_or_si128(load(carry, k), load(source_carry, k)));
        one_side = _mm_and_si128(one_side, _mm_or_si128(_mm_cmpeq_epi32(load(destination, k), zero),
                                                        _mm_cmpeq_epi32(load(source, k), zero)));
    }
    if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(carried, zero), one_side)) != 0xFFFF) return false;
    for (std::size_t k = 0; k < SELECT_PROCESS_SLOTS; k += 4)
        _mm_storeu_ps(destination + k, _mm_add_ps(_mm_loadu_ps(destination + k), _mm_loadu_ps(source + k)));
    return true;
}
#else
void add_carried_slot(float* destination, float* carry, const float* source, const float* source_carry, std::size_t k)
{
    const double exact = static_cast<double>(destination[k]) + static_cast<double>(carry[k]) +
                         static_cast<double>(source[k]) + static_cast<double>(source_carry[k]);
    destination[k] = static_cast<float>(exact);
    const double lost = exact - static_cast<double>(destination[k]);
    carry[k] = std::isfinite(lost) ? static_cast<float>(lost) : 0.0f;
}

void add_carried_pair(float* destination, float* carry, const float* source, const float* source_carry, std::size_t k)
{
    add_carried_slot(destination, carry, source, source_carry, k);
    add_carried_slot(destination, carry, source, source_carry, k + 1);
}
// The bits of two neighbouring floats.
std::uint64_t bits_of_pair(const float* v)
{
    std::uint64_t b = 0;
    std::memcpy(&b, v, sizeof b);
    return b;
}

unsigned unused_pairs_of_quad(const float* destination, const float* carry, const float* source,
                              const float* source_carry, std::size_t k)
{
    const auto unused = [&](std::size_t at) {
        return (bits_of_pair(destination + at) | bits_of_pair(carry + at) | bits_of_pair(source + at) |
                bits_of_pair(source_carry + at)) == 0;
    };
    return (unused(k) ? 1u : 0u) | (unused(k + 2) ? 2u : 0u);
}

bool add_single_sided_quad(float* destination, const float* carry, const float* source, const float* source_carry,
                           std::size_t k)
{
    const auto bits = [](const float* v, std::size_t at) {
        std::uint32_t b = 0;
        std::memcpy(&b, v + at, sizeof b);
        return b;
    };
    for (std::size_t at = k; at < k + 4; ++at)
        if ((bits(carry, at) | bits(source_carry, at)) != 0 || (bits(destination, at) != 0 && bits(source, at) != 0))
            return false;
    for (std::size_t at = k; at < k + 4; ++at) destination[at] = destination[at] + source[at];
    return true;
}

bool add_single_sided_block(float*, const float*, const float*, const float*) { return false; }
#endif

// Process counters are added with the carries of both sides (see
// shift_node): the sum is formed in double and its rounding error kept.
void add_carried(float* destination, float* carry, const float* source, const float* source_carry)
{
    static_assert(SELECT_PROCESS_SLOTS % 4 == 0);
    if (add_single_sided_block(destination, carry, source, source_carry)) return;
    for (std::size_t k = 0; k < SELECT_PROCESS_SLOTS; k += 4) {
        if (add_single_sided_quad(destination, carry, source, source_carry, k)) continue;
        // Slots that are +0 on all four sides stay +0 with a carry of +0, as
        // the sum would leave them; most slots of a process are unused, so
        // they are looked at four at a time and passed over two at a time.
        const unsigned unused = unused_pairs_of_quad(destination, carry, source, source_carry, k);
        if (unused == 3u) continue;
        if (!(unused & 1u)) add_carried_pair(destination, carry, source, source_carry, k);
        if (!(unused & 2u)) add_carried_pair(destination, carry, source, source_carry, k + 2);
    }
}

template <typename Portion>
void add_counters(Portion& destination, const Portion& source, char job_type)
{
    float* d = destination.stats.data();
    const float* s = source.stats.data();
    const velor_job_type* jt = velor_job_type_of(job_type);
    if (!jt) return;
    switch (jt->block) {
    case velor_counter_block::shift: add_carried(d, destination.carry.data(), s, source.carry.data()); break;
    case velor_counter_block::plot: select_add_plot_statistics(s, d); break;
    case velor_counter_block::print: select_add_print_statistics(s, d); break;
    default: break;  // database pieces are merged per session, not here
    }
}

// The count slots, named one by one: a loop over a table of them costs
// more than the four stores.
template <typename Apply>
[[gnu::always_inline]] inline void each_count_slot(Apply&& apply)
{
    apply(shift_slot::image_count);
    apply(shift_slot::logins);
    apply(shift_slot::su_image_count);
    apply(shift_slot::su_count);
}

// A portion takes its fraction of the piece's time and resource counters
// v, its counts cleared.
template <typename Portion>
[[gnu::always_inline]] inline void share_portion(Portion& p, const float* v, velor_counter_block block)
{
    switch (block) {
    case velor_counter_block::qsl:
        select_mult_qsl_stats_scalar(p.stats.data(), v, p.fraction);
        p.stats[qsl_slot::qsl_logins] = 0.0f;
        break;
    case velor_counter_block::odb:
        select_mult_odb_stats_scalar(p.stats.data(), v, p.fraction);
        p.stats[odb_slot::or_logins] = 0.0f;
        break;
    default:
        select_mult_stats_scalar(p.stats.data(), v, p.fraction);
        each_count_slot([&p](int slot) { p.stats[slot] = 0.0f; });
        break;
    }
}

// The piece's counts go whole into its first portion (the one in which it
// began), and the logon count is given there.
template <typename Portion>
[[gnu::always_inline]] inline void count_in_first(Portion& f, const select_proc_info_struct& piece, bool database,
                                                  const select_run_times& times)
{
    const float* v = piece.current_stats.data();
    if (!database) each_count_slot([&f, v](int slot) { f.stats[slot] = v[slot]; });
    // A database session counts its login where it began inside the
    // window; a batch or interactive session its login or su.
    if (database) {
        f.stats[0] = std::strncmp(piece.session_start, times.since_date, 8) >= 0 ? 1.0f : 0.0f;
    } else if (piece.job_type == 'B' || piece.job_type == 'I') {
        if (piece.su_time)
            f.stats[shift_slot::su_count] = 1.0f;
        else
            f.stats[shift_slot::logins] = 1.0f;
    }
}

// Every portion takes its fraction of the piece's counters, and its first
// portion its counts.
template <typename Portion>
void share_out(std::vector<Portion>& list, std::size_t first, bool have_first, const select_proc_info_struct& piece,
               const velor_job_type* jt, const select_run_times& times)
{
    const float* v = piece.current_stats.data();
    const velor_counter_block block = block_of(jt);
    for (Portion& p : list) share_portion(p, v, block);
    if (!have_first || first >= list.size()) return;
    count_in_first(list[first], piece, has_flags(jt, VELOR_JT_DATABASE), times);
}

}  // namespace

status_code select_build_week_shifts(select_run_context& run, const std::vector<shift_record>& rows)
{
    std::array<period_shift_list, 8>& week_shifts = run.spread->week_shifts;
    for (period_shift_list& l : week_shifts) l.clear();
    run.spread->last_span = select_shift_span{};
    bool any_weekday = false;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const shift_record& r = rows[row];
        if (r.day < 0 || r.day > SELECT_HOLIDAY_LIST) continue;  // the placeholder row, or a row of no day
        period_shift s;
        s.start = std::clamp<std::int32_t>(r.start, 0, day_seconds - 1);
        s.offset = static_cast<std::int32_t>(row);
        week_shifts[static_cast<std::size_t>(r.day)].insert(week_shifts[static_cast<std::size_t>(r.day)].begin(), s);
        if (r.day < SELECT_HOLIDAY_LIST) any_weekday = true;
    }
    if (!any_weekday) return velor_report(SELECT_ER_NOSHIFTS);
    // Keep each list latest start first, whatever order the file had.
    for (period_shift_list& l : week_shifts)
        std::stable_sort(l.begin(), l.end(),
                         [](const period_shift& a, const period_shift& b) { return a.start > b.start; });

    const period_shift* last = nullptr;
    for (int day = 6; day >= 0 && !last; --day)
        if (!week_shifts[static_cast<std::size_t>(day)].empty())
            last = &week_shifts[static_cast<std::size_t>(day)].front();
    const period_shift last_shift = *last;

    // An empty weekday lies wholly in the shift in force at the end of the
    // nearest earlier weekday with shifts.
    period_shift prev = last_shift;
    for (int day = 0; day < 7; ++day) {
        period_shift_list& l = week_shifts[static_cast<std::size_t>(day)];
        if (l.empty())
            l.push_back(period_shift{0, prev.offset});
        else
            prev = l.front();
    }
    // The hours after midnight belong to the previous day's latest shift
    // until the day's own first shift begins.
    prev = last_shift;
    for (int day = 0; day < 7; ++day) {
        period_shift_list& l = week_shifts[static_cast<std::size_t>(day)];
        const period_shift first_of_day = l.front();
        if (l.back().start != 0) l.push_back(period_shift{0, prev.offset});
        prev = first_of_day;
    }
    if (run.debug.shifts) {
        select_debug_print(select_flush::none, "********************* Week_Shifts Table *************\n");
        for (int day = 0; day < 8; ++day) {
            select_debug_print(select_flush::none, "Day: %d\n", day);
            for (const period_shift& s : week_shifts[static_cast<std::size_t>(day)]) print_shift_line(s);
        }
        select_debug_print(select_flush::after, "********************* Week_Shifts Table *************\n");
    }
    return SELECT_ER_NORMAL;
}

status_code select_build_period_shifts(select_run_context& run, const std::vector<holiday_record>& holidays)
{
    const select_run_times& times = run.times;
    std::array<period_shift_list, 8>& week_shifts = run.spread->week_shifts;
    std::vector<period_day>& period_shifts = run.spread->period_shifts;
    period_shifts.clear();
    run.spread->known_instants.clear();
    run.spread->window_day_instants.clear();
    run.spread->last_span = select_shift_span{};
    velor_field<VELOR_DATE_LEN> last_date = {};
    std::memcpy(last_date, times.before_stamp, 8);
    period_day day;
    std::memcpy(day.date, times.since_stamp, 8);
    day.date[8] = '\0';
    // One entry per calendar date from the window's first to its last.
    while (std::strcmp(day.date, last_date) <= 0) {
        period_shifts.push_back(day);
        if (!next_date(day.date, day.date)) return velor_report(SELECT_ER_INVALIDDATE, day.date);
        if (period_shifts.size() > 100000) break;  // a window of some centuries: nothing sensible lies beyond
    }
    period_shift_list& holiday_list = week_shifts[SELECT_HOLIDAY_LIST];
    if (!holiday_list.empty()) {
        for (const holiday_record& h : holidays) {
            if (h.deleted == 1) continue;
            for (period_day& p : period_shifts)
                if (std::strncmp(p.date, h.date, 8) == 0) {
                    p.shifts = &holiday_list;
                    select_debug(run.debug.shifts, select_flush::none, "%s is a holiday within the period\n", p.date);
                }
        }
    }
    int weekday = velor_get_day_of_week(times.since_stamp);
    for (period_day& p : period_shifts) {
        if (!p.shifts) {
            p.shifts = &week_shifts[static_cast<std::size_t>(weekday)];
        } else if (p.shifts == &holiday_list && holiday_list.back().start != 0) {
            const int previous = weekday == 0 ? 6 : weekday - 1;
            holiday_list.push_back(period_shift{0, week_shifts[static_cast<std::size_t>(previous)].front().offset});
        }
        weekday = weekday == 6 ? 0 : weekday + 1;
    }
    if (run.debug.shifts) {
        select_debug_print(select_flush::none, "********************* Final Period_Shifts Table *************\n");
        for (const period_day& p : period_shifts) {
            select_debug_print(select_flush::none, "Date: %s\n", p.date);
            for (const period_shift& s : *p.shifts) {
                select_debug_print(select_flush::after, "new_shift is NOT null ...\n");
                print_shift_line(s);
            }
        }
        select_debug_print(select_flush::after, "********************* Final Period_Shifts Table *************\n");
    }
    return SELECT_ER_NORMAL;
}

status_code init_period_shifts(select_run_context& run)
{
    const select_run_times& times = run.times;
    int fd = -1;
    status_code st = velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_SHIFT);
    if (st != VELOR_ER_NORMAL) return st;
    std::vector<shift_record> rows;
    for (;;) {
        shift_record r{};
        st = velor_read_shift(fd, &r);
        if (st == VELOR_ER_EOF) break;
        if (st != VELOR_ER_NORMAL) {
            velor_type_syserr_message(SELECT_ER_READERR, "A_shift.sys");
            ::close(fd);
            return SELECT_ER_READERR;
        }
        rows.push_back(r);
    }
    ::close(fd);
    st = select_build_week_shifts(run, rows);
    if (st != SELECT_ER_NORMAL) return st;

    std::vector<holiday_record> holidays;
    {
        velor_io::quiet_open quiet;
        st = velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_HOLIDAY);
    }
    if (st == VELOR_ER_NORMAL) {
        velor_field<VELOR_DATE_LEN> first = {};
        velor_field<VELOR_DATE_LEN> last = {};
        std::memcpy(first, times.since_stamp, 8);
        std::memcpy(last, times.before_stamp, 8);
        for (;;) {
            holiday_record h{};
            st = velor_read_holiday(fd, &h);
            if (st == VELOR_ER_EOF) break;
            if (st != VELOR_ER_NORMAL) {
                velor_type_syserr_message(SELECT_ER_READERR, "A_holiday.sys");
                ::close(fd);
                return SELECT_ER_READERR;
            }
            if (std::strncmp(h.date, first, 8) >= 0 && std::strncmp(h.date, last, 8) <= 0) holidays.push_back(h);
        }
        ::close(fd);
    }
    return select_build_period_shifts(run, holidays);
}

namespace {

// A new node is a copy of this one: a copy of its size is made with plain
// moves, where clearing the node in place would start a string store for
// every node a piece makes.
constexpr shift_node blank_node{};

// add_shift for a list that holds nodes already: the row's node is found
// or inserted in row order. (Out of line: most pieces lie in one shift.)
[[gnu::noinline]] void put_shift_among(bool logon, bool* counted, std::size_t* first, shift_list* list, float fraction,
                                       std::int32_t row)
{
    std::size_t i = 0;
    while (i < list->size() && (*list)[i].offset < row) ++i;
    if (i == list->size() || (*list)[i].offset != row) {
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(i), blank_node)->offset = row;
        if (*counted && *first >= i) ++*first;
    }
    (*list)[i].fraction += fraction;
    if (logon && !*counted) {
        *first = i;
        *counted = true;
    }
}

// add_shift, in line in the spreading: a piece's first portion goes into
// an empty list, which needs no search.
[[gnu::always_inline]] inline void put_shift(bool logon, bool* counted, std::size_t* first, shift_list* list,
                                             float fraction, std::int32_t row)
{
    if (!list->empty()) {
        put_shift_among(logon, counted, first, list, fraction, row);
        return;
    }
    shift_node& n = list->emplace_back(blank_node);
    n.offset = row;
    n.fraction += fraction;
    if (*counted) ++*first;
    if (logon && !*counted) {
        *first = 0;
        *counted = true;
    }
}

}  // namespace

void add_shift(bool logon, bool* counted, std::size_t* first, shift_list* list, float fraction, std::int32_t row)
{
    put_shift(logon, counted, first, list, fraction, row);
}

void add_audit_shift(bool logon, bool* counted, std::size_t* first, audit_shift_list* list, float fraction,
                     std::int32_t row, const char* portion_start, const char* portion_end, const char* shift_start,
                     const char* shift_end)
{
    select_audit_portion p;
    p.fraction = fraction;
    p.offset = row;
    std::snprintf(p.portion_start, sizeof p.portion_start, "%s", portion_start);
    std::snprintf(p.portion_end, sizeof p.portion_end, "%s", portion_end);
    std::snprintf(p.shift_start, sizeof p.shift_start, "%s", shift_start);
    std::snprintf(p.shift_end, sizeof p.shift_end, "%s", shift_end);
    std::size_t i = 0;
    while (i < list->size() && std::strcmp((*list)[i].shift_start, p.shift_start) < 0) ++i;
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(i), p);
    if (*counted && *first >= i) ++*first;
    if (logon && !*counted) {
        *first = i;
        *counted = true;
    }
}

namespace {

// One piece on its way over the shift table: its instants and length, and
// where its lists stand (whether its first portion is found, and which).
struct spread_walk {
    shift_list* shifts;
    audit_shift_list* audit_shifts;
    bool audit;
    bool trace;
    std::time_t start_t = 0;
    std::time_t end_t = 0;
    std::int64_t total = 0;
    bool logon = false;
    bool counted = false;
    bool audit_counted = false;
    std::size_t first = 0;
    std::size_t audit_first = 0;

    float fraction_of(std::int64_t seconds) const
    {
        return total == 0 ? 1.0f : static_cast<float>(seconds) / static_cast<float>(total);
    }
};

// A piece that ends before it starts is reported, and made to end where it
// began: it has nothing to spread.
void refuse_end_before_start(select_proc_info_struct* piece)
{
    velor_type_error_message(SELECT_ER_OFFBEFON, piece->end_time, piece->start_time);
    select_debug_print(select_flush::after, "    for %s on %s type %c from %s to %s ...\n", piece->username,
                       piece->terminal, piece->job_type, piece->start_time, piece->end_time);
    std::memcpy(piece->end_time, piece->start_time, sizeof piece->end_time);
}

// A print job is one portion, wholly in its first shift.
[[gnu::always_inline]] inline void spread_print_job(const select_proc_info_struct& piece, bool audit,
                                                    shift_list* shifts, audit_shift_list* audit_shifts)
{
    shift_node n = select_new_shift(piece.job_type);
    select_copy_print_statistics(n.stats.data(), piece.current_stats.data());
    n.fraction = 1.0f;
    shifts->push_back(n);
    if (audit) {
        select_audit_portion p = select_new_audit_shift(piece.job_type);
        p.fraction = 1.0f;
        select_copy_print_statistics(p.stats.data(), piece.current_stats.data());
        audit_shifts->push_back(p);
    }
}

// The piece's two instants and its length, in w. Each stamp is read once:
// its instant for the lengths; its time of day for the shift table is in
// its digits (a checked stamp). Instants answered from steady hours are the
// stamps' alone: the caller's, or the start's for an end of the same text,
// stand for the conversions that would give them again.
[[gnu::always_inline]] inline status_code read_piece_instants(const select_proc_info_struct& piece, int order,
                                                              const select_stamp_pair* known, spread_walk& w)
{
    status_code st = VELOR_ER_NORMAL;
    if (known != nullptr && known->holds(piece.start_time, piece.end_time)) {
        w.start_t = known->first;
        w.end_t = known->second;
    } else {
        bool steady = false;
        st = velor_stamp_field_to_tt(piece.start_time, &w.start_t, &steady);
        if (st == VELOR_ER_NORMAL) {
            if (order == 0 && steady)
                w.end_t = w.start_t;  // a steady stamp's text is its 15 bytes
            else
                st = velor_stamp_field_to_tt(piece.end_time, &w.end_t);
        }
    }
    if (st != VELOR_ER_NORMAL) return velor_report(st);
    // Real elapsed seconds: on a daylight-saving change day the portions
    // still add up to the piece's length.
    w.total = order != 0 ? w.end_t - w.start_t : 0;
    return VELOR_ER_NORMAL;
}

// The table's days of the piece's start and end (the table's size for a
// date it does not hold). Both stamps converted, so their first eight
// characters are digits, as every date of the table is: the dates compare
// as eight bytes.
[[gnu::always_inline]] inline void find_piece_days(const std::vector<period_day>& period_shifts,
                                                   const select_proc_info_struct& piece, std::size_t* on_day,
                                                   std::size_t* off_day)
{
    *on_day = period_shifts.size();
    for (std::size_t i = 0; i < period_shifts.size(); ++i)
        if (std::memcmp(period_shifts[i].date, piece.start_time, 8) == 0) {
            *on_day = i;
            break;
        }
    *off_day = period_shifts.size();
    for (std::size_t i = *on_day; i < period_shifts.size(); ++i)
        if (std::memcmp(period_shifts[i].date, piece.end_time, 8) == 0) {
            *off_day = i;
            break;
        }
}

// The audit list's entry for a portion: its bounds and its shift's, as
// stamps (a shift that begins where the portion does shares its stamp).
void audit_portion(spread_walk& w, float fraction, std::int32_t row, std::time_t portion_start_t,
                   std::time_t portion_end_t, std::time_t shift_start_t, std::time_t shift_end_t)
{
    velor_field<VELOR_STAMP_LEN> ps, pe, ss, se;
    stamp_of(portion_start_t, ps);
    stamp_of(portion_end_t, pe);
    if (shift_start_t == portion_start_t)
        std::memcpy(ss, ps, sizeof ss);
    else
        stamp_of(shift_start_t, ss);
    stamp_of(shift_end_t, se);
    add_audit_shift(w.logon, &w.audit_counted, &w.audit_first, w.audit_shifts, fraction, row, ps, pe, ss, se);
}

// The piece's portions within one day of the table: the day's shifts are
// walked from the last back, each taking the part of the piece after its
// start, until the one in which the piece's part of the day begins.
[[gnu::always_inline]] inline status_code spread_over_day(select_spread_state& sp, std::size_t d, std::size_t on_day,
                                                          std::size_t off_day, std::int32_t on_time,
                                                          std::int32_t off_time, spread_walk& w)
{
    const std::vector<period_day>& period_shifts = sp.period_shifts;
    const char* date = period_shifts[d].date;
    const std::int32_t from = d == on_day ? on_time : 0;
    std::int32_t to = d == off_day ? off_time : day_seconds;
    std::int32_t shift_end = day_seconds;
    const select_day_instants& instants = instants_of(sp, d);
    std::time_t lo = w.start_t;
    std::time_t hi = w.end_t;
    if ((d != on_day && !instants.midnight_ok) || (d != off_day && !instants.next_midnight_ok))
        return velor_report(SELECT_ER_INVALIDDATE, date);
    if (d != on_day) lo = instants.midnight;
    if (d != off_day) hi = instants.next_midnight;
    hi = std::max(hi, lo);
    std::time_t shift_end_t = instants.next_midnight;
    const std::time_t* shift_start_of = instants.shift_starts.data();
    for (const period_shift& s : *period_shifts[d].shifts) {
        if (w.trace) print_spread_step(from, to, s, shift_end);
        const std::time_t shift_start_t = *shift_start_of++;
        if (from >= s.start) {
            const float fraction = w.fraction_of(hi - lo);
            w.logon = true;
            if (w.audit) audit_portion(w, fraction, s.offset, lo, hi, shift_start_t, shift_end_t);
            put_shift(w.logon, &w.counted, &w.first, w.shifts, fraction, s.offset);
            break;
        }
        if (to > s.start) {
            const std::time_t b = std::clamp(shift_start_t, lo, hi);
            const float fraction = w.fraction_of(hi - b);
            if (w.audit) audit_portion(w, fraction, s.offset, b, hi, b, shift_end_t);
            put_shift(w.logon, &w.counted, &w.first, w.shifts, fraction, s.offset);
            to = s.start;
            hi = b;
        }
        shift_end = s.start;
        shift_end_t = shift_start_t;
    }
    return SELECT_ER_NORMAL;
}

// The first eight characters of a stamp or date, as one word.
std::uint64_t date_word(const char* text)
{
    std::uint64_t w = 0;
    std::memcpy(&w, text, sizeof w);
    return w;
}

// The span of the day's shift in force at a second of the day: the walk
// over the day's shifts ends its piece's part of the day in the first
// shift (latest first) that begins by then.
select_shift_span span_at(const period_day& day, std::int32_t second)
{
    std::int32_t until = INT32_MAX;
    for (const period_shift& s : *day.shifts) {
        if (second >= s.start) return select_shift_span{true, date_word(day.date), s.start, until, s.offset};
        until = s.start;
    }
    return select_shift_span{};
}

// Whether the piece (its times of day on_time and off_time) lies in the
// span: both its stamps of the span's date, its start in the span and its
// end by the span's end. No later shift then begins after its start and
// before its end, and the walk would give it the span's row alone.
[[gnu::always_inline]] inline bool lies_in_span(const select_shift_span& span, const select_proc_info_struct& piece,
                                                std::int32_t on_time, std::int32_t off_time)
{
    return span.held && date_word(piece.start_time) == span.date && date_word(piece.end_time) == span.date &&
           on_time >= span.from && on_time < span.until && off_time <= span.until;
}

// The piece's portions as the walk over the shift table gives them, its
// instants and times of day read: the days it spans are found and walked,
// and the shift a piece of one day began in is kept for the next piece.
// (Out of line: most pieces lie in the shift the last one was found in,
// and the spreading of those then needs no frame for the walk.)
[[gnu::noinline]] status_code walk_piece(select_run_context& run, select_proc_info_struct* piece,
                                         const velor_job_type* jt, std::int32_t on_time, std::int32_t off_time,
                                         spread_walk& w)
{
    select_spread_state& sp = *run.spread;
    std::size_t on_day = 0;
    std::size_t off_day = 0;
    find_piece_days(sp.period_shifts, *piece, &on_day, &off_day);
    select_debug(run.debug.shifts, select_flush::none,
                 "logon  = %s  on_day  = %d  on_date  = %.8s  on_time  = %d\n"
                 "logoff = %s  off_day = %d  off_date = %.8s  off_time = %d\n",
                 piece->start_time, static_cast<int>(on_day), piece->start_time, on_time, piece->end_time,
                 static_cast<int>(off_day), piece->end_time, off_time);
    if (on_day >= sp.period_shifts.size() || off_day >= sp.period_shifts.size())
        return SELECT_ER_NORMAL;  // not in the window's days: nothing to spread

    for (std::size_t d = on_day; d <= off_day; ++d) {
        const status_code st = spread_over_day(sp, d, on_day, off_day, on_time, off_time, w);
        if (st != SELECT_ER_NORMAL) return st;
    }
    if (on_day == off_day) sp.last_span = span_at(sp.period_shifts[on_day], on_time);
    share_out(*w.shifts, w.first, w.counted, *piece, jt, run.times);
    if (w.audit) share_out(*w.audit_shifts, w.audit_first, w.audit_counted, *piece, jt, run.times);
    select_debug(run.debug.shifts, select_flush::after, "All done spread_shifts ...\n");
    return SELECT_ER_NORMAL;
}

}  // namespace

status_code select_spread_shifts(select_run_context& run, select_proc_info_struct* piece, shift_list* shifts,
                                 audit_shift_list* audit_shifts, const select_stamp_pair* known, bool whole_stamps)
{
    const select_run_flags& flags = run.flags;
    select_spread_state& sp = *run.spread;
    select_debug(run.debug.shifts, select_flush::none, "spread_shifts: for %s on %s type %c from %s to %s ...\n",
                 piece->username, piece->terminal, piece->job_type, piece->start_time, piece->end_time);
    shifts->clear();
    if (flags.audit) audit_shifts->clear();

    const int order = select_stamp_order(piece->start_time, piece->end_time, whole_stamps);
    if (order > 0) {
        refuse_end_before_start(piece);
        return SELECT_ER_NORMAL;
    }
    const velor_job_type* jt = velor_job_type_of(piece->job_type);
    if (has_flags(jt, VELOR_JT_PRINT)) {
        spread_print_job(*piece, flags.audit, shifts, audit_shifts);
        return SELECT_ER_NORMAL;
    }

    spread_walk w{shifts, audit_shifts, flags.audit != 0, run.debug.shifts != 0};
    status_code st = read_piece_instants(*piece, order, known, w);
    if (st != VELOR_ER_NORMAL) return st;

    if (!sp.period_shifts_setup) {
        st = init_period_shifts(run);
        if (st != SELECT_ER_NORMAL) return st;
        sp.period_shifts_setup = 1;
    }

    std::int32_t on_time = 0;
    std::int32_t off_time = 0;
    select_seconds_of_stamps(piece->start_time, piece->end_time, &on_time, &off_time);
    // A piece in the shift the last piece of one day was found in is its
    // one portion, as the walk would find it (most pieces are short and
    // follow one another in time). The audit and the trace take the walk.
    if (w.audit || w.trace || !lies_in_span(sp.last_span, *piece, on_time, off_time))
        return walk_piece(run, piece, jt, on_time, off_time, w);
    // put_shift and share_out of the one portion, in an empty list.
    shifts->push_back(blank_node);
    shift_node& n = shifts->back();
    n.offset = sp.last_span.row;
    n.fraction += w.fraction_of(std::max(w.end_t, w.start_t) - w.start_t);
    share_portion(n, piece->current_stats.data(), block_of(jt));
    count_in_first(n, *piece, has_flags(jt, VELOR_JT_DATABASE), run.times);
    return SELECT_ER_NORMAL;
}

select_spread_lists& select_spare_lists(select_run_context& run)
{
    select_spread_lists& spare = run.spread->spare;
    spare.shifts.clear();
    spare.audit.clear();
    return spare;
}

shift_node select_new_shift(char) { return shift_node{}; }

select_audit_portion select_new_audit_shift(char) { return select_audit_portion{}; }

void select_add_shifts(shift_list* destination, const shift_list& source, char job_type)
{
    // One node into a list of none or of one node of its row, as most
    // merges are (a piece in one shift): no search and no insertion.
    if (source.size() == 1 && destination->size() <= 1) {
        const shift_node& s = source.front();
        if (destination->empty()) {
            destination->push_back(s);
            return;
        }
        if (destination->front().offset == s.offset) {
            add_counters(destination->front(), s, job_type);
            return;
        }
    }
    for (const shift_node& s : source) {
        auto it = std::lower_bound(destination->begin(), destination->end(), s.offset,
                                   [](const shift_node& n, std::int32_t row) { return n.offset < row; });
        if (it == destination->end() || it->offset != s.offset)
            destination->insert(it, s);
        else
            add_counters(*it, s, job_type);
    }
}

void select_add_audit_shifts(audit_shift_list* destination, const audit_shift_list& source, char job_type)
{
    for (const select_audit_portion& s : source) {
        auto it = std::lower_bound(destination->begin(), destination->end(), s,
                                   [](const select_audit_portion& n, const select_audit_portion& v) {
                                       return std::strcmp(n.shift_start, v.shift_start) < 0;
                                   });
        if (it == destination->end() || std::strcmp(it->shift_start, s.shift_start) != 0)
            destination->insert(it, s);
        else
            add_counters(*it, s, job_type);
    }
}
