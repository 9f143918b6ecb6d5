// The database process-id file "A_dbpid.sys": one 32-byte text line per
// process of a database accounting collector (database type, instance
// name, process id). Entries are never removed; a removed entry stays as a
// deleted line. The collectors and A_pidtab use this access layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include "velor/datafile.h"
#include "velor/status.h"
#include "velor/vocabulary.h"

inline constexpr std::size_t DBPID_LINE_LEN = 32;
inline constexpr const char* DBPID_FILE_NAME = "A_dbpid.sys";
inline constexpr int DBPID_VERSION = 1;

// Database types.
inline constexpr std::int8_t DBPID_TYPE_ORACLE = 10;
inline constexpr std::int8_t DBPID_TYPE_QSL = 20;
inline constexpr std::int8_t DBPID_TYPE_SYBASE = 30;
inline constexpr std::int8_t DBPID_TYPE_CORVETTA = 40;

struct dbpid_record {
    std::int8_t deleted;  // 0 live, any other value deleted
    std::uint8_t version;
    std::int8_t db_type;
    instance_name_field instance;  // NUL-terminated
    std::int32_t pid;
};

// Reader modes.
inline constexpr int DBPID_READ_LIVE = 0;  // next live line
inline constexpr int DBPID_READ_FREE = 1;  // next deleted line (a free slot)
// Key modes of dbrtl_read_eq_dbpid.
inline constexpr int DBPID_KEY_TYPE = 0;
inline constexpr int DBPID_KEY_INSTANCE = 1;
inline constexpr int DBPID_KEY_TYPE_INSTANCE = 2;
inline constexpr int DBPID_KEY_PID = 3;
// Writer modes.
inline constexpr int DBPID_WRITE_HERE = VELOR_MODE_IN_PLACE;
inline constexpr int DBPID_WRITE_APPEND = VELOR_MODE_APPEND;

// The 32-byte line of rec (instance name cut at its first blank or control
// character and at 15 characters).
void dbrtl_format_dbpid(const dbpid_record& rec, char (&line)[DBPID_LINE_LEN]);

// Opens "A_dbpid.sys" of the data directory with version check 1; any
// failure is VELOR_ER_OPENERR (not printed).
status_code dbrtl_open_dbpid(int* fd, int flags, mode_t mode);
// Seeks; VELOR_ER_POSERR for a failed seek or an offset beyond the file's
// size, VELOR_ER_STATERR for a failed status query. Not printed.
status_code dbrtl_lseek_dbpid(int fd, off_t offset, int whence, off_t* position);
// Reads lines from the current position (modes above). VELOR_ER_EOF when no
// byte is left; VELOR_ER_READERR for a failed read, a line cut short or a
// line that does not read as a record (errno is then 0). Not printed.
status_code dbrtl_read_dbpid(int fd, dbpid_record* rec, int mode);
// Rewinds and finds the first live line whose key (mode above) matches rec;
// copies it into rec, leaving the file just after it. VELOR_ER_RNF when none.
status_code dbrtl_read_eq_dbpid(int fd, dbpid_record* rec, int mode);
status_code dbrtl_get_dbpid(int fd, dbpid_record* rec, int mode);
// Writes one line under the whole-file write lock: DBPID_WRITE_APPEND
// appends, DBPID_WRITE_HERE writes at the current position. Not printed.
status_code dbrtl_write_dbpid(int fd, const dbpid_record* rec, int mode);
// Steps back over the line just read and writes rec in its place.
status_code dbrtl_rewrite_dbpid(int fd, const dbpid_record* rec);
