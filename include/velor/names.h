// The wildcard match and the name test of user, project and image names.
#pragma once

#include <cstdint>

// 1 when text matches pattern, else 0. In the pattern "*" stands for any run
// of characters (the empty one too), "%" for exactly one character, any other
// character for itself, case-sensitively. A null text or pattern counts as
// empty. An empty pattern matches only the empty text.
int velor_match_pattern(const char* pattern, const char* text);

// Name classes of velor_test_if_valid. Each class allows the letters a-z and
// A-Z, the digits 0-9 and these further characters:
//   0 "$_-."           1 "_-/:"            2 "$_-/@[]~#.&*%"   3 "_-/:*%"
//   4 "$?&_-.*%"       5 "$&_-.*%"         6 "$?&_-.*%"        7 "$_-!@[]~#.&"
//   8 "$&_-."          9 "$_-!@#.&"       10 "$?&_-."         11 "_-/:.+%$"
// Callers use 7 for image names, 8 for project names, 10 for user names,
// 5 for project patterns and 6 for user patterns. Every login name (letters,
// digits, '.', '_', '-', a final '$') passes 5, 6, 8 and 10: a user's own
// name may be his project.
inline constexpr std::uint32_t VELOR_CLASS_IMAGE = 7;
inline constexpr std::uint32_t VELOR_CLASS_PROJECT = 8;
inline constexpr std::uint32_t VELOR_CLASS_USER = 10;
inline constexpr std::uint32_t VELOR_CLASS_COUNT = 12;

// 1 when every character of name is allowed in the class, else 0 (a blank,
// a control character or any byte outside the class's set refuses the name;
// so does a class above 11 or a null name). The empty name passes.
int velor_test_if_valid(const char* name, std::uint32_t name_class);

// The first- and last-occurrence character searches are the platform's own
// index and rindex of <strings.h> (the same as strchr and strrchr).
