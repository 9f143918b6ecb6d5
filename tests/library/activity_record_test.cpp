// The activity record: its on-disk bytes, the builders, the locked append
// from several processes at once, and the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include "support.h"
#include "velor/activity.h"
#include "velor/env.h"

namespace {

// Reads a value of type T straight from the packed bytes, in the machine's own byte order. The
// copy through memcpy is needed because an offset into a string carries no alignment promise for
// T. Nothing checks the range, so off plus the size of T must stay within the string.
template <typename T>
T at(const std::string& bytes, std::size_t off)
{
    T v;
    std::memcpy(&v, bytes.data() + off, sizeof v);
    return v;
}

// Turns a record into its disk image as a string, which the tests can slice and compare. The
// length is passed explicitly because the image is full of zero bytes, and a string built from a
// plain C string would stop at the first one.
std::string packed(const activity_record& rec)
{
    unsigned char b[VELOR_ACTIVITY_LEN];
    velor_pack_activity(rec, b);
    return std::string(reinterpret_cast<char*>(b), sizeof b);
}

// Scoped environment variable.
struct env_var {
    // Kept as a copy so that the destructor can still name the variable when the scope ends.
    std::string name;
    env_var(const char* n, const char* v) : name(n)
    {
        // A null value removes the variable for the scope, which lets a test cover the absent case
        // even when the caller's environment has it set.
        if (v)
            setenv(n, v, 1);
        else
            unsetenv(n);
    }
    // The variable is removed here, not put back to its earlier value. Two nested objects for the
    // same name would therefore leave it unset once the inner one ends.
    ~env_var() { unsetenv(name.c_str()); }
};

TEST(ActivityRecord, FieldsLieAtTheirOffsetsAndEveryOtherByteIsZero)
{
    // The braces zero the whole record, so the fields not assigned below must come out as zero
    // bytes.
    activity_record r{};
    r.activity_type = VELOR_ACT_SWITCH;
    r.fill[0] = 0x55;  // fill bytes never reach the disk
    r.uid = 1234;
    // A negative value shows that the group id survives as a signed number.
    r.gid = -7;
    std::strcpy(r.project, "P1");
    r.terminal_device = 0x8803;
    r.line_speed = 1200;
    r.connection_type = 2;
    std::strcpy(r.port_part_1, "ab");
    std::strcpy(r.port_part_2, "cd");
    r.activity_time = 1700000000;
    r.activity_counters[0] = 1.5f;
    r.activity_counters[3] = -2.0f;

    std::string b = packed(r);
    ASSERT_EQ(b.size(), 176u);
    EXPECT_EQ(b[0], 3);
    // The type takes one byte and the uid starts at 4, so bytes 1 to 3 are padding. The 0x55 put
    // into the fill above must not show up here.
    EXPECT_EQ(b.substr(1, 3), std::string(3, '\0'));
    EXPECT_EQ(at<std::int32_t>(b, 4), 1234);
    EXPECT_EQ(at<std::int32_t>(b, 8), -7);
    // The explicit length 3 keeps the terminating zero in the comparison, so the byte after the
    // text is checked as well.
    EXPECT_EQ(b.substr(12, 3), std::string("P1\0", 3));
    EXPECT_EQ(at<std::uint32_t>(b, 112), 0x8803u);
    EXPECT_EQ(at<std::int32_t>(b, 116), 1200);
    EXPECT_EQ(b[120], 2);
    EXPECT_EQ(b.substr(121, 3), std::string("ab\0", 3));
    EXPECT_EQ(b.substr(138, 3), std::string("cd\0", 3));
    EXPECT_EQ(at<std::int32_t>(b, 156), 1700000000);
    EXPECT_EQ(at<float>(b, 160), 1.5f);
    EXPECT_EQ(at<float>(b, 172), -2.0f);

    // Zero everywhere the fields above leave untouched.
    std::string set(176, 0);
    // Flags n bytes from off as belonging to a field set above. Text is marked by its letters
    // alone, so the terminators are still checked for zero. The mark at 112 spans device (4),
    // speed (4) and connection type (1), and the one at 156 spans the time and the first counter.
    auto mark = [&](std::size_t off, std::size_t n) { std::memset(set.data() + off, 1, n); };
    mark(0, 1);
    mark(4, 8);
    mark(12, 2);
    mark(112, 9);
    mark(121, 2);
    mark(138, 2);
    mark(156, 8);
    mark(172, 4);
    for (std::size_t i = 0; i < 176; ++i)
        if (!set[i]) {
            EXPECT_EQ(b[i], 0) << "byte " << i;
        }

    // Round trip: the bytes are unpacked and packed again. Comparing bytes instead of structs
    // leaves out the fill, which differs in memory without mattering on disk.
    activity_record back{};
    unsigned char raw[VELOR_ACTIVITY_LEN];
    std::memcpy(raw, b.data(), sizeof raw);
    velor_unpack_activity(raw, &back);
    EXPECT_EQ(packed(back), b);
}

TEST(ActivityRecord, TextsOfAFullRoomStayBounded)
{
    activity_record r{};
    // Fills all 100 bytes, leaving no terminator. The text helper has to stop at the size it is
    // given, or it would run on into the next field.
    std::memset(r.project, 'x', sizeof r.project);
    std::memset(r.port_part_1, 'y', sizeof r.port_part_1);
    EXPECT_EQ(velor_activity_text(r.project, sizeof r.project).size(), 100u);
    EXPECT_EQ(velor_activity_text(r.port_part_1, sizeof r.port_part_1), std::string(17, 'y'));
}

TEST(ActivityRecord, BatchJobNumber)
{
    // The number is the run of digits at the start, and a dot must appear for the id to count:
    // "4711" fails while "12ab.h" gives 12. The largest accepted case is 2147483647, the top of a
    // signed 32-bit integer.
    struct {
        const char* id;
        bool ok;
        std::int32_t n;
    } cases[] = {
        {"4711.host.example", true, 4711},  {"4711", false, 0},   {nullptr, false, 0}, {".host", false, 0},
        {"99999999999.host", false, 0},  // does not fit 32 bits
        {"2147483647.h", true, 2147483647}, {"12ab.h", true, 12}, {"ab.h", false, 0},
    };
    for (const auto& c : cases) {
        // Starts at -1, so a refused id has to store 0 itself; leaving the output alone would fail
        // the check below.
        std::int32_t n = -1;
        EXPECT_EQ(velor_batch_job_number(c.id, &n), c.ok) << (c.id ? c.id : "(null)");
        EXPECT_EQ(n, c.n) << (c.id ? c.id : "(null)");
    }
}

TEST(ActivityRecord, BatchLogin)
{
    // Stays set for all three blocks, while each block gives the request id a different form.
    env_var e("ENVIRONMENT", "BATCH");
    {
        env_var q("QSUB_REQID", "4711.batchhost");
        activity_record r;
        // Filled with a nonzero pattern so that the zero device, connection type and port text
        // below prove that the builder sets them and does not rely on a cleared record.
        std::memset(&r, 0x5a, sizeof r);
        velor_build_login_activity(&r, 100, 200, "P1", 1000);
        EXPECT_EQ(r.activity_type, 21);
        // For a batch login the speed field carries the job number, here the digits before the dot
        // in 4711.batchhost.
        EXPECT_EQ(r.line_speed, 4711);
        EXPECT_EQ(r.terminal_device, 0u);
        EXPECT_EQ(r.connection_type, 0);
        EXPECT_STREQ(r.project, "P1");
        EXPECT_EQ(r.uid, 100);
        EXPECT_EQ(r.gid, 200);
        EXPECT_EQ(r.activity_time, 1000);
        EXPECT_EQ(r.port_part_1[0], 0);
    }
    {
        // Without a dot the id yields no job number, so the field falls back to 0. The null
        // project must become an empty text.
        env_var q("QSUB_REQID", "4711");
        activity_record r;
        velor_build_login_activity(&r, 100, 200, nullptr, 1000);
        EXPECT_EQ(r.line_speed, 0);
        EXPECT_EQ(r.project[0], 0);
    }
    {
        env_var q("QSUB_REQID", nullptr);
        activity_record r;
        velor_build_login_activity(&r, 100, 200, "P1", 1000);
        // The record stays a batch login even with no request id; just the job number is lost.
        EXPECT_EQ(r.activity_type, 21);
        EXPECT_EQ(r.line_speed, 0);
    }
}

TEST(ActivityRecord, LowerCaseBatchIsATerminalLoginAndProjectIsCut)
{
    // The match on BATCH is case-sensitive, so this value gives login type 1 instead of 21.
    env_var e("ENVIRONMENT", "batch");
    std::string long_project(120, 'p');
    activity_record r;
    velor_build_login_activity(&r, 1, 2, long_project.c_str(), 3);
    EXPECT_EQ(r.activity_type, 1);
    EXPECT_EQ(r.connection_type, 1);
    // The field has room for 100 bytes, but the builder keeps 96 characters and then a terminator:
    // 120 letters go in and 96 come back.
    EXPECT_EQ(std::string(r.project), std::string(96, 'p'));
    EXPECT_EQ(r.project[96], 0);
}

// In a child whose standard input is a pseudo-terminal at 1200 baud: the
// login and switch records carry its device and speed.
int terminal_child(void*)
{
    // Each failing step returns its own number, so the child's exit status tells which one it was:
    // 10 to 13 for the setup, 20 to 24 for the record contents.
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 10;
    termios t{};
    if (tcgetattr(slave, &t) != 0) return 11;
    cfsetospeed(&t, B1200);
    cfsetispeed(&t, B1200);
    if (tcsetattr(slave, TCSANOW, &t) != 0) return 12;
    // The builders take no descriptor and look at standard input, so the slave side has to sit on
    // descriptor 0 before they run.
    if (dup2(slave, 0) < 0) return 13;
    struct stat st {};
    fstat(0, &st);
    // The child inherits the environment, and a BATCH value there would turn the login into type
    // 21 and put a job number in the speed.
    unsetenv("ENVIRONMENT");
    activity_record login, sw;
    velor_build_login_activity(&login, 1, 2, "P", 3);
    velor_build_switch_activity(&sw, 1, 2, "P", 3);
    if (login.activity_type != 1 || sw.activity_type != 3) return 20;
    if (login.line_speed != 1200 || sw.line_speed != 1200) return 21;
    if (login.connection_type != 1 || sw.connection_type != 1) return 22;
    // The second half matters because st starts zeroed: if fstat failed, a zero device in the
    // record would otherwise match.
    if (login.terminal_device != static_cast<std::uint32_t>(st.st_rdev) || login.terminal_device == 0) return 23;
    if (sw.terminal_device != login.terminal_device) return 24;
    return 0;
}

// Runs in a child because the function replaces standard input and changes the environment, which
// would otherwise leak into later tests.
TEST(ActivityRecord, TerminalLineSpeedFromStandardInput) { EXPECT_EQ(vt::in_child(terminal_child, nullptr).status, 0); }

TEST(ActivityRecord, NotATerminalGivesDefaultSpeedAndAZeroedSwitchRecord)
{
    std::int32_t conn = 0, speed = 0;
    // Both texts start non-empty, so finding them empty afterwards shows that the call cleared
    // them.
    char p1[17] = "junk", p2[18] = "junk";
    // The test's standard input is not a terminal (or not at a classic rate).
    int devnull = open("/dev/null", O_RDONLY);
    // Keeps the real standard input so that it can be put back as soon as both calls are done. The
    // check in between is an EXPECT, which does not leave the test early and skip the restore.
    int saved = dup(0);
    dup2(devnull, 0);
    EXPECT_EQ(velor_get_term_info(&conn, &speed, p1, p2), VELOR_ER_NORMAL);
    activity_record r;
    std::memset(&r, 0x5a, sizeof r);
    velor_build_switch_activity(&r, 5, 6, "P2", 7);
    dup2(saved, 0);
    close(saved);
    close(devnull);
    EXPECT_EQ(conn, 1);
    EXPECT_EQ(speed, 9600);
    EXPECT_EQ(p1[0], 0);
    EXPECT_EQ(p2[0], 0);
    EXPECT_EQ(r.line_speed, 9600);
    EXPECT_EQ(r.connection_type, 1);
    std::string b = packed(r);
    // The project starts at 12 and "P2" with its terminator ends at 14, so bytes 15 to 111 are the
    // unused rest of the field. They must be zero although the record was filled with 0x5a before
    // the build.
    EXPECT_EQ(b.substr(15, 97), std::string(97, '\0'));
    // Covers both port texts, 17 bytes from 121 and 18 from 138.
    EXPECT_EQ(b.substr(121, 35), std::string(35, '\0'));
    EXPECT_EQ(b.substr(160, 16), std::string(16, '\0'));
}

// What one writer needs. The home is borrowed, so it must outlive the child's use of it.
struct append_args {
    const vt::temp_home* home;
    int writer;
    int count;
};

int append_child(void* p)
{
    auto* a = static_cast<append_args*>(p);
    // Set before the environment is established, so that the setup works with the temporary home
    // and not the caller's.
    setenv("VELOR_HOME", a->home->path().c_str(), 1);
    if (morvg_estab_env(0) != MORVG_ER_NORMAL) return 10;
    for (int i = 0; i < a->count; ++i) {
        activity_record r{};
        r.activity_type = VELOR_ACT_SWITCH;
        r.uid = a->writer;
        r.gid = i;
        // Nearly fills the field, so a mixed or cut record would show. The longest text is
        // "W2-299-" plus 80 letters, 87 characters, which stays below the field size.
        std::snprintf(r.project, sizeof r.project, "W%d-%d-%s", a->writer, i, std::string(80, 'z').c_str());
        // Encodes writer and sequence number together: record 12 of writer 2 gets 200012. Values
        // stay distinct as long as count does not pass 100000.
        r.activity_time = a->writer * 100000 + i;
        if (velor_append_activity(&r) != VELOR_ER_NORMAL) return 11;
    }
    return 0;
}

TEST(ActivityRecord, TwoProcessesAppendingAtOnceLeaveWholeRecords)
{
    vt::temp_home home;
    const int per_writer = 300;
    mode_t old = umask(0);  // the file is its owner's alone even so
    pid_t pids[2];
    // Declared outside the loop because the children's lambdas refer to it. The index w is
    // captured by value, since it changes with each turn.
    append_args args[2] = {{&home, 1, per_writer}, {&home, 2, per_writer}};
    for (int w = 0; w < 2; ++w) {
        pids[w] = vt::start_child([&args, w] { return append_child(&args[w]); });
        ASSERT_GE(pids[w], 0);
    }
    // Both writers must have ended before the file is read, or the size and order checks would see
    // a half-filled file.
    for (pid_t p : pids) EXPECT_EQ(vt::wait_child(p), 0) << "writer " << p;
    umask(old);

    std::string path = home.data() + "/A_activity.sys";
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string all = vt::read_file(path);
    ASSERT_EQ(all.size(), 2u * per_writer * 176);
    // The next expected sequence number for each writer, indexed by uid; entry 0 is unused.
    int next[3] = {0, 0, 0};
    for (std::size_t off = 0; off < all.size(); off += 176) {
        activity_record r;
        unsigned char raw[VELOR_ACTIVITY_LEN];
        std::memcpy(raw, all.data() + off, sizeof raw);
        velor_unpack_activity(raw, &r);
        // Has to be an ASSERT: the uid indexes next on the following line, and a garbled one would
        // reach outside the array.
        ASSERT_TRUE(r.uid == 1 || r.uid == 2) << "offset " << off;
        int i = next[r.uid]++;
        // The two writers may interleave freely, but the records of one writer must appear in the
        // order it appended them.
        EXPECT_EQ(r.gid, i);
        char want[100];
        std::snprintf(want, sizeof want, "W%d-%d-%s", r.uid, i, std::string(80, 'z').c_str());
        EXPECT_STREQ(r.project, want);
        EXPECT_EQ(r.activity_time, r.uid * 100000 + i);
    }
    EXPECT_EQ(next[1], per_writer);
    EXPECT_EQ(next[2], per_writer);
}

// A minimal login record that is told apart by its uid alone.
activity_record numbered(std::int32_t uid)
{
    activity_record r{};
    r.activity_type = VELOR_ACT_LOGIN;
    r.uid = uid;
    return r;
}

// Reads the file from offset start to its end: the uids of the records
// handed out, then "!" and the status that ended the reading.
std::string read_all(const std::string& path, off_t start)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "open failed";
    // A start that is not a multiple of 176 puts the reader off a record boundary on purpose.
    lseek(fd, start, SEEK_SET);
    std::string seen;
    for (;;) {
        activity_record r{};
        const status_code st = velor_read_n_activity(fd, &r);
        if (st != VELOR_ER_NORMAL) {
            seen += st == VELOR_ER_EOF       ? "!eof"
                    : st == VELOR_ER_TORNREC ? "!torn"
                    : st == VELOR_ER_READERR ? "!readerr"
                                             : "!other";
            break;
        }
        seen += std::to_string(r.uid) + " ";
    }
    close(fd);
    return seen;
}

