// Helpers the maintenance programs (rates, setup, authorization) share: the
// confirmation prompt, the report page header, title centring, the wildcard
// test of a name pattern, the setup look-up by node name and the in-place
// rewrite of an authorization record.
#pragma once

#include <cstdio>
#include "command_locks.h"
#include "velor/datafile.h"
#include "velor/setup.h"
#include "velor/status.h"
#include "velor/uaf.h"

// Label keys of the confirmation questions in the message bundle, with the
// English text each falls back to.
inline constexpr const char* VELOR_LABEL_DELETE = "KELP_LABEL001";  // "Delete"
inline constexpr const char* VELOR_LABEL_MODIFY = "KELP_LABEL002";  // "Modify"
inline constexpr const char* VELOR_LABEL_REMOVE = "KELP_LABEL003";  // "Remove"
inline constexpr const char* VELOR_LABEL_CREATE = "KELP_LABEL004";  // "Do you want to create a new file"

// Asks a yes/no question on standard output and reads the answer (at most
// 255 characters) from standard input. The question is the bundle text of
// label_key, else default_prompt; with suffix on, " ? [y]: " or " ? [n]: "
// follows, after default_answer (1 yes, 0 no). An answer is taken as a
// case-blind prefix of yes/1/true, no/0/false, quit or all; an empty line is
// the default; anything else prints VELOR_ER_INVPRTRES and asks again. End of
// input (or an input failure) is quit, so a caller fed from a pipe stops.
// Asked inside a locked command (command_locks.h), the question lets the
// command's locks go and takes them again: the caller checks again what it
// read before. VELOR_ER_SAIDYES, SAIDNO, SAIDQUIT, SAIDALL,
// VELOR_ER_MEMALLOC, or the failure of taking the locks again (printed).
status_code velor_confirm(const char* label_key, const char* default_prompt, int default_answer, int suffix);

// Opens the data file of id read-write. A missing file (ENOENT; the open
// failure is printed) is offered for creation; on yes create() makes it and
// it is opened again. The outcome tells whether the file was missing and
// whether the offer was refused (the open's status is then returned and the
// program ends with it). Otherwise the status of the open, the creation or
// the second open.
struct velor_offer_outcome {
    bool missing = false;
    bool refused = false;
};
status_code velor_open_offering(int* fd, data_file_id id, status_code (*create)(), velor_offer_outcome* outcome);

// Prints the page header of a listing: the title line (the node record's
// header text centred in 79 columns, with the run date), and, when node is
// given, the version and page line, after which *line_counter is 3. The run
// date is taken at the first call of the process and kept, so every page of
// a run carries the same date. VELOR_ER_NORMAL.
status_code velor_print_report_header(FILE* out, const setup_node_record* node, int page, int* line_counter);

// Centres text in exactly width characters (out holds width + 1); a text of
// width characters or more is cut to width. VELOR_ER_NORMAL.
status_code velor_center_string(const char* text, char* out, int width);

// 1 when text holds a "%" or a "*" (a name pattern), else 0.
int velor_wildcarded(const char* text);

// Opens the setup file (version checked; an open failure is printed there
// and returned), finds the live record whose node equals rec->node (mode 1)
// and copies it into rec. The file is closed on every path. VELOR_ER_NORMAL,
// VELOR_ER_RNF, or the open or read failure.
status_code velor_get_setup(setup_node_record* rec, int mode);

// Replaces the authorization record just read from fd: steps back over it
// (a project record 1164 bytes, a user record 1980) and writes rec there.
// Every failure is printed with "A_uaf.sys": VELOR_ER_POSERR or
// VELOR_ER_WRITEERR; else VELOR_ER_NORMAL.
status_code velor_rewrite_uaf(int fd, const uaf_record* rec);
