// The sampler's message table. Row order is fixed: a code's middle bits
// index it. Rows 6, 13 and 19 to 23 are kept for their numbers only.
#include "sampler_messages.h"

#include <iterator>

namespace {

// Gives the sampler's codes their names, texts and message ids. storage_probe_run registers the
// facility at its start, before it reports a message of it; after that a caller passes only a code
// and the arguments for its text. The row is the second argument of velor_code in
// sampler_messages.h: SAMPLER_ER_OPENFAIL, built with 3, finds row 3. The placeholders of a row
// must agree in number, type and order with what callers pass: row 24 takes the int missed, row 4
// one string. A new message goes at the end, next as 27, with a code of that number.
const message_table_row storage_sampler_messages_table[] = {
    /*  0 */ {"NORMAL", "normal successful completion", "TRACEMSG"},
    /*  1 */ {"CHDIRFAIL", "Can not change to directory %s", "MESSAGE_RVQUC4207E"},
    /*  2 */ {"NOENTRY", "No valid entry found in KELP Storage Parameter File", "MESSAGE_RVQUC4206E"},
    /*  3 */ {"OPENFAIL", "Error opening file -  %s", "MESSAGE_RVQUC4029E"},
    /*  4 */ {"PARAMINV", "Invalid entry in the KELP Storage Parameter File. Entry - %s", "MESSAGE_RVQUC4208E"},
    /*  5 */ {"POSERR", "Error positioning file descriptor - %s", "MESSAGE_RVQUC4031E"},
    /*  6 */ {"READENV", "Error reading %s from environment", "MESSAGE_RVQUC4035E"},
    /*  7 */ {"SAMPLDIR", "beginning to sample directory %s", "TRACEMSG"},
    /*  8 */ {"SMPLRDONE", "A_probe completed", "TRACEMSG"},
    /*  9 */ {"STATDIRFAIL", "Error getting directory properties - %s", "MESSAGE_RVQUC4200E"},
    /* 10 */ {"STATFAIL", "Error getting file statistics. Directory - %s File - %s", "MESSAGE_RVQUC4201E"},
    /* 11 */ {"STATFSERR", "Error getting file system properties - %s", "MESSAGE_RVQUC4202E"},
    /* 12 */ {"GETMNTERR", "Error returned from getmntent API", "MESSAGE_RVQUC4203E"},
    /* 13 */ {"MNTCTLERR", "Error returned from mntctl API", "MESSAGE_RVQUC4204E"},
    /* 14 */ {"DIRPATHLEN", "Directory path length exceeds limit - %d Path -  %s", "MESSAGE_RVQUC4205E"},
    /* 15 */ {"AFSCMDERR", "error returned from afs command on %s AFS OBSOLETE", "TRACEMSG"},
    /* 16 */ {"FOPENERR", "error opening tmp file AFS OBSOLETE", "TRACEMSG"},
    /* 17 */ {"SCANFERR", "error returned from sscanf AFS OBSOLETE", "TRACEMSG"},
    /* 18 */ {"NOVALPENT", "No valid entry found in KELP Storage Parameter File", "MESSAGE_RVQUC4206E"},
    /* 19 */ {"LACCERR", "error looking up %s SID - OBSOLETE", "TRACEMSG"},
    /* 20 */ {"GSECERR", "error getting security descriptor %s - OBSOLETE", "TRACEMSG"},
    /* 21 */ {"GFSECERR", "error getting file security descriptor for %s - OBSOLETE", "TRACEMSG"},
    /* 22 */ {"INVNTENTRY", "Parameter entry, %s, is invalid - OBSOLETE", "TRACEMSG"},
    /* 23 */ {"GETLDRIVSTR", "error getting Logical Drive strings - OBSOLETE", "TRACEMSG"},
    /* 24 */ {"INCOMPLETE", "A_probe completed; directories not sampled whole - %d", "TRACEMSG"},
    /* 25 */ {"UNSETTLED", "Directory still changing after %d passes - %s", "TRACEMSG"},
    /* 26 */ {"NOTSETTLED", "A_probe completed; trees changing while sampled, sample not whole - %d", "TRACEMSG"},
};

}  // namespace

// The row count comes from the array itself, 27 for rows 0 to 26, so an added row is counted
// without a change here. The extern declaration in the header gives this const object external
// linkage; without it the name would be local to this file.
const message_facility storage_sampler_messages = {SAMPLER_FACILITY, "SAMPLER", storage_sampler_messages_table,
                                                   std::size(storage_sampler_messages_table)};
