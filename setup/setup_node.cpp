// The DEFAULT verb, which changes the settings of the DEFAULT node record,
// and the node report (REPORT without a file qualifier).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <openssl/crypto.h>

#include "setup_files.h"
#include "setup_handlers.h"
#include "setup_layers.h"
#include "setup_listing.h"
#include "setup_messages.h"
#include "velor/datafile.h"
#include "velor/names.h"
#include "velor/vocabulary.h"

namespace {

// The option keywords of /ENABLE and /DISABLE and the flag each one sets.
struct option_flag {
    const char* keyword;
    // A pointer to member lets collect and apply walk one table instead of naming nine fields
    // twice. The marks in node_changes::options use the same index, so a new option needs only a
    // row here.
    std::int8_t setup_node_record::*flag;
};
constexpr option_flag option_flags[] = {
    {"clump_support", &setup_node_record::clump_support},
    {"CXbatch_accounting", &setup_node_record::CXbatch_accounting},
    {"db_absolute_daily", &setup_node_record::db_absolute_daily},
    {"db_absolute_shift", &setup_node_record::db_absolute_shift},
    {"db_user_grouping", &setup_node_record::db_user_grouping},
    {"project_accounting", &setup_node_record::project_accounting},
    {"proprietary_software", &setup_node_record::proprietary_software},
    {"terminal_by_user", &setup_node_record::terminal_by_user},
    {"user_accounting", &setup_node_record::user_accounting},
};

// Keywords are asked for by a dotted name: "enable" and "user_accounting" become
// "enable.user_accounting".
bool keyword_given(const char* qualifier, const char* keyword)
{
    return setup_present((std::string(qualifier) + "." + keyword).c_str());
}

// Whole decimal text within [low, high].
bool decimal_in(const std::string& text, long low, long high, long* value)
{
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // The empty test is needed because strtol stops at once on "", where *end is already the
    // terminator, and 0 would pass as a number. A text such as "15x" fails on the x.
    if (text.empty() || *end != '\0') return false;
    *value = n;
    // A number too big for long comes back from strtol as the largest or smallest long, which lies
    // outside the ranges used here and is refused. The value is already stored by then, so use it
    // only on true.
    return n >= low && n <= high;
}

// The given settings, each with its mark, checked before anything is read.
struct node_changes {
    // A field in here means something only when its mark is set; the others are just zero.
    setup_node_record values{};
    bool cxbatch = false, digit_separator = false, gid = false, header = false, capacity = false, validation = false,
         memory = false, monprefix = false, monsuffix = false, proration = false, radix = false, retry = false,
         xsession = false;
    std::int8_t options[std::size(option_flags)] = {};  // 0 untouched, 1 enable, 2 disable
    // Tells whether the command asked for a change at all; it chooses the closing message of
    // setup_default, not whether the record is written.
    bool any = false;
};

// A qualifier that is not given is a success that leaves mark and field alone. A given one must be
// exactly one character: two or more get the length message, none the invalid one.
status_code one_character(const char* qualifier, const char* what, bool* mark, char* field)
{
    bool given = false;
    const std::string v = setup_value(qualifier, &given);
    if (!given) return VELOR_ER_NORMAL;
    if (v.size() > 1) return velor_report(SETUP_ER_TOOLONG, what, 1);
    if (v.empty()) return velor_report(SETUP_ER_INVVALUE, v);
    *field = v[0];
    *mark = true;
    return VELOR_ER_NORMAL;
}

// The limit follows from the array itself: a field of N characters takes N - 1, leaving room for
// the terminator. Unlike one_character it accepts an empty value and marks it as a change.
template <std::size_t N>
status_code bounded_text(const char* qualifier, const char* what, bool* mark, char (&field)[N])
{
    bool given = false;
    const std::string v = setup_value(qualifier, &given);
    if (!given) return VELOR_ER_NORMAL;
    if (v.size() > N - 1) return velor_report(SETUP_ER_TOOLONG, what, N - 1);
    velor_copy_text(field, v);
    *mark = true;
    return VELOR_ER_NORMAL;
}

// Gathers the settings without touching the file. The first bad value ends it, and since
// setup_default calls it before reading the record, a command with one bad setting changes
// nothing.
status_code collect(node_changes* c)
{
    setup_node_record& r = c->values;
    status_code st;
    if (setup_present("cxbatch_proj_method")) {
        // SYMBOL is kept as 2, and the qualifier with anything else as 1, which print_node shows
        // as NAME.
        r.cxbatch_proj_method = keyword_given("cxbatch_proj_method", "symbol") ? 2 : 1;
        c->cxbatch = true;
    }
    if ((st = one_character("digit_separator", "digit separator", &c->digit_separator, &r.digit_separator)) !=
        VELOR_ER_NORMAL)
        return st;
    if (setup_present("gid_method")) {
        r.gid_method = keyword_given("gid_method", "project") ? 2 : 1;
        c->gid = true;
    }
    if ((st = bounded_text("header", "header", &c->header, r.header)) != VELOR_ER_NORMAL) return st;
    bool given = false;
    std::string v = setup_value("capacity_interval", &given);
    if (given) {
        long n = 0;
        // The interval must divide the hour evenly: 15 passes, while 25 leaves 10 and is refused.
        // The range test comes first and keeps 0 away from the division.
        if (!decimal_in(v, 1, 60, &n) || 60 % n != 0) return velor_report(SETUP_ER_INVVALUE, v);
        r.capacity_interval = static_cast<std::int16_t>(n);
        c->capacity = true;
    }
    v = setup_value("validation_routine", &given);
    if (given) {
        // The routine is run without a shell, so the whole value is its path.
        if (v.empty() || v.size() > sizeof r.validation_routine - 1 || !velor_test_if_valid(v.c_str(), 11))
            return velor_report(SETUP_ER_INVVALUE, v);
        velor_copy_text(r.validation_routine, v);
        c->validation = true;
    }
    v = setup_value("memory_demand_algorithm", &given);
    if (given) {
        long n = 0;
        // Both ends of the range are valid, so 0 is a real choice; the mark is what tells it from
        // an algorithm that was not given.
        if (!decimal_in(v, 0, 6, &n)) return velor_report(SETUP_ER_INVVALUE, v);
        r.memory_demand_algorithm = static_cast<std::int8_t>(n);
        c->memory = true;
    }
    if ((st = bounded_text("monprefix", "monetary prefix", &c->monprefix, r.monprefix)) != VELOR_ER_NORMAL) return st;
    if ((st = bounded_text("monsuffix", "monetary suffix", &c->monsuffix, r.monsuffix)) != VELOR_ER_NORMAL) return st;
    if (setup_present("proration_method")) {
        // The numbers are the indexes of the proration names in print_node. With none of the three
        // keywords the method is 2, shown there as Connect.
        r.proration_method = keyword_given("proration_method", "login")      ? 1
                             : keyword_given("proration_method", "absolute") ? 3
                             : keyword_given("proration_method", "logout")   ? 4
                                                                             : 2;
        c->proration = true;
    }
    if ((st = one_character("radix_point", "radix point", &c->radix, &r.radix_point)) != VELOR_ER_NORMAL) return st;
    v = setup_value("retry_count", &given);
    if (given) {
        const long n = std::strtol(v.c_str(), nullptr, 10);
        // Outside 1 to 10 the command ends here, before the count is stored or marked.
        if (n < 1 || n > 10) return velor_report(SETUP_ER_INVVALUE, v);
        r.retry_count = static_cast<std::int32_t>(n);
        c->retry = true;
    }
    if ((st = bounded_text("xsession_location", "Xsession_location", &c->xsession, r.Xsession_location)) !=
        VELOR_ER_NORMAL)
        return st;
    // /ENABLE first, then /DISABLE: a keyword in both ends disabled.
    for (std::size_t i = 0; i < std::size(option_flags); ++i) {
        if (keyword_given("enable", option_flags[i].keyword)) c->options[i] = 1;
        if (keyword_given("disable", option_flags[i].keyword)) c->options[i] = 2;
    }
    // A new setting has to be added here too, or a command that gives only that one would be
    // answered with "No node records modified". /ENABLE and /DISABLE count by their presence, even
    // when the flag already has that value.
    c->any = c->cxbatch || c->digit_separator || c->gid || c->header || c->capacity || c->validation || c->memory ||
             c->monprefix || c->monsuffix || c->proration || c->radix || c->retry || c->xsession ||
             setup_present("enable") || setup_present("disable");
    return VELOR_ER_NORMAL;
}

// Copies only marked settings, so the rest of the record stays as it was read. It checks nothing
// itself and relies on collect for valid values.
void apply(const node_changes& c, setup_node_record* r)
{
    const setup_node_record& v = c.values;
    if (c.cxbatch) r->cxbatch_proj_method = v.cxbatch_proj_method;
    if (c.digit_separator) r->digit_separator = v.digit_separator;
    if (c.gid) r->gid_method = v.gid_method;
    if (c.header) velor_copy_text(r->header, v.header);
    if (c.capacity) r->capacity_interval = v.capacity_interval;
    if (c.validation) velor_copy_text(r->validation_routine, v.validation_routine);
    if (c.memory) r->memory_demand_algorithm = v.memory_demand_algorithm;
    if (c.monprefix) velor_copy_text(r->monprefix, v.monprefix);
    if (c.monsuffix) velor_copy_text(r->monsuffix, v.monsuffix);
    if (c.proration) r->proration_method = v.proration_method;
    if (c.radix) r->radix_point = v.radix_point;
    if (c.retry) r->retry_count = v.retry_count;
    if (c.xsession) velor_copy_text(r->Xsession_location, v.Xsession_location);
    // The marks are not the stored values: 1 sets the flag to 1, 2 sets it to 0, and 0 leaves the
    // flag as it was.
    for (std::size_t i = 0; i < std::size(option_flags); ++i)
        if (c.options[i] != 0) r->*option_flags[i].flag = c.options[i] == 1 ? 1 : 0;
}

// With flags_only the settings block is left out, while the node name and the switches are printed
// either way.
void print_node(FILE* out, const setup_node_record& r, bool flags_only)
{
    std::fprintf(out, "\nNode = \"%s\"\n", r.node);
    std::fputs("\n", out);
    if (!flags_only) {
        std::fprintf(out, "     Capacity_Interval...........: %d\n", r.capacity_interval);
        std::fputs("     CXbatch_proj_method.........: ", out);
        // A stored value other than 1 or 2 leaves the name blank but still ends the line.
        std::fputs(r.cxbatch_proj_method == 1 ? "NAME\n" : r.cxbatch_proj_method == 2 ? "SYMBOL\n" : "\n", out);
        std::fprintf(out, "     Digit_Separator.............: '%c'\n", r.digit_separator);
        std::fputs("     GID_method..................: ", out);
        // Unlike the line for the CXbatch method, any value but 2 is shown as GROUP_FILE.
        std::fputs(r.gid_method == 2 ? "PROJECT_GID\n" : "GROUP_FILE\n", out);
        std::fprintf(out, "     Header......................: \"%s\"\n", r.header);
        std::fprintf(out, "     Memory_Demand_Algorithm.....: %d\n", r.memory_demand_algorithm);
        std::fprintf(out, "     MonPrefix...................: \"%s\"\n", r.monprefix);
        std::fprintf(out, "     MonSuffix...................: \"%s\"\n", r.monsuffix);
        // Entry 0 only fills the place, so that methods 1 to 4 can be used as indexes directly.
        static const char* const proration[] = {"\n", "Login\n", "Connect\n", "Absolute\n", "Logout\n"};
        std::fputs("     Proration_method............: ", out);
        // The value comes from the file, so it is checked before it is used as an index; outside 1
        // to 4 the name stays blank.
        std::fputs(r.proration_method >= 1 && r.proration_method <= 4 ? proration[r.proration_method] : "\n", out);
        std::fprintf(out, "     Radix_Point.................: '%c'\n", r.radix_point);
        std::fprintf(out, "     Retry_Count.................: %d\n", r.retry_count);
        std::fprintf(out, "     Validation_Routine..........: %s\n",
                     r.validation_routine[0] ? r.validation_routine : "(none)");
        std::fprintf(out, "     Xsession_Location...........: \"%s\"\n", r.Xsession_location);
        std::fputs("\n", out);
    }
    // Both words are padded to nine characters, which keeps the second column of switches in line.
    auto flag = [&](const char* label, std::int8_t on) {
        std::fputs(label, out);
        std::fputs(on ? "  ENABLED" : " Disabled", out);
    };
    std::fputs("\n", out);
    flag("   Clump_Support.............:", r.clump_support);
    flag("    Project_Accounting........:", r.project_accounting);
    std::fputs("\n", out);
    flag("   CXbatch_Accounting........:", r.CXbatch_accounting);
    flag("    Proprietary_Software......:", r.proprietary_software);
    std::fputs("\n", out);
    flag("   Terminal_By_User..........:", r.terminal_by_user);
    flag("    User_Accounting...........:", r.user_accounting);
    std::fputs("\n", out);
    flag("   DB_Absolute_Daily.........:", r.db_absolute_daily);
    flag("    DB_User_Grouping..........:", r.db_user_grouping);
    std::fputs("\n", out);
    flag("   DB_Absolute_Shift.........:", r.db_absolute_shift);
    std::fputs("\n", out);
    std::fputs("\n", out);
}

}  // namespace

