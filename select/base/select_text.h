// Bounded text fields of the selection program's records: the
// vocabulary's bounded copy and field view under the selection's names.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

// Copies text into a fixed field, cut to the field's width, always
// terminated, the rest of the field NUL-filled.
template <std::size_t N>
void select_set_text(char (&field)[N], std::string_view text)
{
    velor_copy_text(field, text);
}

template <std::size_t N>
std::string_view select_text(const char (&field)[N])
{
    return velor_field_view(field);
}

// Whether a text is exactly a short name given as a literal ("console"):
// compared at the literal's own length, known when the code is made.
template <std::size_t N>
bool select_is(std::string_view text, const char (&name)[N])
{
    return text.size() == N - 1 && std::memcmp(text.data(), name, N - 1) == 0;
}

// A name as a field of width N - 1 would hold it.
template <std::size_t N>
std::string_view select_cut(std::string_view text)
{
    return text.substr(0, N - 1);
}

// Whether a NUL is among the first VELOR_STAMP_LEN bytes of text (read
// no further): bytes 0-7 and 6-13 as words, each tested for a zero byte
// at once. A word's test is nonzero exactly when one of its bytes is zero
// (the borrow that marks a byte other than a zero one starts at a zero
// byte below it).
inline bool select_stamp_width_has_nul(const char* text)
{
    static_assert(VELOR_STAMP_LEN == 14);
    const auto has_zero_byte = [](const char* at) {
        std::uint64_t w = 0;
        std::memcpy(&w, at, sizeof w);
        return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
    };
    return has_zero_byte(text) || has_zero_byte(text + 6);
}

// Copies a stamp field into another, reading a stamp's width of it and no
// further: the source is a stamp field (all of its VELOR_STAMP_LEN bytes
// can be read, a NUL among them or not) and may lack its terminator. A
// whole stamp, the usual one, is copied at its known width: the same
// bytes, its text and then the terminator that ends the field.
inline void select_copy_stamp(velor_field<VELOR_STAMP_LEN>& to, const char* from)
{
    if (!select_stamp_width_has_nul(from)) {
        std::memmove(to, from, VELOR_STAMP_LEN);
        to[VELOR_STAMP_LEN] = '\0';
        return;
    }
    select_set_text(to, std::string_view(from, strnlen(from, VELOR_STAMP_LEN)));
}

// The order of two stamp fields written whole (their text, then NULs to
// the field's end), with strcmp's sign: nothing but NULs follows either
// text, so the first byte in which the fields differ is the first byte
// strcmp finds different, and the fields order as their bytes do. The 15
// bytes are read as two words, bytes 0-7 and 7-14, first byte highest.
inline int select_whole_stamp_order(const velor_field<VELOR_STAMP_LEN>& a, const velor_field<VELOR_STAMP_LEN>& b)
{
    static_assert(sizeof a == 15);
    const auto word = [](const char* at) {
        std::uint64_t w = 0;
        std::memcpy(&w, at, sizeof w);
        return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
    };
    std::uint64_t x = word(a);
    std::uint64_t y = word(b);
    if (x == y) {
        x = word(a + 7);
        y = word(b + 7);
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The order of two stamp fields with strcmp's sign: as whole fields when
// both are written whole, else by strcmp.
inline int select_stamp_order(const velor_field<VELOR_STAMP_LEN>& a, const velor_field<VELOR_STAMP_LEN>& b, bool whole)
{
    return whole ? select_whole_stamp_order(a, b) : std::strcmp(a, b);
}
