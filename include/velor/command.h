// The command language of the interactive programs: command tables, the
// parser, the queries a verb handler asks, dispatch, line input and the
// command loop every interactive program runs.
//
// A program describes its commands in writable tables (the parser records
// its result in their run-time fields), most often static ones:
//
//     keyword_table_row zero_keys[] = {{"all"}, {"node"}, {nullptr}};
//     qualifier_table_row my_quals[] = {
//         {"since", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
//         {"zero", nullptr, nullptr, zero_keys, VELOR_VALUE_OPTIONAL},
//         {nullptr}};
//     parameter_table_row topic_param[] = {{"topic", "Topic:", VELOR_PARAM_OPTIONAL_REST}, {nullptr}};
//     verb_table_row my_verbs[] = {
//         {"select", my_select, my_quals, nullptr, nullptr},
//         {"help", my_help, nullptr, topic_param, nullptr},
//         {"exit", velor_exit_verb},
//         {nullptr}};
//
// and main registers its facility, opens what it keeps open, then
//
//     return static_cast<int>(velor_command_loop(argc, argv, my_verbs, "SELECT> "));
//
// A program whose tables and whatever it keeps from one command to the next
// belong to one object of its own makes the tables members of that object,
// gives each verb that needs the object a context_handler in place of its
// handler, and runs the loop with the object as its context, which each
// command's dispatch hands to the context handler:
//
//     my_program program;  // its tables, its kept state
//     return static_cast<int>(velor_command_loop(argc, argv, program.verbs, "SELECT> ", &program));
//
// A handler asks velor_present("since") / velor_get_value("since", &v, &n).
// A long-running handler calls velor_interrupted() at its safe points (between
// records, never inside a locked write or a file rewrite) and, when it answers
// true, releases its locks, closes its files and returns.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include "velor/status.h"

using velor_handler = status_code (*)();
// The handler of a verb that works on an object of its program's own (its
// command tables, what it keeps from one command to the next): the loop
// that was given that object hands it to the verb.
using velor_context_handler = status_code (*)(void* context);

struct keyword_table_row;
struct parameter_table_row;

// Flag word of qualifier and keyword rows.
inline constexpr std::uint32_t VELOR_VALUE_NONE = 0x00000000u;      // value_rule 0
inline constexpr std::uint32_t VELOR_VALUE_OPTIONAL = 0x40000000u;  // value_rule 1
inline constexpr std::uint32_t VELOR_VALUE_REQUIRED = 0x80000000u;  // value_rule 2
inline constexpr std::uint32_t VELOR_LIST_ALLOWED = 0x08000000u;    // list_rule 1
inline constexpr std::uint32_t VELOR_TYPE_NUMERIC = 0x02000000u;    // value_type 1: digits only
inline constexpr std::uint32_t VELOR_TYPE_RATE = 0x04000000u;       // value_type 2: accepted as any text
inline constexpr std::uint32_t VELOR_NEGATABLE = 0x01000000u;       // may be written "no" + name
// Run-time bits set by the parser.
inline constexpr std::uint32_t VELOR_FLAG_PRESENT = 0x00800000u;
inline constexpr std::uint32_t VELOR_FLAG_NEGATED = 0x00400000u;
inline constexpr std::uint32_t VELOR_FLAG_LIST_GIVEN = 0x00200000u;
inline constexpr std::uint32_t VELOR_FLAG_RUNTIME = VELOR_FLAG_PRESENT | VELOR_FLAG_NEGATED | VELOR_FLAG_LIST_GIVEN;

constexpr std::uint32_t velor_value_rule(std::uint32_t flags) { return (flags >> 30) & 3u; }
constexpr std::uint32_t velor_list_rule(std::uint32_t flags) { return (flags >> 27) & 7u; }
constexpr std::uint32_t velor_value_type(std::uint32_t flags) { return (flags >> 25) & 3u; }

// Flag word of parameter rows: value_rule 1 optional, anything else required;
// bits 29-28 equal to 2: the parameter takes the rest of the line unchanged.
inline constexpr std::uint32_t VELOR_PARAM_REQUIRED = 0x80000000u;
inline constexpr std::uint32_t VELOR_PARAM_OPTIONAL = 0x40000000u;
inline constexpr std::uint32_t VELOR_PARAM_OPTIONAL_REST = 0x60000000u;
constexpr bool velor_param_optional(std::uint32_t flags) { return ((flags >> 30) & 3u) == 1u; }
constexpr bool velor_param_rest_of_line(std::uint32_t flags) { return ((flags >> 28) & 3u) == 2u; }

