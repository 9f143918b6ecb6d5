// The report program's message facility RPT (45, and 46 for capacity
// reports over the same table): status codes.
#pragma once

#include "velor/status.h"

// First argument of each velor_code below. The codes carry this facility in capacity reports as
// well; none is built with RPT_CAPACITY_FACILITY.
inline constexpr std::uint32_t RPT_FACILITY = 45;
// Both facilities have their own message_facility object, declared at the end, while only one
// table of rows is declared.
inline constexpr std::uint32_t RPT_CAPACITY_FACILITY = 46;

// Success value of the report functions. The velor calls are tested against VELOR_ER_NORMAL
// instead, so a test must use the constant that belongs to the function called. The second
// argument numbers the codes from 0 to 58 without gaps or repeats, in step with the 59 rows of
// report_messages_table.
inline constexpr status_code RPT_ER_NORMAL = velor_code(RPT_FACILITY, 0, 1);
inline constexpr status_code RPT_ER_PROGIDENT = velor_code(RPT_FACILITY, 1, 3);
inline constexpr status_code RPT_ER_READENV = velor_code(RPT_FACILITY, 2, 2);
inline constexpr status_code RPT_ER_MEMALLOC = velor_code(RPT_FACILITY, 3, 2);
inline constexpr status_code RPT_ER_INVCHADET = velor_code(RPT_FACILITY, 4, 2);
inline constexpr status_code RPT_ER_LISTOOLONG = velor_code(RPT_FACILITY, 5, 2);
inline constexpr status_code RPT_ER_INSMEMERR = velor_code(RPT_FACILITY, 6, 2);
inline constexpr status_code RPT_ER_INSCOLLERR = velor_code(RPT_FACILITY, 7, 2);
inline constexpr status_code RPT_ER_INSSORTERR = velor_code(RPT_FACILITY, 8, 2);
inline constexpr status_code RPT_ER_INSBODERR = velor_code(RPT_FACILITY, 9, 2);
inline constexpr status_code RPT_ER_INSKEEPERR = velor_code(RPT_FACILITY, 10, 2);
inline constexpr status_code RPT_ER_LSTMERGERR = velor_code(RPT_FACILITY, 11, 2);
// Shares its third argument, 4, with AUDFILSYN and CAPDFILSYN only; most of the codes here have 2.
inline constexpr status_code RPT_ER_DFILSYN = velor_code(RPT_FACILITY, 12, 4);
inline constexpr status_code RPT_ER_NOSELSORT = velor_code(RPT_FACILITY, 13, 2);
inline constexpr status_code RPT_ER_DUPSORTKWD = velor_code(RPT_FACILITY, 14, 2);
inline constexpr status_code RPT_ER_DUPSELKWD = velor_code(RPT_FACILITY, 15, 2);
inline constexpr status_code RPT_ER_INVJOBTYPE = velor_code(RPT_FACILITY, 16, 2);
inline constexpr status_code RPT_ER_SHSTSUMERR = velor_code(RPT_FACILITY, 17, 2);
inline constexpr status_code RPT_ER_PRSTSUMERR = velor_code(RPT_FACILITY, 18, 2);
inline constexpr status_code RPT_ER_STSTSUMERR = velor_code(RPT_FACILITY, 19, 2);
inline constexpr status_code RPT_ER_INSCOLTRERR = velor_code(RPT_FACILITY, 20, 2);
// MATCH and NOMATCH are two separate nonzero codes, so a result has to be compared with one of
// them by name and not tested as true or false.
inline constexpr status_code RPT_ER_MATCH = velor_code(RPT_FACILITY, 21, 3);
inline constexpr status_code RPT_ER_NOMATCH = velor_code(RPT_FACILITY, 22, 3);
inline constexpr status_code RPT_ER_NORECMAT = velor_code(RPT_FACILITY, 23, 2);
inline constexpr status_code RPT_ER_INVSELTYPE = velor_code(RPT_FACILITY, 24, 2);
inline constexpr status_code RPT_ER_STATHEAD = velor_code(RPT_FACILITY, 25, 2);
inline constexpr status_code RPT_ER_NULSELIST = velor_code(RPT_FACILITY, 26, 2);
// rpt_check_body returns this for a fixed-column body with a part outside columns 0 to 1023 or two
// parts sharing a column. A delimited body never gets it.
inline constexpr status_code RPT_ER_INVBODLIST = velor_code(RPT_FACILITY, 27, 2);
// Tested before INVBODLIST and for both forms of listing, as rpt_valid_bodyparts would accept an
// empty body.
inline constexpr status_code RPT_ER_NULBODLIST = velor_code(RPT_FACILITY, 28, 2);
inline constexpr status_code RPT_ER_BODPARTERR = velor_code(RPT_FACILITY, 29, 2);
inline constexpr status_code RPT_ER_INVSTREC = velor_code(RPT_FACILITY, 30, 2);
inline constexpr status_code RPT_ER_INVRTABNODE = velor_code(RPT_FACILITY, 31, 2);
// Given by rpt_map_name when a map record cannot be read during selection; a listing prints
// "unknown" instead and carries on.
inline constexpr status_code RPT_ER_READERR = velor_code(RPT_FACILITY, 32, 2);
inline constexpr status_code RPT_ER_NODEFRTAB = velor_code(RPT_FACILITY, 33, 2);
inline constexpr status_code RPT_ER_MULRTAB = velor_code(RPT_FACILITY, 34, 2);
inline constexpr status_code RPT_ER_INCBODATT = velor_code(RPT_FACILITY, 35, 2);
// Raised while a line is built, when a number's text has no '.' to split at.
inline constexpr status_code RPT_ER_BADRDX = velor_code(RPT_FACILITY, 36, 2);
inline constexpr status_code RPT_ER_DELIMLEN = velor_code(RPT_FACILITY, 37, 2);
inline constexpr status_code RPT_ER_MULDELIM = velor_code(RPT_FACILITY, 38, 2);
// Concerns delimited lines only: a fixed line cannot outgrow the limit once its layout has passed
// the check.
inline constexpr status_code RPT_ER_OUTLENEX = velor_code(RPT_FACILITY, 39, 2);
inline constexpr status_code RPT_ER_OPDFILE = velor_code(RPT_FACILITY, 40, 2);
inline constexpr status_code RPT_ER_LISTMSG1 = velor_code(RPT_FACILITY, 41, 3);
inline constexpr status_code RPT_ER_LISTMSG2 = velor_code(RPT_FACILITY, 42, 3);
inline constexpr status_code RPT_ER_RDSTHD = velor_code(RPT_FACILITY, 43, 3);
inline constexpr status_code RPT_ER_INVKW = velor_code(RPT_FACILITY, 44, 2);
inline constexpr status_code RPT_ER_AUDHEAD = velor_code(RPT_FACILITY, 45, 2);
inline constexpr status_code RPT_ER_NULAUDSTAT = velor_code(RPT_FACILITY, 46, 2);
inline constexpr status_code RPT_ER_INVAUDREC = velor_code(RPT_FACILITY, 47, 2);
inline constexpr status_code RPT_ER_AUDFILSYN = velor_code(RPT_FACILITY, 48, 4);
// Comes from report_bound for a since or before value that is neither a day word nor a date it can
// convert.
inline constexpr status_code RPT_ER_INVALIDDATE = velor_code(RPT_FACILITY, 49, 2);
inline constexpr status_code RPT_ER_ODBSTSUMERR = velor_code(RPT_FACILITY, 50, 2);
inline constexpr status_code RPT_ER_CAPDFILSYN = velor_code(RPT_FACILITY, 51, 4);
inline constexpr status_code RPT_ER_MULTCATKW = velor_code(RPT_FACILITY, 52, 2);
inline constexpr status_code RPT_ER_NONODE = velor_code(RPT_FACILITY, 53, 2);
inline constexpr status_code RPT_ER_INTCATLIST = velor_code(RPT_FACILITY, 54, 2);
inline constexpr status_code RPT_ER_INVCATINT = velor_code(RPT_FACILITY, 55, 2);
inline constexpr status_code RPT_ER_INTNOTFND = velor_code(RPT_FACILITY, 56, 2);
inline constexpr status_code RPT_ER_QSLSTSUMERR = velor_code(RPT_FACILITY, 57, 2);
// Last number in use. A code added after it would take 59, and the table below would then need 60
// rows.
inline constexpr status_code RPT_ER_NEXDEF = velor_code(RPT_FACILITY, 58, 2);

// The bound is written out so that it can be compared with the numbering above; it has to change
// together with the definition.
extern const message_table_row report_messages_table[59];
extern const message_facility report_messages;
extern const message_facility capacity_messages;
