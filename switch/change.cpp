/*
 * Switches the user to another project, records the switch and then starts a shell. switch_main
 * installs the login_system, and switch_run goes through two stages: choose finds the user, checks
 * the permissions, lets switch_get_project change group and directory and writes the activity
 * record; start_shell gives up privileges and runs the shell. A first argument that begins with
 * "-" sets switch_activity_only, in which case neither group, directory nor shell is touched and
 * only the record is written.
 */
#include "change.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "authorize_shared.h"
#include "project_select.h"
#include "session.h"
#include "switch_messages.h"
#include "trusted_files.h"
#include "velor/activity.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/setup.h"
#include "velor/vocabulary.h"

namespace {

// Two sets of codes meet here, each with its own value for success, so both have to be accepted.
bool failed(status_code st) { return st != SWITCH_ER_NORMAL && st != VELOR_ER_NORMAL; }

class switch_run {
public:
    switch_run(int argc, char** argv, login_system& sys) : argc_(argc), argv_(argv), sys_(sys) {}

    int run()
    {
        sys_.prepare_process();
        now_ = static_cast<std::int32_t>(std::time(nullptr));
        ruid_ = sys_.real_uid();
        // Set before choose, because switch_get_project reads this global to decide whether to
        // change group and directory.
        switch_activity_only = argc_ >= 2 && argv_[1] && argv_[1][0] == '-' ? 1 : 0;
        status_ = choose();
        // Without its configuration file the command has no installation:
        // it ends at once, with no shell and no wait.
        if (status_ == VELOR_ER_OPENERR) return static_cast<int>(status_);
        return start_shell();
    }

private:
    // The steps before the shell: the status the command goes on with.
    status_code choose()
    {
        status_code st = login_establish(&switch_messages, SWITCH_ER_UNTRUSTED);
        if (st != VELOR_ER_NORMAL) return st;
        // Only after this lookup may pw_ be used; have_pw_ tells start_shell so.
        if (!sys_.find_passwd(ruid_, &pw_)) {
            return velor_report(SWITCH_ER_NEXUID, static_cast<long long>(ruid_));
        }
        have_pw_ = true;

        setup_node_record setup{};
        st = login_read_default_setup(sys_, SWITCH_ER_UNTRUSTED, &setup);
        if (st != VELOR_ER_NORMAL) return st;
        if (!setup.project_accounting) {
            return velor_report(SWITCH_ER_PROACCDFN);
        }

        st = login_open_data_file(sys_, uaf_fd_.put(), O_RDWR, 0, VELOR_FID_UAF, SWITCH_ER_UNTRUSTED);
        if (st != VELOR_ER_NORMAL) return st;
        uaf_user_record user{};
        // The name is the key of the lookup that follows, which fills in the rest of the record.
        velor_copy_text(user.user, pw_.name);
        st = velor_get_uaf_user(uaf_fd_.get(), &user, 0);
        if (st != VELOR_ER_NORMAL) return st;
        // Project accounting must be on for the node, checked above, and for the user, and the
        // user must also be allowed to switch.
        if (!user.project_accounting) {
            return velor_report(SWITCH_ER_PROACCDFU);
        }
        if (!user.switch_project) {
            return velor_report(SWITCH_ER_PROSWIDFU);
        }

        uaf_project_record project{};
        // Taken before the switch, so that the group can be put back if the record cannot be
        // written.
        const gid_t old_gid = sys_.current_gid();
        // The program name is dropped from the arguments; the tests keep the count from going
        // below zero when argc is 0.
        st = switch_get_project(uaf_fd_.get(), &user, &project, &pw_, argc_ > 0 ? argc_ - 1 : 0,
                                argc_ > 0 ? argv_ + 1 : argv_, setup.retry_count);
        if (st != SWITCH_ER_NORMAL) return st;

        // A failure here is reported but does not stop the switch.
        if (setenv("VELOR_CURRPROJ", project.project, 1) != 0) velor_type_error_message(SWITCH_ER_PUTENV);
        // The record names the group the switch has just set. Usage must
        // never run under a project the file does not show: when the record
        // cannot be written the old group is put back and no shell starts.
        st = switch_write_act_rec(static_cast<std::int32_t>(ruid_), static_cast<std::int32_t>(sys_.current_gid()),
                                  &user, &project, now_);
        if (failed(st)) {
            // In an activity-only run the group was never changed, so there is nothing to put
            // back.
            if (sys_.current_gid() != old_gid) (void)sys_.set_group(old_gid);
            unrecorded_ = true;
        }
        return st;
    }

