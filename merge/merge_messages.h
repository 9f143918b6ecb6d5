// The merge program's message facility MERGE (35): status codes.
#pragma once

#include "velor/status.h"

// First argument of every code below, so changing it changes all MERGE statuses at once.
inline constexpr std::uint32_t MERGE_FACILITY = 35;

// The second argument numbers the codes from 0 to 40 without a gap or a repeat. The names are in
// alphabetical order up to MERGE_ER_WRITEERR at 35, and the rest follow it. A new name put in its
// alphabetical place would renumber all codes behind it, so it belongs at the end.
inline constexpr status_code MERGE_ER_BADREC = velor_code(MERGE_FACILITY, 0, 2);
inline constexpr status_code MERGE_ER_COPSYSDAT = velor_code(MERGE_FACILITY, 1, 3);
inline constexpr status_code MERGE_ER_CSDNODE = velor_code(MERGE_FACILITY, 2, 2);
inline constexpr status_code MERGE_ER_CSENODE = velor_code(MERGE_FACILITY, 3, 2);
inline constexpr status_code MERGE_ER_ENDBEFSTR = velor_code(MERGE_FACILITY, 4, 2);
inline constexpr status_code MERGE_ER_ERRGETTIM = velor_code(MERGE_FACILITY, 5, 2);
// merge_ident prints this with one int, the version from the header of A_stat.sys.
inline constexpr status_code MERGE_ER_FILVER = velor_code(MERGE_FACILITY, 6, 3);
inline constexpr status_code MERGE_ER_MALLOCERR = velor_code(MERGE_FACILITY, 7, 2);
inline constexpr status_code MERGE_ER_NEXDEF = velor_code(MERGE_FACILITY, 8, 2);
// The one code here whose third argument is 1. merge_ident returns it in place of VELOR_ER_NORMAL
// once the file version has been read.
inline constexpr status_code MERGE_ER_NORMAL = velor_code(MERGE_FACILITY, 9, 1);
inline constexpr status_code MERGE_ER_NOSTOFLS = velor_code(MERGE_FACILITY, 10, 0);
inline constexpr status_code MERGE_ER_NOSTORAGE = velor_code(MERGE_FACILITY, 11, 3);
inline constexpr status_code MERGE_ER_NOSTRWIT = velor_code(MERGE_FACILITY, 12, 0);
inline constexpr status_code MERGE_ER_NOTHING = velor_code(MERGE_FACILITY, 13, 2);
inline constexpr status_code MERGE_ER_OPENIN = velor_code(MERGE_FACILITY, 14, 2);
inline constexpr status_code MERGE_ER_PHASE1 = velor_code(MERGE_FACILITY, 15, 3);
inline constexpr status_code MERGE_ER_PHASE2 = velor_code(MERGE_FACILITY, 16, 3);
inline constexpr status_code MERGE_ER_PHASE3 = velor_code(MERGE_FACILITY, 17, 3);
inline constexpr status_code MERGE_ER_PROACCDIS = velor_code(MERGE_FACILITY, 18, 3);
inline constexpr status_code MERGE_ER_PROACCENA = velor_code(MERGE_FACILITY, 19, 3);
inline constexpr status_code MERGE_ER_PROCFILE = velor_code(MERGE_FACILITY, 20, 3);
// merge_ident prints this with the two values 4 and 1 before it opens A_stat.sys, so it appears
// even when that open fails.
inline constexpr status_code MERGE_ER_PROGIDENT = velor_code(MERGE_FACILITY, 21, 3);
inline constexpr status_code MERGE_ER_PUTGRPINFO = velor_code(MERGE_FACILITY, 22, 3);
inline constexpr status_code MERGE_ER_PUTSTOR = velor_code(MERGE_FACILITY, 23, 3);
// Not interchangeable with VELOR_ER_READERR: merge_ident, for one, reports a failed read of
// A_stat.sys with the status the read returned, not with this code.
inline constexpr status_code MERGE_ER_READERR = velor_code(MERGE_FACILITY, 24, 2);
inline constexpr status_code MERGE_ER_SCANDATE = velor_code(MERGE_FACILITY, 25, 3);
inline constexpr status_code MERGE_ER_SDATGEDAT = velor_code(MERGE_FACILITY, 26, 2);
inline constexpr status_code MERGE_ER_SETUP = velor_code(MERGE_FACILITY, 27, 3);
inline constexpr status_code MERGE_ER_SHUTDOWN = velor_code(MERGE_FACILITY, 28, 3);
inline constexpr status_code MERGE_ER_STRNOTMAT = velor_code(MERGE_FACILITY, 29, 0);
inline constexpr status_code MERGE_ER_USRACCDIS = velor_code(MERGE_FACILITY, 30, 3);
inline constexpr status_code MERGE_ER_USRACCENA = velor_code(MERGE_FACILITY, 31, 3);
inline constexpr status_code MERGE_ER_USRPRODIS = velor_code(MERGE_FACILITY, 32, 3);
inline constexpr status_code MERGE_ER_USRPROENA = velor_code(MERGE_FACILITY, 33, 3);
inline constexpr status_code MERGE_ER_VALDATRNG = velor_code(MERGE_FACILITY, 34, 3);
inline constexpr status_code MERGE_ER_WRITEERR = velor_code(MERGE_FACILITY, 35, 2);
// Samples that are not whole (the block weeks name them; see storage_weeks.h).
inline constexpr status_code MERGE_ER_INCSECTION = velor_code(MERGE_FACILITY, 36, 0);
inline constexpr status_code MERGE_ER_INCUSER = velor_code(MERGE_FACILITY, 37, 0);
inline constexpr status_code MERGE_ER_DAMAGED = velor_code(MERGE_FACILITY, 38, 0);
// An interrupt that came when the merge's work was done; a MERGE waiting
// for another one's run lock.
inline constexpr status_code MERGE_ER_LATESIGNAL = velor_code(MERGE_FACILITY, 39, 3);
inline constexpr status_code MERGE_ER_WAITLOCK = velor_code(MERGE_FACILITY, 40, 3);

// 41 rows match the codes numbered 0 to 40, so a code with number 41 needs the bound raised to 42,
// here and in the definition. The extern matters: a const at namespace scope would otherwise be
// private to each source file.
extern const message_table_row merge_messages_table[41];
// merge_main registers this before anything else it does, so the verbs can print MERGE codes.
extern const message_facility merge_messages;
