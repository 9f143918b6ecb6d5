/*
 * Writes one field in CSV form, so that a"b becomes "a""b"; a carriage return also forces the
 * quotes.
 */
#include "feed_field.h"

void feed_append(std::string& line, std::string_view value, bool quote)
{
    if (!quote && value.find_first_of(",\"\n\r") == std::string_view::npos) {
        line.append(value);
        return;
    }
    line.push_back('"');
    for (char c : value) {
        if (c == '"') line.push_back('"');
        line.push_back(c);
    }
    line.push_back('"');
}