// Every table ends with a row whose name is null.
struct keyword_table_row {
    const char* name = nullptr;
    keyword_table_row* keywords = nullptr;  // sub-keywords: this keyword's value is one of them
    std::uint32_t flags = 0;
    char* value = nullptr;  // run-time: value start in the command buffer
    void* spare = nullptr;
};

struct qualifier_table_row {
    const char* name = nullptr;
    velor_handler handler_override = nullptr;           // replaces the verb's handler when given
    parameter_table_row* parameter_override = nullptr;  // replaces the verb's parameters when given
    keyword_table_row* keywords = nullptr;              // when set, the value is one (or a list) of these
    std::uint32_t flags = 0;
    char* value = nullptr;  // run-time: value start in the command buffer
};

struct parameter_table_row {
    const char* name = nullptr;
    const char* prompt = nullptr;  // asked (followed by one blank) when required and missing
    std::uint32_t flags = 0;
    char* value = nullptr;       // run-time: the text, quotes removed, in parser storage
    std::uint8_t allocated = 0;  // run-time
    std::uint8_t present = 0;    // run-time
};

// Two dotted element names (as velor_present takes them) that may not both be given.
// A list ends with a pair whose first name is null.
struct disallow_pair {
    const char* first = nullptr;
    const char* second = nullptr;
};

struct verb_table_row {
    const char* name = nullptr;
    velor_handler handler = nullptr;
    qualifier_table_row* qualifiers = nullptr;
    parameter_table_row* parameters = nullptr;
    const disallow_pair* disallows = nullptr;
    std::uint8_t selected = 0;                          // run-time: the verb of the last good parse
    velor_handler handler_override = nullptr;           // run-time
    parameter_table_row* parameter_override = nullptr;  // run-time
    // Called, when handler is null, by a dispatch that has a context to hand.
    velor_context_handler context_handler = nullptr;
};

// Process-wide state.
extern verb_table_row* velor_gl_command_table;  // the table of the last parse
inline constexpr std::size_t VELOR_DISPLAY_CMD_MAX = 255;
extern char display_cmd[VELOR_DISPLAY_CMD_MAX + 1];  // the last command as read
extern status_code velor_final_status;               // result of the last dispatch, 0 before any
inline constexpr std::size_t VELOR_VERB_MAX = 31;
extern char verb[VELOR_VERB_MAX + 1];  // name of the verb last dispatched

// Character classes of the command language.
constexpr bool velor_is_blank(char c) { return c == ' ' || c == '\t'; }
// The only character a delimiter check accepts as a blank.
constexpr bool velor_is_delimiter_blank(char c) { return c == ' '; }
constexpr bool velor_is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
constexpr bool velor_is_value_char(char c)
{
    return velor_is_name_char(c) || c == '*' || c == '%' || c == '$' || c == ';' || c == ':' || c == '.' || c == '-';
}

// Case-blind comparisons: 0 when equal (over at most n characters), -1 when a
// is smaller or ends first, 1 when b is. n of 0 or less gives 0.
std::int32_t velor_strncmp_case_blind(const char* a, const char* b, std::int32_t n);
std::int32_t velor_strcmp_case_blind(const char* a, const char* b);

// Parser.
// Reads one command (the arguments after argv[0] joined by blanks when argc
// is above 1, else a line typed after prompt) and parses it against table.
// VELOR_ER_NORMAL with one verb selected; a read status (VELOR_ER_EOF,
// VELOR_ER_NOINPUT, VELOR_ER_BUFTOSMALL, VELOR_ER_IOERROR) unprinted unless
// the input printed it; or a parser code, already printed.
status_code velor_parse_command(int argc, const char* const* argv, verb_table_row* table, const char* prompt);
status_code velor_reset_command(verb_table_row* table);
// The verb that a command given on the program's command line names (its
// first word, matched as the parser matches it), or null without arguments
// or when no single verb matches. Parses nothing and prints nothing: a
// program asks it before its start-up opens, so that HELP needs no data file.
const verb_table_row* velor_command_line_verb(int argc, const char* const* argv, const verb_table_row* table);
status_code velor_reset_keyword(keyword_table_row* table);

