// REPORT: listings of user or project records and of the validation pairs,
// on standard output or in a new listing file. A password is never shown.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>
#include <cstdlib>

#include "maintenance.h"
#include "permit.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/listing.h"
#include "velor/names.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

namespace {

// The listing of a REPORT: its /OUTPUT, default_name without a value.
// /LINES counts only for the validation pairs.
velor_listing_plan listing_plan(const char* default_name, bool paged)
{
    // The plan merely describes the listing; choose reads it and open comes later, so nothing is
    // created at this point.
    velor_listing_plan plan;
    plan.output = "report.output";
    plan.default_name = default_name;
    plan.too_long = AUTH_ER_LISTOOLONG;
    plan.writing = AUTH_ER_LISTMSG1;
    plan.writing_after_open = true;
    plan.complete = AUTH_ER_LISTMSG2;
    // A paged listing has 60 lines to a page by default, with 8 and 10000 as its limits. Without
    // paging these fields keep the values the plan was constructed with.
    if (paged) {
        plan.lines = "report.lines";
        plan.default_lines = 60;
        plan.min_lines = 8;
        plan.max_lines = 10000;
        plan.lines_error = AUTH_ER_INVVALUE;
    }
    return plan;
}

// Fetches the setup record of node DEFAULT, which the page headers of a listing file are printed
// from. The record is cleared first, so that just the node name serves as key.
status_code default_node(setup_node_record* node)
{
    *node = setup_node_record{};
    velor_copy_text(node->node, "DEFAULT");
    return velor_get_setup(node, SETUP_MATCH_NODE);
}

// Both names have to be DEFAULT. A pair with DEFAULT on one side only is still listed.
bool is_default_pair_text(const validation_record& r)
{
    return std::strcmp(r.user, "DEFAULT") == 0 && std::strcmp(r.project, "DEFAULT") == 0;
}

// One name's records: the master record first, then one per node in byte
// order of the node names.
struct record_set {
    // Stays empty when the file has node records for the name but no master; the first node's
    // record is then shown in full in its place.
    std::optional<uaf_record> master;
    std::map<std::string, uaf_record> nodes;
};

// Converts a time for printing. On failure the error has been reported already and *out is
// unchanged, so callers just return the status.
status_code time_text(std::time_t t, std::string* out)
{
    char text[VELOR_DATE_BUFSIZE];
    const status_code st = velor_time_t_to_ascii(t, text, sizeof text, VELOR_DATE_ASCTIME);
    if (st != VELOR_ER_NORMAL) {
        return velor_report(st);
    }
    *out = text;
    return VELOR_ER_NORMAL;
}

// Both texts are nine characters wide, which keeps the second column of the switches aligned.
const char* on_off(std::int8_t b) { return b ? "  ENABLED" : " Disabled"; }
const char* rates_name(const uaf_record& r) { return r.rate_table[0] ? r.rate_table : "DEFAULT_RATES"; }

// Both times are converted before the first line is printed, so a time that cannot be shown leaves
// no half-written block.
status_code write_common_times(FILE* f, const uaf_record& r)
{
    std::string created, modified;
    status_code st = time_text(r.created_time, &created);
    if (st == VELOR_ER_NORMAL) st = time_text(r.modified_time, &modified);
    if (st != VELOR_ER_NORMAL) return st;
    std::fprintf(f, "     Created .........: %s\n", created.c_str());
    std::fprintf(f, "     Created by.......: %s\n", r.created_by);
    std::fprintf(f, "     Last Modified....: %s\n", modified.c_str());
    std::fprintf(f, "     Last Modified by.: %s\n", r.modified_by);
    std::fputs("\n", f);
    return VELOR_ER_NORMAL;
}

// Prints one project in full. Its last line has no line end; report_records adds it.
status_code write_project(FILE* f, const uaf_record& r)
{
    std::fprintf(f, "\nProject name = \"%s\"\n", r.project);
    std::fputs("\n", f);
    status_code st = write_common_times(f, r);
    if (st != VELOR_ER_NORMAL) return st;
    for (const auto& [label, t] : {std::pair{"Start Time", r.start_time}, std::pair{"End Time..", r.end_time}}) {
        std::string text = "(none)";
        // The value for no limit is tested first and never converted, so the text stays "(none)"
        // for it.
        if (t != UAF_NO_TIME_LIMIT && (st = time_text(t, &text)) != VELOR_ER_NORMAL) return st;
        std::fprintf(f, "     %s.......: %s\n", label, text.c_str());
    }
    std::fputs("\n", f);
    std::fprintf(f, "     Gid..........: \"%d\"\n", r.gid);
    std::fprintf(f, "     Directory....: \"%s\"\n", r.directory);
    // Eight asterisks stand for a password of whatever length, so that not even its length is
    // shown; an empty one prints as empty quotes.
    std::fprintf(f, "     Password.....: \"%s\"\n", r.password[0] ? "********" : "");
    std::fputs("\n", f);
    std::fprintf(f, "     Cost_Center..: \"%s\"\n", r.cost_center);
    std::fprintf(f, "     Description..: \"%s\"\n", r.description);
    const char* grps[] = {r.grp1, r.grp2, r.grp3, r.grp4, r.grp5};
    for (int i = 0; i < 5; ++i) std::fprintf(f, "     Grp%d.........: \"%s\"\n", i + 1, grps[i]);
    std::fputs("\n", f);
    std::fputs("     Validation...: ", f);
    // Tells the later methods whether a comma is due. With the first and third bits set the line
    // reads "USERPROJ, CUSTOM"; with none of the three it reads "(none)".
    bool any = false;
    if (r.validation_method & UAF_VALIDATE_USERPROJ) {
        std::fputs(" USERPROJ", f);
        any = true;
    }
    if (r.validation_method & UAF_VALIDATE_PASSWORD) {
        std::fputs(any ? ", PASSWORD" : "PASSWORD", f);
        any = true;
    }
    if (r.validation_method & UAF_VALIDATE_CUSTOM) {
        std::fputs(any ? ", CUSTOM" : "CUSTOM", f);
        any = true;
    }
    if (!any) std::fputs("(none)", f);
    std::fputs("\n\n", f);
    std::fprintf(f, "     Project_Validation:%s     Switch_Directory..:%s\n", on_off(r.project_validation),
                 on_off(r.switch_directory));
    std::fprintf(f, "     Revert_Directory..:%s     Switch_Gid........:%s\n", on_off(r.revert_directory),
                 on_off(r.switch_gid));
    std::fprintf(f, "     Revert_Gid........:%s\n\n", on_off(r.revert_gid));
    std::fprintf(f, "     Rates name \"%s\" is in effect for system-wide chargeable items.", rates_name(r));
    return VELOR_ER_NORMAL;
}

status_code write_user(FILE* f, const uaf_record& r)
{
    std::fprintf(f, "\nUser name = \"%s\"\n", r.user);
    std::fputs("\n", f);
    const status_code st = write_common_times(f, r);
    if (st != VELOR_ER_NORMAL) return st;
    std::fprintf(f, "     Background_Project..: \"%s\"\n", r.background_project);
    std::fprintf(f, "     Batch_Project.......: \"%s\"\n", r.batch_project);
    std::fprintf(f, "     Inter_Project.......: \"%s\"\n", r.inter_project);
    std::fprintf(f, "     ORACLE_Project......: \"%s\"\n", r.oracle_project);
    std::fprintf(f, "     QSL_Project.........: \"%s\"\n", r.qsl_project);
    std::fprintf(f, "     SYBASE_Project......: \"%s\"\n", r.sybase_project);
    std::fprintf(f, "     CORVETTA_Project....: \"%s\"\n", r.corvetta_project);
    std::fprintf(f, "     Print_Project.......: \"%s\"\n", r.print_project);
    std::fprintf(f, "     DefProject..........: \"%s\"\n", r.defproject);
    std::fprintf(f, "     Shell...............: \"%s\"\n", r.shell);
    std::fputs("\n", f);
    std::fprintf(f, "     Cost_Center.........: \"%s\"\n", r.cost_center);
    std::fprintf(f, "     Description.........: \"%s\"\n", r.description);
    const char* grps[] = {r.grp1, r.grp2, r.grp3, r.grp4, r.grp5};
    for (int i = 0; i < 5; ++i) std::fprintf(f, "     Grp%d................: \"%s\"\n", i + 1, grps[i]);
    std::fputs("\n", f);
    std::fprintf(f, "     PrtNumber...........: %d\n", r.prtnumber);
    std::fprintf(f, "     PrtDefault_Value....: \"%s\"\n", r.prtdefault_value);
    std::fputs("\n", f);
    for (int i = 0; i < UAF_PARTS; ++i) {
        // The precision cuts the prompt at 20 characters and the width pads a shorter one, so the
        // closing quotes line up.
        std::fprintf(f, "     Prt%d: Prompt........: \"%-20.20s\"\n", i + 1, r.prompt[i]);
        // Values 1 and 2 have their own texts, and any other value prints as USE_DEFAULT_VALUE.
        // The switch action below knows only 1 in this way.
        std::fprintf(f, "           Start_Position: %2d  Prt_Action....: %s", r.start_position[i],
                     r.prt_action[i] == 1   ? "VALUE_REQUIRED\n"
                     : r.prt_action[i] == 2 ? "VALUE_OPTIONAL\n"
                                            : "USE_DEFAULT_VALUE\n");
        std::fprintf(f, "           End_Position..: %2d  Switch_Action.: %s", r.end_position[i],
                     r.switch_action[i] == 1 ? "VALUE_REQUIRED\n" : "USE_DEFAULT_VALUE\n");
        std::fputs("\n", f);
    }
    std::fprintf(f, "     Default_Project...:%s     Switch_Gid........:%s\n", on_off(r.default_project),
                 on_off(r.switch_gid));
    std::fprintf(f, "     Project_Accounting:%s     Switch_Project....:%s\n", on_off(r.project_accounting),
                 on_off(r.switch_project));
    std::fprintf(f, "     Switch_Directory..:%s\n\n", on_off(r.switch_directory));
    std::fprintf(f, "     Rates name \"%s\" is in effect for system-wide chargeable items.", rates_name(r));
    std::fflush(f);
    return VELOR_ER_NORMAL;
}

// Reads all matching records into memory, grouped by name, and prints afterwards. The names
// therefore come out in byte order, whatever their order in the file.
status_code report_records(bool project)
{
    const char* word = kind_word(project);
    std::string pattern;
    status_code st = authorize_value(project ? "projname" : "username", &pattern);
    if (st != VELOR_ER_PRESENT) {
        return velor_report(st);
    }
    velor_listing out;
    if ((st = out.choose(listing_plan("A_uaf.lis", false))) != VELOR_ER_NORMAL) return st;
    setup_node_record node{};
    // Setup record and output file are needed only when a listing was asked for; otherwise the
    // report needs no page header.
    if (out.wanted()) {
        if ((st = default_node(&node)) != VELOR_ER_NORMAL) return st;
        if ((st = out.open()) != VELOR_ER_NORMAL) return st;
    }

    if ((st = velor_lseek(uaf_fildes, 0, SEEK_SET, nullptr, VELOR_FID_UAF)) != VELOR_ER_NORMAL) return st;
    std::map<std::string, record_set> tree;
    uaf_record r{};
    while ((st = velor_read_uaf(uaf_fildes, &r)) == VELOR_ER_NORMAL) {
        // An interruption during the scan ends the command before any record is printed.
        if (velor_interrupted()) return VELOR_ER_EOF;
        const char* name = project ? r.project : r.user;
        if (name[0] == '\0' || !velor_match_pattern(pattern.c_str(), name)) continue;
        record_set& set = tree[name];
        if (r.node[0] == '\0') {
            // If a name has two master records, the first in the file is kept. emplace below does
            // the same for two records of one node.
            if (!set.master) set.master = r;
        } else {
            set.nodes.emplace(r.node, r);
        }
    }
    const status_code scan = st;
    // Anything but the end of the file means the scan broke off, and a partial list is not
    // printed.
    if (scan != VELOR_ER_EOF) return scan;
    if (tree.empty()) {
        return velor_report(AUTH_ER_RECNOTFND, word);
    }

    FILE* f = out.out();
    int page = 1, lines = 0;
    for (auto& [name, set] : tree) {
        // Holds pointers into the tree, which must not change while they are in use. The list has
        // at least one entry, because a name enters the tree together with a record.
        std::vector<const uaf_record*> list;
        if (set.master) list.push_back(&*set.master);
        for (const auto& [n, rec] : set.nodes) list.push_back(&rec);
        if (out.to_file()) {
            // The form feed separates pages, so the first page goes without one.
            if (page > 1) std::fputc('\f', f);
            velor_print_report_header(f, &node, page, &lines);
            ++page;
        }
        // One record is printed in full, the master if there is one. For a master with nodes a and
        // b, the table below then adds two lines with their rates names.
        st = project ? write_project(f, *list[0]) : write_user(f, *list[0]);
        if (st != VELOR_ER_NORMAL) return st;
        std::fputs("\n", f);
        if (list.size() > 1) {
            std::fputs("     The following rates names are in effect for specfic nodes:\n\n", f);
            std::fputs("     Node             Rates Name\n", f);
            std::fputs("     ============     ============\n", f);
            for (std::size_t i = 1; i < list.size(); ++i)
                std::fprintf(f, "     %-9s        %-s\n", list[i]->node, rates_name(*list[i]));
            std::fputs("\n\n", f);
        }
    }
    // Noted before the listing is finished, since the result below still depends on it.
    const bool to_file = out.to_file();
    if ((st = velor_finish_unlocked(&out)) != VELOR_ER_NORMAL) return st;
    // A user listing written to a file ends with AUTH_ER_LISTMSG2; a project listing, or output to
    // the terminal, ends with VELOR_ER_NORMAL.
    return project || !to_file ? VELOR_ER_NORMAL : AUTH_ER_LISTMSG2;
}

// Keys and entries in byte order, with "*" (every project) first.
struct star_first {
    bool operator()(const std::string& a, const std::string& b) const
    {
        // Two stars compare as not less, as the ordering of std::map and std::set requires.
        // Without this line a name starting with "!" would come before "*", because its byte value
        // is lower.
        if (a == "*" || b == "*") return a == "*" && b != "*";
        return a < b;
    }
};

// Lists the validation pairs grouped by project or by user. The pairs are gathered in a sorted
// tree first and printed in a second step, with page breaks counted in lines.
status_code report_pairs(bool by_project)
{
    std::string pattern;
    // Here the name is optional: without it all pairs are listed, whereas report_records gives up.
    const bool filtered = authorize_value(by_project ? "projname" : "username", &pattern) == VELOR_ER_PRESENT;
    status_code st;
    if ((st = velor_lseek(authorize_val_fildes, 0, SEEK_SET, nullptr, VELOR_FID_VALIDATE)) != VELOR_ER_NORMAL)
        return st;

    velor_listing out;
    if ((st = out.choose(listing_plan("A_validate.lis", true))) != VELOR_ER_NORMAL) return st;
    const int per_page = out.page_length();
    setup_node_record node{};
    const char* title = by_project ? "List of PROJECTs and their authorized USERNAMEs"
                                   : "List of USERNAMEs and their authorized PROJECTs";
    int width = 80;
    // Both columns together fill the 80 characters: 69 + 3 + 8. The listing file below uses 96 for
    // the project column and a width of 133.
    const char* row_format = by_project ? "%-69.69s | %-8.8s\n" : "%-8.8s | %-69.69s\n";
    const char* head_format = by_project ? "%-69.69s   %-8.8s\n" : "%-8.8s   %-69.69s\n";
    std::string separator = by_project ? std::string(46, '-') + "+" + std::string(33, '-')
                                       : std::string(33, '-') + "+" + std::string(46, '-');
    if (out.wanted()) {
        if ((st = default_node(&node)) != VELOR_ER_NORMAL) return st;
        if ((st = out.open()) != VELOR_ER_NORMAL) return st;
        width = 133;
        row_format = by_project ? "%-96.96s | %-8.8s\n" : "%-8.8s | %-96.96s\n";
        head_format = by_project ? "%-96.96s   %-8.8s\n" : "%-8.8s   %-96.96s\n";
        separator = by_project ? std::string(97, '-') + "+" + std::string(34, '-')
                               : std::string(33, '-') + "+" + std::string(98, '-');
    }
    // One byte more than the width, all zero, leaves room for the terminator. The resize
    // afterwards drops the unused zero bytes behind the title.
    std::string centred(static_cast<std::size_t>(width) + 1, '\0');
    velor_center_string(title, centred.data(), width);
    centred.resize(std::strlen(centred.c_str()));

    std::map<std::string, std::set<std::string, star_first>, star_first> tree;
    validation_record r{};
    while ((st = velor_read_validate(authorize_val_fildes, &r)) == VELOR_ER_NORMAL) {
        if (velor_interrupted()) return VELOR_ER_EOF;
        if (is_default_pair_text(r)) continue;
        const std::string key = by_project ? r.project : r.user;
        if (filtered && !velor_match_pattern(pattern.c_str(), key.c_str())) continue;
        // The set keeps one copy of a pair that occurs twice in the file.
        tree[key].insert(by_project ? r.user : r.project);
    }
    if (st != VELOR_ER_EOF) return st;
    // This is a message, not an exit: the loops below then print nothing, and the listing is still
    // finished in the usual way.
    if (tree.empty()) velor_type_error_message(by_project ? AUTH_ER_NOSUCHPRO : AUTH_ER_NOSUCHUSR);

    FILE* f = out.out();
    // Starting beyond the page length makes the first entry open a page, so title and column heads
    // need no separate code before the loop.
    int page = 1, lines = per_page + 1;
    auto shown = [](const std::string& s) { return s == "*" ? std::string("<< all projects >>") : s; };
    for (const auto& [key, entries] : tree) {
        for (const std::string& entry : entries) {
            // Two lines are held back at the foot. With 60 lines to a page, a new page starts once
            // 58 are counted, because 58 + 2 reaches 60.
            if (lines + 2 >= per_page) {
                if (out.to_file()) {
                    std::fputc('\f', f);
                    velor_print_report_header(f, &node, page, &lines);
                    ++page;
                    // Replaces the count the header printing left in lines, so a file page starts
                    // from 5 and, with the 2 added below, from 7; a terminal page starts from 2.
                    lines = 5;
                } else {
                    lines = 0;
                }
                std::fprintf(f, "\n%s\n\n", centred.c_str());
                std::fprintf(f, head_format, by_project ? "PROJECT" : "USERNAME", by_project ? "USERNAME" : "PROJECT");
                std::fprintf(f, "%s\n", separator.c_str());
                lines += 2;
            }
            std::fprintf(f, row_format, shown(key).c_str(), shown(entry).c_str());
            ++lines;
        }
        // The line closing a group counts towards the page as well, or pages with many short
        // groups would run over.
        std::fprintf(f, "%s\n", separator.c_str());
        ++lines;
    }
    if ((st = velor_finish_unlocked(&out)) != VELOR_ER_NORMAL) return st;
    return AUTH_ER_NORMAL;
}

}  // namespace

// The validation qualifier takes precedence. The project qualifier then means grouping by project;
// without validation it selects project records instead of user records.
status_code authorize_report()
{
    const bool project = velor_present("report.project") == VELOR_ER_PRESENT;
    if (velor_present("report.validate") == VELOR_ER_PRESENT) return report_pairs(project);
    return report_records(project);
}
