/*
 * Calls the setup and validation readers directly, inside the test process, on files made in a
 * temporary data directory. Each test builds its file first, through the library's writers or from
 * formatted text, then checks the returned status and the record filled in. Between them they
 * cover live, deleted, absent and truncated records and a file of another version.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "authorize_shared.h"
#include "../library/data_dir_fixture.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/record_lines.h"
#include "velor/setup.h"

namespace {

using data_dir::put;

class DataHome : public data_dir::data_dir_test {};

TEST_F(DataHome, GetSetupFindsTheLiveRecordByName)
{
    ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
    int fd = ::open(file("A_config.sys").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    setup_node_record rec;
    velor_new_setup_record(&rec);
    put(rec.node, "east");
    put(rec.header, "east header");
    rec.deleted = 1;
    // The record is marked deleted before it is appended, so "east" is in the file but must be
    // reported as not found, just like "nowhere", which was never written.
    ASSERT_EQ(velor_write_setup(fd, &rec, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ::close(fd);

    setup_node_record found{};
    put(found.node, "DEFAULT");
    ASSERT_EQ(velor_get_setup(&found, SETUP_MATCH_NODE), VELOR_ER_NORMAL);
    EXPECT_STREQ(found.header, "VELOR UNIX/Linux Collector");
    EXPECT_EQ(found.user_accounting, 1);

    for (const char* name : {"east", "nowhere"}) {
        setup_node_record key{};
        put(key.node, name);
        EXPECT_EQ(velor_get_setup(&key, SETUP_MATCH_NODE), VELOR_ER_RNF) << name;
        // A failed lookup must leave the caller's record without data from a record it passed
        // over; here that would be "east header".
        EXPECT_STREQ(key.header, "");
    }
}

TEST_F(DataHome, GetSetupReportsMissingAndUnconvertedFiles)
{
    setup_node_record key{};
    put(key.node, "DEFAULT");
    testing::internal::CaptureStderr();
    EXPECT_EQ(velor_get_setup(&key, SETUP_MATCH_NODE), VELOR_ER_OPENERR);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("A_config.sys"), std::string::npos);

    ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
    std::string b = vt::read_file(file("A_config.sys"));
    // The first two characters hold the version, so this turns a valid version 5 file into a
    // version 4 one and leaves the rest intact.
    b.replace(0, 2, "04");
    vt::write_file(file("A_config.sys"), b);
    testing::internal::CaptureStderr();
    EXPECT_EQ(velor_get_setup(&key, SETUP_MATCH_NODE), VELOR_ER_FILNOTCONV);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Version found - 4  Version expected - 5"),
              std::string::npos);
}

std::string validation_line(const char* user, const char* project, int deleted)
{
    validation_record v{};
    v.version = VALIDATE_VERSION;
    v.deleted = static_cast<std::int8_t>(deleted);
    // Copies one byte less than the field; the record starts zeroed, so the text stays terminated
    // even when it fills the field.
    std::strncpy(v.user, user, sizeof v.user - 1);
    std::strncpy(v.project, project, sizeof v.project - 1);
    return velor_records::format(&v, validation_layout);
}

TEST_F(DataHome, ReadValidateSkipsDeletedRowsAndEndsWithEof)
{
    const std::string rows = validation_line("DEFAULT", "DEFAULT", 0) + validation_line("bob", "p*", 1) +
                             validation_line("alice", std::string(96, 'q').c_str(), 0) +
                             validation_line("carol", "x", 2);
    // The user starts at offset 68 and the project at 100. A project of 96 characters therefore
    // runs to offset 195 and leaves one byte of the 197 for the line end, so alice's row tests the
    // widest project.
    ASSERT_EQ(rows.size(), 4 * VALIDATE_RECORD_LENGTH);
    EXPECT_EQ(rows.substr(0, 4), "0300");
    EXPECT_EQ(rows.substr(68, 7), "DEFAULT");
    EXPECT_EQ(rows.substr(100, 7), "DEFAULT");
    vt::write_file(file("A_validate.sys"), rows);

    int fd = ::open(file("A_validate.sys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    validation_record r{};
    ASSERT_EQ(velor_read_validate(fd, &r), VELOR_ER_NORMAL);
    EXPECT_EQ(r.version, 3);
    EXPECT_STREQ(r.node, "");
    EXPECT_STREQ(r.user, "DEFAULT");
    EXPECT_STREQ(r.project, "DEFAULT");
    ASSERT_EQ(velor_read_validate(fd, &r), VELOR_ER_NORMAL);
    EXPECT_STREQ(r.user, "alice");
    EXPECT_STREQ(r.project, std::string(96, 'q').c_str());
    // Carol's row has a deleted value of 2 and is passed over like bob's 1, so a nonzero mark
    // other than 1 counts as deleted too.
    EXPECT_EQ(velor_read_validate(fd, &r), VELOR_ER_EOF);
    ::close(fd);

    // Keeps the first record and 50 bytes of the second. The remainder must give a read error, not
    // a quiet end of file, even though it belongs to a deleted row.
    vt::write_file(file("A_validate.sys"), rows.substr(0, 197 + 50));
    fd = ::open(file("A_validate.sys").c_str(), O_RDONLY);
    ASSERT_EQ(velor_read_validate(fd, &r), VELOR_ER_NORMAL);
    EXPECT_EQ(velor_read_validate(fd, &r), VELOR_ER_READERR);
    ::close(fd);
}

}  // namespace
