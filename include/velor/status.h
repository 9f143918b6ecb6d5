// Coded status values and the message facility.
//
// A status_code packs facility number (bits 31-24), row index in that
// facility's message table (bits 23-8) and severity (bits 7-0:
// 0 warning, 1 success, 2 error, 3 information, 4 and above fatal).
#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

using status_code = std::uint32_t;

constexpr status_code velor_code(std::uint32_t facility, std::uint32_t row, std::uint32_t severity)
{
    return (facility << 24) | (row << 8) | (severity & 0xffu);
}
constexpr std::uint32_t velor_code_facility(status_code c) { return c >> 24; }
constexpr std::uint32_t velor_code_row(status_code c) { return (c >> 8) & 0xffffu; }
constexpr std::uint32_t velor_code_severity(status_code c) { return c & 0xffu; }

inline constexpr std::uint32_t VELOR_FACILITY = 5;
inline constexpr std::uint32_t MORVG_FACILITY = 7;

// Library facility "KELP" (5).
inline constexpr status_code VELOR_ER_ABSENT = velor_code(5, 0, 2);
inline constexpr status_code VELOR_ER_VELORVER = velor_code(5, 1, 3);
inline constexpr status_code VELOR_ER_BUFTOSMALL = velor_code(5, 2, 2);
inline constexpr status_code VELOR_ER_CMDUNKNOWN = velor_code(5, 3, 2);
inline constexpr status_code VELOR_ER_CONFLICT = velor_code(5, 4, 2);
inline constexpr status_code VELOR_ER_CREATE = velor_code(5, 5, 4);
inline constexpr status_code VELOR_ER_EOF = velor_code(5, 6, 2);
inline constexpr status_code VELOR_ER_EQUAL = velor_code(5, 7, 3);
inline constexpr status_code VELOR_ER_ESTABLISH = velor_code(5, 8, 4);
inline constexpr status_code VELOR_ER_FILNOTCONV = velor_code(5, 9, 4);
inline constexpr status_code VELOR_ER_FLOATERR = velor_code(5, 10, 2);
inline constexpr status_code VELOR_ER_INTEGERERR = velor_code(5, 11, 2);
inline constexpr status_code VELOR_ER_INVDTTYPE = velor_code(5, 12, 2);
inline constexpr status_code VELOR_ER_INVJOBTYPE = velor_code(5, 13, 2);
inline constexpr status_code VELOR_ER_INVTIME = velor_code(5, 14, 2);
inline constexpr status_code VELOR_ER_IOERROR = velor_code(5, 15, 4);
inline constexpr status_code VELOR_ER_KEYAMBIG = velor_code(5, 16, 2);
inline constexpr status_code VELOR_ER_KEYUNKNOWN = velor_code(5, 17, 2);
inline constexpr status_code VELOR_ER_KEYWRDREQ = velor_code(5, 18, 2);
inline constexpr status_code VELOR_ER_KWDVALREQ = velor_code(5, 19, 2);
inline constexpr status_code VELOR_ER_LOCKERR = velor_code(5, 20, 4);
inline constexpr status_code VELOR_ER_LONGERR = velor_code(5, 21, 2);
inline constexpr status_code VELOR_ER_MATCHQUOT = velor_code(5, 22, 2);
inline constexpr status_code VELOR_ER_MAXPARM = velor_code(5, 23, 2);
inline constexpr status_code VELOR_ER_MEMALLOC = velor_code(5, 24, 4);
inline constexpr status_code VELOR_ER_NEGATED = velor_code(5, 25, 3);
inline constexpr status_code VELOR_ER_NEQUAL = velor_code(5, 26, 3);
inline constexpr status_code VELOR_ER_NODEFPROJ = velor_code(5, 27, 2);
inline constexpr status_code VELOR_ER_NODEFUSR = velor_code(5, 28, 2);
inline constexpr status_code VELOR_ER_NOINPUT = velor_code(5, 29, 3);
inline constexpr status_code VELOR_ER_NOLIST = velor_code(5, 30, 2);
inline constexpr status_code VELOR_ER_NOPAREN = velor_code(5, 31, 2);
inline constexpr status_code VELOR_ER_NOPWDENT = velor_code(5, 32, 2);
inline constexpr status_code VELOR_ER_NOREPKWD = velor_code(5, 33, 2);
inline constexpr status_code VELOR_ER_NOREPQUAL = velor_code(5, 34, 2);
inline constexpr status_code VELOR_ER_NORMAL = velor_code(5, 35, 1);
inline constexpr status_code VELOR_ER_NOVALCMD = velor_code(5, 36, 2);
inline constexpr status_code VELOR_ER_NOVALIDENT = velor_code(5, 37, 3);
inline constexpr status_code VELOR_ER_NOVALUE = velor_code(5, 38, 2);
inline constexpr status_code VELOR_ER_NULVAL = velor_code(5, 39, 2);
inline constexpr status_code VELOR_ER_NUMERIC = velor_code(5, 40, 2);
inline constexpr status_code VELOR_ER_OPENERR = velor_code(5, 41, 4);
inline constexpr status_code VELOR_ER_PARMDEL = velor_code(5, 42, 2);
inline constexpr status_code VELOR_ER_POSERR = velor_code(5, 43, 4);
inline constexpr status_code VELOR_ER_PRESENT = velor_code(5, 44, 1);
inline constexpr status_code VELOR_ER_PUTENV = velor_code(5, 45, 2);
inline constexpr status_code VELOR_ER_QUALAMBIG = velor_code(5, 46, 2);
inline constexpr status_code VELOR_ER_QUALUNKNOWN = velor_code(5, 47, 2);
inline constexpr status_code VELOR_ER_QUALVALREQ = velor_code(5, 48, 2);
inline constexpr status_code VELOR_ER_READENV = velor_code(5, 49, 4);
inline constexpr status_code VELOR_ER_READERR = velor_code(5, 50, 4);
inline constexpr status_code VELOR_ER_REDISPLAY = velor_code(5, 51, 3);
inline constexpr status_code VELOR_ER_RENAMERR = velor_code(5, 52, 4);
inline constexpr status_code VELOR_ER_RNF = velor_code(5, 53, 2);
inline constexpr status_code VELOR_ER_RTABERR = velor_code(5, 54, 2);
inline constexpr status_code VELOR_ER_SAIDALL = velor_code(5, 55, 3);
inline constexpr status_code VELOR_ER_SAIDNO = velor_code(5, 56, 3);
inline constexpr status_code VELOR_ER_SAIDQUIT = velor_code(5, 57, 3);
inline constexpr status_code VELOR_ER_SAIDYES = velor_code(5, 58, 3);
inline constexpr status_code VELOR_ER_STINXERR = velor_code(5, 59, 2);
inline constexpr status_code VELOR_ER_STRINGERR = velor_code(5, 60, 2);
inline constexpr status_code VELOR_ER_UNLOCKERR = velor_code(5, 61, 4);
inline constexpr status_code VELOR_ER_WRITEERR = velor_code(5, 62, 4);
inline constexpr status_code VELOR_ER_INVRECTYPE = velor_code(5, 63, 4);
inline constexpr status_code VELOR_ER_SCANFERR = velor_code(5, 64, 4);
inline constexpr status_code VELOR_ER_ADDEDPROJ = velor_code(5, 65, 3);
inline constexpr status_code VELOR_ER_NOADDPROJ = velor_code(5, 66, 3);
inline constexpr status_code VELOR_ER_VROUTFAIL = velor_code(5, 67, 4);
inline constexpr status_code VELOR_ER_STATERR = velor_code(5, 68, 4);
inline constexpr status_code VELOR_ER_INCCLIST = velor_code(5, 69, 2);
inline constexpr status_code VELOR_ER_INVOFFSET = velor_code(5, 70, 2);
inline constexpr status_code VELOR_ER_GRERR = velor_code(5, 71, 2);
inline constexpr status_code VELOR_ER_PWERR = velor_code(5, 72, 2);
inline constexpr status_code VELOR_ER_NOINITSH = velor_code(5, 73, 2);
inline constexpr status_code VELOR_ER_INVPRTRES = velor_code(5, 74, 0);
// A binary record file whose length is not a whole number of records.
inline constexpr status_code VELOR_ER_TORNREC = velor_code(5, 75, 4);
// Printed in place of FILNOTCONV (which is still the status returned) when
// the file's first four bytes are of no known version form.
inline constexpr status_code VELOR_ER_NOVERSION = velor_code(5, 76, 4);
// A maintenance command asks with its locks let go: a record another
// process changed meanwhile is left as it is (a warning), and a file
// replaced meanwhile ends the command.
inline constexpr status_code VELOR_ER_RECCHANGED = velor_code(5, 77, 0);
inline constexpr status_code VELOR_ER_FILECHANGED = velor_code(5, 78, 2);
// Printed once when a lock has been waited for about a second, naming the
// file whose lock the program waits for.
inline constexpr status_code VELOR_ER_WAITLOCK = velor_code(5, 79, 3);
// Printed after the failed open of the configuration file when VELOR_HOME
// is not set either: what an operator sets to find the installation (a
// set-user-id program takes the home from the file alone).
inline constexpr status_code VELOR_ER_NOHOME = velor_code(5, 80, 3);
inline constexpr status_code VELOR_ER_NOHOMECONF = velor_code(5, 81, 3);

