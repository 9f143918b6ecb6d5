// Six-bit printable encoding: three bytes become four characters in the
// range " " .. "_" (each 6-bit value plus 32), and back.
#pragma once

#include <cstddef>
#include "velor/status.h"

// Encodes length bytes of input into 4 * length / 3 characters of output
// (not terminated). Returns 0, or MORVG_ER_INVLEN with nothing written when
// length is not a multiple of 3.
status_code morvg_encode_string(const unsigned char* input, std::size_t length, char* output);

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
