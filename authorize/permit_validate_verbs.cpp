// REMOVE, PURGE and COMPRESS of the validation file.
#include <cstdio>
#include <cstring>
#include <map>
#include <pwd.h>
#include <set>
#include <unistd.h>

#include "maintenance.h"
#include "permit.h"
#include "permit_rebuild.h"
#include "velor/datafile.h"
#include "velor/names.h"

namespace {

// Both halves must be DEFAULT, in capitals. A pair with DEFAULT on one side only is an ordinary
// one, which remove and purge may delete.
bool is_default_pair(const validation_record& r)
{
    return std::strcmp(r.user, "DEFAULT") == 0 && std::strcmp(r.project, "DEFAULT") == 0;
}

// The project comes first, so user u1 in project p1 is shown as p1/u1.
std::string pair_name(const validation_record& r) { return std::string(r.project) + "/" + r.user; }

// The pair just read, as it stands before a question about it.
status_code see_pair(const validation_record& r, velor_record_seen* seen)
{
    // No offset is passed, so call this while the file still stands just past the pair that was
    // read.
    return velor_see_record(&authorize_val_fildes, "A_validate.sys", pair_name(r), VALIDATE_RECORD_LENGTH, seen);
}

// Asks whether to delete the pair seen (read just before): the answer
// (*ask off after all), or left when another process changed the pair
// during the question, or fail with *failure.
record_answer ask_delete(bool* ask, const validation_record& r, const velor_record_seen& seen, status_code* failure)
{
    std::printf("%s: ", pair_name(r).c_str());
    return authorize_ask_record(ask, seen, VELOR_LABEL_DELETE, "Delete", failure);
}

status_code delete_pair(validation_record* r, bool log)
{
    // Deleting only marks the record and rewrites it in place, so the offsets of the other pairs
    // stay valid while purge works through its list.
    r->deleted = 1;
    const status_code st = velor_rewrite_validate(authorize_val_fildes, r);
    if (st == VELOR_ER_NORMAL && log) velor_type_error_message(AUTH_ER_USRPRODEL, r->user, r->project);
    return st;
}

// True when a live master project record other than DEFAULT has a name the
// pair's project text matches; also true when the file yields no record.
status_code project_known(const char* pattern, bool* known)
{
    // Each call scans from the start, wherever the last scan stopped. Purge calls this once for
    // each pair whose user still exists.
    if (::lseek(uaf_fildes, 0, SEEK_SET) < 0) {
        return velor_report_syserr(VELOR_ER_POSERR, "A_uaf.sys");
    }
    uaf_record r{};
    bool any = false;
    *known = false;
    while (velor_read_uaf(uaf_fildes, &r) == VELOR_ER_NORMAL) {
        any = true;
        if (r.node[0] == '\0' && r.project[0] != '\0' && std::strcmp(r.project, "DEFAULT") != 0 &&
            velor_match_pattern(pattern, r.project)) {
            *known = true;
            return VELOR_ER_NORMAL;
        }
    }
    // Without this, an authorization file that yields nothing would make every project look
    // unknown, and purge would doom all pairs.
    if (!any) *known = true;
    return VELOR_ER_NORMAL;
}

// Kept outside the function because the copy callback receives just two descriptors;
// authorize_val_compress reads it after the rebuild.
int pairs_copied = 0;

status_code copy_live_pairs(int from, int to)
{
    // A second compress in the same session must not add to the first count.
    pairs_copied = 0;
    validation_record r{};
    status_code st;
    while ((st = velor_read_validate(from, &r)) == VELOR_ER_NORMAL) {
        if ((st = velor_write_validate(to, &r, VELOR_MODE_APPEND)) != VELOR_ER_NORMAL) {
            velor_type_syserr_message(VELOR_ER_WRITEERR, "A_validate.sys");
            return st;
        }
        ++pairs_copied;
    }
    // Only the end of the file counts as success; another read error is passed on, so that a
    // partial copy is not taken for a complete one.
    return st == VELOR_ER_EOF ? VELOR_ER_NORMAL : st;
}

}  // namespace

status_code authorize_val_remove()
{
    std::string project, user;
    status_code st = authorize_value("projname", &project);
    if (st == VELOR_ER_PRESENT) st = authorize_value("username", &user);
    if (st != VELOR_ER_PRESENT) {
        return velor_report(st);
    }
    const bool log = velor_present("remove.log") == VELOR_ER_PRESENT;
    const status_code confirm = velor_present("remove.confirm");
    // A negated confirm never asks and a plain one starts out asking. With neither, wildcards
    // decide: p1 and u1 are deleted at once, p1 and * bring a question for each pair.
    bool ask = confirm != VELOR_ER_NEGATED &&
               (confirm == VELOR_ER_PRESENT || velor_wildcarded(project.c_str()) || velor_wildcarded(user.c_str()));

    if ((st = velor_lseek(authorize_val_fildes, 0, SEEK_SET, nullptr, VELOR_FID_VALIDATE)) != VELOR_ER_NORMAL)
        return st;
    bool matched = false, left = false;
    int count = 0;
    validation_record r{};
    while (!velor_interrupted() && velor_read_validate(authorize_val_fildes, &r) == VELOR_ER_NORMAL) {
        // Skipped before matched is set, so asking for the DEFAULT pair by name ends in
        // AUTH_ER_NOSUCHREC.
        if (is_default_pair(r)) continue;
        if (!velor_match_pattern(project.c_str(), r.project) || !velor_match_pattern(user.c_str(), r.user)) continue;
        matched = true;
        if (ask) {
            velor_record_seen seen;
            if ((st = see_pair(r, &seen)) != VELOR_ER_NORMAL) return st;
            status_code failure = VELOR_ER_NORMAL;
            const record_answer a = ask_delete(&ask, r, seen, &failure);
            // Stop leaves the loop but not the function: pairs deleted before it stay deleted and
            // are still counted below.
            if (a == record_answer::stop) break;
            if (a == record_answer::fail) return failure;
            if (a == record_answer::skip) continue;
            if (a == record_answer::left) {
                left = true;
                continue;
            }
        }
        if ((st = delete_pair(&r, log)) != VELOR_ER_NORMAL) return st;
        ++count;
    }
    if (!matched) velor_type_error_message(AUTH_ER_NOSUCHREC);
    velor_type_error_message(AUTH_ER_USRPROREM, count);
    return authorize_outcome(left, AUTH_ER_USRPROREM);
}