TEST(ActivityRecord, ReaderNeverHandsOutRecordsOutOfStep)
{
    // In the damaged cases no uid comes before "!torn", so the damage is noticed before any record
    // is handed out. A fragment of 100 bytes followed by a whole record makes 276 bytes, one
    // record length plus 100, which is why record 2 is the one reported. Starting at 10 lies
    // inside record 1, hence its number.
    const std::string one = packed(numbered(1)), two = packed(numbered(2));
    struct {
        const char* what;
        std::string bytes;
        off_t start;
        std::string seen;
        const char* message;  // on standard error, or null for none
    } cases[] = {
        {"whole records", one + two, 0, "1 2 !eof", nullptr},
        {"empty file", "", 0, "!eof", nullptr},
        {"fragment at the end", one + two.substr(0, 100), 0, "!torn", "record 2 is not whole"},
        {"fragment in the middle", one.substr(0, 100) + two, 0, "!torn", "record 2 is not whole"},
        {"read from off a record boundary", one + two, 10, "!torn", "record 1 is not whole"},
    };
    for (const auto& c : cases) {
        vt::temp_home home;
        const std::string path = home.data() + "/A_activity.sys";
        vt::write_file(path, c.bytes);
        const vt::run_result res = vt::in_child([&] { return read_all(path, c.start) == c.seen ? 0 : 1; });
        // The second read_all sits in the failure message, so it runs just when the check fails.
        EXPECT_EQ(res.status, 0) << c.what << ": " << read_all(path, c.start) << res.err;
        if (c.message) {
            EXPECT_NE(res.err.find("File A_activity.sys is damaged: " + std::string(c.message)), std::string::npos)
                << c.what << ": " << res.err;
            // One newline means one message line, so the damage report is not followed by a second
            // line about a system error.
            EXPECT_EQ(std::count(res.err.begin(), res.err.end(), '\n'), 1) << "no system-error line: " << res.err;
        } else {
            EXPECT_EQ(res.err, "") << c.what;
        }
    }

    // Input that cannot be sized: a record cut short is still refused.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string bytes = one + two.substr(0, 100);
    // The 276 bytes fit in the pipe's buffer, so the write does not wait for a reader.
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Without closing the write end the reader would wait for more bytes instead of meeting the
    // end of input in the second record.
    close(fds[1]);
    const vt::run_result res = vt::in_child([&] {
        activity_record r{};
        if (velor_read_n_activity(fds[0], &r) != VELOR_ER_NORMAL || r.uid != 1) return 1;
        // The whole first record is handed out, and the 100 bytes after it end in a read error,
        // not the torn status used for regular files.
        return velor_read_n_activity(fds[0], &r) == VELOR_ER_READERR ? 0 : 2;
    });
    close(fds[0]);
    EXPECT_EQ(res.status, 0) << res.err;
}