// Message run-time facility "MORVG" (7).
inline constexpr status_code MORVG_ER_NORMAL = velor_code(7, 0, 1);
inline constexpr status_code MORVG_ER_ACCVIOR = velor_code(7, 1, 2);
inline constexpr status_code MORVG_ER_ACCVIOW = velor_code(7, 2, 2);
inline constexpr status_code MORVG_ER_INVCHECKSUM = velor_code(7, 3, 2);
inline constexpr status_code MORVG_ER_NORMORDER = velor_code(7, 4, 1);
inline constexpr status_code MORVG_ER_REVORDER = velor_code(7, 5, 1);
inline constexpr status_code MORVG_ER_UNKORDER = velor_code(7, 6, 2);
inline constexpr status_code MORVG_ER_INVLEN = velor_code(7, 7, 2);
inline constexpr status_code MORVG_ER_OPENERR = velor_code(7, 8, 2);
inline constexpr status_code MORVG_ER_READERR = velor_code(7, 9, 2);
inline constexpr status_code MORVG_ER_UNKFAC = velor_code(7, 12, 4);
// The commit journal (velor/commit_journal.h): a wait for another
// process's commit, and the undo of a commit that did not finish.
inline constexpr status_code MORVG_ER_COMMITWAIT = velor_code(7, 20, 3);
inline constexpr status_code MORVG_ER_COMMITUNDONE = velor_code(7, 21, 3);
inline constexpr status_code MORVG_ER_ESTABENV = velor_code(7, 23, 4);
inline constexpr status_code MORVG_ER_NEBINIT = velor_code(7, 24, 4);
inline constexpr status_code MORVG_ER_NEBERR = velor_code(7, 25, 4);
// The settling of a journal a stopped run left: its commit was complete (a
// warning, so that nobody runs it again), the journal is not the suite's own
// or names a file outside the data directory, a file it would undo changed
// after it was written.
inline constexpr status_code MORVG_ER_COMMITDONE = velor_code(7, 26, 0);
inline constexpr status_code MORVG_ER_JOURNALREFUSED = velor_code(7, 27, 2);
inline constexpr status_code MORVG_ER_UNDOCHANGED = velor_code(7, 28, 2);

