// Quoting of delimited fields.
#include "velor/csv.h"

// Appends one field to the caller's line, quoted on request or need; the text variant first puts
// an apostrophe before a value that a spreadsheet could read as a formula.
void velor_csv_append(std::string& line, std::string_view value, bool quote, std::string_view delimiter)
{
    // An empty delimiter would be found in every value, so without its test every field would be
    // quoted.
    const bool needs = value.find_first_of("\"\n\r") != std::string_view::npos ||
                       (!delimiter.empty() && value.find(delimiter) != std::string_view::npos);
    if (!quote && !needs) {
        line.append(value);
        return;
    }
    line.push_back('"');
    for (char c : value) {
        // The value a"b goes out as "a""b".
        if (c == '"') line.push_back('"');
        line.push_back(c);
    }
    line.push_back('"');
}

void velor_csv_append_text(std::string& line, std::string_view value, bool quote, std::string_view delimiter)
{
    if (value.empty() || std::string_view("=+-@\t\r").find(value.front()) == std::string_view::npos) {
        velor_csv_append(line, value, quote, delimiter);
        return;
    }
    std::string shown;
    shown.reserve(value.size() + 1);
    // The value -5 goes out as "'-5", quoted even when quote is false.
    shown.push_back('\'');
    shown.append(value);
    velor_csv_append(line, shown, true, delimiter);
}
