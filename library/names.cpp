// Wildcard match and the name-class test.
#include "velor/names.h"

#include <cstring>

int velor_match_pattern(const char* pattern, const char* text)
{
    const char* p = pattern ? pattern : "";
    const char* t = text ? text : "";
    // The last "*" seen and the text position it is currently taken to end
    // at: on a mismatch the "*" takes one more character and the match goes
    // on from there. Going back to the last "*" alone is enough, since any
    // earlier "*" could only give the later one less text to work with.
    const char* star_p = nullptr;
    const char* star_t = nullptr;
    while (*t != '\0') {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (*p == '\0') return 1;
            star_p = p;
            star_t = t;
            continue;
        }
        if (*p != '\0' && (*p == '%' || *p == *t)) {
            ++p;
            ++t;
            continue;
        }
        if (!star_p) return 0;
        p = star_p;
        t = ++star_t;
    }
    while (*p == '*') ++p;
    return *p == '\0' ? 1 : 0;
}

namespace {

// Characters each name class allows besides the ASCII letters and digits.
// A user's own name is his project unless the authorization file names
// another, so the project classes (names and patterns) take every
// character a login name may hold: '.', '_', '-' and '$' (first.last).
constexpr const char* class_extras[VELOR_CLASS_COUNT] = {
    "$_-.",           // 0
    "_-/:",           // 1
    "$_-/@[]~#.&*%",  // 2
    "_-/:*%",         // 3
    "$?&_-.*%",       // 4
    "$&_-.*%",        // 5
    "$?&_-.*%",       // 6
    "$_-!@[]~#.&",    // 7
    "$&_-.",          // 8
    "$_-!@#.&",       // 9
    "$?&_-.",         // 10
    "_-/:.+%$",       // 11
};

bool is_ascii_alnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

int velor_test_if_valid(const char* name, std::uint32_t name_class)
{
    if (name_class >= VELOR_CLASS_COUNT || !name) return 0;
    const char* extras = class_extras[name_class];
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(name); *s != '\0'; ++s)
        if (!is_ascii_alnum(*s) && std::strchr(extras, *s) == nullptr) return 0;
    return 1;
}
