#include "velor/activity.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/io.h"

namespace {

template <typename T>
void put(unsigned char* bytes, std::size_t offset, const T& value)
{
    std::memcpy(bytes + offset, &value, sizeof value);
}

template <typename T>
void get(const unsigned char* bytes, std::size_t offset, T* value)
{
    std::memcpy(value, bytes + offset, sizeof *value);
}

// Output speed of the line on standard input in baud, or 0 when it is not a
// terminal or its speed is not one of the classic rates.
std::int32_t output_baud()
{
    termios t{};
    if (tcgetattr(STDIN_FILENO, &t) != 0) return 0;
    switch (cfgetospeed(&t)) {
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B134: return 134;
    case B150: return 150;
    case B200: return 200;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B1800: return 1800;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    default: return 0;
    }
}

// Device number of the special file on standard input; 0 when its status
// cannot be read.
std::uint32_t stdin_device()
{
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0) return 0;
    return static_cast<std::uint32_t>(st.st_rdev);
}

void fill_terminal(activity_record* rec)
{
    rec->terminal_device = stdin_device();
    std::int32_t connection = 0, speed = 0;
    decltype(rec->port_part_1) port1 = {};
    decltype(rec->port_part_2) port2 = {};
    velor_get_term_info(&connection, &speed, port1, port2);
    rec->connection_type = static_cast<std::int8_t>(connection);
    rec->line_speed = speed;
    velor_copy_text(rec->port_part_1, port1);
    velor_copy_text(rec->port_part_2, port2);
}

void fill_common(activity_record* rec, std::int32_t uid, std::int32_t gid, const char* project, std::int32_t time)
{
    rec->uid = uid;
    rec->gid = gid;
    // A project name, NUL-filled to the end of the field's room.
    velor_copy_text(rec->project, project ? velor_field_view(project, VELOR_PROJECT_NAME_LEN) : std::string_view());
    rec->activity_time = time;
}

// The number of the first record that is not whole in a file of size bytes
// (or at that offset), 0 when it ends on a record boundary.
std::int64_t torn_record(off_t size)
{
    const off_t len = static_cast<off_t>(VELOR_ACTIVITY_LEN);
    return size % len == 0 ? 0 : static_cast<std::int64_t>(size / len) + 1;
}

// 0 when the file on fd is a whole number of records and fd stands on a
// record boundary; else the number of the record that is not whole. Input
// that cannot be sized (a pipe) is taken as it comes.
std::int64_t torn_at(int fd)
{
    auto measure = [fd](off_t* size, off_t* at) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        *size = st.st_size;
        *at = lseek(fd, 0, SEEK_CUR);
        return *at >= 0;
    };
    off_t size = 0, at = 0;
    if (!measure(&size, &at)) return 0;
    if (torn_record(size) == 0 && torn_record(at) == 0) return 0;
    {
        // An odd length may be an append still under way: measured again
        // under the reader's lock, once the writer's is gone.
        velor_read_lock lock(fd, VELOR_ACTIVITY_FILE_NAME);
        if (lock.take() == VELOR_ER_NORMAL && !measure(&size, &at)) return 0;
    }
    if (const std::int64_t torn = torn_record(at); torn != 0) return torn;
    return torn_record(size);
}

}  // namespace

void velor_pack_activity(const activity_record& rec, unsigned char (&bytes)[VELOR_ACTIVITY_LEN])
{
    std::memset(bytes, 0, sizeof bytes);
    put(bytes, VELOR_ACT_OFF_TYPE, rec.activity_type);
    put(bytes, VELOR_ACT_OFF_UID, rec.uid);
    put(bytes, VELOR_ACT_OFF_GID, rec.gid);
    std::memcpy(bytes + VELOR_ACT_OFF_PROJECT, rec.project, sizeof rec.project);
    put(bytes, VELOR_ACT_OFF_TERMINAL, rec.terminal_device);
    put(bytes, VELOR_ACT_OFF_SPEED, rec.line_speed);
    put(bytes, VELOR_ACT_OFF_CONNECTION, rec.connection_type);
    std::memcpy(bytes + VELOR_ACT_OFF_PORT1, rec.port_part_1, sizeof rec.port_part_1);
    std::memcpy(bytes + VELOR_ACT_OFF_PORT2, rec.port_part_2, sizeof rec.port_part_2);
    put(bytes, VELOR_ACT_OFF_TIME, rec.activity_time);
    for (int i = 0; i < 4; ++i) put(bytes, VELOR_ACT_OFF_COUNTERS + 4 * i, rec.activity_counters[i]);
}

void velor_unpack_activity(const unsigned char (&bytes)[VELOR_ACTIVITY_LEN], activity_record* rec)
{
    std::memset(rec, 0, sizeof *rec);
    get(bytes, VELOR_ACT_OFF_TYPE, &rec->activity_type);
    std::memcpy(rec->fill, bytes + 1, sizeof rec->fill);
    get(bytes, VELOR_ACT_OFF_UID, &rec->uid);
    get(bytes, VELOR_ACT_OFF_GID, &rec->gid);
    std::memcpy(rec->project, bytes + VELOR_ACT_OFF_PROJECT, sizeof rec->project);
    get(bytes, VELOR_ACT_OFF_TERMINAL, &rec->terminal_device);
    get(bytes, VELOR_ACT_OFF_SPEED, &rec->line_speed);
    get(bytes, VELOR_ACT_OFF_CONNECTION, &rec->connection_type);
    std::memcpy(rec->port_part_1, bytes + VELOR_ACT_OFF_PORT1, sizeof rec->port_part_1);
    std::memcpy(rec->port_part_2, bytes + VELOR_ACT_OFF_PORT2, sizeof rec->port_part_2);
    get(bytes, VELOR_ACT_OFF_TIME, &rec->activity_time);
    for (int i = 0; i < 4; ++i) get(bytes, VELOR_ACT_OFF_COUNTERS + 4 * i, &rec->activity_counters[i]);
}

