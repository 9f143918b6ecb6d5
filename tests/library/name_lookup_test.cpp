// User, group and terminal name look-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

#include "support.h"
#include "velor/name_lookup.h"

namespace {

// The look-ups keep state for the whole process, so each test starts without a project source,
// where groups come from the system database alone, and TearDown restores that state for the next
// test.
class NameLookup : public testing::Test {
protected:
    void SetUp() override { velor_set_project_group_source(nullptr); }
    void TearDown() override
    {
        velor_set_project_group_source(velor_setup_project_groups);
        velor_set_device_directory(nullptr);
        // Without this, names loaded from a test's own source or data directory could still answer
        // in a later test.
        velor_forget_name_tables();
    }
};

// A null answer becomes "(none)", since a std::string cannot be made from a null pointer. The name
// is copied, so a later look-up cannot change it.
std::string term(std::uint32_t dev)
{
    const char* n = velor_lookup_term_name(dev);
    return n ? n : "(none)";
}

// Adds one project under the gid of the group root, or 0 where there is no such group, so that a
// project and a real group compete for one id.
status_code web_project(std::vector<velor_group_node>* projects)
{
    const group* staff = getgrnam("root");
    velor_group_node web{};
    web.gid = staff ? static_cast<std::int32_t>(staff->gr_gid) : 0;
    std::strcpy(web.name, "web");
    projects->push_back(web);
    return VELOR_ER_NORMAL;
}

// Tells a remembered failure from a repeated call. It outlives a test, so its user sets it to 0
// first.
int source_calls = 0;
status_code failing_source(std::vector<velor_group_node>*)
{
    ++source_calls;
    return VELOR_ER_RNF;
}

}  // namespace

// The expected names come from getpwuid and getgrgid, so the test holds whatever id 0 is called.
// It needs a system without a user or group 54321.
TEST_F(NameLookup, UsersAndGroupsFromTheSystemDatabases)
{
    const passwd* root = getpwuid(0);
    ASSERT_NE(root, nullptr);
    const velor_user_node* u = velor_lookup_user(0);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->name, root->pw_name);
    EXPECT_STREQ(u->shell, root->pw_shell);
    const velor_user_node* by_name = velor_lookup_user_byname(root->pw_name);
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(by_name->uid, 0);
    EXPECT_EQ(velor_lookup_user(54321), nullptr);
    EXPECT_EQ(velor_lookup_user_byname("no-such-user-here"), nullptr);

    const group* g0 = getgrgid(0);
    ASSERT_NE(g0, nullptr);
    ASSERT_NE(velor_lookup_group(0), nullptr);
    EXPECT_STREQ(velor_lookup_group(0)->name, g0->gr_name);
    ASSERT_NE(velor_lookup_group_byname(g0->gr_name), nullptr);
    EXPECT_EQ(velor_lookup_group_byname(g0->gr_name)->gid, 0);
    EXPECT_EQ(velor_lookup_group(54321), nullptr);
}

TEST_F(NameLookup, MasterProjectNamesHideGroupNamesOfTheirId)
{
    velor_set_project_group_source(web_project);
    const group* g0 = getgrgid(0);
    ASSERT_NE(g0, nullptr);
    ASSERT_NE(velor_lookup_group(0), nullptr);
    EXPECT_STREQ(velor_lookup_group(0)->name, "web");
    ASSERT_NE(velor_lookup_group_byname(g0->gr_name), nullptr);  // the name table still finds the group
    EXPECT_EQ(velor_lookup_group_byname("web")->gid, 0);
}

