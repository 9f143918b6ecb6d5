// The setup program's message facility SETUP (60): status codes.
#pragma once

#include "velor/status.h"

// Builds the status codes that the handlers return and print. A code joins this facility number,
// the row of its text in setup_messages_table and a last number from 0 to 4. The row ties the code
// to its text, so code and row have to be changed together. Handlers compare whole codes, which
// means that the last number is part of what they test.
inline constexpr std::uint32_t SETUP_FACILITY = 60;

inline constexpr status_code SETUP_ER_ADDED = velor_code(SETUP_FACILITY, 0, 1);
inline constexpr status_code SETUP_ER_ATTREMDEF = velor_code(SETUP_FACILITY, 1, 2);
inline constexpr status_code SETUP_ER_COMPFNSH = velor_code(SETUP_FACILITY, 2, 3);
inline constexpr status_code SETUP_ER_COMPSTATS = velor_code(SETUP_FACILITY, 3, 3);
inline constexpr status_code SETUP_ER_COMPSTRT = velor_code(SETUP_FACILITY, 4, 3);
inline constexpr status_code SETUP_ER_EXISTS = velor_code(SETUP_FACILITY, 5, 2);
inline constexpr status_code SETUP_ER_FILVER = velor_code(SETUP_FACILITY, 6, 3);
inline constexpr status_code SETUP_ER_IMGTRERR = velor_code(SETUP_FACILITY, 7, 2);
inline constexpr status_code SETUP_ER_INVVALUE = velor_code(SETUP_FACILITY, 8, 2);
inline constexpr status_code SETUP_ER_INVSHDAYDET = velor_code(SETUP_FACILITY, 9, 2);
inline constexpr status_code SETUP_ER_MALLOCERR = velor_code(SETUP_FACILITY, 10, 2);
// Takes a count and then a noun phrase: 1 and "node record" print "1 node record successfully
// modified".
inline constexpr status_code SETUP_ER_MODIFIED = velor_code(SETUP_FACILITY, 11, 1);
inline constexpr status_code SETUP_ER_MODSHTAB = velor_code(SETUP_FACILITY, 12, 2);
inline constexpr status_code SETUP_ER_NEXDEF = velor_code(SETUP_FACILITY, 13, 4);
inline constexpr status_code SETUP_ER_CONFLICT = velor_code(SETUP_FACILITY, 14, 2);
// What setup_default reports when the command names no setting to change.
inline constexpr status_code SETUP_ER_NONEMODIFIED = velor_code(SETUP_FACILITY, 15, 0);
inline constexpr status_code SETUP_ER_NONEREMOVED = velor_code(SETUP_FACILITY, 16, 0);
// A code of this facility, declared apart from VELOR_ER_NORMAL; the holiday MODIFY returns it, so
// a caller must not test for VELOR_ER_NORMAL alone.
inline constexpr status_code SETUP_ER_NORMAL = velor_code(SETUP_FACILITY, 17, 1);
inline constexpr status_code SETUP_ER_OPENFAI = velor_code(SETUP_FACILITY, 18, 4);
inline constexpr status_code SETUP_ER_PKGTRERR = velor_code(SETUP_FACILITY, 19, 2);
inline constexpr status_code SETUP_ER_PROGIDENT = velor_code(SETUP_FACILITY, 20, 3);
inline constexpr status_code SETUP_ER_QUETRERR = velor_code(SETUP_FACILITY, 21, 2);
inline constexpr status_code SETUP_ER_READENV = velor_code(SETUP_FACILITY, 22, 4);
// Its argument is the kind of thing looked for, such as "holiday" or "image", not the name that
// was typed.
inline constexpr status_code SETUP_ER_RECNOTFND = velor_code(SETUP_FACILITY, 23, 0);
inline constexpr status_code SETUP_ER_REMOVED = velor_code(SETUP_FACILITY, 24, 1);
inline constexpr status_code SETUP_ER_RENAMERR = velor_code(SETUP_FACILITY, 25, 2);
inline constexpr status_code SETUP_ER_REPORTMSG1 = velor_code(SETUP_FACILITY, 26, 3);
inline constexpr status_code SETUP_ER_REPORTMSG2 = velor_code(SETUP_FACILITY, 27, 3);
inline constexpr status_code SETUP_ER_SHADDED = velor_code(SETUP_FACILITY, 28, 1);
// Takes what was too long, then the limit as a number.
inline constexpr status_code SETUP_ER_TOOLONG = velor_code(SETUP_FACILITY, 29, 2);
inline constexpr status_code SETUP_ER_UNLNKERR = velor_code(SETUP_FACILITY, 30, 2);
// Prints the same words as SETUP_ER_CONFLICT but is a code of its own, so the two can be told
// apart by status.
inline constexpr status_code SETUP_ER_ABSENT = velor_code(SETUP_FACILITY, 31, 2);
inline constexpr status_code SETUP_ER_CREATED = velor_code(SETUP_FACILITY, 32, 3);
inline constexpr status_code SETUP_ER_INVDBTYPE = velor_code(SETUP_FACILITY, 33, 2);
inline constexpr status_code SETUP_ER_NOMODFIELD = velor_code(SETUP_FACILITY, 34, 2);
inline constexpr status_code SETUP_ER_STATERR = velor_code(SETUP_FACILITY, 35, 2);
inline constexpr status_code SETUP_ER_CHMODERR = velor_code(SETUP_FACILITY, 36, 2);
// The template password file of the database instances is refused: it is
// not the caller's own and private, or its first line is too long.
inline constexpr status_code SETUP_ER_TPWOWNER = velor_code(SETUP_FACILITY, 37, 2);
inline constexpr status_code SETUP_ER_TPWLONG = velor_code(SETUP_FACILITY, 38, 2);

extern const message_table_row setup_messages_table[39];
// The extern matters: a const object at namespace scope is otherwise local to its source file, and
// the definition in setup_messages.cpp would not be visible to others.
extern const message_facility setup_messages;
