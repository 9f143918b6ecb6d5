/*
 * Checks how the setup file A_config.sys and the validation file A_validate.sys are read, searched
 * and rewritten. Each test first builds its file, through velor_create_setup, the record writers
 * or raw text from validation_line, then goes through the functions under test and compares status
 * and fields. Sequential reads carry on from the descriptor's offset, while a keyed look-up starts
 * at the first record again, so one descriptor serves many look-ups. Records marked deleted stay
 * in the files, and each kind of read has to pass over them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <tuple>
#include <unistd.h>

#include "authorize_shared.h"
#include "../library/data_dir_fixture.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/record_lines.h"
#include "velor/setup.h"
#include "velor/vocabulary.h"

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
    // Appended as already deleted, behind the DEFAULT record of the new file, so the look-up by
    // name has to pass over it.
    rec.deleted = 1;
    ASSERT_EQ(velor_write_setup(fd, &rec, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ::close(fd);

    setup_node_record found{};
    put(found.node, "DEFAULT");
    ASSERT_EQ(velor_get_setup(&found, SETUP_MATCH_NODE), VELOR_ER_NORMAL);
    EXPECT_STREQ(found.header, "VELOR UNIX/Linux Collector");
    EXPECT_EQ(found.user_accounting, 1);

    // A deleted name and one that never existed give the same answer, and the caller's record is
    // not filled with the deleted one's header.
    for (const char* name : {"east", "nowhere"}) {
        setup_node_record key{};
        put(key.node, name);
        EXPECT_EQ(velor_get_setup(&key, SETUP_MATCH_NODE), VELOR_ER_RNF) << name;
        EXPECT_STREQ(key.header, "");
    }
}

TEST_F(DataHome, GetSetupReportsMissingAndUnconvertedFiles)
{
    setup_node_record key{};
    put(key.node, "DEFAULT");
    testing::internal::CaptureStderr();
    // No setup file has been created yet. The message must name the file that could not be opened.
    EXPECT_EQ(velor_get_setup(&key, SETUP_MATCH_NODE), VELOR_ER_OPENERR);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("A_config.sys"), std::string::npos);

    ASSERT_EQ(velor_create_setup(), VELOR_ER_NORMAL);
    std::string b = vt::read_file(file("A_config.sys"));
    // The first two characters of the file are the version, so "04" turns the fresh version 5 file
    // into one of version 4.
    b.replace(0, 2, "04");
    vt::write_file(file("A_config.sys"), b);
    testing::internal::CaptureStderr();
    EXPECT_EQ(velor_get_setup(&key, SETUP_MATCH_NODE), VELOR_ER_FILNOTCONV);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Version found - 4  Version expected - 5"),
              std::string::npos);
}

std::string validation_line(const char* user, const char* project, int deleted)
{
    // Builds the text of one record as it stands in the file. The node stays empty, which the
    // look-ups below rely on.
    validation_record v{};
    v.version = VALIDATE_VERSION;
    v.deleted = static_cast<std::int8_t>(deleted);
    velor_copy_text(v.user, user);
    velor_copy_text(v.project, project);
    return velor_records::format(&v, validation_layout);
}

TEST_F(DataHome, ReadValidateSkipsDeletedRowsAndEndsWithEof)
{
    // The deleted marks are 0, 1, 0 and 2. The last shows that a mark other than 1 also hides a
    // record. The 96 letters for alice must come back uncut.
    const std::string rows = validation_line("DEFAULT", "DEFAULT", 0) + validation_line("bob", "p*", 1) +
                             validation_line("alice", std::string(96, 'q').c_str(), 0) +
                             validation_line("carol", "x", 2);
    ASSERT_EQ(rows.size(), 4 * VALIDATE_RECORD_LENGTH);
    // Two digits of version, 03, then two of the deleted mark, 00. The user starts at 68 and the
    // project at 100, which leaves 32 columns for the user.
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
    // carol's row is passed over as well, so the third read meets the end of the file and not a
    // record.
    EXPECT_EQ(velor_read_validate(fd, &r), VELOR_ER_EOF);
    ::close(fd);

    // One whole record of 197 bytes and 50 bytes of the next. The cut record must give READERR, so
    // that it is not taken for a proper end of file.
    vt::write_file(file("A_validate.sys"), rows.substr(0, 197 + 50));
    fd = ::open(file("A_validate.sys").c_str(), O_RDONLY);
    ASSERT_EQ(velor_read_validate(fd, &r), VELOR_ER_NORMAL);
    EXPECT_EQ(velor_read_validate(fd, &r), VELOR_ER_READERR);
    ::close(fd);
}

TEST_F(DataHome, KeyedLookUpWriterAndRewrite)
{
    const std::string path = file("A_validate.sys");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    for (const auto& [user, project, deleted] :
         {std::tuple{"DEFAULT", "DEFAULT", 0}, {"bob", "p1", 1}, {"bob", "p2", 0}, {"carl", "p1", 0}}) {
        validation_record v{};
        v.version = VALIDATE_VERSION;
        v.deleted = static_cast<std::int8_t>(deleted);
        velor_copy_text(v.user, user);
        velor_copy_text(v.project, project);
        ASSERT_EQ(velor_write_validate(fd, &v, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    }
    // The writer must produce the same bytes as the formatter, with the records in the order
    // written and the deleted one kept in its place.
    EXPECT_EQ(vt::read_file(path), validation_line("DEFAULT", "DEFAULT", 0) + validation_line("bob", "p1", 1) +
                                       validation_line("bob", "p2", 0) + validation_line("carl", "p1", 0));

    struct row {
        const char* node;
        const char* user;
        const char* project;
        int mode;
        status_code want;
        const char* found_user;
        const char* found_project;
    };
    // A look-up by user or project compares that field alone and fills in the others from the
    // record. MATCH_ALL compares the node too, so "east" fails against an empty node. Mode 3 finds
    // nothing although bob/p2 is there.
    const row rows[] = {
        {"", "DEFAULT", "", VALIDATE_MATCH_USER, VELOR_ER_NORMAL, "DEFAULT", "DEFAULT"},
        {"", "", "DEFAULT", VALIDATE_MATCH_PROJECT, VELOR_ER_NORMAL, "DEFAULT", "DEFAULT"},
        {"", "DEFAULT", "DEFAULT", VALIDATE_MATCH_ALL, VELOR_ER_NORMAL, "DEFAULT", "DEFAULT"},
        {"east", "DEFAULT", "DEFAULT", VALIDATE_MATCH_ALL, VELOR_ER_RNF, "", ""},
        {"", "bob", "", VALIDATE_MATCH_USER, VELOR_ER_NORMAL, "bob", "p2"},  // the deleted bob/p1 is passed over
        {"", "", "p1", VALIDATE_MATCH_PROJECT, VELOR_ER_NORMAL, "carl", "p1"},
        {"", "bob", "p2", 3, VELOR_ER_RNF, "", ""},
    };
    for (const row& r : rows) {
        validation_record key{};
        velor_copy_text(key.node, r.node);
        velor_copy_text(key.user, r.user);
        velor_copy_text(key.project, r.project);
        EXPECT_EQ(velor_read_eq_validate(fd, &key, r.mode), r.want) << r.user << "/" << r.project;
        if (r.want == VELOR_ER_NORMAL) {
            EXPECT_STREQ(key.user, r.found_user);
            EXPECT_STREQ(key.project, r.found_project);
        }
    }

    // A rewrite right after a look-up replaces the record found and leaves
    // the file just behind it.
    validation_record key{};
    velor_copy_text(key.user, "bob");
    ASSERT_EQ(velor_read_eq_validate(fd, &key, VALIDATE_MATCH_USER), VELOR_ER_NORMAL);
    key.deleted = 1;
    // The look-up has left the offset behind the record found, and the rewrite relies on that: no
    // other read or seek on fd may come between the two.
    ASSERT_EQ(velor_rewrite_validate(fd, &key), VELOR_ER_NORMAL);
    // bob/p2 is the third record, so the offset is three record lengths. An appended record would
    // have left it at five.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(3 * VALIDATE_RECORD_LENGTH));
    // Both of bob's records are now marked deleted, so no live one is left to find.
    EXPECT_EQ(velor_read_eq_validate(fd, &key, VALIDATE_MATCH_USER), VELOR_ER_RNF);
    ::close(fd);
}

}  // namespace
