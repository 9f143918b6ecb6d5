/*
 * Checks how the record-file library finds, opens, version-checks, seeks, writes and creates data
 * files, using real files in a temporary home. Most tests run on one fixture that points the
 * environment at that home, prepare a file with plain file calls, call the library, then compare
 * the status, the text on stderr and the bytes left on disk. The process-wide report_msg decides
 * whether failures print, so the fixture sets it around each test. Tests of locking, racing and
 * size limits run library calls in child processes, because locks and limits belong to a process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support.h"
#include "velor/datafile.h"
#include "velor/env.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Changes where an entry points for later library calls; PathBuilding uses it in mid-test to give
// the data directory a final slash.
void set_entry(velor_env_entry entry, const std::string& value) { vt::point_env_at(entry, value); }

// Holds the temporary home and the settings that send library calls into it. A test needing a data
// file creates it itself, so a missing file is the starting state.
class DataFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // Both entries must be set before a test body runs, since the openers get only a file id
        // or a bare name and take the directory from the environment.
        set_entry(VELOR_ENV_DATA, home.data());
        set_entry(VELOR_ENV_HELP, home.help());
        report_msg = 1;
    }
    // A failed ASSERT leaves a test at once, perhaps while report_msg is 0; resetting it here
    // keeps later tests from losing their messages.
    void TearDown() override { report_msg = 1; }

    std::string data(const std::string& name) const { return home.data() + "/" + name; }

    // Opens with velor_open_fd and returns the whole content read through
    // the descriptor (which is closed), or the status text on failure.
    status_code open_and_read(data_file_id id, const char* name, std::string* content, int flags = O_RDONLY)
    {
        // No successful open gives this number, so finding it after a failure shows that the
        // caller's descriptor variable was left untouched.
        int fd = -12345;
        const status_code st = velor_open_fd(&fd, flags, 0600, name, id);
        if (st != VELOR_ER_NORMAL) {
            EXPECT_EQ(fd, -12345) << "descriptor handed out on failure";
            return st;
        }
        // The version check reads the start of the file through this same descriptor. Without a
        // rewind the caller would miss the header bytes.
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "descriptor not at offset 0";
        // Clearing comes after the status check, so on failure the string keeps what an earlier
        // call put there; callers look at it only after success.
        content->clear();
        char buf[512];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) content->append(buf, static_cast<size_t>(n));
        close(fd);
        return st;
    }

    vt::temp_home home{false};
};

// One expected mapping from a file id to its file and to the version that id insists on.
struct id_row {
    data_file_id id;
    const char* file;
    int version;       // 0: not checked
    char type_letter;  // header form: letter, version, flag
};

// Most files have two kinds of id, one that checks the version and one that does not: 9 and 41
// both open A_tariff.sys, but only 9 demands version 4. A_activity.sys and A_cap.sys are listed
// without a check only. Numbers absent here, such as 18 and 40, are expected to be refused by a
// later test.
const id_row id_rows[] = {
    {1, "A_activity.sys", 0, 0},  {2, "A_audit.dat", 3, 'A'},   {3, "A_dbinst.sys", 1, 0},
    {4, "A_holiday.sys", 1, 0},   {5, "A_imgmap.sys", 1, 0},    {6, "A_odb_base.sys", 1, 0},
    {7, "A_odb_user.sys", 1, 0},  {8, "A_queuemap.sys", 1, 0},  {9, "A_tariff.sys", 4, 0},
    {10, "A_config.sys", 5, 0},   {11, "A_shift.sys", 1, 0},    {12, "A_stat.sys", 3, 'H'},
    {13, "A_stat.dat", 3, 'H'},   {14, "A_term_par.sys", 2, 0}, {15, "A_uaf.sys", 8, 0},
    {16, "A_uaf.sys", 0, 0},      {17, "A_validate.sys", 3, 0}, {26, "A_app_id.sys", 1, 0},
    {31, "A_audit.dat", 0, 0},    {32, "A_cap.sys", 0, 0},      {34, "A_dbinst.sys", 0, 0},
    {35, "A_holiday.sys", 0, 0},  {36, "A_imgmap.sys", 0, 0},   {37, "A_odb_base.sys", 0, 0},
    {38, "A_odb_user.sys", 0, 0}, {39, "A_queuemap.sys", 0, 0}, {41, "A_tariff.sys", 0, 0},
    {42, "A_config.sys", 0, 0},   {43, "A_shift.sys", 0, 0},    {44, "A_stat.sys", 0, 0},
    {45, "A_stat.dat", 0, 0},     {46, "A_term_par.sys", 0, 0}, {47, "A_uaf.sys", 0, 0},
    {48, "A_validate.sys", 0, 0}, {69, "A_app_id.sys", 0, 0},   {71, "A_dbpid.sys", 1, 0},
    {72, "A_dbpid.sys", 0, 0},
};

// Builds the start of a header line: letter H with version 3 gives "H0300", no letter with version
// 8 gives "0800". The version digit falls within the first four bytes, which are what the
// classifier is given.
std::string header(char letter, int version)
{
    char buf[16];
    if (letter)
        std::snprintf(buf, sizeof buf, "%c%02d00", letter, version);
    else
        std::snprintf(buf, sizeof buf, "%02d00", version);
    return buf;
}

// Takes each id through three states of its file: missing, present with the right version, and
// present with a wrong one.
TEST_F(DataFiles, EveryIdOpensItsFileWithItsVersionCheck)
{
    for (const auto& row : id_rows) {
        SCOPED_TRACE(row.id);
        // Several rows share a file name, so a file left by an earlier row would make the
        // missing-file step succeed.
        std::filesystem::remove_all(home.data());
        std::filesystem::create_directory(home.data());
        std::string content;

        EXPECT_EQ(open_and_read(row.id, nullptr, &content), VELOR_ER_OPENERR);  // missing

        // Ids without a check carry 0 in the table, which is not a valid header version; they get
        // a version 1 header instead.
        const int right = row.version ? row.version : 1;
        const std::string good = header(row.type_letter, right) + " " + row.file + "\n";
        vt::write_file(data(row.file), good);
        ASSERT_EQ(open_and_read(row.id, nullptr, &content), VELOR_ER_NORMAL);
        EXPECT_EQ(content, good);
        EXPECT_EQ(velor_fd_file_name(row.id), std::string(row.file));

        // Picks a neighbouring version that is still 1 or more, so the message must show a number:
        // 8 becomes 7, 4 becomes 3, and 1 becomes 2.
        const int wrong = right == 1 ? 2 : right - 1;
        vt::write_file(data(row.file), header(row.type_letter, wrong) + " " + row.file + "\n");
        CaptureStderr();
        const status_code st = open_and_read(row.id, nullptr, &content);
        const std::string err = GetCapturedStderr();
        if (row.version) {
            EXPECT_EQ(st, VELOR_ER_FILNOTCONV);
            // For id 15 this is "Version found - 7  Version expected - 8", so both the header's
            // number and the id's number must reach the user.
            const std::string text = std::string("File ") + row.file + " not converted. Version found - " +
                                     std::to_string(wrong) + "  Version expected - " + std::to_string(row.version);
            EXPECT_NE(err.find(text), std::string::npos) << err;
        } else {
            // The same wrong header must pass without a word when the id asks for no check.
            EXPECT_EQ(st, VELOR_ER_NORMAL);
            EXPECT_EQ(err, "");
        }
    }
}

// A header of no known form is refused without a made-up version number.
TEST_F(DataFiles, HeaderOfNoKnownForm)
{
    // Covers text with no digits and a zero version with and without a letter. The classifier
    // marks an unknown form with -1, and that marker must not appear in the message as if it were
    // a version.
    for (const char* head : {"xxxx", "0000", "H000"}) {
        vt::write_file(data("A_stat.sys"), std::string(head) + " header\n");
        std::string content;
        CaptureStderr();
        EXPECT_EQ(open_and_read(VELOR_FID_STAT_SYS, nullptr, &content), VELOR_ER_FILNOTCONV);
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find("File A_stat.sys not converted. No version header found  Version expected - 3"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("-1"), std::string::npos) << err;
    }
}

TEST_F(DataFiles, StatisticsHeaderOfAnotherVersion)
{
    // Version 2 is a known form, so here the message names the number found, unlike the case of an
    // unreadable header.
    vt::write_file(data("A_stat.sys"), "H0200 header\n");
    std::string content;
    CaptureStderr();
    EXPECT_EQ(open_and_read(VELOR_FID_STAT_SYS, nullptr, &content), VELOR_ER_FILNOTCONV);
    EXPECT_NE(GetCapturedStderr().find("File A_stat.sys not converted. Version found - 2  Version expected - 3"),
              std::string::npos);
    // The id without a check opens the very file just refused, so the refusal comes from the id
    // and not from the file.
    EXPECT_EQ(open_and_read(VELOR_FID_STAT_SYS_NOCHECK, nullptr, &content), VELOR_ER_NORMAL);
}

// With no bytes or only three there is no complete four-byte header to judge, so the result is a
// read error and not "not converted". This message gives the full path, while the conversion
// message gives the bare file name.
TEST_F(DataFiles, ShortCheckedFileIsAReadError)
{
    for (const char* body : {"", "010"}) {
        vt::write_file(data("A_uaf.sys"), body);
        std::string content;
        CaptureStderr();
        EXPECT_EQ(open_and_read(VELOR_FID_UAF, nullptr, &content), VELOR_ER_READERR);
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find("Error reading file - " + data("A_uaf.sys")), std::string::npos) << err;
    }
}

// Four header bytes and the version expected from them, or -1 for no known form. The fifth byte
// only makes room for the terminator of a string literal.
struct version_case {
    const char bytes[5];
    int version;
};

// The rows fit two forms. If the fourth byte is a digit character, the second byte gives the
// version when it is 1 to 8, otherwise the third does: "01x0" is 1 and "H021" is 2, while "0900"
// is unknown. If the fourth byte is a small binary number, 1 to 3 is itself the version, whatever
// stands before it; 0, 4 and 0x80 are refused.
const version_case version_cases[] = {
    {"0100", 1},
    {"0101", 1},
    {"0800", 8},
    {"H030", 3},
    {"A031", 3},
    {"0500", 5},
    {"0000", -1},
    {"H000", -1},
    {"0900", -1},
    {"H04 ", -1},
    {"0 1 ", -1},
    {"010a", -1},
    {"01x0", 1},
    {"x3 1", 3},
    {"H021", 2},
    {"  00", -1},
    {{'x', 'x', 'x', 1, 0}, 1},
    {{'x', 'x', 'x', 3, 0}, 3},
    {{'x', 'x', 'x', 4, 0}, -1},
    {{'0', '1', '0', 0, 0}, -1},
    {{'0', '1', '0', '\x80', 0}, -1},
};

TEST(FileVersion, ClassificationTable)
{
    for (const auto& c : version_cases) {
        // Unsigned bytes make 0x80 arrive as 128 and not as a negative number, which matters for
        // the last row.
        unsigned char h[4];
        std::memcpy(h, c.bytes, 4);
        EXPECT_EQ(velor_classify_version(h), c.version)
            << "header " << int(h[0]) << " " << int(h[1]) << " " << int(h[2]) << " " << int(h[3]);
    }
}

TEST_F(DataFiles, GetFileVersionReadsAndRewinds)
{
    // Uses the binary form: the fourth byte is 2. The escape ends before the z because z is not a
    // hexadecimal digit.
    vt::write_file(data("v.sys"), std::string("xxx\x02z", 5));
    int fd = open(data("v.sys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int version = 0;
    EXPECT_EQ(velor_get_file_version(fd, "v.sys", &version), VELOR_ER_NORMAL);
    EXPECT_EQ(version, 2);
    // The check must not move the offset, because callers go on to read the file from its first
    // byte.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
    close(fd);
}

// Shows the three roles of the name argument: a prefix for ids with a fixed file, a name inside
// the data directory, or a whole path.
TEST_F(DataFiles, PathBuilding)
{
    std::string content;
    const std::string other = home.file("other");
    std::filesystem::create_directory(other);
    vt::write_file(other + "/A_stat.sys", "H0300 in other/\n");
    // No slash is put in, so this file sits beside the directory as "otherA_stat.sys". The prefix
    // is joined to the file name exactly as given, and a caller who means a directory must end it
    // with a slash.
    vt::write_file(other + "A_stat.sys", "H0300 next to other\n");
    ASSERT_EQ(open_and_read(VELOR_FID_STAT_SYS, (other + "/").c_str(), &content), VELOR_ER_NORMAL);
    EXPECT_EQ(content, "H0300 in other/\n");
    ASSERT_EQ(open_and_read(VELOR_FID_STAT_SYS, other.c_str(), &content), VELOR_ER_NORMAL);
    EXPECT_EQ(content, "H0300 next to other\n");

    vt::write_file(data("A_new.sys"), "new\n");
    ASSERT_EQ(open_and_read(VELOR_FID_DATA_NAME, "A_new.sys", &content), VELOR_ER_NORMAL);
    EXPECT_EQ(content, "new\n");
    ASSERT_EQ(open_and_read(VELOR_FID_DATA_NAME2, "A_new.sys", &content), VELOR_ER_NORMAL);
    // This id does not add the data directory; the path is used as it stands.
    ASSERT_EQ(open_and_read(VELOR_FID_PATH, data("A_new.sys").c_str(), &content), VELOR_ER_NORMAL);
    EXPECT_EQ(content, "new\n");

    // A data directory given with or without its final "/".
    EXPECT_EQ(velor_data_path("A_cap.sys"), home.data() + "/A_cap.sys");
    // The slash must not be doubled: both spellings of the directory have to give the same path.
    set_entry(VELOR_ENV_DATA, home.data() + "/");
    EXPECT_EQ(velor_data_path("A_cap.sys"), home.data() + "/A_cap.sys");
    ASSERT_EQ(open_and_read(VELOR_FID_DATA_NAME, "A_new.sys", &content), VELOR_ER_NORMAL);
}

TEST_F(DataFiles, CallsThatNameNoFileAreRefused)
{
    std::string content;
    CaptureStderr();
    // A name is supplied, yet the id wins: with this id nothing is opened even if a file of that
    // name exists.
    EXPECT_EQ(open_and_read(VELOR_FID_NONE, "A_new.sys", &content), VELOR_ER_OPENERR);
    EXPECT_NE(GetCapturedStderr().find("Error opening file -  No File"), std::string::npos);
    // Unassigned ids, between and beyond the assigned ones and below zero, must give a status and
    // not reach some neighbouring file.
    for (data_file_id id : {18, 40, 73, -2}) EXPECT_EQ(open_and_read(id, nullptr, &content), VELOR_ER_OPENERR) << id;
    // These two ids have no file of their own, so a null name leaves nothing to open and is
    // reported as a failed open.
    EXPECT_EQ(open_and_read(VELOR_FID_PATH, nullptr, &content), VELOR_ER_OPENERR);
    EXPECT_EQ(open_and_read(VELOR_FID_DATA_NAME, nullptr, &content), VELOR_ER_OPENERR);
}

TEST_F(DataFiles, FailedOpenKeepsErrnoAndHonoursSilence)
{
    int fd = -1;
    CaptureStderr();
    // Clearing errno first proves that ENOENT comes from this call, and that printing the message
    // did not overwrite it before the caller looks.
    errno = 0;
    EXPECT_EQ(velor_open_fd(&fd, O_RDONLY, 0, data("missing.sys").c_str(), VELOR_FID_PATH), VELOR_ER_OPENERR);
    EXPECT_EQ(errno, ENOENT);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Error opening file -  " + data("missing.sys")), std::string::npos) << err;
    // The number is padded to two places, hence two spaces before 2; the full-device test finds
    // "errno = 28" with one.
    EXPECT_NE(err.find("errno =  2 - "), std::string::npos) << err;

    CaptureStderr();
    EXPECT_EQ(velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_STAT_SYS), VELOR_ER_OPENERR);
    err = GetCapturedStderr();
    EXPECT_NE(err.find("Error opening file -  A_stat.sys"), std::string::npos) << err;

    CaptureStderr();
    // This file may be missing without a message even while report_msg is 1. The same capture also
    // covers the silenced call below, so one empty result proves both.
    EXPECT_EQ(velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_DBPID), VELOR_ER_OPENERR);
    report_msg = 0;
    EXPECT_EQ(velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_STAT_SYS), VELOR_ER_OPENERR);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(GetCapturedStderr(), "");
    // Four failed opens have used this variable and none has changed it.
    EXPECT_EQ(fd, -1);

    // Exclusive creation of an existing file: EEXIST is there for the caller.
    report_msg = 1;
    vt::write_file(data("A_uaf.sys"), "0800\n");
    CaptureStderr();
    EXPECT_EQ(velor_open_fd(&fd, O_WRONLY | O_CREAT | O_EXCL, 0600, nullptr, VELOR_FID_UAF_NOCHECK2), VELOR_ER_OPENERR);
    EXPECT_EQ(errno, EEXIST);
    GetCapturedStderr();
}

// On a descriptor with O_APPEND, Linux sends writes to the end whatever the offset, so a record
// read and then rewritten would be added a second time.
TEST_F(DataFiles, AppendFlagIsDroppedSoRewritesInPlaceWork)
{
    vt::write_file(data("A_term_par.sys"), "0200 first\n0200 other\n");
    int fd = -1;
    ASSERT_EQ(velor_open_fd(&fd, O_RDWR | O_APPEND, 0, nullptr, VELOR_FID_TERM_PAR), VELOR_ER_NORMAL);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_APPEND, 0);
    // Holds exactly one record, "0200 first" and its newline. Reading 11 bytes and stepping back
    // 11 returns to the record's start.
    char line[11];
    ASSERT_EQ(read(fd, line, sizeof line), 11);
    ASSERT_EQ(velor_lseek(fd, -11, SEEK_CUR, nullptr, VELOR_FID_TERM_PAR), VELOR_ER_NORMAL);
    // Modes other than VELOR_MODE_APPEND used in these tests write at the current offset. The new
    // text has the old length, so the second record stays intact.
    ASSERT_EQ(velor_write_locked(fd, "0201 first\n", 3, "A_term_par.sys", true), VELOR_ER_NORMAL);
    // The offset is now 11, in front of the second record; append mode has to move to the end
    // itself.
    ASSERT_EQ(velor_write_locked(fd, "0200 third\n", VELOR_MODE_APPEND, "A_term_par.sys", true), VELOR_ER_NORMAL);
    close(fd);
    EXPECT_EQ(vt::read_file(data("A_term_par.sys")), "0201 first\n0200 other\n0200 third\n");

    // The whole-path id passes the flags unchanged.
    ASSERT_EQ(velor_open_fd(&fd, O_WRONLY | O_APPEND, 0, data("A_term_par.sys").c_str(), VELOR_FID_PATH),
              VELOR_ER_NORMAL);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_APPEND, 0);
    close(fd);
}

TEST_F(DataFiles, OpenStreams)
{
    struct fp_case {
        data_file_id id;
        const char* name;
        std::string path;  // the file that must be opened
    };
    std::filesystem::create_directory(home.file("dir"));
    // The table below keeps bare pointers into this string and the two paths after it, so they
    // must live as long as the loop.
    const std::string dir = home.file("dir") + "/";
    const std::string any = data("any.txt"), any2 = data("any2.txt");
    // The first id turns a log name into a file name, and a null name means the application log.
    // The storage id takes an optional directory prefix, as the descriptor ids do.
    const std::vector<fp_case> cases = {
        {VELOR_FP_NTLOG, "Application", data("A_ntappstat.sys")},
        {VELOR_FP_NTLOG, "Security", data("A_ntsecstat.sys")},
        {VELOR_FP_NTLOG, "System", data("A_ntsysstat.sys")},
        {VELOR_FP_NTLOG, nullptr, data("A_ntappstat.sys")},
        {VELOR_FP_HELP, "A_tally.hlp", home.help() + "/A_tally.hlp"},
        {VELOR_FP_STORAGE_PAR, nullptr, data("A_storage.par")},
        {VELOR_FP_STORAGE_PAR, dir.c_str(), home.file("dir") + "/A_storage.par"},
        {VELOR_FP_TERMINALS_PAR, nullptr, data("A_terminals.par")},
        {VELOR_FP_PROCSTAT, nullptr, data("A_procstat.sys")},
        {VELOR_FP_DBSTATNAME, nullptr, data("A_dbstatname.sys")},
        {VELOR_FP_PATH, any.c_str(), any},
        {VELOR_FP_PATH_OPEN, any2.c_str(), any2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts from a non-null value to show that a failed stream open sets the pointer to null,
        // whereas a failed velor_open_fd leaves its variable alone.
        FILE* fp = reinterpret_cast<FILE*>(1);
        CaptureStderr();
        EXPECT_EQ(velor_open_fp(&fp, O_RDONLY, 0, "r", c.name, c.id), VELOR_ER_OPENERR);
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(fp, nullptr);
        // Of the ids listed, only this one lets its file be missing without a message.
        EXPECT_EQ(err.empty(), c.id == VELOR_FP_DBSTATNAME) << err;
        vt::write_file(c.path, "content\n");
        ASSERT_EQ(velor_open_fp(&fp, O_RDONLY, 0, "r", c.name, c.id), VELOR_ER_NORMAL);
        char buf[32] = {};
        ASSERT_NE(std::fgets(buf, sizeof buf, fp), nullptr);
        EXPECT_STREQ(buf, "content\n");
        std::fclose(fp);
        // Rows can name the same file, as "Application" and the null name do; the next one must
        // find it missing again.
        std::filesystem::remove(c.path);
    }
}

// No descriptor or stream the openers hand out survives an exec: a data file
// must not leak into a shell or command that a program starts.
TEST_F(DataFiles, OpenedFilesAreClosedOnExec)
{
    const std::string any = data("any.txt");
    vt::write_file(any, "x\n");
    vt::write_file(data("A_storage.par"), "x\n");
    vt::write_file(data("A_terminals.par"), "x\n");
    vt::write_file(data("A_procstat.sys"), "x\n");
    struct fp_case {
        data_file_id id;
        const char* name;
    };
    // The ids are listed one by one because the flag must hold for each, not just for the common
    // path id.
    const fp_case cases[] = {
        {VELOR_FP_PATH, any.c_str()},      {VELOR_FP_PATH63, any.c_str()},    {VELOR_FP_PATH64, any.c_str()},
        {VELOR_FP_PATH65, any.c_str()},    {VELOR_FP_PATH_OPEN, any.c_str()}, {VELOR_FP_STORAGE_PAR, nullptr},
        {VELOR_FP_TERMINALS_PAR, nullptr}, {VELOR_FP_PROCSTAT, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        FILE* fp = nullptr;
        ASSERT_EQ(velor_open_fp(&fp, O_RDONLY, 0, "r", c.name, c.id), VELOR_ER_NORMAL);
        // The close-on-exec flag belongs to the descriptor, so it is read with F_GETFD and not
        // with the F_GETFL used for O_APPEND.
        EXPECT_NE(fcntl(fileno(fp), F_GETFD) & FD_CLOEXEC, 0);
        std::fclose(fp);
    }
    int fd = -1;
    ASSERT_EQ(velor_open_fd(&fd, O_RDONLY, 0, any.c_str(), VELOR_FID_PATH), VELOR_ER_NORMAL);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
}

TEST_F(DataFiles, ListingStreamIsCreatedExclusively)
{
    const std::string path = home.file("listing.lis");
    FILE* fp = nullptr;
    ASSERT_EQ(velor_open_fp(&fp, O_WRONLY | O_CREAT | O_EXCL, 0660, "w", path.c_str(), VELOR_FP_PATH_OPEN),
              VELOR_ER_NORMAL);
    std::fputs("line\n", fp);
    std::fclose(fp);
    CaptureStderr();
    errno = 0;
    EXPECT_EQ(velor_open_fp(&fp, O_WRONLY | O_CREAT | O_EXCL, 0660, "w", path.c_str(), VELOR_FP_PATH_OPEN),
              VELOR_ER_OPENERR);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_NE(GetCapturedStderr().find("Error opening file -  " + path), std::string::npos);
    // The refused second creation must not have emptied or altered the first listing.
    EXPECT_EQ(vt::read_file(path), "line\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022, for example, the expected mode is 0640.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0660u & ~mask);
}

TEST_F(DataFiles, CheckedSeek)
{
    // The file's 1980 bytes are the limit that the offsets below are measured against.
    vt::write_file(data("A_uaf.sys"), std::string(1980, 'u'));
    int fd = open(data("A_uaf.sys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    off_t pos = 7;

    CaptureStderr();
    // A checked seek refuses a position beyond the end of the file, which a plain lseek would
    // accept.
    EXPECT_EQ(velor_lseek(fd, 5000, SEEK_SET, &pos, VELOR_FID_UAF), VELOR_ER_INVOFFSET);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Program has specified an invalid offet for file - A_uaf.sys"), std::string::npos) << err;
    EXPECT_EQ(err.find("UNIX errno"), std::string::npos) << err;  // no call failed
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 5000);                      // the seek has been made

    // Ids without a seek name of their own are named by their file.
    for (const auto& [id, file] :
         {std::pair{VELOR_FID_APP_ID, "A_app_id.sys"}, {VELOR_FID_ACTIVITY, "A_activity.sys"}}) {
        CaptureStderr();
        EXPECT_EQ(velor_lseek(fd, 69 * 100, SEEK_SET, nullptr, id), VELOR_ER_INVOFFSET);
        err = GetCapturedStderr();
        EXPECT_NE(err.find(std::string("invalid offet for file - ") + file + "\n"), std::string::npos) << err;
    }

    EXPECT_EQ(velor_lseek(fd, 0, SEEK_END, &pos, VELOR_FID_UAF), VELOR_ER_NORMAL);
    EXPECT_EQ(pos, 1980);
    EXPECT_EQ(velor_lseek(fd, -1980, SEEK_CUR, &pos, VELOR_FID_UAF), VELOR_ER_NORMAL);
    EXPECT_EQ(pos, 0);
    // The limit includes the end itself, where the next record would be added.
    EXPECT_EQ(velor_lseek(fd, 1980, SEEK_SET, &pos, VELOR_FID_UAF), VELOR_ER_NORMAL);  // at the end: accepted
    // An id with no known file still seeks normally; a name is needed only for a message.
    EXPECT_EQ(velor_lseek(fd, 0, SEEK_CUR, &pos, 99), VELOR_ER_NORMAL);
    EXPECT_EQ(pos, 1980);

    // A relative step past the end is refused too.
    ASSERT_EQ(lseek(fd, 1000, SEEK_SET), 1000);
    CaptureStderr();
    // The position reached is what counts, not the step: 1000 plus 1000 is 2000, beyond 1980.
    EXPECT_EQ(velor_lseek(fd, 1000, SEEK_CUR, nullptr, VELOR_FID_CAP), VELOR_ER_INVOFFSET);
    EXPECT_NE(GetCapturedStderr().find("A_cap.sys"), std::string::npos);

    // Id 0: a plain seek; a failure is not printed and gives position -1.
    EXPECT_EQ(velor_lseek(fd, 99999, SEEK_SET, &pos, 0), VELOR_ER_NORMAL);
    CaptureStderr();
    // Id 0 skips the end check, as 99999 just showed, but a seek the system itself refuses still
    // returns an error.
    EXPECT_EQ(velor_lseek(fd, -1, SEEK_SET, &pos, 0), VELOR_ER_POSERR);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(GetCapturedStderr(), "");
    close(fd);

    CaptureStderr();
    // Here the seek call itself fails, which gives a different status from a position past the
    // end. The text uses this id's descriptive name and not a file name.
    EXPECT_EQ(velor_lseek(-1, 0, SEEK_SET, nullptr, VELOR_FID_STATISTICS_NAME), VELOR_ER_POSERR);
    err = GetCapturedStderr();
    EXPECT_NE(err.find("Error positioning file descriptor - VELOR/UNIX Statistics File"), std::string::npos) << err;
}

// Only a dot in the last path component counts, and only the last such dot: the one in "x.y" is
// ignored and "a.b.c" keeps "a.b". A leading dot starts the name and is no extension, so ".hidden"
// gains one.
TEST(TmpName, ExtensionIsReplaced)
{
    const std::pair<const char*, const char*> cases[] = {
        {"A_cap.sys", "A_cap.tmp"},
        {"A_audit.dat", "A_audit.tmp"},
        {"/d/x.y/A_shift.sys", "/d/x.y/A_shift.tmp"},
        {"/d/x.y/noext", "/d/x.y/noext.tmp"},
        {"a.b.c", "a.b.tmp"},
        {".hidden", ".hidden.tmp"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(velor_tmp_name(in), out) << in;
}

TEST_F(DataFiles, WriterAppendsOrWritesInPlace)
{
    vt::write_file(data("w.sys"), "0100 aaaa\n0100 bbbb\n");
    int fd = open(data("w.sys").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The descriptor is still at offset 0, so this record reaches the end only if the writer moves
    // there.
    ASSERT_EQ(velor_write_locked(fd, "0100 cccc\n", VELOR_MODE_APPEND, "w.sys", true), VELOR_ER_NORMAL);
    // The first record is 10 bytes long, so this is the start of the second, which is replaced by
    // one of equal length.
    ASSERT_EQ(lseek(fd, 10, SEEK_SET), 10);
    ASSERT_EQ(velor_write_locked(fd, "0101 bbbb\n", 1, "w.sys", true), VELOR_ER_NORMAL);
    close(fd);
    EXPECT_EQ(vt::read_file(data("w.sys")), "0100 aaaa\n0101 bbbb\n0100 cccc\n");
}

TEST_F(DataFiles, WriteToAFullDeviceIsAWriteError)
{
    int fd = -1;
    // This Linux device opens normally but fails each write with ENOSPC, number 28, so the write
    // step can be tested without filling a disk.
    ASSERT_EQ(velor_open_fd(&fd, O_WRONLY, 0, "/dev/full", VELOR_FID_PATH), VELOR_ER_NORMAL);
    CaptureStderr();
    EXPECT_EQ(velor_write_locked(fd, "0100 record\n", VELOR_MODE_APPEND, "A_app_id.sys", true), VELOR_ER_WRITEERR);
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Error writing to file - A_app_id.sys"), std::string::npos) << err;
    EXPECT_NE(err.find("errno = 28"), std::string::npos) << err;
    CaptureStderr();
    // The last argument turns off the message for this one call; the status is the same as before.
    EXPECT_EQ(velor_write_locked(fd, "0100 record\n", 3, "A_app_id.sys", false), VELOR_ER_WRITEERR);
    EXPECT_EQ(GetCapturedStderr(), "");
    close(fd);
}

TEST_F(DataFiles, LockFailuresAreReported)
{
    vt::write_file(data("r.sys"), "0100\n");
    int fd = open(data("r.sys").c_str(), O_RDONLY);  // a write lock needs write access
    ASSERT_GE(fd, 0);
    CaptureStderr();
    EXPECT_EQ(velor_write_locked(fd, "x\n", VELOR_MODE_APPEND, "r.sys", true), VELOR_ER_LOCKERR);
    EXPECT_NE(GetCapturedStderr().find("Error locking file - r.sys"), std::string::npos);
    close(fd);
    // A bad descriptor already fails at the lock, so the status is a lock error and no write is
    // tried.
    EXPECT_EQ(velor_write_locked(-1, "x\n", 1, "r.sys", false), VELOR_ER_LOCKERR);
    EXPECT_EQ(vt::read_file(data("r.sys")), "0100\n");
}

// A write cut short by the file size limit: the first write is short, the
// continuation fails, and the append leaves nothing of the record behind.
int short_write_child(void* arg)
{
    const std::string& path = *static_cast<const std::string*>(arg);
    // By default this signal ends a process that writes past its limit. Ignored, it lets the write
    // return EFBIG to the library.
    signal(SIGXFSZ, SIG_IGN);
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return 10;
    const off_t size = lseek(fd, 0, SEEK_END);
    // The file has 14 bytes, so the limit is 22 and only 8 of the record's 32 bytes fit. The first
    // write is therefore short, and the next can write nothing.
    struct rlimit lim {
        static_cast<rlim_t>(size + 8), static_cast<rlim_t>(size + 8)
    };
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 11;
    const status_code st =
        velor_write_locked(fd, "0100 a record longer than eight\n", VELOR_MODE_APPEND, "s.sys", true);
    // The exit code tells the parent which step failed: 10 is the open, 11 the limit, 12 an
    // unexpected status.
    return st == VELOR_ER_WRITEERR ? 0 : 12;
}

TEST_F(DataFiles, ShortWriteIsContinuedAndAFailedAppendIsCutBack)
{
    std::string path = data("s.sys");
    vt::write_file(path, "0100 existing\n");
    // The size limit applies to a whole process and would hinder later tests, so it is set only in
    // a child.
    const vt::run_result r = vt::in_child(short_write_child, &path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Error writing to file - s.sys"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("errno = 27"), std::string::npos) << r.err;  // EFBIG: the continuation was tried
    // The 8 bytes that did fit must be gone, or the next append would follow a broken record.
    EXPECT_EQ(vt::read_file(path), "0100 existing\n");
}

TEST_F(DataFiles, WriterWaitsForTheLock)
{
    const std::string path = data("l.sys");
    vt::write_file(path, "0100 header\n");
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Zeroed start and length make the lock cover the whole file, including bytes added later.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_SETLKW, &fl), 0);

    // Locks made with fcntl are not inherited by a forked child, so the child competes for this
    // one like an unrelated process.
    const pid_t pid = vt::start_child([] {
        int cfd = -1;
        if (velor_open_fd(&cfd, O_WRONLY, 0, "l.sys", VELOR_FID_DATA_NAME) != VELOR_ER_NORMAL) return 2;
        return velor_write_locked(cfd, "0100 child\n", VELOR_MODE_APPEND, "l.sys", true) == VELOR_ER_NORMAL ? 0 : 1;
    });
    ASSERT_GE(pid, 0);
    // Gives the child time to open the file and reach the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Read through the locking descriptor: closing any other descriptor of
    // the file would drop this process's lock.
    char seen[64] = {};
    // Just the 12 bytes of the header line may be there. The read does not move the descriptor's
    // offset.
    EXPECT_EQ(pread(fd, seen, sizeof seen - 1, 0), 12) << "written while the lock was held";
    int st = 0;
    // A result of 0 means the child is still running, so the file is unchanged because it waits
    // and not because it gave up.
    EXPECT_EQ(waitpid(pid, &st, WNOHANG), 0) << "the writer did not wait";
    // The parent makes the file longer while the child waits. The child must look for the end
    // after it gets the lock; an end found earlier, at 12, would put its record over the parent's.
    ASSERT_EQ(lseek(fd, 0, SEEK_END), 12);
    ASSERT_EQ(write(fd, "0100 parent\n", 12), 12);
    fl.l_type = F_UNLCK;
    ASSERT_EQ(fcntl(fd, F_SETLK, &fl), 0);
    EXPECT_EQ(vt::wait_child(pid), 0);
    close(fd);
    EXPECT_EQ(vt::read_file(path), "0100 header\n0100 parent\n0100 child\n");
}

TEST_F(DataFiles, ConcurrentAppendsLeaveOnlyWholeRecords)
{
    const std::string path = data("c.sys");
    vt::write_file(path, "");
    constexpr int writers = 3;
    constexpr int records = 150;
    constexpr size_t length = 3000;
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = vt::start_child([&path, w] {
            // Opened without O_APPEND, so the kernel does not place the records; only the writer's
            // lock and its move to the end keep them apart.
            int fd = open(path.c_str(), O_WRONLY);
            if (fd < 0) return 2;
            for (int i = 0; i < records; ++i) {
                char head[32];
                std::snprintf(head, sizeof head, "%d %04d ", w, i);
                std::string rec(head);
                // The head takes 7 bytes, such as "0 0000 ". Filling with 2992 letters and adding
                // the newline gives exactly 3000, so record starts can be computed.
                rec.append(length - 1 - rec.size(), static_cast<char>('a' + w));
                rec += '\n';
                if (velor_write_locked(fd, rec, VELOR_MODE_APPEND, "c.sys", true) != VELOR_ER_NORMAL) return 1;
            }
            return 0;
        });
        ASSERT_GE(pid, 0);
        pids.push_back(pid);
    }
    for (pid_t pid : pids) EXPECT_EQ(vt::wait_child(pid), 0) << "writer " << pid;
    const std::string all = vt::read_file(path);
    // Three writers with 150 records of 3000 bytes make 1350000; an overwritten record would leave
    // the file shorter.
    ASSERT_EQ(all.size(), writers * records * length);
    // Holds the record number expected next from each writer. Writers may interleave, but one
    // writer's own records must keep their order.
    std::vector<int> next(writers, 0);
    for (size_t off = 0; off < all.size(); off += length) {
        const std::string rec = all.substr(off, length);
        int w = -1, i = -1;
        ASSERT_EQ(std::sscanf(rec.c_str(), "%d %d", &w, &i), 2) << "at " << off;
        ASSERT_TRUE(w >= 0 && w < writers);
        EXPECT_EQ(i, next[w]++) << "records of one writer out of order";
        EXPECT_EQ(rec.back(), '\n');
        // After the 7-byte head, the first byte that is not the writer's own letter must be the
        // final newline, at index 2999. Anything earlier comes from another record.
        EXPECT_EQ(rec.find_first_not_of(static_cast<char>('a' + w), 7), length - 1) << "mixed record at " << off;
    }
}

// The creator makes the file whole under a name of its own and links it
// into place: many creators racing for one name leave one whole file, every
// loser is told (quietly while report_msg is 0), and no temporary stays.
TEST_F(DataFiles, RacingCreatorsLeaveOneWholeFile)
{
    // Passed to the creator as the step that fills the new file; the status it returns says
    // whether that worked.
    const auto header = [](int fd) {
        usleep(2000);  // widen the window between creation and the header
        return velor_write_locked(fd, "0100 header\n", 0, "A_app_id.sys", true);
    };
    std::vector<pid_t> creators;
    for (int i = 0; i < 8; ++i)
        creators.push_back(vt::start_child([&] {
            // Changes only the child's copy; the parent still has 1, which the message check after
            // the race relies on.
            report_msg = 0;
            const status_code st = velor_create_record_file(VELOR_FID_APP_ID_NOCHECK, "A_app_id.sys", false, header);
            if (st == VELOR_ER_NORMAL) return 0;
            // A loser must also find EEXIST in errno, so the cleanup of its temporary file may not
            // change it. Exit code 2 stands for any other outcome and fails the test.
            return st == VELOR_ER_CREATE && errno == EEXIST ? 1 : 2;
        }));
    int made = 0;
    for (const pid_t pid : creators) {
        const int status = vt::wait_child(pid);
        EXPECT_TRUE(status == 0 || status == 1) << status;
        made += status == 0;
    }
    // No winner would mean the creators blocked one another; two would mean one had replaced the
    // other's file.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(vt::read_file(data("A_app_id.sys")), "0100 header\n");
    // Lists the whole data directory, because a leftover temporary could have any name.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.data())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"A_app_id.sys"});

    // With report_msg on, an existing file is reported as before.
    testing::internal::CaptureStderr();
    EXPECT_EQ(velor_create_record_file(VELOR_FID_APP_ID_NOCHECK, "A_app_id.sys", false, header), VELOR_ER_CREATE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("errno = 17"), std::string::npos);
    // A truncating creation replaces the file whole.
    EXPECT_EQ(velor_create_record_file(VELOR_FID_APP_ID_NOCHECK, "A_app_id.sys", true,
                                       [](int fd) { return velor_write_locked(fd, "0100 new\n", 0, "x", true); }),
              VELOR_ER_NORMAL);
    EXPECT_EQ(vt::read_file(data("A_app_id.sys")), "0100 new\n");
}

// A record write that fails is counted, whoever the caller.
TEST_F(DataFiles, FailedWritesAreCounted)
{
    // The count runs on for the whole process and other tests add to it, so only the difference is
    // compared.
    const std::uint64_t before = velor_failed_writes();
    // The write fails at the lock and with messages off, and it must still be counted.
    EXPECT_EQ(velor_write_locked(-1, "x\n", 0, "none", false), VELOR_ER_LOCKERR);
    EXPECT_EQ(velor_failed_writes(), before + 1);
}

}  // namespace
