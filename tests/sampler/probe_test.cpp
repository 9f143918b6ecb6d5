// A_probe end to end: a fixture tree walked as the test user, and the
// parameter and mount-list cases that sample nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "probe_fixture.h"

namespace {

// Drives the A_probe sampler over small trees in a temporary home and checks its exit status, its
// messages and the sample it leaves. Each test builds a fixture home, fills the tree, writes the
// parameter list and sometimes a mount list, runs the sampler, then parses the sample lines back
// into records. The run record comes first, and each sampled directory adds a file system record
// followed by its usage. The order matters: expected block counts come from lstat on the same
// tree, so the tree must be complete before they are taken. Where a hook must act during the walk,
// the sampler runs as a function in a child process instead.
std::int64_t blocks_of(const std::string& path)
{
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return static_cast<std::int64_t>(st.st_blocks);
}

void write_bytes(const std::string& path, std::size_t n) { vt::write_file(path, std::string(n, 'x')); }

// Falls back to UNKNOWN for a uid without a passwd entry, because the usage record is expected to
// carry that same text. The tests therefore also pass in containers where the user has no name.
std::string name_of_user(uid_t uid)
{
    const passwd* pw = getpwuid(uid);
    return pw != nullptr ? pw->pw_name : "UNKNOWN";
}

std::string name_of_group(gid_t gid)
{
    const group* gr = getgrgid(gid);
    return gr != nullptr ? gr->gr_name : "UNKNOWN";
}

// Puts every kind of entry that must not add to the totals next to those that must. One listed
// directory lies inside another, so their usage has to be split without overlap.
TEST(Probe, FixtureTreeCountsEachFileOnceAndNestedDirectoryUnderItsOwnRecord)
{
    probe::probe_home h;
    ASSERT_TRUE(h.ok);
    const std::string t = h.tree();
    write_bytes(t + "/data", 4096);
    ASSERT_EQ(mkdir((t + "/sub").c_str(), 0755), 0);
    // A second name for the inode of data. Its blocks must not be added again, though the walk
    // meets it in another directory.
    ASSERT_EQ(link((t + "/data").c_str(), (t + "/sub/again").c_str()), 0);
    // An empty file holds no blocks and is expected in neither the block total nor the file count.
    write_bytes(t + "/empty", 0);
    // A target this short normally fits in the inode, so the link holds no blocks and adds
    // nothing. Were it followed, data would be met once more.
    ASSERT_EQ(symlink("data", (t + "/sym").c_str()), 0);
    ASSERT_EQ(mkdir((t + "/nested").c_str(), 0755), 0);
    write_bytes(t + "/nested/inner", 4096);
    // The nested directory is listed by itself as well as lying below the first entry. The /proc
    // line is dropped without making the run incomplete, hence the status 3 below.
    h.params(t + "\n" + t + "/nested\n/proc\n");

    const vt::run_result r = h.run();
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("beginning to sample directory " + t), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("A_probe completed"), std::string::npos) << r.err;

    const std::vector<std::string> lines = h.lines();
    // One run record, then a file system record and one usage record for each of the two
    // directories. There is a single usage line per directory because every file has the same user
    // and group.
    ASSERT_EQ(lines.size(), 5u) << vt::read_file(h.sample());
    storage_run_record run{};
    ASSERT_EQ(storage_parse_run(lines[0], &run), VELOR_ER_NORMAL) << lines[0];
    EXPECT_EQ(run.status, 1);