// Queries on the last parse. Names are dotted tails of an element's path
// (".verb.qualifier.keyword" or ".verb.parameter"), matched case-blind.
// VELOR_ER_PRESENT, VELOR_ER_NEGATED or VELOR_ER_ABSENT.
status_code velor_present(const char* name);
// The next value of a qualifier or keyword (each value is fetched once; a list
// gives one element per call) or the value of a parameter (any number of
// times). *value points at a terminated text; *length is its length.
status_code velor_get_value(const char* name, char** value, std::int32_t* length);
// VELOR_ER_EQUAL when "." + name equals the end of path (case-blind), else VELOR_ER_NEQUAL.
status_code velor_compare_entity(const char* path, const char* name);
// The keyword-table halves of the two queries; path is the path of the
// element that owns the table.
status_code velor_present_keyword(keyword_table_row* table, const char* path, const char* name);
status_code velor_get_value_keyword(keyword_table_row* table, const char* path, const char* name, char** value,
                                    std::int32_t* length);

// Runs the selected verb's handler (or the override a qualifier supplied),
// stores its result in velor_final_status and returns it; VELOR_ER_NOVALCMD
// (unprinted) when no verb is selected.
status_code velor_dispatch_command(verb_table_row* table);
// The same for a table whose verbs may take the program's object: a row
// without a handler (and without an override) calls its context_handler
// with context, when context is given.
status_code velor_dispatch_command(verb_table_row* table, void* context);

// Line input.
// The next command: argv[1..] joined by blanks when argc > 1, else a line read
// after prompt; a line ending in "-" or "\" is continued on the next line read
// after "_" and the prompt. *command stays valid until the next call.
// The command a call before left is wiped first (velor_forget_command).
status_code velor_get_command(int argc, const char* const* argv, char** command, const char* prompt);
// Wipes the last command read, which may hold a password, so that nothing
// of it stays in memory (a core dump at the next prompt holds none of it).
void velor_forget_command();
// The text from to to in the command velor_get_command gave (the value of
// a password) is blanked where the process's arguments hold it: a password
// given on a shell's command line is then no longer readable in
// /proc/PID/cmdline. The command itself keeps it for the handler.
void velor_blank_command_text(const char* from, const char* to);
// Reads one line of standard input into buffer (size bytes, terminated),
// after printing prompt and a blank when prompt is given; with no_echo the
// terminal's echo is off for the read. VELOR_ER_NORMAL, VELOR_ER_NOINPUT
// (empty line), VELOR_ER_BUFTOSMALL (printed), VELOR_ER_EOF, or
// VELOR_ER_IOERROR (printed). A read cut off by an interrupt while a command
// runs answers VELOR_ER_EOF.
inline constexpr std::size_t VELOR_INPUT_MAX = 1023;
status_code velor_get_input(const char* prompt, char* buffer, std::size_t size, int no_echo);

// Interrupts. While a command runs, SIGINT (unless the program was started
// with it ignored) only sets a flag; the command stops at its next safe point.
bool velor_interrupted();
void velor_clear_interrupt();

// A command whose work is committed (its rename done, its records written)
// calls this: an interrupt that comes after it no longer abandons the
// command, which keeps its own status (and a command-line command ends with
// it, not by SIGINT). The mark lasts until the loop reads the next command.
void velor_mark_committed();
bool velor_committed();
// A command whose files are in place calls this to end with its own status
// whatever signal comes (it marks the command committed as well): SIGTERM,
// SIGHUP and SIGQUIT are held until the command ends. A command-line
// command then ends the program with its status, and a signal that came is
// dropped; at the prompt one that came ends the program with the command's
// status, and otherwise they are let through again. Only a command that
// reads no more input after its commit may hold them. Returns the signals
// held, for a caller that sets the signal mask itself next.
sigset_t velor_hold_ending_signals();

// The command loop of the interactive programs. Returns the status the
// program exits with: at end of input velor_final_status (the status of the
// last command read: its handler's, or the parser's when it did not parse;
// an empty line does not count); for a command given
// on the command line its status (the parser's when it did not parse); after
// a read error at the prompt VELOR_ER_IOERROR. An interrupted command returns
// to the prompt; an interrupted command-line command is not run again: the
// program ends by SIGINT. A command interrupted after velor_mark_committed
// counts as completed.
status_code velor_command_loop(int argc, const char* const* argv, verb_table_row* table, const char* prompt);
// The same loop for a program whose command tables and kept state belong
// to one object of its own (context): each command is dispatched with it.
status_code velor_command_loop(int argc, const char* const* argv, verb_table_row* table, const char* prompt,
                               void* context);

// Handler for the bye, exit and quit verbs: ends the program with
// velor_final_status, the status of the command before.
status_code velor_exit_verb();
