// Bounded text fields of the selection program's records: the
// vocabulary's bounded copy and field view under the selection's names.
#pragma once

#include <cstddef>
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

// Copies a stamp field into another, reading no further than a stamp's
// width: the source may be a full field without its terminator. A whole
// stamp, the usual one, is copied at its known width: the same bytes, its
// text and then the terminator that ends the field.
inline void select_copy_stamp(velor_field<VELOR_STAMP_LEN>& to, const char* from)
{
    const std::size_t n = strnlen(from, VELOR_STAMP_LEN);
    if (n != VELOR_STAMP_LEN) {
        select_set_text(to, std::string_view(from, n));
        return;
    }
    std::memmove(to, from, VELOR_STAMP_LEN);
    to[VELOR_STAMP_LEN] = '\0';
}