    // The outer total takes the nested directory's own blocks but not its contents. Its three
    // files are data, sub and nested; the listed top directory itself is not counted.
    const std::int64_t outer = blocks_of(t + "/data") + blocks_of(t + "/sub") + blocks_of(t + "/nested");
    const std::int64_t inner = blocks_of(t + "/nested/inner");
    const struct {
        // Index of the file system record in the sample; the usage record is the line after it.
        // With the run record at 0, the pairs are 1 and 2, then 3 and 4.
        std::size_t fs_line;
        std::string directory;
        std::int64_t blocks;
        std::int64_t files;
    } expected[] = {{1, t, outer, 3}, {3, t + "/nested", inner, 1}};
    for (const auto& e : expected) {
        storage_filesys_record fs{};
        ASSERT_EQ(storage_parse_filesys(lines[e.fs_line], &fs), VELOR_ER_NORMAL) << lines[e.fs_line];
        EXPECT_STREQ(fs.device, "/dev/testdisk");
        EXPECT_EQ(fs.directory, e.directory);
        EXPECT_GT(fs.size, 0u);
        EXPECT_EQ(fs.status, 1);
        storage_usage_record u{};
        ASSERT_EQ(storage_parse_usage(lines[e.fs_line + 1], &u), VELOR_ER_NORMAL) << lines[e.fs_line + 1];
        // The record keeps ids as signed 32-bit numbers, so the test's own ids are converted the
        // same way before the comparison.
        EXPECT_EQ(u.uid, static_cast<std::int32_t>(getuid()));
        EXPECT_EQ(u.gid, static_cast<std::int32_t>(getgid()));
        EXPECT_EQ(u.user, name_of_user(getuid()));
        EXPECT_EQ(u.group, name_of_group(getgid()));
        EXPECT_EQ(u.blocks, e.blocks) << e.directory;
        EXPECT_EQ(u.files, e.files) << e.directory;
    }
    // The stamp is fourteen digits from year down to second, so comparing the text compares the
    // times. A zeroed or empty stamp would sort below this bound.
    EXPECT_GE(std::string(run.stamp), "20000101000000");
}

// Separates three outcomes: no sample file at all, a sample holding just its run record after a
// bad entry, and a run that ends with 3 though its only directory is on nfs and is passed over.
TEST(Probe, RunsThatSampleNothing)
{
    const struct {
        const char* why;
        const char* params;  // null: no parameter file
        const char* mounts;  // null: the fixture's disk
        int status;
        const char* message;
        // Whether the sample must exist after the run. It is absent when the parameter or mount
        // list already rules out every entry, and present once a listed directory was tried or
        // passed over.
        bool sample_file;
    } cases[] = {
        {"no parameter file", nullptr, nullptr, 4, "Error opening file -  A_storage.par", false},
        {"only /proc lines", "/proc\n/proc m\n", nullptr, 2, "No valid entry found in KELP Storage Parameter File",
         false},
        {"only network file systems", "TREE\n", "srv:/x TREE nfs rw 0 0\nauto TREE/a autofs rw 0 0\n", 2,
         "No valid entry found in KELP Storage Parameter File", false},
        {"a directory under an nfs mount", "TREE/remote\n",
         "/dev/testdisk TREE ext4 rw 0 0\nsrv:/x TREE/remote nfs rw 0 0\n", 3, "A_probe completed", true},
        {"a regular file", "TREE/file\n", nullptr, 2,
         "Invalid entry in the KELP Storage Parameter File. Entry - TREE/file", true},
        {"a missing directory", "TREE/gone\n", nullptr, 2, "Error getting directory properties - TREE/gone", true},
        {"a directory below a regular file", "TREE/file/x\n", nullptr, 2,
         "Invalid entry in the KELP Storage Parameter File. Entry - TREE/file/x", true},
        {"a file system of a type not sampled", "TREE\n", "tmp TREE tmpfs rw 0 0\n", 2, "No valid entry found", false},
    };
    for (const auto& c : cases) {
        probe::probe_home h;
        ASSERT_TRUE(h.ok);
        // Puts the real tree path in place of each TREE, searching from the start until none is
        // left. This ends only if the tree's own path does not contain that word.
        const auto subst = [&](std::string s) {
            for (std::size_t i; (i = s.find("TREE")) != std::string::npos;) s.replace(i, 4, h.tree());
            return s;
        };
        // Made for every case, so that the nfs case is decided by its mount type and not by a
        // missing directory.
        mkdir((h.tree() + "/remote").c_str(), 0755);
        write_bytes(h.tree() + "/file", 10);
        // A null leaves the file unwritten, which for the parameters is the very case being
        // tested; for the mounts it keeps the fixture's own list.
        if (c.params != nullptr) h.params(subst(c.params));
        if (c.mounts != nullptr) h.mounts(subst(c.mounts));
        const vt::run_result r = h.run();
        EXPECT_EQ(r.status, c.status) << c.why << "\n" << r.err;
        EXPECT_NE(r.err.find(subst(c.message)), std::string::npos) << c.why << "\n" << r.err;
        EXPECT_EQ(vt::file_exists(h.sample()), c.sample_file) << c.why;
        // Status 3 says that every listed directory is in the sample.
        if (c.status == 2 && c.sample_file) {
            // The count is 1 because each of these cases lists exactly one directory.
            EXPECT_NE(r.err.find("A_probe completed; directories not sampled whole - 1"), std::string::npos) << r.err;
        }
        if (c.sample_file) {
            const std::vector<std::string> lines = h.lines();
            // With no directory sampled, the run record stands alone and its status stays 0. This
            // holds for the nfs case too, although that run exits with 3.
            ASSERT_EQ(lines.size(), 1u) << c.why;
            storage_run_record run{};
            ASSERT_EQ(storage_parse_run(lines[0], &run), VELOR_ER_NORMAL);
            EXPECT_EQ(run.status, 0) << c.why;
        }
    }
}

