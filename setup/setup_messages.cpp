// Message table of the facility SETUP; the row number is part of every code.
#include "setup_messages.h"

// Holds the texts of the setup program's messages, each with its name and a third string, and two
// helpers that print a message and hand back its code. A row is found by its place: code number n
// in setup_messages.h belongs to row n counted from 0, so ADDED is row 0 and TOOLONG row 29.
// Moving or inserting a row would therefore give later codes the wrong text. The placeholders are
// a contract with the callers, who must pass arguments of the same number, order and kind.
const message_table_row setup_messages_table[37] = {
    {"ADDED", "%s record successfully added", "TRACEMSG"},
    {"ATTREMDEF", "The DEFAULT %s record may not be removed", "MESSAGE_RVQUC4150E"},
    {"COMPFNSH", "compression of %s file finished", "TRACEMSG"},
    {"COMPSTATS", "%d %s record(s) copied", "TRACEMSG"},
    {"COMPSTRT", "compression of %s file started", "TRACEMSG"},
    {"EXISTS", "%s record already exists", "MESSAGE_RVQUC4151E"},
    {"FILVER", "%s file version %d", "TRACEMSG"},
    {"IMGTRERR", "Error constructing internal tree structure.", "MESSAGE_RVQUC4152E"},
    {"INVVALUE", "Invalid value entered on command line - %s", "MESSAGE_RVQUC4153E"},
    {"INVSHDAYDET", "invalid shift day detected", "TRACEMSG"},
    {"MALLOCERR", "Error allocating memory", "MESSAGE_RVQUC4018E"},
    {"MODIFIED", "%d %s successfully modified", "TRACEMSG"},
    {"MODSHTAB", "Error modifying shift array table", "MESSAGE_RVQUC4152E"},
    {"NEXDEF", "non-existent DEFAULT %s record", "TRACEMSG"},
    {"CONFLICT", "Conflicting or missing command line elements.", "MESSAGE_RVQUC4122E"},
    {"NONEMODIFIED", "No %s records modified", "MESSAGE_RVQUC4154E"},
    {"NONEREMOVED", "No %s records removed", "MESSAGE_RVQUC4155E"},
    {"NORMAL", "success error code", "TRACEMSG"},
    {"OPENFAI", "Error opening file - %s", "MESSAGE_RVQUC4029E"},
    {"PKGTRERR", "Error constructing package tree", "MESSAGE_RVQUC4152E"},
    {"PROGIDENT", "A_config Utility Version V0%d.0%d", "TRACEMSG"},
    {"QUETRERR", "Error constructing queue tree", "MESSAGE_RVQUC4152E"},
    {"READENV", "Error reading %s from environment", "MESSAGE_RVQUC4035E"},
    {"RECNOTFND", "No record matched %s specified", "MESSAGE_RVQUC4156W"},
    {"REMOVED", "%d %s removed", "TRACEMSG"},
    {"RENAMERR", "Error renaming file from %s to %s", "MESSAGE_RVQUC4037E"},
    {"REPORTMSG1", "writing report file", "TRACEMSG"},
    {"REPORTMSG2", "report file %s is complete", "TRACEMSG"},
    {"SHADDED", "%d shift record successfully added", "TRACEMSG"},
    {"TOOLONG", "%s is too long. Limited to %d bytes", "MESSAGE_RVQUC4157E"},
    {"UNLNKERR", "Error removing file - %s", "MESSAGE_RVQUC4158E"},
    {"ABSENT", "Conflicting or missing command line elements.", "MESSAGE_RVQUC4122E"},
    {"CREATED", "created file - %s", "TRACEMSG"},
    {"INVDBTYPE", "Invalid database type", "MESSAGE_RVQUC4159E"},
    {"NOMODFIELD", "The %s field can not be modified in the DEFAULT record", "MESSAGE_RVQUC4160E"},
    {"STATERR", "Error getting file properties - %s", "MESSAGE_RVQUC4044E"},
    {"CHMODERR", "Error setting file permissions on %s", "MESSAGE_RVQUC4161E"},
};

const message_facility setup_messages{SETUP_FACILITY, "SETUP", setup_messages_table, 37};

// Prints and returns the same code, so a caller can leave with it in one statement. With "header"
// and 10 the text reads "header is too long. Limited to 10 bytes".
status_code setup_too_long(const char* what, std::size_t limit)
{
    // The text prints the limit with %d, which stands for an int, hence the cast from size_t.
    velor_type_error_message(SETUP_ER_TOOLONG, what, static_cast<int>(limit));
    return SETUP_ER_TOOLONG;
}

// Works like setup_too_long, with the refused value itself as the message argument.
status_code setup_invalid(const std::string& value)
{
    velor_type_error_message(SETUP_ER_INVVALUE, value);
    return SETUP_ER_INVVALUE;
}
