// COPY and RENAME: every record of a user or project (the master record and
// its node records) appended again under a new name, or renamed in place.
// The field qualifiers apply to the master record only.
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "maintenance.h"
#include "permit.h"
#include "permit_fields.h"
#include "velor/datafile.h"
#include "velor/names.h"
#include "velor/vocabulary.h"

namespace {

// A parameter that is missing is reported here, so callers only test the result against
// AUTH_ER_NORMAL and pass anything else up. A name that is present still has to pass the check for
// its kind, user or project.
status_code name_parameter(const char* param, bool project, std::string* name)
{
    status_code st = authorize_value(param, name);
    if (st != VELOR_ER_PRESENT) {
        return velor_report(st);
    }
    return authorize_check_name(*name, project);
}

const char* record_name(const uaf_record& r, bool project) { return project ? r.project : r.user; }

void rename_record(uaf_record* r, const std::string& name, bool project)
{
    if (project)
        velor_copy_text(r->project, name);
    else
        velor_copy_text(r->user, name);
}

// Runs in two phases. Names, qualifiers and dates are settled first, with nothing written; then
// one pass over the file copies or renames each record whose name matches. Any check added later
// belongs before the loop, because from there on a return leaves the records already written as
// they are.
status_code copy_or_rename(bool project, bool copy)
{
    const char* word = kind_word(project);
    std::string caller;
    status_code st = authorize_caller(&caller);
    if (st != AUTH_ER_NORMAL) return st;
    const std::time_t now = std::time(nullptr);

    std::string from, to;
    if ((st = name_parameter(project ? "projname1" : "username1", project, &from)) != AUTH_ER_NORMAL) return st;
    // Only RENAME refuses DEFAULT as its source, so COPY may use that record as a template. The
    // test comes before the second name is fetched.
    if (!copy && from == "DEFAULT") {
        return velor_report(AUTH_ER_ATTRENDEF, word);
    }
    if ((st = name_parameter(project ? "projname2" : "username2", project, &to)) != AUTH_ER_NORMAL) return st;

    uaf_record master{};
    // The new name is free and the master record is read here, and again
    // when a password was asked for with the locks let go.
    const auto decide = [&]() -> status_code {
        uaf_record key{};
        authorize_key(&key, "", to, project);
        status_code found = velor_read_eq_uaf(uaf_fildes, &key, UAF_MATCH_ALL);
        if (found == VELOR_ER_NORMAL) {
            return velor_report(AUTH_ER_EXISTS, word);
        }
        // For the new name, "record not found" is the answer wanted. Any other failure is passed
        // up, since it does not show that the name is free.
        if (found != VELOR_ER_RNF) return found;
        // master is both the search key and the buffer that receives the record, so each call
        // replaces whatever it held before.
        authorize_key(&master, "", from, project);
        found = velor_read_eq_uaf(uaf_fildes, &master, UAF_MATCH_ALL);
        if (found == VELOR_ER_RNF) {
            return velor_report(AUTH_ER_RECNOTFND, word);
        }
        return found;
    };
    // The counter is sampled before the look-ups, so that a release of the locks at any later
    // point shows up as a difference.
    const unsigned decided_under = velor_locks_let_go();
    if ((st = decide()) != VELOR_ER_NORMAL) return st;

    // The qualifiers and the master record's dates are checked before the
    // first record is written: a refused value changes nothing.
    field_overrides set;
    st = project ? collect_fields(project_field_order, project_field_order_size, true, &set)
                 : collect_fields(user_field_order, user_field_order_size, false, &set);
    if (st != AUTH_ER_NORMAL) return st;
    // This must come before apply_fields: deciding again reads master afresh and would drop any
    // overrides already put into it.
    if (velor_locks_let_go() != decided_under && (st = decide()) != VELOR_ER_NORMAL) return st;
    // This copy of master is never written. It only gives the date check the merged values; the
    // loop applies the set again to the master record it reads from the file.
    apply_fields(set, project, &master);
    if (project && (st = check_project_dates(set, master)) != AUTH_ER_NORMAL) return st;

    velor_type_error_message(copy ? AUTH_ER_COPNODERECS : AUTH_ER_RENNODERECS, word);
    off_t end = 0;
    if ((st = velor_lseek(uaf_fildes, 0, SEEK_END, &end, VELOR_FID_UAF)) != VELOR_ER_NORMAL) return st;
    if ((st = velor_lseek(uaf_fildes, 0, SEEK_SET, nullptr, VELOR_FID_UAF)) != VELOR_ER_NORMAL) return st;

    int count = 0;
    uaf_record r{};
    for (;;) {
        off_t at = 0;
        if ((st = velor_lseek(uaf_fildes, 0, SEEK_CUR, &at, VELOR_FID_UAF)) != VELOR_ER_NORMAL) return st;
        // COPY reads only the records that stood in the file when it began.
        if (copy && at >= end) break;
        if (velor_read_uaf(uaf_fildes, &r) != VELOR_ER_NORMAL) break;
        const char* name = record_name(r, project);
        // A record whose name field of the chosen kind is empty belongs to the other kind and is
        // passed over before the match.
        if (name[0] == '\0' || !velor_match_pattern(from.c_str(), name)) continue;
        // at now holds the position just after the record read. COPY needs it to return there,
        // because the append moves the position away: with records at 0 and 500, reading the first
        // gives 500, and the seek after the append resumes at 500.
        if ((st = velor_lseek(uaf_fildes, 0, SEEK_CUR, &at, VELOR_FID_UAF)) != VELOR_ER_NORMAL) return st;
        rename_record(&r, to, project);
        if (r.node[0] == '\0') apply_fields(set, project, &r);
        velor_copy_text(r.modified_by, caller);
        r.modified_time = now;
        // A copy gets a new creator and creation time, while a renamed record keeps its own. Both
        // get the modification stamp above.
        if (copy) {
            velor_copy_text(r.created_by, caller);
            r.created_time = now;
            if ((st = velor_write_uaf(uaf_fildes, &r, VELOR_MODE_APPEND)) != VELOR_ER_NORMAL) return st;
            if ((st = velor_lseek(uaf_fildes, at, SEEK_SET, nullptr, VELOR_FID_UAF)) != VELOR_ER_NORMAL) return st;
        } else if ((st = velor_rewrite_uaf(uaf_fildes, &r)) != VELOR_ER_NORMAL) {
            return st;
        }
        ++count;
    }
    if (copy) {
        velor_type_error_message(AUTH_ER_COPIED, count, word);
        // The count is printed for both kinds, but the status differs: a project copy returns
        // AUTH_ER_COPIED, a user copy VELOR_ER_NORMAL.
        return project ? AUTH_ER_COPIED : VELOR_ER_NORMAL;
    }
    return velor_report(AUTH_ER_RENAMED, count, word);
}

// A project qualifier decides first. With neither qualifier present the verb works on a user,
// unless authorize_check_proj_qual finds a conflict.
status_code copy_or_rename_verb(bool copy)
{
    const std::string v(verb);
    if (velor_present((v + ".project").c_str()) == VELOR_ER_PRESENT) return copy_or_rename(true, copy);
    if (velor_present((v + ".user").c_str()) != VELOR_ER_PRESENT) {
        const status_code st = authorize_check_proj_qual();
        if (st == VELOR_ER_CONFLICT) return st;
    }
    return copy_or_rename(false, copy);
}

}  // namespace

status_code authorize_copy() { return copy_or_rename_verb(true); }
status_code authorize_rename() { return copy_or_rename_verb(false); }
