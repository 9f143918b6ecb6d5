/*
 * Checks the fixed-width text rows of the library's map files byte for byte, through their
 * creators, writers and readers, and then the arithmetic that turns a byte offset into a row
 * number and back. The file tests write a row through a descriptor, seek to its start, because
 * reads and writes share one file position, and read it into a second record. Row lengths seen in
 * the file tests, such as 366 bytes in A_term_par.sys, are the ones the offset tests divide by, so
 * a changed column width affects both groups.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "data_dir_fixture.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/maps.h"

namespace {

// Needs s.size() <= width. The subtraction is unsigned, so a longer s would wrap to a huge count
// and the std::string constructor would throw.
std::string pad(const std::string& s, std::size_t width) { return s + std::string(width - s.size(), ' '); }

using data_dir::put;

class MapFiles : public data_dir::data_dir_test {
protected:
    // Opens without O_TRUNC, so rows already in the file survive, and the caller closes the
    // descriptor. EXPECT is used because ASSERT can't return from a function with a result; after
    // a failed open the test goes on with -1.
    int open_rw(const std::string& name)
    {
        int fd = ::open(file(name).c_str(), O_RDWR | O_CREAT, 0600);
        EXPECT_GE(fd, 0);
        return fd;
    }
};

TEST_F(MapFiles, CreatorsWriteTheirHeaderRows)
{
    // The first line takes 4 + 64 + 16 + 64 + 32 + 12 + 12 bytes and a newline, 205 in total. The
    // second is 160 blanks and a newline, so one record spans two lines and 366 bytes.
    const std::string term_line1 = "0200" + pad("DEFAULT", 64) + pad("UNUSED", 16) + pad("DEFAULT", 64) +
                                   std::string(32, ' ') + "       1.000       1.000\n";
    struct creator_case {
        // The creators take no path, so a file has to appear where the fixture's file() looks for
        // it.
        status_code (*create)();
        const char* name;
        std::string bytes;
    } cases[] = {
        {velor_create_queue_map, "A_queuemap.sys", "0100H" + std::string(32, ' ') + "\n"},
        {velor_create_term_param, "A_term_par.sys", term_line1 + std::string(160, ' ') + "\n"},
        {velor_create_odb_base, "A_odb_base.sys", "0100" + pad("DEFAULT", 96) + "\n"},
        {velor_create_odb_user, "A_odb_user.sys", "0100" + pad("DEFAULT", 62) + "\n"},
        {velor_create_app_id, "A_app_id.sys", "01" + std::string(66, ' ') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.create(), VELOR_ER_NORMAL);
        EXPECT_EQ(vt::read_file(file(c.name)), c.bytes);
        // A second creation is refused and leaves the file as it was.
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.create(), VELOR_ER_CREATE);
        // The refusal has to name the file. Fetching the text also ends the capture, which must
        // happen before the next pass starts another.
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.name), std::string::npos);
        EXPECT_EQ(vt::read_file(file(c.name)), c.bytes);
    }

    int fd = ::open(file("A_term_par.sys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    term_param_record t{};
    ASSERT_EQ(velor_read_term_param(fd, &t), VELOR_ER_NORMAL);
    // The row starts with "0200": two digits of version, then two for the deleted flag.
    EXPECT_EQ(t.version, 2);
    EXPECT_STREQ(t.node, "DEFAULT");
    EXPECT_STREQ(t.terminal_type, "UNUSED");
    EXPECT_STREQ(t.terminal_name, "DEFAULT");
    EXPECT_FLOAT_EQ(t.factor, 1.0f);
    EXPECT_FLOAT_EQ(t.tp_factor, 1.0f);
    // One read has to consume both lines of the record. If it stopped after the first, this call
    // would find the 161 bytes of the second instead of the end.
    EXPECT_EQ(velor_read_term_param(fd, &t), VELOR_ER_EOF);
    ::close(fd);
}

TEST_F(MapFiles, RowsReadBackWordsAndTextsAsTheirColumnsSay)
{
    int fd = open_rw("A_odb_base.sys");
    odb_base_record b{};
    b.version = 1;
    put(b.base_name, std::string(64, 'b'));
    put(b.base_note, "note with blanks");
    ASSERT_EQ(velor_write_odb_base(fd, &b, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    // base_name is read as a word and ends at the first blank, so this comes back as "two", while
    // base_note is read as text and keeps its inner blanks.
    put(b.base_name, "two words");
    b.deleted = 1;
    ASSERT_EQ(velor_write_odb_base(fd, &b, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    odb_base_record r{};
    ASSERT_EQ(velor_read_odb_base(fd, &r), VELOR_ER_NORMAL);
    EXPECT_STREQ(r.base_name, std::string(64, 'b').c_str());
    EXPECT_STREQ(r.base_note, "note with blanks");
    ASSERT_EQ(velor_read_odb_base(fd, &r), VELOR_ER_NORMAL);  // deleted rows are returned
    EXPECT_STREQ(r.base_name, "two");
    EXPECT_EQ(r.deleted, 1);
    EXPECT_EQ(velor_read_odb_base(fd, &r), VELOR_ER_EOF);
    ::close(fd);

    fd = open_rw("A_imgmap.sys");
    image_map_record i{};
    i.version = 1;
    // Ten characters leave no blank before the package name, so the reader has to split the two by
    // column width and not by looking for a separator.
    put(i.image_name, "0123456789");
    put(i.package_name, "pkg   ");
    ASSERT_EQ(velor_write_image_map(fd, &i, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    // 4 digits, 10 characters of image name, 32 of package name and a newline make the 47 bytes of
    // a row.
    EXPECT_EQ(vt::read_file(file("A_imgmap.sys")), "01000123456789" + pad("pkg", 32) + "\n");
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    image_map_record ir{};
    ASSERT_EQ(velor_read_image_map(fd, &ir), VELOR_ER_NORMAL);
    EXPECT_STREQ(ir.image_name, "0123456789");
    EXPECT_STREQ(ir.package_name, "pkg");

    // Rewrite in place: step back over the row just read.
    ir.deleted = 1;
    // The cast comes before the minus, so the step is negative even if the constant has an
    // unsigned type. After one read the position is 47, and the step returns it to 0.
    ASSERT_EQ(lseek(fd, -static_cast<off_t>(IMAGE_MAP_RECORD_LENGTH), SEEK_CUR), 0);
    ASSERT_EQ(velor_write_image_map(fd, &ir, VELOR_MODE_IN_PLACE), VELOR_ER_NORMAL);
    EXPECT_EQ(vt::read_file(file("A_imgmap.sys")).substr(0, 4), "0101");
    // An unchanged size shows that the row was overwritten and not appended after the first.
    EXPECT_EQ(vt::read_file(file("A_imgmap.sys")).size(), IMAGE_MAP_RECORD_LENGTH);
    ::close(fd);

    fd = open_rw("A_term_par.sys");
    // Has no initializer: velor_default_term_param must fill it before single fields are changed,
    // or the writer would read indeterminate values.
    term_param_record t;
    velor_default_term_param(&t);
    put(t.terminal_name, "pts/3");
    put(t.description, "a terminal");
    t.factor = 2.5f;
    // The groups at index 0 and 4 are set and those between keep their defaults, so a reader that
    // packed or shifted the columns would fail at index 4. The blank in "group one" has to
    // survive.
    put(t.tp_group[0], "group one");
    put(t.tp_group[4], "g5");
    ASSERT_EQ(velor_write_term_param(fd, &t, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    term_param_record tr{};
    ASSERT_EQ(velor_read_term_param(fd, &tr), VELOR_ER_NORMAL);
    EXPECT_STREQ(tr.terminal_name, "pts/3");
    EXPECT_STREQ(tr.description, "a terminal");
    EXPECT_FLOAT_EQ(tr.factor, 2.5f);
    EXPECT_STREQ(tr.tp_group[0], "group one");
    EXPECT_STREQ(tr.tp_group[4], "g5");
    ::close(fd);

    fd = open_rw("A_app_id.sys");
    app_id_record a{};
    a.version = 1;
    put(a.app_name, std::string(64, 'a'));
    ASSERT_EQ(velor_write_app_id(fd, &a, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    // A name of 64 characters still leaves two blanks, because the column is 66 wide.
    EXPECT_EQ(vt::read_file(file("A_app_id.sys")), "01" + std::string(64, 'a') + "  \n");
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    app_id_record ar{};
    ASSERT_EQ(velor_read_app_id(fd, &ar), VELOR_ER_NORMAL);
    EXPECT_STREQ(ar.app_name, a.app_name);
    ::close(fd);

    fd = open_rw("A_queuemap.sys");
    queue_map_record q{};
    q.version = 1;
    q.queue_type = 'P';
    put(q.queue_name, "lp0");
    ASSERT_EQ(velor_write_queue_map(fd, &q, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    queue_map_record qr{};
    ASSERT_EQ(velor_read_queue_map(fd, &qr), VELOR_ER_NORMAL);
    EXPECT_EQ(qr.queue_type, 'P');
    EXPECT_STREQ(qr.queue_name, "lp0");
    ::close(fd);
}

TEST_F(MapFiles, RowsCutShortAreReadErrors)
{
    ASSERT_EQ(velor_create_term_param(), VELOR_ER_NORMAL);
    const std::string whole = vt::read_file(file("A_term_par.sys"));
    struct cut_case {
        std::size_t keep;
        // Nothing at all is a normal end of file, but a partial row is an error: 100 stops inside
        // the first line, 205 just after it, and 365 lacks only the final newline.
        status_code expected;
    } cases[] = {{0, VELOR_ER_EOF}, {100, VELOR_ER_READERR}, {205, VELOR_ER_READERR}, {365, VELOR_ER_READERR}};
    for (const auto& c : cases) {
        vt::write_file(file("A_term_par.sys"), whole.substr(0, c.keep));
        int fd = ::open(file("A_term_par.sys").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        term_param_record t{};
        EXPECT_EQ(velor_read_term_param(fd, &t), c.expected) << c.keep;
        ::close(fd);
    }
    // The second row has 8 of its 38 bytes. The whole row before it must still be delivered, and
    // the error comes only with the read that meets the cut.
    vt::write_file(file("A_queuemap.sys"), "0100H" + std::string(32, ' ') + "\n0100B  x");
    int fd = ::open(file("A_queuemap.sys").c_str(), O_RDONLY);
    queue_map_record q{};
    EXPECT_EQ(velor_read_queue_map(fd, &q), VELOR_ER_NORMAL);
    EXPECT_EQ(q.queue_type, 'H');
    EXPECT_EQ(velor_read_queue_map(fd, &q), VELOR_ER_READERR);
    ::close(fd);
}

// The offset must be an exact multiple of the row length of its type. Type 2 has two lengths: with
// old_layout 0, 366 is tried before 314, so 57462 gives row 157, while with old_layout 1 only 314
// counts and the same offset gives 183. Offset 366 fails there, as 366 leaves 52 over. The last
// two entries lie on either side of the largest 32-bit row number.
TEST(MapRows, OffsetToRow)
{
    struct offset_case {
        off_t offset;
        int type;
        int old_layout;
        status_code expected;
        std::int32_t row;
    } cases[] = {
        {0, 1, 0, VELOR_ER_NORMAL, 0},
        {0, 7, 0, VELOR_ER_NORMAL, 0},
        {366, 2, 0, VELOR_ER_NORMAL, 1},
        {314, 2, 0, VELOR_ER_NORMAL, 1},
        {57462, 2, 0, VELOR_ER_NORMAL, 157},
        {57462, 2, 1, VELOR_ER_NORMAL, 183},
        {366, 2, 1, VELOR_ER_INVOFFSET, -7},
        {100, 3, 0, VELOR_ER_INVOFFSET, -7},
        {38 * 5, 3, 0, VELOR_ER_NORMAL, 5},
        {0, 8, 0, VELOR_ER_INVOFFSET, -7},
        {0, 0, 0, VELOR_ER_INVOFFSET, -7},
        {-1, 3, 0, VELOR_ER_INVOFFSET, -7},
        {-38, 3, 0, VELOR_ER_INVOFFSET, -7},
        {115 * 9, 1, 0, VELOR_ER_NORMAL, 9},
        {47 * 2, 4, 0, VELOR_ER_NORMAL, 2},
        {101 * 3, 5, 0, VELOR_ER_NORMAL, 3},
        {67 * 4, 6, 0, VELOR_ER_NORMAL, 4},
        {69 * 6, 7, 0, VELOR_ER_NORMAL, 6},
        {off_t(69) * 0x7fffffff, 7, 0, VELOR_ER_NORMAL, 0x7fffffff},
        {off_t(69) * 0x80000000LL, 7, 0, VELOR_ER_INVOFFSET, -7},
    };
    for (const auto& c : cases) {
        // No valid row is negative, so finding -7 afterwards proves that a refused offset leaves
        // the output alone.
        std::int32_t row = -7;
        EXPECT_EQ(velor_offset_to_row(c.offset, &row, c.type, c.old_layout), c.expected)
            << c.offset << " type " << c.type;
        EXPECT_EQ(row, c.row) << c.offset << " type " << c.type;
    }
}

TEST(MapRows, RowToOffsetAndBack)
{
    // Indexed by type. Types start at 1, so entry 0 is only a filler.
    const std::size_t lengths[] = {0, 115, 366, 38, 47, 101, 67, 69};
    for (int type = 1; type <= 7; ++type) {
        // Row 157 of type 2 lies at 57462, which 314 also divides. The way back must choose 366,
        // or it would return 183.
        for (std::int32_t row : {0, 1, 157, 100000}) {
            off_t offset = -1;
            ASSERT_EQ(velor_row_to_offset(row, &offset, type), VELOR_ER_NORMAL);
            EXPECT_EQ(offset, static_cast<off_t>(row) * static_cast<off_t>(lengths[type]));
            std::int32_t back = -1;
            ASSERT_EQ(velor_offset_to_row(offset, &back, type, 0), VELOR_ER_NORMAL);
            EXPECT_EQ(back, row);
        }
    }
    // The refused calls below must not write to offset, for a bad type as well as for a negative
    // row.
    off_t offset = 12345;
    EXPECT_EQ(velor_row_to_offset(1, &offset, 8), VELOR_ER_INVOFFSET);
    EXPECT_EQ(velor_row_to_offset(1, &offset, 0), VELOR_ER_INVOFFSET);
    EXPECT_EQ(velor_row_to_offset(-1, &offset, 3), VELOR_ER_INVOFFSET);
    EXPECT_EQ(offset, 12345);
}

}  // namespace