// The same tmpfs mount that yields no valid entry under the default settings is sampled once its
// type is named in the setting.
TEST(Probe, AcceptedTypesAreASetting)
{
    probe::probe_home h;
    ASSERT_TRUE(h.ok);
    write_bytes(h.tree() + "/f", 1000);
    h.params(h.tree() + "\n");
    h.mounts("tmp " + h.tree() + " tmpfs rw 0 0\n");
    const vt::run_result r = h.run({{"VELOR_STORAGE_FSTYPES", "tmpfs,overlay"}});
    EXPECT_EQ(r.status, 3) << r.err;
    const std::vector<std::string> lines = h.lines();
    ASSERT_EQ(lines.size(), 3u);
    storage_filesys_record fs{};
    ASSERT_EQ(storage_parse_filesys(lines[1], &fs), VELOR_ER_NORMAL);
    // The device is the first column of the mount list line, here the plain word tmp and not a
    // device path.
    EXPECT_STREQ(fs.device, "tmp");
}

// For a directory marked migrated, usage comes from file sizes rounded up to 512-byte blocks and
// not from the blocks held on disk. An empty file counts as one block here, whereas in an ordinary
// directory it counts as nothing.
TEST(Probe, MigratedDirectoryCountsSizesInBlocks)
{
    probe::probe_home h;
    ASSERT_TRUE(h.ok);
    const std::string m = h.tree() + "/hsm";
    ASSERT_EQ(mkdir(m.c_str(), 0755), 0);
    // 513 is one byte past a block boundary: (513 + 511) / 512 = 2. Rounding down would give 1.
    write_bytes(m + "/a", 513);                                  // 2 blocks
    write_bytes(m + "/b", 0);                                    // 1 block
    ASSERT_EQ(link((m + "/a").c_str(), (m + "/c").c_str()), 0);  // the same file: counted once
    // The word after the path switches this entry to counting by size.
    h.params(m + " migrated\n");
    const vt::run_result r = h.run();
    EXPECT_EQ(r.status, 3) << r.err;
    const std::vector<std::string> lines = h.lines();
    ASSERT_EQ(lines.size(), 3u);
    storage_usage_record u{};
    ASSERT_EQ(storage_parse_usage(lines[2], &u), VELOR_ER_NORMAL);
    struct stat st;
    ASSERT_EQ(lstat(m.c_str(), &st), 0);
    // A directory size of 4096 would add (4096 + 511) / 512 = 8, for a total of 11 blocks. An
    // ordinary listed directory does not count itself.
    EXPECT_EQ(u.blocks, 2 + 1 + (st.st_size + 511) / 512);  // the directory itself too
    // The file with two names, the empty file, and the directory itself.
    EXPECT_EQ(u.files, 3);
}

}  // namespace

