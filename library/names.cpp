// Wildcard match and the name-class test.
#include "velor/names.h"

#include <array>
#include <cstddef>
#include <cstdint>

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

// Per class, one flag per byte value: set when the class allows the byte.
// Every name of a piece of usage is tested, twice a piece, so the sets are
// looked up, not searched.
using class_set = std::array<bool, 256>;

constexpr std::array<class_set, VELOR_CLASS_COUNT> class_sets = [] {
    std::array<class_set, VELOR_CLASS_COUNT> sets{};
    for (std::size_t k = 0; k < sets.size(); ++k) {
        for (int c = 'a'; c <= 'z'; ++c) sets[k][c] = true;
        for (int c = 'A'; c <= 'Z'; ++c) sets[k][c] = true;
        for (int c = '0'; c <= '9'; ++c) sets[k][c] = true;
        for (const char* e = class_extras[k]; *e != '\0'; ++e) sets[k][static_cast<unsigned char>(*e)] = true;
    }
    return sets;
}();

}  // namespace

int velor_test_if_valid(const char* name, std::uint32_t name_class)
{
    if (name_class >= VELOR_CLASS_COUNT || !name) return 0;
    const class_set& allowed = class_sets[name_class];
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(name); *s != '\0'; ++s)
        if (!allowed[*s]) return 0;
    return 1;
}
