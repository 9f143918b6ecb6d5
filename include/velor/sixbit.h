// Six-bit printable encoding: three bytes become four characters in the
// range " " .. "_" (each 6-bit value plus 32). The decoder is
// morvg_decode_string.
#pragma once

#include <cstddef>
#include "velor/status.h"

// Encodes length bytes of input into 4 * length / 3 characters of output
// (not terminated). Returns 0, or MORVG_ER_INVLEN with nothing written when
// length is not a multiple of 3.
status_code morvg_encode_string(const unsigned char* input, std::size_t length, char* output);