status_code velor_write_activity(int fd, const activity_record* rec)
{
    unsigned char bytes[VELOR_ACTIVITY_LEN];
    velor_pack_activity(*rec, bytes);

    // The file's end is checked under the lock that the append is made
    // under (the record writer's lock inside it changes nothing), so no
    // other writer can come between the check and the write.
    velor_step_lock lock(fd, VELOR_ACTIVITY_FILE_NAME);
    if (!lock.take()) {
        return velor_report_syserr(VELOR_ER_LOCKERR, VELOR_ACTIVITY_FILE_NAME);
    }
    off_t end = 0;
    status_code st = velor_lseek(fd, 0, SEEK_END, &end, VELOR_FID_ACTIVITY);
    if (st != VELOR_ER_NORMAL) return st;
    // An append behind a torn record would itself be read out of step, and
    // so would every record after it: the damage is reported, not buried.
    if (const std::int64_t torn = torn_record(end); torn != 0) {
        velor_io::damaged_record();
        return velor_report(VELOR_ER_TORNREC, VELOR_ACTIVITY_FILE_NAME, torn);
    }
    // One write() of the whole record; a failure cuts the file back to end.
    return velor_write_locked(fd, std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes),
                              VELOR_MODE_APPEND, VELOR_ACTIVITY_FILE_NAME, true);
}

status_code velor_read_n_activity(int fd, activity_record* rec)
{
    if (const std::int64_t torn = torn_at(fd); torn != 0) {
        velor_io::damaged_record();
        return velor_report(VELOR_ER_TORNREC, VELOR_ACTIVITY_FILE_NAME, torn);
    }
    unsigned char bytes[VELOR_ACTIVITY_LEN];
    const ssize_t got = velor_io::read_exact(fd, bytes, sizeof bytes);
    if (got < 0) {
        return velor_report_syserr(VELOR_ER_READERR, VELOR_ACTIVITY_FILE_NAME);
    }
    if (got == 0) return VELOR_ER_EOF;
    if (static_cast<std::size_t>(got) < sizeof bytes) {
        // A record cut short at the end of the input is never handed out.
        velor_io::damaged_record();
        return velor_report(VELOR_ER_READERR, VELOR_ACTIVITY_FILE_NAME);
    }
    velor_unpack_activity(bytes, rec);
    return VELOR_ER_NORMAL;
}

status_code velor_get_term_info(std::int32_t* connection_type, std::int32_t* line_speed, char* port_part_1,
                                char* port_part_2)
{
    *connection_type = 1;
    *line_speed = 9600;
    port_part_1[0] = '\0';
    port_part_2[0] = '\0';
    if (std::int32_t baud = output_baud(); baud != 0) *line_speed = baud;
    return VELOR_ER_NORMAL;
}

bool velor_batch_job_number(const char* request_id, std::int32_t* number)
{
    *number = 0;
    if (!request_id) return false;
    const char* dot = std::strchr(request_id, '.');
    if (!dot || dot == request_id) return false;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(request_id, dot, value, 10);
    (void)end;  // digits up to the first other character count, as a decimal reading does
    if (ec != std::errc()) return false;
    *number = value;
    return true;
}

void velor_build_login_activity(activity_record* rec, std::int32_t uid, std::int32_t gid, const char* project,
                                std::int32_t time)
{
    std::memset(rec, 0, sizeof *rec);
    fill_common(rec, uid, gid, project, time);
    rec->activity_type = VELOR_ACT_LOGIN;
    const char* environment = std::getenv("ENVIRONMENT");
    if (environment && std::strcmp(environment, "BATCH") == 0) {
        rec->activity_type = VELOR_ACT_BATCH_LOGIN;
        std::int32_t job = 0;
        velor_batch_job_number(std::getenv("QSUB_REQID"), &job);
        rec->line_speed = job;
        return;
    }
    fill_terminal(rec);
}

void velor_build_switch_activity(activity_record* rec, std::int32_t uid, std::int32_t gid, const char* project,
                                 std::int32_t time)
{
    std::memset(rec, 0, sizeof *rec);
    fill_terminal(rec);
    fill_common(rec, uid, gid, project, time);
    rec->activity_type = VELOR_ACT_SWITCH;
    for (float& c : rec->activity_counters) c = 0.0f;
}

status_code velor_append_activity(const activity_record* rec)
{
    int fd = -1;
    status_code st =
        velor_open_fd(&fd, O_WRONLY | O_APPEND | O_CREAT, VELOR_DATA_FILE_MODE, nullptr, VELOR_FID_ACTIVITY);
    if (st != VELOR_ER_NORMAL) return st;
    st = velor_write_activity(fd, rec);
    close(fd);
    return st;
}
