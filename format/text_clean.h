// Text copied from raw accounting files into formatted records: whatever a
// raw file holds, a field carries only printable UTF-8.
#pragma once

#include <string>
#include <string_view>

// Sets out to text with every byte that is not part of a valid UTF-8
// sequence, and every control character (C0, DEL, and C1 U+0080..U+009F,
// so escape sequences too), replaced by one "?" each. Valid UTF-8 that is
// not a control character is kept as it is.
void format_clean_text(std::string_view text, std::string& out);
std::string format_clean_text(std::string_view text);