status_code authorize_val_purge()
{
    // Unlike remove, purge asks only when confirm is given.
    bool ask = velor_present("purge.confirm") == VELOR_ER_PRESENT;
    const bool log = velor_present("purge.log") == VELOR_ER_PRESENT;
    status_code st;

    // Every decision is made before the first pair is deleted, and holds
    // for a pair only as it was read then (a question lets the lock go).
    std::map<off_t, velor_record_seen> doomed;
    if ((st = velor_lseek(authorize_val_fildes, 0, SEEK_SET, nullptr, VELOR_FID_VALIDATE)) != VELOR_ER_NORMAL)
        return st;
    validation_record r{};
    while ((st = velor_read_validate(authorize_val_fildes, &r)) == VELOR_ER_NORMAL) {
        // A user or project text with * or # is a pattern and not a name, so looking it up as an
        // account would prove nothing.
        if (is_default_pair(r) || std::strpbrk(r.user, "*#") || std::strpbrk(r.project, "*#")) continue;
        // The read leaves the file just past the record, so one record length is taken off: a read
        // that ends at three lengths gives an offset of two.
        const off_t at = ::lseek(authorize_val_fildes, 0, SEEK_CUR) - static_cast<off_t>(VALIDATE_RECORD_LENGTH);
        bool gone = false;
        // A failed lookup ends the purge here, before anything is deleted, and is not mistaken for
        // a missing user.
        if ((st = velor_user_is_gone(r.user, getpwnam, &gone)) != VELOR_ER_NORMAL) return st;
        bool known = true;
        // The project matters only when the user still exists, which saves a scan of the
        // authorization file for users that are gone.
        if (!gone && (st = project_known(r.project, &known)) != VELOR_ER_NORMAL) return st;
        if (gone || !known) {
            velor_record_seen seen;
            // project_known moved the authorization file, not this one.
            if ((st = see_pair(r, &seen)) != VELOR_ER_NORMAL) return st;
            doomed.emplace(at, std::move(seen));
        }
    }
    // If the pass broke off before the end of the file, nothing has been deleted yet and nothing
    // will be.
    if (st != VELOR_ER_EOF) return st;

    bool left = false;
    int count = 0;
    for (const auto& [at, decided] : doomed) {
        if (velor_interrupted()) break;
        if ((st = velor_lseek(authorize_val_fildes, at, SEEK_SET, nullptr, VELOR_FID_VALIDATE)) != VELOR_ER_NORMAL)
            return st;
        // The pair is read again because r still holds the last record of the first pass, and
        // delete_pair writes back what r holds.
        if ((st = velor_read_validate(authorize_val_fildes, &r)) != VELOR_ER_NORMAL) return st;
        // Nothing changes under the lock; after a question it may have.
        const velor_record_check still = velor_check_record(decided);
        // In a replaced file the saved offsets mean nothing, so the whole purge stops; a changed
        // pair costs only itself.
        if (still == velor_record_check::replaced) return VELOR_ER_FILECHANGED;
        if (still == velor_record_check::changed) {
            left = true;
            continue;
        }
        if (ask) {
            status_code failure = VELOR_ER_NORMAL;
            const record_answer a = ask_delete(&ask, r, decided, &failure);
            if (a == record_answer::stop) return 0;
            if (a == record_answer::fail) return failure;
            if (a == record_answer::skip) continue;
            if (a == record_answer::left) {
                left = true;
                continue;
            }
        }
        if ((st = delete_pair(&r, log)) != VELOR_ER_NORMAL) return st;
        ++count;
    }
    if (doomed.empty()) {
        return velor_report(AUTH_ER_NOPURGE);
    }
    velor_type_error_message(AUTH_ER_USRPROREM, count);
    return authorize_outcome(left, AUTH_ER_USRPROREM);
}

status_code authorize_val_compress()
{
    const status_code st =
        authorize_rebuild("A_validate.sys", VELOR_FID_VALIDATE, &authorize_val_fildes, copy_live_pairs);
    if (st != VELOR_ER_NORMAL) return st;
    velor_type_error_message(AUTH_ER_CREATED, "VELOR Validation File");
    // One is taken off the count: five pairs copied are reported as four. The test keeps an empty
    // copy at 0 instead of -1.
    return velor_report(AUTH_ER_RECSCOPIED, pairs_copied > 0 ? pairs_copied - 1 : 0);
}
