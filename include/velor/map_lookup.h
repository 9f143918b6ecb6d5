// Finding a row of the setup-family map files by its name.
//
// Rate records and statistics hold the row numbers of queues, shifts,
// terminals, packages and database bases; the programs that maintain them
// name those rows. The callers put the name (or names) to find into the
// record's name field(s); on success the whole row read from the file is
// copied over the record, on any failure the record is left as it was.
//
// Searches (velor_read_eq_*) work on an open map file: unless cont is set
// they rewind first (a failed rewind is printed with the file name and
// gives VELOR_ER_POSERR), then read row by row with the map's reader and stop
// at the first match, leaving the position just past it. VELOR_ER_RNF when
// nothing matches (a mode the map does not know matches nothing), or the
// reader's failure. Names are compared exactly, case-sensitively.
//   image map      mode 1 image name, 2 package name, 3 both; live rows only
//   database base  mode 1 base name; live rows only
//   queue map      mode 1 batch ('B') queue, 2 print ('P') queue; live rows only
//   shift file     mode 1 shift name (the file has no deleted flag)
//   terminals      mode 1 terminal name, deleted flag not looked at; always rewinds
//
// Look-ups (velor_get_*) open the map file read-only by its file id, search
// it from the start and give the byte offset of the row found (a multiple of
// the map's record length, for velor_offset_to_row). They return the open's,
// the search's or the seek's status; the file is closed on every return.
// Nothing is printed but the failures the file layer prints itself.
#pragma once

#include <sys/types.h>
#include "velor/maps.h"
#include "velor/setup.h"
#include "velor/status.h"

inline constexpr int VELOR_IMAGE_BY_IMAGE = 1;
inline constexpr int VELOR_IMAGE_BY_PACKAGE = 2;
inline constexpr int VELOR_IMAGE_BY_BOTH = 3;
inline constexpr int VELOR_QUEUE_BATCH = 1;
inline constexpr int VELOR_QUEUE_PRINT = 2;
inline constexpr int VELOR_MATCH_NAME = 1;  // the one mode of the other maps

status_code velor_read_eq_image_map(int fd, image_map_record* rec, int mode, int cont);
status_code velor_read_eq_odb_base(int fd, odb_base_record* rec, int mode, int cont);
status_code velor_read_eq_queue_map(int fd, queue_map_record* rec, int mode, int cont);
status_code velor_read_eq_shift(int fd, shift_record* rec, int mode, int cont);
status_code velor_read_eq_term_param(int fd, term_param_record* rec, int mode);

status_code velor_get_image_map(image_map_record* rec, int mode, off_t* offset);
status_code velor_get_odb_base(odb_base_record* rec, int mode, off_t* offset);
status_code velor_get_queue_map(queue_map_record* rec, int mode, off_t* offset);
status_code velor_get_shift(shift_record* rec, int mode, off_t* offset);
status_code velor_get_term_param(term_param_record* rec, int mode, off_t* offset);
