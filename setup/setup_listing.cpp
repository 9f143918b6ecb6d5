// Listing output of the REPORT verbs and the small command queries the
// handlers share.
#include "setup_listing.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "setup_files.h"
#include "setup_messages.h"
#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/vocabulary.h"

namespace {
// Gives the handlers their view of the command line and of a REPORT's output. The handlers fetch
// values through setup_value and hand the plan built here to a listing's start. The constant is
// the smallest page length a paged plan allows.
constexpr int SHORTEST_PAGE = 6;
}  // namespace

std::string setup_value(const char* name, bool* given)
{
    char* value = nullptr;
    std::int32_t length = 0;
    const status_code st = velor_get_value(name, &value, &length);
    // A negated qualifier that carries a value counts as given, whereas setup_present accepts only
    // PRESENT. A value given as empty yields "" with *given true.
    const bool have = (st == VELOR_ER_PRESENT || st == VELOR_ER_NEGATED) && value;
    if (given) *given = have;
    return have ? std::string(value, static_cast<std::size_t>(length)) : std::string();
}

bool setup_present(const char* name) { return velor_present(name) == VELOR_ER_PRESENT; }

velor_listing_plan setup_listing_plan(const char* default_name, setup_listing_kind kind, bool message_after_open)
{
    velor_listing_plan plan;
    plan.output = "report.output";
    plan.default_name = default_name;
    plan.too_long = SETUP_ER_TOOLONG;
    plan.too_long_label = "output file name";
    plan.writing = SETUP_ER_REPORTMSG1;
    plan.writing_after_open = message_after_open;
    plan.complete = SETUP_ER_REPORTMSG2;
    // A plain listing leaves the page fields as the plan's own defaults set them, so none of these
    // qualifiers is named for it.
    if (kind == setup_listing_kind::paged) {
        plan.lines = "report.lines";
        plan.default_lines = 64;
        plan.min_lines = SHORTEST_PAGE;
        plan.lines_error = SETUP_ER_INVVALUE;
        plan.lines_checked_always = true;
        plan.heading = "report.heading";
        plan.titles = "report.titles";
    }
    return plan;
}

status_code setup_read_default_node(setup_node_record* rec)
{
    *rec = setup_node_record{};
    // The record is wiped first, so the name is the only thing set when the search starts.
    velor_copy_text(rec->node, "DEFAULT");
    return velor_read_eq_setup(setup_fildes, rec, SETUP_MATCH_NODE);
}
