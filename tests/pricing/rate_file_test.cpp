// The rate file: golden bytes of a new file, the writer's refusals and cut
// back appends, the reader's skip rules, the look-ups by name and key.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../library/data_dir_fixture.h"
#include "fixtures.h"
#include "support.h"
#include "velor/datafile.h"
#include "velor/rates.h"

namespace {

using data_dir::put;

// The text must not be longer than width: the unsigned subtraction would wrap and the std::string
// constructor would throw.
std::string pad(const std::string& s, std::size_t width) { return s + std::string(width - s.size(), ' '); }

// A key line built column by column: version, deleted flag, type, name,
// four 12-wide keys, newline.
std::string key_line(char type, const std::string& name, int k1 = 0, int k2 = 0, int k3 = 0, int k4 = 0,
                     int deleted = 0)
{
    char keys[64];
    std::snprintf(keys, sizeof keys, "%12d%12d%12d%12d", k1, k2, k3, k4);
    char head[8];
    // The head is 5 characters: 04, the two-digit flag and the type. With the 32 of the name the
    // keys start at column 37, and the whole line is 5 + 32 + 48 + 1 = 86 bytes, the number the
    // damage cases further down cut at.
    std::snprintf(head, sizeof head, "04%02d%c", deleted, type);
    return head + pad(name, 32) + keys + "\n";
}

// A value line: the given 20-character fields, blanks up to 480, newline.
std::string value_line(const std::vector<std::string>& fields)
{
    // At most 24 fields fit, since 24 * 20 = 480. With fewer the rest stays blank: one field is
    // followed by 460 blanks.
    std::string v;
    for (const auto& f : fields) v += f;
    return pad(v, 480) + "\n";
}

const std::string E0 = "        0.000000e+00";

// Right-aligns a number in its 20 columns: the 12 characters of 6.000000e-01 get 8 blanks in
// front.
std::string e(const char* mantissa_exp) { return pad("", 20 - std::strlen(mantissa_exp)) + mantissa_exp; }

std::vector<std::string> process_values()
{
    // These are slots 0 to 10. The loop fills 11 to 20 with zero, 1.5 lands in slot 21, and two
    // more zeros close the row at 24 fields, a full line.
    std::vector<std::string> f = {e("6.000000e-01"), e("2.000000e-01"), e("1.000000e+00"), e("1.000000e+00"),
                                  e("1.000000e+00"), e("1.000000e+00"), e("2.000000e+00"), e("2.000000e+00"),
                                  e("2.000000e-01"), e("1.000000e+00"), e("5.000000e-01")};
    while (f.size() < 21) f.push_back(E0);
    f.push_back(e("1.500000e+00"));
    f.push_back(E0);
    f.push_back(E0);
    return f;
}

// A record whose rates are 1/8, 2/8, ... slot by slot, so that a value read
// back in the wrong slot shows.
rate_record make(char type, const std::string& name, int k1 = 0, int k2 = 0, int k3 = 0, int k4 = 0)
{
    // Eighths are exact in a float and need few decimals, so they survive the way through the text
    // form and can be compared for equality afterwards.
    std::vector<float> eighths;
    for (int k = 0; k < RATE_VALUE_SLOTS; ++k) eighths.push_back(static_cast<float>(k + 1) / 8.0f);
    return vt::rate_row(name, type, k1, k2, k3, k4, eighths);
}

// append() and rewind() work on the shared fd, so open_new() has to come before them. Library
// calls that take no descriptor reach the same file through the data directory.
class RateFile : public data_dir::data_dir_test {
protected:
    void SetUp() override
    {
        data_dir_test::SetUp();
        path = file("A_tariff.sys");
    }
    void TearDown() override
    {
        // -1 means that nothing is open. A test that closes fd itself sets it back to -1, or the
        // number would be closed twice.
        if (fd >= 0) ::close(fd);
    }
    void open_new()
    {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
    }
    void append(const rate_record& r) { ASSERT_EQ(velor_write_rates(fd, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL); }
    void rewind() { ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0); }

