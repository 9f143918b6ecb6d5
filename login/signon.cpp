/*
 * Takes a login from the calling user's id to the start of that user's shell. login_main makes its
 * system object the current one first, because the helpers outside login_run fetch it from there.
 * run() then goes in a fixed order: establish the installation, read the user and setup records,
 * settle the project, write the activity record, set the groups, give up privileges and start the
 * shell. Work on the data files comes before the privileges go. Apart from a missing configuration
 * file, a failure on the way to the shell ends in failure_end.
 */
#include "signon.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "authorize_shared.h"
#include "login_input.h"
#include "login_messages.h"
#include "project_select.h"
#include "trusted_files.h"
#include "velor/activity.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/env.h"
#include "velor/names.h"
#include "velor/setup.h"
#include "velor/vocabulary.h"

namespace {

// Copies the arguments for the shell, argument zero included, so a leading "-" that marks a login
// shell is kept. A null entry becomes an empty string, and an empty list becomes a single "-",
// since a program expects an argument zero.
std::vector<std::string> own_arguments(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    if (args.empty()) args.emplace_back("-");
    return args;
}

// The project of a batch login: the inherited VELOR_CURRPROJ only when the
// user may use it without a password (it exists, lies in its window, and
// the validation pairs allow it); else the user's default project.
void batch_project(login_system& sys, int uaf_fd, const uaf_user_record* user, uaf_project_record* project)
{
    *project = uaf_project_record{};
    const char* inherited = std::getenv("VELOR_CURRPROJ");
    // The length is checked before the name is copied into the fixed field of the record.
    if (inherited && *inherited && std::strlen(inherited) <= VELOR_PROJECT_NAME_LEN &&
        std::strcmp(inherited, "DEFAULT") != 0 && velor_test_if_valid(inherited, VELOR_CLASS_PROJECT) == 1) {
        uaf_project_record found{};
        velor_copy_text(found.project, inherited);
        velor_io::unique_fd val_fd;
        // The tests run from left to right, so the validation file is opened only for a project
        // that exists, is within its time and asks for no password or custom check.
        if (velor_get_uaf_project(uaf_fd, &found, 0) == VELOR_ER_NORMAL && velor_valid_proj_time(&found) == 1 &&
            (!found.project_validation ||
             (found.validation_method & (UAF_VALIDATE_PASSWORD | UAF_VALIDATE_CUSTOM)) == 0) &&
            login_open_data_file(sys, val_fd.put(), O_RDONLY, 0, VELOR_FID_VALIDATE, login_untrusted_code()) ==
                VELOR_ER_NORMAL) {
            // Only the answer 1 allows the project; any other value falls through to the default.
            const bool allowed = velor_valid_user_proj(val_fd.get(), user->user, found.project) == 1;
            val_fd.reset();
            if (allowed) {
                *project = found;
                return;
            }
        }
    }
    // Without a default project the record stays zeroed, so the project name is empty.
    if (user->default_project) velor_copy_text(project->project, user->defproject);
}

class login_run {
public:
    login_run(int argc, char** argv, login_system& sys) : argc_(argc), argv_(argv), sys_(sys) {}

