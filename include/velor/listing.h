// The listing of a REPORT command: standard output, or the new listing file
// its /OUTPUT names, with the page length and switches that go with it and
// the messages that tell the operator where the listing went.
//
// Every program's listing takes one road:
//   choose()  reads /OUTPUT, /LINES and the heading switches and checks
//             them, before the command reads anything;
//   open()    creates the listing file, only once the command's own checks
//             have passed (created exclusively, mode 0600: an existing file
//             is never overwritten, and its failure is printed once);
//   finish()  flushes and closes it and says it is complete.
// A listing not finished (the command failed, a write failed) is removed
// when the object goes, so a listing file on disk is a whole one. A listing
// on standard output that cannot be written (a full disk, a closed pipe)
// fails the command as a file would, named "standard output": a report
// that reached nobody is not a success.
//
// A listing for standard output is made in memory and written out only by
// finish(): its reader (a pager left at its first page, a pipe nobody
// drains) may keep that write waiting for as long as it likes, so a command
// reads what it lists under its locks, lets them go, and only then calls
// finish(). What an unfinished one holds is written when the object goes,
// as far as the failed command got.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "velor/status.h"

// What a program's listing is called and says. The messages are the
// program's own (each facility numbers them itself); VELOR_ER_NORMAL leaves
// one out.
struct velor_listing_plan {
    const char* output = nullptr;        // the /OUTPUT qualifier ("report.output")
    const char* default_name = nullptr;  // the file /OUTPUT names without a value

    // A name longer than a path a record may carry. Printed with the name,
    // or, where too_long_label is given, with that label and the limit.
    status_code too_long = VELOR_ER_NORMAL;
    const char* too_long_label = nullptr;

    // "writing ... file": printed before the file is opened, or once it is
    // open (writing_after_open), with the file name where the text takes it.
    status_code writing = VELOR_ER_NORMAL;
    bool writing_after_open = false;
    bool writing_names_file = false;
    // "... file %s is complete", with the name, once the file is closed.
    status_code complete = VELOR_ER_NORMAL;

    // The page length of a paged listing file (none: no /LINES). A value
    // that is not a whole number from min_lines to max_lines is lines_error,
    // printed with the minimum (lines_error_names_minimum) or the value.
    // /LINES counts only in a listing file; lines_checked_always checks the
    // value when the listing goes to standard output too.
    const char* lines = nullptr;
    int default_lines = 64;
    int min_lines = 1;
    int max_lines = 100000;
    status_code lines_error = VELOR_ER_NORMAL;
    bool lines_error_names_minimum = false;
    bool lines_checked_always = false;

    // /NOHEADING and /NOTITLES of a paged listing (none: always on).
    const char* heading = nullptr;
    const char* titles = nullptr;
};

class velor_listing {
public:
    velor_listing() = default;
    ~velor_listing();
    velor_listing(const velor_listing&) = delete;
    velor_listing& operator=(const velor_listing&) = delete;

    // Reads and checks the command's listing qualifiers. Failures are
    // printed and returned; nothing is created yet.
    status_code choose(const velor_listing_plan& plan);
    // Creates the listing file when /OUTPUT asked for one (a no-op for
    // standard output), with the plan's "writing" message.
    status_code open();
    // choose() and open() at once, for a command with no checks between.
    status_code start(const velor_listing_plan& plan);

    // Creates the file name, with no plan and no message of its own beyond
    // the opener's failure (printed as OPENERR with the name).
    status_code open(const std::string& name);

    // Where the listing is written: the listing file, or the memory that
    // finish() copies to standard output.
    FILE* out() const;
    bool wanted() const { return wanted_; }
    bool to_file() const { return file_ != nullptr; }
    const std::string& name() const { return name_; }
    int page_length() const { return page_length_; }
    bool headings() const { return headings_; }
    bool titles() const { return titles_; }

    // Flushes and closes the listing, or writes what was made in memory to
    // standard output, and prints the plan's "complete" message. A write or
    // close that failed is WRITEERR, printed with the name ("standard
    // output" without a file), and a listing file is removed; memory that
    // could not be had for the listing is MEMALLOC.
    status_code finish();

    // Removes the listing file now, or forgets the listing made in memory
    // (the command failed).
    void discard();

private:
    // The listing for standard output, made in memory (open_memstream).
    struct spool {
        FILE* fp = nullptr;
        char* text = nullptr;
        std::size_t size = 0;
    };
    status_code deliver_spool();
    void drop_spool();
    mutable spool spool_{};

    velor_listing_plan plan_{};
    FILE* file_ = nullptr;
    std::string name_;
    bool wanted_ = false;
    int page_length_ = 64;
    bool headings_ = true;
    bool titles_ = true;
};
