// What the project login and the project switch commands share beyond the
// project selection: establishing a trusted installation and appending the
// activity record of a login or a switch.
#include "session.h"

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "project_select.h"
#include "trusted_files.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/io.h"

namespace {

// While the activity record is written, nothing the caller set up can cut
// it short: the caller's file-size limit is lifted (fully while the
// super-user's rights are held), and the signals of the terminal and of
// the size limit wait until the write is over. Limit and mask are put back
// before the command goes on, so the shell gets the caller's limit.
class record_write_shield {
public:
    record_write_shield()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGHUP, SIGXFSZ}) sigaddset(&held, sig);
        masked_ = sigprocmask(SIG_BLOCK, &held, &old_mask_) == 0;
        if (getrlimit(RLIMIT_FSIZE, &old_limit_) != 0) return;
        limit_saved_ = true;
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &none) == 0) return;
        const rlimit own_most{old_limit_.rlim_max, old_limit_.rlim_max};
        (void)setrlimit(RLIMIT_FSIZE, &own_most);
    }
    ~record_write_shield()
    {
        const int saved = errno;
        if (limit_saved_) (void)setrlimit(RLIMIT_FSIZE, &old_limit_);
        // A write that met a limit all the same left SIGXFSZ pending; its
        // failure has been reported, so the signal must not end the command.
        sigset_t xfsz, pending;
        sigemptyset(&xfsz);
        sigaddset(&xfsz, SIGXFSZ);
        const timespec now{0, 0};
        while (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1)
            if (sigtimedwait(&xfsz, nullptr, &now) < 0) break;
        if (masked_) (void)sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
        errno = saved;
    }
    record_write_shield(const record_write_shield&) = delete;
    record_write_shield& operator=(const record_write_shield&) = delete;

private:
    sigset_t old_mask_{};
    bool masked_ = false;
    rlimit old_limit_{};
    bool limit_saved_ = false;
};

bool registered(const message_facility* facility)
{
    for (const message_facility* f : velor_velor_messages)
        if (f == facility) return true;
    return false;
}

}  // namespace

status_code login_establish(const message_facility* facility, status_code untrusted)
{
    login_system& sys = login_current_system();
    status_code st;
    if (registered(facility)) {
        st = morvg_estab_env(static_cast<std::int32_t>(facility->number));
        if (st == VELOR_ER_OPENERR) return st;  // printed; nothing to add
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

status_code login_append_activity(login_activity_builder build, std::int32_t uid, std::int32_t gid,
                                  const uaf_user_record* user, const uaf_project_record* project, std::int32_t time)
{
    activity_record rec{};
    build(&rec, uid, gid, user->project_accounting ? project->project : nullptr, time);
    record_write_shield shield;
    velor_io::unique_fd fd;
    const status_code st = login_open_data_file(login_current_system(), fd.put(), O_WRONLY | O_APPEND | O_CREAT,
                                                VELOR_DATA_FILE_MODE, VELOR_FID_ACTIVITY, login_untrusted_code());
    if (st != VELOR_ER_NORMAL) return st;
    return velor_write_activity(fd.get(), &rec);
}
