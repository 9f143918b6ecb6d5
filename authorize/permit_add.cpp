// ADD: a new user or project record built from the DEFAULT record of its
// kind, or, with /validate, a new user and project pair.
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include "permit.h"
#include "permit_fields.h"
#include "velor/datafile.h"
#include "velor/names.h"
#include "velor/vocabulary.h"

namespace {

// Looks up the DEFAULT record of a kind for node (the master one when node
// is empty).
status_code find_default(const std::string& node, bool project, uaf_record* out)
{
    // The key set-up clears the whole of out first, so nothing from an earlier look-up survives a
    // second call on the same record.
    authorize_key(out, node, "DEFAULT", project);
    return velor_read_eq_uaf(uaf_fildes, out, UAF_MATCH_ALL);
}

// Turns a copy of a DEFAULT record into the new one: name, node, creator, times, deletion mark and
// version are replaced, and every other field keeps the DEFAULT's value. Until this has run, rec
// still carries the name DEFAULT, so it has to come before the record is written.
void stamp_new(uaf_record* rec, const std::string& name, const std::string& node, bool project,
               const std::string& caller, std::time_t now)
{
    velor_copy_text(rec->node, node);
    if (project)
        velor_copy_text(rec->project, name);
    else
        velor_copy_text(rec->user, name);
    velor_copy_text(rec->created_by, caller);
    velor_copy_text(rec->modified_by, caller);
    rec->created_time = now;
    rec->modified_time = now;
    rec->deleted = 0;
    rec->version = UAF_VERSION;
}

// Works in the order check, collect, merge, write: the name must be free and a DEFAULT found, the
// qualifiers are gathered into a separate set, then rec is stamped and the set laid over it.
// Nothing is appended until all of that has succeeded.
status_code add_record(bool project)
{
    const char* word = kind_word(project);
    std::string caller;
    status_code st = authorize_caller(&caller);
    if (st != AUTH_ER_NORMAL) return st;
    // Taken once, so that a master record made along the way and the node record carry the same
    // time.
    const std::time_t now = std::time(nullptr);

    std::string name;
    const char* param = project ? "projname" : "username";
    st = authorize_value(param, &name);
    if (st != VELOR_ER_PRESENT) {
        return velor_report(st);
    }
    if ((st = authorize_check_name(name, project)) != AUTH_ER_NORMAL) return st;

    std::string node;
    if ((st = authorize_node_qualifier(&node, true)) != AUTH_ER_NORMAL) return st;

    uaf_record rec{};
    // The name is free and the DEFAULT record is read here, and again when
    // a password was asked for with the locks let go.
    const auto decide = [&]() -> status_code {
        // The look-up for a clash uses its own record, because rec has to end up holding the
        // DEFAULT.
        uaf_record existing{};
        authorize_key(&existing, node, name, project);
        status_code found = velor_read_eq_uaf(uaf_fildes, &existing, UAF_MATCH_ALL);
        if (found == VELOR_ER_NORMAL) {
            return velor_report(AUTH_ER_EXISTS, word);
        }
        // Only "not found" means the name is free; a failed read ends the command instead of
        // passing for a free name.
        if (found != VELOR_ER_RNF) return found;
        found = find_default(node, project, &rec);
        // A node without a DEFAULT of its own falls back to the master one: for node "n1" the
        // look-up is DEFAULT on "n1", then a message, then DEFAULT with an empty node. A second
        // miss is the error below.
        if (found == VELOR_ER_RNF && !node.empty()) {
            velor_type_error_message(AUTH_ER_NEXDEFNODE, word, node);
            found = find_default("", project, &rec);
        }
        if (found == VELOR_ER_RNF) {
            return velor_report(AUTH_ER_NEXDEF, word);
        }
        return found;
    };
    // Noted before the first decision, so that a different value after the fields are collected
    // shows that the locks were released in between and the decision may be out of date.
    const unsigned decided_under = velor_locks_let_go();
    if ((st = decide()) != VELOR_ER_NORMAL) return st;

    // Every value is checked before anything is written; with /node only
    // the rate table applies.
    field_overrides set;
    static const field rate_only[] = {field::rate_table};
    if (!node.empty())
        st = collect_fields(rate_only, 1, project, &set);
    else if (project)
        st = collect_fields(project_field_order, project_field_order_size, project, &set);
    else
        st = collect_fields(user_field_order, user_field_order_size, project, &set);
    if (st != AUTH_ER_NORMAL) return st;
    // The second decision reads rec afresh, which is harmless only because stamping and the
    // overrides come later and set is kept apart from rec. It can now end in EXISTS if another
    // process added the same name during the wait.
    if (velor_locks_let_go() != decided_under && (st = decide()) != VELOR_ER_NORMAL) return st;

    stamp_new(&rec, name, node, project, caller, now);
    apply_fields(set, project, &rec);
    // Runs on the merged record, since a date given on the command line may have to be judged with
    // one that came from the DEFAULT.
    if (project && (st = check_project_dates(set, rec)) != AUTH_ER_NORMAL) return st;

    // A node record is to have a master record of the same name. Adding "bob" on "n1" when no
    // master "bob" exists appends two records: "bob" with an empty node, built from the master
    // DEFAULT, then "bob" on "n1". The command's field values go into the second only.
    if (!node.empty()) {
        uaf_record master{};
        authorize_key(&master, "", name, project);
        st = velor_read_eq_uaf(uaf_fildes, &master, UAF_MATCH_ALL);
        if (st == VELOR_ER_RNF) {
            st = find_default("", project, &master);
            if (st == VELOR_ER_RNF) {
                return velor_report(AUTH_ER_NEXDEF, word);
            }
            if (st != VELOR_ER_NORMAL) return st;
            stamp_new(&master, name, "", project, caller, now);
            // The master goes first, so a failure here leaves no node record without one.
            if ((st = velor_write_uaf(uaf_fildes, &master, VELOR_MODE_APPEND)) != VELOR_ER_NORMAL) return st;
            velor_type_error_message(AUTH_ER_ADDEDMASTER);
        } else if (st != VELOR_ER_NORMAL) {
            return st;
        }
    }

    st = velor_write_uaf(uaf_fildes, &rec, VELOR_MODE_APPEND);
    if (st != VELOR_ER_NORMAL) return st;
    return velor_report(AUTH_ER_ADDED, word);
}

// True when some live master project record other than DEFAULT has a name
// that pattern matches.
bool some_project_matches(int fd, const std::string& pattern)
{
    // Reading is sequential from the current position, so the scan has to start by rewinding; it
    // leaves the descriptor's position moved.
    if (::lseek(fd, 0, SEEK_SET) < 0) return false;
    uaf_record r{};
    while (velor_read_uaf(fd, &r) == VELOR_ER_NORMAL) {
        // An empty node marks a master record and an empty project a user record; DEFAULT is only
        // a template, so it must not make a pattern count as matched.
        if (r.node[0] == '\0' && r.project[0] != '\0' && std::strcmp(r.project, "DEFAULT") != 0 &&
            velor_match_pattern(pattern.c_str(), r.project))
            return true;
    }
    return false;
}

}  // namespace

