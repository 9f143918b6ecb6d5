// What the project login and the project switch commands share beyond the
// project selection: establishing a trusted installation and appending the
// activity record of a login or a switch.
#include "session.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// The two commands establish only the home and the data directory, so
// the message bundle would be looked for nowhere and every run would say it
// is missing. They take it from the trusted home's own help directory (an
// inherited VELOR_HELP is never followed), and only when no one but root or
// the home's owner could have put it there.
void use_installed_bundle(login_system& sys)
{
    std::string help = velor_env[VELOR_ENV_HOME].data();
    if (help.empty()) return;
    if (help.back() != '/') help += '/';
    help += "help";
    char resolved[PATH_MAX];
    if (!realpath(help.c_str(), resolved) || std::strlen(resolved) > VELOR_ENV_MAX ||
        !login_trusted_directory(sys, resolved))
        return;
    const std::string bundle_dir = std::string(resolved) + "/kelpulcol";
    char bundle_resolved[PATH_MAX];
    if (!realpath(bundle_dir.c_str(), bundle_resolved) || !login_trusted_directory(sys, bundle_resolved)) return;
    struct stat root_res {};
    const std::string root_file = std::string(bundle_resolved) + "/root.res";
    if (sys.status_of(root_file.c_str(), &root_res) != 0 || !S_ISREG(root_res.st_mode) ||
        !login_trusted_status(sys, root_res, false))
        return;
    velor_copy_text(velor_env[VELOR_ENV_HELP].data(), velor_env[VELOR_ENV_HELP].size(), resolved);
}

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
            return velor_report(MORVG_ER_ESTABENV);
        }
    } else {
        st = morvg_establish_facility(facility);
        if (st != VELOR_ER_NORMAL) return st;
    }
    st = login_trust_installation(sys, untrusted);
    if (st != VELOR_ER_NORMAL) return st;
    use_installed_bundle(sys);
    return VELOR_ER_NORMAL;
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
