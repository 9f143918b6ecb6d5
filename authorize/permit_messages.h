// The authorization program's message facility AUTHORIZE (10): status codes.
#pragma once

#include "velor/status.h"

// Builds the status codes of the authorization program with velor_code, from facility 10, a
// message number and a third value between 0 and 4. The message numbers run from 0 to 51 without a
// gap, and the message table declared at the end has one row for that many codes. Commands compare
// results with these constants, print them through velor_report or velor_type_error_message and
// return them, so a changed number affects all three uses. Being inline constexpr, the constants
// can be included in many source files and still have one definition.
inline constexpr std::uint32_t AUTH_FACILITY = 10;

// Callers test helpers such as collect_fields and authorize_caller with != against exactly this
// code. A helper that returned AUTH_ER_ADDED instead, though its third value is also 1, would end
// the calling command.
inline constexpr status_code AUTH_ER_NORMAL = velor_code(AUTH_FACILITY, 0, 1);
inline constexpr status_code AUTH_ER_ADDED = velor_code(AUTH_FACILITY, 1, 1);
inline constexpr status_code AUTH_ER_COPIED = velor_code(AUTH_FACILITY, 2, 1);
inline constexpr status_code AUTH_ER_MODIFIED = velor_code(AUTH_FACILITY, 3, 1);
inline constexpr status_code AUTH_ER_PURGED = velor_code(AUTH_FACILITY, 4, 1);
inline constexpr status_code AUTH_ER_REMOVED = velor_code(AUTH_FACILITY, 5, 1);
inline constexpr status_code AUTH_ER_RENAMED = velor_code(AUTH_FACILITY, 6, 1);
inline constexpr status_code AUTH_ER_COMPFNSH = velor_code(AUTH_FACILITY, 7, 3);
inline constexpr status_code AUTH_ER_COMPSTRT = velor_code(AUTH_FACILITY, 8, 3);
inline constexpr status_code AUTH_ER_COMPSTATS = velor_code(AUTH_FACILITY, 9, 3);
inline constexpr status_code AUTH_ER_UAFFILVER = velor_code(AUTH_FACILITY, 10, 3);
inline constexpr status_code AUTH_ER_LISTMSG1 = velor_code(AUTH_FACILITY, 11, 3);
inline constexpr status_code AUTH_ER_LISTMSG2 = velor_code(AUTH_FACILITY, 12, 3);
inline constexpr status_code AUTH_ER_NONEMODIFIED = velor_code(AUTH_FACILITY, 13, 3);
inline constexpr status_code AUTH_ER_NONEREMOVED = velor_code(AUTH_FACILITY, 14, 3);
inline constexpr status_code AUTH_ER_PROGIDENT = velor_code(AUTH_FACILITY, 15, 3);
// The one code here whose third value is 0. MODIFY and REMOVE print it when no record matched and
// follow it with AUTH_ER_NONEMODIFIED or AUTH_ER_NONEREMOVED.
inline constexpr status_code AUTH_ER_RECNOTFND = velor_code(AUTH_FACILITY, 16, 0);
inline constexpr status_code AUTH_ER_ATTREMDEF = velor_code(AUTH_FACILITY, 17, 2);
inline constexpr status_code AUTH_ER_ATTRENDEF = velor_code(AUTH_FACILITY, 18, 2);
inline constexpr status_code AUTH_ER_EXISTS = velor_code(AUTH_FACILITY, 19, 2);
inline constexpr status_code AUTH_ER_INVVALUE = velor_code(AUTH_FACILITY, 20, 2);
// The DEFAULT verb ends with this code when the DEFAULT record without a node is missing.
// AUTH_ER_NEXDEFNODE is milder, with third value 3: there the command goes on and creates the
// node's record.
inline constexpr status_code AUTH_ER_NEXDEF = velor_code(AUTH_FACILITY, 21, 4);
inline constexpr status_code AUTH_ER_RENAMERR = velor_code(AUTH_FACILITY, 22, 4);
inline constexpr status_code AUTH_ER_LISTOOLONG = velor_code(AUTH_FACILITY, 23, 4);
inline constexpr status_code AUTH_ER_COMPCREAT = velor_code(AUTH_FACILITY, 24, 4);
inline constexpr status_code AUTH_ER_INVPWDENT = velor_code(AUTH_FACILITY, 25, 4);
inline constexpr status_code AUTH_ER_NORATREC = velor_code(AUTH_FACILITY, 26, 4);
inline constexpr status_code AUTH_ER_ENDBEFSTR = velor_code(AUTH_FACILITY, 27, 2);
// Printed for a single record by PURGE with its log qualifier; AUTH_ER_PURGED carries the total at
// the end.
inline constexpr status_code AUTH_ER_DELETED = velor_code(AUTH_FACILITY, 28, 3);
inline constexpr status_code AUTH_ER_NEXDEFNODE = velor_code(AUTH_FACILITY, 29, 3);
inline constexpr status_code AUTH_ER_ADDEDMASTER = velor_code(AUTH_FACILITY, 30, 3);
inline constexpr status_code AUTH_ER_COPNODERECS = velor_code(AUTH_FACILITY, 31, 3);
inline constexpr status_code AUTH_ER_REMNODERECS = velor_code(AUTH_FACILITY, 32, 3);
inline constexpr status_code AUTH_ER_NODEREMOVED = velor_code(AUTH_FACILITY, 33, 1);
inline constexpr status_code AUTH_ER_RENNODERECS = velor_code(AUTH_FACILITY, 34, 3);
inline constexpr status_code AUTH_ER_MASTERREMOVED = velor_code(AUTH_FACILITY, 35, 1);
inline constexpr status_code AUTH_ER_NEXNODE = velor_code(AUTH_FACILITY, 36, 2);
inline constexpr status_code AUTH_ER_MEMALLOC = velor_code(AUTH_FACILITY, 37, 2);
inline constexpr status_code AUTH_ER_USRALRAUT = velor_code(AUTH_FACILITY, 38, 3);
inline constexpr status_code AUTH_ER_NOPURGE = velor_code(AUTH_FACILITY, 39, 3);
inline constexpr status_code AUTH_ER_NOSUCHPRO = velor_code(AUTH_FACILITY, 40, 2);
inline constexpr status_code AUTH_ER_NOSUCHUSR = velor_code(AUTH_FACILITY, 41, 2);
inline constexpr status_code AUTH_ER_WLDUSRNAL = velor_code(AUTH_FACILITY, 42, 2);
inline constexpr status_code AUTH_ER_USRPROADD = velor_code(AUTH_FACILITY, 43, 3);
inline constexpr status_code AUTH_ER_RECSCOPIED = velor_code(AUTH_FACILITY, 44, 3);
inline constexpr status_code AUTH_ER_CREATED = velor_code(AUTH_FACILITY, 45, 3);
inline constexpr status_code AUTH_ER_USRPRODEL = velor_code(AUTH_FACILITY, 46, 3);
inline constexpr status_code AUTH_ER_USRPROREM = velor_code(AUTH_FACILITY, 47, 3);
inline constexpr status_code AUTH_ER_NOSUCHREC = velor_code(AUTH_FACILITY, 48, 2);
inline constexpr status_code AUTH_ER_VERIFY = velor_code(AUTH_FACILITY, 49, 2);
inline constexpr status_code AUTH_ER_OPENFAIL = velor_code(AUTH_FACILITY, 50, 2);
inline constexpr status_code AUTH_ER_VALFILVER = velor_code(AUTH_FACILITY, 51, 3);

// The highest message number plus one: 51 + 1 = 52. It is also the bound of the array below, so a
// new code with its own row needs this count and the table's definition changed together.
inline constexpr std::size_t AUTH_MESSAGE_ROWS = 52;
extern const message_table_row authorize_messages_table[AUTH_MESSAGE_ROWS];
extern const message_facility authorize_messages;
