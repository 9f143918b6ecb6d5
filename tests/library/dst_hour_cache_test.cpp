// The hour cache of the local-time conversions gives what mktime and
// localtime give, second by second, on the days the UTC offset changes:
// whole hours (Berlin), half-hour offsets (St John's), a half-hour change
// (Lord Howe), and UTC, instants to stamps included (as the converters
// write them); the repeated hour of a change back is resolved as the
// uncached conversions resolve it, whatever came before it. Stamps met
// again are answered from the recent ones and still agree, and so do
// stamps and instants of a whole year met in random order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>
#include "support.h"
#include "velor/timestamp.h"

namespace {

struct zone_days {
    const char* zone;
    std::vector<const char*> days;  // yyyymmdd: the day before and after are checked too
};

const zone_days zones[] = {
    {"UTC", {"20050327", "20051231"}},
    {"Europe/Berlin", {"20050327", "20051030"}},
    {"America/St_Johns", {"20050403", "20051030"}},
    {"Australia/Lord_Howe", {"20050327", "20051030"}},
    {"Europe/London", {"20050327", "20051030"}},
    {"America/New_York", {"20050403", "20051030"}},
};

bool same_tm(const std::tm& a, const std::tm& b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec && a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday &&
           a.tm_isdst == b.tm_isdst && a.tm_gmtoff == b.tm_gmtoff &&
           std::strcmp(a.tm_zone ? a.tm_zone : "", b.tm_zone ? b.tm_zone : "") == 0;
}

// Every wall-clock second of three days from the day before, as stamps, in
// the order given; then the same stamps with each hour's seconds taken
// backwards, so that the ambiguous hour is met after both neighbours.
std::vector<std::string> stamps_around(const char* day)
{
    std::tm tm{};
    std::sscanf(day, "%4d%2d%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_mday -= 1;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    std::vector<std::string> out;
    char buf[32];
    for (int d = 0; d < 3; ++d) {
        std::tm date = tm;
        date.tm_mday += d;
        std::time_t noon = std::mktime(&date);
        std::tm at{};
        localtime_r(&noon, &at);
        for (int second = 0; second < 86400; second += 7) {
            std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", at.tm_year + 1900, at.tm_mon + 1, at.tm_mday,
                          second / 3600, second / 60 % 60, second % 60);
            out.push_back(buf);
        }
    }
    const std::size_t forward = out.size();
    for (std::size_t i = forward; i-- > 0;) out.push_back(out[i]);
    return out;
}

std::string plain_stamp(const std::tm& tm)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    return buf;
}

// The stamps converted plainly, then again through the caches (every
// field_every'th as a whole field, as the record loop converts it), each
// with the texts texts_of makes of it and its time: 0 when every time and
// text agrees, else the step that failed (2 plain, 3 cached, 4 a
// difference, told on standard error). The plain times are left in
// *plain_times, and the caches on.
template <typename Texts>
int stamps_agree_through_cache(const char* zone, const std::vector<std::string>& stamps, std::size_t field_every,
                               const Texts& texts_of, std::vector<std::time_t>* plain_times)
{
    std::vector<std::string> plain_texts;
    for (const std::string& s : stamps) {
        std::time_t t = 0;
        if (velor_ascii_to_tt(s.c_str(), VELOR_DATE_STAMP, &t) != VELOR_ER_NORMAL) return 2;
        plain_times->push_back(t);
        plain_texts.push_back(texts_of(s, t));
    }
    velor_use_hour_cache(true);
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        std::time_t t = 0;
        julian_date field = {};
        std::memcpy(field, stamps[i].c_str(), VELOR_STAMP_LEN);
        const status_code st = i % field_every == 0 ? velor_stamp_field_to_tt(field, &t)
                                                    : velor_ascii_to_tt(stamps[i].c_str(), VELOR_DATE_STAMP, &t);
        if (st != VELOR_ER_NORMAL) return 3;
        const std::string text = texts_of(stamps[i], t);
        if (t != (*plain_times)[i] || text != plain_texts[i]) {
            std::fprintf(stderr, "%s: stamp %s gives %lld \"%s\", plain %lld \"%s\"\n", zone, stamps[i].c_str(),
                         static_cast<long long>(t), text.c_str(), static_cast<long long>((*plain_times)[i]),
                         plain_texts[i].c_str());
            return 4;
        }
    }
    return 0;
}