TEST_F(NameLookup, FailedProjectSourceIsTheTablesStatusUntilForgotten)
{
    source_calls = 0;
    velor_set_project_group_source(failing_source);
    // This look-up runs the source and fails. The next look-up and the status query answer from
    // the remembered failure, which keeps the count at 1.
    EXPECT_EQ(velor_lookup_group(0), nullptr);
    EXPECT_EQ(velor_lookup_group_byname("root"), nullptr);
    EXPECT_EQ(velor_name_tables_status(), VELOR_ER_RNF);
    EXPECT_EQ(source_calls, 1);                // not asked again meanwhile
    ASSERT_NE(velor_lookup_user(0), nullptr);  // the user table is not the one that failed

    // Installing a source, even null, drops the remembered failure, and the next group look-up
    // loads afresh.
    velor_set_project_group_source(nullptr);
    EXPECT_EQ(velor_name_tables_status(), VELOR_ER_NORMAL);
    EXPECT_NE(velor_lookup_group(0), nullptr);
    velor_set_project_group_source(failing_source);
    velor_lookup_group(0);
    velor_forget_name_tables();
    // failing_source is still installed, so a normal status also shows that asking for the status
    // does not load the table.
    EXPECT_EQ(velor_name_tables_status(), VELOR_ER_NORMAL);
}

TEST_F(NameLookup, TerminalNamesFromDeviceNumbers)
{
    vt::temp_home empty(false);
    velor_set_device_directory(empty.path().c_str());  // no device nodes: computed names only
    // A pseudo-terminal's number is (major - 136) * 256 + minor: 0x892c is major 137, minor 44, so
    // 256 + 44 = 300, and 0x8f05 gives 7 * 256 + 5 = 1797.
    const struct {
        std::uint32_t dev;
        const char* name;
    } cases[] = {
        {0x8803, "pts/3"},
        {0x892c, "pts/300"},
        {makedev(136, 3), "pts/3"},
        {static_cast<std::uint32_t>(makedev(137, 44)), "pts/300"},
        {static_cast<std::uint32_t>(makedev(136, 70000)), "pts/70000"},  // minor beyond 255, 32-bit form
        {0x8f05, "pts/1797"},
        {0x0401, "tty1"},
        {0x0440, "ttyS0"},
        {0x0501, "console"},
        {0, "(none)"},
        {256, "(none)"},
        {0x0103, "(none)"},
    };
    for (const auto& c : cases) EXPECT_EQ(term(c.dev), c.name) << std::hex << c.dev;
}

// Pseudo-terminal names at every digit boundary of the number and at each
// edge of the major range, in both forms of the device number, met after a
// fixed terminal and again after one: the name is "pts/" and the decimal
// number, as std::to_string writes it.
TEST_F(NameLookup, PseudoTerminalNamesAtEveryBoundary)
{
    vt::temp_home empty(false);
    velor_set_device_directory(empty.path().c_str());
    const std::uint32_t minors[] = {0,    1,    9,     10,    99,    100,    255,    256,    999,
                                    1000, 9999, 10000, 65535, 99999, 100000, 999999, 0xfffff};
    for (std::uint32_t major_no = 135; major_no <= 144; ++major_no) {
        for (const std::uint32_t minor_no : minors) {
            // The range is tested first because the unsigned major_no - 136 would wrap around for
            // 135. The largest number is 7 * 256 + 1048575 = 1050367.
            const std::string want = major_no < 136 || major_no > 143
                                         ? "(none)"
                                         : "pts/" + std::to_string((major_no - 136) * 256 + minor_no);
            const auto dev = static_cast<std::uint32_t>(makedev(major_no, minor_no));
            EXPECT_EQ(term(dev), want) << major_no << "," << minor_no;
            EXPECT_EQ(term(0x0401), "tty1");
            EXPECT_EQ(term(dev), want) << major_no << "," << minor_no << " after a fixed name";
            // This form has eight bits for the minor. A minor of 256 would spill into the major:
            // (136 << 8) | 256 is 0x8900, which reads as 137, 0.
            if (minor_no <= 0xff) {
                EXPECT_EQ(term((major_no << 8) | minor_no), want) << "16-bit form";
            }
        }
    }
}

