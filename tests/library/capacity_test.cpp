/*
 * Drives the capacity file calls on real files in the fixture's directory and compares the bytes
 * with text built by hand, so that writer and reader cannot agree on a wrong column unnoticed.
 * Input comes from record() and write_group(), and fresh() supplies a file holding just the
 * header. Offsets follow from two sizes: a header line of 117 bytes and records of 406 bytes, a
 * 117-byte line plus a 289-byte counter line. Loading fills the global cap_offset_array from the
 * descriptor, so the tests rewind before they load.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include "support.h"
#include "usage_files_fixture.h"
#include "velor/capacity.h"

namespace {

using usage_test::blank_line;
using usage_test::file_size;
using usage_test::put;
using usage_test::set_text;

// Counter k holds k + 0.5, so a value that lands in the wrong slot shows up, and the halves are
// exact in a float. Slots beyond the type's count stay zero from the initializer.
capacity_record record(const char* node, std::int64_t interval, char type)
{
    capacity_record r{};
    r.version = 3;
    r.type = type;
    r.interval = interval;
    set_text(r.node, node);
    for (int k = 0; k < velor_stat_counter_slots(type); ++k) r.counters[k] = 0.5f + static_cast<float>(k);
    return r;
}

class CapacityFile : public usage_test::data_dir_test {
protected:
    // Argument 1 lets the create replace a file that is already there, which a test calling this
    // twice relies on; argument 0 refuses one. EXPECT is used because ASSERT cannot return from a
    // function with a value.
    int fresh()
    {
        EXPECT_EQ(velor_create_capacity(1), VELOR_ER_NORMAL);
        return open_rw("A_cap.sys");
    }
    // One group of the six types for a node and interval.
    void write_group(int fd, const char* node, std::int64_t interval)
    {
        // The order matters to the offset tests: the P record comes first, so a group's offset is
        // that of its P record. A failed ASSERT leaves this helper but not the test that called
        // it.
        for (char type : {'P', 'D', 'O', 'B', 'I', 'G'}) {
            capacity_record r = record(node, interval, type);
            ASSERT_EQ(velor_write_capacity(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        }
    }
    // Bytes in one group, 2436. The second group of a file therefore starts at 117 + 2436 = 2553.
    static constexpr std::int64_t GROUP = 6 * 406;
};

TEST_F(CapacityFile, NewFileIsOneHeaderLine)
{
    ASSERT_EQ(velor_create_capacity(0), VELOR_ER_NORMAL);
    // 4 + 15 + 96 characters put the letter C at column 115 and the newline at 116, which makes
    // 117 bytes.
    std::string expected = "0300" + std::string(15, '0') + std::string(96, ' ') + "C\n";
    EXPECT_EQ(contents("A_cap.sys"), expected);
    EXPECT_EQ(expected.size(), 117u);
    EXPECT_EQ(mode_of("A_cap.sys"), 0600u);
    std::int64_t interval = -1;
    int fd = -1;
    ASSERT_EQ(velor_open_capacity(&fd, O_RDONLY, &interval), VELOR_ER_NORMAL);
    fds_.push_back(fd);
    EXPECT_EQ(interval, 0);
    // Opening has to read the header to learn the interval, yet it leaves the position at 0, so a
    // following reader meets the header first.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
}

// Runs in a child process so that the message on standard error can be examined. The expected
// refusal becomes exit status 0.
int create_again(void*) { return velor_create_capacity(0) == VELOR_ER_CREATE ? 0 : 1; }

TEST_F(CapacityFile, CreateRefusesAnExistingFile)
{
    ASSERT_EQ(velor_create_capacity(0), VELOR_ER_NORMAL);
    vt::run_result child = vt::in_child(create_again, nullptr);
    EXPECT_EQ(child.status, 0);
    EXPECT_NE(child.err.find("A_cap.sys"), std::string::npos) << child.err;
}

TEST_F(CapacityFile, OpenReadsTheIntervalLength)
{
    int fd = fresh();
    // Overwrites the header at position 0 with an interval of 3600. The group appended afterwards
    // carries 7200, which shows that opening takes the interval from the header and not from a
    // later record.
    capacity_record header = record("", 3600, 'C');
    ASSERT_EQ(velor_write_capacity(fd, &header, VELOR_MODE_IN_PLACE), VELOR_ER_NORMAL);
    write_group(fd, "X", 7200);
    int opened = -1;
    std::int64_t interval = 0;
    ASSERT_EQ(velor_open_capacity(&opened, O_RDWR, &interval), VELOR_ER_NORMAL);
    fds_.push_back(opened);
    EXPECT_EQ(interval, 3600);
    EXPECT_EQ(::lseek(opened, 0, SEEK_CUR), 0);
}

int open_old_version(void*)
{
    int fd = -1;
    std::int64_t interval = 0;
    return velor_open_capacity(&fd, O_RDONLY, &interval) == VELOR_ER_FILNOTCONV ? 0 : 1;
}

TEST_F(CapacityFile, OpenRefusesAnotherVersion)
{
    // Length and letter match a valid header; the version digits 02 are what differs, so the
    // refusal can come from nothing else.
    vt::write_file(path("A_cap.sys"), "0200" + std::string(15, '0') + std::string(96, ' ') + "C\n");
    vt::run_result child = vt::in_child(open_old_version, nullptr);
    EXPECT_EQ(child.status, 0);
    EXPECT_NE(child.err.find("A_cap.sys not converted. Version found - 2  Version expected - 3"), std::string::npos)
        << child.err;
}

TEST_F(CapacityFile, RecordsOfEachTypeAtTheirColumns)
{
    // Slots and decimals for each type. A counter takes 12 columns, so 24 slots fill 288 and the
    // newline makes 289; types with fewer slots leave blanks up to the same length.
    const struct {
        char type;
        int slots;
        int decimals;
    } cases[] = {{'G', 24, 3}, {'B', 24, 3}, {'I', 24, 3}, {'D', 24, 2}, {'O', 13, 2}, {'P', 2, 2}};
    int fd = fresh();
    off_t at = 117;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.type));
        capacity_record r = record("nodeA", 1125914400, c.type);
        ASSERT_EQ(velor_write_capacity(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
        std::string l1 = blank_line(117);
        put(l1, 0,
            "0300"
            "000001125914400");
        put(l1, 51, "nodeA");
        l1[115] = c.type;
        std::string values = blank_line(289);
        for (int k = 0; k < c.slots; ++k) {
            char v[32];
            std::snprintf(v, sizeof v, "%12.*f", c.decimals, 0.5 + k);
            put(values, 12 * static_cast<std::size_t>(k), v);
        }
        EXPECT_EQ(contents("A_cap.sys").substr(static_cast<std::size_t>(at)), l1 + values);

        ASSERT_EQ(::lseek(fd, at, SEEK_SET), at);
        // Filled with other values first, so that a field the reader forgets to set fails the
        // comparisons below.
        capacity_record back = record("junk", 1, 'G');
        ASSERT_EQ(velor_read_capacity(fd, &back), VELOR_ER_NORMAL);
        EXPECT_EQ(back.version, 3);
        EXPECT_EQ(back.deleted, 0);
        EXPECT_EQ(back.interval, 1125914400);
        EXPECT_STREQ(back.node, "nodeA");
        EXPECT_STREQ(back.reserved_name_1, "");
        EXPECT_EQ(back.type, c.type);
        for (int k = 0; k < c.slots; ++k) EXPECT_FLOAT_EQ(back.counters[k], 0.5f + static_cast<float>(k));
        at += 406;
    }
    std::string all = contents("A_cap.sys");
    EXPECT_EQ(all.substr(117 + 117, 12), "       0.500");
    // Print: two values and 264 blanks.
    EXPECT_EQ(all.substr(117 + 5 * 406 + 117 + 24), std::string(264, ' ') + "\n");
}

TEST_F(CapacityFile, ValuesAreRoundedAndTimesAreWide)
{
    int fd = fresh();
    capacity_record b = record("n", 4102444800LL, 'B');  // past 2038
    b.counters[3] = 1.23456f;
    // With three decimals this needs 14 characters, too many for 12 columns, so it is stored in
    // exponent form. That loses digits, hence the relative tolerance on reading, while the record
    // keeps its 406 bytes.
    b.counters[4] = 5.0e9f;
    ASSERT_EQ(velor_write_capacity(fd, &b, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    EXPECT_EQ(contents("A_cap.sys").substr(117 + 4, 15), "000004102444800");
    EXPECT_EQ(file_size(fd), 117 + 406);
    ASSERT_EQ(::lseek(fd, 117, SEEK_SET), 117);
    capacity_record back{};
    ASSERT_EQ(velor_read_capacity(fd, &back), VELOR_ER_NORMAL);
    EXPECT_EQ(back.interval, 4102444800LL);
    EXPECT_FLOAT_EQ(back.counters[3], 1.235f);
    EXPECT_NEAR(back.counters[4], 5.0e9, 5.0e9 * 1e-4);
}

TEST_F(CapacityFile, UnknownLettersAndCutRecords)
{
    int fd = fresh();
    capacity_record s = record("n", 100, 'S');
    EXPECT_EQ(velor_write_capacity(fd, &s, VELOR_MODE_APPEND), VELOR_ER_INVJOBTYPE);
    EXPECT_EQ(file_size(fd), 117);

    // Built by hand because the writer refuses the letter S and would leave no such record to
    // read.
    std::string line = blank_line(117);
    put(line, 0, "0300000000000000100");
    put(line, 51, "n");
    line[115] = 'S';
    vt::write_file(path("bad.sys"), line + blank_line(289));
    int bfd = open_rw("bad.sys");
    capacity_record back = record("old", 1, 'G');
    EXPECT_EQ(velor_read_capacity(bfd, &back), VELOR_ER_INVJOBTYPE);
    EXPECT_EQ(back.interval, 100);  // stored before the letter was looked at
    EXPECT_EQ(back.type, 'G');

    capacity_record g = record("n", 100, 'G');
    ASSERT_EQ(velor_write_capacity(fd, &g, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    // The complete file has 523 bytes. A length of 234 ends after the record's first line, 434
    // inside the counter line and 177 inside the first line.
    for (off_t cut : {117 + 117, 117 + 117 + 200, 117 + 60}) {
        cut_to("A_cap.sys", cut);
        ASSERT_EQ(::lseek(fd, 117, SEEK_SET), 117);
        EXPECT_EQ(velor_read_capacity(fd, &back), VELOR_ER_READERR) << cut;
    }
}

TEST_F(CapacityFile, OffsetListOfOneNode)
{
    int fd = fresh();
    for (std::int64_t interval : {100, 200, 300}) write_group(fd, "X", interval);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    ASSERT_EQ(velor_load_caplist(fd), VELOR_ER_NORMAL);
    ASSERT_EQ(cap_offset_array.size(), 1u);
    const cap_offset_head& x = cap_offset_array[0];
    EXPECT_STREQ(x.node, "X");
    // The six records of an interval collapse into one entry, which keeps the offset of the
    // group's first record: 117, 2553 and 4989.
    ASSERT_EQ(x.entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(x.entries[i].interval, 100 * static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(x.entries[i].offset, 117 + GROUP * static_cast<std::int64_t>(i));
        EXPECT_EQ(x.entries[i].zero, 0);
        EXPECT_STREQ(x.entries[i].node, "X");
    }
    // Set by hand so that the display has to print both TRUE and FALSE.
    cap_offset_array[0].entries[1].zero = 1;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    velor_display_cap_listent(cap_offset_array, out);
    std::rewind(out);
    char buf[1024] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buf, n),
              "***Capacity offset list for node = X\n"
              "    interval = 100 , offset = 117 , node = X , zero = FALSE\n"
              "    interval = 200 , offset = 2553 , node = X , zero = TRUE\n"
              "    interval = 300 , offset = 4989 , node = X , zero = FALSE\n");
}

TEST_F(CapacityFile, OffsetListOrderingRule)
{
    int fd = fresh();
    write_group(fd, "X", 200);
    write_group(fd, "X", 100);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(velor_load_caplist(fd), VELOR_ER_INCCLIST);

    // Only a header: an empty list.
    int empty = fresh();
    // The failed load before this one must leave nothing behind in the global list.
    ASSERT_EQ(velor_load_caplist(empty), VELOR_ER_NORMAL);
    EXPECT_TRUE(cap_offset_array.empty());
}

TEST_F(CapacityFile, ANodeThatComesBackKeepsWhatWasLoaded)
{
    int fd = fresh();
    write_group(fd, "X", 100);
    write_group(fd, "Y", 100);
    write_group(fd, "X", 200);
    write_group(fd, "Y", 200);
    write_group(fd, "X", 200);  // the same interval again: the first group stands
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    ASSERT_EQ(velor_load_caplist(fd), VELOR_ER_NORMAL);
    // Groups lie at 117, 2553, 4989, 7425 and 9861. X returns after Y and its entry joins the
    // existing head; the last group repeats interval 200, so 9861 appears nowhere.
    ASSERT_EQ(cap_offset_array.size(), 2u);
    const cap_offset_head* x = velor_get_cap_nodehead(cap_offset_array, "X");
    const cap_offset_head* y = velor_get_cap_nodehead(cap_offset_array, "Y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(velor_get_cap_nodehead(cap_offset_array, "Z"), nullptr);
    ASSERT_EQ(x->entries.size(), 2u);
    EXPECT_EQ(x->entries[0].interval, 100);
    EXPECT_EQ(x->entries[0].offset, 117);
    EXPECT_EQ(x->entries[1].interval, 200);
    EXPECT_EQ(x->entries[1].offset, 117 + 2 * GROUP);
    ASSERT_EQ(y->entries.size(), 2u);
    EXPECT_EQ(y->entries[0].offset, 117 + GROUP);
    EXPECT_EQ(y->entries[1].offset, 117 + 3 * GROUP);

    // A node that comes back with an earlier interval breaks the order.
    write_group(fd, "Y", 150);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(velor_load_caplist(fd), VELOR_ER_INCCLIST);
}

TEST_F(CapacityFile, ListHelpers)
{
    cap_offset_list list;
    cap_offset_head* a = velor_add_cap_nodehead(list, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(velor_add_cap_nodehead(list, "a"), a);
    EXPECT_EQ(list.size(), 1u);
    ASSERT_NE(velor_get_cap_listent(*a, 10, 500, "a"), nullptr);
    ASSERT_NE(velor_get_cap_listent(*a, 30, 700, "a"), nullptr);
    // An interval already listed returns its existing entry, and the new offset 999 is dropped in
    // favour of 500.
    cap_offset_entry* same = velor_get_cap_listent(*a, 10, 999, "a");
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->offset, 500);
    // 20 is not in the list and lies before the last interval, 30, so it is refused with null and
    // the list keeps two entries.
    EXPECT_EQ(velor_get_cap_listent(*a, 20, 600, "a"), nullptr);
    EXPECT_EQ(a->entries.size(), 2u);
}

}  // namespace
