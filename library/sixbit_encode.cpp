// Six-bit printable encoding of the node record's encoded field.
#include "velor/sixbit.h"

// Turns three bytes into four characters and writes no terminator, so the caller's zeroed buffer
// has to end the text. "Cat" (67, 97, 116) gives the values 16, 54, 5, 52, hence "0V%T".
status_code morvg_encode_string(const unsigned char* input, std::size_t length, char* output)
{
    if (length % 3 != 0) return MORVG_ER_INVLEN;
    auto printable = [](unsigned v) { return static_cast<char>((v & 0x3fu) + 32u); };
    for (std::size_t i = 0, o = 0; i < length; i += 3, o += 4) {
        const unsigned b0 = input[i], b1 = input[i + 1], b2 = input[i + 2];
        output[o] = printable(b0 >> 2);
        output[o + 1] = printable(((b0 & 3u) << 4) | (b1 >> 4));
        output[o + 2] = printable(((b1 & 15u) << 2) | (b2 >> 6));
        output[o + 3] = printable(b2 & 63u);
    }
    return 0;
}
