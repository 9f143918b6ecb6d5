// The converters' stamp cache gives velor_julian_date's bytes for every
// time, across changes of the local offset (whole hours and half hours),
// with times running forwards, backwards and jumping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "format_output.h"
#include "velor/timestamp.h"

namespace {

class LocalZone {
public:
    explicit LocalZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone()
    {
        setenv("TZ", saved_.c_str(), 1);
        tzset();
    }

private:
    std::string saved_ = "UTC";
};

}  // namespace

TEST(StampCache, GivesTheLibrarysStampAcrossOffsetChanges)
{
    // Each zone with a time shortly before one of its 2026 offset changes.
    const struct {
        const char* zone;
        std::time_t before_change;
    } cases[] = {
        {"Europe/Berlin", 1774746000 - 5400},        // 29 March 2026, 01:00 UTC
        {"Europe/Berlin", 1792890000 - 5400},        // 25 October 2026, 01:00 UTC
        {"Australia/Lord_Howe", 1775314800 - 5400},  // 4 April 2026, 15:00 UTC: half an hour
        {"UTC", 1773100800},
    };
    for (const auto& c : cases) {
        LocalZone zone(c.zone);
        format_stamp_cache cache;
        // Every 7 seconds over three hours, then back and forth.
        for (std::time_t t = c.before_change; t < c.before_change + 3 * 3600; t += 7)
            ASSERT_EQ(std::string(cache.stamp(t)), std::string(velor_julian_date(t))) << c.zone << " " << t;
        for (const std::time_t t : {c.before_change + 3599, c.before_change - 1, c.before_change + 5400,
                                    c.before_change + 5399, c.before_change + 86400 * 200, std::time_t{0}})
            ASSERT_EQ(std::string(cache.stamp(t)), std::string(velor_julian_date(t))) << c.zone << " " << t;
    }
}
