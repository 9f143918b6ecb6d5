// MODIFY and DEFAULT: field qualifiers applied to existing records in place,
// to every record a name pattern chooses, or to the DEFAULT record of a kind.
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "maintenance.h"
#include "permit.h"
#include "permit_fields.h"
#include "velor/datafile.h"
#include "velor/names.h"
#include "velor/vocabulary.h"

namespace {

// Changes stored records in place for the MODIFY and DEFAULT verbs. choose_kind reads the
// qualifiers and calls the handler with true for projects or false for users; the handler collects
// the given fields into a field_overrides, reads a record, applies the set to it and rewrites it.
// Reading and rewriting share the position of uaf_fildes, so a rewrite has to follow directly on
// the read of the same record. modify_records scans the whole file with chosen as its filter,
// while modify_default looks up one record by key and may first create it.
bool chosen(const uaf_record& r, bool project, const std::string& pattern, const std::string& node)
{
    const char* name = project ? r.project : r.user;
    // An empty name means the record is not of this kind, and it is passed over even if the
    // pattern would match an empty string. The node is compared exactly, without wildcards: an
    // empty node chooses the master records alone.
    return name[0] != '\0' && velor_match_pattern(pattern.c_str(), name) && node == r.node;
}

// With rate_only the rate table is the single field collected, which is how DEFAULT treats a
// node's record. MODIFY passes false and takes the full field list of the kind.
status_code collect_for(bool project, bool rate_only, field_overrides* set)
{
    static const field rate_table_only[] = {field::rate_table};
    if (rate_only) return collect_fields(rate_table_only, 1, project, set);
    return project ? collect_fields(project_field_order, project_field_order_size, true, set)
                   : collect_fields(user_field_order, user_field_order_size, false, set);
}

status_code modify_records(bool project)
{
    const char* word = kind_word(project);
    std::string caller;
    status_code st = authorize_caller(&caller);
    if (st != AUTH_ER_NORMAL) return st;
    const std::time_t now = std::time(nullptr);

    std::string pattern;
    st = authorize_value(project ? "projname" : "username", &pattern);
    if (st != VELOR_ER_PRESENT) {
        return velor_report(st);
    }
    // The limits are 96 characters for a project and 32 for a user. A name of exactly that length
    // passes on to the validity test; an empty one is refused before it.
    if (pattern.empty() || pattern.size() > (project ? 96u : 32u) ||
        !velor_test_if_valid(pattern.c_str(), project ? 5 : 6)) {
        return velor_report(AUTH_ER_INVVALUE, pattern);
    }
    std::string node;
    if ((st = authorize_node_qualifier(&node, true)) != AUTH_ER_NORMAL) return st;

    const status_code confirm = velor_present("modify.confirm");
    const bool wildcarded = velor_wildcarded(pattern.c_str()) != 0;
    // An explicit qualifier decides; without one, a wildcard pattern asks and an exact name does
    // not.
    bool ask = confirm == VELOR_ER_NEGATED ? false : confirm == VELOR_ER_PRESENT ? true : wildcarded;

    field_overrides set;
    if ((st = collect_for(project, false, &set)) != AUTH_ER_NORMAL) return st;

    // The order of a project's dates is checked on every chosen record
    // before the first one is rewritten.
    if (project && set.dates_given()) {
        if ((st = velor_lseek(uaf_fildes, 0, SEEK_SET, nullptr, VELOR_FID_UAF)) != VELOR_ER_NORMAL) return st;
        uaf_record r{};
        while (velor_read_uaf(uaf_fildes, &r) == VELOR_ER_NORMAL) {
            if (!chosen(r, project, pattern, node)) continue;
            // The set is applied to the copy in memory and nothing is written in this pass, so a
            // date error on the last chosen record still leaves the first one untouched.
            apply_fields(set, project, &r);
            if ((st = check_project_dates(set, r)) != AUTH_ER_NORMAL) return st;
        }
    }

    // The dates check may have read to the end of the file, so the rewriting pass has to start
    // again from the beginning.
    if ((st = velor_lseek(uaf_fildes, 0, SEEK_SET, nullptr, VELOR_FID_UAF)) != VELOR_ER_NORMAL) return st;
    // Remembered before the scan; a different value at a later record means that the dates check
    // above no longer vouches for it.
    const unsigned checked_under = velor_locks_let_go();
    // matched tells that the pattern found something, left that a record was kept although chosen,
    // and count how many were rewritten. The closing messages need all three.
    bool matched = false, left = false;
    int count = 0;
    uaf_record r{};
    while (!velor_interrupted() && velor_read_uaf(uaf_fildes, &r) == VELOR_ER_NORMAL) {
        if (!chosen(r, project, pattern, node)) continue;
        matched = true;
        if (ask && wildcarded) {
            velor_record_seen seen;
            if ((st = authorize_see_uaf(r, project ? r.project : r.user, &seen)) != VELOR_ER_NORMAL) return st;
            std::printf("%s: ", project ? r.project : r.user);
            status_code failure = VELOR_ER_NORMAL;
            const record_answer said = authorize_ask_record(&ask, seen, VELOR_LABEL_MODIFY, "Modify", &failure);
            // Stopping leaves the loop, not the command: records already rewritten stay so and are
            // counted in the closing message.
            if (said == record_answer::stop) break;
            if (said == record_answer::fail) return failure;
            if (said == record_answer::skip) continue;
            if (said == record_answer::left) {
                left = true;
                continue;
            }
        }
        apply_fields(set, project, &r);
        // A record read after a question was not in the dates check before
        // the first rewrite, as it stands now: it is checked on its own.
        if (project && velor_locks_let_go() != checked_under && check_project_dates(set, r) != AUTH_ER_NORMAL) {
            left = true;
            continue;
        }
        velor_copy_text(r.modified_by, caller);
        r.modified_time = now;
        if ((st = velor_rewrite_uaf(uaf_fildes, &r)) != VELOR_ER_NORMAL) return st;
        ++count;
    }
    if (!matched) velor_type_error_message(AUTH_ER_RECNOTFND, word);
    // Three matches that were all skipped end here with count 0 and AUTH_ER_NONEMODIFIED alone;
    // with no match, AUTH_ER_RECNOTFND has been printed before it.
    if (count == 0) {
        return authorize_outcome(left, velor_report(AUTH_ER_NONEMODIFIED, word));
    }
    velor_type_error_message(AUTH_ER_MODIFIED, count, word);
    return authorize_outcome(left, AUTH_ER_MODIFIED);
}

// Looks up the DEFAULT record of the kind and node. If a named node has none, the record without a
// node is copied under that node's name, appended and then modified like an existing one.
status_code modify_default(bool project)
{
    const char* word = kind_word(project);
    std::string caller;
    status_code st = authorize_caller(&caller);
    if (st != AUTH_ER_NORMAL) return st;
    const std::time_t now = std::time(nullptr);

    std::string node;
    if ((st = authorize_node_qualifier(&node, true)) != AUTH_ER_NORMAL) return st;
    field_overrides set;
    if ((st = collect_for(project, !node.empty(), &set)) != AUTH_ER_NORMAL) return st;

    uaf_record rec{};
    authorize_key(&rec, node, "DEFAULT", project);
    st = velor_read_eq_uaf(uaf_fildes, &rec, UAF_MATCH_ALL);
    if (st == VELOR_ER_RNF && node.empty()) {
        return velor_report(AUTH_ER_NEXDEF, word);
    }
    if (st == VELOR_ER_RNF) {
        velor_type_error_message(AUTH_ER_NEXDEFNODE, word, node);
        authorize_key(&rec, "", "DEFAULT", project);
        st = velor_read_eq_uaf(uaf_fildes, &rec, UAF_MATCH_ALL);
        if (st == VELOR_ER_RNF) {
            return velor_report(AUTH_ER_NEXDEF, word);
        }
        if (st != VELOR_ER_NORMAL) return st;
        // rec still holds the general DEFAULT record, so the new record inherits its fields; just
        // the node, the names and the times are replaced before it is appended.
        velor_copy_text(rec.node, node);
        velor_copy_text(rec.created_by, caller);
        velor_copy_text(rec.modified_by, caller);
        rec.created_time = now;
        rec.modified_time = now;
        if ((st = velor_write_uaf(uaf_fildes, &rec, VELOR_MODE_APPEND)) != VELOR_ER_NORMAL) return st;
        velor_type_error_message(AUTH_ER_ADDED, word);
        // Read it again so that the file stands just behind it.
        authorize_key(&rec, node, "DEFAULT", project);
        st = velor_read_eq_uaf(uaf_fildes, &rec, UAF_MATCH_ALL);
    }
    // Covers the first look-up as well as the second read after an append, so the rewrite below is
    // reached with a record just read.
    if (st != VELOR_ER_NORMAL) return st;

    apply_fields(set, project, &rec);
    // A node's record received the rate table alone, so its dates cannot have changed and need no
    // check.
    if (project && node.empty() && (st = check_project_dates(set, rec)) != AUTH_ER_NORMAL) return st;
    velor_copy_text(rec.modified_by, caller);
    rec.modified_time = now;
    if ((st = velor_rewrite_uaf(uaf_fildes, &rec)) != VELOR_ER_NORMAL) return st;
    return velor_report(AUTH_ER_MODIFIED, 1, word);
}

// The project qualifier is looked at first and wins. With neither qualifier present the kind is
// user, unless authorize_check_proj_qual finds a conflict; its other results are passed over.
status_code choose_kind(status_code (*handler)(bool))
{
    const std::string v(verb);
    if (velor_present((v + ".project").c_str()) == VELOR_ER_PRESENT) return handler(true);
    if (velor_present((v + ".user").c_str()) != VELOR_ER_PRESENT) {
        const status_code st = authorize_check_proj_qual();
        if (st == VELOR_ER_CONFLICT) return st;
    }
    return handler(false);
}

}  // namespace

status_code authorize_modify() { return choose_kind(modify_records); }
status_code authorize_default() { return choose_kind(modify_default); }