// The qualifiers are tried in a fixed order: /validate wins over /project, and with neither a user
// record is added. The test for project-only qualifiers is made only when /user was not given
// explicitly.
status_code authorize_add()
{
    if (velor_present("add.validate") == VELOR_ER_PRESENT) return authorize_val_add();
    if (velor_present("add.project") == VELOR_ER_PRESENT) return add_record(true);
    if (velor_present("add.user") != VELOR_ER_PRESENT) {
        const status_code st = authorize_check_proj_qual();
        if (st == VELOR_ER_CONFLICT) return st;
    }
    return add_record(false);
}

status_code authorize_val_add()
{
    // Checking is on unless the qualifier is negated; leaving it out counts as on. It governs both
    // the project and the passwd look-up.
    const bool verify = velor_present("add.verify") != VELOR_ER_NEGATED;

    std::string pattern;
    status_code st = authorize_value("projname", &pattern);
    if (st != VELOR_ER_PRESENT) {
        return velor_report(st);
    }
    // A name too long for its field is refused, never cut: a cut name can
    // be another one's.
    if (pattern.empty() || pattern.size() > VELOR_PROJECT_NAME_LEN || !velor_test_if_valid(pattern.c_str(), 5)) {
        return velor_report(AUTH_ER_INVVALUE, pattern);
    }
    if (verify && !some_project_matches(uaf_fildes, pattern)) {
        return velor_report(AUTH_ER_VERIFY, "project", pattern, "KELP Authorization File");
    }

    std::string user;
    st = authorize_value("username", &user);
    if (st != VELOR_ER_PRESENT) {
        return velor_report(st);
    }
    if (user.empty() || user.size() > VELOR_USER_NAME_LEN) {
        return velor_report(AUTH_ER_INVVALUE, user);
    }
    // Both branches refuse the name; the second test only chooses which message is printed.
    if (!velor_test_if_valid(user.c_str(), VELOR_CLASS_USER)) {
        if (velor_test_if_valid(user.c_str(), 6)) {
            return velor_report(AUTH_ER_WLDUSRNAL);
        }
        return velor_report(AUTH_ER_INVVALUE, user);
    }
    if (verify && !getpwnam(user.c_str())) {
        return velor_report(AUTH_ER_VERIFY, "user", user, "UNIX passwd File");
    }

    st = velor_lseek(authorize_val_fildes, 0, SEEK_SET, nullptr, VELOR_FID_VALIDATE);
    if (st != VELOR_ER_NORMAL) return st;
    // First the refusal, then the changes: a refused pair changes nothing.
    validation_record r{};
    while ((st = velor_read_validate(authorize_val_fildes, &r)) == VELOR_ER_NORMAL) {
        // The patterns are compared as text, not matched: a user holding "ab*" can still be given
        // "abc", but one holding "*" is refused any further pair.
        if (user == r.user && (pattern == r.project || std::strcmp(r.project, "*") == 0)) {
            return velor_report(AUTH_ER_USRALRAUT);
        }
    }
    // Only the end of the file proves that every pair was looked at; any other status stops before
    // a change is made.
    if (st != VELOR_ER_EOF) return st;
    // "*" takes the place of every other pair of the user.
    if (pattern == "*") {
        // A second pass from the start: a user holding "a" and "b" has both marked deleted, and
        // the single "*" pair is appended afterwards.
        if ((st = velor_lseek(authorize_val_fildes, 0, SEEK_SET, nullptr, VELOR_FID_VALIDATE)) != VELOR_ER_NORMAL)
            return st;
        while ((st = velor_read_validate(authorize_val_fildes, &r)) == VELOR_ER_NORMAL) {
            if (user != r.user) continue;
            r.deleted = 1;
            if ((st = velor_rewrite_validate(authorize_val_fildes, &r)) != VELOR_ER_NORMAL) return st;
        }
        if (st != VELOR_ER_EOF) return st;
    }
    // Starts zeroed, so the pair is live and its node stays empty.
    validation_record add{};
    add.version = VALIDATE_VERSION;
    velor_copy_text(add.user, user);
    velor_copy_text(add.project, pattern);
    st = velor_write_validate(authorize_val_fildes, &add, VELOR_MODE_APPEND);
    if (st != VELOR_ER_NORMAL) return st;
    velor_type_error_message(AUTH_ER_USRPROADD);
    return AUTH_ER_NORMAL;
}