// One row of a facility's message table, indexed by the code's row index.
// Text conversions: %s (text), %d (32-bit signed), %c (one character).
// Key: "MESSAGE_RVQUCnnnnX", or "TRACEMSG" for rows never looked up in the bundle.
struct message_table_row {
    const char* name;
    const char* text;
    const char* key;
};

struct message_facility {
    std::uint32_t number;
    const char* name;
    const message_table_row* table;
    std::size_t rows;  // bound for lookups; codes are only built from real rows
};

extern const message_facility velorrtl_messages;
extern const message_facility morvgrtl_messages;

inline constexpr int VELOR_FACILITY_SLOTS = 10;
// Process-wide registry: slot 0 KELP, slot 1 MORVG, then programs in call order.
extern const message_facility* velor_velor_messages[VELOR_FACILITY_SLOTS];

// One argument of a message: a text for %s, a number for %d and %c.
struct message_arg {
    bool is_text = false;
    std::string text;
    long long number = 0;

    message_arg(const char* s) : is_text(true), text(s ? s : "") {}
    message_arg(const std::string& s) : is_text(true), text(s) {}
    message_arg(std::string_view s) : is_text(true), text(s) {}
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
    message_arg(T n) : number(static_cast<long long>(n))
    {
    }
};

void velor_type_error_message_args(status_code code, std::span<const message_arg> args);
void velor_type_syserr_message_args(status_code code, int saved_errno, std::span<const message_arg> args);