    // A failed choice does not by itself refuse the shell: a user without the right to switch,
    // say, still gets one under the old group. No shell starts in an activity-only run, after a
    // switch that could not be recorded, or when privileges cannot be dropped.
    int start_shell()
    {
        // The accounting file is open for writing, so its descriptor is given up before a shell or
        // a wait begins.
        uaf_fd_.reset();
        if (switch_activity_only) {
            if (failed(status_)) sys_.wait_seconds(10);
            return static_cast<int>(status_);
        }
        if (unrecorded_) return static_cast<int>(status_);
        // Setting the group list needs privileges, so it has to come before they are dropped. It
        // is skipped when the password entry was not found.
        if (have_pw_ && sys_.init_groups(pw_.name.c_str(), pw_.gid) != 0)
            velor_type_syserr_message(SWITCH_ER_SETGROUPS, pw_.name);
        // Must come before SHELL is read and run: that value comes from the user's environment,
        // and the program it names may run only with the user's own rights. If the drop fails, no
        // shell starts.
        if (sys_.drop_privileges(ruid_) != 0) {
            velor_type_syserr_message(SWITCH_ER_SETEUID);
            sys_.wait_seconds(10);
            return static_cast<int>(SWITCH_ER_SETEUID);
        }
        const char* shell = std::getenv("SHELL");
        if (!shell)
            velor_type_error_message(SWITCH_ER_EXECERR, "SHELL is not set");
        else if (sys_.exec_program(shell, {"-"}) == 0)
            return static_cast<int>(status_);
        else
            velor_type_syserr_message(SWITCH_ER_EXECERR, shell);
        // Reached when SHELL is unset or could not be run; /bin/sh is the last resort, and its
        // failure ends the command after a wait.
        velor_type_error_message(SWITCH_ER_EXECDEF);
        if (sys_.exec_program("/bin/sh", {"-"}) == 0) return static_cast<int>(status_);
        velor_type_syserr_message(SWITCH_ER_EXECSH);
        sys_.wait_seconds(10);
        return static_cast<int>(SWITCH_ER_EXECSH);
    }

    int argc_;
    char** argv_;
    login_system& sys_;
    uid_t ruid_ = 0;
    std::int32_t now_ = 0;
    login_passwd pw_;
    bool have_pw_ = false;
    bool unrecorded_ = false;  // the switch was made but could not be recorded
    velor_io::unique_fd uaf_fd_;
    status_code status_ = SWITCH_ER_NORMAL;
};

}  // namespace

// Selects the project, then changes the group and after it the directory, so the directory is
// entered with the rights of the new group. It uses the login_system that switch_main installed,
// so that call must come first.
status_code switch_get_project(int uaf_fd, const uaf_user_record* user, uaf_project_record* project,
                               const login_passwd* pw, int argc, char** argv, std::int32_t retry_count)
{
    login_system& sys = login_current_system();
    const status_code st = login_select_project(uaf_fd, user, project, "SWITCH", argc, argv, retry_count);
    if (st != VELOR_ER_NORMAL) return st;
    if (switch_activity_only) return SWITCH_ER_NORMAL;

    const gid_t old_gid = sys.current_gid();
    bool group_changed = false;
    if (user->switch_gid) {
        // -1 means leave the group alone. With switch_gid a project of group 200 gives 200; with
        // only revert_gid the group of the password entry is taken; with neither, nothing changes.
        long gid = -1;
        if (project->switch_gid)
            gid = project->gid;
        else if (project->revert_gid)
            gid = static_cast<long>(pw->gid);
        if (gid >= 0) {
            if (sys.set_group(static_cast<gid_t>(gid)) != 0) {
                return velor_report_syserr(SWITCH_ER_SETGID, gid);
            }
            group_changed = true;
        }
    }
    if (user->switch_directory) {
        // Stays null when the project neither names a directory to switch to nor asks for the home
        // directory, and then the current one is kept.
        const char* dir = nullptr;
        if (project->switch_directory)
            dir = project->directory;
        else if (project->revert_directory)
            dir = pw->dir.c_str();
        if (dir && sys.change_directory(dir) != 0) {
            velor_type_syserr_message(SWITCH_ER_CHDIR, dir);
            // A switch that fails leaves the old project's group in force.
            if (group_changed) sys.set_group(old_gid);
            return SWITCH_ER_CHDIR;
        }
    }
    return SWITCH_ER_NORMAL;
}

status_code switch_write_act_rec(std::int32_t uid, std::int32_t gid, const uaf_user_record* user,
                                 const uaf_project_record* project, std::int32_t time)
{
    const status_code st = login_append_activity(velor_build_switch_activity, uid, gid, user, project, time);
    // Turns the library's success code into this command's own; other codes pass through unchanged
    // for choose to judge.
    return st == VELOR_ER_NORMAL ? SWITCH_ER_NORMAL : st;
}

int switch_main(int argc, char** argv, login_system& sys)
{
    // Has to precede the run, since switch_get_project fetches the system through
    // login_current_system.
    login_use_system(sys, SWITCH_ER_UNTRUSTED);
    switch_run run(argc, argv, sys);
    return run.run();
}