// Runs the conversions once plain and once through the cache, in a child
// with the zone set; the first difference is the child's message.
int compare_in_zone(void* arg)
{
    const zone_days& z = *static_cast<const zone_days*>(arg);
    setenv("TZ", z.zone, 1);
    tzset();
    for (const char* day : z.days) {
        const std::vector<std::string> stamps = stamps_around(day);
        // Each stamp's instant, its long and weekday forms, its long form as
        // the record loop makes it (later, from the stamp's own fields, when
        // the check says so), and the stamp of its instant (a time of a gap
        // comes back as another stamp).
        const auto texts_of = [](const std::string& s, std::time_t t) {
            char text[VELOR_DATE_BUFSIZE];
            std::string all;
            velor_ascii_to_ascii(s.c_str(), VELOR_DATE_STAMP, text, sizeof text, VELOR_DATE_ASCTIME);
            all += text;
            bool own_fields = false;
            std::memset(text, 0, sizeof text);
            velor_check_stamp_long_form(s.c_str(), text, sizeof text, &own_fields);
            if (own_fields) velor_stamp_long_form(s.c_str(), text, sizeof text);
            all += std::string("|") + text;
            velor_ascii_to_ascii(s.c_str(), VELOR_DATE_STAMP, text, sizeof text, VELOR_DATE_WEEKDAY);
            all += std::string("|") + text;
            velor_time_t_to_ascii(t, text, sizeof text, VELOR_DATE_STAMP);
            return all + "|" + text;
        };
        std::vector<std::time_t> plain_times;
        if (const int failed = stamps_agree_through_cache(z.zone, stamps, 3, texts_of, &plain_times)) return failed;
        // Instants to broken-down times and stamps, every second of the days.
        for (std::time_t t = plain_times.front() - 7200; t < plain_times.front() + 3 * 86400 + 7200; ++t) {
            std::tm cached{};
            std::tm plain{};
            localtime_r(&t, &plain);
            if (velor_time_t_to_tm(t, &cached) != VELOR_ER_NORMAL || !same_tm(cached, plain)) {
                std::fprintf(stderr, "%s: time %lld differs\n", z.zone, static_cast<long long>(t));
                return 5;
            }
            if (velor_julian_date(t) != plain_stamp(plain)) {
                std::fprintf(stderr, "%s: stamp of %lld differs\n", z.zone, static_cast<long long>(t));
                return 6;
            }
        }
        // Stamps of times that jump back and forth across the days.
        const std::time_t first = plain_times.front();
        for (const std::time_t t : {first + 3 * 86400, first - 1, first + 86400 + 3599, first + 200 * 86400,
                                    std::time_t{0}, first + 86400 + 5400, first + 86400 - 7}) {
            std::tm plain{};
            localtime_r(&t, &plain);
            if (velor_julian_date(t) != plain_stamp(plain)) {
                std::fprintf(stderr, "%s: stamp of %lld differs after a jump\n", z.zone, static_cast<long long>(t));
                return 7;
            }
        }
        velor_use_hour_cache(false);
    }
    return 0;
}

TEST(HourCache, GivesThePlainConversionsOnOffsetChangeDays)
{
    for (const zone_days& z : zones) {
        const vt::run_result r = vt::in_child(compare_in_zone, const_cast<zone_days*>(&z));
        EXPECT_EQ(r.status, 0) << z.zone << ": " << r.err;
    }
}

// Times mktime normalises, and times before 1970, still go to mktime; an
// ambiguous time is resolved as it would be had every conversion gone to
// mktime.
int out_of_range_in_zone(void*)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // The repeated 02:30 of 30 October after a time on each side of the
    // change and then a cached time on the other side.
    const char* stamps[] = {"20050327023000", "20050230120000", "20050301250000", "20050301126161",
                            "19691231230000", "20051030013000", "20051031120000", "20051030023000",
                            "20051030033000", "20051029120000", "20051030023000"};
    std::vector<std::time_t> plain;
    for (const char* s : stamps) {
        std::time_t t = 0;
        velor_ascii_to_tt(s, VELOR_DATE_STAMP, &t);
        plain.push_back(t);
    }
    velor_use_hour_cache(true);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        std::time_t t = 0;
        velor_ascii_to_tt(stamps[i], VELOR_DATE_STAMP, &t);
        if (t != plain[i]) {
            std::fprintf(stderr, "stamp %s gives %lld, plain %lld\n", stamps[i], static_cast<long long>(t),
                         static_cast<long long>(plain[i]));
            return 1;
        }
    }
    return 0;
}

