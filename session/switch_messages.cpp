/*
 * Supplies the texts of the project switch command's messages: a constant table of name, text and
 * label, wrapped with the facility number in the one object this code exports. The code constants
 * hold only numbers, and the row at the same position gives the words.
 */
#include "switch_messages.h"

#include <iterator>

namespace {

// Label shared by the rows that have no message id of their own: 0, 2, 9 and 17.
constexpr const char* TRACE = "TRACEMSG";

// Row position must equal the middle argument of velor_code: AUTHFAIL is velor_code(65, 3, 4) and
// sits in row 3, so a new message goes at the end. A %d or %s must match the argument reported
// with the code.
const message_table_row switch_messages_table[] = {
    /*  0 */ {"NORMAL", "normal successful completion", TRACE},
    /*  1 */ {"NEXUID", "UID - %d not found in UNIX Passwd file", "MESSAGE_RVQUC4070E"},
    /*  2 */ {"NOENTRIES", "no entries in VELOR/UNIX Validation File for this user", TRACE},
    /*  3 */ {"AUTHFAIL", "Project authorization error", "MESSAGE_RVQUC4072E"},
    /*  4 */ {"PROACCDFU", "Project accounting disabled for this user", "MESSAGE_RVQUC4073E"},
    /*  5 */ {"PROSWIDFU", "Project switching is disabled for this user", "MESSAGE_RVQUC4074E"},
    /*  6 */ {"RETCOUEXC", "Retry count exceeded", "MESSAGE_RVQUC4075E"},
    /*  7 */ {"PUTENV", "Error setting environment variables", "MESSAGE_RVQUC4032E"},
    /*  8 */ {"EXECERR", "Unable to launch the shell - %s", "MESSAGE_RVQUC4076W"},
    /*  9 */ {"EXECDEF", "execing standard shell", TRACE},
    /* 10 */ {"SETEUID", "Error setting effective UID", "MESSAGE_RVQUC4077E"},
    /* 11 */ {"SETGID", "Error setting GID to %d", "MESSAGE_RVQUC4078E"},
    /* 12 */ {"CHDIR", "Error changing working directory to %s", "MESSAGE_RVQUC4079E"},
    /* 13 */ {"SETGROUPS", "Error initializing group access list for user - %s", "MESSAGE_RVQUC4080E"},
    /* 14 */ {"PROACCDFN", "Project accounting disabled", "MESSAGE_RVQUC4081E"},
    /* 15 */ {"EXECSH", "Error launching standard shell", "MESSAGE_RVQUC4082E"},
    /* 16 */ {"PROJCTEXP", "Project expiration date has past", "MESSAGE_RVQUC4083E"},
    /* 17 */ {"UNTRUSTED", "Refusing %s: it must belong to the super-user and be writable by no one else", TRACE},
};

}  // namespace

// The row count is taken from the array, so it follows added rows.
const message_facility switch_messages{SWITCH_FACILITY, "SWITCH", switch_messages_table,
                                       std::size(switch_messages_table)};
