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
#include "velor/datafile.h"
#include "velor/help.h"
#include "velor/vocabulary.h"

int uaf_fildes = -1;
int authorize_val_fildes = -1;

namespace {

constexpr int PROGRAM_MAJOR = 6;
constexpr int PROGRAM_MINOR = 1;

// Opens a file of the program by id; a missing file is offered for
// creation, and a refused offer ends the program with the open's status.
status_code open_or_offer(int* fd, data_file_id id, status_code (*create)())
{
    status_code st = velor_open_fd(fd, O_RDWR, 0, nullptr, id);
    if (st != VELOR_ER_OPENERR || errno != ENOENT) return st;
    if (velor_confirm(VELOR_LABEL_CREATE, "Do you want to create a new file", 0, 1) != VELOR_ER_SAIDYES)
        std::exit(static_cast<int>(st));
    st = create();
    if (st != VELOR_ER_NORMAL) return st;
    return velor_open_fd(fd, O_RDWR, 0, nullptr, id);
}

[[noreturn]] void end_with(status_code st)
{
    velor_final_status = st;
    std::fflush(nullptr);
    std::exit(static_cast<int>(st));
}

}  // namespace

status_code authorize_caller(std::string* login)
{
    errno = 0;
    const passwd* pw = getpwuid(getuid());
    if (!pw || !pw->pw_name) {
        velor_type_error_message(AUTH_ER_INVPWDENT);
        return AUTH_ER_INVPWDENT;
    }
    *login = pw->pw_name;
    return AUTH_ER_NORMAL;
}

status_code authorize_open() { return open_or_offer(&uaf_fildes, VELOR_FID_UAF, velor_create_uaf); }

status_code authorize_val_open()
{
    return open_or_offer(&authorize_val_fildes, VELOR_FID_VALIDATE, velor_create_validate);
}

status_code velor_create_uaf()
{
    const passwd* pw = getpwuid(getuid());
    if (!pw || !pw->pw_name) {
        velor_type_error_message(VELOR_ER_NOPWDENT);
        return VELOR_ER_NOPWDENT;
    }
    const std::string creator = pw->pw_name;
    const std::time_t now = std::time(nullptr);
    int fd = -1;
    status_code st = velor_open_fd(&fd, O_WRONLY | O_CREAT | O_EXCL, 0600, nullptr, VELOR_FID_UAF_NOCHECK2);
    if (st != VELOR_ER_NORMAL) {
        velor_type_syserr_message(VELOR_ER_CREATE, "A_uaf.sys");
        return VELOR_ER_CREATE;
    }
    uaf_record user{}, project{};
    velor_new_default_user(&user, creator.c_str(), now);
    velor_new_default_project(&project, creator.c_str(), now);
    st = velor_write_uaf(fd, &user, VELOR_MODE_APPEND);
    if (st == VELOR_ER_NORMAL) st = velor_write_uaf(fd, &project, VELOR_MODE_APPEND);
    if (st == VELOR_ER_NORMAL && ::fsync(fd) != 0) st = VELOR_ER_WRITEERR;
    ::close(fd);
    // A file without both DEFAULT records is of no use: it does not stay.
    if (st != VELOR_ER_NORMAL) ::unlink(velor_data_path("A_uaf.sys").c_str());
    return st;
}

status_code velor_create_validate()
{
    int fd = -1;
    status_code st = velor_open_fd(&fd, O_WRONLY | O_CREAT | O_EXCL, 0600, nullptr, VELOR_FID_VALIDATE_NOCHECK);
    if (st != VELOR_ER_NORMAL) {
        const int saved = errno;
        velor_type_syserr_message(VELOR_ER_CREATE, "A_validate.sys");
        errno = saved;
        std::perror("VELOR_CREATE_VALIDATE");
        return VELOR_ER_CREATE;
    }
    validation_record rec{};
    rec.version = VALIDATE_VERSION;
    velor_copy_text(rec.user, "DEFAULT");
    velor_copy_text(rec.project, "DEFAULT");
    st = velor_write_validate(fd, &rec, VELOR_MODE_APPEND);
    if (st == VELOR_ER_NORMAL && ::fsync(fd) != 0) st = VELOR_ER_WRITEERR;
    ::close(fd);
    if (st != VELOR_ER_NORMAL) ::unlink(velor_data_path("A_validate.sys").c_str());
    return st;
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
        velor_type_error_message(st, "A_uaf.sys");
        return st;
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
    status_code st = morvg_establish_facility(&authorize_messages);
    if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    st = authorize_open();
    if (st != VELOR_ER_NORMAL) end_with(st);
    st = authorize_val_open();
    if (st != VELOR_ER_NORMAL) end_with(st);
    return static_cast<int>(velor_command_loop(argc, argv, authorize_command_table, "AUTHORIZE>"));
}