// Every text of one changed character (any byte but NUL at any place of a
// stamp) converts through the cache as it does without it: refused unless
// it is a stamp, and then to the same instant, met first or again.
int one_changed_character_in_zone(void*)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < 14; ++at) {
        for (int byte = 1; byte < 256; ++byte) {
            std::string text = "20050301120000";
            text[at] = static_cast<char>(byte);
            texts.push_back(text);
        }
    }
    std::vector<std::pair<status_code, std::time_t>> plain;
    for (const std::string& text : texts) {
        std::time_t t = -1;
        const status_code st = velor_ascii_to_tt(text.c_str(), VELOR_DATE_STAMP, &t);
        plain.emplace_back(st, t);
    }
    velor_use_hour_cache(true);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // The last round converts each text as a field.
            std::time_t t = -1;
            julian_date field = {};
            std::memcpy(field, texts[i].c_str(), VELOR_STAMP_LEN);
            const status_code st = round == 2 ? velor_stamp_field_to_tt(field, &t)
                                              : velor_ascii_to_tt(texts[i].c_str(), VELOR_DATE_STAMP, &t);
            if (st != plain[i].first || t != plain[i].second) {
                std::fprintf(stderr, "text %s gives %u %lld, plain %u %lld\n", texts[i].c_str(), st,
                             static_cast<long long>(t), plain[i].first, static_cast<long long>(plain[i].second));
                return 1;
            }
        }
    }
    return 0;
}

// A stamp field converted whole gives what its text gives, whatever the
// field holds: shorter texts with other bytes after their end, no end at
// all, an empty field (the recent stamps start empty), and stamps met again.
int fields_in_zone(void*)
{
    setenv("TZ", "Europe/London", 1);
    tzset();
    const auto field_of = [](const char* bytes, std::size_t n) {
        std::array<char, VELOR_STAMP_LEN + 1> f{};
        std::memcpy(f.data(), bytes, n);
        return f;
    };
    std::vector<std::array<char, VELOR_STAMP_LEN + 1>> fields = {
        field_of("", 0),
        field_of("\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0", 15),
        field_of("20050301120000", 15),
        field_of("200503011200005", 15),
        field_of("2005030112000\0"
                 "9",
                 15),
        field_of("20050301\0"
                 "120000",
                 15),
        field_of("\0\0\0\0\0\0\0\0"
                 "120000",
                 15),
        field_of("2005030112000", 14),
        field_of("20051030013000", 15),
        field_of("20050327013000", 15),
        field_of("20050231120000", 15),
        field_of("19691231230000", 15),
        field_of("99991231235959", 15),
        field_of("20051301000000", 15),
    };
    std::vector<std::pair<status_code, std::time_t>> plain;
    for (const auto& f : fields) {
        std::time_t t = -1;
        const status_code st = velor_ascii_to_tt(f.data(), VELOR_DATE_STAMP, &t);
        plain.emplace_back(st, t);
    }
    velor_use_hour_cache(true);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::time_t t = -1;
            const status_code st = velor_stamp_field_to_tt(*reinterpret_cast<const julian_date*>(fields[i].data()), &t);
            if (st != plain[i].first || t != plain[i].second) {
                std::fprintf(stderr, "field %zu gives %u %lld, plain %u %lld\n", i, st, static_cast<long long>(t),
                             plain[i].first, static_cast<long long>(plain[i].second));
                return 1;
            }
        }
    }
    return 0;
}

