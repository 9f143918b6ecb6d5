// The selection program's message facility SELECT (55): status codes.
#pragma once

#include "velor/status.h"

inline constexpr std::uint32_t SELECT_FACILITY = 55;

inline constexpr status_code SELECT_ER_ACCESSDATA = velor_code(SELECT_FACILITY, 0, 2);
inline constexpr status_code SELECT_ER_BADACCREC = velor_code(SELECT_FACILITY, 1, 0);
inline constexpr status_code SELECT_ER_BEFORENEQ = velor_code(SELECT_FACILITY, 2, 3);
inline constexpr status_code SELECT_ER_CONFLICT = velor_code(SELECT_FACILITY, 3, 2);
inline constexpr status_code SELECT_ER_CREATED = velor_code(SELECT_FACILITY, 4, 3);
inline constexpr status_code SELECT_ER_CSDNODE = velor_code(SELECT_FACILITY, 5, 2);
inline constexpr status_code SELECT_ER_CSENODE = velor_code(SELECT_FACILITY, 6, 2);
inline constexpr status_code SELECT_ER_DISABLED = velor_code(SELECT_FACILITY, 7, 3);
inline constexpr status_code SELECT_ER_ENDBEFORE = velor_code(SELECT_FACILITY, 8, 2);
inline constexpr status_code SELECT_ER_STATFILVER = velor_code(SELECT_FACILITY, 9, 3);
inline constexpr status_code SELECT_ER_FRSVALDAT = velor_code(SELECT_FACILITY, 10, 3);
inline constexpr status_code SELECT_ER_INVALIDDATE = velor_code(SELECT_FACILITY, 11, 2);
inline constexpr status_code SELECT_ER_INVMEMDMD = velor_code(SELECT_FACILITY, 12, 2);
inline constexpr status_code SELECT_ER_INVPRONAM = velor_code(SELECT_FACILITY, 13, 2);
inline constexpr status_code SELECT_ER_INVUSRNAM = velor_code(SELECT_FACILITY, 14, 0);
inline constexpr status_code SELECT_ER_LSTVALDAT = velor_code(SELECT_FACILITY, 15, 3);
inline constexpr status_code SELECT_ER_MALLOCERR = velor_code(SELECT_FACILITY, 16, 2);
inline constexpr status_code SELECT_ER_MULARSLI = velor_code(SELECT_FACILITY, 17, 0);
inline constexpr status_code SELECT_ER_NEGATIME = velor_code(SELECT_FACILITY, 18, 0);
inline constexpr status_code SELECT_ER_NEGSTAT = velor_code(SELECT_FACILITY, 19, 0);
inline constexpr status_code SELECT_ER_NEXDEF = velor_code(SELECT_FACILITY, 20, 2);
inline constexpr status_code SELECT_ER_NOFILES = velor_code(SELECT_FACILITY, 21, 2);
inline constexpr status_code SELECT_ER_NORMAL = velor_code(SELECT_FACILITY, 22, 1);
inline constexpr status_code SELECT_ER_NOSHIFTS = velor_code(SELECT_FACILITY, 23, 2);
inline constexpr status_code SELECT_ER_NOTHING = velor_code(SELECT_FACILITY, 24, 3);
inline constexpr status_code SELECT_ER_NOTPDEF = velor_code(SELECT_FACILITY, 25, 2);
inline constexpr status_code SELECT_ER_NOUNILI = velor_code(SELECT_FACILITY, 26, 3);
inline constexpr status_code SELECT_ER_NOUNILO = velor_code(SELECT_FACILITY, 27, 3);
inline constexpr status_code SELECT_ER_NULUNKTRM = velor_code(SELECT_FACILITY, 28, 0);
inline constexpr status_code SELECT_ER_NULUSRNAM = velor_code(SELECT_FACILITY, 29, 2);
inline constexpr status_code SELECT_ER_OFFBEFON = velor_code(SELECT_FACILITY, 30, 0);
inline constexpr status_code SELECT_ER_OPENIN = velor_code(SELECT_FACILITY, 31, 2);
inline constexpr status_code SELECT_ER_OUTOFSEQ = velor_code(SELECT_FACILITY, 32, 2);
inline constexpr status_code SELECT_ER_PROACCDIS = velor_code(SELECT_FACILITY, 33, 3);
inline constexpr status_code SELECT_ER_PROACCENA = velor_code(SELECT_FACILITY, 34, 3);
inline constexpr status_code SELECT_ER_PROCFILE = velor_code(SELECT_FACILITY, 35, 3);
inline constexpr status_code SELECT_ER_PROGIDENT = velor_code(SELECT_FACILITY, 36, 3);
inline constexpr status_code SELECT_ER_READERR = velor_code(SELECT_FACILITY, 37, 2);
inline constexpr status_code SELECT_ER_SCANDATE = velor_code(SELECT_FACILITY, 38, 3);
inline constexpr status_code SELECT_ER_SINCENEQ = velor_code(SELECT_FACILITY, 39, 3);
inline constexpr status_code SELECT_ER_STOREC = velor_code(SELECT_FACILITY, 40, 3);
inline constexpr status_code SELECT_ER_UNKRECTYP = velor_code(SELECT_FACILITY, 41, 0);
inline constexpr status_code SELECT_ER_UNKSYSTYP = velor_code(SELECT_FACILITY, 42, 0);
inline constexpr status_code SELECT_ER_USRACCDIS = velor_code(SELECT_FACILITY, 43, 3);
inline constexpr status_code SELECT_ER_USRACCENA = velor_code(SELECT_FACILITY, 44, 3);
inline constexpr status_code SELECT_ER_ZEROING = velor_code(SELECT_FACILITY, 45, 3);
inline constexpr status_code SELECT_ER_LPADD = velor_code(SELECT_FACILITY, 46, 3);
inline constexpr status_code SELECT_ER_FOUTOFSEQ = velor_code(SELECT_FACILITY, 47, 0);
inline constexpr status_code SELECT_ER_AUDRENERR = velor_code(SELECT_FACILITY, 48, 2);
inline constexpr status_code SELECT_ER_TMPAUOPERR = velor_code(SELECT_FACILITY, 49, 2);
inline constexpr status_code SELECT_ER_CAPFILVER = velor_code(SELECT_FACILITY, 50, 3);
inline constexpr status_code SELECT_ER_POSERR = velor_code(SELECT_FACILITY, 51, 2);
inline constexpr status_code SELECT_ER_RENAMERR = velor_code(SELECT_FACILITY, 52, 2);
inline constexpr status_code SELECT_ER_TMPCAPOPERR = velor_code(SELECT_FACILITY, 53, 2);
inline constexpr status_code SELECT_ER_INVIGQUAL = velor_code(SELECT_FACILITY, 54, 2);
inline constexpr status_code SELECT_ER_IGNDATE = velor_code(SELECT_FACILITY, 55, 0);
inline constexpr status_code SELECT_ER_INTMISMAT = velor_code(SELECT_FACILITY, 56, 0);
inline constexpr status_code SELECT_ER_BADINPUT = velor_code(SELECT_FACILITY, 57, 0);
inline constexpr status_code SELECT_ER_NOBATLOGIN = velor_code(SELECT_FACILITY, 58, 0);
inline constexpr status_code SELECT_ER_BADSTIME = velor_code(SELECT_FACILITY, 59, 0);
inline constexpr status_code SELECT_ER_EMPTYFILE = velor_code(SELECT_FACILITY, 60, 0);
inline constexpr status_code SELECT_ER_BNKUSRNAM = velor_code(SELECT_FACILITY, 61, 0);
inline constexpr status_code SELECT_ER_INVIMGNAM = velor_code(SELECT_FACILITY, 62, 0);
inline constexpr status_code SELECT_ER_MOUTOFSEQ = velor_code(SELECT_FACILITY, 63, 0);
inline constexpr status_code SELECT_ER_ADDEDUSER = velor_code(SELECT_FACILITY, 64, 3);
inline constexpr status_code SELECT_ER_ADDEDPROJ = velor_code(SELECT_FACILITY, 65, 3);
inline constexpr status_code SELECT_ER_DAMAGED = velor_code(SELECT_FACILITY, 66, 2);
inline constexpr status_code SELECT_ER_CAPLIMIT = velor_code(SELECT_FACILITY, 67, 2);
inline constexpr status_code SELECT_ER_LATESIGNAL = velor_code(SELECT_FACILITY, 68, 3);
inline constexpr status_code SELECT_ER_LOSTWRITES = velor_code(SELECT_FACILITY, 69, 2);
inline constexpr status_code SELECT_ER_CHANGED = velor_code(SELECT_FACILITY, 70, 2);
inline constexpr status_code SELECT_ER_REFUSEDNAMES = velor_code(SELECT_FACILITY, 71, 0);
// Name what is wrong with the window where CONFLICT and INVALIDDATE would
// leave the operator guessing: the qualifier left out, the date as typed.
inline constexpr status_code SELECT_ER_QUALMISSING = velor_code(SELECT_FACILITY, 72, 2);
inline constexpr status_code SELECT_ER_BADDATE = velor_code(SELECT_FACILITY, 73, 2);
// The records a run dropped as damaged, each named where it was met.
inline constexpr status_code SELECT_ER_REFUSEDRECORDS = velor_code(SELECT_FACILITY, 74, 0);

extern const message_table_row select_messages_table[75];
extern const message_facility select_messages;
