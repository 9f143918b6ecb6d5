// Small helpers the converters share: record stamps, the output files and
// their write checks.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>
#include "velor/io.h"
#include "velor/status.h"

struct format_line_sink;
class velor_commit;
class velor_step_lock;

// The journal of the converter's commits, beside the data files.
inline constexpr const char format_journal_name[] = "A_convert.journal";

// An output file of the converter. A conversion changes its outputs only
// when it succeeds, and then as a whole:
// - the converters write through a buffered stream (get()) into a private
//   work file beside the output; a line left unfinished when the stream is
//   closed is dropped;
// - finish() with a status that is not an error commits, through the
//   converter's journal "A_convert.journal" (velor/commit_journal.h): an
//   appended output gets the work file's lines at its end under its
//   whole-file write lock (after a partial last line that another writer
//   left has been cut back, with a warning naming the file and the bytes
//   dropped); an emptied output (/ZERO), and an output that did not exist,
//   take the work file whole (an emptied one keeps its mode, owner and
//   group). A failure, or a kill, at any step of the commit leaves the
//   outputs as they were: the failing process, or the next converter to
//   open an output, undoes what was done. A conversion that fails leaves no
//   new file;
// - finish() with an error, or an output never finished, removes the work
//   file and leaves the output as it was.
// Outputs that must change together are finished by one finish_together().
// A writer that waited for the lock checks that its descriptor is still the
// live file, so lines are never appended to a file that a replace unlinked.
class format_output {
public:
    format_output();
    ~format_output();  // discards, like finish() with an error
    format_output(const format_output&) = delete;
    format_output& operator=(const format_output&) = delete;

    // Prepares file_name in the data directory for a conversion: checks that
    // an existing file opens for writing (never through a symbolic link; a
    // missing one is created, mode 0600, at the commit) and makes the work
    // file. With empty set the commit replaces the file instead of
    // appending to it. Failures are printed. VELOR_ER_NORMAL, the open's
    // status or VELOR_ER_CREATE.
    status_code open(const char* file_name, bool empty);
    // The same for a whole path; name is used in messages.
    status_code open_path(const std::string& path, const char* name, bool empty);

    FILE* get() const { return fp_; }
    const char* name() const;

    // Writes what is buffered to the work file. status is the conversion's:
    // a failure to write its lines makes it VELOR_ER_WRITEERR (printed with
    // the system error), unless it already is a write failure (printed by
    // whoever found it). Outputs that must change together are all
    // flushed before any of them is finished.
    status_code flush(status_code status);
    // flush(), then the commit when the status is not an error (a commit
    // that fails is VELOR_ER_WRITEERR or VELOR_ER_LOCKERR, printed), else
    // the discard. Returns the status.
    status_code finish(status_code status);
    // finish() of several outputs in one commit: all of them change, or
    // none. Outputs not open are passed over.
    static status_code finish_together(status_code status, std::initializer_list<format_output*> outputs);

    // Undoes the commit of a converter that was stopped in the middle of it
    // (open() does it first). VELOR_ER_NORMAL or the printed failure.
    static status_code recover();

private:
    static status_code commit(const std::vector<format_output*>& outputs);
    status_code add_replace(velor_commit& commit);
    status_code add_append(velor_commit& commit, std::vector<std::unique_ptr<velor_step_lock>>* locks);
    void discard();

    std::unique_ptr<format_line_sink> sink_;
    std::vector<char> buffer_;
    FILE* fp_ = nullptr;
    std::string path_;
    bool replace_ = false;
    velor_io::unique_fd live_;  // the output as it was opened; none when it did not exist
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
