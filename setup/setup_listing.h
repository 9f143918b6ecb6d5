// Listing output of the REPORT verbs: standard output, or a new listing file
// named by /OUTPUT (created exclusively, mode 0660: an existing file is
// never overwritten), with the page length of /LINES and the /NOHEADING and
// /NOTITLES switches of the paged listings.
#pragma once

#include <cstdio>
#include <string>

#include "velor/file_life.h"
#include "velor/setup.h"
#include "velor/status.h"

class setup_listing {
public:
    setup_listing() = default;
    setup_listing(const setup_listing&) = delete;
    setup_listing& operator=(const setup_listing&) = delete;

    // Reads /OUTPUT (and, for a paged listing, /LINES, /HEADING and
    // /TITLES) of the REPORT command and, with /OUTPUT, creates the file
    // (default_name without a value). "writing report file" is printed
    // before the open, or after it with message_after_open. Failures are
    // printed and returned.
    enum class kind { paged, plain };
    status_code open(const char* default_name, kind k = kind::paged, bool message_after_open = false);

    // Ends the listing: with a file, closes it and prints "report file ...
    // is complete"; a failed write or close is a failed listing, and the
    // file is removed (so is one never finished).
    status_code finish();

    FILE* out() const { return file_.out(); }
    bool to_file() const { return file_.to_file(); }
    int page_length() const { return page_length_; }
    bool headings() const { return headings_; }
    bool titles() const { return titles_; }

private:
    velor_listing file_;  // removed unless finished
    int page_length_ = 64;
    bool headings_ = true;
    bool titles_ = true;
};

// Reads the DEFAULT node record whose header titles every page.
status_code setup_read_default_node(setup_node_record* rec);

// The value of a parameter or qualifier of the current command, or "" when
// it is not given; *given tells which.
std::string setup_value(const char* name, bool* given = nullptr);
bool setup_present(const char* name);
