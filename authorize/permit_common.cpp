// Helpers the verbs of the authorization program share: parameter values,
// name and node checks, and the project-only qualifier test.
#include <cstring>

#include "maintenance.h"
#include "permit.h"
#include "velor/names.h"
#include "velor/vocabulary.h"

// The caller's string is changed only when the status is VELOR_ER_PRESENT and there is a text;
// otherwise it keeps what it held, so callers pass an empty one or test the status.
status_code authorize_value(const char* name, std::string* value)
{
    char* v = nullptr;
    std::int32_t n = 0;
    const status_code st = velor_get_value(name, &v, &n);
    if (st == VELOR_ER_PRESENT && v) *value = std::string(v, static_cast<std::size_t>(n));
    return st;
}

status_code authorize_check_name(const std::string& name, bool project)
{
    const std::size_t limit = project ? 96 : 32;
    if (name.empty() || name.size() > limit ||
        !velor_test_if_valid(name.c_str(), project ? VELOR_CLASS_PROJECT : VELOR_CLASS_USER)) {
        return velor_report(AUTH_ER_INVVALUE, name);
    }
    return AUTH_ER_NORMAL;
}

status_code authorize_node_qualifier(std::string* node, bool verify)
{
    // Cleared first and set only at the very end, so a refused value never reaches the caller. An
    // empty node with a normal status means the master record.
    node->clear();
    const std::string q = std::string(verb) + ".node";
    if (velor_present(q.c_str()) != VELOR_ER_PRESENT) return AUTH_ER_NORMAL;
    std::string value;
    // The status can be ignored: if no text comes back, value is still empty and the next test
    // refuses it.
    authorize_value(q.c_str(), &value);
    if (value.empty() || value.size() > VELOR_NODE_NAME_LEN || value.find(' ') != std::string::npos) {
        return velor_report(AUTH_ER_INVVALUE, value);
    }
    // The look-up needs both the caller's consent and no /noverify on the command.
    if (verify && velor_present((std::string(verb) + ".verify").c_str()) != VELOR_ER_NEGATED) {
        setup_node_record rec{};
        velor_copy_text(rec.node, value);
        const status_code st = velor_get_setup(&rec, SETUP_MATCH_NODE);
        if (st == VELOR_ER_RNF) {
            return velor_report(AUTH_ER_NEXNODE, value);
        }
        if (st != VELOR_ER_NORMAL) return st;
    }
    *node = value;
    return AUTH_ER_NORMAL;
}

status_code authorize_check_proj_qual()
{
    static const char* const project_only[] = {
        "gid",        "directory", "password",  "validation_method", "project_validation", "revert_directory",
        "revert_gid", "end_time",  "start_time"};
    for (const char* name : project_only) {
        // Qualified by the verb, and for the switches by enable or disable,
        // so that a keyword of another qualifier is not taken for them.
        const std::string v(verb);
        bool given;
        // The seven characters compared are "revert_", which covers both revert switches. With the
        // verb "modify", "revert_gid" is asked for as "modify.enable.revert_gid" and
        // "modify.disable.revert_gid".
        if (std::strcmp(name, "project_validation") == 0 || std::strncmp(name, "revert_", 7) == 0) {
            given = velor_present((v + ".enable." + name).c_str()) != VELOR_ER_ABSENT ||
                    velor_present((v + ".disable." + name).c_str()) != VELOR_ER_ABSENT;
        } else {
            // Anything but absent counts as given, so a negated qualifier conflicts too.
            given = velor_present((v + "." + name).c_str()) != VELOR_ER_ABSENT;
        }
        if (given) {
            return velor_report(VELOR_ER_CONFLICT, "user", name);
        }
    }
    return AUTH_ER_NORMAL;
}

// Clears the whole record before filling it, so the name field of the other kind stays empty,
// which is what tells a user key from a project key.
void authorize_key(uaf_record* rec, const std::string& node, const std::string& name, bool project)
{
    *rec = uaf_record{};
    velor_copy_text(rec->node, node);
    if (project)
        velor_copy_text(rec->project, name);
    else
        velor_copy_text(rec->user, name);
}

namespace {

// What the check after a question makes of the answer: act on the record
// as it was seen, leave one another process changed, or fail the command
// when the file was replaced.
record_answer answer_of(velor_record_check check, status_code* failure)
{
    switch (check) {
    case velor_record_check::same: return record_answer::act;
    case velor_record_check::changed: return record_answer::left;
    case velor_record_check::replaced: break;
    }
    *failure = VELOR_ER_FILECHANGED;
    return record_answer::fail;
}

}  // namespace

record_answer authorize_ask_record(bool* ask, const velor_record_seen& seen, const char* label_key, const char* prompt,
                                   status_code* failure)
{
    const status_code said = velor_confirm(label_key, prompt, 0, 1);
    // Quit and no return before the record is checked again; only yes and all go on to that check,
    // because only they lead to a change.
    if (said == VELOR_ER_SAIDQUIT) return record_answer::stop;
    if (said == VELOR_ER_SAIDNO) return record_answer::skip;
    // All turns off later questions but still falls through to the check, so this record can yet
    // come back as left.
    if (said == VELOR_ER_SAIDALL) {
        *ask = false;
    } else if (said != VELOR_ER_SAIDYES) {
        *failure = said;
        return record_answer::fail;
    }
    return answer_of(velor_check_record(seen), failure);
}

status_code authorize_outcome(bool left, status_code outcome)
{
    const std::uint32_t severity = velor_code_severity(outcome);
    // With left set, an outcome of severity 1 or 3 becomes RECCHANGED and one of any other
    // severity is returned as it is; without left the outcome never changes.
    return left && (severity == 1 || severity == 3) ? VELOR_ER_RECCHANGED : outcome;
}

// Returns a scan to be run later, possibly more than once, so it holds its own copy of the name
// and rewinds at each run.
velor_record_scan authorize_name_records(bool project, const std::string& name)
{
    return [project, name](const velor_note_record& note) {
        status_code st = velor_lseek(uaf_fildes, 0, SEEK_SET, nullptr, VELOR_FID_UAF);
        if (st != VELOR_ER_NORMAL) return st;
        uaf_record r{};
        while ((st = velor_read_uaf(uaf_fildes, &r)) == VELOR_ER_NORMAL) {
            // The node is not compared, which is how the master record and those of all nodes are
            // taken in together.
            if (name != (project ? r.project : r.user)) continue;
            // The note receives just a length, which differs between user and project records, so
            // it has to be called straight after the read, before the position moves on.
            if ((st = note(authorize_uaf_length(r))) != VELOR_ER_NORMAL) return st;
        }
        // Running into the end of the file is the normal finish of a scan; other statuses pass
        // through as failures.
        return st == VELOR_ER_EOF ? VELOR_ER_NORMAL : st;
    };
}

record_answer authorize_recheck(velor_records_seen* seen, const velor_record_scan& scan, status_code* failure)
{
    return answer_of(velor_check_records(seen, scan), failure);
}

status_code authorize_see_uaf(const uaf_record& r, const std::string& record, velor_record_seen* seen)
{
    return velor_see_record(&uaf_fildes, "A_uaf.sys", record, authorize_uaf_length(r), seen);
}
