// A process's start is its end less its elapsed seconds, as the end's stamp
// converted to a time and that time less the seconds converted back to a
// stamp give it: in zones whose offset changes by an hour or by half an
// hour, on both sides of each change, with the hour cache off and on. A
// start within its end's own wall hour is made from the end's digits when
// that hour is steady: it is tried for every end second of the hours
// around each change, with seconds at the edges of the end's hour, and
// the instants it then keeps are those the two fields convert to.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>
#include "select_image.h"
#include "select_messages.h"
#include "support.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

namespace {

struct zone_change {
    const char* zone;
    std::time_t change;  // an instant near a change of offset
};

// 27 March 2005 and 30 October 2005 (Europe/Berlin, Australia/Lord_Howe
// around them), 3 April 2005 and 30 October 2005 (America/New_York).
const zone_change changes[] = {
    {"UTC", 1111885200},
    {"Europe/Berlin", 1111885200},
    {"Europe/Berlin", 1130634000},
    {"Australia/Lord_Howe", 1111851000},
    {"Australia/Lord_Howe", 1130599800},
    {"America/New_York", 1112511600},
    {"America/New_York", 1130652000},
};

const float elapsed[] = {1.0f, 61.5f, 1800.0f, 3599.0f, 3600.0f, 5400.0f, 86400.0f};

// The start as the end's text to a time and back, step by step (with the
// hour cache as the caller set it).
std::string through_text(float seconds, const julian_date& end)
{
    std::time_t t = 0;
    if (velor_ascii_to_tt(end, VELOR_DATE_STAMP, &t) != VELOR_ER_NORMAL) return "no time";
    t -= static_cast<std::time_t>(seconds);
    velor_field<VELOR_STAMP_LEN> buf = {};
    if (velor_time_t_to_ascii(t, buf, sizeof buf, VELOR_DATE_STAMP) != VELOR_ER_NORMAL) return "no stamp";
    return buf;
}

int starts_agree(void* arg)
{
    const zone_change& z = *static_cast<const zone_change*>(arg);
    setenv("TZ", z.zone, 1);
    tzset();
    std::vector<std::string> ends;
    for (std::time_t t = z.change - 30 * 3600; t <= z.change + 30 * 3600; t += 97) {
        julian_date end = {};
        if (velor_time_t_to_ascii(t, end, sizeof end, VELOR_DATE_STAMP) != VELOR_ER_NORMAL) return 2;
        ends.push_back(end);
    }
    std::vector<std::string> want;
    for (const std::string& e : ends) {
        julian_date end = {};
        velor_copy_text(end, e);
        for (const float s : elapsed) want.push_back(through_text(s, end));
    }
    for (const bool cache : {false, true}) {
        velor_use_hour_cache(cache);
        std::size_t i = 0;
        for (const std::string& e : ends) {
            julian_date end = {};
            velor_copy_text(end, e);
            for (const float s : elapsed) {
                char start[15] = {};
                const status_code st = select_convert_hour(s, start, end);
                const std::string got = st == SELECT_ER_NORMAL ? std::string(start) : "failed";
                if (got != want[i]) {
                    std::fprintf(stderr, "%s cache %d: %s less %g is %s, not %s\n", z.zone, cache ? 1 : 0, e.c_str(),
                                 static_cast<double>(s), got.c_str(), want[i].c_str());
                    return 3;
                }
                ++i;
            }
        }
    }
    return 0;
}

TEST(ProcessStart, IsTheEndLessItsSecondsAcrossChangesOfOffset)
{
    for (const zone_change& z : changes) {
        const vt::run_result r = vt::in_child(starts_agree, const_cast<zone_change*>(&z));
        EXPECT_EQ(r.status, 0) << z.zone << " " << z.change << "\n" << r.err;
    }
}

struct asked {
    julian_date end;
    float seconds;
    std::string want;
};

// Every end second of the six hours around the change, less a fraction,
// one second, and the end's minutes and seconds into its hour less one, as
// they stand, plus one, and plus an hour.
std::vector<asked> edge_cases(const zone_change& z)
{
    std::vector<asked> cases;
    for (std::time_t t = z.change - 3 * 3600; t <= z.change + 3 * 3600; ++t) {
        asked a = {};
        if (velor_time_t_to_ascii(t, a.end, sizeof a.end, VELOR_DATE_STAMP) != VELOR_ER_NORMAL) return {};
        const int into_hour = std::atoi(std::string(a.end + 10, 2).c_str()) * 60 + std::atoi(a.end + 12);
        for (const int s : {1, into_hour - 1, into_hour, into_hour + 1, into_hour + 3600}) {
            if (s <= 0) continue;
            a.seconds = static_cast<float>(s);
            a.want = through_text(a.seconds, a.end);
            cases.push_back(a);
        }
        a.seconds = 0.5f;
        a.want = through_text(a.seconds, a.end);
        cases.push_back(a);
    }
    return cases;
}

// A pair kept by the conversion is the two fields' bytes and the instants
// their conversions give, start then end, both steady answers.
bool pair_holds(const select_stamp_pair& known, const char (&start)[15], const julian_date& end)
{
    if (!known.holds(start, end)) {
        std::fprintf(stderr, "the pair kept for %s to %s is not their fields\n", start, end);
        return false;
    }
    std::time_t first = 0;
    std::time_t second = 0;
    bool first_steady = false;
    bool second_steady = false;
    if (velor_stamp_field_to_tt(start, &first, &first_steady) != VELOR_ER_NORMAL ||
        velor_stamp_field_to_tt(end, &second, &second_steady) != VELOR_ER_NORMAL || !first_steady || !second_steady ||
        first != known.first || second != known.second) {
        std::fprintf(stderr, "%s to %s: kept %lld and %lld, converted %lld and %lld\n", start, end,
                     static_cast<long long>(known.first), static_cast<long long>(known.second),
                     static_cast<long long>(first), static_cast<long long>(second));
        return false;
    }
    return true;
}

int edges_agree(void* arg)
{
    const zone_change& z = *static_cast<const zone_change*>(arg);
    setenv("TZ", z.zone, 1);
    tzset();
    velor_use_hour_cache(false);
    const std::vector<asked> cases = edge_cases(z);
    if (cases.empty()) return 2;
    velor_use_hour_cache(true);
    std::size_t kept = 0;
    for (const asked& a : cases) {
        char start[15] = {};
        select_stamp_pair known;
        const status_code st = select_convert_hour(a.seconds, start, a.end, &known);
        const std::string got = st == SELECT_ER_NORMAL ? std::string(start) : "failed";
        if (got != a.want) {
            std::fprintf(stderr, "%s: %s less %g is %s, not %s\n", z.zone, a.end, static_cast<double>(a.seconds),
                         got.c_str(), a.want.c_str());
            return 3;
        }
        if (known.kept && !pair_holds(known, start, a.end)) return 4;
        kept += known.kept ? 1 : 0;
    }
    return kept > 0 ? 0 : 5;
}

TEST(ProcessStart, StartsAtTheEdgesOfTheEndsHourAcrossChangesOfOffset)
{
    for (const zone_change& z : changes) {
        const vt::run_result r = vt::in_child(edges_agree, const_cast<zone_change*>(&z));
        EXPECT_EQ(r.status, 0) << z.zone << " " << z.change << "\n" << r.err;
    }
}

// Nothing before the end: the end itself; negative seconds: refused.
TEST(ProcessStart, ZeroAndNegativeSeconds)
{
    julian_date end = {};
    velor_copy_text(end, "20050327013000");
    char start[15] = {'x'};
    EXPECT_EQ(select_convert_hour(0.0f, start, end), SELECT_ER_NORMAL);
    EXPECT_STREQ(start, "20050327013000");
    char untouched[15] = {'y'};
    EXPECT_EQ(select_convert_hour(-1.0f, untouched, end), SELECT_ER_NEGATIME);
    EXPECT_EQ(untouched[0], 'y');
}

}  // namespace
