// Bounded text fields of the selection program's records.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// Copies text into a fixed field, cut to the field's width, always terminated.
template <std::size_t N>
void select_set_text(char (&field)[N], std::string_view text)
{
    static_assert(N >= 1);
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n)
        std::memmove(field, text.data(), n);
    field[n] = '\0';
}

template <std::size_t N>
std::string_view select_text(const char (&field)[N])
{
    return std::string_view(field, strnlen(field, N));
}

// A name as a field of width N - 1 would hold it.
template <std::size_t N>
std::string_view select_cut(std::string_view text)
{
    return text.substr(0, text.size() < N - 1 ? text.size() : N - 1);
}
