// Delimited values as a spreadsheet reads them: a field is quoted when the
// writer asks for it and whenever it holds the delimiter, a double quote or
// a line end, so that a value can never shift the columns that follow it;
// a double quote inside a quoted field is doubled.
#pragma once

#include <string>
#include <string_view>

// Appends value to line as one field of a line whose fields are separated
// by delimiter (any non-empty text; "," for the comma-separated feeds),
// quoted when quote is set or the value needs it. The delimiter itself is
// the caller's to write between fields.
void velor_csv_append(std::string& line, std::string_view value, bool quote, std::string_view delimiter = ",");
