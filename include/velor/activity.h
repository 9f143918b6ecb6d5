// The activity file "A_activity.sys": one fixed 176-byte binary record per
// project login and project switch, appended under the whole-file lock.
//
// Integers and floats are in the byte order of the host that writes the
// file (the converter reads it on the same host); floats are IEEE single
// precision. The layout is fixed by the offsets below, checked at compile
// time against the struct, and every record is packed and unpacked field by
// field at those offsets, so compiler padding never decides what is on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include "velor/status.h"
#include "velor/vocabulary.h"

inline constexpr std::size_t VELOR_ACTIVITY_LEN = 176;
inline constexpr const char* VELOR_ACTIVITY_FILE_NAME = "A_activity.sys";

// activity_type codes.
inline constexpr std::int8_t VELOR_ACT_LOGIN = 1;   // terminal login
inline constexpr std::int8_t VELOR_ACT_SWITCH = 3;  // project switch
inline constexpr std::int8_t VELOR_ACT_BATCH_END = 20;
inline constexpr std::int8_t VELOR_ACT_BATCH_LOGIN = 21;
inline constexpr std::int8_t VELOR_ACT_SWITCH_NOTERM = 22;  // switch that names no terminal
inline constexpr std::int8_t VELOR_ACT_BATCH_START = 23;
inline constexpr std::int8_t VELOR_ACT_X_START = 32;  // window session start
inline constexpr std::int8_t VELOR_ACT_X_END = 33;    // window session end

// Offsets of the fields in the 176-byte record.
inline constexpr std::size_t VELOR_ACT_OFF_TYPE = 0;
inline constexpr std::size_t VELOR_ACT_OFF_UID = 4;
inline constexpr std::size_t VELOR_ACT_OFF_GID = 8;
inline constexpr std::size_t VELOR_ACT_OFF_PROJECT = 12;
inline constexpr std::size_t VELOR_ACT_OFF_TERMINAL = 112;
inline constexpr std::size_t VELOR_ACT_OFF_SPEED = 116;
inline constexpr std::size_t VELOR_ACT_OFF_CONNECTION = 120;
inline constexpr std::size_t VELOR_ACT_OFF_PORT1 = 121;
inline constexpr std::size_t VELOR_ACT_OFF_PORT2 = 138;
inline constexpr std::size_t VELOR_ACT_OFF_TIME = 156;
inline constexpr std::size_t VELOR_ACT_OFF_COUNTERS = 160;

struct activity_record {
    std::int8_t activity_type;
    std::uint8_t fill[3];
    std::int32_t uid;
    std::int32_t gid;
    char project[VELOR_ACTIVITY_PROJECT_ROOM];  // a project name, NUL-filled to the end of its room
    std::uint32_t terminal_device;
    std::int32_t line_speed;  // baud, or the batch job number
    std::int8_t connection_type;
    velor_field<VELOR_PORT_PART_1_LEN> port_part_1;
    velor_field<VELOR_PORT_PART_2_LEN> port_part_2;
    std::int32_t activity_time;  // seconds since the epoch
    float activity_counters[4];
};

static_assert(sizeof(activity_record) == VELOR_ACTIVITY_LEN);
static_assert(offsetof(activity_record, activity_type) == VELOR_ACT_OFF_TYPE);
static_assert(offsetof(activity_record, uid) == VELOR_ACT_OFF_UID);
static_assert(offsetof(activity_record, gid) == VELOR_ACT_OFF_GID);
static_assert(offsetof(activity_record, project) == VELOR_ACT_OFF_PROJECT);
static_assert(offsetof(activity_record, terminal_device) == VELOR_ACT_OFF_TERMINAL);
static_assert(offsetof(activity_record, line_speed) == VELOR_ACT_OFF_SPEED);
static_assert(offsetof(activity_record, connection_type) == VELOR_ACT_OFF_CONNECTION);
static_assert(offsetof(activity_record, port_part_1) == VELOR_ACT_OFF_PORT1);
static_assert(offsetof(activity_record, port_part_2) == VELOR_ACT_OFF_PORT2);
static_assert(offsetof(activity_record, activity_time) == VELOR_ACT_OFF_TIME);
static_assert(offsetof(activity_record, activity_counters) == VELOR_ACT_OFF_COUNTERS);
static_assert(VELOR_ACT_OFF_PROJECT + sizeof(activity_record::project) == VELOR_ACT_OFF_TERMINAL);
static_assert(VELOR_ACT_OFF_PORT1 + sizeof(activity_record::port_part_1) == VELOR_ACT_OFF_PORT2);
static_assert(VELOR_ACT_OFF_PORT2 + sizeof(activity_record::port_part_2) == VELOR_ACT_OFF_TIME);
static_assert(VELOR_ACT_OFF_COUNTERS + 4 * sizeof(float) == VELOR_ACTIVITY_LEN);
static_assert(sizeof(float) == 4);

