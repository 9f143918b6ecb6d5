// The buffered statistics reader and writer against the per-record ones:
// the same bytes written, the same records and statuses read, also across
// block boundaries and for a file that ends in a record cut short.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "../library/data_dir_fixture.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/statistics.h"
#include "velor/statistics_stream.h"

namespace {

using data_dir::put;

std::vector<statistics_record> sample_records()
{
    std::vector<statistics_record> out;
    statistics_record h{};
    h.version = VELOR_STAT_VERSION;
    h.type = 'H';
    put(h.period_start, "20260310000000");
    put(h.period_end, "20260310235959");
    out.push_back(h);
    const char types[] = {'G', 'O', 'D', 'L', 'P', 'W', 'B', 'U'};
    for (int i = 0; i < 40; ++i) {
        statistics_record r{};
        r.version = VELOR_STAT_VERSION;
        r.type = types[i % 8];
        r.deleted = i % 11 == 0 ? 1 : 0;
        put(r.node, "node" + std::to_string(i % 3));
        put(r.user, "user" + std::to_string(i));
        put(r.project, i % 5 == 0 ? "" : "project_" + std::to_string(i));
        put(r.full_name, "Full Name " + std::to_string(i));
        put(r.user_grp3, "grp");
        put(r.proj_cost_center, "cc 12");
        put(r.storage_group, "sg");
        r.uid = static_cast<std::uint32_t>(i * 997);
        r.gid = static_cast<std::uint32_t>(i * 13);
        r.shift_row = i % 4;
        r.terminal_row = -i;
        for (int k = 0; k < VELOR_COUNTER_SLOTS; ++k)
            r.counters[k] = static_cast<float>((k + 1) * i) * (k % 3 == 0 ? 1.0e7f : 0.37f);
        out.push_back(r);
    }
    out[7].uid = 123456;  // clamped to its column, with a message
    return out;
}

struct read_result {
    std::vector<status_code> statuses;
    std::string rewritten;  // the records read, written again per record
};

int open_file(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags, 0600);
    EXPECT_GE(fd, 0) << path;
    return fd;
}

