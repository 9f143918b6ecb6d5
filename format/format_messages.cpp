// The converter's message table. Row order is fixed: a code's middle bits
// index it; rows 39 and 40 report raw files of a format this host does not write,
// rows 41 on the records a conversion skips or corrects and the outputs it mends,
// rows 47 and 48 login files of another format and the records skipped in one,
// rows 49 to 51 the bytes of a damaged process or login file passed over.
#include "format_messages.h"

#include <iterator>

namespace {

// Each row holds a name, a text and either a message key or TRACEMSG. Nothing but position ties a
// row to its code, and the numbers in the margin are not checked by the compiler. A row inserted
// before row 12 would make FRMT_ER_UNKDBTYPE, index 13, print the unsupported type's text, so a
// new row goes at the end together with a new constant in the header. Keys are no substitute for
// the index, as several rows share one: rows 0, 11 and 30 have the same key and text. Placeholders
// take the caller's arguments in order: row 40 wants the file name, the bytes read and the record
// length.
const message_table_row format_messages_table[] = {
    /*  0 */ {"LGIPROJLST", "Error constructing internal tree structure.", "MESSAGE_RVQUC4152E"},
    /*  1 */ {"LGIPROJNODE", "Error getting node name.", "MESSAGE_RVQUC4180E"},
    /*  2 */ {"NEGETIME", "Negative elapsed time detected, set to 0", "MESSAGE_RVQUC4181W"},
    /*  3 */ {"NORMAL", "success error code", "TRACEMSG"},
    /*  4 */ {"PARSPRTBUFF", "error parsing prt buffer - Obsolete message", "TRACEMSG"},
    /*  5 */ {"PROCERR", "error processing file - %s Obsolete message", "TRACEMSG"},
    /*  6 */ {"PROCFILE", "processing file - %s", "TRACEMSG"},
    /*  7 */ {"PROGIDENT", "A_convert Utility Version V0%d.0%d", "TRACEMSG"},
    /*  8 */ {"PRTUPDATE", "error updating print statistics table - Obsolete message", "TRACEMSG"},
    /*  9 */ {"QUALREQ", "Conflicting or missing command line elements.", "MESSAGE_RVQUC4122E"},
    /* 10 */ {"READPRTBUFF", "error scanning prt buffer - Obsolete message", "TRACEMSG"},
    /* 11 */ {"ROLLUPDATE", "Error constructing internal tree structure.", "MESSAGE_RVQUC4152E"},
    /* 12 */ {"USUPPDBTYPE", "unsupported db type - %d - Obsolete message", "TRACEMSG"},
    /* 13 */ {"UNKDBTYPE", "Unknown database type - %d", "MESSAGE_RVQUC4182E"},
    /* 14 */ {"UNSUPPQTYPE", "unsupportted qacct record type - Obsolete message", "TRACEMSG"},
    /* 15 */ {"OLDDBRECTYPE", "old dbacct accounting record version - %d", "TRACEMSG"},
    /* 16 */ {"INVDBRECTYPE", "Invalid database accounting record. Type - %d Version - %d", "MESSAGE_RVQUC4183E"},
    /* 17 */ {"LSEEKERR", "Error positioning file descriptor - %s", "MESSAGE_RVQUC4031E"},
    /* 18 */ {"READERR", "Error reading file - %s", "MESSAGE_RVQUC4036E"},
    /* 19 */ {"ELOPERR", "Error opening the %s EventLog", "MESSAGE_RVQUC4184E"},
    /* 20 */ {"ELCLOSERR", "Error closing the %s EventLog", "MESSAGE_RVQUC4185E"},
    /* 21 */ {"PROCELFILE", "processing %s EventLog", "TRACEMSG"},
    /* 22 */ {"ELGNRECERR", "Error getting number of %s EventLog records", "MESSAGE_RVQUC4186E"},
    /* 23 */ {"ELGORECERR", "Error getting oldest %s EventLog record", "MESSAGE_RVQUC4187E"},
    /* 24 */ {"ELRDERR", "Error reading %s EventLog", "MESSAGE_RVQUC4188E"},
    /* 25 */ {"ELTURNERR", "Error starting new %s EventLog", "MESSAGE_RVQUC4189E"},
    /* 26 */ {"TURNELFILE", "Error clearing %s EventLog", "MESSAGE_RVQUC4190E"},
    /* 27 */ {"UNSUPPNTTYPE", "Unsupported VELOR NT accounting record type", "MESSAGE_RVQUC4191E"},
    /* 28 */ {"STRRERR", "Error parsing EventLog string.", "MESSAGE_RVQUC4192E"},
    /* 29 */ {"NEGIMGTIME", "Negative elapsed time detected, set to 0", "MESSAGE_RVQUC4181W"},
    /* 30 */ {"IMGLISTERR", "Error constructing internal tree structure.", "MESSAGE_RVQUC4152E"},
    /* 31 */ {"IMGLISTNF", "No matching image found for NT image completion record", "MESSAGE_RVQUC4193W"},
    /* 32 */ {"IMGLISTRDERR", "Error loading active Windows image file", "MESSAGE_RVQUC4194E"},
    /* 33 */ {"INVPROJECT", "invalid project name detected - %s - Internal Warning", "TRACEMSG"},
    /* 34 */ {"OPENERR", "Error opening file - %s", "MESSAGE_RVQUC4029E"},
    /* 35 */ {"NOLASTEVT", "Unable to retrieve last event time", "MESSAGE_RVQUC4195W"},
    /* 36 */ {"NOEVTFILE", "Conflicting or missing command line elements.", "MESSAGE_RVQUC4122E"},
    /* 37 */ {"OUTOFRANGE", "Correcting end time which is outside of date range.", "MESSAGE_RVQUC4196W"},
    /* 38 */ {"NOAGGREGATE", "Conflicting or missing command line elements.", "MESSAGE_RVQUC4122E"},
    /* 39 */
    {"ACCTFORMAT",
     "File %s is not a process accounting file of this host: version byte %d (expected version 3 in host byte order)",
     "TRACEMSG"},
    /* 40 */ {"SHORTREC", "Record cut short at the end of file %s (%d of %d bytes); not converted", "TRACEMSG"},
    /* 41 */
    {"RECSKIPPED",
     "Record %d of file %s is not in the process accounting format of this host (version byte %d); skipped, %d "
     "bytes at offset %d",
     "MESSAGE_RVQUC4601W"},
    /* 42 */ {"SKIPPEDRECS", "%d records of file %s were skipped", "MESSAGE_RVQUC4602W"},
    /* 43 */
    {"MOREOUTOFRANGE", "Correcting end time which is outside of date range: %d more records corrected, %d in all",
     "MESSAGE_RVQUC4603W"},
    /* 44 */
    {"TORNFILE", "File %s is damaged: its %d bytes are not a whole number of %d-byte records; nothing converted",
     "MESSAGE_RVQUC4604E"},
    /* 45 */
    {"PARTLINE", "Output %s ended in a partial line: %d bytes cut back before appending", "MESSAGE_RVQUC4605W"},
    /* 46 */ {"BADPAGES", "Print log %s, line %d: page count %s refused; job not counted", "MESSAGE_RVQUC4606W"},
    /* 47 */
    {"LOGINFORMAT",
     "File %s is not a login record file of this host: record %d has type %d, time %d and microseconds %d; nothing "
     "converted",
     "MESSAGE_RVQUC4607E"},
    /* 48 */
    {"LOGINSKIPPED",
     "Record %d of file %s is not a login record of this host (type %d, time %d, microseconds %d); skipped, %d bytes "
     "at offset %d",
     "MESSAGE_RVQUC4608W"},
    /* 49 */
    {"TAILSKIPPED", "File %s ends in a record cut short: %d bytes at offset %d, of a %d-byte record; skipped",
     "MESSAGE_RVQUC4609W"},
    /* 50 */
    {"BYTESSKIPPED", "File %s is damaged at offset %d: %d bytes that hold no whole record skipped",
     "MESSAGE_RVQUC4610W"},
    /* 51 */ {"DAMAGEDFILE", "File %s is damaged: %d bytes skipped in all (damaged places: %d)", "MESSAGE_RVQUC4611W"},
    /* 52 */
    {"REPEATED", "File %s is damaged at offset %d: %d bytes repeat records already read; skipped, not counted again",
     "MESSAGE_RVQUC4612W"},
    /* 53 */
    {"MISDATED",
     "File %s is damaged at offset %d: a record that began %s and ended %s, while the records around it end from %s "
     "to %s; skipped",
     "MESSAGE_RVQUC4613W"},
    /* 54 */
    {"PRINTERCUT", "Print log %s: printer name %s is longer than 32 characters; its jobs are counted under %s",
     "MESSAGE_RVQUC4620W"},
};

}  // namespace

// The table has internal linkage, so other sources reach its rows through this object, which
// points to it for the life of the program. std::size takes the row count from the table itself:
// with row 54 the last, it is 55, and an added row is counted without a change here. The
// definition relies on the extern declaration in the header, since a const object at namespace
// scope would otherwise be local to this source and the other users would fail to link. The
// facility number is the same constant that the codes are built from, so the two cannot drift
// apart.
const message_facility format_messages = {FRMT_FACILITY, "FRMT", format_messages_table,
                                          std::size(format_messages_table)};