    std::string path;
    int fd = -1;
};

TEST_F(RateFile, NewFileHoldsTheEightDefaultRecords)
{
    ASSERT_EQ(velor_create_rates(), VELOR_ER_NORMAL);

    // Four values and twenty times 0.2 make a full row of 24. The oracle row below has 13 fields,
    // 260 characters, so 220 blanks follow it.
    std::vector<std::string> qsl = {e("1.000000e+00"), e("1.000000e+00"), e("2.000000e+00"), e("2.000000e+00")};
    while (qsl.size() < 24) qsl.push_back(e("2.000000e-01"));
    std::vector<std::string> oracle = {e("1.000000e+00"),
                                       e("2.000000e+00"),
                                       e("1.000000e+00"),
                                       e("2.000000e-01"),
                                       e("2.000000e-01"),
                                       e("1.000000e+00"),
                                       e("2.000000e-01"),
                                       e("2.000000e-01"),
                                       e("2.000000e-01"),
                                       E0,
                                       E0,
                                       E0,
                                       E0};
    const std::string expected =
        key_line('B', "DEFAULT_RATES") + value_line(process_values()) + key_line('G', "DEFAULT_RATES") +
        value_line(process_values()) + key_line('I', "DEFAULT_RATES") + value_line(process_values()) +
        key_line('P', "DEFAULT_RATES") + value_line({e("8.000000e-01"), E0}) + key_line('S', "DEFAULT_RATES") +
        value_line(std::vector<std::string>(24, E0)) + key_line('W', "DEFAULT_RATES") +
        value_line({"        1.250000e-02"}) + key_line('O', "DEFAULT_RATES") + value_line(oracle) +
        key_line('D', "DEFAULT_RATES") + value_line(qsl);
    const std::string bytes = vt::read_file(path);
    // Eight records of 86 + 481 = 567 bytes. A wrong size stops the test here, before the long
    // strings are compared.
    ASSERT_EQ(bytes.size(), 4536u);
    EXPECT_EQ(bytes, expected);
    // The key of a base record: eleven blanks and 0, four times.
    EXPECT_EQ(bytes.substr(37, 49), "           0           0           0           0\n");

    // The new file opens with its version checked, and is not made twice.
    int checked = -1;
    ASSERT_EQ(velor_open_fd(&checked, O_RDONLY, 0, nullptr, VELOR_FID_TARIFF), VELOR_ER_NORMAL);
    ::close(checked);
    testing::internal::CaptureStderr();
    // The second call has to fail and leave the first file as it was; the message must name both
    // the file and the routine.
    EXPECT_EQ(velor_create_rates(), VELOR_ER_CREATE);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("A_tariff.sys"), std::string::npos);
    EXPECT_NE(err.find("VELOR_CREATE_RATES: "), std::string::npos);
    EXPECT_EQ(vt::read_file(path), expected);
}

TEST_F(RateFile, EveryTypeReadsBackWhatWasWritten)
{
    open_new();
    // 32 characters fill the name column, so no blank separates the name from the keys and the
    // reader has to split the line by column.
    const std::string name32(32, 'n');
    const rate_record written[] = {
        make('B', "T", 3, 0, 2, 0), make('G', "T", 0, 0, 1, 0),    make('I', "T", 0, 0, 1, 4),
        make('S', "T", 0, 7, 1, 0), make('P', name32, 5, 0, 0, 0), make('W', "T"),
        make('O', "T", 2, 0, 1, 0), make('D', "T", 2, 0, 1, 0),
    };
    for (const auto& r : written) append(r);
    EXPECT_EQ(vt::read_file(path).size(), 8 * RATE_RECORD_LENGTH);
    // Record 4 is the P record. Its name starts at 4 * 567 + 5 = 2273, behind the head, and 44
    // characters cover the name and the 12-wide first key.
    EXPECT_EQ(vt::read_file(path).substr(4 * RATE_RECORD_LENGTH + 5, 44), name32 + "           5");

    rewind();
    for (const auto& w : written) {
        SCOPED_TRACE(std::string(1, w.type));
        rate_record r;
        std::memset(&r, 0x7f, sizeof r);  // unused slots must keep this
        ASSERT_EQ(velor_read_rates(fd, &r), VELOR_ER_NORMAL);
        EXPECT_EQ(r.version, RATE_VERSION);
        EXPECT_EQ(r.deleted, 0);
        EXPECT_STREQ(r.name, w.name);
        EXPECT_EQ(r.type, w.type);
        EXPECT_EQ(r.key1, w.key1);
        EXPECT_EQ(r.key2, w.key2);
        EXPECT_EQ(r.key3, w.key3);
        EXPECT_EQ(r.key4, w.key4);
        const int n = velor_rate_columns(w.type);
        // Slots below n must hold the written rates. From n on the raw bytes are compared, which
        // shows that the reader stored nothing there, whatever the pattern would mean as a float.
        for (int k = 0; k < RATE_VALUE_SLOTS; ++k) {
            if (k < n)
                EXPECT_EQ(r.rates[k], w.rates[k]) << k;
            else
                EXPECT_EQ(std::memcmp(&r.rates[k], "\x7f\x7f\x7f\x7f", 4), 0) << k;
        }
    }
    rate_record r{};
    EXPECT_EQ(velor_read_rates(fd, &r), VELOR_ER_EOF);
}

