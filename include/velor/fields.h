// Field readers and small utilities: length-prefixed fields, the one
// zero-filling allocation routine, the wildcard match, the name test and the
// 6-bit text decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include "velor/status.h"

// A length-prefixed field is three decimal digits of length N followed by N
// characters ("005hello"). Each reader takes the cursor (the first length
// digit of the field, inside a NUL-terminated text) and stores the cursor of
// the following field in *next (cursor + 3 + N). The record text is never
// changed; the value and *next are written only on success.
//
// A length below 0, a length beyond the end of the text, or a text ending
// inside the three digits prints the reader's status (no arguments) and
// returns it. A length of 0 is an error for the integer readers only.
//
// Integers convert like a decimal integer conversion (white space, sign,
// digits up to the first other character; no digits gives 0); a value beyond
// the 32-bit range is refused with the reader's status.
status_code velor_get_integer(std::int32_t* value, const char* cursor, const char** next);   // INTEGERERR
status_code velor_get_long_integer(std::int32_t* value, const char* cursor, const char** next);   // LONGERR
// Converts like a decimal floating-point conversion; a value that is not a
// finite four-byte float (overflow, "inf", "nan") is FLOATERR.
status_code velor_get_float(float* value, const char* cursor, const char** next);   // FLOATERR
// Copies the N characters and a NUL into buffer, which holds capacity bytes;
// a field that does not fit (N + 1 > capacity) is STRINGERR.
status_code velor_get_string(char* buffer, std::size_t capacity, const char* cursor, const char** next);

template <std::size_t N>
status_code velor_get_string(char (&buffer)[N], const char* cursor, const char** next)
{
    return velor_get_string(buffer, N, cursor, next);
}

// Allocates size bytes filled with zeros (the caller releases them with
// free). On failure prints VELOR_ER_MEMALLOC and returns it; *address is
// not written then.
status_code velor_get_memory(void** address, std::size_t size);

template <typename T>
status_code velor_get_memory(T** address, std::size_t size)
{
    void* p = nullptr;
    const status_code st = velor_get_memory(&p, size);
    if (st == VELOR_ER_NORMAL)
        *address = static_cast<T*>(p);
    return st;
}

// 1 when text matches pattern, else 0. In the pattern "*" stands for any run
// of characters (the empty one too), "%" for exactly one character, any other
// character for itself, case-sensitively. A null text or pattern counts as
// empty. An empty pattern matches only the empty text.
int velor_match_pattern(const char* pattern, const char* text);

// Name classes of velor_test_if_valid. Each class allows the letters a-z and
// A-Z, the digits 0-9 and these further characters:
//   0 "$_-."           1 "_-/:"            2 "$_-/@[]~#.&*%"   3 "_-/:*%"
//   4 "$?&_-.*%"       5 "$&_-*%"          6 "$?&_-.*%"        7 "$_-!@[]~#.&"
//   8 "$&_-"           9 "$_-!@#.&"       10 "$?&_-."         11 "_-/:.+%$"
// Callers use 7 for image names, 8 for project names, 10 for user names,
// 5 for project patterns and 6 for user patterns.
inline constexpr std::uint32_t VELOR_CLASS_IMAGE = 7;
inline constexpr std::uint32_t VELOR_CLASS_PROJECT = 8;
inline constexpr std::uint32_t VELOR_CLASS_USER = 10;
inline constexpr std::uint32_t VELOR_CLASS_COUNT = 12;

// 1 when every character of name is allowed in the class, else 0 (a blank,
// a control character or any byte outside the class's set refuses the name;
// so does a class above 11 or a null name). The empty name passes.
int velor_test_if_valid(const char* name, std::uint32_t name_class);

// Decodes length characters of 6-bit text (every 4 characters give 3 bytes;
// each character is taken minus 32 and cut to its low 6 bits, so a blank and
// a grave accent both give 0) into output, which holds capacity bytes. The
// output is not NUL-terminated. Returns 0, or MORVG_ER_INVLEN (not printed,
// nothing written) when length is negative or not a multiple of 4, the text
// ends (NUL) before length characters, or the bytes do not fit.
status_code morvg_decode_string(const char* text, int length, unsigned char* output, std::size_t capacity);

template <std::size_t N>
status_code morvg_decode_string(const char* text, int length, unsigned char (&output)[N])
{
    return morvg_decode_string(text, length, output, N);
}

template <std::size_t N>
status_code morvg_decode_string(const char* text, int length, char (&output)[N])
{
    return morvg_decode_string(text, length, reinterpret_cast<unsigned char*>(output), N);
}

// An empty placeholder.
void velor_dummy_1();

// The first- and last-occurrence character searches are the platform's own
// index and rindex of <strings.h> (the same as strchr and strrchr).
