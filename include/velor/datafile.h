// Data files by file id, and the rules every record reader and writer follows.
//
// Programs open their data files by a small number, the file id: the library
// knows each file's name (in the data directory, entry DATA of velor_env) and,
// for the ids that check one, the version this build expects.
//
// Record-file rules shared by every reader and writer:
// - Records are fixed-width text lines, each ended by a newline; the first
//   record begins with the two-digit version (after a type letter in the
//   statistics and audit files) and, where records can be deleted, the
//   two-digit deleted flag (00 live, 01 deleted).
// - A record is never removed from its place: deleting it sets its flag and
//   rewrites it in place (step back with velor_lseek over the record just
//   read, then write with a mode other than 2).
// - Every record write goes through velor_write_locked: the whole-file fcntl
//   write lock is held around that one write; mode 2 seeks to the end under
//   the lock.
// - A reader of a maintained file takes the shared lock around its read
//   (velor_read_lock, velor/file_life.h); a file rewritten as a whole goes
//   through a copy named by velor_tmp_name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include "velor/status.h"

using data_file_id = std::int32_t;

// The mode of every file the suite makes in the data directory or for a
// listing (records, samples, statistics, work files, locks, journals) and
// of its work directories: they hold every user's commands, logins and
// charges, so they are their owner's alone whatever the umask. A file
// that replaces another keeps the old one's mode instead.
inline constexpr mode_t VELOR_DATA_FILE_MODE = 0600;
inline constexpr mode_t VELOR_DATA_DIR_MODE = 0700;

// velor_open_fd ids
inline constexpr data_file_id VELOR_FID_NONE = -1;
inline constexpr data_file_id VELOR_FID_PATH = 0;  // name is the whole path, no check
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
inline constexpr data_file_id VELOR_FID_DATA_NAME = 22;  // caller's name in the data directory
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
inline constexpr data_file_id VELOR_FID_DBPID = 71;  // open failure never printed
inline constexpr data_file_id VELOR_FID_DBPID_NOCHECK = 72;

// velor_lseek id that names the statistics file in its messages.
inline constexpr data_file_id VELOR_FID_STATISTICS_NAME = 81;

// velor_open_fp ids
inline constexpr data_file_id VELOR_FP_PATH = 0;  // whole path, fopen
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
inline constexpr data_file_id VELOR_FP_HELP = 60;       // caller's name in the help directory
inline constexpr data_file_id VELOR_FP_PATH_OPEN = 61;  // whole path, open then fdopen
inline constexpr data_file_id VELOR_FP_NTLOG = 62;      // by log name
inline constexpr data_file_id VELOR_FP_PATH63 = 63;
inline constexpr data_file_id VELOR_FP_PATH64 = 64;
inline constexpr data_file_id VELOR_FP_PATH65 = 65;
inline constexpr data_file_id VELOR_FP_DBSTATNAME = 70;  // open failure never printed

// While 0, velor_open_fd does not print its open failure. 1 at start.
// Set it through velor_io::quiet_open (velor/io.h), which restores it.
extern std::int32_t report_msg;

// Opens the file of id with open(path, flags, mode). A given name takes the
// place of the data directory (it is used exactly as given: a directory ends
// in "/"), except for ids 22 and 33, where it is the file name inside the data
// directory; id 0 takes the name as the whole path and checks nothing.
// O_APPEND is dropped for every id but 0: record writers append through
// velor_write_locked mode 2, and in-place rewrites need a plain descriptor.
// The checked ids (2-15, 17, 26, 71) compare the file's version with the
// expected one. On success *fd is the descriptor at offset 0 (the caller
// closes it); on failure *fd is not written and nothing stays open.
// A failed open prints OPENERR in the system-error form (not for id 71, nor
// while report_msg is 0) and leaves errno as the open set it.
// Results: VELOR_ER_NORMAL, OPENERR, READERR, POSERR, FILNOTCONV.
status_code velor_open_fd(int* fd, int flags, mode_t mode, const char* name, data_file_id id);

// Opens a stream of id: fopen(path, stdio_mode) for ids 0, 49, 59, 63-65,
// open(path, flags, mode) then fdopen(stdio_mode) for the others. Ids 0, 61,
// 63-65 take the name as the whole path; 60 the name in the help directory;
// 62 chooses the file by log name ("Security", "System", any other). No
// version is checked. The stream's descriptor is closed on exec, as those of
// velor_open_fd are. On failure *fp is null, OPENERR is printed (not for an
// open failure of id 70) and errno is left as the failed call set it.
status_code velor_open_fp(FILE** fp, int flags, mode_t mode, const char* stdio_mode, const char* name, data_file_id id);

// Reads the first four bytes of the file, seeks back to offset 0 and stores
// the version they give (-1 for a header of no known form).
// Results: VELOR_ER_NORMAL, READERR (fewer than four bytes), POSERR.
status_code velor_get_file_version(int fd, const char* name, int* version);

// Prints the refusal of a file of another version: FILNOTCONV with the
// version found, or NOVERSION when the header gave none (found -1).
void velor_print_version_mismatch(std::string_view name, int found, int expected);

