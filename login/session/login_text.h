// Fixed text fields of the records the login and switch commands fill.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// Copies text into field, cut to its room and NUL-terminated.
template <std::size_t N>
void login_set_text(char (&field)[N], std::string_view text)
{
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}
