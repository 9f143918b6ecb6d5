// Small helpers the converters share: record stamps, the output files and
// their write checks.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include "velor/status.h"

struct format_line_sink;

// An output file of the converter, written so that it only ever holds whole
// lines, whoever else appends to it:
// - the converters write through a buffered stream (get()); what reaches the
//   file is always a run of whole lines, in blocks of about 64 KiB, each
//   appended in one write under the file's whole-file lock with the stop
//   signals held; a write that fails or falls short is cut back to the
//   length before it, and every later write of the stream fails too;
// - before each block (and at the open) a partial last line that a killed
//   writer left is cut back, with a warning naming the file and the bytes
//   dropped, so that no line is ever glued onto another;
// - a line the converter left unfinished when the stream is closed is
//   dropped.
class format_output {
public:
    format_output();
    ~format_output();   // closes like finish(), without a report
    format_output(const format_output&) = delete;
    format_output& operator=(const format_output&) = delete;

    // Opens file_name in the data directory, created with mode 0600 and never
    // through a symbolic link; with empty set, the file is emptied (under its
    // lock). Failures are printed. VELOR_ER_NORMAL, the open's status,
    // VELOR_ER_LOCKERR or VELOR_ER_WRITEERR.
    status_code open(const char* file_name, bool empty);
    // The same for a whole path; name is used in messages.
    status_code open_path(const std::string& path, const char* name, bool empty);

    FILE* get() const { return fp_; }
    const char* name() const;

    // Writes what is buffered and closes the file. status is the
    // conversion's: a failure to write its last lines makes it
    // VELOR_ER_WRITEERR (printed with the system error), unless it already
    // is a write failure (printed by whoever found it).
    status_code finish(status_code status);

private:
    status_code attach(int fd, const char* name, bool empty);

    std::unique_ptr<format_line_sink> sink_;
    std::vector<char> buffer_;
    FILE* fp_ = nullptr;
};

// Prints and returns VELOR_ER_WRITEERR when status is a write failure on the
// output named name; returns status unchanged otherwise.
status_code format_check_write(status_code status, const char* name);

// The worse of two statuses: a fatal one over an error, an error over a
// warning, a warning over success and information; the first of two alike.
status_code format_worse_status(status_code a, status_code b);

// Reports of one kind of correction in a conversion: the first hundred are
// printed one by one, the others only counted for one summing-up line at
// the end, so that a file full of them costs no more than a hundred lines.
class format_report_limit {
public:
    static constexpr int printed_max = 100;

    // Counts one occurrence; true when it is to be printed.
    bool count() { return ++count_ <= printed_max; }
    int total() const { return count_; }
    int unprinted() const { return count_ > printed_max ? count_ - printed_max : 0; }

private:
    int count_ = 0;
};
