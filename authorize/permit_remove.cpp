// REMOVE, PURGE and COMPRESS of user and project records.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <pwd.h>
#include <set>
#include <unistd.h>

#include "maintenance.h"
#include "permit.h"
#include "permit_rebuild.h"
#include "velor/datafile.h"
#include "velor/names.h"
#include "velor/vocabulary.h"

namespace {

// Deletes user or project records by marking them, and rebuilds the file without its deleted
// records for COMPRESS. remove_records picks records by name pattern; purge_records picks projects
// past their end time and users unknown to the password database. Both scan uaf_fildes from the
// start, let name_answers put the questions, and pass the record just read to delete_record. Names
// whose master record was deleted are kept in a set, so that their later node records go without a
// further question. copy_live_uaf is the copying step that authorize_compress hands to
// authorize_rebuild.
const char* name_of(const uaf_record& r, bool project) { return project ? r.project : r.user; }

// /node: empty without it; a longer name than the field holds is refused,
// not cut (a cut name could be another node's).
status_code node_of_command(std::string* node)
{
    node->clear();
    const std::string q = std::string(verb) + ".node";
    if (velor_present(q.c_str()) != VELOR_ER_PRESENT) return AUTH_ER_NORMAL;
    // The returned status is not looked at, because a missing value shows as an empty node in the
    // test below. A name of exactly VELOR_NODE_NAME_LEN characters is accepted.
    authorize_value(q.c_str(), node);
    if (node->empty() || node->size() > VELOR_NODE_NAME_LEN) {
        return velor_report(AUTH_ER_INVVALUE, *node);
    }
    return AUTH_ER_NORMAL;
}

// The questions of one REMOVE or PURGE. The answer asked at a master record
// stands for the node records of its name that follow without a question of
// their own, as they were when it was asked: a name another process changed
// meanwhile keeps every record it has.
class name_answers {
public:
    // Asks about r, just read, whose line is printed (for_name: the answer
    // stands for the name's node records too).
    record_answer ask(bool* ask, const uaf_record& r, bool project, bool for_name, status_code* failure)
    {
        const char* name = name_of(r, project);
        velor_record_seen seen;
        // What the record looks like is noted before the question, since the answer is given for
        // that state of it.
        if ((*failure = authorize_see_uaf(r, name, &seen)) != VELOR_ER_NORMAL) return record_answer::fail;
        const velor_record_scan scan = authorize_name_records(project, name);
        velor_records_seen* named = nullptr;
        if (for_name) {
            // The entry is created before the answer is known, so a refusal has to take it out
            // again further down. It stays null for a question about a single record.
            named = &asked_[name];
            if ((*failure = velor_see_records(&uaf_fildes, "A_uaf.sys", name, scan, named)) != VELOR_ER_NORMAL)
                return record_answer::fail;
        }
        record_answer said = authorize_ask_record(ask, seen, VELOR_LABEL_DELETE, "Delete", failure);
        // A yes for a whole name is checked once more against the records noted before the
        // question, and can still turn into left.
        if (said == record_answer::act && named) said = authorize_recheck(named, scan, failure);
        if (said == record_answer::left) left_.insert(name);
        // Without a yes the name must not remain answered for. Once it is erased, stands lets its
        // node records through and the caller asks about them one by one.
        if (for_name && said != record_answer::act) asked_.erase(name);
        return said;
    }

