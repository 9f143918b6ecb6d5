/*
 * Checks the lookups by name in the image, queue, base, terminal and shift map files. The fixture
 * writes small files whose row order the expected results depend on. The velor_get functions are
 * given a key record and report a status and the byte offset of the row found, while the
 * velor_read_eq functions search on a descriptor the test has opened, copy the row into the key
 * record and leave the position behind it. The last test breaks the files or the descriptor to see
 * that such failures are not reported as a missing name.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>

#include "../library/data_dir_fixture.h"
#include "support.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/map_lookup.h"
#include "velor/maps.h"
#include "velor/setup.h"

namespace {

using data_dir::put;

// Builds a row for the file and serves equally as a search key, where an empty name stands for the
// one not searched by.
image_map_record image(const std::string& img, const std::string& pkg, int deleted = 0)
{
    image_map_record r{};
    r.version = MAP_VERSION;
    r.deleted = static_cast<std::int8_t>(deleted);
    put(r.image_name, img);
    put(r.package_name, pkg);
    return r;
}

queue_map_record queue(char type, const std::string& name, int deleted = 0)
{
    queue_map_record r{};
    r.version = MAP_VERSION;
    r.deleted = static_cast<std::int8_t>(deleted);
    r.queue_type = type;
    put(r.queue_name, name);
    return r;
}

odb_base_record base(const std::string& name, const std::string& note, int deleted = 0)
{
    odb_base_record r{};
    r.version = MAP_VERSION;
    r.deleted = static_cast<std::int8_t>(deleted);
    put(r.base_name, name);
    put(r.base_note, note);
    return r;
}

// The defaults are filled in first because they would otherwise overwrite the name, factor and
// deleted mark set below.
term_param_record terminal(const std::string& name, float factor, int deleted = 0)
{
    term_param_record r{};
    velor_default_term_param(&r);
    r.deleted = static_cast<std::int8_t>(deleted);
    put(r.terminal_name, name);
    r.factor = factor;
    return r;
}

shift_record shift(const std::string& name, int day, int start)
{
    shift_record r{};
    r.version = SHIFT_VERSION;
    put(r.shift_name, name);
    put(r.description, name + " hours");
    r.day = day;
    r.start = start;
    return r;
}

// Map files of a few rows each, with deleted rows, doubled names and names
// differing only in case, written through the library's own writers.
class MapLookup : public data_dir::data_dir_test {
protected:
    void SetUp() override
    {
        // The base class has to run first: the files below go into the data directory it prepares.
        data_dir::data_dir_test::SetUp();
        // This file is not made by a create function, so it has no leading row and "ls" is row 0.
        // Row 1 is the deleted "cc", rows 2 and 3 are live ones, and row 4 is "CC".
        int fd = open_rw("A_imgmap.sys");
        for (const auto& r : {image("ls", "CORE"), image("cc", "DEV", 1), image("cc", "TOOLS"), image("cc", "DEV2"),
                              image("CC", "DEV")})
            ASSERT_EQ(velor_write_image_map(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        ::close(fd);

        // Creating the file writes a header row, so the rows appended below start at 1 and the
        // deleted print queue "fast" is row 3.
        ASSERT_EQ(velor_create_queue_map(), VELOR_ER_NORMAL);
        fd = open_rw("A_queuemap.sys");
        for (const auto& r : {queue('B', "fast"), queue('P', "laser"), queue('P', "fast", 1), queue('P', "FAST")})
            ASSERT_EQ(velor_write_queue_map(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        ::close(fd);

        // Creation puts a DEFAULT row at 0 here and in the terminal file, so the three "sales"
        // rows are 1 to 3, the first of them deleted.
        ASSERT_EQ(velor_create_odb_base(), VELOR_ER_NORMAL);
        fd = open_rw("A_odb_base.sys");
        for (const auto& r : {base("sales", "old", 1), base("sales", "new"), base("sales", "later")})
            ASSERT_EQ(velor_write_odb_base(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        ::close(fd);

        ASSERT_EQ(velor_create_term_param(), VELOR_ER_NORMAL);
        fd = open_rw("A_term_par.sys");
        for (const auto& r : {terminal("pts/1", 2.0f, 1), terminal("pts/2", 3.0f)})
            ASSERT_EQ(velor_write_term_param(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        ::close(fd);

        std::string shifts;
        // The shift rows are laid out in memory and written in one go, with no leading row:
        // "prime" is rows 0 and 2, "night" is row 1.
        for (const auto& r : {shift("prime", 1, 28800), shift("night", 1, 64800), shift("prime", 2, 30600)})
            velor_columns::append_line(shifts, &r, shift_layout);
        vt::write_file(file("A_shift.sys"), shifts);
    }

    // Creates the file when it doesn't exist yet, as the image map needs. The caller closes the
    // descriptor.
    int open_rw(const std::string& name)
    {
        int fd = ::open(file(name).c_str(), O_RDWR | O_CREAT, 0600);
        EXPECT_GE(fd, 0);
        return fd;
    }
};

struct lookup_case {
    const char* label;
    std::function<status_code(off_t*)> get;
    status_code status;
    // Holds a byte offset as made by at(), not a row number, and is ignored when the status is not
    // VELOR_ER_NORMAL.
    off_t row;  // when found
};

// Rows have a fixed length, so row 2 of the image map starts at 2 * IMAGE_MAP_RECORD_LENGTH.
off_t at(std::size_t length, off_t row) { return row * static_cast<off_t>(length); }

TEST_F(MapLookup, FindsTheFirstLiveRowOfTheExactNameAndGivesItsOffset)
{
    // These helpers return a function that builds its key record afresh when called. The names are
    // captured by value because the cases run long after the helper has returned.
    auto img = [](std::string i, std::string p, int mode) {
        return [=](off_t* o) {
            image_map_record r = image(i, p);
            return velor_get_image_map(&r, mode, o);
        };
    };
    auto que = [](std::string n, int mode) {
        return [=](off_t* o) {
            // The type is left blank since the mode chooses between batch and print queues, not
            // the key.
            queue_map_record r = queue(' ', n);
            return velor_get_queue_map(&r, mode, o);
        };
    };
    auto odb = [](std::string n) {
        return [=](off_t* o) {
            odb_base_record r = base(n, "");
            return velor_get_odb_base(&r, VELOR_MATCH_NAME, o);
        };
    };
    auto term = [](std::string n) {
        return [=](off_t* o) {
            term_param_record r{};
            put(r.terminal_name, n);
            return velor_get_term_param(&r, VELOR_MATCH_NAME, o);
        };
    };
    auto shf = [](std::string n, int mode = VELOR_MATCH_NAME) {
        return [=](off_t* o) {
            shift_record r{};
            put(r.shift_name, n);
            return velor_get_shift(&r, mode, o);
        };
    };
    const std::size_t I = IMAGE_MAP_RECORD_LENGTH, Q = QUEUE_MAP_RECORD_LENGTH, B = ODB_BASE_RECORD_LENGTH,
                      T = TERM_PARAM_RECORD_LENGTH, S = SHIFT_RECORD_LENGTH;
    // For images, mode 1 compares the image name, 2 the package name and 3 both, which must match
    // on the same row: "cc" and "CORE" both exist, but on different rows, so nothing is found. An
    // unknown mode also reads as not found. Deleted rows are passed over in the image, queue and
    // base files, but the terminal lookup returns them.
    const lookup_case cases[] = {
        {"image: deleted row skipped, first of two live", img("cc", "", 1), VELOR_ER_NORMAL, at(I, 2)},
        {"image: deleted package row skipped", img("", "DEV", 2), VELOR_ER_NORMAL, at(I, 4)},
        {"image: both names", img("cc", "DEV2", 3), VELOR_ER_NORMAL, at(I, 3)},
        {"image: both names, not on one row", img("cc", "CORE", 3), VELOR_ER_RNF, 0},
        {"image: case differs", img("LS", "", 1), VELOR_ER_RNF, 0},
        {"image: unknown mode", img("ls", "CORE", 4), VELOR_ER_RNF, 0},
        {"queue: batch queue", que("fast", VELOR_QUEUE_BATCH), VELOR_ER_NORMAL, at(Q, 1)},
        {"queue: print queue only, asked as batch", que("laser", VELOR_QUEUE_BATCH), VELOR_ER_RNF, 0},
        {"queue: print queue", que("laser", VELOR_QUEUE_PRINT), VELOR_ER_NORMAL, at(Q, 2)},
        {"queue: print row deleted, batch row live", que("fast", VELOR_QUEUE_PRINT), VELOR_ER_RNF, 0},
        {"queue: upper case print queue", que("FAST", VELOR_QUEUE_PRINT), VELOR_ER_NORMAL, at(Q, 4)},
        {"queue: header row is neither", que("", VELOR_QUEUE_BATCH), VELOR_ER_RNF, 0},
        {"queue: unknown mode", que("fast", 3), VELOR_ER_RNF, 0},
        {"base: DEFAULT is the first row", odb("DEFAULT"), VELOR_ER_NORMAL, 0},
        {"base: deleted row skipped", odb("sales"), VELOR_ER_NORMAL, at(B, 2)},
        {"base: case differs", odb("Sales"), VELOR_ER_RNF, 0},
        {"terminal: DEFAULT is the first row", term("DEFAULT"), VELOR_ER_NORMAL, 0},
        {"terminal: deleted row still found", term("pts/1"), VELOR_ER_NORMAL, at(T, 1)},
        {"terminal: live row", term("pts/2"), VELOR_ER_NORMAL, at(T, 2)},
        {"terminal: case differs", term("default"), VELOR_ER_RNF, 0},
        {"shift: first of two rows", shf("prime"), VELOR_ER_NORMAL, 0},
        {"shift: second name", shf("night"), VELOR_ER_NORMAL, at(S, 1)},
        {"shift: case differs", shf("PRIME"), VELOR_ER_RNF, 0},
        {"shift: unknown mode", shf("prime", 2), VELOR_ER_RNF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // -7 can't be a row's offset, so it shows whether the function wrote a result. Starting
        // from 0 would hide a wrong write, as 0 is the valid offset of the first row.
        off_t offset = -7;
        EXPECT_EQ(c.get(&offset), c.status);
        EXPECT_EQ(offset, c.status == VELOR_ER_NORMAL ? c.row : -7);
    }
}

TEST_F(MapLookup, SearchCopiesTheRowFoundAndLeavesTheRecordAloneOtherwise)
{
    int fd = ::open(file("A_imgmap.sys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The image name is empty in the key, so the "cc" seen afterwards must have been copied from
    // the row.
    image_map_record r = image("", "TOOLS");
    ASSERT_EQ(velor_read_eq_image_map(fd, &r, VELOR_IMAGE_BY_PACKAGE, 0), VELOR_ER_NORMAL);
    EXPECT_STREQ(r.image_name, "cc");
    // The match is row 2, so the position is three records from the start, ready to go on with row
    // 3.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(3 * IMAGE_MAP_RECORD_LENGTH));

    // Searching again rewinds: the row before the position is found.
    image_map_record first = image("ls", "");
    // The last argument 0 starts the search from the beginning; "ls" is row 0, well before the
    // current position.
    ASSERT_EQ(velor_read_eq_image_map(fd, &first, VELOR_IMAGE_BY_IMAGE, 0), VELOR_ER_NORMAL);
    EXPECT_STREQ(first.package_name, "CORE");

    image_map_record missing = image("vi", "EDIT");
    EXPECT_EQ(velor_read_eq_image_map(fd, &missing, VELOR_IMAGE_BY_IMAGE, 0), VELOR_ER_RNF);
    // "EDIT" is in no row of the file, so it can only be the key's own value, left in place by the
    // failed search.
    EXPECT_STREQ(missing.package_name, "EDIT");
    ::close(fd);

    fd = ::open(file("A_term_par.sys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    term_param_record t{};
    put(t.terminal_name, "pts/1");
    ASSERT_EQ(velor_read_eq_term_param(fd, &t, VELOR_MATCH_NAME), VELOR_ER_NORMAL);
    // The terminal search leaves it to the caller to look at the deleted mark, which comes back
    // with the row.
    EXPECT_EQ(t.deleted, 1);
    EXPECT_FLOAT_EQ(t.factor, 2.0f);
    ::close(fd);
}

TEST_F(MapLookup, ContinueFlagGoesOnAfterThePreviousMatch)
{
    int fd = ::open(file("A_odb_base.sys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    odb_base_record r = base("sales", "");
    ASSERT_EQ(velor_read_eq_odb_base(fd, &r, VELOR_MATCH_NAME, 0), VELOR_ER_NORMAL);
    EXPECT_STREQ(r.base_note, "new");
    // The record now holds the row found before, but its name is still "sales", so it can serve as
    // the key again. With the flag at 1 the search goes on from the descriptor's position, so
    // nothing may move it between the calls.
    ASSERT_EQ(velor_read_eq_odb_base(fd, &r, VELOR_MATCH_NAME, 1), VELOR_ER_NORMAL);
    EXPECT_STREQ(r.base_note, "later");
    // No third live "sales" row follows, so going on past the last match ends in not found instead
    // of starting over.
    EXPECT_EQ(velor_read_eq_odb_base(fd, &r, VELOR_MATCH_NAME, 1), VELOR_ER_RNF);
    ::close(fd);

    fd = ::open(file("A_shift.sys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    shift_record s{};
    put(s.shift_name, "prime");
    ASSERT_EQ(velor_read_eq_shift(fd, &s, VELOR_MATCH_NAME, 0), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_read_eq_shift(fd, &s, VELOR_MATCH_NAME, 1), VELOR_ER_NORMAL);
    // Both "prime" rows have the same name, so the day and start time tell that this is the second
    // one.
    EXPECT_EQ(s.day, 2);
    EXPECT_EQ(s.start, 30600);
    ::close(fd);
}

TEST_F(MapLookup, FailuresOfTheFileAreReturned)
{
    // A missing file: the open's status, printed by the file layer.
    ASSERT_EQ(::unlink(file("A_shift.sys").c_str()), 0);
    shift_record s{};
    put(s.shift_name, "prime");
    off_t offset = -7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(velor_get_shift(&s, VELOR_MATCH_NAME, &offset), VELOR_ER_OPENERR);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("A_shift.sys"), std::string::npos);
    // The offset stays untouched on a failure as well as on a missing name, so callers must check
    // the status before using it.
    EXPECT_EQ(offset, -7);

    // A row cut short before the name is reached: the reader's failure.
    std::string bytes = vt::read_file(file("A_queuemap.sys"));
    // What remains is the header row, the batch queue "fast" and 10 bytes of "laser". The search
    // for "laser" therefore runs into the cut row and must report a read error, not that the name
    // is missing.
    vt::write_file(file("A_queuemap.sys"), bytes.substr(0, 2 * QUEUE_MAP_RECORD_LENGTH + 10));
    queue_map_record q = queue(' ', "laser");
    EXPECT_EQ(velor_get_queue_map(&q, VELOR_QUEUE_PRINT, &offset), VELOR_ER_READERR);
    EXPECT_EQ(offset, -7);

    // A search on a descriptor that cannot seek reports the rewind.
    int pipe_fds[2];
    // Nothing is written to the pipe and its write end stays open, so a search that went on to
    // read after the failed rewind would block here.
    ASSERT_EQ(::pipe(pipe_fds), 0);
    image_map_record r = image("ls", "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(velor_read_eq_image_map(pipe_fds[0], &r, VELOR_IMAGE_BY_IMAGE, 0), VELOR_ER_POSERR);
    // The message names the map file although the descriptor is a pipe, so the name comes from the
    // search function and not from the descriptor.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("A_imgmap.sys"), std::string::npos);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

}  // namespace