// Stamps of a whole year in a seeded random order: far more days than the
// cache keeps at once, each met again and again, and every 13th second of
// the zone's two change days (the skipped hour and the repeated one), each
// converted as a field or as a text, then its long form and the stamp of
// its instant; then instants of the year in random order to broken-down
// times and stamps. Each gives what the plain conversions give in the same
// order.
int shuffled_year_in_zone(void* arg)
{
    const zone_days& z = *static_cast<const zone_days*>(arg);
    setenv("TZ", z.zone, 1);
    tzset();
    std::mt19937 rng(20050101);
    std::vector<std::string> stamps;
    char buf[32];
    const auto stamp_at = [&buf](const std::tm& day, int second) {
        std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday,
                      second / 3600, second / 60 % 60, second % 60);
        return std::string(buf);
    };
    std::vector<std::time_t> instants;
    for (int d = 0; d < 365; ++d) {
        std::tm day{};
        day.tm_year = 105;
        day.tm_mday = 1 + d;
        day.tm_hour = 12;
        day.tm_isdst = -1;
        const std::time_t noon = std::mktime(&day);
        for (int i = 0; i < 40; ++i) {
            stamps.push_back(stamp_at(day, static_cast<int>(rng() % 86400)));
            instants.push_back(noon - 43200 + static_cast<std::time_t>(rng() % 86400));
        }
    }
    for (const char* change : z.days) {
        std::tm day{};
        std::sscanf(change, "%4d%2d%2d", &day.tm_year, &day.tm_mon, &day.tm_mday);
        day.tm_year -= 1900;
        day.tm_mon -= 1;
        day.tm_hour = 12;
        day.tm_isdst = -1;
        const std::time_t noon = std::mktime(&day);
        for (int second = 0; second < 86400; second += 13) {
            stamps.push_back(stamp_at(day, second));
            instants.push_back(noon - 43200 + second);
        }
    }
    std::shuffle(stamps.begin(), stamps.end(), rng);
    std::shuffle(instants.begin(), instants.end(), rng);
    const auto texts_of = [](const std::string& s, std::time_t t) {
        char text[VELOR_DATE_BUFSIZE] = {};
        bool own_fields = false;
        velor_check_stamp_long_form(s.c_str(), text, sizeof text, &own_fields);
        if (own_fields) velor_stamp_long_form(s.c_str(), text, sizeof text);
        std::string all = text;
        velor_time_t_to_ascii(t, text, sizeof text, VELOR_DATE_STAMP);
        return all + "|" + text;
    };
    std::vector<std::time_t> plain_times;
    if (const int failed = stamps_agree_through_cache(z.zone, stamps, 2, texts_of, &plain_times)) return failed;
    for (const std::time_t t : instants) {
        std::tm cached{};
        std::tm plain{};
        localtime_r(&t, &plain);
        char text[VELOR_DATE_BUFSIZE] = {};
        velor_time_t_to_ascii(t, text, sizeof text, VELOR_DATE_STAMP);
        if (velor_time_t_to_tm(t, &cached) != VELOR_ER_NORMAL || !same_tm(cached, plain) ||
            plain_stamp(plain) != text || plain_stamp(plain) != velor_julian_date(t)) {
            std::fprintf(stderr, "%s: time %lld gives %s, plain %s\n", z.zone, static_cast<long long>(t), text,
                         plain_stamp(plain).c_str());
            return 5;
        }
    }
    velor_use_hour_cache(false);
    return 0;
}

TEST(HourCache, AYearInRandomOrderAsThePlainConversions)
{
    for (const zone_days& z : zones) {
        const vt::run_result r = vt::in_child(shuffled_year_in_zone, const_cast<zone_days*>(&z));
        EXPECT_EQ(r.status, 0) << z.zone << ": " << r.err;
    }
}

