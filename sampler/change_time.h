// Change times of directories, and when a reading of a directory proves
// that it did not change afterwards.
//
// The kernel stamps a change with its coarse clock (one granule a tick),
// truncated to what the file system keeps: a directory changed in the
// granule in which it is read may change again, after the reading, with
// the very same change time. Such a reading is in doubt and the walk reads
// the directory again once the clock has left that granule. File systems
// that keep whole seconds are known by change times without nanoseconds.
#pragma once

#include <ctime>

// The clock the kernel stamps changes with, read before a directory is
// examined.
timespec storage_change_clock();

bool storage_time_earlier(const timespec& a, const timespec& b);
bool storage_time_same(const timespec& a, const timespec& b);

// True when a directory whose change time is changed, examined at clock
// time read, may change later without its change time moving.
bool storage_change_in_doubt(const timespec& changed, const timespec& read);

// The first clock time at which a reading of a directory changed at
// changed is no longer in doubt.
timespec storage_doubt_ends(const timespec& changed);
