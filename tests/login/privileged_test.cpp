// Real runs of the installed commands with the set-user-id bit, started as
// the unprivileged user nobody, with a probe "shell" that prints the ids,
// groups, directory, descriptors and environment it was started with.
// Needs the super-user and setpriv; skipped otherwise.
#include <filesystem>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "login_fixture.h"
#include "trusted_files.h"
#include "velor/vocabulary.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* SETPRIV = "/usr/bin/setpriv";

std::string probe_text()
{
    return "#!/bin/sh\n"
           "grep -E '^(Uid|Gid|Groups):' /proc/$$/status\n"
           "echo \"PWD:$(pwd)\"\n"
           "for n in 3 4 5 6 7 8 9; do [ -e /proc/$$/fd/$n ] && echo \"OPEN $n\"; done\n"
           "echo \"LIMIT:$(ulimit -f)\"\n"
           "env | sed 's/^/ENV:/'\n";
}

// A test installation with set-user-id copies of both commands, run as
// nobody through setpriv.
class Privileged : public ::testing::Test {
protected:
    fs::path test_dir;
    std::unique_ptr<lt::installation> installed;
    std::string signon, change, probe, projdir, config, evil;
    std::map<std::string, std::string> env;

    void SetUp() override
    {
        if (geteuid() != 0 || access(SETPRIV, X_OK) != 0) GTEST_SKIP() << "needs the super-user and setpriv";
        test_dir = fs::path(vt::build_home()).parent_path() / "privileged-test";
        const fs::path signon_built = test_dir / "A_signon_privileged_test";
        const fs::path change_built = test_dir / "A_change_privileged_test";
        if (!fs::exists(signon_built) || !fs::exists(change_built)) GTEST_SKIP() << "privileged test builds missing";
        if (!login_trusted_directory(login_real_system(), test_dir.c_str()))
            GTEST_SKIP() << test_dir << " is not owned by the super-user alone";

        installed = std::make_unique<lt::installation>();
        lt::installation& inst = *installed;
        const std::string bin = inst.home.file("bin");
        signon = bin + "/A_signon";
        change = bin + "/A_change";
        probe = bin + "/probe";
        fs::copy_file(signon_built, signon);
        fs::copy_file(change_built, change);
        ASSERT_EQ(chmod(signon.c_str(), 04755), 0);
        ASSERT_EQ(chmod(change.c_str(), 04755), 0);
        vt::write_file(probe, probe_text());
        chmod(probe.c_str(), 0755);
        projdir = inst.home.file("examples/alpha");
        fs::create_directory(projdir);

        // The configuration the test builds read in place of the system's.
        config = (test_dir / "velor_uc.conf").string();
        vt::write_file(config, "# test installation\nVELOR_HOME=" + inst.home.path() + "\n");
        chmod(config.c_str(), 0644);

        auto nobody = lt::installation::user("nobody");
        velor_copy_text(nobody.shell, probe);
        nobody.switch_gid = nobody.switch_directory = 1;
        auto alpha = lt::installation::project("ALPHA", "pw-alpha");
        alpha.switch_gid = alpha.switch_directory = 1;
        alpha.gid = 4242;
        velor_copy_text(alpha.directory, projdir);
        inst.records = {nobody, alpha};
        inst.write();

        // A directory of the caller's own that the commands must ignore.
        evil = (fs::temp_directory_path() / "velor-evil-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(evil.data()));
        fs::create_directory(evil + "/data");
        chown(evil.c_str(), 65534, 65534);
        chown((evil + "/data").c_str(), 65534, 65534);
        env = {{"PATH", "/usr/bin:/bin"},      {"TERM", "dumb"}, {"VELOR_HOME", evil},
               {"VELOR_DATA", evil + "/data"}, {"SHELL", probe}, {"TZ", "UTC"}};
    }

    void TearDown() override
    {
        std::error_code ec;
        if (!evil.empty()) fs::remove_all(evil, ec);
        if (!config.empty()) fs::remove(config, ec);
    }

    // Runs program as nobody; shell_line, when given, is run by /bin/sh
    // first and then execs the program ("$0" "$@").
    vt::run_result as_nobody(const std::string& program, std::vector<std::string> args, const std::string& input,
                             const std::vector<std::string>& setpriv_extra = {}, const std::string& shell_line = "")
    {
        std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups"};
        all.insert(all.end(), setpriv_extra.begin(), setpriv_extra.end());
        if (!shell_line.empty()) {
            all.insert(all.end(), {"/bin/sh", "-c", shell_line + "; exec \"$0\" \"$@\""});
        }
        all.push_back(program);
        all.insert(all.end(), args.begin(), args.end());
        return vt::run(SETPRIV, all, env, input);
    }
};

TEST_F(Privileged, login_and_switch_as_an_unprivileged_user)
{
    lt::installation& inst = *installed;
    auto as_nobody = [&](const std::string& program, std::vector<std::string> args, const std::string& input) {
        return this->as_nobody(program, std::move(args), input);
    };

    // Login: the dialogue, then the probe under the project's group and
    // directory with every privilege gone.
    auto r = as_nobody(signon, {}, "ALPHA\npw-alpha\n");
    EXPECT_NE(r.out.find("Uid:\t65534\t65534\t65534\t65534"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("Gid:\t4242\t4242\t4242\t4242"), std::string::npos);
    EXPECT_NE(r.out.find("Groups:\t65534"), std::string::npos);
    EXPECT_NE(r.out.find("PWD:" + projdir), std::string::npos);
    EXPECT_EQ(r.out.find("OPEN "), std::string::npos) << "no data file reaches the shell";
    EXPECT_NE(r.out.find("ENV:VELOR_CURRPROJ=ALPHA"), std::string::npos);
    EXPECT_NE(r.out.find("ENV:SHELL=" + probe), std::string::npos);
    EXPECT_EQ(r.out.find(evil), std::string::npos) << "the caller's directories are not used";
    auto acts = inst.activities();
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].activity_type, VELOR_ACT_LOGIN);
    EXPECT_EQ(acts[0].uid, 65534);
    EXPECT_EQ(acts[0].gid, 4242);
    EXPECT_FALSE(fs::exists(evil + "/data/A_activity.sys"));
    struct stat st {};
    ASSERT_EQ(stat(inst.data("A_activity.sys").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u) << "created in the super-user's group";

    // Switch with project and password given.
    r = as_nobody(change, {"ALPHA", "pw-alpha"}, "");
    EXPECT_NE(r.out.find("Uid:\t65534\t65534\t65534\t65534"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("Gid:\t4242\t4242\t4242\t4242"), std::string::npos);
    acts = inst.activities();
    ASSERT_EQ(acts.size(), 2u);
    EXPECT_EQ(acts[1].activity_type, VELOR_ACT_SWITCH);

    // A refused switch still gives a shell, under the old group, unrecorded.
    r = as_nobody(change, {"ALPHA", "wrong"}, "");
    EXPECT_NE(r.err.find("Project authorization error"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Gid:\t65534\t65534\t65534\t65534"), std::string::npos) << r.out;
    EXPECT_EQ(inst.activities().size(), 2u);

    // A refused login gives nothing.
    r = as_nobody(signon, {}, "ALPHA\nx\nALPHA\ny\nALPHA\nz\n");
    EXPECT_EQ(r.out.find("Uid:"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Retry count exceeded"), std::string::npos);
    EXPECT_EQ(inst.activities().size(), 2u);

    // A data directory others may write: refused, nothing recorded.
    chmod(inst.home.data().c_str(), 0777);
    r = as_nobody(change, {"ALPHA", "pw-alpha"}, "");
    chmod(inst.home.data().c_str(), 0755);
    EXPECT_NE(r.err.find("Refusing"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Uid:\t65534\t65534\t65534\t65534"), std::string::npos) << "a shell under the old project";
    EXPECT_EQ(inst.activities().size(), 2u);
}

// True when a process of the super-user here may raise a hard file-size
// limit (some containers withhold that right even from it).
bool super_user_can_lift_limits()
{
    return vt::in_child([] {
               const rlimit low{512, 512}, none{RLIM_INFINITY, RLIM_INFINITY};
               return setrlimit(RLIMIT_FSIZE, &low) == 0 && setrlimit(RLIMIT_FSIZE, &none) == 0 ? 0 : 1;
           }).status == 0;
}

// Each command under a caller's file-size limit, with an activity file it
// must not use, and with a torn one: afterwards the file holds the whole
// new record and the user's shell runs, or the file is byte-identical to
// before, no shell runs and the status is a failure.
TEST_F(Privileged, activity_record_is_whole_or_absent_and_the_status_says_which)
{
    lt::installation& inst = *installed;
    const std::string path = inst.data("A_activity.sys");
    std::string two_records;  // 352 bytes: a third one crosses 512
    for (int i = 0; i < 2; ++i) {
        activity_record r{};
        r.activity_type = VELOR_ACT_LOGIN;
        r.uid = 7 + i;
        unsigned char b[VELOR_ACTIVITY_LEN];
        velor_pack_activity(r, b);
        two_records.append(reinterpret_cast<char*>(b), sizeof b);
    }
    const std::string small_limit = "ulimit -f 1";  // 512 bytes, soft and hard
    const std::vector<std::string> no_lifting = {"--bounding-set=-sys_resource"};
    struct {
        const char* what;
        std::string before;
        std::vector<std::string> setpriv_extra;
        std::string shell_line;
        std::function<void()> spoil;
        bool recorded;
    } cases[] = {
        {"soft size limit", two_records, {}, "ulimit -S -f 1", nullptr, true},
        {"size limit the command lifts", two_records, {}, small_limit, nullptr, super_user_can_lift_limits()},
        {"size limit it has no right to lift", two_records, no_lifting, small_limit, nullptr, false},
        {"activity file writable by others", two_records, {}, "", [&] { chmod(path.c_str(), 0666); }, false},
        {"torn activity file", two_records + std::string(100, 'x'), {}, "", nullptr, false},
    };
    struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        std::string input;
    } commands[] = {
        {"A_signon", signon, {}, "ALPHA\npw-alpha\n"},
        {"A_change", change, {"ALPHA", "pw-alpha"}, ""},
    };
    for (const auto& c : cases) {
        for (const auto& cmd : commands) {
            vt::write_file(path, c.before);
            chmod(path.c_str(), 0660);
            if (c.spoil) c.spoil();
            const auto r = as_nobody(cmd.program, cmd.args, cmd.input, c.setpriv_extra, c.shell_line);
            const std::string after = vt::read_file(path);
            const std::string where = std::string(cmd.name) + ", " + c.what + ": ";
            if (c.recorded) {
                ASSERT_EQ(after.size(), c.before.size() + VELOR_ACTIVITY_LEN) << where << r;
                EXPECT_EQ(after.substr(0, c.before.size()), c.before) << where;
                EXPECT_EQ(inst.activities().back().uid, 65534) << where;
                EXPECT_EQ(r.status, 0) << where << r;
                EXPECT_NE(r.out.find("Uid:\t65534\t65534\t65534\t65534"), std::string::npos) << where << r;
                EXPECT_NE(r.out.find("LIMIT:1\n"), std::string::npos) << where << "the caller's limit is back: " << r;
            } else {
                EXPECT_EQ(after, c.before) << where << "byte-identical to before";
                EXPECT_EQ(r.status, 4) << where << r;
                EXPECT_EQ(r.out.find("Uid:"), std::string::npos) << where << "no shell: " << r;
            }
        }
    }
}

}  // namespace