// Pairs of stamps of the change days (the repeated hour met forwards and
// backwards) converted again after themselves only when either was not a
// steady answer, then a third stamp: every instant, the later conversions'
// included, is the one that converting each pair again always gives. A
// steady answer is the plain conversion's.
int steady_repeats_in_zone(void* arg)
{
    const zone_days& z = *static_cast<const zone_days*>(arg);
    setenv("TZ", z.zone, 1);
    tzset();
    std::vector<std::string> stamps;
    for (const char* day : z.days) {
        const std::vector<std::string> around = stamps_around(day);
        stamps.insert(stamps.end(), around.begin(), around.end());
    }
    std::vector<std::time_t> plain;
    for (const std::string& s : stamps) {
        std::time_t t = 0;
        if (velor_ascii_to_tt(s.c_str(), VELOR_DATE_STAMP, &t) != VELOR_ER_NORMAL) return 2;
        plain.push_back(t);
    }
    std::mt19937 rng(20051030);
    struct triple {
        std::size_t a, b, c;
    };
    std::vector<triple> triples;
    for (int i = 0; i < 120000; ++i) {
        const std::size_t a = rng() % stamps.size();
        const std::size_t b = std::min(stamps.size() - 1, a + rng() % 1200);
        triples.push_back(triple{a, b, rng() % stamps.size()});
    }
    const auto field_of = [&stamps](std::size_t i) {
        std::array<char, VELOR_STAMP_LEN + 1> f{};
        std::memcpy(f.data(), stamps[i].c_str(), VELOR_STAMP_LEN);
        return f;
    };
    const auto convert = [](const std::array<char, VELOR_STAMP_LEN + 1>& f, std::time_t* t, bool* steady) {
        return velor_stamp_field_to_tt(*reinterpret_cast<const julian_date*>(f.data()), t, steady);
    };
    const auto run = [&](bool skip, std::vector<std::time_t>* out) {
        velor_use_hour_cache(false);
        std::time_t t = 0;
        velor_ascii_to_tt("20050115120000", VELOR_DATE_STAMP, &t);  // mktime starts from the same offset
        velor_use_hour_cache(true);
        for (const triple& tr : triples) {
            std::time_t ta = 0, tb = 0, tc = 0;
            bool sa = false, sb = false, sc = false;
            if (convert(field_of(tr.a), &ta, &sa) != VELOR_ER_NORMAL ||
                convert(field_of(tr.b), &tb, &sb) != VELOR_ER_NORMAL)
                return 3;
            if ((sa && ta != plain[tr.a]) || (sb && tb != plain[tr.b])) return 4;
            if (!skip || !sa || !sb) {
                if (convert(field_of(tr.a), &ta, &sa) != VELOR_ER_NORMAL ||
                    convert(field_of(tr.b), &tb, &sb) != VELOR_ER_NORMAL)
                    return 3;
            }
            if (convert(field_of(tr.c), &tc, &sc) != VELOR_ER_NORMAL) return 3;
            out->insert(out->end(), {ta, tb, tc});
        }
        return 0;
    };
    std::vector<std::time_t> again;
    std::vector<std::time_t> kept;
    if (const int failed = run(false, &again)) return failed;
    if (const int failed = run(true, &kept)) return failed;
    for (std::size_t i = 0; i < again.size(); ++i) {
        if (again[i] != kept[i]) {
            const triple& tr = triples[i / 3];
            std::fprintf(stderr, "%s: %s %s then %s: %lld kept, %lld converted again\n", z.zone, stamps[tr.a].c_str(),
                         stamps[tr.b].c_str(), stamps[tr.c].c_str(), static_cast<long long>(kept[i]),
                         static_cast<long long>(again[i]));
            return 5;
        }
    }
    velor_use_hour_cache(false);
    return 0;
}

TEST(HourCache, SteadyAnswersStandForTheirRepeats)
{
    for (const zone_days& z : zones) {
        const vt::run_result r = vt::in_child(steady_repeats_in_zone, const_cast<zone_days*>(&z));
        EXPECT_EQ(r.status, 0) << z.zone << ": " << r.err;
    }
}