// Reads path to its end or first failure, per record or buffered (block
// bytes; through next_bytes when copier is set), and writes what it read
// through the per-record writer to out.
read_result read_all(const std::string& path, std::size_t block, const std::string& out, bool copier = false)
{
    read_result res;
    const int in = open_file(path, O_RDONLY);
    const int w = open_file(out, O_RDWR | O_CREAT | O_TRUNC);
    velor_stat_reader reader(in, block);
    statistics_record rec{};
    for (;;) {
        errno = EBADF;
        std::string_view bytes;
        bool as_written = false;
        const status_code s = block == 0 ? velor_read_statistics(in, &rec)
                              : copier   ? reader.next_bytes(&rec, &bytes, &as_written)
                                         : reader.next(&rec);
        if (s == VELOR_ER_NORMAL && copier && as_written) {
            // Only line 1 was parsed: the rest is read from the bytes handed on.
            const velor_columns::layout* lines[4] = {};
            const int count = velor_stat_layouts(rec.type, lines);
            std::size_t at = 0;
            for (int i = 0; i < count; at += lines[i]->length, ++i)
                EXPECT_EQ(velor_columns::parse_line(&rec, *lines[i], bytes.substr(at, lines[i]->length)),
                          VELOR_ER_NORMAL);
        }
        res.statuses.push_back(s);
        if (s != VELOR_ER_NORMAL) {
            // A damaged or cut record says so with errno 0.
            if (s == VELOR_ER_READERR) {
                EXPECT_EQ(errno, 0);
            }
            break;
        }
        EXPECT_EQ(velor_write_statistics(w, &rec, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    }
    ::close(in);
    ::close(w);
    res.rewritten = vt::read_file(out);
    return res;
}

class StatStream : public ::testing::Test {
protected:
    vt::temp_home home;
    std::string path(const char* name) { return home.data() + "/" + name; }
};

TEST_F(StatStream, WriterGivesTheBytesOfThePerRecordWriter)
{
    const auto records = sample_records();
    const int a = open_file(path("per_record"), O_RDWR | O_CREAT | O_TRUNC);
    for (const auto& r : records) ASSERT_EQ(velor_write_statistics(a, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ::close(a);
    // Blocks smaller than a record, of a few records, and larger than the file.
    for (std::size_t block : {std::size_t{1}, std::size_t{3000}, std::size_t{1} << 20}) {
        const int b = open_file(path("buffered"), O_RDWR | O_CREAT | O_TRUNC);
        velor_stat_writer writer(b, block);
        for (const auto& r : records) ASSERT_EQ(writer.put(r), VELOR_ER_NORMAL);
        ASSERT_EQ(writer.close(), VELOR_ER_NORMAL);
        ::close(b);
        EXPECT_EQ(vt::read_file(path("buffered")), vt::read_file(path("per_record"))) << "block " << block;
    }
    statistics_record bad{};
    bad.type = 'Q';
    const int c = open_file(path("bad"), O_RDWR | O_CREAT | O_TRUNC);
    velor_stat_writer writer(c);
    EXPECT_EQ(writer.put(bad), VELOR_ER_INVJOBTYPE);
    EXPECT_EQ(writer.close(), VELOR_ER_NORMAL);
    ::close(c);
}

TEST_F(StatStream, ReaderAgreesWithThePerRecordReader)
{
    const auto records = sample_records();
    const int a = open_file(path("whole"), O_RDWR | O_CREAT | O_TRUNC);
    for (const auto& r : records) ASSERT_EQ(velor_write_statistics(a, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ::close(a);
    const std::string whole = vt::read_file(path("whole"));
    // A record's bytes from its first line (the header is 324 bytes long).
    const std::size_t last = VELOR_STAT_HEADER_LEN + 39 * VELOR_STAT_RECORD_LEN;
    std::string damaged_value = whole;
    damaged_value.replace(last + 324 + 230 + 230 + 5, 3, "x.y");
    std::string damaged_id = whole;
    damaged_id.replace(last + 324 + 1, 2, "ab");
    std::string bad_type = whole;
    bad_type[last] = 'Q';

    struct file_case {
        const char* name;
        std::string content;
        status_code end;
    };
    const file_case cases[] = {
        {"whole file", whole, VELOR_ER_EOF},
        {"empty file", "", VELOR_ER_EOF},
        {"cut in a first line", whole.substr(0, last + 100), VELOR_ER_READERR},
        {"cut after the first line", whole.substr(0, last + 324), VELOR_ER_READERR},
        {"cut in the value line", whole.substr(0, last + VELOR_STAT_RECORD_LEN - 1), VELOR_ER_READERR},
        {"header cut short", whole.substr(0, 200), VELOR_ER_READERR},
        {"damaged value", damaged_value, VELOR_ER_READERR},
        {"damaged id", damaged_id, VELOR_ER_READERR},
        {"unknown type", bad_type, VELOR_ER_INVJOBTYPE},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        vt::write_file(path("input"), c.content);
        const read_result want = read_all(path("input"), 0, path("want"));
        ASSERT_FALSE(want.statuses.empty());
        EXPECT_EQ(want.statuses.back(), c.end);
        for (std::size_t block : {std::size_t{1}, std::size_t{2500}, std::size_t{1} << 20}) {
            for (const bool copier : {false, true}) {
                const read_result got = read_all(path("input"), block, path("got"), copier);
                EXPECT_EQ(got.statuses, want.statuses) << "block " << block << " copier " << copier;
                EXPECT_EQ(got.rewritten, want.rewritten) << "block " << block << " copier " << copier;
            }
        }
    }
    // What was read back whole is what was written.
    EXPECT_EQ(read_all(path("whole"), 4096, path("again")).rewritten, whole);
}

}  // namespace

namespace {

// The copier's road: records as the writer lays them out come back as their
// own bytes, with the status and line 1 of the per-record reader; any other
// record is read whole, as next() reads it.
TEST_F(StatStream, BytesOfRecordsAsWrittenAreHandedOn)
{
    const auto records = sample_records();
    const int a = open_file(path("whole"), O_RDWR | O_CREAT | O_TRUNC);
    for (const auto& r : records) ASSERT_EQ(velor_write_statistics(a, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ::close(a);
    const std::string whole = vt::read_file(path("whole"));
    const int in = open_file(path("whole"), O_RDONLY);
    velor_stat_reader reader(in, 2500);
    std::string again;
    statistics_record rec{};
    std::string_view bytes;
    bool as_written = false;
    int handed_on = 0;
    status_code s;
    while ((s = reader.next_bytes(&rec, &bytes, &as_written)) == VELOR_ER_NORMAL) {
        again.append(bytes);
        handed_on += as_written ? 1 : 0;
    }
    ::close(in);
    EXPECT_EQ(s, VELOR_ER_EOF);
    EXPECT_EQ(again, whole);
    // Counters too wide for the fixed form are written in exponent form:
    // those records are read whole.
    EXPECT_GT(handed_on, 10);
    EXPECT_LT(handed_on, static_cast<int>(records.size()));
}

// A copier that reads the first line only when it wants its fields: the
// record passed on as its bytes leaves rec as it was, and the first line
// read from those bytes gives what the reader would have given.
TEST_F(StatStream, FirstLineIsReadWhenWanted)
{
    const auto records = sample_records();
    const int a = open_file(path("whole"), O_RDWR | O_CREAT | O_TRUNC);
    for (const auto& r : records) ASSERT_EQ(velor_write_statistics(a, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ::close(a);
    const int in = open_file(path("whole"), O_RDONLY);
    velor_stat_reader lazy(in, 2500);
    const int in2 = open_file(path("whole"), O_RDONLY);
    velor_stat_reader eager(in2, 2500);
    int handed_on = 0;
    for (;;) {
        statistics_record rec{};
        rec.type = 'Z';
        statistics_record wanted{};
        std::string_view bytes;
        std::string_view eager_bytes;
        bool as_written = false;
        bool eager_written = false;
        const status_code s = lazy.next_bytes(&rec, &bytes, &as_written, false);
        ASSERT_EQ(eager.next_bytes(&wanted, &eager_bytes, &eager_written), s);
        if (s != VELOR_ER_NORMAL) {
            EXPECT_EQ(s, VELOR_ER_EOF);
            break;
        }
        ASSERT_EQ(as_written, eager_written);
        ASSERT_EQ(bytes, eager_bytes);
        if (!as_written) continue;
        ++handed_on;
        EXPECT_EQ(rec.type, 'Z');
        statistics_record first{};
        ASSERT_EQ(velor_stat_first_line(bytes, &first), VELOR_ER_NORMAL);
        EXPECT_EQ(std::memcmp(&first, &wanted, sizeof first), 0) << first.type << ' ' << first.user;
    }
    ::close(in);
    ::close(in2);
    EXPECT_GT(handed_on, 10);

    statistics_record r{};
    EXPECT_EQ(velor_stat_first_line("", &r), VELOR_ER_INVJOBTYPE);
    EXPECT_EQ(velor_stat_first_line("Q", &r), VELOR_ER_INVJOBTYPE);
    EXPECT_EQ(velor_stat_first_line("G01", &r), VELOR_ER_READERR);
}

}  // namespace
