// Command-line parser: matches a command against a program's verb table and
// records the result in the table's run-time fields.
//
// The line is walked twice. The first pass reads every qualifier (so that a
// qualifier carrying a parameter-table override is known wherever it stands)
// and only steps over parameters; the second pass reads the qualifiers again
// and fills the parameters of the table that applies, prompting for a
// required one that is missing.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <openssl/crypto.h>

#include "velor/command.h"
#include "velor/password.h"
#include "velor/vocabulary.h"

verb_table_row* velor_gl_command_table = nullptr;
char display_cmd[VELOR_DISPLAY_CMD_MAX + 1] = {};

namespace {

// Parameter values live here, keyed by their row, until the next reset.
std::map<const parameter_table_row*, std::string>& parameter_storage()
{
    static std::map<const parameter_table_row*, std::string> storage;
    return storage;
}

// Sub-keyword tables are walked recursively; this bounds a table that (by
// mistake) refers back to itself.
constexpr int max_keyword_depth = 16;

char* skip_blanks(char* p)
{
    while (velor_is_blank(*p)) ++p;
    return p;
}

char* name_end(char* p)
{
    while (velor_is_name_char(*p)) ++p;
    return p;
}

char* value_end(char* p)
{
    while (velor_is_value_char(*p)) ++p;
    return p;
}

bool in_set(char c, std::string_view set) { return c == '\0' || set.find(c) != std::string_view::npos; }

// The text from p up to, not including, the first character of stops (or the end).
std::string_view text_until(const char* p, std::string_view stops)
{
    std::size_t n = 0;
    while (p[n] != '\0' && stops.find(p[n]) == std::string_view::npos) ++n;
    return {p, n};
}

bool all_digits(const char* from, const char* to)
{
    for (const char* p = from; p < to; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

std::string_view typed(const char* from, const char* to) { return {from, static_cast<std::size_t>(to - from)}; }

// True when the typed name, case-blind, equals the beginning of name.
bool begins(std::string_view word, const char* name)
{
    std::size_t i = 0;
    for (; i < word.size(); ++i) {
        if (name[i] == '\0') return false;
        if (std::toupper(static_cast<unsigned char>(word[i])) != std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

constexpr std::uint32_t row_flags(const verb_table_row&) { return 0; }
std::uint32_t row_flags(const qualifier_table_row& r) { return r.flags; }
std::uint32_t row_flags(const keyword_table_row& r) { return r.flags; }

struct match_result {
    int count = 0;
    bool negated = false;
};

// Tries every row: each matching comparison (plain, and "no" + name for a
// negatable row) counts one match, and the last matching row is kept.
template <typename Row>
match_result match_name(Row* table, std::string_view word, Row** found)
{
    match_result m;
    *found = nullptr;
    if (!table) return m;
    for (Row* row = table; row->name; ++row) {
        if (begins(word, row->name)) {
            ++m.count;
            *found = row;
            m.negated = false;
        }
        if ((row_flags(*row) & VELOR_NEGATABLE) && word.size() >= 2 &&
            std::toupper(static_cast<unsigned char>(word[0])) == 'N' &&
            std::toupper(static_cast<unsigned char>(word[1])) == 'O' && begins(word.substr(2), row->name)) {
            ++m.count;
            *found = row;
            m.negated = true;
        }
    }
    return m;
}

// A qualifier or keyword row, seen through the fields value parsing needs.
struct element {
    const char* name;
    keyword_table_row* keywords;
    std::uint32_t* flags;
    char** value;
};

element element_of(qualifier_table_row& q) { return {q.name, q.keywords, &q.flags, &q.value}; }
element element_of(keyword_table_row& k) { return {k.name, k.keywords, &k.flags, &k.value}; }

// While a password's value is parsed, a message never shows the text
// where parsing stopped: it is (part of) the password.
bool parsing_secret = false;

template <typename A>
status_code fail(status_code code, const A& a)
{
    return parsing_secret ? velor_report(code, "(password)") : velor_report(code, a);
}

// A shell strips the double quotes around a path before the program sees
// it, and the bare path then reads as a missing value or as qualifiers:
// after such a message, say how to keep the quotes.
void explain_quoted_path()
{
    std::fputs(
        "          A value holding a \"/\" must stay in double quotes; on a shell's command line "
        "write it as '\"/path/name\"'\n",
        stderr);
}

status_code parse_keyword(char* p, keyword_table_row* table, int depth, char** next);

// The value of a qualifier or keyword, with p at its "=".
status_code parse_value(char* p, const element& el, int depth, char** next)
{
    if (velor_value_rule(*el.flags) == 0) return fail(VELOR_ER_NOVALUE, el.name);
    p = skip_blanks(p + 1);
    char* const start = p;
    bool list = false;
    if (*p == '(') {
        if (velor_list_rule(*el.flags) == 0) return fail(VELOR_ER_NOLIST, el.name);
        *el.flags |= VELOR_FLAG_LIST_GIVEN;
        list = true;
        p = skip_blanks(p + 1);
    }
    const bool numeric = velor_value_type(*el.flags) == 1;
    for (;;) {
        if (*p == '"') {
            char* close = std::strchr(p + 1, '"');
            if (!close) return fail(VELOR_ER_MATCHQUOT, p);
            if (el.keywords) return fail(VELOR_ER_KEYWRDREQ, p);
            if (numeric && !all_digits(p + 1, close)) return fail(VELOR_ER_NUMERIC, p + 1);
            p = close + 1;
        } else {
            char* end = value_end(p);
            if (end == p) {
                velor_type_error_message(VELOR_ER_NULVAL);
                if (*p == '/') explain_quoted_path();
                return VELOR_ER_NULVAL;
            }
            if (el.keywords) {
                status_code st = parse_keyword(p, el.keywords, depth + 1, &p);
                if (st != VELOR_ER_NORMAL) return st;
            } else {
                if (numeric && !all_digits(p, end)) return fail(VELOR_ER_NUMERIC, p);
                p = end;
            }
        }
        if (!list) break;
        p = skip_blanks(p);
        if (*p == ',') {
            p = skip_blanks(p + 1);
            continue;
        }
        if (*p == ')') {
            ++p;
            break;
        }
        return fail(VELOR_ER_NOPAREN, p);
    }
    if (!in_set(*p, "/ ,)")) return fail(VELOR_ER_PARMDEL, p);
    if (!el.keywords) *el.value = start;
    *el.flags |= VELOR_FLAG_PRESENT;
    *next = p;
    return VELOR_ER_NORMAL;
}

// One keyword of a keyword-valued element, at its first character.
status_code parse_keyword(char* p, keyword_table_row* table, int depth, char** next)
{
    if (depth > max_keyword_depth) return fail(VELOR_ER_KEYUNKNOWN, p);
    char* end = value_end(p);
    if (!in_set(*end, "/ ,=)")) return fail(VELOR_ER_PARMDEL, text_until(end, "/ ,=)"));
    const std::string_view word = typed(p, end);
    keyword_table_row* row = nullptr;
    const match_result m = match_name(table, word, &row);
    if (m.count > 1) return fail(VELOR_ER_KEYAMBIG, word);
    if (m.count == 0) return fail(VELOR_ER_KEYUNKNOWN, word);
    if (m.negated) row->flags |= VELOR_FLAG_NEGATED;
    char* after = skip_blanks(end);
    if (*after == '=') {
        status_code st = parse_value(after, element_of(*row), depth, &after);
        if (st != VELOR_ER_NORMAL) return st;
        *next = after;
    } else {
        if (velor_value_rule(row->flags) == 2) return fail(VELOR_ER_KWDVALREQ, word);
        *next = end;
    }
    row->flags |= VELOR_FLAG_PRESENT;
    return VELOR_ER_NORMAL;
}

// The qualifiers whose value is a password.
bool is_secret(const qualifier_table_row& row) { return velor_strcmp_case_blind(row.name, "password") == 0; }

// Where the command line started (display_cmd is its copy from there).
const char* command_start = nullptr;

void hide_secret(const char* from, const char* to)
{
    velor_blank_command_text(from, to);
    if (command_start == nullptr || from < command_start) return;
    const auto begin = static_cast<std::size_t>(from - command_start);
    const auto end = std::min(static_cast<std::size_t>(to - command_start), sizeof display_cmd - 1);
    if (begin < end) std::memset(display_cmd + begin, ' ', end - begin);
}

// One qualifier, with p at its "/".
status_code parse_qual(char* p, verb_table_row& v, int pass, char** next)
{
    char* name = p + 1;
    char* end = name_end(name);
    if (!in_set(*end, "/ =")) return fail(VELOR_ER_PARMDEL, text_until(end, "/ ="));
    const std::string_view word = typed(name, end);
    qualifier_table_row* row = nullptr;
    const match_result m = match_name(v.qualifiers, word, &row);
    if (m.count > 1) return fail(VELOR_ER_QUALAMBIG, word);
    if (m.count == 0) {
        fail(VELOR_ER_QUALUNKNOWN, word);
        if (*end == '/' && !word.empty()) explain_quoted_path();  // /var/log/...: a path
        return VELOR_ER_QUALUNKNOWN;
    }
    if (pass == 1 && (row->flags & VELOR_FLAG_PRESENT)) return fail(VELOR_ER_NOREPQUAL, row->name);
    char* after = skip_blanks(end);
    if (*after == '=') {
        char* const value = after + 1;
        const bool secret = is_secret(*row);
        parsing_secret = secret;
        status_code st = parse_value(after, element_of(*row), 0, &after);
        parsing_secret = false;
        // A password given on a shell's command line is not left for every
        // local user to read in the process's arguments, nor in the copy
        // kept for /DISPLAY; one that did not parse up to its next blank.
        if (secret) {
            char* const word = skip_blanks(value);
            hide_secret(value, st == VELOR_ER_NORMAL ? after : word + std::strcspn(word, " "));
        }
        if (st != VELOR_ER_NORMAL) return st;
        after = skip_blanks(after);
    } else if (velor_value_rule(row->flags) == 2) {
        return fail(VELOR_ER_QUALVALREQ, typed(p, end));
    }
    if (row->handler_override) v.handler_override = row->handler_override;
    if (row->parameter_override) v.parameter_override = row->parameter_override;
    row->flags |= VELOR_FLAG_PRESENT;
    if (m.negated) row->flags |= VELOR_FLAG_NEGATED;
    *next = after;
    return VELOR_ER_NORMAL;
}

// First pass over a parameter element: step over it, storing nothing.
status_code skip_parameter(char* p, const parameter_table_row* row, char** next)
{
    if (row && velor_param_rest_of_line(row->flags)) {
        *next = p + std::strlen(p);
        return VELOR_ER_NORMAL;
    }
    if (*p == '"') {
        char* close = std::strchr(p + 1, '"');
        if (!close) return fail(VELOR_ER_MATCHQUOT, p);
        p = close + 1;
    } else {
        p = value_end(p);
    }
    if (!in_set(*p, "/ ")) return fail(VELOR_ER_PARMDEL, text_until(p, "/ "));
    *next = skip_blanks(p);
    return VELOR_ER_NORMAL;
}

// A stored value is wiped before it goes (the parser never knows which
// parameter is someone's secret).
void store_parameter(parameter_table_row& row, std::string text)
{
    std::string& slot = parameter_storage()[&row];
    velor_wipe_text(slot);
    slot = std::move(text);
    row.value = slot.data();
    row.allocated = 1;
    row.present = 1;
}

// Second pass: fill one parameter row from the element at p, or ask for it.
status_code parse_parameter(char* p, parameter_table_row& row, char** next)
{
    if (*p != '\0') {
        std::string_view value;
        if (velor_param_rest_of_line(row.flags)) {
            value = p;
            p += value.size();
        } else if (*p == '"') {
            char* close = std::strchr(p + 1, '"');
            if (!close) return fail(VELOR_ER_MATCHQUOT, p);
            value = typed(p + 1, close);
            p = close + 1;
        } else {
            char* end = value_end(p);
            value = typed(p, end);
            p = end;
        }
        if (!in_set(*p, "/ ")) return fail(VELOR_ER_PARMDEL, text_until(p, "/ "));
        store_parameter(row, std::string(value));
    } else if (!velor_param_optional(row.flags)) {
        char answer[512];
        status_code st = velor_get_input(row.prompt, answer, sizeof answer, 0);
        if (st == VELOR_ER_NORMAL) store_parameter(row, std::string(answer));
        OPENSSL_cleanse(answer, sizeof answer);
        if (st != VELOR_ER_NORMAL) return st;
    }
    *next = skip_blanks(p);
    return VELOR_ER_NORMAL;
}

status_code parse_verb(char* p, verb_table_row* table, verb_table_row** chosen, char** next)
{
    p = skip_blanks(p);
    char* end = name_end(p);
    verb_table_row* row = nullptr;
    if (match_name(table, typed(p, end), &row).count != 1) return velor_report(VELOR_ER_CMDUNKNOWN);
    if (!in_set(*end, "/ ")) return fail(VELOR_ER_PARMDEL, end);
    *chosen = row;
    *next = skip_blanks(end);
    return VELOR_ER_NORMAL;
}

status_code first_pass(char* p, verb_table_row& v)
{
    parameter_table_row* row = v.parameters;
    while (*p != '\0') {
        status_code st;
        if (*p == '/') {
            st = parse_qual(p, v, 1, &p);
        } else {
            const parameter_table_row* use = (row && row->name) ? row++ : nullptr;
            st = skip_parameter(p, use, &p);
        }
        if (st != VELOR_ER_NORMAL) return st;
    }
    return VELOR_ER_NORMAL;
}

status_code second_pass(char* p, verb_table_row& v)
{
    parameter_table_row* row = v.parameter_override ? v.parameter_override : v.parameters;
    for (;;) {
        const bool rows_left = row && row->name;
        if (!rows_left && *p == '\0') return VELOR_ER_NORMAL;
        status_code st;
        if (*p == '/') {
            st = parse_qual(p, v, 2, &p);
        } else if (!rows_left) {
            st = velor_report(VELOR_ER_MAXPARM);
        } else {
            st = parse_parameter(p, *row++, &p);
        }
        if (st != VELOR_ER_NORMAL) return st;
    }
}

status_code velor_parse_disallows(verb_table_row& v)
{
    if (!v.disallows) return VELOR_ER_NORMAL;
    for (const disallow_pair* d = v.disallows; d->first; ++d) {
        status_code a = velor_present(d->first);
        if (a != VELOR_ER_PRESENT && a != VELOR_ER_ABSENT && a != VELOR_ER_NEGATED) return a;
        status_code b = velor_present(d->second ? d->second : "");
        if (b != VELOR_ER_PRESENT && b != VELOR_ER_ABSENT && b != VELOR_ER_NEGATED) return b;
        if (a != VELOR_ER_ABSENT && b != VELOR_ER_ABSENT) {
            return velor_report(VELOR_ER_CONFLICT, d->first, d->second ? d->second : "");
        }
    }
    return VELOR_ER_NORMAL;
}

void reset_keywords(keyword_table_row* table, int depth)
{
    if (!table || depth > max_keyword_depth) return;
    for (keyword_table_row* k = table; k->name; ++k) {
        reset_keywords(k->keywords, depth + 1);
        k->flags &= ~VELOR_FLAG_RUNTIME;
        k->value = nullptr;
    }
}

void reset_parameters(parameter_table_row* table)
{
    if (!table) return;
    for (parameter_table_row* p = table; p->name; ++p) {
        if (p->allocated) {
            if (auto it = parameter_storage().find(p); it != parameter_storage().end()) velor_wipe_text(it->second);
            parameter_storage().erase(p);
        }
        p->value = nullptr;
        p->allocated = 0;
        p->present = 0;
    }
}

}  // namespace

std::int32_t velor_strncmp_case_blind(const char* a, const char* b, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i) {
        const int ca = std::toupper(static_cast<unsigned char>(a[i]));
        const int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
    return 0;
}

std::int32_t velor_strcmp_case_blind(const char* a, const char* b)
{
    for (std::size_t i = 0;; ++i) {
        const int ca = std::toupper(static_cast<unsigned char>(a[i]));
        const int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

status_code velor_reset_keyword(keyword_table_row* table)
{
    reset_keywords(table, 0);
    return VELOR_ER_NORMAL;
}

status_code velor_reset_command(verb_table_row* table)
{
    if (!table) return VELOR_ER_NORMAL;
    for (verb_table_row* v = table; v->name; ++v) {
        if (v->qualifiers) {
            for (qualifier_table_row* q = v->qualifiers; q->name; ++q) {
                reset_keywords(q->keywords, 0);
                q->flags &= ~VELOR_FLAG_RUNTIME;
                q->value = nullptr;
            }
        }
        reset_parameters(v->parameters);
        reset_parameters(v->parameter_override);
        v->selected = 0;
        v->handler_override = nullptr;
        v->parameter_override = nullptr;
    }
    return VELOR_ER_NORMAL;
}

const verb_table_row* velor_command_line_verb(int argc, const char* const* argv, const verb_table_row* table)
{
    if (argc < 2 || !argv || !argv[1] || !table) return nullptr;
    const char* p = argv[1];
    while (velor_is_blank(*p)) ++p;
    std::size_t n = 0;
    while (velor_is_name_char(p[n])) ++n;
    if (n == 0) return nullptr;
    const std::string_view word(p, n);
    const verb_table_row* found = nullptr;
    int count = 0;
    for (const verb_table_row* row = table; row->name; ++row)
        if (begins(word, row->name)) {
            ++count;
            found = row;
        }
    return count == 1 ? found : nullptr;
}

status_code velor_parse_command(int argc, const char* const* argv, verb_table_row* table, const char* prompt)
{
    try {
        velor_gl_command_table = table;
        velor_reset_command(table);
        OPENSSL_cleanse(display_cmd, sizeof display_cmd);
        command_start = nullptr;
        char* line = nullptr;
        status_code st = velor_get_command(argc, argv, &line, prompt);
        if (st != VELOR_ER_NORMAL) return st;
        velor_copy_text(display_cmd, line);
        command_start = line;

        verb_table_row* v = nullptr;
        char* rest = nullptr;
        st = parse_verb(line, table, &v, &rest);
        if (st != VELOR_ER_NORMAL) return st;
        if (*rest != '\0') {
            st = first_pass(rest, *v);
            if (st != VELOR_ER_NORMAL) return st;
        }
        st = second_pass(rest, *v);
        if (st != VELOR_ER_NORMAL) return st;
        v->selected = 1;
        st = velor_parse_disallows(*v);
        if (st != VELOR_ER_NORMAL) v->selected = 0;
        return st;
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
}
