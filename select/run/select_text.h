// Bounded text fields of the selection program's records: the
// vocabulary's bounded copy and field view under the selection's names.
#pragma once

#include <cstddef>
#include <string_view>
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

// A name as a field of width N - 1 would hold it.
template <std::size_t N>
std::string_view select_cut(std::string_view text)
{
    return text.substr(0, N - 1);
}
