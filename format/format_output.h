// Small helpers the converters share: record stamps, output buffers and
// output write checks.
#pragma once

#include <cstdio>
#include <ctime>
#include "velor/status.h"

// Stamps for a run of times that mostly fall in the hour of the one before,
// as raw accounting files hold them. The library's velor_julian_date gives
// the stamp of a time of a new hour, and of that hour's first and last
// second; when those three agree (no change of the local offset and no leap
// second within the hour) the other times of the hour get the same text with
// their minutes and seconds counted on, otherwise each time goes to the
// library. The texts are velor_julian_date's bytes either way.
class format_stamp_cache {
public:
    // The 14-digit stamp of t, valid until the next call.
    const char* stamp(std::time_t t);

private:
    std::time_t hour_start_ = 0;
    bool hour_known_ = false;
    char text_[15] = {};
};

// Gives a freshly opened output stream a 64 KiB buffer of its own, so that
// millions of short lines go out in few writes. Call it before the first
// write; a stream that cannot get one keeps its standard buffer.
void format_buffer_output(FILE* out);

// fclose of an output, then its buffer is released; fclose's answer (errno
// as fclose left it).
int format_close_output(FILE* out);

// Prints and returns VELOR_ER_WRITEERR when status is a write failure on the
// output named name; returns status unchanged otherwise.
status_code format_check_write(status_code status, const char* name);
