// Listing output of the REPORT verbs: standard output, or a new listing
// file named by /OUTPUT, with the page length of /LINES and the /NOHEADING
// and /NOTITLES switches of the paged listings.
#pragma once

#include <cstdio>
#include <string>

#include "velor/listing.h"
#include "velor/setup.h"
#include "velor/status.h"

// How a REPORT's listing is made: paged listings take /LINES (counted
// only with /OUTPUT), /NOHEADING and /NOTITLES. "writing report file" is
// printed before the open, or after it with message_after_open.
enum class setup_listing_kind { paged, plain };
velor_listing_plan setup_listing_plan(const char* default_name, setup_listing_kind kind = setup_listing_kind::paged,
                                      bool message_after_open = false);

// Reads the DEFAULT node record whose header titles every page.
status_code setup_read_default_node(setup_node_record* rec);

// The value of a parameter or qualifier of the current command, or "" when
// it is not given; *given tells which.
std::string setup_value(const char* name, bool* given = nullptr);
bool setup_present(const char* name);