// Prints the message of code on standard error, plain or localized.
template <typename... A>
void velor_type_error_message(status_code code, const A&... a)
{
    const message_arg args[] = {message_arg(a)..., message_arg("")};
    velor_type_error_message_args(code, std::span<const message_arg>(args, sizeof...(A)));
}

// The same, followed by the errno the failed system call left (taken on entry).
int velor_current_errno();
template <typename... A>
void velor_type_syserr_message(status_code code, const A&... a)
{
    const int saved = velor_current_errno();
    const message_arg args[] = {message_arg(a)..., message_arg("")};
    velor_type_syserr_message_args(code, saved, std::span<const message_arg>(args, sizeof...(A)));
}

// Report and return: prints the message of code (and, for the syserr form,
// the errno the failed call left, taken on entry) and gives code back, for
// the common "say why and stop" of a command:
//     if (!found) return velor_report(RATES_ER_NOSUCHRATE, name);
// The syserr forms leave errno as the errno they printed, for a caller that
// looks at it after the report.
template <typename... A>
[[nodiscard]] status_code velor_report(status_code code, const A&... a)
{
    velor_type_error_message(code, a...);
    return code;
}

// An errno taken at the failed call, for a report made after other calls
// (a cleanup, a close) may have changed errno, or one that names an errno
// of its own choosing.
struct velor_saved_errno {
    int value;
};

template <typename... A>
[[nodiscard]] status_code velor_report_syserr(status_code code, velor_saved_errno saved, const A&... a)
{
    const message_arg args[] = {message_arg(a)..., message_arg("")};
    velor_type_syserr_message_args(code, saved.value, std::span<const message_arg>(args, sizeof...(A)));
    errno = saved.value;
    return code;
}

template <typename... A>
[[nodiscard]] status_code velor_report_syserr(status_code code, const A&... a)
{
    return velor_report_syserr(code, velor_saved_errno{velor_current_errno()}, a...);
}

// Formats a localized ICU pattern ("{0}".."{9}") with count argument texts
// into output (1024 bytes); returns output, or pattern when nothing was formatted.
const char* icu_format_message(const char* pattern, int count, const char* const* args, char* output);

// Establishes the installation environment (morvg_estab_env) and registers
// facility. VELOR_ER_NORMAL; VELOR_ER_OPENERR when the configuration file
// cannot be opened (printed; its severity makes the exit status 4);
// MORVG_ER_ESTABENV or VELOR_ER_ESTABLISH (printed).
status_code morvg_establish_facility(const message_facility* facility);
status_code velor_display_version();

// Forgets that "INFO: unable to load resource bundle" has been printed, so
// that a test's child process starts as a fresh program would.
void velor_forget_no_bundle_notice_for_tests();

// The message bundle "kelpulcol" of the help directory (velor_env HELP).
// Looks key up without printing anything: found (text in UTF-8), no bundle
// (missing directory or file, or ICU failure), or key missing. Each call
// opens and closes the bundle, so a bundle installed while a program runs
// is used from the next call on.
enum class bundle_status { found, no_bundle, no_key };
bundle_status velor_bundle_text(const char* key, std::string* text);

// Prints "INFO: unable to load resource bundle" on standard output, unless
// this process has printed it already: the messages, the confirmations and
// every other reader of the bundle share one notice.
void velor_tell_no_bundle();

// Formats an ICU pattern with up to ten argument texts bound to "{0}".."{9}",
// each cut to arg_limit characters; the result is at most 1023 bytes. Returns
// false, with the pattern itself in *out, when nothing was formatted (no
// arguments, more than ten, or a pattern ICU refuses).
bool velor_format_pattern(std::string_view pattern, std::span<const std::string> args, std::size_t arg_limit,
                          std::string* out);
