// Project passwords of the authorization records.
//
// A password is stored as a salted, slow hash that fits the record's
// 32-column password field; a clear password is never stored. A field that
// does not carry the hash marker was written by an older file and holds
// the password in clear: it is still accepted by the check.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include "velor/status.h"
#include "velor/vocabulary.h"

inline constexpr std::size_t VELOR_PASSWORD_FIELD = sizeof(password_field);  // 32 characters + NUL

// Stores the hash of clear into field (at least VELOR_PASSWORD_FIELD bytes).
// An empty clear password leaves the field empty. VELOR_ER_NORMAL, or
// VELOR_ER_IOERROR (field left empty) when the crypto library fails.
status_code velor_password_set(char* field, std::size_t field_size, std::string_view clear);

// True when clear is the password held in field, compared in constant time.
bool velor_password_check(const char* field, std::string_view clear);

// True when field holds a hash made by velor_password_set.
bool velor_password_is_hashed(const char* field);

// Overwrites every byte text has held room for (a typed command, a
// password) and empties it, so no copy is left in the heap.
void velor_wipe_text(std::string& text);

// No core dump is made of the process while it holds a clear password: the
// process is not dumpable from the guard's making until its end. The end
// puts back what was before, except for a process that runs with ids it
// was given at exec (set-user-id) or whose ids changed meanwhile: the
// kernel keeps those from dumping, and so does the guard. Guards nest; an
// inner one finds the process not dumpable and leaves it so. Make one
// before a password is read and keep it until every copy is wiped.
class velor_no_core_dumps {
public:
    velor_no_core_dumps();
    ~velor_no_core_dumps();
    velor_no_core_dumps(const velor_no_core_dumps&) = delete;
    velor_no_core_dumps& operator=(const velor_no_core_dumps&) = delete;

private:
    int was_;  // PR_GET_DUMPABLE before the guard
    unsigned ids_[6];
};