// The append leaves the file as it was, or with the whole new record.
TEST(ActivityRecord, AppendIsWholeOrNothing)
{
    const std::string one = packed(numbered(1));
    // A limit of 276 lets 100 bytes of the new record through before the write stops, so those
    // bytes have to be taken away again. A limit of 176 lets none through. The torn file is
    // refused before it grows.
    struct {
        const char* what;
        std::string before;
        rlim_t limit;  // file-size limit of the writer, 0 for none
        status_code want;
    } cases[] = {
        {"whole file", one, 0, VELOR_ER_NORMAL},
        {"torn file", one + one.substr(0, 100), 0, VELOR_ER_TORNREC},
        {"size limit inside the record", one, 176 + 100, VELOR_ER_WRITEERR},
        {"size limit at the old end", one, 176, VELOR_ER_WRITEERR},
    };
    for (const auto& c : cases) {
        vt::temp_home home;
        const std::string path = home.data() + "/A_activity.sys";
        vt::write_file(path, c.before);
        // The child keeps the file-size limit and the ignored signal away from the test process,
        // which could not raise a lowered hard limit without privilege.
        const vt::run_result res = vt::in_child([&] {
            if (c.limit) {
                // What a caller's limit does to a writer that cannot lift it.
                signal(SIGXFSZ, SIG_IGN);
                const rlimit lim{c.limit, c.limit};
                if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 90;
            }
            // Opened without O_APPEND, so the position is 0. The writer has to find the end
            // itself, or it would overwrite record 1.
            const int fd = open(path.c_str(), O_WRONLY);
            if (fd < 0) return 91;
            const activity_record r = numbered(2);
            const status_code st = velor_write_activity(fd, &r);
            close(fd);
            return st == c.want ? 0 : 1;
        });
        EXPECT_EQ(res.status, 0) << c.what << ": " << res.err;
        const std::string after = vt::read_file(path);
        if (c.want == VELOR_ER_NORMAL)
            EXPECT_EQ(after, c.before + packed(numbered(2))) << c.what;
        else
            EXPECT_EQ(after, c.before) << c.what << ": byte-identical to before";
    }
}

}  // namespace
