// Data files by file id, and the rules every record reader and writer follows.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/types.h>
#include "velor/status.h"

using data_file_id = std::int32_t;

// velor_open_fd ids
inline constexpr data_file_id VELOR_FID_NONE = -1;
inline constexpr data_file_id VELOR_FID_PATH = 0;          // name is the whole path, no check
inline constexpr data_file_id VELOR_FID_ACTIVITY = 1;
inline constexpr data_file_id VELOR_FID_AUDIT = 2;
inline constexpr data_file_id VELOR_FID_DBINST = 3;
inline constexpr data_file_id VELOR_FID_HOLIDAY = 4;
inline constexpr data_file_id VELOR_FID_IMGMAP = 5;
inline constexpr data_file_id VELOR_FID_ODB_BASE = 6;
inline constexpr data_file_id VELOR_FID_ODB_USER = 7;
inline constexpr data_file_id VELOR_FID_QUEUEMAP = 8;
inline constexpr data_file_id VELOR_FID_TARIFF = 9;
inline constexpr data_file_id VELOR_FID_CONFIG = 10;
inline constexpr data_file_id VELOR_FID_SHIFT = 11;
inline constexpr data_file_id VELOR_FID_STAT_SYS = 12;
inline constexpr data_file_id VELOR_FID_STAT_DAT = 13;
inline constexpr data_file_id VELOR_FID_TERM_PAR = 14;
inline constexpr data_file_id VELOR_FID_UAF = 15;
inline constexpr data_file_id VELOR_FID_UAF_NOCHECK = 16;
inline constexpr data_file_id VELOR_FID_VALIDATE = 17;
inline constexpr data_file_id VELOR_FID_DATA_NAME = 22;    // caller's name in the data directory
inline constexpr data_file_id VELOR_FID_APP_ID = 26;
inline constexpr data_file_id VELOR_FID_AUDIT_NOCHECK = 31;
inline constexpr data_file_id VELOR_FID_CAP = 32;
inline constexpr data_file_id VELOR_FID_DATA_NAME2 = 33;
inline constexpr data_file_id VELOR_FID_DBINST_NOCHECK = 34;
inline constexpr data_file_id VELOR_FID_HOLIDAY_NOCHECK = 35;
inline constexpr data_file_id VELOR_FID_IMGMAP_NOCHECK = 36;
inline constexpr data_file_id VELOR_FID_ODB_BASE_NOCHECK = 37;
inline constexpr data_file_id VELOR_FID_ODB_USER_NOCHECK = 38;
inline constexpr data_file_id VELOR_FID_QUEUEMAP_NOCHECK = 39;
inline constexpr data_file_id VELOR_FID_TARIFF_NOCHECK = 41;
inline constexpr data_file_id VELOR_FID_CONFIG_NOCHECK = 42;
inline constexpr data_file_id VELOR_FID_SHIFT_NOCHECK = 43;
inline constexpr data_file_id VELOR_FID_STAT_SYS_NOCHECK = 44;
inline constexpr data_file_id VELOR_FID_STAT_DAT_NOCHECK = 45;
inline constexpr data_file_id VELOR_FID_TERM_PAR_NOCHECK = 46;
inline constexpr data_file_id VELOR_FID_UAF_NOCHECK2 = 47;
inline constexpr data_file_id VELOR_FID_VALIDATE_NOCHECK = 48;
inline constexpr data_file_id VELOR_FID_APP_ID_NOCHECK = 69;
inline constexpr data_file_id VELOR_FID_DBPID = 71;
inline constexpr data_file_id VELOR_FID_DBPID_NOCHECK = 72;

// velor_open_fp ids
inline constexpr data_file_id VELOR_FP_PATH = 0;
inline constexpr data_file_id VELOR_FP_STORAGE_PAR = 49;
inline constexpr data_file_id VELOR_FP_BATSTAT = 51;
inline constexpr data_file_id VELOR_FP_DBSTAT = 52;
inline constexpr data_file_id VELOR_FP_LGIPROJ = 53;
inline constexpr data_file_id VELOR_FP_LGISTAT = 54;
inline constexpr data_file_id VELOR_FP_PROCSTAT = 55;
inline constexpr data_file_id VELOR_FP_PRTSTAT = 56;
inline constexpr data_file_id VELOR_FP_STORAGE = 57;
inline constexpr data_file_id VELOR_FP_WTMPSTAT = 58;
inline constexpr data_file_id VELOR_FP_TERMINALS_PAR = 59;
inline constexpr data_file_id VELOR_FP_HELP = 60;
inline constexpr data_file_id VELOR_FP_PATH_OPEN = 61;
inline constexpr data_file_id VELOR_FP_NTLOG = 62;
inline constexpr data_file_id VELOR_FP_PATH63 = 63;
inline constexpr data_file_id VELOR_FP_PATH64 = 64;
inline constexpr data_file_id VELOR_FP_PATH65 = 65;
inline constexpr data_file_id VELOR_FP_DBSTATNAME = 70;

// While 0, velor_open_fd does not print its open failure.
extern std::int32_t report_msg;

status_code velor_open_fd(int* fd, int flags, mode_t mode, const char* name, data_file_id id);
status_code velor_open_fp(FILE** fp, int flags, mode_t mode, const char* stdio_mode, const char* name,
                          data_file_id id);
status_code velor_get_file_version(int fd, const char* name, int* version);
status_code velor_lseek(int fd, off_t offset, int whence, off_t* position, data_file_id id);

// Record writer guard: takes the whole-file write lock (waiting for it),
// seeks to the end when mode is 2, writes the whole record (short writes are
// continued), and releases the lock on every path. Returns VELOR_ER_NORMAL,
// VELOR_ER_LOCKERR, VELOR_ER_POSERR, VELOR_ER_WRITEERR or VELOR_ER_UNLOCKERR.
// With print_errors each failure is printed in the system-error form with name.
inline constexpr int VELOR_MODE_APPEND = 2;
status_code velor_write_locked(int fd, std::string_view record, int mode, const char* name, bool print_errors);
