// The database instance file "A_dbinst.sys": one 96-byte record per
// instance (type, instance name, database user, frequency). The passwords
// never enter this file: its password column is always 32 "0" characters,
// and each instance's password lives encrypted in the password store, in a
// file named after the instance.
#pragma once

#include <cstdint>

#include "velor/columns.h"
#include "velor/status.h"
#include "velor/vocabulary.h"

inline constexpr int DBINST_VERSION = 1;
inline constexpr std::size_t DBINST_RECORD_LENGTH = 96;

// Keyed reads of velor_read_eq_dbinst.
inline constexpr int DBINST_BY_TYPE = 0;
inline constexpr int DBINST_BY_NAME = 1;
inline constexpr int DBINST_BY_USER = 2;
inline constexpr int DBINST_BY_TYPE_NAME = 3;
inline constexpr int DBINST_BY_TYPE_NAME_USER = 4;
inline constexpr int DBINST_BY_NAME_USER = 5;

struct dbinst_record {
    std::int8_t deleted;
    std::int8_t version;
    std::int8_t db_type;  // 10 Oracle, 20 QSL, 30 Sybase, 40 corvetta
    instance_name_field instance_name;
    db_user_name_field user_name;
    velor_field<VELOR_DB_PASSWORD_LEN> password;  // in clear, memory only; never read back from the store here
    std::int32_t frequency;                       // seconds
};

extern const velor_columns::layout dbinst_layout;

// Creates the file with the ORACLE and QSL templates. Their password comes
// from the template password setting (velor_env ETC, "A_dbinst.tpw": owned
// by the user and readable by no one else); without it they hold none and no
// password file is made for them.
status_code velor_create_dbinst();

// The next live record from the current position. VELOR_ER_NORMAL,
// VELOR_ER_EOF, VELOR_ER_READERR (failed read, a record cut short, an
// unreadable number). The password is left empty: nothing here needs it.
status_code velor_read_dbinst(int fd, dbinst_record* rec);

// Rewinds and copies the first live record matching rec's key (modes
// above). VELOR_ER_NORMAL, VELOR_ER_RNF, or the seek's or reader's failure.
status_code velor_read_eq_dbinst(int fd, dbinst_record* rec, int mode);

// Writes the record (mode 2 appends) under the whole-file lock; failures
// printed with "A_dbinst.sys". Writes no password anywhere.
status_code velor_write_dbinst(int fd, const dbinst_record* rec, int mode);

// Replaces the record just read.
status_code velor_rewrite_dbinst(int fd, const dbinst_record* rec);

extern int dbinst_fildes;  // "A_dbinst.sys", kept open by the setup program
