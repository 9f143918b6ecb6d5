// Change times of directories against the clock that stamps them.
#include "change_time.h"

namespace {

// A file system that keeps whole seconds stamps every change of a second
// alike.
bool whole_seconds(const timespec& t) { return t.tv_nsec == 0; }

}  // namespace

timespec storage_change_clock()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool storage_time_earlier(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

bool storage_time_same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool storage_change_in_doubt(const timespec& changed, const timespec& read)
{
    // A change time well ahead of the clock (the clock was set back since)
    // is no granule of this reading: a change now gives another time.
    if (changed.tv_sec > read.tv_sec + 1) return false;
    timespec granule = read;
    if (whole_seconds(changed)) granule.tv_nsec = 0;
    return !storage_time_earlier(changed, granule);
}

timespec storage_doubt_ends(const timespec& changed)
{
    if (whole_seconds(changed)) return {changed.tv_sec + 1, 0};
    timespec t = changed;
    if (++t.tv_nsec == 1000000000) {
        t.tv_nsec = 0;
        ++t.tv_sec;
    }
    return t;
}
