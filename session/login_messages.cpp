/*
 * Defines the message table of the LOGIN facility and binds it, with the facility number and name,
 * into the one constant object that the header declares.
 */
#include "login_messages.h"

#include <iterator>

namespace {

constexpr const char* TRACE = "TRACEMSG";

// Rows stand in the order of the message numbers in the header: LOGIN_ER_SETGID is velor_code(30,
// 9, 4) and its text is row 9. Add a row and its code together, and keep each %d or %s matched to
// the argument that callers pass with the code.
const message_table_row login_messages_table[] = {
    /*  0 */ {"NORMAL", "normal successful completion", TRACE},
    /*  1 */ {"NEXUID", "UID - %d not found in UNIX Passwd file", "MESSAGE_RVQUC4070E"},
    /*  2 */ {"NOENTRIES", "no entries in VELOR Validation File for this user", TRACE},
    /*  3 */ {"AUTHFAIL", "Project authorization error", "MESSAGE_RVQUC4072E"},
    /*  4 */ {"RETCOUEXC", "Retry count exceeded", "MESSAGE_RVQUC4075E"},
    /*  5 */ {"PUTENV", "Error setting environment variables", "MESSAGE_RVQUC4032E"},
    /*  6 */ {"EXECERR", "Unable to launch the shell - %s", "MESSAGE_RVQUC4076W"},
    /*  7 */ {"EXECDEF", "Standard shell being executed", TRACE},
    /*  8 */ {"SETEUID", "Error setting effective UID", "MESSAGE_RVQUC4077E"},
    /*  9 */ {"SETGID", "Error setting GID to %d", "MESSAGE_RVQUC4078E"},
    /* 10 */ {"CHDIR", "Error changing working directory to %s", "MESSAGE_RVQUC4079E"},
    /* 11 */ {"FATERRSYS", "Root account allowed to login", "MESSAGE_RVQUC4071W"},
    /* 12 */ {"SETGROUPS", "Error initializing group access list for user - %s", "MESSAGE_RVQUC4080E"},
    /* 13 */ {"PROJCTEXP", "Project expiration date has past", "MESSAGE_RVQUC4083E"},
    /* 14 */ {"UNTRUSTED", "Refusing %s: it must belong to the super-user and be writable by no one else", TRACE},
};

}  // namespace

// The row count is taken from the array itself, so an added row needs no change here.
const message_facility login_messages{LOGIN_FACILITY, "LOGIN", login_messages_table, std::size(login_messages_table)};
