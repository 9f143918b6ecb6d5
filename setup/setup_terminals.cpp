// Terminal parameters: ADD, MODIFY, REMOVE and REPORT /TERMINAL.
//
// The DEFAULT terminal record is the template of every new terminal and is
// never removed. A removed terminal's row stays in place, deleted; adding
// the name again revives that row, so the row number stored usage carries
// keeps naming the same terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "setup_files.h"
#include "setup_handlers.h"
#include "setup_layers.h"
#include "setup_listing.h"
#include "setup_messages.h"
#include "velor/datafile.h"
#include "velor/names.h"
#include "velor/vocabulary.h"

namespace {

// Checks length and characters for all four commands. ADD passes class 1 for a literal name, while
// the others pass 3 for text that is then used as a pattern. There is no separate test for an
// empty name here.
status_code check_terminal(const std::string& name, std::uint32_t name_class)
{
    if (name.size() > VELOR_TERMINAL_NAME_LEN)
        return velor_report(SETUP_ER_TOOLONG, "terminal name", VELOR_TERMINAL_NAME_LEN);
    if (!velor_test_if_valid(name.c_str(), name_class)) {
        return velor_report(SETUP_ER_INVVALUE, name);
    }
    return VELOR_ER_NORMAL;
}

// The values of /DESCRIPTION, /TP_GROUP and /TP_FACTOR, checked.
struct term_values {
    // Each flag tells whether its qualifier was given, which keeps an omitted value apart from one
    // given as empty text or as 0.
    bool description = false, group = false, factor = false;
    std::string description_text, group_text;
    float factor_value = 0.0f;
};

// Reads and checks all three values before either caller writes a row, so a bad factor cannot
// leave some terminals modified and others not. The lengths are checked here because apply copies
// the texts into the record's fields without looking at them again.
status_code collect(term_values* v)
{
    v->description_text = setup_value("description", &v->description);
    if (v->description && v->description_text.size() > VELOR_DESCRIPTION_LEN)
        return velor_report(SETUP_ER_TOOLONG, "description", VELOR_DESCRIPTION_LEN);
    v->group_text = setup_value("tp_group", &v->group);
    if (v->group && v->group_text.size() > VELOR_TERMINAL_GROUP_LEN)
        return velor_report(SETUP_ER_TOOLONG, "group", VELOR_TERMINAL_GROUP_LEN);
    const std::string factor = setup_value("tp_factor", &v->factor);
    if (v->factor) {
        if (!velor_valid_float(factor.c_str(), static_cast<int>(factor.size()))) {
            return velor_report(SETUP_ER_INVVALUE, factor);
        }
        // velor_valid_float has already limited the text to digits and at most one point, so
        // strtof meets no sign, exponent or trailing text.
        v->factor_value = std::strtof(factor.c_str(), nullptr);
    }
    return VELOR_ER_NORMAL;
}

// Fields whose qualifier was not given keep what the record already holds: the DEFAULT terminal's
// values in ADD, the row's own in MODIFY. Only the first entry of tp_group is ever set.
void apply(const term_values& v, term_param_record* r)
{
    if (v.description) velor_copy_text(r->description, v.description_text);
    if (v.group) velor_copy_text(r->tp_group[0], v.group_text);
    if (v.factor) r->tp_factor = v.factor_value;
}

// The result may point into the record itself, so it has to be used before the next read
// overwrites that record.
const char* shown(const char* text) { return text[0] ? text : "(None)"; }

}  // namespace

// Accepts unsigned decimal text only: "12", "0.75" and ".5" pass, while "-1", "1e3" and "1.2.3" do
// not, the last at its second point. Empty text is refused by the length test.
int velor_valid_float(const char* text, int length)
{
    if (length < 1) return 0;
    int points = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '.') {
            if (++points > 1) return 0;
        } else if (text[i] < '0' || text[i] > '9') {
            return 0;
        }
    }
    return 1;
}

