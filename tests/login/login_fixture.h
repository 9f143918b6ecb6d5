// Test fixture of the login and switch commands: a temporary installation
// with authorization, setup and validation files written through the
// library's writers, a replacement of the privileged calls that records
// what they would have done, and a runner that starts a command's flow in
// a forked child with a given environment and typed input.
#pragma once

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "login_system.h"
#include "support.h"
#include "velor/activity.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/password.h"
#include "velor/setup.h"
#include "velor/uaf.h"
#include "velor/vocabulary.h"

namespace lt {

// Privileged calls replaced: files of the test user count as trusted, and
// every change of ids, groups, directory or program is printed as a line
// "CALL ..." on standard output instead of being made.
struct fake_system : login_system {
    bool is_privileged = false;
    // False makes find_passwd report no entry and leave the caller's record untouched, as for a
    // user id that has no account.
    bool have_passwd = true;
    login_passwd pw;
    // The group the fake process currently holds. Only a successful set_group moves it, and the
    // drop line prints it, so a test can see which group was in force when privileges were
    // dropped.
    gid_t gid = 0;
    // Zero lets a call succeed. The first four are flags, but fail_exec is a countdown: 1 fails
    // the first exec and lets the second return 0, which exercises a fallback program. The
    // countdown runs in the forked child, so the test's own copy keeps its value for the next run.
    int fail_set_group = 0, fail_chdir = 0, fail_init_groups = 0, fail_drop = 0, fail_exec = 0;

    fake_system()
    {
        pw.uid = 1000;  // an ordinary user, also when the tests run as the super-user
        pw.gid = 100;
        pw.name = "alice";
        pw.dir = "/home/alice";
        gid = getgid();
    }
    bool privileged() override { return is_privileged; }
    uid_t trusted_owner() override { return geteuid(); }
    gid_t trusted_group() override { return getegid(); }
    uid_t real_uid() override { return pw.uid; }
    gid_t current_gid() override { return gid; }
    // The id asked for is ignored: any lookup yields pw, so a test changes the account by editing
    // pw.
    bool find_passwd(uid_t, login_passwd* e) override
    {
        if (!have_passwd) return false;
        *e = pw;
        return true;
    }
    // With buffering off, stdio takes no bytes ahead of what is asked for, so whatever reads
    // descriptor 0 next finds the input exactly where the dialogue stopped. It has to happen
    // before the first read from stdin.
    void prepare_process() override { std::setvbuf(stdin, nullptr, _IONBF, 0); }
    int set_group(gid_t g) override
    {
        // Printed before the failure test, so a call that fails still leaves its line in the
        // output.
        std::printf("CALL set_group %u\n", static_cast<unsigned>(g));
        if (fail_set_group) return errno = EPERM, -1;
        gid = g;
        return 0;
    }
    int change_directory(const char* d) override
    {
        std::printf("CALL chdir %s\n", d);
        return fail_chdir ? (errno = ENOENT, -1) : 0;
    }
    int new_process_group() override
    {
        std::printf("CALL new_process_group\n");
        return 0;
    }
    int init_groups(const char* n, gid_t g) override
    {
        std::printf("CALL init_groups %s %u\n", n, static_cast<unsigned>(g));
        return fail_init_groups ? (errno = EPERM, -1) : 0;
    }
    int drop_privileges(uid_t u) override
    {
        std::printf("CALL drop %u gid %u\n", static_cast<unsigned>(u), static_cast<unsigned>(gid));
        return fail_drop ? (errno = EPERM, -1) : 0;
    }
    // A real exec does not return on success. This one returns 0, so control goes back to the
    // command's flow and the status travels out through run_child. Each argument gets its own
    // brackets, which keeps empty ones and embedded blanks visible.
    int exec_program(const char* path, const std::vector<std::string>& argv) override
    {
        std::string line = std::string("CALL exec ") + path;
        for (const auto& a : argv) line += " [" + a + "]";
        const char* proj = std::getenv("VELOR_CURRPROJ");
        const char* shell = std::getenv("SHELL");
        std::printf("%s\nENV VELOR_CURRPROJ=%s\nENV SHELL=%s\n", line.c_str(), proj ? proj : "(unset)",
                    shell ? shell : "(unset)");
        std::fflush(stdout);
        if (fail_exec > 0) {
            --fail_exec;
            errno = ENOENT;
            return -1;
        }
        return 0;
    }
    void wait_seconds(unsigned s) override { std::printf("CALL wait %u\n", s); }
};

// A temporary installation with the three data files of the commands.
class installation {
public:
    vt::temp_home home;
    uaf_user_record default_user{};
    uaf_project_record default_project{};
    // Edits to these members reach the disk only with the next write().
    setup_node_record setup{};
    std::vector<uaf_record> records;
    std::vector<std::pair<std::string, std::string>> pairs;  // user, project pattern

    installation()
    {
        velor_new_default_user(&default_user, "root", 1000);
        velor_new_default_project(&default_project, "root", 1000);
        velor_new_setup_record(&setup);
        setup.project_accounting = 1;
        setup.retry_count = 3;
        std::snprintf(setup.node, sizeof setup.node, "DEFAULT");
        // Unlike a creation mode, chmod is not subject to the umask. Other users need search
        // permission here to start the commands under bin, and must not have write permission.
        chmod(home.path().c_str(), 0755);
    }

