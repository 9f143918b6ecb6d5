/*
 * Checks how the library establishes its environment, with the work done in child processes so
 * that changed variables, user ids and closed descriptors do not reach the test program. A table
 * case travels through run_case, which prepares the configuration file, into establish_in_child,
 * which prints the status, the entries and the variables as name=value lines. The parent parses
 * that report and compares the names the case lists. Further tests look at a second establishment
 * in one process, at the guarding of descriptors 0 to 2, and at the decision whether a process
 * counts as privileged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../../library/env_internal.h"
#include "support.h"
#include "velor/env.h"
#include "velor/status.h"

// The cases name only the fields they set; g++ 12 warns about the others
// even though each has a default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Indexed in step with velor_env, so the order here must be that of the entry numbers. A name too
// many does not compile, but one too few leaves a null pointer that establish_in_child would hand
// to printf.
const char* const entry_names[VELOR_ENV_ENTRIES] = {"ACCDAT", "BIN",     "DATA", "DESCR", "ETC",     "EXAMPLES",
                                                    "HELP",   "HISTORY", "HOME", "LOG",   "SCRIPTS", "SUPER"};
// ZORO_HOME is reported as well, although it has no entry, so that a case can tell whether it is
// still set after establishment.
const char* const variables[] = {"VELOR_ACCDAT",   "VELOR_BIN",   "VELOR_DATA",    "VELOR_DESCR", "VELOR_ETC",
                                 "VELOR_EXAMPLES", "VELOR_HELP",  "VELOR_HISTORY", "VELOR_HOME",  "VELOR_LOG",
                                 "VELOR_SCRIPTS",  "VELOR_SUPER", "ZORO_HOME"};

// The table uses designated initializers, which must follow the order of declaration: a field
// moved here breaks the cases that name it together with others.
struct env_case {
    const char* what;
    std::map<std::string, std::string> env;  // the whole environment of the child
    std::optional<std::string> config;       // configuration file content; none: no file
    // Selects how much is established: in the cases below 8 fills all the entries, while 30 and 65
    // leave some of them empty and their variables unset.
    std::int32_t facility = 8;
    bool privileged = false;  // run with real uid 65534, effective uid 0
    // Expected: the status, entries ("DATA") and variables ("VELOR_DATA";
    // "-" for unset) named here; and standard error when given.
    status_code status = MORVG_ER_NORMAL;
    // Names left out here are not compared, so a case lists just what it is about.
    std::map<std::string, std::string> expect;
    // Left unset, standard error is not compared; set to "", the child must print nothing there.
    std::optional<std::string> err;
};

// Packs what the child needs behind the single pointer that in_child passes on. The case is
// borrowed, so it has to outlive the call.
struct child_arg {
    const env_case* c;
    std::string config_path;
};

// Establishes the environment in a child with exactly the case's environment
// and prints the status, every entry and every variable.
int establish_in_child(void* p)
{
    auto* a = static_cast<child_arg*>(p);
    // Variables inherited from whoever runs the tests would otherwise change which defaults are
    // taken.
    clearenv();
    // An empty value is set as an empty variable, not dropped; the case that keeps an empty data
    // directory depends on the difference.
    for (const auto& [k, v] : a->c->env) setenv(k.c_str(), v.c_str(), 1);
    velor_set_config_path_for_tests(a->config_path.c_str());
    // The ids must differ before establishment starts, as that is when they matter. Exit status 97
    // marks a failed setup, which check reports before it compares any output.
    if (a->c->privileged && setresuid(65534, 0, 0) != 0) return 97;
    // The status is printed and not returned, because an exit status keeps only eight bits. The
    // text has the same eight hexadecimal digits that hex() makes.
    status_code s = morvg_estab_env(a->c->facility);
    std::printf("status=%08x\n", s);
    for (int i = 0; i < VELOR_ENV_ENTRIES; ++i) std::printf("%s=%s\n", entry_names[i], velor_env[i].data());
    for (const char* v : variables) {
        // An unset variable prints as "-" and an empty one as nothing, so the two stay distinct in
        // the report.
        const char* value = std::getenv(v);
        std::printf("%s=%s\n", v, value ? value : "-");
    }
    // Zero means that the report is complete, even when establishment itself failed; that failure
    // is in the status line.
    return 0;
}

// Splits each line at its first '=', so a value may hold further ones: "DATA=/a=b" gives DATA the
// value "/a=b". Lines without '=' are skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> parse(const std::string& out)
{
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

std::string hex(status_code s)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", s);
    return buf;
}

// Gives each test a temporary directory of its own for the configuration file, and the two steps
// that run a case and compare its result.
class Environment : public ::testing::Test {
protected:
    vt::run_result run_case(const env_case& c)
    {
        std::string config = dir_.path() + "/velor_uc.conf";
        // The cases of a table share one path, so a file left by the previous case must go first,
        // or a case without a configuration would read it. Removing a file that does not exist is
        // no error here.
        std::filesystem::remove(config);
        if (c.config) vt::write_file(config, *c.config);
        child_arg a{&c, config};
        return vt::in_child(establish_in_child, &a);
    }
    void check(const env_case& c)
    {
        auto r = run_case(c);
        // In this helper a failed ASSERT leaves only check, so the loop over the table goes on
        // with the next case.
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
        if (c.err) {
            EXPECT_EQ(r.err, *c.err) << c.what;
        }
        auto got = parse(r.out);
        EXPECT_EQ(got["status"], hex(c.status)) << c.what << "\n" << r.err;
        // A name absent from the report reads as an empty string and is then shown as a mismatch
        // against any non-empty value.
        for (const auto& [k, v] : c.expect) EXPECT_EQ(got[k], v) << c.what << ": " << k;
    }
    vt::temp_home dir_{false};
};

// With this home DATA takes 245 characters and is filled, while ACCDAT would need 251 and stays
// empty. BIN would need just 244 and is expected empty too, so it is the failure, not its own
// length, that leaves it out.
const std::string long_home = "/" + std::string(239, 'h');  // 240 characters

TEST_F(Environment, EstablishmentCases)
{
    // The expected values show the rules at work. A home of "/opt/acct/" gives "/opt/acct/data"
    // with no doubled slash, yet HOME keeps its own slash. A data line "/srv/acct/data" gives the
    // home "/srv/acct", its last part cut off.
    const std::vector<env_case> cases = {
        {.what = "home only: every entry defaults under it",
         .env = {{"VELOR_HOME", "/opt/acct"}},
         .expect = {{"ACCDAT", "/opt/acct/accounting"},
                    {"BIN", "/opt/acct/bin"},
                    {"DATA", "/opt/acct/data"},
                    {"DESCR", "/opt/acct/description"},
                    {"ETC", "/opt/acct/etc"},
                    {"EXAMPLES", "/opt/acct/examples"},
                    {"HELP", "/opt/acct/help"},
                    {"HISTORY", "/opt/acct/history"},
                    {"HOME", "/opt/acct"},
                    {"LOG", "/opt/acct/log"},
                    {"SCRIPTS", "/opt/acct/scripts"},
                    {"SUPER", "/opt/acct/super"},
                    {"VELOR_DATA", "/opt/acct/data"},
                    {"VELOR_HELP", "/opt/acct/help"},
                    {"VELOR_SUPER", "/opt/acct/super"},
                    {"VELOR_HOME", "/opt/acct"}},
         .err = ""},
        {.what = "trailing slash on the home",
         .env = {{"VELOR_HOME", "/opt/acct/"}},
         .expect = {{"VELOR_DATA", "/opt/acct/data"}, {"HELP", "/opt/acct/help"}, {"HOME", "/opt/acct/"}}},
        {.what = "data directory already set",
         .env = {{"VELOR_HOME", "/opt/acct"}, {"VELOR_DATA", "/var/acct"}},
         .expect = {{"DATA", "/var/acct"}, {"VELOR_DATA", "/var/acct"}, {"LOG", "/opt/acct/log"}}},
        {.what = "empty data directory is kept",
         .env = {{"VELOR_HOME", "/opt/acct"}, {"VELOR_DATA", ""}},
         .expect = {{"DATA", ""}, {"VELOR_DATA", ""}, {"BIN", "/opt/acct/bin"}}},
        {.what = "ZORO_HOME is the base of every defaulted variable",
         .env = {{"VELOR_HOME", "/opt/acct"}, {"ZORO_HOME", "/z"}},
         .expect = {{"HOME", "/opt/acct"},
                    {"DATA", "/z/data"},
                    {"HELP", "/z/help"},
                    {"LOG", "/z/log"},
                    {"VELOR_HOME", "/opt/acct"}}},
        {.what = "configuration: data line gives the home",
         .config = "VELOR_DATA=/srv/acct/data\n",
         .expect = {{"HOME", "/srv/acct"}, {"DATA", "/srv/acct/data"}, {"VELOR_HOME", "/srv/acct"}}},
        {.what = "configuration: exported data line",
         .config = "export VELOR_DATA=/opt/acct/data\n",
         .expect = {{"HOME", "/opt/acct"}}},
        {.what = "configuration: last line without newline",
         .config = "LANG=C\nVELOR_HOME=/opt/acct",
         .expect = {{"HOME", "/opt/acct"}, {"HELP", "/opt/acct/help"}}},
        {.what = "configuration: comment lines never name the home",
         .config = "# VELOR_HOME=/opt/old\n   \t# VELOR_HOME=/opt/older\nVELOR_HOME=/opt/acct\n",
         .expect = {{"HOME", "/opt/acct"}}},
        {.what = "configuration: a home line wins over an earlier data line",
         .config = "VELOR_DATA=/x/y/data\nVELOR_HOME=/opt/acct\n",
         .expect = {{"HOME", "/opt/acct"}}},
        {.what = "configuration: the first home line is taken",
         .config = "VELOR_HOME=/first\nVELOR_HOME=/second\n",
         .expect = {{"HOME", "/first"}}},
        {.what = "configuration without a home or data line",
         .config = "# VELOR_HOME=/opt/old\nPATH=/bin\n",
         .status = VELOR_ER_READENV,
         .expect = {{"VELOR_DATA", "-"}, {"HOME", ""}},
         .err = "%KELP-F-READENV, Error reading VELOR_HOME variable from environment\n"},
        {.what = "configuration home line without a slash",
         .config = "VELOR_HOME=relative\n",
         .status = VELOR_ER_READENV},
        {.what = "configuration file missing: open error, for the caller to end with",
         .status = VELOR_ER_OPENERR,
         .expect = {{"HOME", ""}, {"VELOR_DATA", "-"}}},
        {.what = "login command set: only home and data, home not exported",
         .config = "VELOR_HOME=/opt/acct\n",
         .facility = 30,
         .expect = {{"HOME", "/opt/acct"},
                    {"DATA", "/opt/acct/data"},
                    {"HELP", ""},
                    {"BIN", ""},
                    {"VELOR_HOME", "-"},
                    {"VELOR_DATA", "/opt/acct/data"},
                    {"VELOR_HELP", "-"}}},
        {.what = "switch command set keeps an inherited home",
         .env = {{"VELOR_HOME", "/opt/acct"}},
         .facility = 65,
         .expect = {{"VELOR_HOME", "/opt/acct"}, {"VELOR_LOG", "-"}, {"LOG", ""}}},
        {.what = "home longer than an entry is refused",
         .env = {{"VELOR_HOME", "/" + std::string(300, 'x')}},
         .status = VELOR_ER_READENV,
         .expect = {{"HOME", ""}, {"VELOR_DATA", "-"}}},
        {.what = "defaulted variable too long to export",
         .env = {{"VELOR_HOME", long_home}},
         .status = VELOR_ER_PUTENV,
         .expect =
             {{"DATA", long_home + "/data"}, {"ACCDAT", ""}, {"BIN", ""}, {"VELOR_ACCDAT", "-"}, {"VELOR_BIN", "-"}},
         .err = "%KELP-E-PUTENV, Error setting environment variables\n"},
    };
    for (const auto& c : cases) check(c);
}

TEST_F(Environment, MissingConfigurationPrintsOpenErrorWithPath)
{
    // Neither a home variable nor a file is given, so establishment has nowhere to take the home
    // from.
    env_case c{.what = "missing"};
    auto r = run_case(c);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(parse(r.out)["status"], hex(VELOR_ER_OPENERR));
    // Must be built as run_case builds it, since the messages quote the path twice and are
    // compared whole.
    std::string path = dir_.path() + "/velor_uc.conf";
    EXPECT_EQ(r.err, "%KELP-F-OPENERR, Error opening file -  " + path +
                         "\n          UNIX errno =  2 - No such file or directory\n" +
                         "%KELP-I-NOHOME, no installation found: set VELOR_HOME to its directory, or name it in " +
                         path + " (VELOR_HOME=directory)\n");
}

TEST_F(Environment, EstablishingAgainKeepsExportedVariables)
{
    // Each failing step returns a number of its own, so the exit status alone tells which one it
    // was.
    auto r = vt::in_child(
        [](void*) -> int {
            clearenv();
            setenv("VELOR_HOME", "/opt/acct", 1);
            if (morvg_estab_env(8) != MORVG_ER_NORMAL) return 1;
            // Changing the home between the runs separates the two rules: HOME follows the new
            // value, while VELOR_DATA, exported by the first run, now counts as already set and is
            // not derived again.
            setenv("VELOR_HOME", "/elsewhere", 1);
            if (morvg_estab_env(8) != MORVG_ER_NORMAL) return 2;
            // The data directory exported by the first run stays.
            if (std::strcmp(velor_env[VELOR_ENV_DATA].data(), "/opt/acct/data") != 0) return 3;
            if (std::strcmp(velor_env[VELOR_ENV_HOME].data(), "/elsewhere") != 0) return 4;
            return 0;
        },
        nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
}

// A program started without some of its standard descriptors: each closed
// one is taken by /dev/null, opened so that its use still fails as on the
// closed descriptor, and the first file the program opens gets a number of
// its own. Every set of closed descriptors, from none to all three.
TEST(StandardDescriptors, ClosedOnesAreTakenByDevNull)
{
    struct stat null_st {};
    ASSERT_EQ(::stat("/dev/null", &null_st), 0);
    vt::temp_home dir(false);
    const std::string file = dir.path() + "/data/A_config.sys";
    vt::write_file(file, "record\n");
    // Bit fd of closed stands for descriptor fd: 5 is binary 101 and closes 0 and 2, leaving 1
    // open.
    for (int closed = 0; closed < 8; ++closed) {
        SCOPED_TRACE("closed set " + std::to_string(closed));
        const vt::run_result r = vt::in_child([&]() -> int {
            struct stat kept[3]{};
            int kept_flags[3] = {};
            for (int fd = 0; fd <= 2; ++fd) {
                // The state is recorded before the close, for the later comparison. Status 11
                // means that the child did not start with all three open.
                if (::fstat(fd, &kept[fd]) != 0) return 11;
                kept_flags[fd] = ::fcntl(fd, F_GETFL);
                if (closed & (1 << fd)) ::close(fd);
            }
            if (velor_guard_standard_descriptors() != VELOR_ER_NORMAL) return 10;
            for (int fd = 0; fd <= 2; ++fd) {
                struct stat st {};
                // The tens of the exit status name the check and the units the descriptor: 42 says
                // that descriptor 2 is not /dev/null.
                if (::fstat(fd, &st) != 0) return 20 + fd;
                const int flags = ::fcntl(fd, F_GETFL);
                if ((closed & (1 << fd)) == 0) {  // an open one is left as it was
                    if (st.st_dev != kept[fd].st_dev || st.st_ino != kept[fd].st_ino || flags != kept_flags[fd])
                        return 30 + fd;
                    continue;
                }
                // For a device node st_rdev identifies the device itself; st_dev would only name
                // the file system that holds the node.
                if (!S_ISCHR(st.st_mode) || st.st_rdev != null_st.st_rdev) return 40 + fd;
                // The access mode is the opposite of normal use: 0 is write-only, so reading
                // fails, and 1 and 2 are read-only, so writing fails, both with EBADF.
                if ((flags & O_ACCMODE) != (fd == 0 ? O_WRONLY : O_RDONLY)) return 50 + fd;
            }
            // Tried only when descriptor 1 was closed; on an open one the write would succeed.
            if ((closed & 2) != 0 && (::write(1, "x", 1) != -1 || errno != EBADF)) return 60;
            char c = 0;
            if ((closed & 1) != 0 && (::read(0, &c, 1) != -1 || errno != EBADF)) return 61;
            const int opened = ::open(file.c_str(), O_RDWR);
            // open returns the lowest free number, so a result below 3 means a standard descriptor
            // was left free. A failed open, -1, is caught too.
            if (opened < 3) return 70;
            ::close(opened);
            return 0;
        });
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(vt::read_file(file), "record\n");
}

TEST(EnvironmentPrivilege, DecisionFromIds)
{
    // Any one difference is enough: real and effective user, real and effective group, or a
    // nonzero secure value with all ids equal. Being root with equal ids is not privileged.
    struct {
        uid_t ruid, euid;
        gid_t rgid, egid;
        unsigned long secure;
        bool privileged;
    } cases[] = {
        {1000, 1000, 100, 100, 0, false}, {0, 0, 0, 0, 0, false},          {65534, 0, 65534, 65534, 0, true},
        {1000, 1000, 100, 0, 0, true},    {1000, 1000, 100, 100, 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(velor_privileged_ids(c.ruid, c.euid, c.rgid, c.egid, c.secure), c.privileged)
            << c.ruid << " " << c.euid << " " << c.rgid << " " << c.egid << " " << c.secure;
}

TEST_F(Environment, PrivilegedProcessTrustsOnlyTheConfigurationFile)
{
    // Without root the setresuid in the child would fail and end it with 97.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to take a real uid apart from the effective one";
    // ZORO_HOME is expected to be unset afterwards, not merely passed over, so programs started
    // later do not inherit it.
    check({.what = "inherited home and directories are ignored",
           .env = {{"VELOR_HOME", "/evil"},
                   {"VELOR_DATA", "/evil/data"},
                   {"VELOR_HELP", "/evil/help"},
                   {"ZORO_HOME", "/zoro"}},
           .config = "VELOR_HOME=/opt/acct\n",
           .privileged = true,
           .expect = {{"HOME", "/opt/acct"},
                      {"DATA", "/opt/acct/data"},
                      {"HELP", "/opt/acct/help"},
                      {"VELOR_HOME", "/opt/acct"},
                      {"VELOR_DATA", "/opt/acct/data"},
                      {"VELOR_HELP", "/opt/acct/help"},
                      {"ZORO_HOME", "-"}}});
    // The inherited home does not step in for the file: the result is the same open error as with
    // no home at all.
    check({.what = "privileged without a configuration file fails",
           .env = {{"VELOR_HOME", "/evil"}},
           .privileged = true,
           .status = VELOR_ER_OPENERR,
           .expect = {{"HOME", ""}}});
}

}  // namespace