// Builds the new record from a copy of the DEFAULT terminal, puts the command's values over it,
// then writes it over a deleted row of the same name or appends it. A revived row therefore takes
// DEFAULT's current values, not those it had before removal.
status_code setup_add_term()
{
    const std::string name = setup_value("terminal_name");
    status_code st = check_terminal(name, 1);
    if (st != VELOR_ER_NORMAL) return st;
    if (name.empty()) {
        return velor_report(SETUP_ER_INVVALUE, name);
    }
    term_values values;
    if ((st = collect(&values)) != VELOR_ER_NORMAL) return st;

    // A deleted row of the name comes back in place.
    if ((st = velor_lseek(term_param_fildes, 0, SEEK_SET, nullptr, VELOR_FID_TERM_PAR)) != VELOR_ER_NORMAL) return st;
    term_param_record r{};
    bool revive = false;
    // Names are compared exactly, and the first row of the name decides: a live one refuses the
    // command, a deleted one is taken for reuse.
    while ((st = velor_read_term_param(term_param_fildes, &r)) == VELOR_ER_NORMAL) {
        if (name != r.terminal_name) continue;
        if (r.deleted == 0) {
            return velor_report(SETUP_ER_EXISTS, "terminal");
        }
        revive = true;
        break;
    }
    if (!revive && st != VELOR_ER_EOF) {
        return velor_report(st, "A_term_par.sys");
    }
    // The scan stopped just past the deleted row, and that offset is saved because the DEFAULT
    // lookup below uses the same descriptor. The -1 is never used for a seek, as only the revive
    // path reads it.
    const off_t revive_at = revive ? ::lseek(term_param_fildes, 0, SEEK_CUR) : -1;

    term_param_record rec{};
    velor_copy_text(rec.terminal_name, "DEFAULT");
    st = velor_read_eq_term_param(term_param_fildes, &rec, 1);
    if (st == VELOR_ER_RNF) {
        // Without a DEFAULT record there is no template, so no terminal can be added.
        return velor_report(SETUP_ER_NEXDEF, "terminal");
    }
    if (st != VELOR_ER_NORMAL) {
        if (st != VELOR_ER_POSERR) velor_type_error_message(st, "A_term_par.sys");
        return st;
    }
    // rec still carries DEFAULT's own name and deletion mark, so both are replaced before the
    // command's values go in.
    rec.deleted = 0;
    velor_copy_text(rec.terminal_name, name);
    apply(values, &rec);
    if (revive) {
        // Puts the descriptor back where it stood after reading the deleted row, the position from
        // which the rewrite finds its row.
        if ((st = velor_lseek(term_param_fildes, revive_at, SEEK_SET, nullptr, VELOR_FID_TERM_PAR)) != VELOR_ER_NORMAL)
            return st;
        st = velor_rewrite_term_param(term_param_fildes, &rec);
    } else {
        st = velor_write_term_param(term_param_fildes, &rec, VELOR_MODE_APPEND);
    }
    if (st != VELOR_ER_NORMAL) return st;
    return velor_report(SETUP_ER_ADDED, "terminal");
}

// Applies the same values to every live terminal that matches and is confirmed. DEFAULT is not
// exempt: a pattern such as "*" changes it too, and later ADD commands then copy the changed
// values.
status_code setup_modify_term()
{
    const std::string pattern = setup_value("terminal_name");
    status_code st = check_terminal(pattern, 3);
    if (st != VELOR_ER_NORMAL) return st;
    bool ask = setup_confirmation_wanted("modify", pattern.c_str());
    if ((st = velor_lseek(term_param_fildes, 0, SEEK_SET, nullptr, VELOR_FID_TERM_PAR)) != VELOR_ER_NORMAL) return st;
    term_values values;
    if ((st = collect(&values)) != VELOR_ER_NORMAL) return st;

    int matched = 0, changed = 0;
    bool stop = false, left = false;
    status_code failure = VELOR_ER_NORMAL;
    term_param_record r{};
    while (!stop && (st = velor_read_term_param(term_param_fildes, &r)) == VELOR_ER_NORMAL) {
        if (r.deleted != 0 || !velor_match_pattern(pattern.c_str(), r.terminal_name)) continue;
        ++matched;
        if (!setup_confirmed(&ask, {&term_param_fildes, "A_term_par.sys", TERM_PARAM_RECORD_LENGTH}, r.terminal_name,
                             VELOR_LABEL_MODIFY, "Modify", &stop, &left, &failure))
            continue;
        apply(values, &r);
        if ((st = velor_rewrite_term_param(term_param_fildes, &r)) != VELOR_ER_NORMAL) return st;
        // Counts rows rewritten, whether or not a value in them differs from before.
        ++changed;
    }
    // A failure passed out by setup_confirmed comes before the end-of-file test and the summary,
    // so no count is reported for such a run, though rows already rewritten stay changed.
    if (failure != VELOR_ER_NORMAL) return failure;
    if (!stop && st != VELOR_ER_EOF) {
        return velor_report(st, "A_term_par.sys");
    }
    if (matched == 0) velor_type_error_message(SETUP_ER_RECNOTFND, "terminal");
    if (changed == 0) {
        return velor_report(SETUP_ER_NONEMODIFIED, "terminal");
    }
    velor_type_error_message(SETUP_ER_MODIFIED, changed, changed == 1 ? "terminal record" : "terminal records");
    // The message gives the count either way, but left turns the returned status into
    // VELOR_ER_RECCHANGED.
    return left ? VELOR_ER_RECCHANGED : SETUP_ER_MODIFIED;
}

