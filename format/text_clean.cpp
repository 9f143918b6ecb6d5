#include "text_clean.h"

#include <cstdint>

namespace {

bool is_continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

bool all_printable_ascii(std::string_view text)
{
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7f) return false;
    }
    return true;
}

// The length of the valid UTF-8 sequence at s[i], or 0 when the byte there
// does not begin one (overlong forms, surrogates and values past U+10FFFF
// are not valid).
std::size_t sequence_length(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    const std::size_t left = s.size() - i;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (b0 >= 0xc2 && b0 <= 0xdf) return left >= 2 && is_continuation(at(1)) ? 2 : 0;
    if (b0 >= 0xe0 && b0 <= 0xef) {
        if (left < 3) return 0;
        const unsigned char b1 = at(1);
        const unsigned char low = b0 == 0xe0 ? 0xa0 : 0x80;
        const unsigned char high = b0 == 0xed ? 0x9f : 0xbf;
        return b1 >= low && b1 <= high && is_continuation(at(2)) ? 3 : 0;
    }
    if (b0 >= 0xf0 && b0 <= 0xf4) {
        if (left < 4) return 0;
        const unsigned char b1 = at(1);
        const unsigned char low = b0 == 0xf0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xf4 ? 0x8f : 0xbf;
        return b1 >= low && b1 <= high && is_continuation(at(2)) && is_continuation(at(3)) ? 4 : 0;
    }
    return 0;
}

}  // namespace

void format_clean_text(std::string_view text, std::string& out)
{
    // Most names are plain ASCII: one pass and one copy.
    if (all_printable_ascii(text)) {
        out.assign(text);
        return;
    }
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
            ++i;
            continue;
        }
        const std::size_t n = sequence_length(text, i);
        if (n == 0) {
            out.push_back('?');  // one for each byte that begins no character
            ++i;
        } else if (n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            out.push_back('?');  // a C1 control character
            i += 2;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
}

std::string format_clean_text(std::string_view text)
{
    std::string out;
    format_clean_text(text, out);
    return out;
}