    int run()
    {
        sys_.prepare_process();
        const std::time_t now = std::time(nullptr);
        // Must be set before the first failure_end, which compares it with 0 to decide who gets
        // the standard shell; 0 is also the field's initial value.
        ruid_ = sys_.real_uid();
        status_code st = login_establish(&login_messages, LOGIN_ER_UNTRUSTED);
        // Without its configuration file the command has no installation:
        // it ends at once, with no shell and no wait.
        if (st == VELOR_ER_OPENERR) return static_cast<int>(st);
        if (st != VELOR_ER_NORMAL) return failure_end(st);

        const char* name0 = argc_ > 0 && argv_[0] ? argv_[0] : "";
        // True when the command was typed by name without arguments. It then asks for a project
        // even if VELOR_CURRPROJ is already set.
        const bool fresh = name0[0] != '-' && std::strstr(name0, "A_signon") && argc_ <= 1;
        const bool remote = argc_ >= 2 && argv_[1] && std::strcmp(argv_[1], "-c") == 0 && !std::getenv("TERM");
        const char* environment = std::getenv("ENVIRONMENT");
        const bool batch = environment && std::strcmp(environment, "BATCH") == 0;
        const bool inherited = std::getenv("VELOR_CURRPROJ") && !batch && !fresh;
        // A remote "-c" command without TERM, or a shell started inside a session that already has
        // a project, is not asked again. With VELOR_CURRPROJ set, "-A_signon" skips the project
        // step, while a typed "A_signon" does not. ENVIRONMENT=BATCH turns off both reasons to
        // skip.
        const bool skip = (remote && !batch) || inherited;

        if (!sys_.find_passwd(ruid_, &pw_)) {
            velor_type_error_message(LOGIN_ER_NEXUID, static_cast<long long>(ruid_));
            return failure_end(LOGIN_ER_NEXUID);
        }
        st = login_open_data_file(sys_, uaf_fd_.put(), O_RDWR, 0, VELOR_FID_UAF, LOGIN_ER_UNTRUSTED);
        if (st != VELOR_ER_NORMAL) return failure_end(st);

        uaf_user_record user{};
        velor_copy_text(user.user, pw_.name);
        st = velor_get_uaf_user(uaf_fd_.get(), &user, 1);
        if (st != VELOR_ER_NORMAL) return failure_end(st);

        setup_node_record setup{};
        st = login_read_default_setup(sys_, LOGIN_ER_UNTRUSTED, &setup);
        if (st != VELOR_ER_NORMAL) return failure_end(st);

        if (setenv("SHELL", user.shell, 1) != 0) {
            velor_type_error_message(LOGIN_ER_PUTENV);
            return failure_end(LOGIN_ER_PUTENV);
        }
        // The substring test covers tcsh as well as csh; shells of that family get no new process
        // group here.
        if (!std::strstr(user.shell, "csh")) sys_.new_process_group();

        uaf_project_record project{};
        // Taken before login_get_project can change the group, so a failed activity record can
        // undo the change.
        const gid_t old_gid = sys_.current_gid();
        const bool project_step = setup.project_accounting && user.project_accounting && !skip;
        if (project_step) {
            if (batch) {
                // A batch login has nobody to answer questions. It only gets a project name: the
                // group and directory changes of login_get_project are not made.
                batch_project(sys_, uaf_fd_.get(), &user, &project);
            } else {
                st = login_get_project(uaf_fd_.get(), &user, &project, setup.retry_count);
                if (st != LOGIN_ER_NORMAL) return failure_end(st);
            }
        }
        close_files();

        // A skipped login keeps the inherited value. Otherwise it is overwritten, with an empty
        // string when no project applies, so an old name does not reach the shell.
        if (!skip && setenv("VELOR_CURRPROJ", project_step ? project.project : "", 1) != 0) {
            velor_type_error_message(LOGIN_ER_PUTENV);
            return failure_end(LOGIN_ER_PUTENV);
        }
        if (project_step) {
            // The group is read again here, so the record shows the project's group if one was
            // set; the time is the one taken at the start, before any question.
            st = login_write_act_rec(static_cast<std::int32_t>(ruid_), static_cast<std::int32_t>(sys_.current_gid()),
                                     &user, &project, static_cast<std::int32_t>(now));
            if (st != LOGIN_ER_NORMAL) {
                // An unrecorded login gets no project group, not even the
                // super-user's standard shell.
                if (sys_.current_gid() != old_gid) (void)sys_.set_group(old_gid);
                return failure_end(st);
            }
        }

        // Setting the group list needs the super-user's rights, so it has to come before
        // drop_privileges.
        if (sys_.init_groups(pw_.name.c_str(), pw_.gid) != 0) {
            velor_type_syserr_message(LOGIN_ER_SETGROUPS, pw_.name);
            return failure_end(LOGIN_ER_SETGROUPS);
        }
        if (sys_.drop_privileges(ruid_) != 0) {
            velor_type_syserr_message(LOGIN_ER_SETEUID);
            return failure_end(LOGIN_ER_SETEUID);
        }

        // By convention a shell whose argument zero starts with "-" acts as a login shell; a typed
        // "A_signon" has no such name to pass on.
        const std::vector<std::string> args = fresh ? std::vector<std::string>{"-"} : own_arguments(argc_, argv_);
        if (sys_.exec_program(user.shell, args) == 0) return LOGIN_ER_NORMAL;
        velor_type_syserr_message(LOGIN_ER_EXECERR, user.shell);
        velor_type_error_message(LOGIN_ER_EXECDEF);
        // Privileges are already gone, so this fallback shell runs as the user, unlike the one in
        // failure_end.
        if (sys_.exec_program("/bin/sh", own_arguments(argc_, argv_)) == 0) return LOGIN_ER_EXECDEF;
        velor_type_syserr_message(LOGIN_ER_EXECERR, "/bin/sh");
        sys_.wait_seconds(5);
        return static_cast<int>(LOGIN_ER_EXECERR);
    }

private:
    void close_files() { uaf_fd_.reset(); }

