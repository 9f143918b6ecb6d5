// Length-prefixed field readers and the zero-filling allocation routine.
#include "velor/field_readers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Whether the n characters at text hold a NUL. Fields are mostly a few
// characters long: those are looked at one by one, which costs less than
// the call.
bool holds_nul(const char* text, std::size_t n)
{
    if (n > 16) return std::memchr(text, '\0', n) != nullptr;
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] == '\0') return true;
    return false;
}

// The length of the field at cursor, whose first three characters are
// known to be there (none of them the text's end): three plain digits are
// read directly, anything else goes through strtol as before (blanks and
// signs). False for a negative length.
bool field_length(const char* cursor, std::size_t* n)
{
    if (velor_three_digit_length(cursor, n)) return true;
    const char digits[4] = {cursor[0], cursor[1], cursor[2], '\0'};
    const long v = std::strtol(digits, nullptr, 10);
    if (v < 0) return false;
    *n = static_cast<std::size_t>(v);
    return true;
}

// Takes the field at cursor: its text (N characters after the three length
// digits, left in place) and the cursor behind it. False when the field is
// unreadable: the text ends inside the length or the field.
bool take_field(const char* cursor, std::string_view* text, const char** behind)
{
    if (!cursor || cursor[0] == '\0' || cursor[1] == '\0' || cursor[2] == '\0') return false;
    std::size_t len = 0;
    if (!field_length(cursor, &len) || holds_nul(cursor + 3, len)) return false;
    *text = std::string_view(cursor + 3, len);
    *behind = cursor + 3 + len;
    return true;
}

// The same for a text whose end (its terminating NUL, the first NUL in it)
// is known: the field must end at or before it.
bool take_field(const char* cursor, const char* end, std::string_view* text, const char** behind)
{
    if (end - cursor < 3) return false;
    std::size_t len = 0;
    if (!field_length(cursor, &len) || len > static_cast<std::size_t>(end - cursor - 3)) return false;
    *text = std::string_view(cursor + 3, len);
    *behind = cursor + 3 + len;
    return true;
}

// The conversions of a field's text once taken (taken false: the field was
// unreadable); each prints its status on failure and writes *value only on
// success.
status_code integer_of(bool taken, std::string_view text, std::int32_t* value, status_code error)
{
    if (!taken || text.empty()) {
        return velor_report(error);
    }
    long long v = 0;
    if (!velor_plain_integer(text, &v)) {
        const std::string copy(text);
        errno = 0;
        v = std::strtoll(copy.c_str(), nullptr, 10);
        if (errno == ERANGE) {
            return velor_report(error);
        }
    }
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        return velor_report(error);
    }
    if (value) *value = static_cast<std::int32_t>(v);
    return VELOR_ER_NORMAL;
}

status_code float_of(bool taken, std::string_view text, float* value)
{
    if (!taken) {
        return velor_report(VELOR_ER_FLOATERR);
    }
    double d = 0;
    if (!velor_plain_decimal(text, &d)) d = std::strtod(std::string(text).c_str(), nullptr);
    // Counters must stay finite: a field that gives no finite float is refused.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
        return velor_report(VELOR_ER_FLOATERR);
    }
    if (value) *value = static_cast<float>(d);
    return VELOR_ER_NORMAL;
}

status_code string_of(bool taken, std::string_view text, char* buffer, std::size_t capacity)
{
    if (!buffer || !taken || text.size() + 1 > capacity) {
        return velor_report(VELOR_ER_STRINGERR);
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return VELOR_ER_NORMAL;
}

// The cursor behind the field on success.
status_code moved(status_code st, const char* behind, const char** next)
{
    if (st == VELOR_ER_NORMAL && next) *next = behind;
    return st;
}

}  // namespace

status_code velor_get_integer(std::int32_t* value, const char* cursor, const char** next)
{
    std::string_view text;
    const char* behind = nullptr;
    const bool taken = take_field(cursor, &text, &behind);
    return moved(integer_of(taken, text, value, VELOR_ER_INTEGERERR), behind, next);
}

status_code velor_get_long_integer(std::int32_t* value, const char* cursor, const char** next)
{
    std::string_view text;
    const char* behind = nullptr;
    const bool taken = take_field(cursor, &text, &behind);
    return moved(integer_of(taken, text, value, VELOR_ER_LONGERR), behind, next);
}

status_code velor_get_float(float* value, const char* cursor, const char** next)
{
    std::string_view text;
    const char* behind = nullptr;
    const bool taken = take_field(cursor, &text, &behind);
    return moved(float_of(taken, text, value), behind, next);
}

status_code velor_get_string(char* buffer, std::size_t capacity, const char* cursor, const char** next)
{
    std::string_view text;
    const char* behind = nullptr;
    const bool taken = take_field(cursor, &text, &behind);
    return moved(string_of(taken, text, buffer, capacity), behind, next);
}

velor_field_cursor::velor_field_cursor(const char* text, std::size_t capacity)
    : at_(text), end_(text + strnlen(text, capacity))
{
}

status_code velor_field_cursor::general_integer(std::int32_t* value, status_code error)
{
    std::string_view text;
    const bool taken = take_field(at_, end_, &text, &behind_);
    return step(integer_of(taken, text, value, error));
}

status_code velor_field_cursor::general_real(float* value)
{
    std::string_view text;
    const bool taken = take_field(at_, end_, &text, &behind_);
    return step(float_of(taken, text, value));
}

status_code velor_field_cursor::general_text(char* buffer, std::size_t capacity)
{
    std::string_view text;
    const bool taken = take_field(at_, end_, &text, &behind_);
    return step(string_of(taken, text, buffer, capacity));
}

status_code velor_field_cursor::step(status_code st)
{
    if (st == VELOR_ER_NORMAL) at_ = behind_;
    return st;
}

status_code velor_get_memory(void** address, std::size_t size)
{
    // calloc zero-fills; a request of 0 bytes still yields a block to free.
    void* p = std::calloc(size ? size : 1, 1);
    if (!p || !address) {
        std::free(p);
        return velor_report(VELOR_ER_MEMALLOC);
    }
    *address = p;
    return VELOR_ER_NORMAL;
}

void velor_dummy_1() {}