    static uaf_user_record user(const char* name)
    {
        uaf_user_record u{};
        velor_new_default_user(&u, "root", 1000);
        velor_copy_text(u.user, name);
        u.project_accounting = 1;
        u.switch_project = 1;
        return u;
    }
    // Without a password the project has validation method 0. With one, the method becomes
    // UAF_VALIDATE_PASSWORD and the password goes in through the library's own setter. Tests look
    // for the "about NAME" description in the project list.
    static uaf_project_record project(const char* name, const char* password = nullptr)
    {
        uaf_project_record p{};
        velor_new_default_project(&p, "root", 1000);
        velor_copy_text(p.project, name);
        std::snprintf(p.description, sizeof p.description, "about %s", name);
        p.validation_method = 0;
        if (password) {
            p.validation_method = UAF_VALIDATE_PASSWORD;
            velor_password_set(p.password, sizeof p.password, password);
        }
        return p;
    }

    std::string data(const std::string& name) const { return home.data() + "/" + name; }

    // Writes the files as they now stand.
    void write()
    {
        write_records(data("A_uaf.sys"));
        // Truncating first makes each write() replace the earlier contents, although the record
        // itself is written in append mode.
        int fd = ::open(data("A_config.sys").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(velor_write_setup(fd, &setup, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        ::close(fd);
        std::string val;
        auto line = [&](const std::string& u, const std::string& p) {
            char buf[256];
            // Fixed columns: 4 digits "0300", 64 blanks, the user at offset 68, the pattern at
            // offset 100 and the newline at 196, so 197 bytes in all. The widths are minimums, and
            // a longer name would shift what follows it.
            std::snprintf(buf, sizeof buf, "%02d%02d%-64s%-32s%-96s\n", 3, 0, "", u.c_str(), p.c_str());
            val += buf;
        };
        // Written even when pairs is empty, so the file has at least this line.
        line("DEFAULT", "DEFAULT");
        for (const auto& [u, p] : pairs) line(u, p);
        vt::write_file(data("A_validate.sys"), val);
        chmod(data("A_validate.sys").c_str(), 0644);
    }

    // The two default records come first, then records in vector order. The ASSERT macros return
    // from the enclosing function, which therefore has to be void.
    void write_records(const std::string& path)
    {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(velor_write_uaf(fd, &default_user, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        ASSERT_EQ(velor_write_uaf(fd, &default_project, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        for (const auto& r : records) ASSERT_EQ(velor_write_uaf(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        ::close(fd);
    }

    std::vector<activity_record> activities() const
    {
        std::vector<activity_record> out;
        const std::string bytes = vt::file_exists(data("A_activity.sys")) ? vt::read_file(data("A_activity.sys")) : "";
        // Only whole records are unpacked. At 176 bytes each, a file of 452 bytes yields two and
        // the last 100 bytes are ignored. A missing file yields an empty list.
        for (std::size_t at = 0; at + VELOR_ACTIVITY_LEN <= bytes.size(); at += VELOR_ACTIVITY_LEN) {
            unsigned char raw[VELOR_ACTIVITY_LEN];
            std::memcpy(raw, bytes.data() + at, VELOR_ACTIVITY_LEN);
            activity_record r{};
            velor_unpack_activity(raw, &r);
            out.push_back(r);
        }
        return out;
    }

    // Finds the project of that name in the authorization file now.
    bool has_project(const char* name) const
    {
        // Reads the file and not the records member, so it sees what a child process added after
        // write().
        int fd = ::open(data("A_uaf.sys").c_str(), O_RDONLY);
        if (fd < 0) return false;
        uaf_record r{};
        velor_copy_text(r.project, name);
        const bool found = velor_read_eq_uaf(fd, &r, UAF_MATCH_ALL) == VELOR_ER_NORMAL;
        ::close(fd);
        return found;
    }
};

// One run of a command's flow in a forked child.
struct run_spec {
    std::function<int(int, char**, login_system&)> entry;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    std::string input;
    // Not owned. It must be set, because run_child dereferences it without a test.
    fake_system* sys = nullptr;
};

// Runs in the child, so clearing the environment and replacing stdin leave the test process as it
// was.
inline int run_child(void* p)
{
    auto& spec = *static_cast<run_spec*>(p);
    clearenv();
    for (const auto& [k, v] : spec.env) setenv(k.c_str(), v.c_str(), 1);
    char tmpl[] = "/tmp/velor-input-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return 99;
    // The open descriptor keeps the data alive, so the file needs no later cleanup.
    unlink(tmpl);
    if (write(fd, spec.input.data(), spec.input.size()) != static_cast<ssize_t>(spec.input.size())) return 99;
    // The write left the offset at the end; without the rewind the first read would report end of
    // file.
    lseek(fd, 0, SEEK_SET);
    dup2(fd, STDIN_FILENO);
    close(fd);
    std::vector<char*> args;
    for (auto& a : spec.argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int status = spec.entry(static_cast<int>(spec.argv.size()), args.data(), *spec.sys);
    std::fflush(stdout);
    std::fflush(stderr);
    // An exit status carries eight bits: -1 arrives as 255, and 256 would look like success.
    return status & 0xff;
}

inline vt::run_result run(run_spec spec) { return vt::in_child(run_child, &spec); }

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
inline int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace lt