TEST_F(NameLookup, TerminalNamesFromTheDeviceDirectory)
{
    struct stat st;
    // st_rdev, used below, has a meaning only for a device node, hence the check of the file type.
    if (stat("/dev/null", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/null";
    velor_set_device_directory("/dev");
    EXPECT_EQ(term(static_cast<std::uint32_t>(st.st_rdev)), "null");
    // The 16-bit form of the same number names the same device.
    EXPECT_EQ(term((major(st.st_rdev) << 8) | minor(st.st_rdev)), "null");
}

#include <fcntl.h>
#include <unistd.h>

#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/setup.h"
#include "velor/uaf.h"

namespace {

void set_data_dir(const std::string& dir) { vt::point_data_at(dir); }

// A setup file whose DEFAULT node has the given gid method.
void make_setup(int gid_method)
{
    struct stat st;
    // The test calls this twice in one home, and velor_create_setup refuses a file that already
    // exists.
    if (stat(velor_data_path("A_config.sys").c_str(), &st) != 0) {
        ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
    }
    int fd = -1;
    ASSERT_EQ(velor_open_fd(&fd, O_RDWR, 0, nullptr, VELOR_FID_CONFIG), VELOR_ER_NORMAL);
    setup_node_record rec{};
    std::strcpy(rec.node, "DEFAULT");
    // The record must be read first: velor_rewrite_setup replaces the record just found, and the
    // other fields keep their stored values.
    ASSERT_EQ(velor_read_eq_setup(fd, &rec, 1), VELOR_ER_NORMAL);
    rec.gid_method = static_cast<std::int8_t>(gid_method);
    ASSERT_EQ(velor_rewrite_setup(fd, &rec), VELOR_ER_NORMAL);
    close(fd);
}

// Appends in the order given, so in a fresh home the order of the records is known. Users and
// projects share one record type and can be mixed.
void make_uaf(const std::vector<uaf_record>& records)
{
    int fd = -1;
    ASSERT_EQ(velor_open_fd(&fd, O_RDWR | O_CREAT, 0600, nullptr, VELOR_FID_UAF_NOCHECK), VELOR_ER_NORMAL);
    for (const auto& r : records) ASSERT_EQ(velor_write_uaf(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    close(fd);
}

// Starts from the library's default project and changes just name, node and gid. strcpy checks no
// length, so both strings must fit their fields.
uaf_record project(const char* name, std::int32_t gid, const char* node = "")
{
    uaf_record r{};
    velor_new_default_project(&r, "test", 0);
    std::strcpy(r.project, name);
    std::strcpy(r.node, node);
    r.gid = gid;
    return r;
}

}  // namespace

TEST_F(NameLookup, MasterProjectsOfTheAuthorizationFileWithProjectGids)
{
    vt::temp_home home(false);
    set_data_dir(home.data());
    std::vector<velor_group_node> projects;

    make_setup(1);  // group file method: no projects read
    EXPECT_EQ(velor_setup_project_groups(&projects), VELOR_ER_NORMAL);
    // The same vector serves the next call too, so the count of 2 below relies on it being empty
    // here.
    EXPECT_TRUE(projects.empty());

    make_setup(2);
    uaf_record user{};
    velor_new_default_user(&user, "test", 0);
    make_uaf({project("DEFAULT", 0), project("web", 300), project("local", 301, "othernode"), user});
    EXPECT_EQ(velor_setup_project_groups(&projects), VELOR_ER_NORMAL);
    // Of the four records, local names another node and user is no project, which leaves DEFAULT
    // and then web. This machine must not itself be called othernode.
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_STREQ(projects[1].name, "web");
    EXPECT_EQ(projects[1].gid, 300);

    // So far the source was called directly; now the look-up calls it, and the project has to
    // reach the group table.
    velor_set_project_group_source(velor_setup_project_groups);
    ASSERT_NE(velor_lookup_group(300), nullptr);
    EXPECT_STREQ(velor_lookup_group(300)->name, "web");
}

TEST_F(NameLookup, MissingSetupFileFailsTheProjectSource)
{
    vt::temp_home home(false);
    set_data_dir(home.data());
    std::vector<velor_group_node> projects;
    // GetCapturedStderr has to end this capture, so the check in between is an EXPECT, which
    // carries on after a failure.
    testing::internal::CaptureStderr();
    EXPECT_EQ(velor_setup_project_groups(&projects), VELOR_ER_OPENERR);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("A_config.sys"), std::string::npos);
}