    // Every failure before the shell starts: the super-user still gets the
    // standard shell; anyone else gets nothing.
    int failure_end(status_code st)
    {
        close_files();
        // Tests the real user id, because in a set-user-id command the effective one is the
        // super-user's for everybody.
        if (ruid_ == 0) {
            velor_type_error_message(LOGIN_ER_FATERRSYS);
            if (sys_.exec_program("/bin/sh", own_arguments(argc_, argv_)) == 0) return static_cast<int>(st);
            velor_type_syserr_message(LOGIN_ER_EXECERR, "/bin/sh");
        }
        sys_.wait_seconds(5);
        return static_cast<int>(st);
    }

    int argc_;
    char** argv_;
    login_system& sys_;
    uid_t ruid_ = 0;
    login_passwd pw_;
    // A member rather than a local of run(), so that failure_end can close the file before it
    // starts a shell.
    velor_io::unique_fd uaf_fd_;
};

}  // namespace

status_code login_get_project(int uaf_fd, const uaf_user_record* user, uaf_project_record* project,
                              std::int32_t retry_count)
{
    login_system& sys = login_current_system();
    const status_code st = login_select_project(uaf_fd, user, project, "LOGIN", 0, nullptr, retry_count);
    if (st != VELOR_ER_NORMAL) return st;

    // Group and directory each change only if both the user and the project record ask for it. A
    // failed group change is printed and the login goes on; a failed directory change ends it.
    if (user->switch_gid && project->switch_gid && sys.set_group(static_cast<gid_t>(project->gid)) != 0)
        velor_type_syserr_message(LOGIN_ER_SETGID, project->gid);
    if (user->switch_directory && project->switch_directory && sys.change_directory(project->directory) != 0) {
        return velor_report_syserr(LOGIN_ER_CHDIR, project->directory);
    }
    return LOGIN_ER_NORMAL;
}

status_code login_write_act_rec(std::int32_t uid, std::int32_t gid, const uaf_user_record* user,
                                const uaf_project_record* project, std::int32_t time)
{
    // Turns the general success code into LOGIN_ER_NORMAL, the value run() compares with; failures
    // pass unchanged.
    const status_code st = login_append_activity(velor_build_login_activity, uid, gid, user, project, time);
    return st == VELOR_ER_NORMAL ? LOGIN_ER_NORMAL : st;
}

int login_main(int argc, char** argv, login_system& sys)
{
    login_use_system(sys, LOGIN_ER_UNTRUSTED);
    login_run run(argc, argv, sys);
    return run.run();
}
