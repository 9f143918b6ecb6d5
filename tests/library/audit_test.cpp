/*
 * Checks the audit file as fixed-width text: a header line and first lines of 291 bytes, and
 * portion lines of 329 bytes, newlines included. One set of helpers builds records in memory and
 * another builds the text they should become, so the writer is compared with bytes it did not
 * produce. Most tests create a file holding just the header, append through one descriptor, seek
 * back to offset 291 where the first record starts, and read again. The descriptor's position is
 * shared by writing and reading, so that seek is needed. Tests that look for a message run the
 * call in a child and examine its standard error.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include "support.h"
#include "usage_files_fixture.h"
#include "velor/audit.h"

namespace {

using usage_test::blank_line;
using usage_test::file_size;
using usage_test::put;
using usage_test::set_text;

// Builds one portion with all its fields filled. The fraction and the two shift stamps are not
// stored on disk; they are set here so that finding them empty after a read means something.
audit_shift_portion portion(int row, const char* start, const char* end, float base)
{
    audit_shift_portion p{};
    p.fraction = 0.25f;
    p.shift_row = row;
    set_text(p.portion_start, start);
    set_text(p.portion_end, end);
    set_text(p.shift_start, "20050905080000");
    set_text(p.shift_end, "20050905170000");
    // Each slot gets its own value, so a counter written to the wrong column is noticed.
    for (int k = 0; k < VELOR_COUNTER_SLOTS; ++k) p.counters[k] = base + static_cast<float>(k);
    return p;
}

// Builds a record with the given number of portions. The portion count is left at 0, because the
// writer sets it from the type and the list.
audit_record sample(char type, int portions)
{
    audit_record r{};
    r.type = type;
    r.version = 3;
    set_text(r.node, "nodeA");
    set_text(r.project, "proj1");
    set_text(r.user, "alice");
    r.uid = 1001;
    r.gid = 20;
    r.queue_row = 1;
    r.package_row = 2;
    r.reserved_row = 0;
    r.terminal_row = 5;
    // Counters of portion i start at 1.5 + 100 * i, so portion 2 begins at 201.5 and its slot 3
    // holds 204.5. Values from different portions therefore cannot be mistaken for each other.
    for (int i = 0; i < portions; ++i)
        r.portions.push_back(portion(i, "20050905100000", "20050905110000", 1.5f + 100.0f * static_cast<float>(i)));
    return r;
}

// The first line of a sample record as it should stand on disk. The values repeat those in sample,
// so the two must be changed together.
std::string expected_line1(char type, int count)
{
    std::string l = blank_line(291);
    char head[16];
    // One type letter, the version in two digits and the count in five: type G with two portions
    // gives "G0300002".
    std::snprintf(head, sizeof head, "%c03%05d", type, count);
    put(l, 0, head);
    put(l, 40, "nodeA");
    // Three adjoining fields: uid 01001 and gid 00020, five columns each, then the project at
    // column 114.
    put(l, 104, "0100100020proj1");
    put(l, 210, "alice");
    // Four right-aligned numbers of 12 columns, at 242, 254, 266 and 278: queue, package, reserved
    // and terminal row.
    put(l, 242, "           1           2           0           5");
    return l;
}

// The portion line as it should stand on disk, with a layout that depends on the record type.
std::string expected_portion(char type, const audit_shift_portion& p)
{
    std::string l = blank_line(329);
    char v[32];
    std::snprintf(v, sizeof v, "%12d", p.shift_row);
    put(l, 0, v);
    // Type L has no stamps: its four counters follow the row number directly at column 12, with
    // two decimals, and the rest of the line stays blank.
    if (type == 'L') {
        for (int k = 0; k < 4; ++k) {
            std::snprintf(v, sizeof v, "%12.2f", static_cast<double>(p.counters[k]));
            put(l, 12 + 12 * static_cast<std::size_t>(k), v);
        }
        return l;
    }
    put(l, 12, p.portion_start);
    put(l, 26, p.portion_end);
    const int slots = velor_stat_counter_slots(type);
    // Types with 24 slots print three decimals, except D, which prints two like the shorter types.
    const int decimals = slots == 24 && type != 'D' ? 3 : 2;
    for (int k = 0; k < slots; ++k) {
        std::snprintf(v, sizeof v, "%12.*f", decimals, static_cast<double>(p.counters[k]));
        // With 24 slots the last counter starts at 40 + 12 * 23 = 316 and ends at column 327, just
        // before the newline that closes the 329 bytes.
        put(l, 40 + 12 * static_cast<std::size_t>(k), v);
    }
    return l;
}

void expect_same_portions(const audit_record& back, const audit_record& written, std::size_t count, int slots)
{
    // The loop indexes both lists, so a wrong length has to stop here. The ASSERT leaves this
    // helper alone; the calling test goes on.
    ASSERT_EQ(back.portions.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const audit_shift_portion& b = back.portions[i];
        const audit_shift_portion& w = written.portions[i];
        EXPECT_EQ(b.shift_row, w.shift_row);
        // Stamps are not compared for type L, whose line does not hold them.
        if (back.type != 'L') {
            EXPECT_STREQ(b.portion_start, w.portion_start);
            EXPECT_STREQ(b.portion_end, w.portion_end);
        }
        for (int k = 0; k < slots; ++k) EXPECT_FLOAT_EQ(b.counters[k], w.counters[k]) << i << "/" << k;
        // Slots the type does not store must read back as zero, not as leftovers.
        for (int k = slots; k < VELOR_COUNTER_SLOTS; ++k) EXPECT_EQ(b.counters[k], 0.0f);
        // What is not on disk comes back empty.
        EXPECT_EQ(b.fraction, 0.0f);
        EXPECT_STREQ(b.shift_start, "");
    }
}

class AuditFile : public usage_test::data_dir_test {
protected:
    // Creates the file with its header and returns an open descriptor, so the first record a test
    // appends starts at offset 291.
    int fresh()
    {
        EXPECT_EQ(velor_create_audit(1), VELOR_ER_NORMAL);
        return open_rw("A_audit.dat");
    }
};

TEST_F(AuditFile, NewFileIsOneHeaderLine)
{
    ASSERT_EQ(velor_create_audit(0), VELOR_ER_NORMAL);
    std::string expected = blank_line(291);
    put(expected, 0, "A0300001");
    EXPECT_EQ(contents("A_audit.dat"), expected);
    EXPECT_EQ(mode_of("A_audit.dat"), 0600u);
    int fd = open_rw("A_audit.dat");
    // The record already holds a portion, so the empty list after reading the header shows that
    // old contents are dropped.
    audit_record h = sample('G', 1);
    ASSERT_EQ(velor_read_audit(fd, &h), VELOR_ER_NORMAL);
    EXPECT_EQ(h.type, 'A');
    EXPECT_EQ(h.version, 3);
    // The header announces 1 although no portion line follows it. The reader must not look for
    // one, and the next read meets the end of the file.
    EXPECT_EQ(h.portion_count, 1);
    EXPECT_TRUE(h.portions.empty());
    EXPECT_EQ(velor_read_audit(fd, &h), VELOR_ER_EOF);
}

// Runs in a child so that the message about the existing file can be captured.
int create_again(void*) { return velor_create_audit(0) == VELOR_ER_CREATE ? 0 : 1; }

TEST_F(AuditFile, CreateRefusesAnExistingFile)
{
    ASSERT_EQ(velor_create_audit(0), VELOR_ER_NORMAL);
    vt::run_result child = vt::in_child(create_again, nullptr);
    EXPECT_EQ(child.status, 0);
    EXPECT_NE(child.err.find("A_audit.dat"), std::string::npos) << child.err;
}

TEST_F(AuditFile, EveryTypeWithItsPortionLines)
{
    // The number of lines is not always the number given: P gets two portions but writes one line,
    // and W writes none. W still announces 1 in its first line, hence the special case for 0
    // below.
    const struct {
        char type;
        int portions_given;
        int lines;  // portion lines on disk
        int slots;
    } cases[] = {
        {'G', 2, 2, 24}, {'B', 1, 1, 24}, {'I', 3, 3, 24}, {'S', 2, 2, 24}, {'U', 2, 2, 24},
        {'D', 2, 2, 24}, {'O', 2, 2, 13}, {'P', 2, 1, 2},  {'L', 1, 1, 4},  {'W', 0, 0, 0},
    };
    int fd = fresh();
    // Offset where the current record begins; it moves on by the length of each record's expected
    // text.
    off_t at = 291;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.type));
        audit_record r = sample(c.type, c.portions_given);
        ASSERT_EQ(velor_write_audit(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        EXPECT_EQ(r.portion_count, c.lines == 0 ? 1 : c.lines);
        EXPECT_EQ(r.portions.size(), static_cast<std::size_t>(c.portions_given));  // the list is untouched

        std::string expected = expected_line1(c.type, c.lines == 0 ? 1 : c.lines);
        for (int i = 0; i < c.lines; ++i) expected += expected_portion(c.type, r.portions[static_cast<std::size_t>(i)]);
        std::string bytes = contents("A_audit.dat").substr(static_cast<std::size_t>(at));
        EXPECT_EQ(bytes, expected);

        // The write left the position behind the new record, so it is moved back to the record's
        // start before reading.
        ASSERT_EQ(::lseek(fd, at, SEEK_SET), at);
        audit_record back{};
        ASSERT_EQ(velor_read_audit(fd, &back), VELOR_ER_NORMAL);
        EXPECT_EQ(back.type, c.type);
        EXPECT_STREQ(back.node, "nodeA");
        EXPECT_STREQ(back.project, "proj1");
        EXPECT_STREQ(back.user, "alice");
        EXPECT_EQ(back.uid, 1001);
        EXPECT_EQ(back.gid, 20);
        EXPECT_EQ(back.queue_row, 1);
        EXPECT_EQ(back.package_row, 2);
        EXPECT_EQ(back.terminal_row, 5);
        expect_same_portions(back, r, static_cast<std::size_t>(c.lines), c.slots);
        at += static_cast<off_t>(expected.size());
        // The reader must stop exactly behind the record's last portion line, or the next record
        // would be read out of step.
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), at);
    }
    // The literal forms: 1.5 in the process and in the database formats; the
    // four plot values at 12 to 59 without stamps.
    std::string all = contents("A_audit.dat");
    // Skips the header and the first line of the G record, then the 40 columns of row number and
    // stamps, to reach its first counter.
    EXPECT_EQ(all.substr(291 + 291 + 40, 12), "       1.500");
    std::string plot = expected_portion('L', portion(0, "x", "y", 1.5f));
    EXPECT_EQ(plot.substr(0, 60), "           0        1.50        2.50        3.50        4.50");
    EXPECT_EQ(plot.substr(60), std::string(268, ' ') + "\n");
}

TEST_F(AuditFile, ManyPortionsCountBeyondAByte)
{
    int fd = fresh();
    audit_record r = sample('I', 300);
    ASSERT_EQ(velor_write_audit(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    // A count of 300 does not fit in one byte, where it would turn into 44. The five-digit field
    // holds it as 00300.
    EXPECT_EQ(contents("A_audit.dat").substr(291, 8), "I0300300");
    EXPECT_EQ(file_size(fd), 291 + 291 + 300 * 329);
    ASSERT_EQ(::lseek(fd, 291, SEEK_SET), 291);
    audit_record back{};
    ASSERT_EQ(velor_read_audit(fd, &back), VELOR_ER_NORMAL);
    EXPECT_EQ(back.portion_count, 300);
    ASSERT_EQ(back.portions.size(), 300u);
    EXPECT_EQ(back.portions[299].shift_row, 299);
    // The last portion has index 299, so its first counter is 1.5 + 100 * 299 = 29901.5.
    EXPECT_FLOAT_EQ(back.portions[299].counters[0], 1.5f + 29900.0f);
}

TEST_F(AuditFile, RecordsWithoutPortionsAreRefused)
{
    int fd = fresh();
    // W is missing from this list because it is valid without portions.
    for (char type : {'G', 'B', 'I', 'S', 'U', 'D', 'O', 'P', 'L'}) {
        audit_record r = sample(type, 0);
        EXPECT_EQ(velor_write_audit(fd, &r, VELOR_MODE_APPEND), VELOR_ER_INVRECTYPE) << type;
    }
    // This record does have a portion, so it is the unknown type letter that is refused, with a
    // different status.
    audit_record x = sample('X', 1);
    EXPECT_EQ(velor_write_audit(fd, &x, VELOR_MODE_APPEND), VELOR_ER_INVJOBTYPE);
    // Still just the header: a refused record must leave no first line behind.
    EXPECT_EQ(file_size(fd), 291);
}

TEST_F(AuditFile, StorageRecordsCarryNoPortionLine)
{
    // W and the record after it read back in step: neither side has a portion line.
    int fd = fresh();
    // The two portions given to W must be ignored; a portion line written for them would shift the
    // record that follows.
    audit_record w = sample('W', 2);
    audit_record i = sample('I', 1);
    ASSERT_EQ(velor_write_audit(fd, &w, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_write_audit(fd, &i, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    EXPECT_EQ(file_size(fd), 291 + 291 + 291 + 329);
    ASSERT_EQ(::lseek(fd, 291, SEEK_SET), 291);
    audit_record back{};
    ASSERT_EQ(velor_read_audit(fd, &back), VELOR_ER_NORMAL);
    EXPECT_EQ(back.type, 'W');
    EXPECT_TRUE(back.portions.empty());
    ASSERT_EQ(velor_read_audit(fd, &back), VELOR_ER_NORMAL);
    EXPECT_EQ(back.type, 'I');
    EXPECT_EQ(back.portions.size(), 1u);
}

// The target of the read starts with four portions and must end with the one from the file, not
// five. An empty stamp is blank on disk and comes back as an empty text, without making the record
// invalid.
TEST_F(AuditFile, ReadingReplacesTheListAndStampsMayBeBlank)
{
    int fd = fresh();
    audit_record r = sample('B', 1);
    set_text(r.portions[0].portion_start, "");
    ASSERT_EQ(velor_write_audit(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(::lseek(fd, 291, SEEK_SET), 291);
    audit_record back = sample('G', 4);
    ASSERT_EQ(velor_read_audit(fd, &back), VELOR_ER_NORMAL);
    ASSERT_EQ(back.portions.size(), 1u);
    EXPECT_STREQ(back.portions[0].portion_start, "");
    EXPECT_STREQ(back.portions[0].portion_end, "20050905110000");
}

TEST_F(AuditFile, DamagedAndCutRecords)
{
    int fd = fresh();
    audit_record r = sample('I', 2);
    ASSERT_EQ(velor_write_audit(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    audit_record back{};
    for (off_t cut : {291 + 291, 291 + 291 + 329, 291 + 291 + 329 + 328, 291 + 100}) {
        cut_to("A_audit.dat", cut);
        // The previous turn's read moved the position, so each turn starts again at the record.
        ASSERT_EQ(::lseek(fd, 291, SEEK_SET), 291);
        EXPECT_EQ(velor_read_audit(fd, &back), VELOR_ER_READERR) << cut;
    }
    // The lines have their full length and just the type letter is unknown, so the status names
    // the type instead of a read error.
    std::string bad = expected_line1('X', 1) + expected_portion('I', r.portions[0]);
    vt::write_file(path("bad.dat"), bad);
    int bfd = open_rw("bad.dat");
    EXPECT_EQ(velor_read_audit(bfd, &back), VELOR_ER_INVJOBTYPE);

    // A data record announcing no portion still has the line its writer wrote.
    std::string zero = expected_line1('G', 0) + expected_portion('G', r.portions[0]);
    vt::write_file(path("zero.dat"), zero);
    int zfd = open_rw("zero.dat");
    ASSERT_EQ(velor_read_audit(zfd, &back), VELOR_ER_NORMAL);
    ASSERT_EQ(back.portions.size(), 1u);
    // The line holds 1.500 here, yet the counter comes back as 0. The line is passed over and an
    // empty portion stands in for it; the end of file on the next read shows that it was consumed.
    EXPECT_EQ(back.portions[0].counters[0], 0.0f);
    EXPECT_EQ(velor_read_audit(zfd, &back), VELOR_ER_EOF);
}

// Appends a record whose uid has six digits, one more than the field holds. The descriptor arrives
// through the pointer and is shared with the parent, which then reads the file.
int write_big_uid(void* p)
{
    int fd = *static_cast<int*>(p);
    audit_record r = sample('G', 1);
    r.uid = 123456;
    return velor_write_audit(fd, &r, VELOR_MODE_APPEND) == VELOR_ER_NORMAL ? 0 : 1;
}

TEST_F(AuditFile, TooLargeIdIsClampedWithAMessage)
{
    int fd = fresh();
    vt::run_result child = vt::in_child(write_big_uid, &fd);
    ASSERT_EQ(child.status, 0);
    EXPECT_NE(child.err.find("uid 123456 of user alice written as 99999"), std::string::npos) << child.err;
    std::string all = contents("A_audit.dat");
    ASSERT_EQ(all.size(), 291u + 291u + 329u);
    // Clamping to 99999 keeps the uid in its five columns, so the gid and project after it stay in
    // place.
    EXPECT_EQ(all.substr(291 + 104, 15), "9999900020proj1");
}

TEST_F(AuditFile, NegativeIdsAndRowsKeepTheirSign)
{
    int fd = fresh();
    audit_record r = sample('O', 1);
    r.gid = -2;
    r.terminal_row = -1;
    r.portions[0].shift_row = -3;
    ASSERT_EQ(velor_write_audit(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    std::string all = contents("A_audit.dat");
    // The sign takes one of the five columns, so -2 is written as "-0002" and the field keeps its
    // width.
    EXPECT_EQ(all.substr(291 + 104, 10), "01001-0002");
    // Column 278 is the terminal row, the last of the four 12-column numbers. It is padded with
    // blanks, unlike the ids, which are padded with zeros.
    EXPECT_EQ(all.substr(291 + 278, 12), "          -1");
    ASSERT_EQ(::lseek(fd, 291, SEEK_SET), 291);
    audit_record back{};
    ASSERT_EQ(velor_read_audit(fd, &back), VELOR_ER_NORMAL);
    EXPECT_EQ(back.gid, -2);
    EXPECT_EQ(back.terminal_row, -1);
    ASSERT_EQ(back.portions.size(), 1u);
    EXPECT_EQ(back.portions[0].shift_row, -3);
}

}  // namespace
