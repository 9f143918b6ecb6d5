/*
 * Exercises the statistics file as bytes on disk and as records: creation, appending, sequential
 * reading, keyed lookup and rewriting in place. A header line of 324 bytes is followed by records
 * of four lines, 324 + 230 + 230 + 289 = 1073 bytes, and the offsets in the tests are sums of
 * these lengths. One helper makes a record, another builds its expected image without the
 * library's writer, and a third compares records. Reads, writes and lookups share the descriptor's
 * position, so tests seek before reading and check where a lookup stops. The lookup index outlives
 * a call, so the fixture frees it around each test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include "support.h"
#include "usage_files_fixture.h"
#include "velor/statistics.h"
#include "velor/statistics_stream.h"

namespace {

using usage_test::blank_line;
using usage_test::file_size;
using usage_test::put;
using usage_test::set_text;

// Builds a record that survives a write and a read unchanged. Node, project and user contain no
// blank, because such names are read only up to the first one, while the descriptions and the full
// name may hold several words. Both ids fit their five columns.
statistics_record sample(char type)
{
    // Zeroing matters beyond tidiness: version and deleted must be 0 to match the "0000" in the
    // expected image, and counters the type does not carry must equal those of a zeroed record
    // read back.
    statistics_record r{};
    r.type = type;
    set_text(r.node, "nodeA");
    set_text(r.project, "proj1");
    set_text(r.user, "alice");
    r.uid = 1001;
    r.gid = 20;
    set_text(r.full_name, "Alice B Smith");
    set_text(r.user_grp1, "ug1");
    set_text(r.user_grp2, "ug2");
    set_text(r.user_grp3, "ug3");
    set_text(r.user_grp4, "ug4");
    set_text(r.user_grp5, "ug5");
    set_text(r.user_description, "user desc");
    set_text(r.user_cost_center, "ucc");
    set_text(r.proj_grp1, "pg1");
    set_text(r.proj_grp2, "pg2");
    set_text(r.proj_grp3, "pg3");
    set_text(r.proj_grp4, "pg4");
    set_text(r.proj_grp5, "pg5");
    set_text(r.proj_description, "project desc");
    set_text(r.proj_cost_center, "pcc");
    r.queue_row = 1;
    r.package_row = 2;
    r.reserved_row = 0;
    r.shift_row = 3;
    // A negative row shows that the sign takes part in the twelve-column field.
    r.terminal_row = -4;
    // Values ending in .5 are exact both in a float and in two or three decimals, so nothing is
    // lost in the text. Slot 0 holds 1.5, slot 1 holds 2.5 and slot 4 holds 5.5, so a shifted
    // column shows up as a wrong value.
    for (int k = 0; k < velor_stat_counter_slots(type); ++k) r.counters[k] = 1.5f + static_cast<float>(k);
    if (type == 'W') set_text(r.storage_group, "storage grp");
    return r;
}

// Compares two records field by field, naming the grouping or slot that differs. The period fields
// are left out, since the job records made here do not fill them. Every counter slot is compared,
// including slots the type does not carry, so the target of a read must start out like the source
// in those slots.
void expect_same(const statistics_record& a, const statistics_record& b)
{
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.deleted, b.deleted);
    EXPECT_STREQ(a.reserved_name_1, b.reserved_name_1);
    EXPECT_STREQ(a.reserved_name_2, b.reserved_name_2);
    EXPECT_STREQ(a.node, b.node);
    EXPECT_STREQ(a.project, b.project);
    EXPECT_STREQ(a.user, b.user);
    EXPECT_EQ(a.uid, b.uid);
    EXPECT_EQ(a.gid, b.gid);
    EXPECT_STREQ(a.full_name, b.full_name);
    // The two arrays must list the same members in the same order, as they are compared by index:
    // 0 to 6 are the user's texts, 7 to 13 the project's.
    const char* const ua[] = {
        a.user_grp1, a.user_grp2, a.user_grp3, a.user_grp4, a.user_grp5, a.user_description, a.user_cost_center,
        a.proj_grp1, a.proj_grp2, a.proj_grp3, a.proj_grp4, a.proj_grp5, a.proj_description, a.proj_cost_center};
    const char* const ub[] = {
        b.user_grp1, b.user_grp2, b.user_grp3, b.user_grp4, b.user_grp5, b.user_description, b.user_cost_center,
        b.proj_grp1, b.proj_grp2, b.proj_grp3, b.proj_grp4, b.proj_grp5, b.proj_description, b.proj_cost_center};
    for (std::size_t i = 0; i < std::size(ua); ++i) EXPECT_STREQ(ua[i], ub[i]) << "grouping " << i;
    EXPECT_STREQ(a.storage_group, b.storage_group);
    EXPECT_EQ(a.queue_row, b.queue_row);
    EXPECT_EQ(a.package_row, b.package_row);
    EXPECT_EQ(a.reserved_row, b.reserved_row);
    EXPECT_EQ(a.shift_row, b.shift_row);
    EXPECT_EQ(a.terminal_row, b.terminal_row);
    for (int k = 0; k < VELOR_COUNTER_SLOTS; ++k) EXPECT_FLOAT_EQ(a.counters[k], b.counters[k]) << "slot " << k;
}

// The expected bytes of sample(type), put together column by column.
std::string expected_bytes(char type, int decimals)
{
    // Line lengths count the newline, so the 324 bytes are 323 columns and a line end.
    std::string l1 = blank_line(324);
    // The type letter is followed by two digits of version and two of the deleted flag; a header
    // of version 3 starts with H0300 in the same way.
    put(l1, 0, std::string(1, type) + "0000");
    put(l1, 37, "nodeA");
    put(l1, 101, "proj1");
    put(l1, 197, "alice");
    // Five row numbers, each right-aligned in twelve columns, fill 229 to 288, which is why the
    // full name starts at 289.
    put(l1, 229, "           1           2           0           3          -4");
    put(l1, 289, "Alice B Smith");
    std::string l2 = blank_line(230), l3 = blank_line(230);
    put(l2, 0, "01001");
    put(l3, 0, "00020");
    const char* user_texts[] = {"ug1", "ug2", "ug3", "ug4", "ug5", "user desc", "ucc"};
    const char* proj_texts[] = {"pg1", "pg2", "pg3", "pg4", "pg5", "project desc", "pcc"};
    for (int i = 0; i < 7; ++i) {
        // Seven texts of 32 columns follow the five-digit id: 5 + 7 * 32 = 229, and the newline
        // makes 230. The user line and the project line have the same layout.
        put(l2, 5 + 32 * static_cast<std::size_t>(i), user_texts[i]);
        put(l3, 5 + 32 * static_cast<std::size_t>(i), proj_texts[i]);
    }
    std::string l4 = blank_line(289);
    for (int k = 0; k < velor_stat_counter_slots(type); ++k) {
        char v[32];
        // Twelve columns per counter, with three or two decimals as the type requires; 24 slots
        // take 288 columns and the newline is byte 289.
        std::snprintf(v, sizeof v, "%12.*f", decimals, 1.5 + k);
        put(l4, 12 * static_cast<std::size_t>(k), v);
    }
    // Type W has a single counter, so its group name goes where other types have their second one.
    if (type == 'W') put(l4, 12, "storage grp");
    return l1 + l2 + l3 + l4;
}

// Gives each test a data directory and no lookup index left from another test. An index holds what
// was found in one particular file, so keeping it across tests would answer for records of a file
// that has been replaced.
class StatisticsFile : public usage_test::data_dir_test {
protected:
    void SetUp() override
    {
        data_dir_test::SetUp();
        statistics_record none{};
        // Freeing the index needs no open file, hence the descriptor -1 and an empty record.
        velor_read_eq_statistics(-1, &none, VELOR_STAT_FREE_INDEX, 0);
    }
    void TearDown() override
    {
        statistics_record none{};
        // The index goes first, while the directory of the file it describes is still set up.
        velor_read_eq_statistics(-1, &none, VELOR_STAT_FREE_INDEX, 0);
        data_dir_test::TearDown();
    }
    // A new A_stat.sys, open read-write.
    int fresh()
    {
        // The argument 1 truncates a file that is already there, where 0 would refuse it. EXPECT
        // is used because ASSERT returns without a value, which a function returning int cannot
        // do.
        EXPECT_EQ(velor_create_statistics(VELOR_STAT_SYS, 1), VELOR_ER_NORMAL);
        return open_rw("A_stat.sys");
    }
    // The record is both question and answer: its key fields select what to find, and on success
    // it is overwritten with the stored record. On success the descriptor stands just behind that
    // record.
    status_code find(int fd, statistics_record* r) { return velor_read_eq_statistics(fd, r, VELOR_STAT_FIND_KEY, 0); }
};

// Compares the whole new file with a line put together by hand, then reads the same line back as a
// record, so that writer and reader cannot agree on a wrong layout.
TEST_F(StatisticsFile, NewFileIsOneHeaderLine)
{
    ASSERT_EQ(velor_create_statistics(VELOR_STAT_SYS, 0), VELOR_ER_NORMAL);
    // A stamp has 14 digits and its first eight are the date. They are copied into a string at
    // once because later calls reuse the function's buffer.
    std::string today(velor_julian_date(std::time(nullptr)), 8);
    std::string expected = blank_line(324);
    // The period covers the whole day: five characters of type, version and deleted flag, then a
    // 14-digit start at column 5 and a 14-digit end at column 19.
    put(expected, 0, "H0300" + today + "000000" + today + "235959");
    EXPECT_EQ(contents("A_stat.sys"), expected);
    EXPECT_EQ(mode_of("A_stat.sys"), 0600u);

    int fd = open_rw("A_stat.sys");
    statistics_record h{};
    ASSERT_EQ(velor_read_statistics(fd, &h), VELOR_ER_NORMAL);
    EXPECT_EQ(h.type, 'H');
    EXPECT_EQ(h.version, 3);
    EXPECT_EQ(h.deleted, 0);
    EXPECT_EQ(std::string(h.period_start), today + "000000");
    EXPECT_EQ(std::string(h.period_end), today + "235959");
    // With no record behind the header, the second read meets a regular end of file, not a read
    // error.
    EXPECT_EQ(velor_read_statistics(fd, &h), VELOR_ER_EOF);

    ASSERT_EQ(velor_create_statistics(VELOR_STAT_DAT, 0), VELOR_ER_NORMAL);
    EXPECT_EQ(contents("A_stat.dat"), expected);
}

// Runs in a child process so that the message can be captured; the status is 0 when creation was
// refused as expected.
int create_again(void*) { return velor_create_statistics(VELOR_STAT_SYS, 0) == VELOR_ER_CREATE ? 0 : 1; }

// A record is appended first, so the size tells whether the file was touched: 324 + 1073 bytes
// must survive the refused call, and only the header's 324 remain after the truncating one.
TEST_F(StatisticsFile, CreateRefusesAnExistingFileUnlessTruncating)
{
    ASSERT_EQ(velor_create_statistics(VELOR_STAT_SYS, 0), VELOR_ER_NORMAL);
    int fd = open_rw("A_stat.sys");
    statistics_record r = sample('G');
    ASSERT_EQ(velor_write_statistics(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    vt::run_result child = vt::in_child(create_again, nullptr);
    EXPECT_EQ(child.status, 0);
    EXPECT_NE(child.err.find("A_stat.sys"), std::string::npos) << child.err;
    EXPECT_EQ(contents("A_stat.sys").size(), 324u + 1073u);
    ASSERT_EQ(velor_create_statistics(VELOR_STAT_SYS, 1), VELOR_ER_NORMAL);
    EXPECT_EQ(contents("A_stat.sys").size(), 324u);
}

// Writes one record of each job type behind the last, compares its bytes with the independent
// image, then reads it back and compares the fields. The two decimals settings separate the types
// that print 1.500 from those that print 1.50.
TEST_F(StatisticsFile, EveryJobTypeAtItsColumnsAndBack)
{
    const struct {
        char type;
        int decimals;
    } types[] = {{'G', 3}, {'B', 3}, {'I', 3}, {'S', 3}, {'U', 3}, {'O', 2}, {'D', 2}, {'L', 2}, {'P', 2}, {'W', 2}};
    int fd = fresh();
    // Start of the record under test; it begins behind the header and moves on by 1073 for each
    // type.
    off_t at = 324;
    for (const auto& t : types) {
        SCOPED_TRACE(std::string(1, t.type));
        statistics_record r = sample(t.type);
        ASSERT_EQ(velor_write_statistics(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        std::string bytes = contents("A_stat.sys").substr(static_cast<std::size_t>(at));
        ASSERT_EQ(bytes.size(), VELOR_STAT_RECORD_LEN);
        EXPECT_EQ(bytes, expected_bytes(t.type, t.decimals));

        // Appending has left the descriptor at the end of the file, so it must go back to the
        // record before the read.
        ASSERT_EQ(::lseek(fd, at, SEEK_SET), at);
        statistics_record back{};
        ASSERT_EQ(velor_read_statistics(fd, &back), VELOR_ER_NORMAL);
        expect_same(back, r);
        at += static_cast<off_t>(VELOR_STAT_RECORD_LEN);
    }
    // The literal forms of 1.5 in the two formats.
    std::string all = contents("A_stat.sys");
    // The first counter of the first record lies behind the header and three lines: 324 + 324 +
    // 230 + 230 = 1108.
    EXPECT_EQ(all.substr(324 + 324 + 230 + 230, 12), "       1.500");
    // Five records of 1073 bytes come before type O, the sixth in the table and the first with two
    // decimals.
    EXPECT_EQ(all.substr(324 + 5 * 1073 + 324 + 230 + 230, 12), "        1.50");
    // Print: two values then blanks; storage: the group name after the one value.
    std::string print_values = expected_bytes('P', 2).substr(324 + 230 + 230);
    // Two values take 24 columns; 264 blanks and the newline complete the 289 bytes.
    EXPECT_EQ(print_values.substr(24), std::string(264, ' ') + "\n");
    std::string storage_values = expected_bytes('W', 2).substr(324 + 230 + 230);
    EXPECT_EQ(storage_values.substr(12, 11), "storage grp");
    // One value and eleven letters take 23 columns, leaving 265 blanks before the newline.
    EXPECT_EQ(storage_values.substr(23), std::string(265, ' ') + "\n");
}

// The reader fills in only what the line of that type holds, so a caller reusing a record keeps
// older values elsewhere. Type P carries two counters: slot 5, the group name and the period must
// keep their marks, while slot 1 is replaced by 2.5.
TEST_F(StatisticsFile, ReaderLeavesFieldsTheTypeDoesNotCarry)
{
    int fd = fresh();
    statistics_record p = sample('P');
    ASSERT_EQ(velor_write_statistics(fd, &p, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(::lseek(fd, 324, SEEK_SET), 324);
    statistics_record back{};
    back.counters[5] = 42.0f;
    set_text(back.storage_group, "kept");
    set_text(back.period_start, "20000101000000");
    ASSERT_EQ(velor_read_statistics(fd, &back), VELOR_ER_NORMAL);
    EXPECT_FLOAT_EQ(back.counters[5], 42.0f);
    EXPECT_STREQ(back.storage_group, "kept");
    EXPECT_STREQ(back.period_start, "20000101000000");
    EXPECT_FLOAT_EQ(back.counters[1], 2.5f);
}

// A blank ends a name on reading, so "ann lee" comes back as "ann", but a grouping keeps the
// blanks inside it. The lookup must therefore bring the caller's key to the same short form as the
// stored one.
TEST_F(StatisticsFile, NamesStopAtABlankGroupingsKeepTheirWords)
{
    int fd = fresh();
    statistics_record r = sample('I');
    set_text(r.user, "ann lee");
    set_text(r.user_grp3, "two words");
    ASSERT_EQ(velor_write_statistics(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(::lseek(fd, 324, SEEK_SET), 324);
    statistics_record back{};
    ASSERT_EQ(velor_read_statistics(fd, &back), VELOR_ER_NORMAL);
    EXPECT_STREQ(back.user, "ann");
    EXPECT_STREQ(back.user_grp3, "two words");
    // The key of the record as written is the key of the record read back.
    statistics_record key = r;
    // Clearing the counters makes the later check meaningful: 1.5 can then only have come from the
    // file.
    std::memset(key.counters, 0, sizeof key.counters);
    ASSERT_EQ(find(fd, &key), VELOR_ER_NORMAL);
    EXPECT_FLOAT_EQ(key.counters[0], 1.5f);
}

// The extremes of a 16-bit id must both fill exactly five columns, since the first grouping
// follows without a separator. The sixth character checked is the first letter of that grouping.
TEST_F(StatisticsFile, IdsKeepTheirFiveColumns)
{
    int fd = fresh();
    statistics_record r = sample('G');
    r.uid = 0;
    r.gid = 65535;
    ASSERT_EQ(velor_write_statistics(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    std::string all = contents("A_stat.sys");
    EXPECT_EQ(all.substr(324 + 324, 6), "00000u");
    EXPECT_EQ(all.substr(324 + 324 + 230, 6), "65535p");
    ASSERT_EQ(::lseek(fd, 324, SEEK_SET), 324);
    statistics_record back{};
    ASSERT_EQ(velor_read_statistics(fd, &back), VELOR_ER_NORMAL);
    EXPECT_EQ(back.uid, 0u);
    EXPECT_EQ(back.gid, 65535u);
}

struct big_id_args {
    int fd;
};

int write_big_ids(void* p)
{
    auto* a = static_cast<big_id_args*>(p);
    statistics_record one = sample('G');
    // Both ids are wider than five digits and both users get the same pair, so after clamping only
    // the user name tells the two records apart.
    one.uid = 4000000000u;
    one.gid = 123456;
    statistics_record two = one;
    set_text(two.user, "bob");
    if (velor_write_statistics(a->fd, &one, VELOR_MODE_APPEND) != VELOR_ER_NORMAL) return 1;
    if (velor_write_statistics(a->fd, &two, VELOR_MODE_APPEND) != VELOR_ER_NORMAL) return 2;
    return 0;
}

// An id that does not fit is written as 99999 with a message naming the user, which keeps the
// following columns in place. The writing happens in a child process so that its messages can be
// examined.
TEST_F(StatisticsFile, TooLargeIdsAreClampedWithAMessageAndUsersStayApart)
{
    int fd = fresh();
    big_id_args args{fd};
    vt::run_result child = vt::in_child(write_big_ids, &args);
    ASSERT_EQ(child.status, 0);
    EXPECT_NE(child.err.find("uid 4000000000 of user alice written as 99999"), std::string::npos) << child.err;
    EXPECT_NE(child.err.find("gid 123456 of user bob written as 99999"), std::string::npos) << child.err;

    std::string all = contents("A_stat.sys");
    ASSERT_EQ(all.size(), 324u + 2 * 1073u);
    EXPECT_EQ(all.substr(324 + 324, 8), "99999ug1");
    EXPECT_EQ(all.substr(324 + 324 + 230, 8), "99999pg1");

    // Both users are found, each as their own record.
    for (const char* user : {"bob", "alice"}) {
        statistics_record key = sample('G');
        // The key is given with the original ids and still matches the stored 99999, so the lookup
        // has to clamp the key in the same way as the writer. The record that comes back holds the
        // clamped value.
        key.uid = 4000000000u;
        key.gid = 123456;
        set_text(key.user, user);
        ASSERT_EQ(find(fd, &key), VELOR_ER_NORMAL) << user;
        EXPECT_STREQ(key.user, user);
        EXPECT_EQ(key.uid, 99999u);
    }
}

// Values too long for twelve characters switch to exponent form, so the columns behind them do not
// move. The neighbour in slot 2, still "       3.500", and the total file size show that nothing
// shifted.
TEST_F(StatisticsFile, CountersTooWideKeepTheColumnWidth)
{
    int fd = fresh();
    statistics_record r = sample('G');
    // In plain form with three decimals, 3.0e9 would need 14 characters and 1.0e8 would need 13.
    r.counters[0] = 3.0e9f;
    r.counters[1] = 1.0e8f;
    r.counters[23] = 16777215.0f;  // exactly twelve characters
    statistics_record o = sample('O');
    // Type O has two decimals, so 1.0e9 would be 1000000000.00, 13 characters, one too many.
    o.counters[12] = 1.0e9f;
    ASSERT_EQ(velor_write_statistics(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_write_statistics(fd, &o, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    std::string all = contents("A_stat.sys");
    ASSERT_EQ(all.size(), 324u + 2 * 1073u);
    std::string values = all.substr(324 + 324 + 230 + 230, 289);
    EXPECT_NE(values.substr(0, 12).find('e'), std::string::npos) << values.substr(0, 12);
    EXPECT_NE(values.substr(12, 12).find('e'), std::string::npos) << values.substr(12, 12);
    EXPECT_EQ(values.substr(24, 12), "       3.500");
    EXPECT_EQ(values.substr(276, 13), "16777215.000\n");

    ASSERT_EQ(::lseek(fd, 324, SEEK_SET), 324);
    statistics_record back{}, back_o{};
    ASSERT_EQ(velor_read_statistics(fd, &back), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_read_statistics(fd, &back_o), VELOR_ER_NORMAL);
    // Exponent form keeps only a few digits, hence a relative tolerance in place of an exact
    // comparison.
    EXPECT_NEAR(back.counters[0], 3.0e9, 3.0e9 * 1e-4);
    EXPECT_FLOAT_EQ(back.counters[1], 1.0e8f);
    EXPECT_FLOAT_EQ(back.counters[23], 16777215.0f);
    EXPECT_NEAR(back_o.counters[12], 1.0e9, 1.0e9 * 1e-4);

    // No counter is negative: one written keeps its width, and reads back
    // as a damaged record.
    statistics_record n = sample('G');
    n.counters[1] = -1.0e8f;
    ASSERT_EQ(velor_write_statistics(fd, &n, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    all = contents("A_stat.sys");
    ASSERT_EQ(all.size(), 324u + 3 * 1073u);
    // The last line of the file is 289 bytes long, and the second counter starts twelve bytes into
    // it.
    EXPECT_EQ(all.substr(all.size() - 289 + 12, 12), "  -1.000e+08");
    ASSERT_EQ(::lseek(fd, 324 + 2 * 1073, SEEK_SET), 324 + 2 * 1073);
    statistics_record neg{};
    EXPECT_EQ(velor_read_statistics(fd, &neg), VELOR_ER_READERR);
    // An errno of 0 lets a caller tell damaged content from a system call that failed, although
    // both report the same status.
    EXPECT_EQ(errno, 0);
}

TEST_F(StatisticsFile, UnknownTypeLettersAndCutRecords)
{
    int fd = fresh();
    statistics_record x = sample('G');
    x.type = 'X';
    EXPECT_EQ(velor_write_statistics(fd, &x, VELOR_MODE_APPEND), VELOR_ER_INVJOBTYPE);
    // The type is checked before anything is written, so a refused record leaves no partial lines
    // behind.
    EXPECT_EQ(file_size(fd), 324);

    // A data line whose letter is X.
    std::string bad = expected_bytes('G', 3);
    bad[0] = 'X';
    vt::write_file(path("bad.sys"), bad);
    int bfd = open_rw("bad.sys");
    statistics_record r{};
    EXPECT_EQ(velor_read_statistics(bfd, &r), VELOR_ER_INVJOBTYPE);
    // This file has no header, so the record starts at 0. The reader has consumed the first line,
    // which holds the type letter, and stops there because the letter decides how the rest is
    // read.
    EXPECT_EQ(::lseek(bfd, 0, SEEK_CUR), 324);

    // Cut inside the third line, inside the first line, and at a record's end.
    statistics_record g = sample('G');
    ASSERT_EQ(velor_write_statistics(fd, &g, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    const off_t cuts[] = {324 + 324 + 230 + 100, 324 + 200, 324 + 1072};
    for (off_t cut : cuts) {
        cut_to("A_stat.sys", cut);
        ASSERT_EQ(::lseek(fd, 324, SEEK_SET), 324);
        EXPECT_EQ(velor_read_statistics(fd, &r), VELOR_ER_READERR) << cut;
    }
    cut_to("A_stat.sys", 324);
    ASSERT_EQ(::lseek(fd, 324, SEEK_SET), 324);
    // A file ending exactly between records is a normal end; an end inside a record is reported as
    // a read error.
    EXPECT_EQ(velor_read_statistics(fd, &r), VELOR_ER_EOF);

    // A damaged number column is a read error, never a record.
    std::string damaged = expected_bytes('G', 3);
    put(damaged, 229, "         abc");
    vt::write_file(path("damaged.sys"), damaged);
    int dfd = open_rw("damaged.sys");
    EXPECT_EQ(velor_read_statistics(dfd, &r), VELOR_ER_READERR);
}

// The index is built by the first lookup and extended by later ones. An empty file is searched
// first, so the record appended afterwards can be found only if the second lookup notices that the
// file has grown.
TEST_F(StatisticsFile, KeyIndexFindsWhatWasAppendedAfterItWasBuilt)
{
    int fd = fresh();
    statistics_record key = sample('I');
    EXPECT_EQ(find(fd, &key), VELOR_ER_RNF);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 324);  // left at the end

    statistics_record r = sample('I');
    r.counters[4] = 77.0f;
    ASSERT_EQ(velor_write_statistics(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    statistics_record found = sample('I');
    std::memset(found.counters, 0, sizeof found.counters);
    ASSERT_EQ(find(fd, &found), VELOR_ER_NORMAL);
    EXPECT_FLOAT_EQ(found.counters[4], 77.0f);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 324 + 1073);

    // A different key is still not there.
    statistics_record other = sample('I');
    // One changed key field is enough to miss the record, although all the others match.
    other.shift_row = 9;
    EXPECT_EQ(find(fd, &other), VELOR_ER_RNF);
    // Every key field counts: each change makes another key.
    stat_index_key base{}, changed{};
    velor_init_stat_index(&base, &r);
    // Applies one change to a copy of the record and tells whether its key then differs from the
    // unchanged record's key. The record itself stays as it was, so the checks do not depend on
    // each other.
    auto differs = [&](auto change) {
        statistics_record c = r;
        change(c);
        velor_init_stat_index(&changed, &c);
        return !(changed == base);
    };
    EXPECT_TRUE(differs([](statistics_record& c) { set_text(c.reserved_name_1, "x"); }));
    EXPECT_TRUE(differs([](statistics_record& c) { set_text(c.reserved_name_2, "x"); }));
    EXPECT_TRUE(differs([](statistics_record& c) { set_text(c.node, "x"); }));
    EXPECT_TRUE(differs([](statistics_record& c) { set_text(c.project, "x"); }));
    EXPECT_TRUE(differs([](statistics_record& c) { set_text(c.user, "x"); }));
    EXPECT_TRUE(differs([](statistics_record& c) { c.type = 'G'; }));
    EXPECT_TRUE(differs([](statistics_record& c) { c.uid = 7; }));
    EXPECT_TRUE(differs([](statistics_record& c) { c.gid = 7; }));
    EXPECT_TRUE(differs([](statistics_record& c) { c.queue_row = 7; }));
    EXPECT_TRUE(differs([](statistics_record& c) { c.package_row = 7; }));
    EXPECT_TRUE(differs([](statistics_record& c) { c.reserved_row = 7; }));
    EXPECT_TRUE(differs([](statistics_record& c) { c.shift_row = 7; }));
    EXPECT_TRUE(differs([](statistics_record& c) { c.terminal_row = 7; }));
    EXPECT_FALSE(differs([](statistics_record& c) { c.counters[0] = 9; }));
    EXPECT_FALSE(differs([](statistics_record& c) { set_text(c.full_name, "x"); }));
    EXPECT_FALSE(differs([](statistics_record& c) { set_text(c.storage_group, "x"); }));  // not type W
}

struct append_args {
    const char* user;
};

// Opens the file through its own descriptor and appends one record, as a second program would.
// Each step that can fail has its own exit status.
int append_from_another_process(void* p)
{
    auto* a = static_cast<append_args*>(p);
    int fd = -1;
    if (velor_open_fd(&fd, O_RDWR, 0, nullptr, VELOR_FID_STAT_SYS) != VELOR_ER_NORMAL) return 1;
    statistics_record r = sample('B');
    set_text(r.user, a->user);
    r.counters[0] = 5.0f;
    if (velor_write_statistics(fd, &r, VELOR_MODE_APPEND) != VELOR_ER_NORMAL) return 2;
    ::close(fd);
    return 0;
}

// The parent's index already exists when the child appends, and nothing in the parent's memory
// records that write. The lookup must discover the new bytes from the file itself.
TEST_F(StatisticsFile, KeyIndexFindsWhatAnotherProcessAppended)
{
    int fd = fresh();
    statistics_record mine = sample('B');
    ASSERT_EQ(velor_write_statistics(fd, &mine, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    statistics_record key = sample('B');
    ASSERT_EQ(find(fd, &key), VELOR_ER_NORMAL);  // the index is built now

    append_args args{"carol"};
    ASSERT_EQ(vt::in_child(append_from_another_process, &args).status, 0);
    statistics_record theirs = sample('B');
    set_text(theirs.user, "carol");
    theirs.counters[0] = 0;
    ASSERT_EQ(find(fd, &theirs), VELOR_ER_NORMAL);
    EXPECT_FLOAT_EQ(theirs.counters[0], 5.0f);
    // The child's record is the second one, so the descriptor ends at 324 + 2 * 1073 = 2470.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 324 + 2 * 1073);
}

// An index built while looking for one key must also hold the records of other nodes and types;
// otherwise the later lookups here would miss records that the first one had passed.
TEST_F(StatisticsFile, KeyIndexCoversEveryNodeAndType)
{
    int fd = fresh();
    statistics_record a = sample('G'), b = sample('G'), w = sample('W');
    set_text(b.node, "nodeB");
    ASSERT_EQ(velor_write_statistics(fd, &a, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_write_statistics(fd, &b, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_write_statistics(fd, &w, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    statistics_record ka = sample('G');
    ASSERT_EQ(find(fd, &ka), VELOR_ER_NORMAL);  // builds the index while looking for nodeA
    statistics_record kb = sample('G');
    set_text(kb.node, "nodeB");
    EXPECT_EQ(find(fd, &kb), VELOR_ER_NORMAL);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 324 + 2 * 1073);
    statistics_record kw = sample('W');
    EXPECT_EQ(find(fd, &kw), VELOR_ER_NORMAL);
    // For type W the group name belongs to the key, so changing it alone makes the record
    // unfindable. For other types it does not count.
    set_text(kw.storage_group, "other grp");
    EXPECT_EQ(find(fd, &kw), VELOR_ER_RNF);
}

TEST_F(StatisticsFile, KeyIndexSkipsDeletedRecords)
{
    int fd = fresh();
    statistics_record gone = sample('S');
    gone.deleted = 1;
    ASSERT_EQ(velor_write_statistics(fd, &gone, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    statistics_record key = sample('S');
    EXPECT_EQ(find(fd, &key), VELOR_ER_RNF);

    // A record deleted after it was indexed is not found either, and a new
    // live record of its key is found in its place.
    statistics_record live = sample('D');
    ASSERT_EQ(velor_write_statistics(fd, &live, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    statistics_record kd = sample('D');
    ASSERT_EQ(find(fd, &kd), VELOR_ER_NORMAL);
    // A lookup stops behind the record, so stepping back one record length reaches its start. The
    // deleted S record comes first in the file, which puts this one at 324 + 1073.
    ASSERT_EQ(::lseek(fd, -static_cast<off_t>(VELOR_STAT_RECORD_LEN), SEEK_CUR), 324 + 1073);
    kd.deleted = 1;
    // Mode 3 writes at the current position, replacing the record instead of appending another.
    ASSERT_EQ(velor_write_statistics(fd, &kd, 3), VELOR_ER_NORMAL);
    statistics_record again = sample('D');
    EXPECT_EQ(find(fd, &again), VELOR_ER_RNF);
    statistics_record renewed = sample('D');
    renewed.counters[0] = 8.0f;
    ASSERT_EQ(velor_write_statistics(fd, &renewed, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    statistics_record k2 = sample('D');
    ASSERT_EQ(find(fd, &k2), VELOR_ER_NORMAL);
    EXPECT_FLOAT_EQ(k2.counters[0], 8.0f);
    EXPECT_EQ(k2.deleted, 0);
}

TEST_F(StatisticsFile, ARecordDeletedSinceItWasIndexedIsNoDuplicateOfItsNewRecord)
{
    int fd = fresh();
    statistics_record first = sample('I');
    ASSERT_EQ(velor_write_statistics(fd, &first, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    statistics_record key = sample('I');
    ASSERT_EQ(find(fd, &key), VELOR_ER_NORMAL);

    // The indexed record is deleted and its key written anew; the next
    // lookup, of another key, extends the index over the new record.
    ASSERT_EQ(::lseek(fd, 324, SEEK_SET), 324);
    key.deleted = 1;
    ASSERT_EQ(velor_write_statistics(fd, &key, 3), VELOR_ER_NORMAL);
    statistics_record renewed = sample('I');
    renewed.counters[0] = 9.0f;
    ASSERT_EQ(velor_write_statistics(fd, &renewed, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    statistics_record other = sample('I');
    set_text(other.user, "nobody");
    // The lookup of a missing key still has to take in the new record. It must then see that the
    // indexed one with the same key is now deleted, and answer "not found" instead of reporting a
    // duplicate.
    EXPECT_EQ(find(fd, &other), VELOR_ER_RNF);

    statistics_record again = sample('I');
    ASSERT_EQ(find(fd, &again), VELOR_ER_NORMAL);
    EXPECT_EQ(again.deleted, 0);
    EXPECT_FLOAT_EQ(again.counters[0], 9.0f);
    // The position confirms that the second record was read, not the deleted first one.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 324 + 2 * 1073);
}

// Two live records with one key leave no right answer, so the lookup reports an index error. The
// error must not leave a half-built index behind, because deleting one of the pair has to make the
// key usable again.
TEST_F(StatisticsFile, DuplicateKeysAreReportedAndTheIndexStartsAgain)
{
    int fd = fresh();
    statistics_record r = sample('G');
    ASSERT_EQ(velor_write_statistics(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_write_statistics(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    statistics_record key = sample('G');
    EXPECT_EQ(find(fd, &key), VELOR_ER_STINXERR);
    // Asking again must give the same error; an index kept from the failed attempt could return
    // the first record as if it were the only one.
    EXPECT_EQ(find(fd, &key), VELOR_ER_STINXERR);

    // Deleting one of the pair: the next lookup builds the index from the
    // start and finds the other.
    statistics_record second = sample('G');
    second.deleted = 1;
    ASSERT_EQ(::lseek(fd, 324 + 1073, SEEK_SET), 324 + 1073);
    ASSERT_EQ(velor_write_statistics(fd, &second, 3), VELOR_ER_NORMAL);
    ASSERT_EQ(find(fd, &key), VELOR_ER_NORMAL);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 324 + 1073);

    // A duplicate met while extending the index is reported the same way.
    ASSERT_EQ(velor_write_statistics(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    statistics_record missing = sample('G');
    set_text(missing.user, "nobody");
    // The key asked for is not the duplicated one, yet the error appears, because extending the
    // index reads every new record and not just matching ones.
    EXPECT_EQ(find(fd, &missing), VELOR_ER_STINXERR);
}

// Shows the update cycle: find by key, step back one record, write in mode 3. The size must stay
// at two records, and the following record must still compare equal, which would fail if the
// rewrite had been longer or shorter than 1073 bytes.
TEST_F(StatisticsFile, RewriteInPlaceAfterAKeyedRead)
{
    int fd = fresh();
    statistics_record a = sample('G'), b = sample('P');
    ASSERT_EQ(velor_write_statistics(fd, &a, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_write_statistics(fd, &b, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    statistics_record key = sample('G');
    ASSERT_EQ(find(fd, &key), VELOR_ER_NORMAL);
    key.counters[2] += 10.0f;
    ASSERT_EQ(::lseek(fd, -static_cast<off_t>(VELOR_STAT_RECORD_LEN), SEEK_CUR), 324);
    ASSERT_EQ(velor_write_statistics(fd, &key, 3), VELOR_ER_NORMAL);
    EXPECT_EQ(file_size(fd), 324 + 2 * 1073);
    statistics_record again = sample('G');
    ASSERT_EQ(find(fd, &again), VELOR_ER_NORMAL);
    // Slot 2 held 1.5 + 2 = 3.5 before the 10 was added.
    EXPECT_FLOAT_EQ(again.counters[2], 13.5f);
    statistics_record pk = sample('P');
    ASSERT_EQ(find(fd, &pk), VELOR_ER_NORMAL);
    expect_same(pk, b);
}

// Searches by user or project read record after record without the key index. The last argument 1
// starts at the beginning of the file, and 0 goes on from the current position, so repeated calls
// can walk through the matches.
TEST_F(StatisticsFile, SequentialModesByUserAndProject)
{
    int fd = fresh();
    statistics_record a = sample('G'), b = sample('I'), c = sample('P');
    a.deleted = 1;  // skipped
    set_text(c.user, "bob");
    set_text(c.project, "proj2");
    for (statistics_record* r : {&a, &b, &c})
        ASSERT_EQ(velor_write_statistics(fd, r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);

    statistics_record q{};
    set_text(q.user, "alice");
    ASSERT_EQ(velor_read_eq_statistics(fd, &q, VELOR_STAT_FIND_USER, 1), VELOR_ER_NORMAL);
    EXPECT_EQ(q.type, 'I');
    EXPECT_EQ(velor_read_eq_statistics(fd, &q, VELOR_STAT_FIND_USER, 0), VELOR_ER_RNF);
    statistics_record p{};
    set_text(p.project, "proj2");
    ASSERT_EQ(velor_read_eq_statistics(fd, &p, VELOR_STAT_FIND_PROJECT, 1), VELOR_ER_NORMAL);
    EXPECT_STREQ(p.user, "bob");
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 324 + 3 * 1073);
    statistics_record none{};
    // An unknown search mode finds nothing; it is not reported as a separate error.
    EXPECT_EQ(velor_read_eq_statistics(fd, &none, 5, 1), VELOR_ER_RNF);
    EXPECT_EQ(velor_read_eq_statistics(fd, &none, VELOR_STAT_FREE_INDEX, 0), VELOR_ER_NORMAL);
}

TEST_F(StatisticsFile, SlotNames)
{
    EXPECT_STREQ(velor_counter_slot_name('G', shift_slot::memory), "memory");
    EXPECT_STREQ(velor_counter_slot_name('I', shift_slot::chg_win_time), "chg_win_time");
    EXPECT_EQ(velor_counter_slot_name('B', 13), nullptr);
    EXPECT_STREQ(velor_counter_slot_name('O', odb_slot::or_mreceived), "or_mreceived");
    EXPECT_EQ(velor_counter_slot_name('O', 13), nullptr);
    EXPECT_STREQ(velor_counter_slot_name('D', qsl_slot::qsl_sort_overflows), "qsl_sort_overflows");
    EXPECT_STREQ(velor_counter_slot_name('P', print_slot::prt_jobs), "prt_jobs");
    EXPECT_STREQ(velor_counter_slot_name('W', storage_slot::block_weeks), "block_weeks");
    // Having counters does not imply having names: type L carries four slots, but slot 0 has no
    // name.
    EXPECT_EQ(velor_counter_slot_name('L', 0), nullptr);
    EXPECT_EQ(velor_stat_counter_slots('H'), 0);
    EXPECT_EQ(velor_stat_counter_slots('L'), 4);
}

}  // namespace

namespace {

// The in-place reader gives each record and status of the copying one,
// damaged and cut records included; the report reads through it.
TEST_F(StatisticsFile, InPlaceReaderReadsWhatTheCopyingReaderReads)
{
    // Thirty records go through the ten types three times. Rows from -15 to 14 and growing
    // counters make every record different, so a reader that skips or repeats one is noticed.
    int fd = fresh();
    const char types[] = {'G', 'O', 'D', 'L', 'P', 'W', 'B', 'U', 'S', 'I'};
    for (int i = 0; i < 30; ++i) {
        statistics_record r = sample(types[i % 10]);
        r.terminal_row = i - 15;
        r.counters[0] = static_cast<float>(i) * 1234.5f;
        ASSERT_EQ(velor_write_statistics(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    }
    ::close(fd);
    const std::string whole = vt::read_file(path("A_stat.sys"));
    // Start of the thirtieth and last record. All damage is done there, so the readers must first
    // agree on the header and 29 good records.
    const std::size_t last = VELOR_STAT_HEADER_LEN + 29 * VELOR_STAT_RECORD_LEN;
    std::string counter = whole, row = whole, type = whole, line_end = whole;
    // The last record's first counter is 29 * 1234.5 = 35800.5, printed as "   35800.500".
    // Replacing four characters from column 3 gives "   1+.50.500", with a sign in the middle of
    // the number.
    counter.replace(last + 324 + 230 + 230 + 3, 4, "1+.5");
    // Puts a letter into the blank part of the first row number, which becomes "        x1 1".
    row.replace(last + 229 + 8, 2, "x1");
    type[last] = 'Q';
    // Replaces the newline of the record's first line with a blank while keeping the length
    // unchanged.
    line_end[last + 323] = ' ';
    // The two cut files end inside the second line (bytes 324 to 553 of the record) and inside the
    // fourth (784 to 1072).
    const std::string files[] = {whole,   whole.substr(0, last + 500), whole.substr(0, last + 1000), counter, row, type,
                                 line_end};
    for (const std::string& content : files) {
        vt::write_file(path("input"), content);
        // Each reader gets its own descriptor and thus its own position in the file.
        const int a = open_rw("input");
        const int b = open_rw("input");
        velor_stat_reader copying(a, 4000), in_place(b, 4000);
        // The two records live across the loop. Fields a type does not carry keep their value from
        // earlier records, so the comparison also shows that both readers leave the same fields
        // alone.
        statistics_record ra{}, rb{};
        status_code sa = VELOR_ER_NORMAL, sb = VELOR_ER_NORMAL;
        int records = 0;
        while (sa == VELOR_ER_NORMAL) {
            sa = copying.next(&ra);
            sb = in_place.next_in_place(&rb);
            // Because the statuses must be equal, the loop can go by the first one alone; the
            // final status, end of file or error, is compared as well.
            ASSERT_EQ(sa, sb) << "record " << records;
            if (sa == VELOR_ER_NORMAL) {
                SCOPED_TRACE(records);
                expect_same(ra, rb);
                ++records;
            }
        }
        // The header counts as a record: 1 + 30 for the undamaged file, 1 + 29 when the last
        // record is damaged or cut.
        EXPECT_EQ(records, content.size() == whole.size() && content == whole ? 31 : 30);
        ::close(a);
        ::close(b);
    }
}

}  // namespace