namespace {

// The sample names every user's files and their sizes: it is the
// sampler's alone, whatever the umask of the cron job that runs it.
TEST(Probe, SampleFileIsTheOwnersAloneWhateverTheUmask)
{
    // With 022 a file created with the usual 0666 would end as 0644, and with 0 it would stay
    // 0666. Both masks giving 0600 shows that the mode does not depend on the umask.
    for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
        probe::probe_home h;
        ASSERT_TRUE(h.ok);
        vt::write_file(h.tree() + "/f", std::string(1000, 'x'));
        h.params(h.tree() + "\n");
        // The umask belongs to the whole process and is inherited by the sampler. It is put back
        // before any check, since a failing ASSERT leaves the test at once and would carry the
        // mask into later tests.
        const mode_t old = umask(mask);
        const vt::run_result r = h.run();
        umask(old);
        EXPECT_EQ(r.status, 3) << r;
        struct stat st {};
        ASSERT_EQ(stat(h.sample().c_str(), &st), 0);
        // Masking with 07777 drops the file type bits but keeps set-id and sticky bits, so one of
        // those would fail the check as well.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << std::oct << mask;
    }
}

// A sample that could not be stored must end with 4 and must not report completion.
TEST(Probe, SampleThatCannotBeWrittenFails)
{
    probe::probe_home h;
    ASSERT_TRUE(h.ok);
    vt::write_file(h.tree() + "/f", std::string(1000, 'x'));
    h.params(h.tree() + "\n");
    // Opening /dev/full succeeds and each write to it fails with a full-device error, so this
    // reaches the write error and not the open error.
    ASSERT_EQ(symlink("/dev/full", h.sample().c_str()), 0);
    const vt::run_result r = h.run();
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("Error writing to file - A_storage.sys"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("A_probe completed"), std::string::npos) << r.err;
}

}  // namespace

#include "storage_weeks.h"
#include "velor/timestamp.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/vocabulary.h"

namespace {

// A sample as A_probe writes it is what the block weeks value: its blocks
// held for the week after the run give as many block weeks.
TEST(Probe, SampleIsValuedInBlockWeeks)
{
    probe::probe_home h;
    ASSERT_TRUE(h.ok);
    vt::write_file(h.tree() + "/f", std::string(40000, 'x'));
    h.params(h.tree() + "\n");
    // The sample is valued only if the run was whole; a partial one would make the comparison
    // below meaningless.
    ASSERT_EQ(h.run().status, 3);
    const std::vector<std::string> lines = h.lines();
    ASSERT_EQ(lines.size(), 3u);
    storage_run_record run{};
    storage_usage_record usage{};
    ASSERT_EQ(storage_parse_run(lines[0], &run), VELOR_ER_NORMAL);
    ASSERT_EQ(storage_parse_usage(lines[2], &usage), VELOR_ER_NORMAL);
    // The block weeks read samples from the data directory given in the request, so the sample is
    // put there under the name str_today.
    ASSERT_EQ(rename(h.sample().c_str(), (h.home.data() + "/str_today").c_str()), 0);

    std::time_t start = 0;
    ASSERT_EQ(velor_ascii_to_tt(run.stamp, VELOR_DATE_STAMP, &start), VELOR_ER_NORMAL);
    setup_node_record setup{};
    setup.user_accounting = 1;
    storage_weeks_request rq;
    rq.period_start = run.stamp;
    // The period starts at the run's own stamp and lasts 7 * 86400 = 604800 seconds. Exactly one
    // week makes the factor 1, so 80 blocks would give 80 block weeks.
    rq.period_end = velor_julian_date(start + 7 * 86400);
    rq.directory = h.home.data();
    rq.setup = &setup;
    // Stands in for the user tables: it accepts any name and gives it the test's uid, so the
    // result does not depend on registered users.
    rq.tables.user_by_name = [](const char* name, storage_weeks_user* u) {
        *u = storage_weeks_user{};
        velor_copy_text(u->name, name);
        u->uid = static_cast<std::int32_t>(getuid());
        return true;
    };
    storage_weeks_result result;
    ASSERT_EQ(storage_block_weeks(rq, &result), storage_weeks_status::NORMAL);
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_STREQ(result.records[0].user, usage.user);
    // The counter is a float, so the block count is converted first and compared with the small
    // tolerance of EXPECT_FLOAT_EQ.
    EXPECT_FLOAT_EQ(result.records[0].counters[0], static_cast<float>(usage.blocks));
}

}  // namespace

