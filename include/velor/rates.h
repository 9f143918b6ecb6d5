// The rate file A_tariff.sys: rate tables, each a set of records sharing a
// table name, one or more per job category.
//
// A record on disk is a key line of 86 bytes (version, deleted flag, type
// letter, table name, four keys that are rows of the setup-family map files)
// and a value line of 481 bytes (the rates, 20 columns each, as many as the
// type uses). The file has no header: its version is that of its first
// record. Records are only appended, or rewritten in place to change or
// delete them; only a compress drops deleted records.
#pragma once

#include <cstddef>
#include <cstdint>
#include "velor/status.h"
#include "velor/vocabulary.h"

inline constexpr int RATE_VERSION = 4;
inline constexpr std::size_t RATE_KEY_LINE_LEN = 86;
inline constexpr std::size_t RATE_VALUE_LINE_LEN = 481;
inline constexpr std::size_t RATE_RECORD_LENGTH = RATE_KEY_LINE_LEN + RATE_VALUE_LINE_LEN;  // 567
inline constexpr int RATE_VALUE_SLOTS = 24;
inline constexpr const char* DEFAULT_RATES_NAME = "DEFAULT_RATES";

// Modes of velor_read_eq_rates and velor_get_rate.
inline constexpr int RATE_MATCH_NAME = 1;  // table name only
inline constexpr int RATE_MATCH_KEY = 2;   // table name, type and the four keys

// type: B batch, G background, I interactive, S package, P print, W storage,
// O oracle database, D QSL database. key1: queue row (B, P) or database base
// row (O, D); key2: package row of the image map (S); key3: shift row (B G I
// S O D); key4: terminal row (I). A key the type does not use is 0, and a
// record with all four keys 0 is its table's base record of that type.
// rates: column 1 first; only the first velor_rate_columns(type) are written
// and read, the others keep whatever they held.
struct rate_record {
    std::uint8_t version;
    std::int8_t deleted;
    rate_name_field name;
    char type;
    std::int32_t key1;
    std::int32_t key2;
    std::int32_t key3;
    std::int32_t key4;
    float rates[RATE_VALUE_SLOTS];
};

// Rate columns of a record type: 24 (B G I S D), 13 (O), 2 (P), 1 (W), 0 for
// any other letter.
int velor_rate_columns(char type);

// The eight base records of DEFAULT_RATES that a new rate file starts with,
// in file order B, G, I, P, S, W, O, D.
inline constexpr int DEFAULT_RATE_RECORDS = 8;
void velor_default_rate_record(int index, rate_record* rec);

// Writes rec as one 567-byte record in one write under the whole-file write
// lock: mode 2 appends (a failed append is cut back, so no key line is left
// without its value line), any other mode writes at the current position.
// Refused before anything is written or locked: a type letter outside the
// eight (VELOR_ER_INVRECTYPE) and a table name holding a blank, "*" or "%"
// (VELOR_ER_STRINGERR: the reader cuts a name at its first blank and the
// maintenance verbs take "*" and "%" as wildcards). Names are cut to 32
// characters. VELOR_ER_NORMAL, LOCKERR, POSERR, WRITEERR or UNLOCKERR.
// Prints nothing.
status_code velor_write_rates(int fd, const rate_record* rec, int mode);

// Appends count records in one locked write: all of them, or (the write
// failed, and was cut back) none. The writer's statuses; nothing printed.
status_code velor_append_rates(int fd, const rate_record* recs, std::size_t count);

// Replaces the record just read (567 bytes back from the current position).
// A failed seek (POSERR) or write is printed with "A_tariff.sys".
status_code velor_rewrite_rates(int fd, const rate_record* rec);

// Creates A_tariff.sys (exclusively, permission 0600) holding the eight
// DEFAULT_RATES base records, and closes it. VELOR_ER_CREATE (printed) when
// it cannot be created; a file that could not be completed is removed and
// the writer's status returned.
status_code velor_create_rates();

// Reads the next live record from the current position. VELOR_ER_NORMAL,
// VELOR_ER_EOF (no byte left before a key line), VELOR_ER_READERR (failed
// read, a key or value line cut short), VELOR_ER_INVRECTYPE (type letter
// outside the eight, deleted records included), VELOR_ER_SCANFERR (a rate
// or key column that does not convert, deleted records included). The table
// name is cut at its first blank. Prints nothing; on success the position is
// just behind the record.
status_code velor_read_rates(int fd, rate_record* rec);

// Rewinds and copies the first live record that matches rec (modes
// RATE_MATCH_*; other modes match nothing), leaving the file just behind it.
// VELOR_ER_RNF at the end of the file; a failed rewind prints POSERR with
// "A_tariff.sys"; another reader failure is returned as it is.
status_code velor_read_eq_rates(int fd, rate_record* rec, int mode);

// The same look-up on the rate file opened read-only for this one call (file
// id 9, version checked). Returns the open's status or the look-up's; the
// file is closed in every case. Prints only what the open and the rewind print.
status_code velor_get_rate(rate_record* rec, int mode);
