// The calls of the login and switch commands that need or change the
// super-user's rights, behind one small interface: the commands call only
// these, so a test can run every branch in-process with a replacement that
// records what would have happened.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// What the commands use of a passwd entry.
struct login_passwd {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string dir;
};

class login_system {
public:
    virtual ~login_system() = default;

    // True when the process runs with rights it did not inherit (set-user-id
    // or set-group-id): its installation then comes only from the
    // configuration file.
    virtual bool privileged();
    // The owner and group that trusted files and directories must have.
    virtual uid_t trusted_owner() { return 0; }
    virtual gid_t trusted_group() { return 0; }

    virtual uid_t real_uid();
    // The group id of the process as the activity record gives it.
    virtual gid_t current_gid();
    // Passwd entry of uid: true when found.
    virtual bool find_passwd(uid_t uid, login_passwd* entry);

    // Start-up, once main has opened any closed standard descriptor on
    // /dev/null: created files owned by the super-user's group while
    // privileged, input read without read-ahead.
    virtual void prepare_process();

    // The project's group: the real group id changes now, the effective one
    // stays the super-user's until the rights are given up.
    virtual int set_group(gid_t gid);
    virtual int change_directory(const char* dir);
    virtual int new_process_group();
    virtual int init_groups(const char* name, gid_t gid);
    // Gives up every privilege for good: real, effective and saved ids all
    // become uid and the current real group id; checked before it returns.
    virtual int drop_privileges(uid_t uid);
    // Starts program with argv and the current environment; returns only
    // when it could not be started (errno set). A replacement returns 0 to
    // say the program "started".
    virtual int exec_program(const char* path, const std::vector<std::string>& argv);
    virtual void wait_seconds(unsigned seconds);

    // Runs the site's validation program with the real user's rights, a
    // minimal environment, no descriptors but 0-2, and password followed by
    // a newline on its standard input. Stores its exit status (128 + signal
    // when killed, 127 when it could not be started). Returns 0, or -1 when
    // no child could be made.
    virtual int run_validation_program(const char* path, const std::vector<std::string>& argv, const char* password,
                                       int* exit_status);

    // lstat of path (no symbolic link followed).
    virtual int status_of(const char* path, struct stat* st);
};

// The process-wide instance used by the installed commands.
login_system& login_real_system();
