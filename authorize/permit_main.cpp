// A_permit: start-up (facility, both files, with the offer to create a
// missing one), the command loop, and the HELP and IDENT verbs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include "maintenance.h"
#include "permit.h"
#include "velor/commit_journal.h"
#include "velor/datafile.h"
#include "velor/help.h"
#include "velor/vocabulary.h"
#include "velor/env.h"

int uaf_fildes = -1;
int authorize_val_fildes = -1;

namespace {

constexpr int PROGRAM_MAJOR = 6;
constexpr int PROGRAM_MINOR = 1;

}  // namespace

status_code authorize_caller(std::string* login)
{
    errno = 0;
    const passwd* pw = getpwuid(getuid());
    if (!pw || !pw->pw_name) {
        return velor_report(AUTH_ER_INVPWDENT);
    }
    *login = pw->pw_name;
    return AUTH_ER_NORMAL;
}

status_code authorize_open(velor_offer_outcome* refused)
{
    return velor_open_offering(&uaf_fildes, VELOR_FID_UAF, velor_create_uaf, refused);
}

status_code authorize_val_open(velor_offer_outcome* refused)
{
    return velor_open_offering(&authorize_val_fildes, VELOR_FID_VALIDATE, velor_create_validate, refused);
}

// Both creators build the whole file under a temporary name and link it into
// place: a creator killed half way leaves no file without its DEFAULT records.
status_code velor_create_uaf()
{
    const passwd* pw = getpwuid(getuid());
    if (!pw || !pw->pw_name) {
        return velor_report(VELOR_ER_NOPWDENT);
    }
    const std::string creator = pw->pw_name;
    const std::time_t now = std::time(nullptr);
    return velor_create_record_file(VELOR_FID_UAF_NOCHECK2, "A_uaf.sys", false, [&](int fd) {
        uaf_record user{}, project{};
        velor_new_default_user(&user, creator.c_str(), now);
        velor_new_default_project(&project, creator.c_str(), now);
        status_code st = velor_write_uaf(fd, &user, VELOR_MODE_APPEND);
        if (st == VELOR_ER_NORMAL) st = velor_write_uaf(fd, &project, VELOR_MODE_APPEND);
        if (st != VELOR_ER_NORMAL) velor_type_syserr_message(VELOR_ER_CREATE, "A_uaf.sys");
        return st;
    });
}

status_code velor_create_validate()
{
    return velor_create_record_file(VELOR_FID_VALIDATE_NOCHECK, "A_validate.sys", false, [](int fd) {
        validation_record rec{};
        rec.version = VALIDATE_VERSION;
        velor_copy_text(rec.user, "DEFAULT");
        velor_copy_text(rec.project, "DEFAULT");
        const status_code st = velor_write_validate(fd, &rec, VELOR_MODE_APPEND);
        if (st != VELOR_ER_NORMAL) velor_type_syserr_message(VELOR_ER_CREATE, "A_validate.sys");
        return st;
    });
}

status_code authorize_help() { return velor_help_verb("A_perm.hlp"); }

status_code authorize_ident()
{
    velor_display_version();
    velor_type_error_message(AUTH_ER_PROGIDENT, PROGRAM_MAJOR, PROGRAM_MINOR);
    status_code st = velor_lseek(uaf_fildes, 0, SEEK_SET, nullptr, VELOR_FID_UAF);
    if (st != VELOR_ER_NORMAL) return st;
    uaf_record user{};
    velor_copy_text(user.user, "DEFAULT");
    st = velor_read_eq_uaf(uaf_fildes, &user, UAF_MATCH_ALL);
    if (st != VELOR_ER_NORMAL) {
        return velor_report(st, "A_uaf.sys");
    }
    velor_type_error_message(AUTH_ER_UAFFILVER, "A_uaf.sys", static_cast<int>(user.version));
    st = velor_lseek(authorize_val_fildes, 0, SEEK_SET, nullptr, VELOR_FID_VALIDATE);
    if (st != VELOR_ER_NORMAL) return st;
    validation_record pair{};
    velor_copy_text(pair.user, "DEFAULT");
    velor_copy_text(pair.project, "DEFAULT");
    st = velor_read_eq_validate(authorize_val_fildes, &pair, VALIDATE_MATCH_ALL);
    if (st != VELOR_ER_NORMAL) return st;
    velor_type_error_message(AUTH_ER_VALFILVER, "A_validate.sys", static_cast<int>(pair.version));
    return AUTH_ER_NORMAL;
}

int main(int argc, char** argv)
{
    // Before anything is opened: no file may become standard input, output or error.
    if (const status_code guarded = velor_guard_standard_descriptors(); guarded != VELOR_ER_NORMAL)
        return static_cast<int>(guarded);
    // Help comes before the start-up, which opens (and may create) both files:
    // it reads the help file alone.
    if (velor_help_option(argc, argv)) return static_cast<int>(velor_help_summary("A_perm.hlp", "A_permit"));
    status_code st = morvg_establish_facility(&authorize_messages);
    if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    // The program does not run without both files; a refused offer to
    // create one ends it with the open's status.
    // Help reads only the help file, so it needs neither.
    velor_offer_outcome refused;
    const verb_table_row* given = velor_command_line_verb(argc, argv, authorize_command_table);
    if (given && given->handler == authorize_help)
        return static_cast<int>(velor_command_loop(argc, argv, authorize_command_table, "AUTHORIZE>"));
    // A commit of the selection that a kill cut short is undone before the
    // authorization file is read or changed.
    st = velor_commit_recover(VELOR_SELECTION_JOURNAL);
    if (st == VELOR_ER_NORMAL) st = authorize_open(&refused);
    if (st == VELOR_ER_NORMAL) st = authorize_val_open(&refused);
    if (st != VELOR_ER_NORMAL) {
        velor_final_status = st;
        std::fflush(nullptr);
        return static_cast<int>(st);
    }
    return static_cast<int>(velor_command_loop(argc, argv, authorize_command_table, "AUTHORIZE>"));
}