// Version classification of a four-byte header, as velor_get_file_version
// applies it: a binary file gives its fourth byte when 1-3; a text record
// ("0100", "H030") gives its two-digit version 1-8; anything else -1.
int velor_classify_version(const unsigned char header[4]);

// lseek(fd, offset, whence). Id 0: a plain seek, POSERR unprinted on failure,
// *position (when given) -1 then. Any other id also checks that the new
// position is not beyond the end of the file (INVOFFSET; the seek has been
// made) and prints each failure (POSERR, STATERR, INVOFFSET) in the
// system-error form with the file name of the id. No descriptor (fd < 0: a
// file whose open failed) is POSERR, printed without a system error.
status_code velor_lseek(int fd, off_t offset, int whence, off_t* position, data_file_id id);

// Record writer guard: waits for the whole-file write lock (a wait of more
// than about a second names the file once, WAITLOCK), seeks to the end
// when mode is VELOR_MODE_APPEND, writes the whole record (short writes are continued; what
// cannot be written is WRITEERR), and releases the lock on every path. A
// failed append is cut back to the old end of the file, so no part of a
// record stays behind. Returns VELOR_ER_NORMAL, VELOR_ER_LOCKERR,
// VELOR_ER_POSERR, VELOR_ER_WRITEERR or VELOR_ER_UNLOCKERR.
// With print_errors each failure is printed in the system-error form with name.
// Write modes of every record writer: append at the end of the file, or
// write at the current position. Any mode but VELOR_MODE_APPEND writes in
// place, so a caller's bare 0 or 1 means VELOR_MODE_IN_PLACE.
inline constexpr int VELOR_MODE_IN_PLACE = 1;
inline constexpr int VELOR_MODE_APPEND = 2;
status_code velor_write_locked(int fd, std::string_view record, int mode, const char* name, bool print_errors);

// How many record writes of velor_write_locked have failed in this process.
// A caller that must not report success after a lost record (whatever
// writer lost it, and whether or not that writer's caller looked at the
// status) compares the count before and after its work.
std::uint64_t velor_failed_writes();

// The file name and errno of the last failed record write of this process
// ("" and 0 before any), for a caller that reports a lost record its
// writer did not print. The name is the one velor_written_name gives.
std::string velor_last_failed_write(int* saved_errno);

// The name a message gives the file open on fd: name itself when fd is on
// the file that name stands for (a bare name in the data directory, or a
// path), else the path fd is really open on. A program writes through work
// copies and temporaries that stand in for a live file; a failure must name
// the file that failed, not the one it would have replaced. An unnamed or
// removed file, or a descriptor that is no file, keeps name.
std::string velor_written_name(int fd, std::string_view name);

// Prints a failed write (WRITEERR, LOCKERR, POSERR, UNLOCKERR, CREATE) in
// the system-error form with saved_errno, naming the file by
// velor_written_name. While a velor_write_reports lives, each file, code
// and errno is printed once: a run that keeps writing to a full disk says
// so once per file, not once per record. errno is left as saved_errno.
void velor_report_failed_write(status_code code, int fd, std::string_view name, int saved_errno);

// The same for a writer's status that its writer did not print (the
// statistics, audit, capacity and authorization writers): a failed record
// write takes the errno the file layer saved; any other status is printed
// in the plain form with name.
void velor_report_write_status(status_code st, int fd, std::string_view name);

// A run's scope of failure reports: while one lives (they nest), a failed
// write already reported is not printed again. Without one every failure
// prints.
class velor_write_reports {
public:
    velor_write_reports();
    ~velor_write_reports();
    velor_write_reports(const velor_write_reports&) = delete;
    velor_write_reports& operator=(const velor_write_reports&) = delete;
};

// Creates the record file of id in the data directory with mode 0600 and
// has write_header write its header record(s) on the new descriptor. The
// file is written whole and synced under a temporary name beside it, then
// linked into place (exclusive: an existing file is refused and kept) or,
// when truncate is set, renamed over the live name. So no file without its
// header ever stands under the live name, and two creators racing each
// other leave one whole file: the loser gets VELOR_ER_CREATE with errno
// EEXIST, unprinted while report_msg is 0 (a caller that will open the
// existing file instead). Other failures are printed as CREATE (or
// WRITEERR for a failed sync or close) with name in the system-error form.
// Results: VELOR_ER_NORMAL, VELOR_ER_CREATE, VELOR_ER_WRITEERR, or what
// write_header gave.
status_code velor_create_record_file(data_file_id id, const char* name, bool truncate,
                                     const std::function<status_code(int fd)>& write_header);

// The name of the copy through which a file is rewritten whole: ".tmp" in
// place of the extension of its last path component ("A_cap.sys" gives
// "A_cap.tmp", "/d/A_audit.dat" gives "/d/A_audit.tmp"); appended when the
// name has no extension.
std::string velor_tmp_name(std::string_view name);

// The path of a file in the data directory (entry DATA, "/" added when the
// entry does not end with one).
std::string velor_data_path(std::string_view file_name);

// The file name of a velor_open_fd id ("A_stat.sys" for 12 and 44), or null
// for an id without one (-1, 0, 22, 33, ids not in the table).
const char* velor_fd_file_name(data_file_id id);