TEST(HourCache, StampFieldsAsTheirTexts)
{
    const vt::run_result r = vt::in_child(fields_in_zone, nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(HourCache, TextsOfOneChangedCharacterAsWithoutTheCache)
{
    const vt::run_result r = vt::in_child(one_changed_character_in_zone, nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(HourCache, NormalisedAndAmbiguousTimesAsMktimeGivesThem)
{
    const vt::run_result r = vt::in_child(out_of_range_in_zone, nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
}

// The repeated hour of a change back, converted after stamps of either
// offset as fields, the last of them one met just before (answered from
// the recent ones) or one of a day and hour found steady: it is resolved
// by that last stamp, as the plain conversions in the same order resolve
// it (and these do resolve it by the last stamp: the sequences differ).
int repeated_hour_after_recent_stamps(void* arg)
{
    const zone_days& z = *static_cast<const zone_days*>(arg);
    setenv("TZ", z.zone, 1);
    tzset();
    const char* summer = "20051029120000";
    const char* winter = "20051031120000";
    const char* repeated = z.days[0];
    const std::vector<std::vector<const char*>> orders = {
        {winter, summer, winter, repeated}, {summer, winter, summer, repeated}, {summer, winter, repeated},
        {winter, summer, repeated},         {winter, winter, repeated},         {summer, summer, repeated}};
    const auto convert_all = [](const std::vector<const char*>& order, bool fields) {
        std::time_t t = 0;
        for (const char* stamp : order) {
            julian_date field = {};
            std::memcpy(field, stamp, VELOR_STAMP_LEN);
            bool steady = false;
            const status_code st =
                fields ? velor_stamp_field_to_tt(field, &t, &steady) : velor_ascii_to_tt(stamp, VELOR_DATE_STAMP, &t);
            if (st != VELOR_ER_NORMAL) return static_cast<std::time_t>(-1);
        }
        return t;
    };
    std::vector<std::time_t> plain;
    for (const auto& order : orders) plain.push_back(convert_all(order, false));
    if (plain[0] == plain[1]) return 2;
    velor_use_hour_cache(true);
    for (std::size_t i = 0; i < orders.size(); ++i) {
        const std::time_t t = convert_all(orders[i], true);
        if (t != plain[i]) {
            std::fprintf(stderr, "%s: order %zu gives %lld, plain %lld\n", z.zone, i, static_cast<long long>(t),
                         static_cast<long long>(plain[i]));
            return 3;
        }
    }
    velor_use_hour_cache(false);
    return 0;
}

TEST(HourCache, RepeatedHourResolvedByTheLastStampWhateverAnsweredIt)
{
    const zone_days cases[] = {{"Europe/Berlin", {"20051030023000"}},
                               {"America/New_York", {"20051030013000"}},
                               {"Europe/London", {"20051030013000"}}};
    for (const zone_days& z : cases) {
        const vt::run_result r = vt::in_child(repeated_hour_after_recent_stamps, const_cast<zone_days*>(&z));
        EXPECT_EQ(r.status, 0) << z.zone << ": " << r.err;
    }
}

}  // namespace

// Stamps of instants from before 1970 to past year 9999, in zones whose
// offsets are whole hours, half hours and (before standard time) odd
// seconds, taken through the cache as a converter takes them: in time
// order within an hour, then a jump to a far hour, and back to an hour met
// before. Each is the stamp the plain conversion writes.
int wide_range_stamps_in_zone(void* arg)
{
    setenv("TZ", static_cast<const char*>(arg), 1);
    tzset();
    const auto plain_of = [](std::time_t t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char buf[VELOR_DATE_BUFSIZE];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
        return std::string(buf, VELOR_STAMP_LEN);
    };
    velor_use_hour_cache(true);
    std::vector<std::time_t> hours;
    for (long long h = -900000; h < 72000000; h += 9973) hours.push_back(static_cast<std::time_t>(h * 3600));
    for (std::size_t i = 0; i < hours.size(); ++i) {
        const std::time_t back = hours[i / 2];
        for (const std::time_t start : {hours[i], back}) {
            for (std::time_t t = start - 1; t <= start + 3600; t += 97) {
                const std::string want = plain_of(t);
                if (velor_julian_date(t) != want) {
                    std::fprintf(stderr, "stamp of %lld is %s, plain %s\n", static_cast<long long>(t),
                                 velor_julian_date(t), want.c_str());
                    return 1;
                }
            }
        }
    }
    // Turning the cache off and on again forgets the hour last met.
    const std::time_t t = hours[hours.size() / 2] + 60;
    velor_julian_date(t);
    velor_use_hour_cache(false);
    setenv("TZ", "America/St_Johns", 1);
    tzset();
    velor_use_hour_cache(true);
    if (velor_julian_date(t + 1) != plain_of(t + 1)) return 2;
    return 0;
}

TEST(HourCache, StampsOverAWideRangeOfDatesAsThePlainConversion)
{
    for (const char* zone : {"UTC", "Asia/Kolkata", "Europe/Amsterdam", "America/St_Johns"}) {
        const vt::run_result r = vt::in_child(wide_range_stamps_in_zone, const_cast<char*>(zone));
        EXPECT_EQ(r.status, 0) << zone << ": " << r.err;
    }
}
