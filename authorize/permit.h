// The authorization program A_permit: the state its verbs share and the
// helpers they have in common.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "authorize_shared.h"
#include "maintenance.h"
#include "permit_messages.h"
#include "velor/command.h"
#include "velor/uaf.h"
#include "velor/vocabulary.h"

// Descriptors of the authorization and validation files, open read-write
// for the whole run; the compress verbs put the rebuilt file's in place.
extern int uaf_fildes;
extern int authorize_val_fildes;

extern verb_table_row authorize_command_table[];

// Verb handlers.
status_code authorize_add();
status_code authorize_copy();
status_code authorize_rename();
status_code authorize_modify();
status_code authorize_default();
status_code authorize_remove();
status_code authorize_purge();
status_code authorize_compress();
status_code authorize_report();
status_code authorize_help();
status_code authorize_ident();
status_code authorize_val_add();
status_code authorize_val_remove();
status_code authorize_val_purge();
status_code authorize_val_compress();

// Start-up: open a file, offering to create it when it is missing
// (*refused: the offer was not taken).
status_code authorize_open(velor_offer_outcome* refused);
status_code authorize_val_open(velor_offer_outcome* refused);
status_code velor_create_uaf();
status_code velor_create_validate();

// Refuses a project-only field qualifier in a command that names neither
// /user nor /project: VELOR_ER_CONFLICT (printed) or AUTH_ER_NORMAL.
status_code authorize_check_proj_qual();

// The login name of the caller's real user id, or AUTH_ER_INVPWDENT (printed).
status_code authorize_caller(std::string* login);

// The word of a record kind in messages.
inline const char* kind_word(bool project) { return project ? "PROJECT" : "USER"; }

// The value of a parameter or valued qualifier: VELOR_ER_PRESENT with the
// text, else the query's status.
status_code authorize_value(const char* name, std::string* value);

// Checks a user or project name given on the command line: not empty, at
// most 32 (96) characters, and of the user (project) name class. On failure
// prints AUTH_ER_INVVALUE with the name and returns it.
status_code authorize_check_name(const std::string& name, bool project);

// The /node qualifier: empty without it; refused (INVVALUE) over 64
// characters; unless /noverify, looked up in the setup file (NEXNODE when
// it is not there).
status_code authorize_node_qualifier(std::string* node, bool verify);

// The answer to the question asked of one record (label_key, prompt),
// after the caller has printed the record's line: act on the record (yes,
// or all, which turns *ask off), skip it, stop the loop (quit), or fail
// (*failure is the command's status: no memory for the prompt, the locks
// not taken again, the file replaced meanwhile). The question lets the
// command's locks go: a record seen that another process changed meanwhile
// is left (printed), whatever the answer.
enum class record_answer { act, skip, left, stop, fail };
record_answer authorize_ask_record(bool* ask, const velor_record_seen& seen, const char* label_key, const char* prompt,
                                   status_code* failure);

// The status of a command that left records another process changed
// during a question (each printed where it was met) and whose other
// records ended with outcome: the warning stands over a success or an
// information outcome (none removed, none modified), which would read as
// if every answer had been acted on; an error outcome stays.
status_code authorize_outcome(bool left, status_code outcome);

// Every user (or project) record of name, master and node records, for a
// question whose answer stands for all of them (velor_see_records).
velor_record_scan authorize_name_records(bool project, const std::string& name);

// After an answer to act on, under the locks taken again: act when the
// records seen are all as they were, left (printed) when another process
// changed them, fail with FILECHANGED when it replaced the file.
record_answer authorize_recheck(velor_records_seen* seen, const velor_record_scan& scan, status_code* failure);

// Notes the user or project record just read from the authorization file
// before a question about it (record: its name in messages).
status_code authorize_see_uaf(const uaf_record& r, const std::string& record, velor_record_seen* seen);

// The length of r's record in A_uaf.sys: a user's, or a project's.
inline std::size_t authorize_uaf_length(const uaf_record& r)
{
    return r.user[0] != '\0' ? UAF_USER_RECORD_LENGTH : UAF_PROJECT_RECORD_LENGTH;
}

// Sets the key of a look-up: node, user and project (one of the two empty).
void authorize_key(uaf_record* rec, const std::string& node, const std::string& name, bool project);
