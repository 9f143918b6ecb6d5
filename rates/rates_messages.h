// The rate table program's message facility RATES (40): status codes.
#pragma once

#include "velor/status.h"

// Builds the rate table program's status codes at compile time, each from the facility number, a
// message number and a third number. Start-up establishes rates_messages before the rate file is
// opened or a verb runs. The verbs then either pass a code to velor_report and return what it
// gives back, or type it with its arguments and go on. The arguments differ by code: a count, a
// table name or a category word.
inline constexpr std::uint32_t RATES_FACILITY = 40;

// Ends a verb that did its work. The steps inside a verb are compared with VELOR_ER_NORMAL
// instead, so the two are not interchangeable.
inline constexpr status_code RATES_ER_NORMAL = velor_code(RATES_FACILITY, 0, 1);
inline constexpr status_code RATES_ER_NOTFOUND = velor_code(RATES_FACILITY, 1, 2);
inline constexpr status_code RATES_ER_EXISTS = velor_code(RATES_FACILITY, 2, 2);
// Counts records, not tables: a new table copied from 12 DEFAULT_RATES records is announced with
// 12.
inline constexpr status_code RATES_ER_ADDED = velor_code(RATES_FACILITY, 3, 3);
inline constexpr status_code RATES_ER_REPORTMSG1 = velor_code(RATES_FACILITY, 4, 3);
inline constexpr status_code RATES_ER_REPORTMSG2 = velor_code(RATES_FACILITY, 5, 3);
inline constexpr status_code RATES_ER_PROGIDENT = velor_code(RATES_FACILITY, 6, 3);
inline constexpr status_code RATES_ER_RATNAMELEN = velor_code(RATES_FACILITY, 7, 2);
inline constexpr status_code RATES_ER_REMOVED = velor_code(RATES_FACILITY, 8, 3);
// Takes the category word of the entry found, such as BATCH, or TERMINAL or SHIFT for an
// interactive one.
inline constexpr status_code RATES_ER_ENTEXISTS = velor_code(RATES_FACILITY, 9, 2);
inline constexpr status_code RATES_ER_SHIFTLEN = velor_code(RATES_FACILITY, 10, 3);
inline constexpr status_code RATES_ER_FILVER = velor_code(RATES_FACILITY, 11, 3);
inline constexpr status_code RATES_ER_FNAMELEN = velor_code(RATES_FACILITY, 12, 2);
inline constexpr status_code RATES_ER_MODIFIED = velor_code(RATES_FACILITY, 13, 3);
inline constexpr status_code RATES_ER_COMPFNSH = velor_code(RATES_FACILITY, 14, 3);
inline constexpr status_code RATES_ER_COMPSTRT = velor_code(RATES_FACILITY, 15, 3);
inline constexpr status_code RATES_ER_COMPSTATS = velor_code(RATES_FACILITY, 16, 3);
inline constexpr status_code RATES_ER_RENAMERR = velor_code(RATES_FACILITY, 17, 4);
inline constexpr status_code RATES_ER_READENV = velor_code(RATES_FACILITY, 18, 4);
inline constexpr status_code RATES_ER_BCKGRNDONLY = velor_code(RATES_FACILITY, 19, 2);
// Answers a rate change with shift that names batch without queue, or package without a package
// row.
inline constexpr status_code RATES_ER_QUALABSENT = velor_code(RATES_FACILITY, 20, 2);
inline constexpr status_code RATES_ER_QUEONLY = velor_code(RATES_FACILITY, 21, 2);
inline constexpr status_code RATES_ER_BATONLY = velor_code(RATES_FACILITY, 22, 2);
inline constexpr status_code RATES_ER_QNAMELEN = velor_code(RATES_FACILITY, 23, 2);
inline constexpr status_code RATES_ER_PACKONLY = velor_code(RATES_FACILITY, 24, 2);
inline constexpr status_code RATES_ER_PKNAMELEN = velor_code(RATES_FACILITY, 25, 2);
inline constexpr status_code RATES_ER_COPIED = velor_code(RATES_FACILITY, 26, 3);
inline constexpr status_code RATES_ER_RENAMED = velor_code(RATES_FACILITY, 27, 3);
// Rename refuses DEFAULT_RATES as the existing table; copy passes VELOR_ER_NORMAL in its place,
// because copying leaves the source as it was.
inline constexpr status_code RATES_ER_RENAMEFROM = velor_code(RATES_FACILITY, 28, 2);
inline constexpr status_code RATES_ER_RENAMETO = velor_code(RATES_FACILITY, 29, 2);
inline constexpr status_code RATES_ER_COPYTO = velor_code(RATES_FACILITY, 30, 2);
inline constexpr status_code RATES_ER_REMOVERR = velor_code(RATES_FACILITY, 31, 2);
inline constexpr status_code RATES_ER_TNAMELEN = velor_code(RATES_FACILITY, 32, 2);
// Takes the word of the category for which the command gave no rate value.
inline constexpr status_code RATES_ER_MODIFYERR = velor_code(RATES_FACILITY, 33, 2);
inline constexpr status_code RATES_ER_MODQUAL = velor_code(RATES_FACILITY, 34, 2);
inline constexpr status_code RATES_ER_ZEROED = velor_code(RATES_FACILITY, 35, 3);
inline constexpr status_code RATES_ER_NOMATSHIFT = velor_code(RATES_FACILITY, 36, 2);
inline constexpr status_code RATES_ER_NOMATTERM = velor_code(RATES_FACILITY, 37, 2);
inline constexpr status_code RATES_ER_NOMATQUEUE = velor_code(RATES_FACILITY, 38, 2);
inline constexpr status_code RATES_ER_NOMATPACK = velor_code(RATES_FACILITY, 39, 2);
inline constexpr status_code RATES_ER_SHONLY = velor_code(RATES_FACILITY, 40, 2);
inline constexpr status_code RATES_ER_PRTONLY = velor_code(RATES_FACILITY, 41, 2);
inline constexpr status_code RATES_ER_TERMONLY = velor_code(RATES_FACILITY, 42, 2);
// An entry can be added only to a table with a live record; an unknown name ends here instead of
// starting a new table.
inline constexpr status_code RATES_ER_NORATETAB = velor_code(RATES_FACILITY, 43, 2);
inline constexpr status_code RATES_ER_NOTERMBYUSER = velor_code(RATES_FACILITY, 44, 2);
inline constexpr status_code RATES_ER_SHFTREQ = velor_code(RATES_FACILITY, 45, 2);
// Answers modify with the exact name DEFAULT_RATES. A pattern that merely matches it is accepted,
// and the default records are skipped in the pass.
inline constexpr status_code RATES_ER_DEFRATAB = velor_code(RATES_FACILITY, 46, 2);
inline constexpr status_code RATES_ER_NOSTPREC = velor_code(RATES_FACILITY, 47, 2);
inline constexpr status_code RATES_ER_TOOFEWLINES = velor_code(RATES_FACILITY, 48, 2);
inline constexpr status_code RATES_ER_NOBATPRT = velor_code(RATES_FACILITY, 49, 2);
inline constexpr status_code RATES_ER_CTABERR = velor_code(RATES_FACILITY, 50, 2);
inline constexpr status_code RATES_ER_INVCONVAL = velor_code(RATES_FACILITY, 51, 2);
inline constexpr status_code RATES_ER_ORAONLY = velor_code(RATES_FACILITY, 52, 2);
inline constexpr status_code RATES_ER_BASELEN = velor_code(RATES_FACILITY, 53, 2);
inline constexpr status_code RATES_ER_NOMATBASE = velor_code(RATES_FACILITY, 54, 2);
inline constexpr status_code RATES_ER_OPENFAIL = velor_code(RATES_FACILITY, 55, 2);
inline constexpr status_code RATES_ER_QSLONLY = velor_code(RATES_FACILITY, 56, 2);
inline constexpr status_code RATES_ER_BASEONLY = velor_code(RATES_FACILITY, 57, 2);

// Message numbers run from 0 to 57 without a gap, hence 58 rows; one more code takes number 58 and
// a size of 59.
extern const message_table_row rates_messages_table[58];
extern const message_facility rates_messages;
