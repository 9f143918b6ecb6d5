/*
 * Runs the built MV_diskuse as a separate process on sample files written into a temporary home,
 * and checks its exit status, standard output and standard error. The line builders make the
 * stamped run, file system and usage lines, which a test joins in file order. That order matters,
 * because a usage line belongs to the file system line before it. The fixture holds the home, the
 * sample path and a six-line sample, so a test writes the content, calls the program with or
 * without -user, and compares the feed lines. The figures expected are sums and ratios of the
 * counts put in the sample.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support.h"
#include "velor/status.h"
#include "velor/storage_sample.h"

namespace {

std::string run_line(const std::string& stamp, int status) { return vt::storage_run_line(stamp, status); }

// Takes the device before the directory, while the library helper wants the directory first and
// the device last. Both are strings, so a swapped pair would compile and show up only as exchanged
// names in the output.
std::string filesys_line(const std::string& stamp, const std::string& device, const std::string& dir,
                         std::uint64_t size)
{
    return vt::storage_filesys_line(stamp, dir, size, device);
}

// Fixes the uid at 1000, the gid at 100 and the group at "users", so usage lines differ just in
// stamp, user name and the two counts.
std::string usage_line(const std::string& stamp, const std::string& user, std::int64_t blocks, std::int64_t files)
{
    return vt::storage_usage_line(stamp, 1000, 100, user, "users", blocks, files);
}

// A process hands back just the low eight bits of its exit status, so the status code is masked
// the same way before it is compared.
const int EXIT_NORMAL = static_cast<int>(VELOR_ER_NORMAL & 0xffu);

class DiskUse : public ::testing::Test {
protected:
    vt::run_result diskuse(const std::vector<std::string>& args)
    {
        return vt::run(vt::build_bin("MV_diskuse"), args, home.env());
    }
    void write(const std::string& content) { vt::write_file(path, content); }

    // Must stay declared before path: members are initialized in declaration order, and the
    // initializer of path calls home.file().
    vt::temp_home home;
    std::string path = home.file("str_20261215");
    // One run, two file systems, three usage records under the first.
    std::string sample =
        run_line("20261215100000", 1) + filesys_line("20261215100102", "/dev/sda1", "/home", 2097152) +
        usage_line("20261215100103", "alice", 1024, 10) + usage_line("20261215100104", "bob", 2095104, 5) +
        usage_line("20261215100105", "UNKNOWN", 0, 1) + filesys_line("20261215100200", "/dev/sdb1", "/srv", 4194304);
};

// For /home the blocks add up as 1024 + 2095104 + 0 = 2096128 and the files as 10 + 5 + 1 = 16.
// LLR104 and LLR105 are the size and the used blocks divided by 2097152, so 2096128 gives 0.9995,
// printed as 1.000. /srv has no usage records and still gets its line, with zero totals. The times
// come from the file system record, not from the run or usage records.
TEST_F(DiskUse, OneLinePerFileSystemWithTheTotalsOfItsUsage)
{
    write(sample);
    vt::run_result r = diskuse({path, "hostA"});
    EXPECT_EQ(r.status, EXIT_NORMAL);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "UNIXFSYS,20261215,20261215,10:01:02,10:01:02,,03,SYSTEM_ID,hostA,FS_MOUNT_PT,/home,FS_DEVICENAME,"
              "/dev/sda1,05,LLR101,2097152,LLR102,2096128,LLR103,16,LLR104,1.000,LLR105,1.000\n"
              "UNIXFSYS,20261215,20261215,10:02:00,10:02:00,,03,SYSTEM_ID,hostA,FS_MOUNT_PT,/srv,FS_DEVICENAME,"
              "/dev/sdb1,05,LLR101,4194304,LLR102,0,LLR103,0,LLR104,2.000,LLR105,0.000\n");
}

// With -user the size is charged once, on a line for root with no usage, and the usage lines carry
// a size of 0, so summing the feed doesn't count a file system twice. Bob's 2095104 / 2097152
// prints as 0.999 and alice's 1024 / 2097152 as 0.000. A file system without usage still yields
// its root line.
TEST_F(DiskUse, UserModeAddsALinePerUsageRecord)
{
    write(sample);
    vt::run_result r = diskuse({path, "hostA", "-user"});
    EXPECT_EQ(r.status, EXIT_NORMAL);
    const std::string head = "UNIXFSYS,20261215,20261215,10:01:02,10:01:02,,04,SYSTEM_ID,hostA,USERNAME,";
    const std::string where = ",FS_MOUNT_PT,/home,FS_DEVICENAME,/dev/sda1,05,";
    EXPECT_EQ(r.out,
              head + "root" + where + "LLR101,2097152,LLR102,0,LLR103,0,LLR104,1.000,LLR105,0\n" + head + "alice" +
                  where + "LLR101,0,LLR102,1024,LLR103,10,LLR104,0,LLR105,0.000\n" + head + "bob" + where +
                  "LLR101,0,LLR102,2095104,LLR103,5,LLR104,0,LLR105,0.999\n" + head + "UNKNOWN" + where +
                  "LLR101,0,LLR102,0,LLR103,1,LLR104,0,LLR105,0.000\n" +
                  "UNIXFSYS,20261215,20261215,10:02:00,10:02:00,,04,SYSTEM_ID,hostA,USERNAME,root,FS_MOUNT_PT,/srv,"
                  "FS_DEVICENAME,/dev/sdb1,05,LLR101,4194304,LLR102,0,LLR103,0,LLR104,2.000,LLR105,0\n");
}

TEST_F(DiskUse, LargeCountsLongDirectoriesAndSeparatorsInNames)
{
    // 2 TiB of blocks and a directory far longer than a short line buffer.
    const std::string dir = "/data/" + std::string(600, 'd');
    // 4294967296 is 2^32, one more than an unsigned 32-bit count can hold, so a narrowed value
    // would come out as 0; divided by 2097152 it gives 2048.000. The second directory has a comma
    // and quotes in its name, which the feed must put in quotes, with the inner quotes doubled, to
    // keep its columns aligned.
    write(run_line("20261215100000", 1) + filesys_line("20261215100102", "/dev/md0", dir, 4294967296ULL) +
          usage_line("20261215100103", "carol", 4294967296LL, 3) +
          filesys_line("20261215100200", "/dev/x", "/odd,dir \"q\"", 2));
    vt::run_result r = diskuse({path, "hostA"});
    EXPECT_EQ(r.status, EXIT_NORMAL);
    EXPECT_NE(r.out.find("FS_MOUNT_PT," + dir +
                         ",FS_DEVICENAME,/dev/md0,05,LLR101,4294967296,LLR102,4294967296,"
                         "LLR103,3,LLR104,2048.000,LLR105,2048.000\n"),
              std::string::npos);
    EXPECT_NE(r.out.find(",FS_MOUNT_PT,\"/odd,dir \"\"q\"\"\",FS_DEVICENAME,/dev/x,"), std::string::npos);
}

// A run record produces no feed line whatever its status, and a file holding nothing else counts
// as success, not as an empty-input error.
TEST_F(DiskUse, RunRecordsAloneGiveNothing)
{
    write(run_line("20261215100000", 0) + run_line("20261215110000", 1));
    for (const auto& args : {std::vector<std::string>{path, "hostA"}, {path, "hostA", "-user"}}) {
        vt::run_result r = diskuse(args);
        EXPECT_EQ(r.status, EXIT_NORMAL);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(DiskUse, ABadLineStopsTheLinesAndFailsTheRun)
{
    struct bad_case {
        const char* label;
        std::string line;
    } cases[] = {
        {"no stamp", "garbage\n"},
        {"field cut short", "2026121510030012" + std::string("003100") + "\n"},
        {"usage field not a number", "2026121510030012004100000031000005alice005users002xx0011\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The bad line stands between the complete sample and one more valid file system, so the
        // test can tell output that was already printed from output that must not follow.
        write(sample + c.line + filesys_line("20261215100400", "/dev/sdc1", "/later", 8));
        vt::run_result r = diskuse({path, "hostA", "-user"});
        EXPECT_NE(r.status, EXIT_NORMAL);
        // Zero is ruled out separately because it is the status of a run that ends with a warning,
        // and a damaged file has to be a failure.
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err, "");
        // The lines before the bad one stay printed, none after it.
        EXPECT_NE(r.out.find("FS_MOUNT_PT,/srv,"), std::string::npos);
        EXPECT_EQ(r.out.find("/later"), std::string::npos);

        // Without -user a line needs the totals of its usage records, so it can be complete only
        // once those have been read. The /srv record closes /home before the bad line arrives,
        // which is why /home is the one looked for here.
        r = diskuse({path, "hostA"});
        EXPECT_NE(r.status, EXIT_NORMAL);
        EXPECT_NE(r.out.find("FS_MOUNT_PT,/home,"), std::string::npos);
    }

    // A usage record with no file system before it cannot be placed.
    write(run_line("20261215100000", 1) + usage_line("20261215100103", "alice", 1, 1));
    vt::run_result r = diskuse({path, "hostA"});
    EXPECT_NE(r.status, EXIT_NORMAL);
    EXPECT_EQ(r.out, "");
}

// A damaged line names what is wrong with it, the file and the line; a
// number field that is not a number is the field reader's "Error reading
// number".
TEST_F(DiskUse, DamagedLineIsNamedWithItsFileAndLine)
{
    // After the 14-digit stamp and a two-digit record type, each field follows its own three-digit
    // length: "0041x00" is the four-character uid "1x00", and "002xx" is a block count of "xx".
    // These lengths are right, so the fields are cut correctly and the number check has to catch
    // them. In the line cut short the fields end after "003100".
    const struct {
        const char* label;
        std::string line;
        const char* what;
    } cases[] = {
        {"blocks not a number", "2026121510030012004100000031000005alice005users002xx0011\n", "Error reading number"},
        {"uid not a number", "20261215100300120041x00003100005alice005users00210011\n", "Error reading number"},
        {"size below zero", "2026121510030011003/x1003/x1002-50011\n", "Error reading number"},
        {"field cut short", "2026121510030012003100\n", "Invalid record type detected"},
        {"no stamp", "garbage\n", "Error returned from scanf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write(sample + c.line);
        for (const auto& args : {std::vector<std::string>{path, "hostA"}, {path, "hostA", "-user"}}) {
            const vt::run_result r = diskuse(args);
            EXPECT_EQ(r.status, 4) << r;
            EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
            // The sample has six lines, one run, two file systems and three usage records, so the
            // line added after it is number 7.
            EXPECT_NE(r.err.find("Damaged line in sample file " + path + " - line 7"), std::string::npos) << r.err;
        }
    }
}

// A negative block or file count cannot be a charge: the line is named and
// left out, the rest of the file is printed and the run ends with a
// warning (0).
TEST_F(DiskUse, NegativeCountIsSkippedWithAWarning)
{
    write(run_line("20261215100000", 1) + filesys_line("20261215100102", "/dev/sda1", "/home", 2097152) +
          usage_line("20261215100103", "alice", 1024, 10) + usage_line("20261215100104", "mallory", -5000, 1) +
          usage_line("20261215100105", "eve", 10, -1) + usage_line("20261215100106", "bob", 16, 2) +
          filesys_line("20261215100200", "/dev/sdb1", "/srv", 4194304));
    vt::run_result r = diskuse({path, "hostA"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_NE(r.err.find("Negative count in sample file " + path + " - line 4 skipped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Negative count in sample file " + path + " - line 5 skipped"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("FS_MOUNT_PT,/home,FS_DEVICENAME,/dev/sda1,05,LLR101,2097152,LLR102,1040,LLR103,12,"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("FS_MOUNT_PT,/srv,"), std::string::npos);

    r = diskuse({path, "hostA", "-user"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out.find("mallory"), std::string::npos);
    EXPECT_EQ(r.out.find("eve"), std::string::npos);
    EXPECT_NE(r.out.find("USERNAME,bob,"), std::string::npos);
    EXPECT_NE(r.out.find("FS_MOUNT_PT,/srv,"), std::string::npos);
}

TEST_F(DiskUse, ArgumentsAndTheFile)
{
    write(sample);
    const std::string usage = "MV_diskuse: usage - MV_diskuse <str_filename> <node> [-user]\n";
    // The cases are no arguments, a missing node, a third argument that merely begins like -user,
    // and one argument too many.
    for (const auto& args :
         {std::vector<std::string>{}, {path}, {path, "hostA", "-users"}, {path, "hostA", "-user", "x"}}) {
        vt::run_result r = diskuse(args);
        EXPECT_EQ(r.err, usage);  // a usage error is no line of the feed
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.status, EXIT_NORMAL);
        EXPECT_NE(r.status, 0);
    }

    // The node is kept to 32 characters.
    vt::run_result r = diskuse({path, std::string(40, 'n')});
    EXPECT_NE(r.out.find(",SYSTEM_ID," + std::string(32, 'n') + ",FS_MOUNT_PT,"), std::string::npos);

    r = diskuse({home.file("missing"), "hostA"});
    EXPECT_EQ(r.status, static_cast<int>(VELOR_ER_OPENERR & 0xffu));
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(home.file("missing")), std::string::npos);
}

// A block count that no file system holds is damage like a negative one,
// and so are counts that together overflow their file system's totals.
TEST_F(DiskUse, CountBeyondAnyFileSystemIsSkippedWithAWarning)
{
    // Line 3 alice, line 4 a count no file system holds, lines 5 to 516 the
    // most a line may claim (the 512th of them would overflow the file
    // system's total), line 517 bob.
    std::string text = run_line("20261215100000", 1) + filesys_line("20261215100102", "/dev/sda1", "/home", 2097152) +
                       usage_line("20261215100103", "alice", 1024, 10) +
                       usage_line("20261215100104", "mallory", INT64_MAX, 1);
    for (int i = 0; i < 512; ++i) text += usage_line("20261215100105", "trudy", STORAGE_BLOCKS_MAX, 1);
    write(text + usage_line("20261215100106", "bob", 16, 2));
    vt::run_result r = diskuse({path, "hostA"});
    EXPECT_EQ(r.status, 0) << r;
    const std::string skipped = "Block count beyond any file system in sample file " + path + " - line ";
    EXPECT_NE(r.err.find(skipped + "4 skipped"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(skipped + "515 skipped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(skipped + "516 skipped"), std::string::npos) << "the sum would overflow: " << r.err;
    // Bob comes after the refused line and is still added, so refusing an overflowing count leaves
    // the running total usable. The file count is 10 + 511 + 2 = 523.
    EXPECT_NE(r.out.find("LLR102," + std::to_string(1024 + 511 * STORAGE_BLOCKS_MAX + 16) + ",LLR103,523,"),
              std::string::npos)
        << r.out;

    r = diskuse({path, "hostA", "-user"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_NE(r.err.find(skipped + "4 skipped"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(skipped + "516 skipped"), std::string::npos) << "each line alone is within reason";
    EXPECT_EQ(r.out.find("mallory"), std::string::npos);
    EXPECT_NE(r.out.find("USERNAME,bob,"), std::string::npos);
}

}  // namespace