TEST_F(RateFile, WriterRefusesBadTypesAndNames)
{
    open_new();
    // A good record goes in first, so that a refusal that cut or overwrote the file would show.
    append(make('W', "KEEP"));
    const std::string before = vt::read_file(path);
    struct refusal {
        rate_record rec;
        status_code status;
    } cases[] = {
        {make('X', "T"), VELOR_ER_INVRECTYPE},        {make('\0', "T"), VELOR_ER_INVRECTYPE},
        {make('B', "TWO WORDS"), VELOR_ER_STRINGERR}, {make('B', "WILD*"), VELOR_ER_STRINGERR},
        {make('B', "WILD%"), VELOR_ER_STRINGERR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velor_write_rates(fd, &c.rec, VELOR_MODE_APPEND), c.status);
        EXPECT_EQ(vt::read_file(path), before);
    }
    // The lock is free again: another process can take it at once.
    const int child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int other = ::open(path.c_str(), O_RDWR);
        struct flock lk {};
        // l_start and l_len stay zero, which means the whole file however long it is. F_SETLK
        // fails at once where F_SETLKW would wait.
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        // _exit skips the exit handlers and does not flush the output buffers copied from the
        // parent.
        _exit(other >= 0 && ::fcntl(other, F_SETLK, &lk) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// An append that can only be written in part (the file-size limit stops it
// in the middle of the record) leaves the file as long as it was.
int append_past_size_limit(void* arg)
{
    const std::string& path = *static_cast<const std::string*>(arg);
    // By default SIGXFSZ ends the process. With it ignored, the write beyond the limit comes back
    // short or with an error, and the writer gets to clean up.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit is 567 + 100 = 667 bytes: the first record fits whole and the second for 100 bytes
    // only. It holds for the whole process, which is why this function runs in a child.
    struct rlimit lim {
        RATE_RECORD_LENGTH + 100, RATE_RECORD_LENGTH + 100
    };
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 10;
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return 11;
    const rate_record r = make('B', "CUT");
    // 10 and 11 stand for a failed set-up, 12 for any status other than the expected write error.
    return velor_write_rates(fd, &r, VELOR_MODE_APPEND) == VELOR_ER_WRITEERR ? 0 : 12;
}

TEST_F(RateFile, FailedAppendLeavesTheLengthUnchanged)
{
    open_new();
    append(make('W', "FIRST"));
    const std::string before = vt::read_file(path);
    vt::run_result res = vt::in_child(append_past_size_limit, &path);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(vt::read_file(path), before);

    // A closed descriptor: nothing is written either.
    const int closed = ::dup(fd);
    ::close(closed);
    // dup and close leave a number that was valid a moment ago and now refers to nothing, while fd
    // itself stays open.
    const rate_record r = make('B', "NONE");
    EXPECT_NE(velor_write_rates(closed, &r, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    EXPECT_EQ(vt::read_file(path), before);
}

TEST_F(RateFile, RewriteReplacesTheRecordJustRead)
{
    open_new();
    append(make('B', "A"));
    append(make('G', "A"));
    rewind();
    rate_record r{};
    ASSERT_EQ(velor_read_rates(fd, &r), VELOR_ER_NORMAL);
    r.deleted = 1;
    // No seek comes between the read and this call: what it replaces is the record just read, not
    // the one that would be read next.
    ASSERT_EQ(velor_rewrite_rates(fd, &r), VELOR_ER_NORMAL);
    const std::string bytes = vt::read_file(path);
    EXPECT_EQ(bytes.size(), 2 * RATE_RECORD_LENGTH);
    // Version 04, deleted flag 01, type B. The unchanged size and the 0400G at offset 567 show
    // that nothing was appended or spilt into the second record.
    EXPECT_EQ(bytes.substr(0, 5), "0401B");
    EXPECT_EQ(bytes.substr(RATE_RECORD_LENGTH, 5), "0400G");
    // The deleted first record is skipped.
    rewind();
    ASSERT_EQ(velor_read_rates(fd, &r), VELOR_ER_NORMAL);
    EXPECT_EQ(r.type, 'G');
}

TEST_F(RateFile, ReaderSkipsDeletedRecordsAndStopsAtDamage)
{
    const std::string live = key_line('W', "T") + value_line({e("1.000000e+00")});
    const std::string deleted = key_line('W', "T", 0, 0, 0, 0, 1) + value_line({e("1.000000e+00")});
    // A deleted record is still checked: its bad type or rate is reported although a live record
    // follows. An empty file is a plain end, a record begun and not finished is a read error.
    // Column 40 lies in the first key, 50 in the second, 86 is the end of the key line and 300 is
    // inside the value line.
    struct reader_case {
        const char* what;
        std::string bytes;
        status_code first;
    } cases[] = {
        {"all deleted", deleted + deleted, VELOR_ER_EOF},
        {"empty", "", VELOR_ER_EOF},
        {"deleted bad type", key_line('X', "T", 0, 0, 0, 0, 1) + value_line({E0}) + live, VELOR_ER_INVRECTYPE},
        {"deleted bad rate", deleted.substr(0, 86) + value_line({pad("garbage", 20)}) + live, VELOR_ER_SCANFERR},
        {"bad key", live.substr(0, 40) + "x" + live.substr(41), VELOR_ER_SCANFERR},
        {"key line cut short", live.substr(0, 50), VELOR_ER_READERR},
        {"value line missing", live.substr(0, 86), VELOR_ER_READERR},
        {"value line cut short", live.substr(0, 300), VELOR_ER_READERR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vt::write_file(path, c.bytes);
        fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        rate_record r{};
        EXPECT_EQ(velor_read_rates(fd, &r), c.first);
        ::close(fd);
        fd = -1;
    }

    // A name with a blank in the file is read up to the blank.
    vt::write_file(path, key_line('W', "AB CD") + value_line({E0}));
    fd = ::open(path.c_str(), O_RDONLY);
    rate_record r{};
    ASSERT_EQ(velor_read_rates(fd, &r), VELOR_ER_NORMAL);
    EXPECT_STREQ(r.name, "AB");
}

TEST_F(RateFile, LookUpsByNameAndKey)
{
    open_new();
    rate_record gone = make('B', "T1");
    gone.deleted = 1;
    append(gone);
    append(make('I', "T1", 0, 0, 1, 0));
    append(make('I', "T1", 0, 0, 1, 3));
    append(make('W', "t1"));
    rate_record k{};
    put(k.name, "T1");
    // k is both question and answer: the name goes in, and the record found comes back in its
    // place.
    ASSERT_EQ(velor_read_eq_rates(fd, &k, RATE_MATCH_NAME), VELOR_ER_NORMAL);
    EXPECT_EQ(k.type, 'I');  // the first live one, whatever its type
    EXPECT_EQ(k.key4, 0);

    k = make('I', "T1", 0, 0, 1, 3);
    ASSERT_EQ(velor_read_eq_rates(fd, &k, RATE_MATCH_KEY), VELOR_ER_NORMAL);
    EXPECT_EQ(k.key4, 3);
    // The match is record 2, so the descriptor is left just behind it, at 3 * 567 = 1701.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(3 * RATE_RECORD_LENGTH));

    k = make('B', "T1");  // only deleted
    EXPECT_EQ(velor_read_eq_rates(fd, &k, RATE_MATCH_KEY), VELOR_ER_RNF);
    put(k.name, "t1x");
    // t1x begins like the existing t1 but is not found: the whole name has to match.
    EXPECT_EQ(velor_read_eq_rates(fd, &k, RATE_MATCH_NAME), VELOR_ER_RNF);
    put(k.name, "T1");
    // 3 is neither of the two match modes used above and finds nothing, although live T1 records
    // exist.
    EXPECT_EQ(velor_read_eq_rates(fd, &k, 3), VELOR_ER_RNF);

    // The same through the file opened for the call.
    put(k.name, "t1");
    ASSERT_EQ(velor_get_rate(&k, RATE_MATCH_NAME), VELOR_ER_NORMAL);
    // Case counts: t1 gives the W record and not one of T1.
    EXPECT_EQ(k.type, 'W');
    put(k.name, "none");
    EXPECT_EQ(velor_get_rate(&k, RATE_MATCH_NAME), VELOR_ER_RNF);
    ::unlink(path.c_str());
    testing::internal::CaptureStderr();
    // The file is still open through fd, but its name is gone, and this call has to open it by
    // name. The message is captured and not checked.
    EXPECT_EQ(velor_get_rate(&k, RATE_MATCH_NAME), VELOR_ER_OPENERR);
    testing::internal::GetCapturedStderr();
}

}  // namespace
