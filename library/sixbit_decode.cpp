// Decoder of the 6-bit text encoding (the uuencode character mapping).
#include <cstring>

#include "velor/sixbit.h"

namespace {

// The 6-bit value of every character: (c - 32) cut to its low 6 bits, so
// that a blank and a grave accent both give 0 and "!" gives 1.
constexpr unsigned char sixbit_value(unsigned char c) { return static_cast<unsigned char>((c - 32) & 0x3f); }

}  // namespace

status_code morvg_decode_string(const char* text, int length, unsigned char* output, std::size_t capacity)
{
    if (length < 0 || length % 4 != 0 || !text) return MORVG_ER_INVLEN;
    const std::size_t len = static_cast<std::size_t>(length);
    if (strnlen(text, len) < len || len / 4 * 3 > capacity || (len > 0 && !output)) return MORVG_ER_INVLEN;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t g = 0; g < len / 4; ++g) {
        const unsigned a = sixbit_value(in[4 * g]);
        const unsigned b = sixbit_value(in[4 * g + 1]);
        const unsigned c = sixbit_value(in[4 * g + 2]);
        const unsigned d = sixbit_value(in[4 * g + 3]);
        output[3 * g] = static_cast<unsigned char>((a << 2) | (b >> 4));
        output[3 * g + 1] = static_cast<unsigned char>(((b & 15) << 4) | (c >> 2));
        output[3 * g + 2] = static_cast<unsigned char>(((c & 3) << 6) | d);
    }
    return 0;
}
