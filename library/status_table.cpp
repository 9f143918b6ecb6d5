// The library's two message tables: facility "KELP" (5) and the message
// run time "MORVG" (7). Row order is fixed: a code's middle bits index it.
#include "velor/status.h"

#include <iterator>

namespace {

// print_message() compares a row's key with this same spelling by strcmp. A match skips the bundle
// lookup, so the row prints its built-in text and no notice about a missing bundle entry appears.
// The two spellings must change together, or each such row would be looked up under this key and
// print that notice when the bundle has no entry for it.
constexpr const char* TRACE = "TRACEMSG";

// Each row holds the name, the built-in text and the bundle key. fill_text() knows only %s, %d and
// %c without widths, copies anything else as it stands, and fills a conversion that has no
// argument with nothing. Row 5 with severity 2 and "a.dat" prints "%KELP-E-CREATE, Error creating
// file - a.dat"; the severity comes from the code, not from the row. The filled conversions are
// also the arguments of the localized pattern, in this order, so reordering them in a text changes
// what the bundle's pattern shows. Rows may share a key, as 10, 11 and 21 do.
const message_table_row velorrtl_messages_table[] = {
    /*  0 */ {"ABSENT", "No command value present", "MESSAGE_RVQUC4000E"},
    /*  1 */ {"VELORVER", "KELP UNIX/Linux Collector version %d.%d.%d", TRACE},
    /*  2 */ {"BUFTOSMALL", "Buffer too small for input", "MESSAGE_RVQUC4001E"},
    /*  3 */ {"CMDUNKNOWN", "Unknown command", "MESSAGE_RVQUC4002E"},
    /*  4 */ {"CONFLICT", "Invalid combination of command elements - %s and %s", "MESSAGE_RVQUC4003E"},
    /*  5 */ {"CREATE", "Error creating file - %s", "MESSAGE_RVQUC4004E"},
    /*  6 */ {"EOF", "end of file detected", TRACE},
    /*  7 */ {"EQUAL", "comparision was equal", TRACE},
    /*  8 */ {"ESTABLISH", "Unable to establish program environment", "MESSAGE_RVQUC4005E"},
    /*  9 */ {"FILNOTCONV", "File %s not converted. Version found - %d  Version expected - %d", "MESSAGE_RVQUC4006E"},
    /* 10 */ {"FLOATERR", "Error reading number", "MESSAGE_RVQUC4007E"},
    /* 11 */ {"INTEGERERR", "Error reading number", "MESSAGE_RVQUC4007E"},
    /* 12 */ {"INVDTTYPE", "Invalid date format", "MESSAGE_RVQUC4008E"},
    /* 13 */ {"INVJOBTYPE", "Invalid Statistics File jobtype", "MESSAGE_RVQUC4009E"},
    /* 14 */ {"INVTIME", "Invalid time", "MESSAGE_RVQUC4010E"},
    /* 15 */ {"IOERROR", "IO error returned from C routine - %s", "MESSAGE_RVQUC4011E"},
    /* 16 */ {"KEYAMBIG", "Unknown keyword in command - %s", "MESSAGE_RVQUC4012E"},
    /* 17 */ {"KEYUNKNOWN", "Unknown keyword in command - %s", "MESSAGE_RVQUC4012E"},
    /* 18 */ {"KEYWRDREQ", "A keyword value is required in command - %s", "MESSAGE_RVQUC4013E"},
    /* 19 */ {"KWDVALREQ", "Keyword %s requires a value", "MESSAGE_RVQUC4014E"},
    /* 20 */ {"LOCKERR", "Error locking file - %s", "MESSAGE_RVQUC4015E"},
    /* 21 */ {"LONGERR", "Error reading number", "MESSAGE_RVQUC4007E"},
    /* 22 */ {"MATCHQUOT", "Matching quote missing in command - %s", "MESSAGE_RVQUC4016E"},
    /* 23 */ {"MAXPARM", "Too many parameters. Re-enter command with fewer parameters", "MESSAGE_RVQUC4017E"},
    /* 24 */ {"MEMALLOC", "Error allocating memory", "MESSAGE_RVQUC4018E"},
    /* 25 */ {"NEGATED", "qualifier negated", TRACE},
    /* 26 */ {"NEQUAL", "comparison was not equal", TRACE},
    /* 27 */ {"NODEFPROJ", "Error reading DEFAULT project record", "MESSAGE_RVQUC4019E"},
    /* 28 */ {"NODEFUSR", "Error reading DEFAULT user record", "MESSAGE_RVQUC4020E"},
    /* 29 */ {"NOINPUT", "no input on command line", TRACE},
    /* 30 */ {"NOLIST", "Command qualifier or keyword does not accept a list of values - %s", "MESSAGE_RVQUC4021E"},
    /* 31 */ {"NOPAREN", "Command list element missing parenthesis - %s", "MESSAGE_RVQUC4022E"},
    /* 32 */ {"NOPWDENT", "Error getting passwd entry", "MESSAGE_RVQUC4023E"},
    /* 33 */ {"NOREPKWD", "Error repeating keyword %s for qualifier %s", "MESSAGE_RVQUC4024E"},
    /* 34 */ {"NOREPQUAL", "Error repeating qualifier %s", "MESSAGE_RVQUC4025E"},
    /* 35 */ {"NORMAL", "normal successful completion", TRACE},
    /* 36 */ {"NOVALCMD", "Unknown command", "MESSAGE_RVQUC4002E"},
    /* 37 */ {"NOVALIDENT", "no entries in the VELOR UNIX/Linux Collector Validation file for USER %s", TRACE},
    /* 38 */ {"NOVALUE", "Qualifier %s does not accept a value", "MESSAGE_RVQUC4026E"},
    /* 39 */ {"NULVAL", "Missing qualifier value", "MESSAGE_RVQUC4027E"},
    /* 40 */ {"NUMERIC", "Invalid numeric value - %s", "MESSAGE_RVQUC4028E"},
    /* 41 */ {"OPENERR", "Error opening file -  %s", "MESSAGE_RVQUC4029E"},
    /* 42 */ {"PARMDEL", "Invalid command delimiter - %s", "MESSAGE_RVQUC4030E"},
    /* 43 */ {"POSERR", "Error positioning file descriptor - %s", "MESSAGE_RVQUC4031E"},
    /* 44 */ {"PRESENT", "command entity was present", TRACE},
    /* 45 */ {"PUTENV", "Error setting environment variables", "MESSAGE_RVQUC4032E"},
    /* 46 */ {"QUALAMBIG", "Unknown command qualifier - %s", "MESSAGE_RVQUC4033E"},
    /* 47 */ {"QUALUNKNOWN", "Unknown command qualifier - %s", "MESSAGE_RVQUC4033E"},
    /* 48 */ {"QUALVALREQ", "Qualifier value required - %s", "MESSAGE_RVQUC4034E"},
    /* 49 */ {"READENV", "Error reading %s variable from environment", "MESSAGE_RVQUC4035E"},
    /* 50 */ {"READERR", "Error reading file - %s", "MESSAGE_RVQUC4036E"},
    /* 51 */ {"REDISPLAY", "request for redisplay", TRACE},
    /* 52 */ {"RENAMERR", "Error renaming file from %s to %s", "MESSAGE_RVQUC4037E"},
    /* 53 */ {"RNF", "Record not found", "MESSAGE_RVQUC4038E"},
    /* 54 */ {"RTABERR", "Error creating rate table structure", "MESSAGE_RVQUC4039E"},
    /* 55 */ {"SAIDALL", "user answered with ALL response", TRACE},
    /* 56 */ {"SAIDNO", "user answered with NO response", TRACE},
    /* 57 */ {"SAIDQUIT", "user answered with QUIT response", TRACE},
    /* 58 */ {"SAIDYES", "user answered with YES response", TRACE},
    /* 59 */ {"STINXERR", "No matching index in data file", "MESSAGE_RVQUC4040E"},
    /* 60 */ {"STRINGERR", "Error reading string value", "MESSAGE_RVQUC4041E"},
    /* 61 */ {"UNLOCKERR", "Error unlocking file - %s", "MESSAGE_RVQUC4042E"},
    /* 62 */ {"WRITEERR", "Error writing to file - %s", "MESSAGE_RVQUC4043E"},
    /* 63 */ {"INVRECTYPE", "Invalid record type detected", "MESSAGE_RVQUC4047E"},
    /* 64 */ {"SCANFERR", "Error returned from scanf", "MESSAGE_RVQUC4046E"},
    /* 65 */ {"ADDEDPROJ", "added a new project to VELOR UNIX/Linux Collector Authorization File", TRACE},
    /* 66 */ {"NOADDPROJ", "project not added to VELOR UNIX/Linux Collector Authorization File", TRACE},
    /* 67 */ {"VROUTFAIL", "custom validation routine failed return = %d", TRACE},
    /* 68 */ {"STATERR", "Error getting file properties - %s", "MESSAGE_RVQUC4044E"},
    /* 69 */ {"INCCLIST", "Invalid list values in capacity list", "MESSAGE_RVQUC4048E"},
    /* 70 */ {"INVOFFSET", "Program has specified an invalid offet for file - %s", "MESSAGE_RVQUC4045E"},
    /* 71 */ {"GRERR", "Error reading the UNIX Group File", "MESSAGE_RVQUC4049E"},
    /* 72 */ {"PWERR", "Error reading the UNIX Passwd File", "MESSAGE_RVQUC4050E"},
    /* 73 */ {"NOINITSH", "Can not initialize Shift File", TRACE},
    /* 74 */ {"INVPRTRES", "Invalid response. Answer either Y or N", "MESSAGE_RVQUC4052W"},
    /* 75 */ {"TORNREC", "File %s is damaged: record %d is not whole", TRACE},
    /* 76 */ {"NOVERSION", "File %s not converted. No version header found  Version expected - %d", TRACE},
    /* 77 */ {"RECCHANGED", "%s: %s was changed by another process during the question and is left as it is", TRACE},
    /* 78 */ {"FILECHANGED", "%s was replaced by another process during the question: the command stops", TRACE},
    /* 79 */ {"WAITLOCK", "waiting for another process to release the lock (%s)", TRACE},
    /* 80 */
    {"NOHOME", "no installation found: set VELOR_HOME to its directory, or name it in %s (VELOR_HOME=directory)",
     TRACE},
    /* 81 */ {"NOHOMECONF", "no installation found: name its directory in %s (VELOR_HOME=directory)", TRACE},
};
// Rows run from 0 to 81, so a new one goes at the end and this number rises with it. An insertion
// in the middle would shift the rows after it, and codes already built would print their
// neighbour's message. The check catches a row added or lost without changing the count, but not
// two rows that swap places, and the numbers in the comments are not checked at all.
static_assert(std::size(velorrtl_messages_table) == 82);

// Rows 10, 11 and 13 to 22 are unused: no code is built from them, and a
// code that names one prints as a nameless message.
constexpr message_table_row unused_row = {nullptr, nullptr, TRACE};

// Unused rows hold their places: without row 10, UNKFAC would slide from 12 to 11 and its code
// would print another message. Each conversion takes the next argument and none is reused, so a
// path that appears twice is passed twice; row 28 needs four arguments and row 27 three. The plain
// line, prefix included, is cut at 511 bytes, so long paths in these two rows can cost the end of
// the instruction. NORMAL, OPENERR and READERR also exist in the other table, and the facility
// name in the prefix tells them apart.
const message_table_row morvgrtl_messages_table[] = {
    /*  0 */ {"NORMAL", "normal successful completion", TRACE},
    /*  1 */ {"ACCVIOR", "unable to read from memory location", TRACE},
    /*  2 */ {"ACCVIOW", "unable to write to memory location", TRACE},
    /*  3 */ {"INVCHECKSUM", "checksum does not validate", TRACE},
    /*  4 */ {"NORMORDER", "normal byte order", TRACE},
    /*  5 */ {"REVORDER", "reverse byte order", TRACE},
    /*  6 */ {"UNKORDER", "unknown byte order", TRACE},
    /*  7 */ {"INVLEN", "invalid length specified", TRACE},
    /*  8 */ {"OPENERR", "error opening file - %s", "MESSAGE_RVQUC4029E"},
    /*  9 */ {"READERR", "error reading file - %s", "MESSAGE_RVQUC4036E"},
    /* 10 */ unused_row,
    /* 11 */ unused_row,
    /* 12 */ {"UNKFAC", "unknown facility number -  %d", TRACE},
    /* 13 */ unused_row,
    /* 14 */ unused_row,
    /* 15 */ unused_row,
    /* 16 */ unused_row,
    /* 17 */ unused_row,
    /* 18 */ unused_row,
    /* 19 */ unused_row,
    /* 20 */ {"COMMITWAIT", "waiting for the commit of another process to end (%s)", TRACE},
    /* 21 */ {"COMMITUNDONE", "the unfinished commit of a stopped run was undone (%s)", TRACE},
    /* 22 */ unused_row,
    /* 23 */ {"ESTABENV", "error setting operating environment", "MESSAGE_RVQUC4051E"},
    /* 24 */ {"NEBINIT", "error initializing NEB encryption", "MESSAGE_RVQUC4053E"},
    /* 25 */ {"NEBERR", "error returned by NEB system - %s", "MESSAGE_RVQUC4054E"},
    /* 26 */
    {"COMMITDONE", "the run that started %s had completed its commit before it stopped: do not run it again (%s)",
     TRACE},
    /* 27 */
    {"JOURNALREFUSED",
     "journal %s is not trusted (%s): it is left in place and nothing is done. Commands stop on it until an "
     "operator checks the files it names against the log of the run that wrote it, then moves %s out of the data "
     "directory",
     TRACE},
    /* 28 */
    {"UNDOCHANGED",
     "%s changed after the stopped commit was written: its undo stops and journal %s is kept. Commands stop on it "
     "until an operator checks %s against the log of the stopped run, then moves %s out of the data directory",
     TRACE},
};
// The placeholders count too: rows 0 to 28 make 29, and deleting one stops the build here instead
// of renumbering the messages behind it. A placeholder can be given a real message in place
// without touching this number.
static_assert(std::size(morvgrtl_messages_table) == 29);

}  // namespace

// The table itself is private to this file, so other code reaches it through this object.
// print_message() compares a code's row with the count given here before it indexes the table;
// taking the count from the array keeps that bound right when rows are added. A code that names
// row 82 therefore prints the nameless message and reads nothing past the end. "KELP" is the text
// printed between the percent sign and the severity.
const message_facility velorrtl_messages = {VELOR_FACILITY, "KELP", velorrtl_messages_table,
                                            std::size(velorrtl_messages_table)};
// Fills slot 1 of the registry, so facilities added by morvg_establish_facility() start at slot 2.
// The registry keeps pointers and find_facility() returns the first match, so an added facility
// that reused this number would be registered but its messages would not be found.
const message_facility morvgrtl_messages = {MORVG_FACILITY, "MORVG", morvgrtl_messages_table,
                                            std::size(morvgrtl_messages_table)};