    // Whether the record just read may still be acted on: its name was not
    // left, and a record of a name answered for is one of those seen then.
    bool stands(const uaf_record& r, bool project)
    {
        const std::string name = name_of(r, project);
        if (left_.count(name)) return false;
        const auto it = asked_.find(name);
        // No answer was given for the name as a whole, so there is nothing to compare the record
        // with.
        if (it == asked_.end()) return true;
        const std::size_t length = authorize_uaf_length(r);
        if (velor_record_among(&it->second, length)) return true;
        // One record that was not among those seen spoils the answer for its name: this record and
        // the later ones of the name are kept.
        left_.insert(name);
        return false;
    }

private:
    // Names whose master record was approved for deletion, with their records as seen at the
    // question.
    std::map<std::string, velor_records_seen> asked_;
    std::set<std::string> left_;
};

// Sets the deleted mark and writes the record back where it was just read, so no other read or
// seek on uaf_fildes may come between. The file does not shrink here.
status_code delete_record(uaf_record* r)
{
    r->deleted = 1;
    return velor_rewrite_uaf(uaf_fildes, r);
}

// Deletes what the pattern and node choose. A name with a master and two node records, in that
// order, takes one question and counts 3 when the answer is yes.
status_code remove_records(bool project)
{
    const char* word = kind_word(project);
    std::string node;
    status_code st = node_of_command(&node);
    if (st != AUTH_ER_NORMAL) return st;
    std::string pattern;
    st = authorize_value(project ? "projname" : "username", &pattern);
    if (st != VELOR_ER_PRESENT) {
        return velor_report(st);
    }
    // The general DEFAULT record is refused by name here and passed over in the scan below, so
    // that a pattern such as "*" cannot remove it. With a node given, that node's DEFAULT record
    // may go.
    if (pattern == "DEFAULT" && node.empty()) {
        return velor_report(AUTH_ER_ATTREMDEF, word);
    }
    const status_code confirm = velor_present("remove.confirm");
    bool ask = confirm == VELOR_ER_NEGATED   ? false
               : confirm == VELOR_ER_PRESENT ? true
                                             : velor_wildcarded(pattern.c_str()) != 0;

    if ((st = velor_lseek(uaf_fildes, 0, SEEK_SET, nullptr, VELOR_FID_UAF)) != VELOR_ER_NORMAL) return st;
    std::set<std::string> removed;  // names whose master record this command deleted
    name_answers answered;
    bool matched = false, left = false;
    int count = 0;
    uaf_record r{};
    while (!velor_interrupted() && velor_read_uaf(uaf_fildes, &r) == VELOR_ER_NORMAL) {
        const char* name = name_of(r, project);
        if (name[0] == '\0' || (node.empty() && std::strcmp(name, "DEFAULT") == 0)) continue;
        if (!velor_match_pattern(pattern.c_str(), name) || (!node.empty() && node != r.node)) continue;
        matched = true;
        const bool master = r.node[0] == '\0';
        // Tested before the question, so that the user is not asked about a record that would be
        // kept anyway.
        if (!answered.stands(r, project)) {
            left = true;
            continue;
        }
        // A node record goes without a question when no node was given and its master was deleted
        // earlier in this scan. If it stands before its master in the file, it is asked about on
        // its own.
        if (ask && (!node.empty() || master || !removed.count(name))) {
            status_code failure = VELOR_ER_NORMAL;
            std::printf("%s %s, Node %s: ", project ? "Project" : "User", name, master ? "DEFAULT" : r.node);
            // The answer covers the whole name only for a master record and without a node
            // qualifier.
            const record_answer said = answered.ask(&ask, r, project, node.empty() && master, &failure);
            if (said == record_answer::stop) break;
            if (said == record_answer::fail) return failure;
            if (said == record_answer::skip) continue;
            if (said == record_answer::left) {
                left = true;
                continue;
            }
        }
        if (master) removed.insert(name);
        if ((st = delete_record(&r)) != VELOR_ER_NORMAL) return st;
        ++count;
    }
    if (!matched) {
        velor_type_error_message(AUTH_ER_RECNOTFND, word);
        return velor_report(AUTH_ER_NONEREMOVED, word);
    }
    if (!project && count == 0) {
        return authorize_outcome(left, velor_report(AUTH_ER_NONEREMOVED, word));
    }
    velor_type_error_message(AUTH_ER_REMOVED, count, word);
    return authorize_outcome(left, AUTH_ER_REMOVED);
}

// The users of the file that the password database no longer knows. Any
// failure of a look-up ends the command before anything is deleted.
status_code users_gone(std::set<std::string>* gone)
{
    status_code st = velor_lseek(uaf_fildes, 0, SEEK_SET, nullptr, VELOR_FID_UAF);
    if (st != VELOR_ER_NORMAL) return st;
    uaf_record r{};
    while ((st = velor_read_uaf(uaf_fildes, &r)) == VELOR_ER_NORMAL) {
        // A name already found gone is not looked up again, which spares a query for each further
        // node record of that user.
        if (r.user[0] == '\0' || std::strcmp(r.user, "DEFAULT") == 0 || gone->count(r.user)) continue;
        bool is_gone = false;
        const status_code look = velor_user_is_gone(r.user, getpwnam, &is_gone);
        if (look != VELOR_ER_NORMAL) return look;
        if (is_gone) gone->insert(r.user);
    }
    // The end of the file is the normal way out of the loop; another read status means the set is
    // incomplete, and the caller must not purge by it.
    return st == VELOR_ER_EOF ? VELOR_ER_NORMAL : st;
}

// Deletes expired projects, or users who are gone, after a question unless confirmation is
// negated. DEFAULT records are left alone, with or without a node.
status_code purge_records(bool project)
{
    const char* word = kind_word(project);
    std::string node;
    status_code st = node_of_command(&node);
    if (st != AUTH_ER_NORMAL) return st;
    const std::time_t now = std::time(nullptr);
    bool ask = velor_present("purge.confirm") != VELOR_ER_NEGATED;
    const bool log = velor_present("purge.log") == VELOR_ER_PRESENT;

    std::set<std::string> gone;
    // All look-ups are finished before the scan that deletes. They read the file to its end, hence
    // the seek that follows.
    if (!project && (st = users_gone(&gone)) != VELOR_ER_NORMAL) return st;

    if ((st = velor_lseek(uaf_fildes, 0, SEEK_SET, nullptr, VELOR_FID_UAF)) != VELOR_ER_NORMAL) return st;
    std::set<std::string> removed;
    name_answers answered;
    bool left = false;
    int count = 0;
    uaf_record r{};
    while (!velor_interrupted() && (st = velor_read_uaf(uaf_fildes, &r)) == VELOR_ER_NORMAL) {
        const char* name = name_of(r, project);
        if (name[0] == '\0' || std::strcmp(name, "DEFAULT") == 0 || (!node.empty() && node != r.node)) continue;
        // An end time equal to now already counts as expired. The value for no limit is ruled out
        // first, or the comparison could take it for a past time.
        const bool expired = r.end_time != UAF_NO_TIME_LIMIT && r.end_time <= now;
        if (project ? !expired : !gone.count(name)) continue;
        const bool master = r.node[0] == '\0';
        if (!answered.stands(r, project)) {
            left = true;
            continue;
        }
        if (node.empty() && ask && (master || !removed.count(name))) {
            status_code failure = VELOR_ER_NORMAL;
            std::printf("%s, node %s: ", name, master ? "DEFAULT" : r.node);
            const record_answer said = answered.ask(&ask, r, project, master, &failure);
            // Stopping here returns at once without the closing count, unlike REMOVE; records
            // deleted so far stay deleted.
            if (said == record_answer::stop) return 0;
            if (said == record_answer::fail) return failure;
            if (said == record_answer::skip) continue;
            if (said == record_answer::left) {
                left = true;
                continue;
            }
        }
        if (master) removed.insert(name);
        if ((st = delete_record(&r)) != VELOR_ER_NORMAL) return st;
        ++count;
        if (log) velor_type_error_message(AUTH_ER_DELETED, word, name);
    }
    // After an interruption st still holds the last good status, so both that and the end of the
    // file go on to the count.
    if (st != VELOR_ER_EOF && st != VELOR_ER_NORMAL) return st;
    velor_type_error_message(AUTH_ER_PURGED, count, word);
    return authorize_outcome(left, VELOR_ER_NORMAL);
}

// These counters live outside the copy function because its signature has room for two descriptors
// only; authorize_compress reads them once the rebuild is done.
int users_copied = 0;
int projects_copied = 0;

// Copies what velor_read_uaf delivers from the old file to the new one. The counters restart at
// zero, so they describe this copy alone.
status_code copy_live_uaf(int from, int to)
{
    users_copied = projects_copied = 0;
    uaf_record r{};
    status_code st;
    while ((st = velor_read_uaf(from, &r)) == VELOR_ER_NORMAL) {
        if ((st = velor_write_uaf(to, &r, VELOR_MODE_APPEND)) != VELOR_ER_NORMAL) {
            velor_type_syserr_message(VELOR_ER_WRITEERR, "A_uaf.sys");
            return st;
        }
        ++(r.user[0] != '\0' ? users_copied : projects_copied);
    }
    return st == VELOR_ER_EOF ? VELOR_ER_NORMAL : st;
}

status_code choose_kind(status_code (*handler)(bool))
{
    return handler(velor_present((std::string(verb) + ".project").c_str()) == VELOR_ER_PRESENT);
}

}  // namespace

status_code authorize_remove() { return choose_kind(remove_records); }
status_code authorize_purge() { return choose_kind(purge_records); }

status_code authorize_compress()
{
    velor_type_error_message(AUTH_ER_COMPSTRT, "A_uaf.sys");
    // The descriptor is passed by address, because after a successful rebuild uaf_fildes has to
    // refer to the new file.
    const status_code st = authorize_rebuild("A_uaf.sys", VELOR_FID_UAF, &uaf_fildes, copy_live_uaf);
    if (st != VELOR_ER_NORMAL) return st;
    velor_type_error_message(AUTH_ER_COMPFNSH, "A_uaf.sys");
    return velor_report(AUTH_ER_COMPSTATS, users_copied, projects_copied);
}
