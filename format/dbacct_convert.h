// Conversion of the database collectors' accounting files (Oracle record
// versions 1 and 2, QSL) into formatted database records.
//
// The files are sequences of fixed-length big-endian records; they are read
// in that byte order whatever the host's. Texts are NUL-terminated and never
// taken past the room their field has before the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "convert_lookups.h"
#include "velor/status.h"

inline constexpr std::size_t DBACCT_QSL_LEN = 536;
inline constexpr std::size_t DBACCT_ORACLE_LEN = 408;
inline constexpr std::size_t DBACCT_ORACLE_V1_LEN = 312;
inline constexpr const char* DBACCT_OUTPUT_NAME = "A_dbstat.sys";

// Read one record of the file's size into buffer. VELOR_ER_NORMAL;
// VELOR_ER_EOF when no byte is left; VELOR_ER_READERR after a failed read
// (printed with the file name and the system error); FRMT_ER_SHORTREC for a
// record cut short at the end of the file (printed with the file name; the
// partial record is not converted).
status_code velor_read_n_qslacct(int fd, const char* name, unsigned char (&buffer)[DBACCT_QSL_LEN]);
status_code velor_read_n_dbacct(int fd, const char* name, unsigned char (&buffer)[DBACCT_ORACLE_LEN]);
status_code velor_read_n_dbacct_v1(int fd, const char* name, unsigned char (&buffer)[DBACCT_ORACLE_V1_LEN]);

// Convert the whole file from the current position (the opener has put it
// at offset 0) to out. FRMT_ER_NORMAL at the end of the file; the reader's
// status after a read failure or a cut-short record; FRMT_ER_UNKDBTYPE or
// FRMT_ER_USUPPDBTYPE (printed with the type) for a record of a database
// type that cannot be converted; VELOR_ER_WRITEERR (printed with
// "A_dbstat.sys") when out refuses a line. Records before a stop stay written.
status_code format_proc_qslacct(int fd, const char* name, FILE* out);
status_code format_proc_dboacct(int fd, const char* name, FILE* out);
status_code format_proc_dboacct_v1(int fd, const char* name, FILE* out);

// The same with the given name look-ups (only the group name is looked up).
status_code format_proc_qslacct_with(int fd, const char* name, FILE* out, const format_name_lookups& names);
status_code format_proc_dboacct_with(int fd, const char* name, FILE* out, const format_name_lookups& names);
status_code format_proc_dboacct_v1_with(int fd, const char* name, FILE* out, const format_name_lookups& names);
