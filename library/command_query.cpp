// Queries on the result of the last parse, and the dispatcher.
//
// Elements are named by the tail of their dotted path: ".select.debug.images"
// answers to "images", "debug.images" and "select.debug.images".

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "velor/command.h"
#include "velor/vocabulary.h"

// Answers questions about the command parsed last and runs its handler. The queries start from the
// verb row that the parser marked as selected, build the dotted path of each element that was
// given, and compare its tail with the name asked for; the first match in table order decides,
// with qualifiers tried before parameters. Presence queries change nothing, but fetching a
// qualifier's or keyword's value cuts up the command buffer and moves the row's value pointer, so
// repeated calls walk through a list. Dispatching works from the same selected mark, in the table
// it is handed.
status_code velor_final_status = 0;
char verb[VELOR_VERB_MAX + 1] = {};

namespace {

// The search counts a qualifier's own keywords as depth 0 where the parser counts them as 1, so
// every level the parser accepts is within reach here.
constexpr int max_keyword_depth = 16;

// The parser sets the mark after both passes succeed and takes it back when a disallowed pair is
// found, so after a failed parse there is no selected verb and queries answer absent.
verb_table_row* selected_verb()
{
    if (!velor_gl_command_table) return nullptr;
    for (verb_table_row* v = velor_gl_command_table; v->name; ++v)
        if (v->selected) return v;
    return nullptr;
}

// The dot goes before every name, the first one too, because velor_compare_entity wants a dot
// right before the tail it compares.
std::string child_path(const std::string& parent, const char* name)
{
    std::string path = parent;
    path += '.';
    path += name;
    return path;
}

bool matches(const std::string& path, const char* name)
{
    return velor_compare_entity(path.c_str(), name) == VELOR_ER_EQUAL;
}

// A qualifier may have switched the parameter table during the parse; the second pass then filled
// that table, so the verb's own one would show nothing.
parameter_table_row* parameter_table(verb_table_row* v)
{
    return v->parameter_override ? v->parameter_override : v->parameters;
}

status_code present_in_keywords(keyword_table_row* table, const std::string& path, const char* name, int depth)
{
    if (!table || depth > max_keyword_depth) return VELOR_ER_ABSENT;
    for (keyword_table_row* k = table; k->name; ++k) {
        // A keyword that was not given hides its whole sub-table, even when that table is shared
        // and holds rows marked through another parent.
        if (!(k->flags & VELOR_FLAG_PRESENT)) continue;
        const std::string kp = child_path(path, k->name);
        if (matches(kp, name)) return (k->flags & VELOR_FLAG_NEGATED) ? VELOR_ER_NEGATED : VELOR_ER_PRESENT;
        status_code st = present_in_keywords(k->keywords, kp, name, depth + 1);
        if (st != VELOR_ER_ABSENT) return st;
    }
    return VELOR_ER_ABSENT;
}

// The element a value query names, seen through its flags and value place.
struct value_place {
    std::uint32_t* flags = nullptr;
    // Points at the row's own field, not a copy, so that fetch_value can move it on for the next
    // call.
    char** value = nullptr;
};

bool find_keyword_value(keyword_table_row* table, const std::string& path, const char* name, int depth,
                        value_place* found)
{
    if (!table || depth > max_keyword_depth) return false;
    for (keyword_table_row* k = table; k->name; ++k) {
        if (!(k->flags & VELOR_FLAG_PRESENT)) continue;
        const std::string kp = child_path(path, k->name);
        // A null value means that none was stored or that all were fetched; the search then goes
        // on to sub-keywords and later rows.
        if (k->value && matches(kp, name)) {
            *found = {&k->flags, &k->value};
            return true;
        }
        if (find_keyword_value(k->keywords, kp, name, depth + 1, found)) return true;
    }
    return false;
}

char* skip_blanks(char* p)
{
    while (velor_is_blank(*p)) ++p;
    return p;
}

// Cuts the next value out of the command buffer and moves the element on.
status_code fetch_value(const value_place& el, char** value, std::int32_t* length)
{
    char* p = *el.value;
    if (!p) return VELOR_ER_ABSENT;
    // The parser leaves the value pointer at the "(", so only the first fetch steps over it. For
    // (a, b) the calls give a, then b, then VELOR_ER_ABSENT.
    const bool list = (*el.flags & VELOR_FLAG_LIST_GIVEN) != 0;
    if (list) {
        if (*p == '(') ++p;
        p = skip_blanks(p);
    }
    char* start;
    char* after;  // where the search for the list's next separator begins
    char sep;     // the character found there
    if (*p == '"') {
        start = p + 1;
        char* close = std::strchr(start, '"');
        if (!close) close = start + std::strlen(start);
        // Without a closing quote the value runs to the terminator, and stepping past that would
        // read beyond the buffer.
        const bool at_end = *close == '\0';
        *close = '\0';
        after = at_end ? close : skip_blanks(close + 1);
        sep = *after;
    } else {
        start = p;
        char* end = p;
        while (velor_is_value_char(*end)) ++end;
        // Saved before the terminator overwrites it: in "a,b" the separator is the very comma that
        // is lost. In "a , b" only the blank is overwritten, and the comma is found after it.
        sep = *end;
        *end = '\0';
        after = end;
        if (velor_is_blank(sep)) {
            after = skip_blanks(end + 1);
            sep = *after;
        }
    }
    // Only a list moves on to another value; anything else is used up by one fetch.
    if (list && sep == ',')
        *el.value = skip_blanks(after + 1);
    else
        *el.value = nullptr;
    *value = start;
    *length = static_cast<std::int32_t>(std::strlen(start));
    // The last value is not announced as such; the caller learns of the end from the next call.
    return (*el.flags & VELOR_FLAG_NEGATED) ? VELOR_ER_NEGATED : VELOR_ER_PRESENT;
}

}  // namespace

