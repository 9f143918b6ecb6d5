// The command parser and the queries on its result, over a copy of the
// selection program's command tables and a table of our own for what those
// do not use (negation, disallowed pairs, prompted and overriding parameters,
// plain-value lists, sub-keywords).
//
// Each case parses in a child process (so that printed messages and prompts
// can be captured), then answers the case's queries on standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support.h"
#include "velor/command.h"
#include "velor/env.h"

namespace {

// --- Copy of the selection program's tables --------------------------------

status_code h_select()
{
    // The dispatcher runs this inside its own call, so the line lands on standard output ahead of
    // the "dispatch=" answer, and the cases compare both.
    std::printf("ran select\n");
    return VELOR_ER_NORMAL;
}
status_code h_exit()
{
    // Reached from three verbs of the selection table (bye, exit, quit) and from exit in
    // extra_table, so the line tells which handler ran, not which verb.
    std::printf("ran exit\n");
    return VELOR_ER_NORMAL;
}
status_code h_help()
{
    std::printf("ran help\n");
    return VELOR_ER_NORMAL;
}
status_code h_ident()
{
    std::printf("ran ident\n");
    return VELOR_ER_NORMAL;
}

// The empty row ends the table, so new keywords go above it. "logins" and "logouts" make "log"
// ambiguous (KEYAMBIG), while "imag" can match just "images". "all" is here with a value in one
// case: "all=3" gives back "3".
keyword_table_row debug_keys[] = {
    {"capacity", nullptr, 0x40000000},
    {"check_windows", nullptr, 0x00000000},
    {"find_session", nullptr, 0x00000000},
    {"images", nullptr, 0x40000000},
    {"logins", nullptr, 0x40000000},
    {"logouts", nullptr, 0x40000000},
    {"process", nullptr, 0x40000000},
    {"records", nullptr, 0x40000000},
    {"shifts", nullptr, 0x40000000},
    {"shutdown", nullptr, 0x40000000},
    {"updates", nullptr, 0x40000000},
    {"all", nullptr, 0x40000000},
    {},
};
// "all" is a keyword of debug_keys too. After "cap /zero=node" the short query "all" is still
// ABSENT, because a query looks at what was typed and not at what the tables offer.
keyword_table_row zero_keys[] = {{"all"}, {"node"}, {}};
keyword_table_row unknown_proj_keys[] = {{"group"}, {"last_project"}, {}};

// The names are chosen by their shared beginnings as much as by their use: "/a" fits add_accounts,
// add_images and audit and "/s" fits since and statistics, so both end in QUALAMBIG, while "/aud"
// and "/unknown" fit one row each. A new row can make a prefix used by the cases ambiguous.
qualifier_table_row select_quals[] = {
    {"add_accounts", nullptr, nullptr, nullptr, 0x00000000},
    {"add_images", nullptr, nullptr, nullptr, 0x00000000},
    {"audit", nullptr, nullptr, nullptr, 0x00000000},
    {"before", nullptr, nullptr, nullptr, 0x80000000},
    {"capacity", nullptr, nullptr, nullptr, 0x00000000},
    {"debug", nullptr, nullptr, debug_keys, 0x88000000},
    {"display", nullptr, nullptr, nullptr, 0x00000000},
    {"ignore_before", nullptr, nullptr, nullptr, 0x82000000},
    {"ignore_after", nullptr, nullptr, nullptr, 0x82000000},
    {"node", nullptr, nullptr, nullptr, 0x80000000},
    {"since", nullptr, nullptr, nullptr, 0x80000000},
    {"statistics", nullptr, nullptr, nullptr, 0x00000000},
    {"unknown_project_method", nullptr, nullptr, unknown_proj_keys, 0x80000000},
    {"verbose", nullptr, nullptr, nullptr, 0x00000000},
    {"zero", nullptr, nullptr, zero_keys, 0x40000000},
    {},
};
// Holds nothing but the end row, so no pair is ruled out. The select verb leaves the field out
// altogether, which puts both ways of having no pairs under test.
const disallow_pair disallows[] = {{}};
// Although it has a prompt text, a bare "help" must not ask for it. What follows the verb is taken
// as one value: "help select /audit" gives "select /audit", 13 characters, and the slash starts no
// qualifier.
parameter_table_row topic[] = {{"topic", "Topic:", 0x60000000}, {}};

// audit and capacity are verbs here and qualifiers in select_quals. So "p capacity" after "cap
// /zero" is answered by the verb, and "p audit" after "select/audit" by the qualifier.
verb_table_row select_command_table[] = {
    {"audit", h_select, select_quals, nullptr, disallows},
    {"bye", h_exit},
    {"capacity", h_select, select_quals, nullptr, disallows},
    {"exit", h_exit},
    {"help", h_help, nullptr, topic},
    {"ident", h_ident},
    {"quit", h_exit},
    {"select", h_select, select_quals, nullptr},
    {},
};

// --- A table for the rest of the language ----------------------------------

status_code h_add()
{
    // Also the handler of "alter" and, in context_table, of "plain", so "ran add" there does not
    // mean that the verb add was typed.
    std::printf("ran add\n");
    return VELOR_ER_NORMAL;
}
status_code h_alt()
{
    // Stands in the /alt row of add_quals, not in a verb row; seeing this line shows that the
    // qualifier's handler took the place of h_add.
    std::printf("ran alt\n");
    return VELOR_ER_NORMAL;
}
status_code h_set()
{
    std::printf("ran set\n");
    return VELOR_ER_NORMAL;
}

keyword_table_row fast_keys[] = {{"low"}, {"high"}, {}};
// Gives a second level of keywords: "/mode=fast=high" goes from set_quals to this table and on to
// fast_keys, and can then be asked for as "mode.fast.high". "fast" alone fails with KWDVALREQ, and
// "notrace" is understood because trace is negatable.
keyword_table_row mode_keys[] = {
    {"fast", fast_keys, VELOR_VALUE_REQUIRED}, {"slow"}, {"label", nullptr, VELOR_VALUE_REQUIRED},
    {"trace", nullptr, VELOR_NEGATABLE},       {},
};
// A missing username is prompted for, a missing extra is not. Two rows mean two words at most:
// "add joe more most" ends in MAXPARM.
parameter_table_row add_params[] = {
    {"username", "Username:", VELOR_PARAM_REQUIRED},
    {"extra", "Extra:", VELOR_PARAM_OPTIONAL},
    {},
};
// Takes the place of add_params when /alt is given. It has three rows so that "add a b c /alt"
// fits here but would be one word too many for add_params, even though /alt comes after the words.
parameter_table_row alt_params[] = {
    {"first", "First:", VELOR_PARAM_REQUIRED},
    {"second", "Second:", VELOR_PARAM_OPTIONAL},
    {"third", "Third:", VELOR_PARAM_OPTIONAL},
    {},
};
// verify and batch accept a "no" in front; holiday does not, so "/noholiday" is looked up whole
// and reported as unknown. The alt row brings its own handler and parameters, which override those
// of the verb.
qualifier_table_row add_quals[] = {
    {"verify", nullptr, nullptr, nullptr, VELOR_NEGATABLE},
    {"batch", nullptr, nullptr, nullptr, VELOR_NEGATABLE},
    {"holiday", nullptr, nullptr, nullptr, 0},
    {"names", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED | VELOR_LIST_ALLOWED},
    {"title", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL},
    {"alt", h_alt, alt_params, nullptr, 0},
    {},
};
qualifier_table_row set_quals[] = {
    {"mode", nullptr, nullptr, mode_keys, VELOR_VALUE_REQUIRED | VELOR_LIST_ALLOWED},
    {},
};
// Names the pair in its plain form, yet "/nobatch /holiday" conflicts as well, and the message
// still says "batch and holiday".
const disallow_pair add_disallows[] = {{"batch", "holiday"}, {}};

// "alter" shares its first letter with "add", so "a" fits two verbs. Unlike an ambiguous
// qualifier, which has the status QUALAMBIG, that is expected to give CMDUNKNOWN.
verb_table_row extra_table[] = {
    {"add", h_add, add_quals, add_params, add_disallows},
    {"alter", h_add},
    {"set", h_set, set_quals, nullptr},
    {"exit", h_exit},
    {},
};

// --- Running one case ---------------------------------------------------------

const std::map<status_code, std::string>& status_names()
{
    // Lets the cases state a status as a word. A status that a new case expects must be added here
    // first, or it will show up as hexadecimal digits.
    static const std::map<status_code, std::string> names = {
        {VELOR_ER_NORMAL, "NORMAL"},
        {VELOR_ER_PRESENT, "PRESENT"},
        {VELOR_ER_NEGATED, "NEGATED"},
        {VELOR_ER_ABSENT, "ABSENT"},
        {VELOR_ER_EOF, "EOF"},
        {VELOR_ER_NOINPUT, "NOINPUT"},
        {VELOR_ER_CMDUNKNOWN, "CMDUNKNOWN"},
        {VELOR_ER_CONFLICT, "CONFLICT"},
        {VELOR_ER_KEYAMBIG, "KEYAMBIG"},
        {VELOR_ER_KEYUNKNOWN, "KEYUNKNOWN"},
        {VELOR_ER_KEYWRDREQ, "KEYWRDREQ"},
        {VELOR_ER_KWDVALREQ, "KWDVALREQ"},
        {VELOR_ER_MATCHQUOT, "MATCHQUOT"},
        {VELOR_ER_MAXPARM, "MAXPARM"},
        {VELOR_ER_NOLIST, "NOLIST"},
        {VELOR_ER_NOPAREN, "NOPAREN"},
        {VELOR_ER_NOREPQUAL, "NOREPQUAL"},
        {VELOR_ER_NOVALUE, "NOVALUE"},
        {VELOR_ER_NULVAL, "NULVAL"},
        {VELOR_ER_NUMERIC, "NUMERIC"},
        {VELOR_ER_PARMDEL, "PARMDEL"},
        {VELOR_ER_QUALAMBIG, "QUALAMBIG"},
        {VELOR_ER_QUALUNKNOWN, "QUALUNKNOWN"},
        {VELOR_ER_QUALVALREQ, "QUALVALREQ"},
        {VELOR_ER_NOVALCMD, "NOVALCMD"},
        {VELOR_ER_BUFTOSMALL, "BUFTOSMALL"},
    };
    return names;
}

// Falls back to the code in hexadecimal, filled with zeros to eight digits, so that a status
// missing from the map still appears in the failure text.
std::string name_of(status_code st)
{
    auto it = status_names().find(st);
    if (it != status_names().end()) return it->second;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", st);
    return buf;
}

// The cases fill this by position, so moving or inserting a field changes the meaning of each case
// below.
struct parse_case {
    bool extra;  // parse against extra_table instead of the selection tables
    const char* line;
    const char* input;                 // standard input (prompt answers, continuation lines)
    const char* status;                // the parse status by name
    // Compared whole, so an empty string here demands that the parse print no message at all.
    std::string err;                   // standard error exactly
    // Answered in this order against a single parse, and the order counts: fetching a value uses
    // it up, so a second "v since" gives ABSENT.
    std::vector<std::string> queries;  // "p NAME" present, "v NAME" get_value, "d" dispatch, "c" display_cmd
    const char* out;                   // standard output (prompts, then query answers)
};

// Packs what the child needs behind the one pointer that vt::in_child passes on. The case is not
// copied, so it must outlive the call.
struct child_args {
    const parse_case* c;
    std::string home;
};

// Runs one case and returns 0 whatever the parse status was, since that status travels as text in
// the output. The values 90 to 92 mean that the setup failed before the parse.
int parse_in_child(void* p)
{
    const auto* a = static_cast<const child_args*>(p);
    const parse_case& c = *a->c;
    // Has to come before morvg_estab_env, which would otherwise run without the temporary home in
    // its environment.
    setenv("VELOR_HOME", a->home.c_str(), 1);
    if (morvg_estab_env(0) != MORVG_ER_NORMAL) return 90;
    int fds[2];
    if (pipe(fds) != 0) return 91;
    const std::string input = c.input ? c.input : "";
    // The whole input goes into the pipe before anything reads from it, so it must fit the pipe's
    // buffer; a longer text would block here. An empty input writes 0 bytes and passes the check.
    if (write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return 92;
    // With the last write end closed, reading past the text gives end of input. Left open, a
    // prompt without an answer would wait for ever instead of ending in EOF.
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);

    // The command line is passed as one argument, blanks and quotes included, so the parser sees
    // it exactly as the case spells it.
    const char* argv[] = {"A_tally", c.line, nullptr};
    // The dispatch query below must get the table that the line was parsed against, so the choice
    // is made once for both.
    verb_table_row* table = c.extra ? extra_table : select_command_table;
    status_code st = velor_parse_command(2, argv, table, "SELECT> ");
    std::fflush(stderr);
    // Separates the prompts, printed during the parse, from the answers that follow. split_status
    // looks for this exact marker.
    std::printf("#STATUS=%s\n", name_of(st).c_str());
    for (const std::string& q : c.queries) {
        // A query is a letter, a blank and a name: "p audit" gives "audit". For "d" and "c" there
        // is no name and it stays empty.
        const std::string name = q.size() > 2 ? q.substr(2) : "";
        if (q[0] == 'p') {
            std::printf("%s=%s\n", name.c_str(), name_of(velor_present(name.c_str())).c_str());
        } else if (q[0] == 'v') {
            char* value = nullptr;
            // Starts at a length no value can have, so a call that reports a value without setting
            // its length shows as -1.
            std::int32_t length = -1;
            status_code r = velor_get_value(name.c_str(), &value, &length);
            // The value is printed for these two statuses alone; with others the pointer may still
            // be null, which must not reach %s.
            if (r == VELOR_ER_PRESENT || r == VELOR_ER_NEGATED)
                std::printf("%s=%s[%s]%d\n", name.c_str(), name_of(r).c_str(), value, length);
            else
                std::printf("%s=%s\n", name.c_str(), name_of(r).c_str());
        } else if (q[0] == 'd') {
            // The dispatch is an argument of printf and so is finished before printf writes: the
            // handler's "ran ..." line comes first.
            std::printf("dispatch=%s\n", name_of(velor_dispatch_command(table)).c_str());
        } else if (q[0] == 'c') {
            // Shows the line after continuation. "select /audit -" followed by
            // "/since=01-Jan-2005" has two blanks at the join: the one typed before the "-" and
            // one in place of it.
            std::printf("display_cmd=[%s]\n", display_cmd);
        }
    }
    return 0;
}

// Drops the bundle notice, which a home without help prints once.
std::string without_info(const std::string& out)
{
    std::istringstream in(out);
    std::string line, kept;
    // Tests the start of the line, so "INFO: " further along is kept. Each kept line gets a
    // newline back, even a last one that had none.
    while (std::getline(in, line))
        if (line.rfind("INFO: ", 0) != 0) kept += line + "\n";
    return kept;
}

// The child marks the parse status with "#STATUS="; prompts come before it.
std::string split_status(std::string* out)
{
    const std::size_t at = out->find("#STATUS=");
    // "?" is the name of no status, so a child that stopped before the marker fails the comparison
    // in run_cases.
    if (at == std::string::npos) return "?";
    const std::size_t end = out->find('\n', at);
    // The 8 is the length of "#STATUS=". In "Username: #STATUS=NORMAL" the marker is at 10 and the
    // newline at 24, so 6 characters from 18 on are the name.
    std::string st = out->substr(at + 8, end - at - 8);
    // Takes the newline out too, which joins a prompt to the first answer: "Username:
    // #STATUS=NORMAL" and "username=..." become "Username: username=...". The expected outputs are
    // written in that joined form.
    out->erase(at, end - at + 1);
    return st;
}

// Gives each case a child of its own, so that what one parse leaves in the library's globals
// cannot answer the queries of the next.
void run_cases(const std::vector<parse_case>& cases)
{
    // One home serves the whole list. The bundle notice may therefore turn up in one case and not
    // in the next, which is why it is stripped from each output.
    vt::temp_home home(false);
    for (const parse_case& c : cases) {
        SCOPED_TRACE(std::string("command: ") + c.line);
        child_args a{&c, home.path()};
        vt::run_result r = vt::in_child(parse_in_child, &a);
        // A setup failure or a crash ends the list here, since the captured text would mean
        // nothing. The comparisons below do not stop it, so one run can show several wrong cases.
        ASSERT_EQ(r.status, 0);
        std::string out = without_info(r.out);
        // Must come before the comparison of out, because it also cuts the marker line out of it.
        EXPECT_EQ(split_status(&out), c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(out, c.out);
    }
}

std::string plain(const char* name, const std::string& text)
{
    return std::string("%KELP-E-") + name + ", " + text + "\n";
}

// Expected where a path was typed without quotes, as in "/node=/tmp/x" and "/audit
// /var/log/pacct". The bare "/node=" and the unknown "/xyz" give the same statuses without it.
const std::string quote_hint =
    "          A value holding a \"/\" must stay in double quotes; on a shell's "
    "command line write it as '\"/path/name\"'\n";

// A query name may be the tail of the path from verb to keyword: "images", "debug.images" and
// "capacity.zero.node" are found. "audit.select" has the wrong order, and "ages" is just the end
// of a word, so both are ABSENT.
TEST(CommandParser, SelectionTablesParse)
{
    // Keywords are asked for with "p" and are no values, so "v zero" and "v debug" give ABSENT.
    // Quotes are removed before the length is counted: "Enter project" has 13. The topic of help
    // differs from a qualifier's value in that a second fetch still returns it.
    run_cases({
        // Names are case-blind prefixes.
        {false,
         "SELECT /AUDIT",
         "",
         "NORMAL",
         "",
         {"p audit", "p select", "p capacity", "p audit.select", "d"},
         "audit=PRESENT\nselect=PRESENT\ncapacity=ABSENT\naudit.select=ABSENT\nran select\ndispatch=NORMAL\n"},
        {false,
         "s /aud",
         "",
         "NORMAL",
         "",
         {"p select", "p audit", "p .select.audit"},
         "select=PRESENT\naudit=PRESENT\n.select.audit=ABSENT\n"},
        {false, "select/audit", "", "NORMAL", "", {"p audit"}, "audit=PRESENT\n"},
        {false,
         "cap /zero",
         "",
         "NORMAL",
         "",
         {"p capacity", "p zero", "p zero.node", "v zero"},
         "capacity=PRESENT\nzero=PRESENT\nzero.node=ABSENT\nzero=ABSENT\n"},
        {false,
         "cap /zero=node",
         "",
         "NORMAL",
         "",
         {"p zero.node", "p capacity.zero.node", "p all"},
         "zero.node=PRESENT\ncapacity.zero.node=PRESENT\nall=ABSENT\n"},
        // Keyword lists, with and without parentheses.
        {false,
         "select /debug=(images,logins)",
         "",
         "NORMAL",
         "",
         {"p debug", "p debug.images", "p images", "p select", "p debug.records", "p audit", "p ages", "v debug"},
         "debug=PRESENT\ndebug.images=PRESENT\nimages=PRESENT\nselect=PRESENT\ndebug.records=ABSENT\n"
         "audit=ABSENT\nages=ABSENT\ndebug=ABSENT\n"},
        {false,
         "select /debug = ( images , all=3 ) /audit",
         "",
         "NORMAL",
         "",
         {"p images", "v all", "v all", "p audit"},
         "images=PRESENT\nall=PRESENT[3]1\nall=ABSENT\naudit=PRESENT\n"},
        {false, "select /debug=images", "", "NORMAL", "", {"p images", "p logins"}, "images=PRESENT\nlogins=ABSENT\n"},
        // Values, quoted and unquoted, fetched once.
        {false,
         "select /since=01-Jan-2005 /before=01-Feb-2005",
         "",
         "NORMAL",
         "",
         {"v since", "v since", "v before"},
         "since=PRESENT[01-Jan-2005]11\nsince=ABSENT\nbefore=PRESENT[01-Feb-2005]11\n"},
        {false,
         "select /node=\"Enter project\"/audit",
         "",
         "NORMAL",
         "",
         {"v node", "p audit"},
         "node=PRESENT[Enter project]13\naudit=PRESENT\n"},
        {false,
         "select /ignore_before=2005 /ignore_after=\"2007\"",
         "",
         "NORMAL",
         "",
         {"v ignore_before", "v ignore_after"},
         "ignore_before=PRESENT[2005]4\nignore_after=PRESENT[2007]4\n"},
        {false,
         "sel /unknown=last",
         "",
         "NORMAL",
         "",
         {"p last_project", "p group"},
         "last_project=PRESENT\ngroup=ABSENT\n"},
        // Rest-of-line parameter: optional, never prompted, taken unchanged.
        {false, "help", "", "NORMAL", "", {"v topic", "p help.topic"}, "topic=ABSENT\nhelp.topic=ABSENT\n"},
        {false,
         "help select /audit",
         "",
         "NORMAL",
         "",
         {"v topic", "v help.topic", "p help.topic", "d"},
         "topic=PRESENT[select /audit]13\nhelp.topic=PRESENT[select /audit]13\nhelp.topic=PRESENT\n"
         "ran help\ndispatch=NORMAL\n"},
        // A continued line.
        {false,
         "select /audit -",
         "/since=01-Jan-2005\n",
         "NORMAL",
         "",
         {"v since", "c"},
         "_SELECT>  since=PRESENT[01-Jan-2005]11\ndisplay_cmd=[select /audit  /since=01-Jan-2005]\n"},
        {false, "select /audit \\", "", "NORMAL", "", {"c"}, "_SELECT>  \ndisplay_cmd=[select /audit  ]\n"},
    });
}

// Message and status are both checked because the text alone can be the same: "log" and "bogus"
// both read "Unknown keyword in command", and just KEYAMBIG and KEYUNKNOWN tell them apart.
TEST(CommandParser, SelectionTablesErrors)
{
    // Many messages end with the text at which the parser stopped: ",logins" for "images,logins",
    // "logins)" for a missing comma. Repeats are found after prefixes are resolved, so "/aud
    // /AUDIT" names audit. A tab does not count as a blank. After a failure even the verb that
    // matched is ABSENT, and a dispatch gives NOVALCMD.
    run_cases({
        {false,
         "select /since",
         "",
         "QUALVALREQ",
         plain("QUALVALREQ", "Qualifier value required - /since"),
         {"d"},
         "dispatch=NOVALCMD\n"},
        {false, "select /audit /audit", "", "NOREPQUAL", plain("NOREPQUAL", "Error repeating qualifier audit"), {}, ""},
        {false, "select /aud /AUDIT", "", "NOREPQUAL", plain("NOREPQUAL", "Error repeating qualifier audit"), {}, ""},
        {false,
         "select /statistics=x",
         "",
         "NOVALUE",
         plain("NOVALUE", "Qualifier statistics does not accept a value"),
         {},
         ""},
        {false,
         "select /zero=node=3",
         "",
         "NOVALUE",
         plain("NOVALUE", "Qualifier node does not accept a value"),
         {},
         ""},
        {false,
         "select /zero=(all,node)",
         "",
         "NOLIST",
         plain("NOLIST", "Command qualifier or keyword does not accept a list of values - zero"),
         {},
         ""},
        {false,
         "select /debug=images,logins",
         "",
         "PARMDEL",
         plain("PARMDEL", "Invalid command delimiter - ,logins"),
         {"p images"},
         "images=ABSENT\n"},
        {false,
         "select /debug=(images logins)",
         "",
         "NOPAREN",
         plain("NOPAREN", "Command list element missing parenthesis - logins)"),
         {},
         ""},
        {false,
         "select /debug=(images",
         "",
         "NOPAREN",
         plain("NOPAREN", "Command list element missing parenthesis - "),
         {},
         ""},
        {false,
         "select /debug=\"images\"",
         "",
         "KEYWRDREQ",
         plain("KEYWRDREQ", "A keyword value is required in command - \"images\""),
         {},
         ""},
        {false,
         "select /debug=(imag,bogus)",
         "",
         "KEYUNKNOWN",
         plain("KEYUNKNOWN", "Unknown keyword in command - bogus"),
         {},
         ""},
        {false, "select /debug=(log)", "", "KEYAMBIG", plain("KEYAMBIG", "Unknown keyword in command - log"), {}, ""},
        {false,
         "select /debug=images+x /audit",
         "",
         "PARMDEL",
         plain("PARMDEL", "Invalid command delimiter - +x"),
         {},
         ""},
        {false,
         "select /ignore_before=12a /audit",
         "",
         "NUMERIC",
         plain("NUMERIC", "Invalid numeric value - 12a /audit"),
         {},
         ""},
        {false,
         "select /ignore_before=\"12a\"",
         "",
         "NUMERIC",
         plain("NUMERIC", "Invalid numeric value - 12a\""),
         {},
         ""},
        {false,
         "select /node=\"abc",
         "",
         "MATCHQUOT",
         plain("MATCHQUOT", "Matching quote missing in command - \"abc"),
         {},
         ""},
        {false, "select /node=", "", "NULVAL", plain("NULVAL", "Missing qualifier value"), {}, ""},
        // A path whose shell ate its quotes: the message says how to keep them.
        {false, "select /node=/tmp/x", "", "NULVAL", plain("NULVAL", "Missing qualifier value") + quote_hint, {}, ""},
        {false,
         "select /audit /var/log/pacct",
         "",
         "QUALUNKNOWN",
         plain("QUALUNKNOWN", "Unknown command qualifier - var") + quote_hint,
         {},
         ""},
        {false, "select /node=abc+def", "", "PARMDEL", plain("PARMDEL", "Invalid command delimiter - +def"), {}, ""},
        {false, "select\t/audit", "", "PARMDEL", plain("PARMDEL", "Invalid command delimiter - \t/audit"), {}, ""},
        {false, "select /audit+x/since", "", "PARMDEL", plain("PARMDEL", "Invalid command delimiter - +x"), {}, ""},
        {false, "select /a", "", "QUALAMBIG", plain("QUALAMBIG", "Unknown command qualifier - a"), {}, ""},
        {false, "select /s=x", "", "QUALAMBIG", plain("QUALAMBIG", "Unknown command qualifier - s"), {}, ""},
        {false, "select /xyz", "", "QUALUNKNOWN", plain("QUALUNKNOWN", "Unknown command qualifier - xyz"), {}, ""},
        {false, "exit /now", "", "QUALUNKNOWN", plain("QUALUNKNOWN", "Unknown command qualifier - now"), {}, ""},
        {false, "frob", "", "CMDUNKNOWN", plain("CMDUNKNOWN", "Unknown command"), {}, ""},
        {false,
         "exit now",
         "",
         "MAXPARM",
         plain("MAXPARM", "Too many parameters. Re-enter command with fewer parameters"),
         {},
         ""},
        // A failed parse leaves nothing to answer.
        {false,
         "select /audit /since",
         "",
         "QUALVALREQ",
         plain("QUALVALREQ", "Qualifier value required - /since"),
         {"p select"},
         "select=ABSENT\n"},
    });
}

// "/noverify /verify" is a repeat and not a change of mind, since both forms belong to one
// qualifier.
TEST(CommandParser, OtherTables)
{
    // An answer to a prompt is taken as it stands: the 10 characters of jdoe /x "q keep their
    // slash and their unmatched quote. End of input at the prompt is EOF and adds a newline, an
    // empty line is NOINPUT; neither writes a message, and both discard the command. A list hands
    // out one value per fetch, then ABSENT.
    run_cases({
        // Negation.
        {true,
         "add joe /noverify /verify",
         "",
         "NOREPQUAL",
         plain("NOREPQUAL", "Error repeating qualifier verify"),
         {},
         ""},
        {true,
         "add joe /NOVER",
         "",
         "NORMAL",
         "",
         {"p verify", "v username"},
         "verify=NEGATED\nusername=PRESENT[joe]3\n"},
        {true, "set /mode=(notrace, slow)", "", "NORMAL", "", {"p trace", "p slow"}, "trace=NEGATED\nslow=PRESENT\n"},
        {true,
         "add joe /noholiday",
         "",
         "QUALUNKNOWN",
         plain("QUALUNKNOWN", "Unknown command qualifier - noholiday"),
         {},
         ""},
        // Disallowed pairs, also in the "no" form.
        {true,
         "add joe /batch /holiday",
         "",
         "CONFLICT",
         plain("CONFLICT", "Invalid combination of command elements - batch and holiday"),
         {"d"},
         "dispatch=NOVALCMD\n"},
        {true,
         "add joe /nobatch /holiday",
         "",
         "CONFLICT",
         plain("CONFLICT", "Invalid combination of command elements - batch and holiday"),
         {},
         ""},
        {true, "add joe /batch", "", "NORMAL", "", {"d"}, "ran add\ndispatch=NORMAL\n"},
        // Lists of plain values.
        {true,
         "add joe /names=(a,b)",
         "",
         "NORMAL",
         "",
         {"v names", "v names", "v names"},
         "names=PRESENT[a]1\nnames=PRESENT[b]1\nnames=ABSENT\n"},
        {true,
         "add joe /names=( a , b )",
         "",
         "NORMAL",
         "",
         {"v names", "v names", "v names"},
         "names=PRESENT[a]1\nnames=PRESENT[b]1\nnames=ABSENT\n"},
        {true,
         "add joe /names=(\"x, y\",z)",
         "",
         "NORMAL",
         "",
         {"v names", "v names", "v names"},
         "names=PRESENT[x, y]4\nnames=PRESENT[z]1\nnames=ABSENT\n"},
        {true, "add joe /names=solo", "", "NORMAL", "", {"v names", "v names"}, "names=PRESENT[solo]4\nnames=ABSENT\n"},
        // Optional values.
        {true, "add joe /title", "", "NORMAL", "", {"p title", "v title"}, "title=PRESENT\ntitle=ABSENT\n"},
        {true,
         "add \"j d\" /title=\"A / B\"",
         "",
         "NORMAL",
         "",
         {"v title", "v username"},
         "title=PRESENT[A / B]5\nusername=PRESENT[j d]3\n"},
        // Keywords with values and sub-keywords.
        {true,
         "set /mode=fast=high",
         "",
         "NORMAL",
         "",
         {"p fast", "p mode.fast.high", "p low"},
         "fast=PRESENT\nmode.fast.high=PRESENT\nlow=ABSENT\n"},
        {true,
         "set /mode=label=\"Enter project\"",
         "",
         "NORMAL",
         "",
         {"v mode.label", "v label", "v mode"},
         "mode.label=PRESENT[Enter project]13\nlabel=ABSENT\nmode=ABSENT\n"},
        {true, "set /mode=label", "", "KWDVALREQ", plain("KWDVALREQ", "Keyword label requires a value"), {}, ""},
        {true, "set /mode=fast", "", "KWDVALREQ", plain("KWDVALREQ", "Keyword fast requires a value"), {}, ""},
        {true, "a", "", "CMDUNKNOWN", plain("CMDUNKNOWN", "Unknown command"), {}, ""},
        // Parameters: prompted when required and missing; too many.
        {true,
         "add",
         "jdoe /x \"q\n",
         "NORMAL",
         "",
         {"v username", "p extra"},
         "Username: username=PRESENT[jdoe /x \"q]10\nextra=ABSENT\n"},
        {true, "add /batch", "", "EOF", "", {"d"}, "Username: \ndispatch=NOVALCMD\n"},
        {true, "add /batch", "\n", "NOINPUT", "", {"p batch"}, "Username: batch=ABSENT\n"},
        {true, "add joe more", "", "NORMAL", "", {"v extra"}, "extra=PRESENT[more]4\n"},
        {true,
         "add joe more most",
         "",
         "MAXPARM",
         plain("MAXPARM", "Too many parameters. Re-enter command with fewer parameters"),
         {},
         ""},
        {true, "add joe,x", "", "PARMDEL", plain("PARMDEL", "Invalid command delimiter - ,x"), {}, ""},
        {true, "add \"joe", "", "MATCHQUOT", plain("MATCHQUOT", "Matching quote missing in command - \"joe"), {}, ""},
        // A qualifier's parameter table applies wherever the qualifier stands.
        {true,
         "add a b c /alt",
         "",
         "NORMAL",
         "",
         {"v first", "v third", "v username", "d"},
         "first=PRESENT[a]1\nthird=PRESENT[c]1\nusername=ABSENT\nran alt\ndispatch=NORMAL\n"},
        {true, "add /alt", "", "EOF", "", {}, "First: \n"},
    });
}

TEST(CommandParser, CaseBlindComparisons)
{
    EXPECT_EQ(velor_strncmp_case_blind("Select", "SELECT", 6), 0);
    EXPECT_EQ(velor_strncmp_case_blind("sel", "SELECT", 3), 0);
    // With a count of 4 the end of "sel" is compared with the "E" of "SELECT", and the shorter
    // string sorts first. With 3, as above, they are equal.
    EXPECT_EQ(velor_strncmp_case_blind("sel", "SELECT", 4), -1);
    EXPECT_EQ(velor_strncmp_case_blind("selz", "SELECT", 4), 1);
    EXPECT_EQ(velor_strncmp_case_blind("abc", "abd", 0), 0);
    // A count of zero or less compares nothing, so even different strings are equal.
    EXPECT_EQ(velor_strncmp_case_blind("abc", "abd", -3), 0);
    // Both strings end before the count is used up; the comparison stops there and finds them
    // equal.
    EXPECT_EQ(velor_strncmp_case_blind("ab", "AB", 10), 0);
    EXPECT_EQ(velor_strcmp_case_blind("help", "HELP"), 0);
    EXPECT_EQ(velor_strcmp_case_blind("hel", "HELP"), -1);
    EXPECT_EQ(velor_strcmp_case_blind("helpx", "HELP"), 1);
    EXPECT_EQ(velor_compare_entity(".select.debug.images", "images"), VELOR_ER_EQUAL);
    EXPECT_EQ(velor_compare_entity(".select.debug.images", "DEBUG.Images"), VELOR_ER_EQUAL);
    // "ages" does end the entity, but it starts in the middle of "images". A match has to begin
    // right after a dot.
    EXPECT_EQ(velor_compare_entity(".select.debug.images", "ages"), VELOR_ER_NEQUAL);
    EXPECT_EQ(velor_compare_entity(".select", "x.select"), VELOR_ER_NEQUAL);
}

// --- Verbs that take the program's object ------------------------------------

struct tally {
    // Counts the calls of h_count, and so shows whether the dispatcher passed this very object on.
    int runs = 0;
};

// Casts without a check, so it relies on being called with a tally. The dispatches without an
// object expect NOVALCMD and no "ran count" line, which shows that it is not called with null.
status_code h_count(void* context)
{
    std::printf("ran count %d\n", ++static_cast<tally*>(context)->runs);
    return VELOR_ER_NORMAL;
}
status_code h_instead()
{
    std::printf("ran instead\n");
    return VELOR_ER_NORMAL;
}

// This handler takes no object. Its row replaces the verb's context_handler when "/instead" is
// given, even if the caller supplied an object.
qualifier_table_row count_quals[] = {{"instead", h_instead, nullptr, nullptr, 0x00000000}, {}};
// The count row sets context_handler by name and leaves the ordinary handler empty, so there is
// nothing to fall back on without an object. "plain" is the reverse.
verb_table_row context_table[] = {
    {.name = "count", .qualifiers = count_quals, .context_handler = h_count},
    {"plain", h_add},
    {},
};

// Returns the number of h_count runs as the child's exit status. The values 91 to 93 mark a parse
// that failed, well away from the 2 that is expected.
int dispatch_with_context(void*)
{
    tally t;
    const auto parse = [](const char* line) {
        const char* argv[] = {"prog", line, nullptr};
        return velor_parse_command(2, argv, context_table, "P> ");
    };
    // st is worked out by the caller before this prints, so a handler's line precedes its own.
    // verb and velor_final_status are the library's globals, read after the dispatch.
    const auto show = [](const char* what, status_code st) {
        std::printf("%s=%s verb=%s final=%s\n", what, name_of(st).c_str(), verb, name_of(velor_final_status).c_str());
    };
    // One parse serves the three dispatches after it: dispatching does not use up the parsed
    // command. The prefix "cou" is shown as "count", the name from the table.
    if (parse("cou") != VELOR_ER_NORMAL) return 91;
    show("with", velor_dispatch_command(context_table, &t));
    // Leaving the object out and passing null come to the same: NOVALCMD, no run counted, and the
    // final status still NORMAL from the dispatch before.
    show("without", velor_dispatch_command(context_table));
    show("null", velor_dispatch_command(context_table, nullptr));
    if (parse("count /instead") != VELOR_ER_NORMAL) return 92;
    show("override", velor_dispatch_command(context_table, &t));
    if (parse("plain") != VELOR_ER_NORMAL) return 93;
    // A verb with an ordinary handler runs as usual when an object is passed, and the object stays
    // untouched.
    show("plain", velor_dispatch_command(context_table, &t));
    // The loop hands its object to every command it runs.
    const char* argv[] = {"prog", "count", nullptr};
    // With a command in its arguments the loop runs it once and returns. "ran count 2" shows that
    // it worked on the same tally as the first dispatch.
    show("loop", velor_command_loop(2, argv, context_table, "P> ", &t));
    return t.runs;
}

TEST(CommandDispatch, ContextHandlerIsHandedTheLoopsObject)
{
    const vt::run_result r = vt::in_child(dispatch_with_context, nullptr);
    // Two runs of h_count: the first dispatch and the one through the loop. The others must leave
    // the counter alone.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "ran count 1\n"
              "with=NORMAL verb=count final=NORMAL\n"
              "without=NOVALCMD verb=count final=NORMAL\n"
              "null=NOVALCMD verb=count final=NORMAL\n"
              "ran instead\n"
              "override=NORMAL verb=count final=NORMAL\n"
              "ran add\n"
              "plain=NORMAL verb=plain final=NORMAL\n"
              "ran count 2\n"
              "loop=NORMAL verb=count final=NORMAL\n");
}

}  // namespace
