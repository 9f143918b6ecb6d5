// What the project login and the project switch commands share beyond the
// project selection: establishing a trusted installation and appending the
// activity record of a login or a switch.
#include "session.h"

#include <fcntl.h>
#include <unistd.h>

#include "project_select.h"
#include "trusted_files.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/io.h"

namespace {

// Compares addresses, not contents: a copy of a listed facility does not count as registered.
bool registered(const message_facility* facility)
{
    for (const message_facility* f : velor_velor_messages)
        if (f == facility) return true;
    return false;
}

}  // namespace

// A registered facility is established by its number, and a failure there becomes
// MORVG_ER_ESTABENV whatever its cause. For other facilities the status is returned unchanged, so
// a caller can tell causes apart. The trust check runs last, on both paths, and its status is the
// result.
status_code login_establish(const message_facility* facility, status_code untrusted)
{
    login_system& sys = login_current_system();
    status_code st;
    if (registered(facility)) {
        st = morvg_estab_env(static_cast<std::int32_t>(facility->number));
        if (st != MORVG_ER_NORMAL) {
            velor_type_error_message(MORVG_ER_ESTABENV);
            return MORVG_ER_ESTABENV;
        }
    } else {
        st = morvg_establish_facility(facility);
        if (st != VELOR_ER_NORMAL) return st;
    }
    return login_trust_installation(sys, untrusted);
}

// The builder gets a null project when the user is not charged to projects, so project is read
// only if project_accounting is set.
status_code login_append_activity(login_activity_builder build, std::int32_t uid, std::int32_t gid,
                                  const uaf_user_record* user, const uaf_project_record* project, std::int32_t time)
{
    activity_record rec{};
    build(&rec, uid, gid, user->project_accounting ? project->project : nullptr, time);
    velor_io::unique_fd fd;
    // O_APPEND places each write at the current end of the file, so logins running at once do not
    // overwrite each other's records; O_CREAT makes the file when it is absent.
    const status_code st = login_open_data_file(login_current_system(), fd.put(), O_WRONLY | O_APPEND | O_CREAT,
                                                0660, VELOR_FID_ACTIVITY, login_untrusted_code());
    if (st != VELOR_ER_NORMAL) return st;
    return velor_write_activity(fd.get(), &rec);
}