namespace {

// Failing to open the list and failing to read it are told apart by status, 4 against 2, and by
// message. Neither may leave a sample file behind.
TEST(Probe, MountListThatCannotBeRead)
{
    probe::probe_home h;
    ASSERT_TRUE(h.ok);
    h.params(h.tree() + "\n");
    vt::run_result r = h.run({{"VELOR_MOUNT_LIST", h.home.path() + "/no-such-list"}});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("Error opening file -  " + h.home.path() + "/no-such-list"), std::string::npos) << r.err;
    // A directory can be opened for reading, but reads from it fail, so the error appears only
    // after the open has succeeded.
    r = h.run({{"VELOR_MOUNT_LIST", h.home.path()}});  // a directory: reading it fails
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("Error returned from getmntent API"), std::string::npos) << r.err;
    EXPECT_FALSE(vt::file_exists(h.sample()));
}

}  // namespace

namespace {

// The chain is 300 levels deep while the process may hold 64 descriptors, so a walk that kept
// every parent open would run out long before the bottom.
TEST(Probe, TreeDeeperThanTheDescriptorLimitIsSampledWhole)
{
    probe::probe_home h;
    ASSERT_TRUE(h.ok);
    probe::make_chain(h.tree(), 300);
    // Taken before the run from the finished tree, as an independent count to hold against the
    // sample.
    const std::int64_t expected = probe::blocks_below(h.tree());
    h.params(h.tree() + "\n");
    // 64 descriptors, and no way to raise the limit.
    constexpr const char* prlimit = "/usr/bin/prlimit";
    if (access(prlimit, X_OK) != 0) GTEST_SKIP() << "needs prlimit";
    // The sampler is started through prlimit here, so the environment with the fixture's mount
    // list has to be put together by hand.
    std::map<std::string, std::string> env = h.home.env();
    env["VELOR_MOUNT_LIST"] = h.home.path() + "/mounts";
    // The two numbers are the soft and the hard limit. Lowering the soft one alone would let the
    // process raise it again.
    const vt::run_result r = vt::run(prlimit, {"--nofile=64:64", vt::build_bin("A_probe")}, env);
    EXPECT_EQ(r.status, 3) << r;
    const std::vector<std::string> lines = h.lines();
    ASSERT_EQ(lines.size(), 3u) << r;
    storage_filesys_record fs{};
    storage_usage_record u{};
    ASSERT_EQ(storage_parse_filesys(lines[1], &fs), VELOR_ER_NORMAL);
    ASSERT_EQ(storage_parse_usage(lines[2], &u), VELOR_ER_NORMAL);
    EXPECT_EQ(fs.status, 1);
    EXPECT_EQ(u.blocks, expected);
    // Four counted entries for each of the 300 levels and one more: 1201.
    EXPECT_EQ(u.files, 300 * 4 + 1);
}

// A listed directory is opened one component at a time without following a
// link: one that is a link, or lies below one, is refused, and the rest of
// the list is sampled.
TEST(Probe, ListedDirectoryReachedThroughALinkIsRefused)
{
    const struct {
        const char* why;
        const char* listed;  // below the tree
    } cases[] = {
        {"the directory is a link", "/victim"},
        {"a parent is a link", "/hop/inner"},
        {"the directory is a link, with a trailing slash", "/victim/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        probe::probe_home h;
        ASSERT_TRUE(h.ok);
        const std::string t = h.tree();
        const std::string other = t + "/other";
        ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((other + "/inner").c_str(), 0755), 0);
        // Large and outside the good entry, so following a link would show up as an extra section
        // in the sample.
        vt::write_file(other + "/inner/big", std::string(50000, 'b'));
        ASSERT_EQ(symlink(other.c_str(), (t + "/victim").c_str()), 0);
        // This link is relative and the one above is absolute; both lead to the same directory,
        // and neither form may be followed.
        ASSERT_EQ(symlink("other", (t + "/hop").c_str()), 0);
        ASSERT_EQ(mkdir((t + "/mine").c_str(), 0755), 0);
        vt::write_file(t + "/mine/f", std::string(5000, 'm'));
        // The refused entry comes first, so the second is sampled only if the run goes on after
        // the refusal. The trailing slash is a case of its own because it makes ordinary path
        // lookup resolve a final link.
        h.params(t + c.listed + "\n" + t + "/mine\n");
        const vt::run_result r = h.run();
        EXPECT_EQ(r.status, 2) << r;
        // The message repeats the entry as it was listed, including a trailing slash.
        EXPECT_NE(r.err.find("Invalid entry in the KELP Storage Parameter File. Entry - " + t + c.listed),
                  std::string::npos)
            << r.err;
        const std::vector<std::string> lines = h.lines();
        // The run record and the two records of mine. The refused entry leaves no section, not
        // even an incomplete one.
        ASSERT_EQ(lines.size(), 3u) << vt::read_file(h.sample());
        storage_filesys_record fs{};
        ASSERT_EQ(storage_parse_filesys(lines[1], &fs), VELOR_ER_NORMAL);
        EXPECT_EQ(fs.directory, t + "/mine");
        EXPECT_EQ(fs.status, 1);
    }
}

// As an ordinary user: a subdirectory that user cannot enter leaves its
// section incomplete, and the run says so.
TEST(Probe, SubdirectoryThatCannotBeEnteredLeavesTheSampleIncomplete)
{
    constexpr const char* setpriv = "/usr/bin/setpriv";
    // Only the super-user can switch to another uid, and only an ordinary user is stopped by
    // directory permissions.
    if (geteuid() != 0 || access(setpriv, X_OK) != 0) GTEST_SKIP() << "needs the super-user and setpriv";
    probe::probe_home h;
    ASSERT_TRUE(h.ok);
    const std::string t = h.tree();
    vt::write_file(t + "/open", std::string(5000, 'o'));
    // Owned by the super-user with mode 0700, so the uid used for the run can see its name in the
    // tree but cannot enter it.
    ASSERT_EQ(mkdir((t + "/locked").c_str(), 0700), 0);
    vt::write_file(t + "/locked/hidden", std::string(50000, 'h'));
    h.params(t + "\n");
    // The other uid must be able to pass through the home and read the tree, and needs write
    // access in the data directory.
    for (const std::string& d : {h.home.path(), h.home.data(), t})
        ASSERT_EQ(chmod(d.c_str(), d == h.home.data() ? 0777 : 0755), 0);
    ASSERT_EQ(chmod((h.home.data() + "/A_config.sys").c_str(), 0644), 0);  // the sampler reads the setup
    std::map<std::string, std::string> env = h.home.env();
    env["VELOR_MOUNT_LIST"] = h.home.path() + "/mounts";
    // Clearing the supplementary groups matters as well: a group kept from the super-user could
    // still open files to the sampler.
    const vt::run_result r =
        vt::run(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", vt::build_bin("A_probe")}, env);
    // Without this message the sampler never reached the tree, for instance because that uid
    // cannot reach the program, so the test has nothing to judge.
    if (r.err.find("beginning to sample directory") == std::string::npos)
        GTEST_SKIP() << "the build cannot run as nobody here\n" << r;
    EXPECT_EQ(r.status, 2) << r;
    const std::string hole = "Can not change to directory " + t + "/locked";
    EXPECT_NE(r.err.find(hole), std::string::npos) << r.err;
    // Searches again from one character past the first match, so a second report of the same
    // directory fails the test.
    EXPECT_EQ(r.err.find(hole, r.err.find(hole) + 1), std::string::npos) << "reported once\n" << r.err;
    EXPECT_NE(r.err.find("A_probe completed; directories not sampled whole - 1"), std::string::npos) << r.err;
    const std::vector<std::string> lines = h.lines();
    ASSERT_GE(lines.size(), 2u);
    storage_run_record run{};
    storage_filesys_record fs{};
    ASSERT_EQ(storage_parse_run(lines[0], &run), VELOR_ER_NORMAL);
    ASSERT_EQ(storage_parse_filesys(lines[1], &fs), VELOR_ER_NORMAL);
    EXPECT_EQ(fs.status, 0);
    EXPECT_EQ(run.status, 0);
}

}  // namespace

namespace {

// The DEFAULT node takes its project groups from the authorization file.
int take_groups_from_the_authorization_file(void*)
{
    // Drops settings remembered from an earlier home, so that the next call establishes the
    // environment from VELOR_HOME as set for this fixture.
    vt::forget_established_environment();
    if (morvg_estab_env(0) != MORVG_ER_NORMAL) return 1;
    velor_io::unique_fd fd;
    if (velor_open_fd(fd.put(), O_RDWR, 0, nullptr, VELOR_FID_CONFIG) != VELOR_ER_NORMAL) return 1;
    setup_node_record rec{};
    velor_copy_text(rec.node, "DEFAULT");
    // The stored record is read first and only then changed, so the rewrite keeps its other fields
    // instead of filling them with zeros.
    if (velor_read_eq_setup(fd.get(), &rec, SETUP_MATCH_NODE) != VELOR_ER_NORMAL) return 1;
    rec.gid_method = 2;
    return velor_rewrite_setup(fd.get(), &rec) == VELOR_ER_NORMAL ? 0 : 1;
}

}  // namespace

// Group names that cannot be loaded (the authorization file is missing)
// leave the directory's section not whole: the run says so and ends with 2,
// and the section carries no usage records without their group names.
TEST(Probe, GroupNamesThatCannotBeLoadedLeaveTheSectionNotWhole)
{
    probe::probe_home h;
    ASSERT_TRUE(h.ok);
    // Set only around the child, which inherits it, and removed straight after so that later tests
    // do not see this home.
    setenv("VELOR_HOME", h.home.path().c_str(), 1);
    const vt::run_result set = vt::in_child(take_groups_from_the_authorization_file, nullptr);
    unsetenv("VELOR_HOME");
    ASSERT_EQ(set.status, 0);
    ::unlink((h.home.data() + "/A_uaf.sys").c_str());
    write_bytes(h.tree() + "/data", 4096);
    h.params(h.tree() + "\n");

    const vt::run_result r = h.run();
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("A_uaf.sys"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("A_probe completed; directories not sampled whole - 1"), std::string::npos) << r.err;
    // The run record and the directory's "11" record, no "12" usage record.
    const std::vector<std::string> lines = h.lines();
    ASSERT_EQ(lines.size(), 2u) << vt::read_file(h.sample());
    // The record code is the two digits behind the fourteen-digit stamp, hence offset 14.
    EXPECT_EQ(lines[0].substr(14, 2), "10");
    storage_filesys_record fs{};
    ASSERT_EQ(storage_parse_filesys(lines[1], &fs), VELOR_ER_NORMAL) << lines[1];
    EXPECT_EQ(fs.status, 0);  // not whole
}

#include <dirent.h>

#include "storage_probe.h"
#include "storage_walk.h"

namespace {

// The run of A_probe itself while its owner moves a file between two of
// his directories: once (the sample is whole, every byte counted once), or
// at every pass (the run ends with the warning status and names the
// directories that did not settle).
std::string moving_top, moving_first, moving_second, moving_now_in;
bool moving_every_pass = false;

// Called by the walk for an entry it meets. Acting on the second directory's entry moves the file
// while that directory is still unread, so a single reading could miss it or meet it twice.
void move_big_file(int, const char* name, int pass)
{
    if (moving_second != name || (pass != 1 && !moving_every_pass)) return;
    if (pass == 1 && moving_now_in != moving_second) return;  // moved once already
    const std::string to = moving_now_in == moving_first ? moving_second : moving_first;
    // The remembered place changes only when the rename worked; otherwise the next move would look
    // for the file in the wrong directory.
    if (rename((moving_top + "/" + moving_now_in + "/big").c_str(), (moving_top + "/" + to + "/big").c_str()) == 0)
        moving_now_in = to;
}

TEST(Probe, TreeChangingWhileSampled)
{
    for (const bool every_pass : {false, true}) {
        SCOPED_TRACE(every_pass ? "moved at every pass" : "moved once");
        probe::probe_home h;
        ASSERT_TRUE(h.ok);
        const std::string t = h.tree();
        for (const char* d : {"/one", "/two"}) ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
        // The walk meets the two directories in readdir order, which the file system decides, so
        // the names are taken from a listing and not assumed.
        std::vector<std::string> order;
        DIR* d = opendir(t.c_str());
        ASSERT_NE(d, nullptr);
        while (const dirent* de = readdir(d))
            if (de->d_name[0] != '.') order.push_back(de->d_name);
        closedir(d);
        ASSERT_EQ(order.size(), 2u);
        moving_top = t;
        moving_first = order[0];
        moving_second = moving_now_in = order[1];
        moving_every_pass = every_pass;
        write_bytes(t + "/" + moving_second + "/big", 1 << 20);
        // Moving the file within the tree does not change what it holds, so the total taken
        // beforehand still applies after the move.
        const std::int64_t blocks =
            blocks_of(t + "/one") + blocks_of(t + "/two") + blocks_of(t + "/" + moving_second + "/big");
        h.params(t + "\n");

        std::map<std::string, std::string> env = h.home.env();
        env["VELOR_MOUNT_LIST"] = h.home.path() + "/mounts";
        // The hook is a function pointer and works only inside the process that walks, so the
        // sampler's entry function is called in a child. The hook and settings end with that
        // child.
        const vt::run_result r = vt::in_child([&env] {
            vt::forget_established_environment();
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            storage_set_walk_hook(move_big_file);
            // An exit status carries only eight bits, so the result is cut to that range
            // explicitly.
            return static_cast<int>(storage_probe_run() & 0xff);
        });
        const std::vector<std::string> lines = h.lines();
        ASSERT_EQ(lines.size(), 3u) << r;
        storage_run_record run{};
        storage_filesys_record fs{};
        storage_usage_record u{};
        ASSERT_EQ(storage_parse_run(lines[0], &run), VELOR_ER_NORMAL);
        ASSERT_EQ(storage_parse_filesys(lines[1], &fs), VELOR_ER_NORMAL);
        ASSERT_EQ(storage_parse_usage(lines[2], &u), VELOR_ER_NORMAL);
        // The tree was read to its end either way: its usage is written and
        // the merge values it.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(fs.status, 1);
        if (!every_pass) {
            EXPECT_EQ(r.status, 3) << r;
            // The newline right after the word tells this apart from the longer completion
            // messages, which go on with a semicolon.
            EXPECT_NE(r.err.find("A_probe completed\n"), std::string::npos) << r;
            EXPECT_EQ(u.blocks, blocks);
            EXPECT_EQ(u.files, 3);
        } else {
            EXPECT_EQ(r.status, 0) << r;
            for (const std::string& dir : {t + "/" + moving_first, t + "/" + moving_second})
                EXPECT_NE(r.err.find("Directory still changing after 4 passes - " + dir + "\n"), std::string::npos)
                    << r;
            EXPECT_NE(r.err.find("A_probe completed; trees changing while sampled, sample not whole - 1\n"),
                      std::string::npos)
                << r;
            // A file that keeps moving may be missed but must not be counted twice. Counting it in
            // both directories would give 4 files, not 3.
            EXPECT_LE(u.blocks, blocks);
            EXPECT_LE(u.files, 3);
        }
    }
}

}  // namespace
