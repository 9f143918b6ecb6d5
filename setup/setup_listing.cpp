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
constexpr int SHORTEST_PAGE = 6;
}  // namespace

std::string setup_value(const char* name, bool* given)
{
    char* value = nullptr;
    std::int32_t length = 0;
    const status_code st = velor_get_value(name, &value, &length);
    const bool have = (st == VELOR_ER_PRESENT || st == VELOR_ER_NEGATED) && value;
    if (given) *given = have;
    return have ? std::string(value, static_cast<std::size_t>(length)) : std::string();
}

bool setup_present(const char* name) { return velor_present(name) == VELOR_ER_PRESENT; }

status_code setup_listing::open(const char* default_name, kind k, bool message_after_open)
{
    bool lines_given = false;
    const std::string lines = k == kind::paged ? setup_value("report.lines", &lines_given) : std::string();
    if (lines_given) {
        const long n = std::strtol(lines.c_str(), nullptr, 10);
        if (n < SHORTEST_PAGE || n > 100000) {
            velor_type_error_message(SETUP_ER_INVVALUE, lines);
            return SETUP_ER_INVVALUE;
        }
        page_length_ = static_cast<int>(n);
    }
    if (k == kind::paged) {
        headings_ = velor_present("report.heading") != VELOR_ER_NEGATED;
        titles_ = velor_present("report.titles") != VELOR_ER_NEGATED;
    }

    if (velor_present("report.output") != VELOR_ER_PRESENT) {
        page_length_ = 64;  // the page length counts only in a listing file
        return VELOR_ER_NORMAL;
    }
    bool named = false;
    std::string name = setup_value("report.output", &named);
    if (!named || name.empty()) name = default_name;
    if (name.size() > VELOR_PATH_NAME_LEN) {
        velor_type_error_message(SETUP_ER_TOOLONG, "output file name", static_cast<int>(VELOR_PATH_NAME_LEN));
        return SETUP_ER_TOOLONG;
    }
    if (!message_after_open) velor_type_error_message(SETUP_ER_REPORTMSG1);
    const status_code st = file_.open(name);
    if (st != VELOR_ER_NORMAL) return st;
    if (message_after_open) velor_type_error_message(SETUP_ER_REPORTMSG1);
    return VELOR_ER_NORMAL;
}

status_code setup_listing::finish()
{
    if (!file_.to_file()) {
        std::fflush(stdout);
        return VELOR_ER_NORMAL;
    }
    const std::string name = file_.name();
    const status_code st = file_.finish();
    if (st != VELOR_ER_NORMAL) return st;
    velor_type_error_message(SETUP_ER_REPORTMSG2, name);
    return VELOR_ER_NORMAL;
}

status_code setup_read_default_node(setup_node_record* rec)
{
    *rec = setup_node_record{};
    velor_copy_text(rec->node, "DEFAULT");
    return velor_read_eq_setup(setup_fildes, rec, SETUP_MATCH_NODE);
}
