// Comma-separated values of the enterprise accounting feeds that the storage
// programs write. A value is quoted when the line format asks for it, and
// whenever it holds a comma, a double quote or a newline, so that a name can
// never shift the feed's columns; quotes inside a quoted value are doubled.
#pragma once

#include <string>
#include <string_view>

// Appends value to line, quoted when quote is set or the value needs it.
void feed_append(std::string& line, std::string_view value, bool quote);
