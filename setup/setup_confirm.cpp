// Confirmation of MODIFY and REMOVE, record by record.
#include <cstdio>
#include <string>

#include "setup_handlers.h"
#include "setup_layers.h"
#include "velor/command.h"

// Decides whether MODIFY and REMOVE ask before each record, and does the asking. An explicit
// /CONFIRM or /NOCONFIRM wins; otherwise only a wildcard name brings questions. When
// setup_confirmed returns false the caller skips the record, and stop ends its scan.
bool setup_confirmation_wanted(const char* verb_name, const char* name)
{
    const status_code c = velor_present((std::string(verb_name) + ".confirm").c_str());
    if (c == VELOR_ER_NEGATED) return false;
    if (c == VELOR_ER_PRESENT) return true;
    return velor_wildcarded(name) != 0;
}

bool setup_confirmed(bool* ask, const setup_asked& asked, const char* name, const char* label_key, const char* text,
                     bool* stop, bool* left, status_code* failure)
{
    if (!*ask) return true;
    velor_record_seen seen;
    // Noted before the question, because the record may change while the answer is awaited.
    const status_code noted = velor_see_record(asked.fd, asked.file, name, asked.length, &seen);
    if (noted != VELOR_ER_NORMAL) {
        *failure = noted;
        *stop = true;
        return false;
    }
    std::printf("%s: ", name);
    std::fflush(stdout);
    const status_code answer = velor_confirm(label_key, text, 0, 1);
    // ALL silences later questions, but this record still goes through the check below.
    if (answer == VELOR_ER_SAIDALL) {
        *ask = false;
    } else if (answer == VELOR_ER_SAIDQUIT) {
        *stop = true;
        return false;
    } else if (answer == VELOR_ER_SAIDNO) {
        return false;
    } else if (answer != VELOR_ER_SAIDYES) {
        const std::uint32_t severity = velor_code_severity(answer);
        // Severities 1 and 3 only skip this record; any other ends the scan as a failure.
        if (severity != 1 && severity != 3) {
            // A lock not taken again was printed where it failed.
            if (answer == VELOR_ER_MEMALLOC) velor_type_error_message(answer);
            *failure = answer;
            *stop = true;
        }
        return false;
    }
    // A changed record is skipped, a replaced file ends the scan.
    switch (velor_check_record(seen)) {
    case velor_record_check::same: return true;
    case velor_record_check::changed: *left = true; return false;
    case velor_record_check::replaced: break;
    }
    *failure = VELOR_ER_FILECHANGED;
    *stop = true;
    return false;
}
