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

// The same for a text cell of a listing made to be opened in a spreadsheet.
// A spreadsheet reads a cell that begins with '=', '+', '-' or '@' as a
// formula (and one that begins with a tab or a carriage return too, once
// it drops the blank), so such a value, which a user can set (a full name
// from chfn), is quoted with an apostrophe before it: the sheet shows the
// text as it is. Never for a number: "-1.5" must stay a number.
void velor_csv_append_text(std::string& line, std::string_view value, bool quote, std::string_view delimiter = ",");