// Packs rec into its 176 on-disk bytes (fill bytes always zero).
void velor_pack_activity(const activity_record& rec, unsigned char (&bytes)[VELOR_ACTIVITY_LEN]);
// Unpacks 176 on-disk bytes; texts are copied as they lie, terminated or not.
void velor_unpack_activity(const unsigned char (&bytes)[VELOR_ACTIVITY_LEN], activity_record* rec);

// A text field of a record, bounded by its room whether terminated or not
// (the field view under the name the activity readers know it by).
inline std::string_view velor_activity_text(const char* field, std::size_t room)
{
    return velor_field_view(field, room);
}

// Appends one record to the open activity file under the whole-file write
// lock, in one write. A record is appended whole or not at all: a failed
// write is cut back to the old end of the file. A file whose length is not
// a whole number of records is left as it is: VELOR_ER_TORNREC, printed
// with "A_activity.sys" and the number of the record that is not whole.
// Other failures are printed in the system-error form with
// "A_activity.sys": VELOR_ER_LOCKERR, VELOR_ER_POSERR, VELOR_ER_WRITEERR,
// VELOR_ER_UNLOCKERR; else VELOR_ER_NORMAL.
status_code velor_write_activity(int fd, const activity_record* rec);

// Reads the next record. VELOR_ER_EOF when no byte is left; a read error
// prints VELOR_ER_READERR with "A_activity.sys" and the system error.
// Records are never handed out of step: while the file's length is not a
// whole number of records (or fd stands off a record boundary) every read
// prints and returns VELOR_ER_TORNREC with "A_activity.sys" and the number
// of the record that is not whole, whichever record was asked for. A record
// cut short at the end of input that cannot be sized (a pipe) prints
// VELOR_ER_READERR with "A_activity.sys". Neither prints a system error.
status_code velor_read_n_activity(int fd, activity_record* rec);

// The connection of standard input: connection type 1, the output line speed
// in baud (9600 when unknown or not a terminal), both port parts empty.
// port_part_1 has room for 17 bytes, port_part_2 for 18. Always VELOR_ER_NORMAL.
status_code velor_get_term_info(std::int32_t* connection_type, std::int32_t* line_speed, char* port_part_1,
                                char* port_part_2);

// The batch job number of a batch request id: the decimal number at the
// start of the text before the first '.'. Returns false (and 0) when there
// is no '.', no number there, or it does not fit a 32-bit signed integer.
bool velor_batch_job_number(const char* request_id, std::int32_t* number);

// Record builders for the login and switch commands. project is the chosen
// project's name, or null when the user's project accounting is off (the
// field stays empty); it is cut to 96 characters.
//
// Login: a batch record (type 21, the job number from QSUB_REQID) when the
// environment variable ENVIRONMENT is exactly "BATCH", else a terminal
// record (type 1) with the device of standard input and its line speed.
void velor_build_login_activity(activity_record* rec, std::int32_t uid, std::int32_t gid, const char* project,
                                std::int32_t time);
// Switch: always a terminal record (type 3), counters 0.0.
void velor_build_switch_activity(activity_record* rec, std::int32_t uid, std::int32_t gid, const char* project,
                                 std::int32_t time);

// Opens the activity file (write-only, append, created with mode 0600 when
// missing), appends rec and closes the file. Returns the open's status (it
// has printed it) or the append's.
status_code velor_append_activity(const activity_record* rec);