// Collects the settings, reads the DEFAULT record, lays the settings over it and writes it back.
// The write happens even when no setting was given, so such a command still clears the password
// field in the file.
status_code setup_default()
{
    status_code st = velor_lseek(setup_fildes, 0, SEEK_SET, nullptr, VELOR_FID_CONFIG);
    if (st != VELOR_ER_NORMAL) return st;
    node_changes changes;
    // Must come before the read and the rewrite: a refused value then leaves the stored record
    // untouched.
    if ((st = collect(&changes)) != VELOR_ER_NORMAL) return st;

    setup_node_record rec{};
    velor_copy_text(rec.node, "DEFAULT");
    if ((st = velor_read_eq_setup(setup_fildes, &rec, SETUP_MATCH_NODE)) != VELOR_ER_NORMAL) return st;
    apply(changes, &rec);
    // The single-database password is never kept in this record: a
    // reversible encoding is no place for a secret.
    OPENSSL_cleanse(rec.oracle_password, sizeof rec.oracle_password);
    st = velor_rewrite_setup(setup_fildes, &rec);
    // Wiped before the status is tested, so the copy is gone whether or not the rewrite worked.
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on a variable that is not
    // read again.
    OPENSSL_cleanse(&rec, sizeof rec);
    if (st != VELOR_ER_NORMAL) return st;
    if (changes.any) {
        return velor_report(SETUP_ER_MODIFIED, 1, "node record");
    }
    return velor_report(SETUP_ER_NONEMODIFIED, "node");
}

