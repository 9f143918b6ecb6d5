// Quoting of delimited fields.
#include "velor/csv.h"

void velor_csv_append(std::string& line, std::string_view value, bool quote, std::string_view delimiter)
{
    const bool needs = value.find_first_of("\"\n\r") != std::string_view::npos ||
                       (!delimiter.empty() && value.find(delimiter) != std::string_view::npos);
    if (!quote && !needs) {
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
