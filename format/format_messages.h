// Message facility of the converter: "FRMT", number 20.
#pragma once

#include "velor/status.h"

// Used both for the codes below and for the facility object, so that a code and its table carry
// the same number.
inline constexpr std::uint32_t FRMT_FACILITY = 20;
// The extern gives the const object external linkage; its definition has to see this line.
extern const message_facility format_messages;

// The second argument is the row in format_messages_table, the third the severity: 0 warning, 1
// success, 2 error, 3 information. Changing the row changes the text printed; changing the
// severity changes how the outputs are treated at the end, because format_output::finish_together
// does not commit them when its status is an error.
inline constexpr status_code FRMT_ER_LGIPROJLST = velor_code(FRMT_FACILITY, 0, 2);
inline constexpr status_code FRMT_ER_LGIPROJNODE = velor_code(FRMT_FACILITY, 1, 2);
// As a warning this does not count as a failure in format_output, so outputs finished with it can
// still be committed.
inline constexpr status_code FRMT_ER_NEGETIME = velor_code(FRMT_FACILITY, 2, 0);
// The one success code here. convert_file returns it at a clean end of the file, but tests the
// result of each record against VELOR_ER_NORMAL, so the two are not interchangeable there.
inline constexpr status_code FRMT_ER_NORMAL = velor_code(FRMT_FACILITY, 3, 1);
inline constexpr status_code FRMT_ER_PARSPRTBUFF = velor_code(FRMT_FACILITY, 4, 2);
inline constexpr status_code FRMT_ER_PROCERR = velor_code(FRMT_FACILITY, 5, 2);
inline constexpr status_code FRMT_ER_PROCFILE = velor_code(FRMT_FACILITY, 6, 3);
inline constexpr status_code FRMT_ER_PROGIDENT = velor_code(FRMT_FACILITY, 7, 3);
inline constexpr status_code FRMT_ER_PRTUPDATE = velor_code(FRMT_FACILITY, 8, 2);
// Returned by FORMAT without /TYPE: an error, so that the exit status says so.
inline constexpr status_code FRMT_ER_QUALREQ = velor_code(FRMT_FACILITY, 9, 2);
inline constexpr status_code FRMT_ER_READPRTBUFF = velor_code(FRMT_FACILITY, 10, 2);
inline constexpr status_code FRMT_ER_ROLLUPDATE = velor_code(FRMT_FACILITY, 11, 2);
// Returned by check_type for types 30, 40 and 50 in version 1 Oracle files; other types it cannot
// place get FRMT_ER_UNKDBTYPE.
inline constexpr status_code FRMT_ER_USUPPDBTYPE = velor_code(FRMT_FACILITY, 12, 2);
inline constexpr status_code FRMT_ER_UNKDBTYPE = velor_code(FRMT_FACILITY, 13, 2);
inline constexpr status_code FRMT_ER_UNSUPPQTYPE = velor_code(FRMT_FACILITY, 14, 2);
inline constexpr status_code FRMT_ER_OLDDBRECTYPE = velor_code(FRMT_FACILITY, 15, 3);
inline constexpr status_code FRMT_ER_INVDBRECTYPE = velor_code(FRMT_FACILITY, 16, 2);
inline constexpr status_code FRMT_ER_LSEEKERR = velor_code(FRMT_FACILITY, 17, 2);
inline constexpr status_code FRMT_ER_READERR = velor_code(FRMT_FACILITY, 18, 2);
inline constexpr status_code FRMT_ER_ELOPERR = velor_code(FRMT_FACILITY, 19, 2);
inline constexpr status_code FRMT_ER_ELCLOSERR = velor_code(FRMT_FACILITY, 20, 2);
inline constexpr status_code FRMT_ER_PROCELFILE = velor_code(FRMT_FACILITY, 21, 3);
inline constexpr status_code FRMT_ER_ELGNRECERR = velor_code(FRMT_FACILITY, 22, 2);
inline constexpr status_code FRMT_ER_ELGORECERR = velor_code(FRMT_FACILITY, 23, 2);
inline constexpr status_code FRMT_ER_ELRDERR = velor_code(FRMT_FACILITY, 24, 2);
inline constexpr status_code FRMT_ER_ELTURNERR = velor_code(FRMT_FACILITY, 25, 2);
inline constexpr status_code FRMT_ER_TURNELFILE = velor_code(FRMT_FACILITY, 26, 3);
inline constexpr status_code FRMT_ER_UNSUPPNTTYPE = velor_code(FRMT_FACILITY, 27, 2);
inline constexpr status_code FRMT_ER_STRRERR = velor_code(FRMT_FACILITY, 28, 2);
// Has the same text as FRMT_ER_NEGETIME but its own row, so callers can still tell the two codes
// apart.
inline constexpr status_code FRMT_ER_NEGIMGTIME = velor_code(FRMT_FACILITY, 29, 0);
inline constexpr status_code FRMT_ER_IMGLISTERR = velor_code(FRMT_FACILITY, 30, 2);
inline constexpr status_code FRMT_ER_IMGLISTNF = velor_code(FRMT_FACILITY, 31, 0);
inline constexpr status_code FRMT_ER_IMGLISTRDERR = velor_code(FRMT_FACILITY, 32, 2);
inline constexpr status_code FRMT_ER_INVPROJECT = velor_code(FRMT_FACILITY, 33, 0);
inline constexpr status_code FRMT_ER_OPENERR = velor_code(FRMT_FACILITY, 34, 2);
inline constexpr status_code FRMT_ER_NOLASTEVT = velor_code(FRMT_FACILITY, 35, 0);
inline constexpr status_code FRMT_ER_NOEVTFILE = velor_code(FRMT_FACILITY, 36, 2);
inline constexpr status_code FRMT_ER_OUTOFRANGE = velor_code(FRMT_FACILITY, 37, 0);
inline constexpr status_code FRMT_ER_NOAGGREGATE = velor_code(FRMT_FACILITY, 38, 0);
// From here on the severity follows the outcome: a file refused or a record not converted at its
// cut end is an error (rows 39, 40, 44 and 47), while skips and corrections that let the work go
// on are warnings.
inline constexpr status_code FRMT_ER_ACCTFORMAT = velor_code(FRMT_FACILITY, 39, 2);
inline constexpr status_code FRMT_ER_SHORTREC = velor_code(FRMT_FACILITY, 40, 2);
inline constexpr status_code FRMT_ER_RECSKIPPED = velor_code(FRMT_FACILITY, 41, 0);
inline constexpr status_code FRMT_ER_SKIPPEDRECS = velor_code(FRMT_FACILITY, 42, 0);
inline constexpr status_code FRMT_ER_MOREOUTOFRANGE = velor_code(FRMT_FACILITY, 43, 0);
inline constexpr status_code FRMT_ER_TORNFILE = velor_code(FRMT_FACILITY, 44, 2);
// Printed by cut_partial_line after the cut has succeeded: a file of 120 bytes whose last newline
// is at offset 99 keeps 100 bytes and reports 20. Without any newline the whole file is cut.
inline constexpr status_code FRMT_ER_PARTLINE = velor_code(FRMT_FACILITY, 45, 0);
inline constexpr status_code FRMT_ER_BADPAGES = velor_code(FRMT_FACILITY, 46, 0);
inline constexpr status_code FRMT_ER_LOGINFORMAT = velor_code(FRMT_FACILITY, 47, 2);
inline constexpr status_code FRMT_ER_LOGINSKIPPED = velor_code(FRMT_FACILITY, 48, 0);
// Also concerns a record cut short at the end of a file, but as a warning, where FRMT_ER_SHORTREC
// is an error that ends the database conversion.
inline constexpr status_code FRMT_ER_TAILSKIPPED = velor_code(FRMT_FACILITY, 49, 0);
inline constexpr status_code FRMT_ER_BYTESSKIPPED = velor_code(FRMT_FACILITY, 50, 0);
inline constexpr status_code FRMT_ER_DAMAGEDFILE = velor_code(FRMT_FACILITY, 51, 0);
inline constexpr status_code FRMT_ER_REPEATED = velor_code(FRMT_FACILITY, 52, 0);
inline constexpr status_code FRMT_ER_MISDATED = velor_code(FRMT_FACILITY, 53, 0);
// A printer name cut to the record's 32 characters: printers that share
// their first 32 are counted as one, so each cut is named.
inline constexpr status_code FRMT_ER_PRINTERCUT = velor_code(FRMT_FACILITY, 54, 0);