status_code velor_compare_entity(const char* path, const char* name)
{
    const std::size_t plen = std::strlen(path);
    // The extra one counts the dot. For ".select.debug.images" (20 characters) and "images", the
    // tail starts at 20 - 7 = 13, which is a dot; "ages" lands on the "m" and is unequal.
    const std::size_t nlen = std::strlen(name) + 1;
    if (nlen > plen) return VELOR_ER_NEQUAL;
    const char* tail = path + (plen - nlen);
    if (*tail != '.') return VELOR_ER_NEQUAL;
    return velor_strncmp_case_blind(tail + 1, name, static_cast<std::int32_t>(nlen - 1)) == 0 ? VELOR_ER_EQUAL
                                                                                              : VELOR_ER_NEQUAL;
}

status_code velor_present_keyword(keyword_table_row* table, const char* path, const char* name)
{
    try {
        return present_in_keywords(table, path, name, 0);
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
}

status_code velor_present(const char* name)
{
    // Building the paths allocates memory; a failure becomes a status here, so callers need not
    // catch it.
    try {
        verb_table_row* v = selected_verb();
        if (!v || !name) return VELOR_ER_ABSENT;
        const std::string vp = child_path("", v->name);
        if (matches(vp, name)) return VELOR_ER_PRESENT;
        if (v->qualifiers) {
            for (qualifier_table_row* q = v->qualifiers; q->name; ++q) {
                if (!(q->flags & VELOR_FLAG_PRESENT)) continue;
                const std::string qp = child_path(vp, q->name);
                if (matches(qp, name)) return (q->flags & VELOR_FLAG_NEGATED) ? VELOR_ER_NEGATED : VELOR_ER_PRESENT;
                status_code st = present_in_keywords(q->keywords, qp, name, 0);
                if (st != VELOR_ER_ABSENT) return st;
            }
        }
        // A given parameter is a given element too ("help.topic").
        if (parameter_table_row* params = parameter_table(v)) {
            for (parameter_table_row* p = params; p->name; ++p)
                if (p->present && matches(child_path(vp, p->name), name)) return VELOR_ER_PRESENT;
        }
        return VELOR_ER_ABSENT;
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
}

status_code velor_get_value_keyword(keyword_table_row* table, const char* path, const char* name, char** value,
                                    std::int32_t* length)
{
    try {
        value_place el;
        if (!find_keyword_value(table, path, name, 0, &el)) return VELOR_ER_ABSENT;
        return fetch_value(el, value, length);
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
}

// Leaves value and length untouched when it returns VELOR_ER_ABSENT.
status_code velor_get_value(const char* name, char** value, std::int32_t* length)
{
    try {
        verb_table_row* v = selected_verb();
        if (!v || !name) return VELOR_ER_ABSENT;
        const std::string vp = child_path("", v->name);
        if (v->qualifiers) {
            for (qualifier_table_row* q = v->qualifiers; q->name; ++q) {
                if (!(q->flags & VELOR_FLAG_PRESENT)) continue;
                const std::string qp = child_path(vp, q->name);
                value_place el;
                // A qualifier with a keyword table stores no value of its own, so the values are
                // looked for in its keywords.
                if (q->keywords) {
                    if (!find_keyword_value(q->keywords, qp, name, 0, &el)) continue;
                } else {
                    if (!matches(qp, name)) continue;
                    el = {&q->flags, &q->value};
                }
                // The first match ends the search even when its values are used up; a parameter of
                // the same name is not tried after it.
                return fetch_value(el, value, length);
            }
        }
        if (parameter_table_row* params = parameter_table(v)) {
            for (parameter_table_row* p = params; p->name; ++p) {
                // A parameter's value is not used up: each call returns it again, so a loop that
                // waits for VELOR_ER_ABSENT would not end.
                if (p->present && p->value && matches(child_path(vp, p->name), name)) {
                    *value = p->value;
                    *length = static_cast<std::int32_t>(std::strlen(p->value));
                    return VELOR_ER_PRESENT;
                }
            }
        }
        return VELOR_ER_ABSENT;
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
}

// With no context, a verb that has only a context handler is refused with VELOR_ER_NOVALCMD.
status_code velor_dispatch_command(verb_table_row* table) { return velor_dispatch_command(table, nullptr); }

status_code velor_dispatch_command(verb_table_row* table, void* context)
{
    if (!table) return VELOR_ER_NOVALCMD;
    for (verb_table_row* v = table; v->name; ++v) {
        if (!v->selected) continue;
        // Copied before the handler runs, so that the handler can already read it.
        velor_copy_text(verb, v->name);
        // An override from a qualifier wins over the verb's handler, and the context handler is
        // used only when neither exists. If nothing can run, velor_final_status keeps its earlier
        // value.
        if (velor_handler h = v->handler_override ? v->handler_override : v->handler)
            velor_final_status = h();
        else if (v->context_handler && context)
            velor_final_status = v->context_handler(context);
        else
            return VELOR_ER_NOVALCMD;
        return velor_final_status;
    }
    return VELOR_ER_NOVALCMD;
}