status_code setup_remove_term()
{
    const std::string pattern = setup_value("terminal_name");
    status_code st = check_terminal(pattern, 3);
    if (st != VELOR_ER_NORMAL) return st;
    bool ask = setup_confirmation_wanted("remove", pattern.c_str());
    // Naming DEFAULT outright is an error, whereas a wildcard that covers it just passes over it
    // in the loop below.
    if (pattern == "DEFAULT") {
        return velor_report(SETUP_ER_ATTREMDEF, "terminal");
    }
    if ((st = velor_lseek(term_param_fildes, 0, SEEK_SET, nullptr, VELOR_FID_TERM_PAR)) != VELOR_ER_NORMAL) return st;

    int matched = 0, removed = 0;
    bool stop = false, left = false;
    status_code failure = VELOR_ER_NORMAL;
    term_param_record r{};
    while (!stop && (st = velor_read_term_param(term_param_fildes, &r)) == VELOR_ER_NORMAL) {
        // DEFAULT is skipped before it is counted as a match, so "*" on a file that holds only
        // DEFAULT ends as not found and none removed.
        if (r.deleted != 0 || r.terminal_name[0] == '\0' || std::strcmp(r.terminal_name, "DEFAULT") == 0 ||
            !velor_match_pattern(pattern.c_str(), r.terminal_name))
            continue;
        ++matched;
        if (!setup_confirmed(&ask, {&term_param_fildes, "A_term_par.sys", TERM_PARAM_RECORD_LENGTH}, r.terminal_name,
                             VELOR_LABEL_DELETE, "Delete", &stop, &left, &failure))
            continue;
        // The row is only marked and keeps its name, which is what lets setup_add_term find and
        // revive it later.
        r.deleted = 1;
        if ((st = velor_rewrite_term_param(term_param_fildes, &r)) != VELOR_ER_NORMAL) return st;
        ++removed;
    }
    if (failure != VELOR_ER_NORMAL) return failure;
    if (!stop && st != VELOR_ER_EOF) {
        return velor_report(st, "A_term_par.sys");
    }
    if (matched == 0) velor_type_error_message(SETUP_ER_RECNOTFND, "terminal");
    if (removed == 0) {
        return velor_report(SETUP_ER_NONEREMOVED, "terminal");
    }
    velor_type_error_message(SETUP_ER_REMOVED, removed, removed == 1 ? "terminal record" : "terminal records");
    return left ? VELOR_ER_RECCHANGED : SETUP_ER_REMOVED;
}

// Prints terminals in file order while it reads, with no sorting and no list in memory. The
// listing is therefore already open when the first row is read.
status_code setup_report_term()
{
    bool named = false;
    const std::string given_pattern = setup_value("terminal_name", &named);
    // Without a name the pattern is "*", which takes in DEFAULT as well.
    const std::string pattern = named ? given_pattern : std::string(1, '*');
    status_code st = check_terminal(pattern, 3);
    if (st != VELOR_ER_NORMAL) return st;
    setup_node_record node{};
    if ((st = setup_read_default_node(&node)) != VELOR_ER_NORMAL) return st;
    velor_listing listing;
    if ((st = listing.start(setup_listing_plan("A_term_par.lis", setup_listing_kind::plain))) != VELOR_ER_NORMAL)
        return st;
    if ((st = velor_lseek(term_param_fildes, 0, SEEK_SET, nullptr, VELOR_FID_TERM_PAR)) != VELOR_ER_NORMAL) return st;

    FILE* out = listing.out();
    // Serves as page number and as count of terminals printed; it advances for output that is not
    // a file too, so 0 after the loop means nothing matched.
    int page = 0;
    term_param_record r{};
    while ((st = velor_read_term_param(term_param_fildes, &r)) == VELOR_ER_NORMAL) {
        if (r.deleted != 0 || r.terminal_name[0] == '\0' || !velor_match_pattern(pattern.c_str(), r.terminal_name))
            continue;
        ++page;
        if (listing.to_file()) {
            // Each terminal has a page of its own.
            if (page > 1) std::fputs("\f", out);
            // The header needs a line counter, but its result is dropped, because a page holds one
            // terminal and is never measured against the page length.
            int line = 1;
            velor_print_report_header(out, &node, page, &line);
        }
        std::fprintf(out, "\nTerminal = \"%s\"\n", r.terminal_name);
        std::fputs("\n", out);
        std::fprintf(out, "  Node:             \"%s\"\n", shown(r.node));
        std::fprintf(out, "  TP_Group:         \"%s\"\n", shown(r.tp_group[0]));
        std::fprintf(out, "  Description:      \"%s\"\n", shown(r.description));
        std::fprintf(out, "  TP_Factor:        %.2f\n", static_cast<double>(r.tp_factor));
        std::fputs("\n", out);
    }
    if (st != VELOR_ER_EOF) {
        return velor_report(st, "A_term_par.sys");
    }
    // Finding nothing is only a message here: the listing is still finished, and the command
    // returns normally if that succeeds.
    if (page == 0) velor_type_error_message(SETUP_ER_RECNOTFND, "terminal");
    if ((st = velor_finish_unlocked(&listing)) != VELOR_ER_NORMAL) return st;
    return VELOR_ER_NORMAL;
}
