// The files the setup program keeps open for its whole run, and the record
// writers, rewrites and creators of the files it owns.
//
// Each descriptor is -1 while its file is not open (a creation that failed
// at start-up); commands on such a file fail in the file layer. The verbs
// position the descriptors themselves: every handler seeks before it reads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "velor/datafile.h"
#include "velor/maps.h"
#include "velor/setup.h"
#include "velor/status.h"

extern int setup_fildes;       // "A_config.sys"
extern int hol_fildes;         // "A_holiday.sys"
extern int im_fildes;          // "A_imgmap.sys"
extern int qm_fildes;          // "A_queuemap.sys"
extern int sh_fildes;          // "A_shift.sys"
extern int term_param_fildes;  // "A_term_par.sys"
// dbinst_fildes ("A_dbinst.sys"): setup_dbinst.h

// Opens the file set, offering to create each missing file (the database
// base and user maps are created without asking). A refused offer, or an
// open failure of the node record file other than a missing file, is
// returned as the program's exit status through *fatal set to true. A
// failed creation is returned too: the program ends with it.
status_code setup_open(bool* fatal);
void setup_close_files();

// Shift rows: writer under the whole-file lock (mode 2 appends), creator of
// a file holding the placeholder row, and the time-of-day texts "H:MM" and
// "HH:MM".
status_code velor_write_shift(int fd, const shift_record* rec, int mode);
status_code velor_create_shift();
int velor_valid_shift_time(const char* text);
const char* velor_display_shift_time(int seconds);
void setup_shift_placeholder(shift_record* rec);

// Holiday rows: writer (failures printed), rewrite of the row just read,
// creator with the placeholder row, and the look-up of the first live row of
// a date.
status_code velor_write_holiday(int fd, const holiday_record* rec, int mode);
status_code velor_rewrite_holiday(int fd, const holiday_record* rec);
status_code velor_create_holiday();
status_code velor_read_eq_holiday(int fd, holiday_record* rec, int mode);
void setup_holiday_placeholder(holiday_record* rec);

// Creates the data file of a no-check id through the data-file layer's
// record-file creator: write_rows writes its first rows on the new
// descriptor, the file is synced under a temporary name and linked into
// place, and an existing file is refused and kept. An open failure is
// printed as CREATE; what write_rows gave (it prints its own failures), or
// WRITEERR for a failed sync or close (printed).
status_code setup_create_file(data_file_id id, const char* name, const std::function<status_code(int fd)>& write_rows);

// Rewrites of the map row just read.
status_code velor_rewrite_term_param(int fd, const term_param_record* rec);
status_code velor_rewrite_image_map(int fd, const image_map_record* rec);
status_code velor_rewrite_queue_map(int fd, const queue_map_record* rec);
status_code velor_create_image_map();

// Replaces a data file whole with content through velor_replace_file: the
// new file takes the old one's mode, owner and group, is synced and renamed
// over the live name. With keep_copy the old file stays behind as its ".tmp"
// copy. On success *fd (the descriptor on the old file) is closed and
// becomes a read/write descriptor on the new file, and the command counts as
// committed; on any failure (printed) the live file and *fd are as they were.
status_code setup_replace_file(const char* name, const std::string& content, bool keep_copy, int* fd);