status_code setup_report_node()
{
    const bool flags_only = setup_present("report.flags");
    velor_listing listing;
    // The listing is started before the record is looked up, so a missing node is found out only
    // after the output has been set up. The image listings do it the other way round.
    status_code st = listing.start(setup_listing_plan("A_config.lis", setup_listing_kind::plain));
    if (st != VELOR_ER_NORMAL) return st;

    if ((st = velor_lseek(setup_fildes, 0, SEEK_SET, nullptr, VELOR_FID_CONFIG)) != VELOR_ER_NORMAL) return st;
    setup_node_record rec{};
    bool found = false;
    while ((st = velor_read_setup(setup_fildes, &rec)) == VELOR_ER_NORMAL) {
        // The first argument is the pattern, and it has no wildcard. The loop leaves at the first
        // match with that record still in rec, which is what gets printed.
        if (rec.node[0] != '\0' && velor_match_pattern("DEFAULT", rec.node)) {
            found = true;
            break;
        }
    }
    // A record that cannot be read was named by the reader: no node is
    // missing, the file is damaged.
    if (!found && st != VELOR_ER_EOF) return st;
    // Only the end of the file gets this far without a match, so the node really is not there.
    if (!found) {
        return velor_report(SETUP_ER_RECNOTFND, "node");
    }
    if (listing.to_file()) {
        // The header wants a line counter, but this report has a single page, so the count is not
        // used afterwards. Standard output gets no header at all.
        int line = 1;
        velor_print_report_header(listing.out(), &rec, 1, &line);
    }
    print_node(listing.out(), rec, flags_only);
    if ((st = velor_finish_unlocked(&listing)) != VELOR_ER_NORMAL) return st;
    return VELOR_ER_NORMAL;
}
