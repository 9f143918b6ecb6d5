// Length-prefixed field readers and the zero-filling allocation routine.
#include "velor/field_readers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Takes the field at cursor: its text (N characters after the three length
// digits) and the cursor behind it. False when the field is unreadable.
bool take_field(const char* cursor, std::string& text, const char** behind)
{
    // strnlen stops at the first NUL, so a text shorter than the length prefix is refused without
    // reading past its end.
    if (!cursor || strnlen(cursor, 3) < 3)
        return false;
    // The copy ends the number after three characters; read in place, "00512345" would give 512345
    // instead of a field of 5.
    const std::string digits(cursor, 3);
    const long n = std::strtol(digits.c_str(), nullptr, 10);
    // strtol accepts a sign, so "-01" gives -1, which would become a huge size in the cast below.
    if (n < 0)
        return false;
    const size_t len = static_cast<size_t>(n);
    if (strnlen(cursor + 3, len) < len)
        return false;
    text.assign(cursor + 3, len);
    *behind = cursor + 3 + len;
    return true;
}

// On failure the status is printed and neither *value nor *next is written, so the caller's cursor
// stays on the bad field. Either pointer may be null when that result is not wanted.
status_code read_integer(std::int32_t* value, const char* cursor, const char** next, status_code error)
{
    std::string text;
    const char* behind = nullptr;
    if (!take_field(cursor, text, &behind) || text.empty()) {
        velor_type_error_message(error);
        return error;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number. The limits then catch what fits long long but not 32 bits, such as
    // 2147483648.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
        velor_type_error_message(error);
        return error;
    }
    if (value)
        *value = static_cast<std::int32_t>(v);
    if (next)
        *next = behind;
    return VELOR_ER_NORMAL;
}

}  // namespace

status_code velor_get_integer(std::int32_t* value, const char* cursor, const char** next)
{
    return read_integer(value, cursor, next, VELOR_ER_INTEGERERR);
}

// Takes the same 32-bit range as velor_get_integer; only the status reported on failure differs.
status_code velor_get_long_integer(std::int32_t* value, const char* cursor, const char** next)
{
    return read_integer(value, cursor, next, VELOR_ER_LONGERR);
}

status_code velor_get_float(float* value, const char* cursor, const char** next)
{
    std::string text;
    const char* behind = nullptr;
    if (!take_field(cursor, text, &behind)) {
        velor_type_error_message(VELOR_ER_FLOATERR);
        return VELOR_ER_FLOATERR;
    }
    // An empty field, "000", is accepted here and gives 0, while the integer readers refuse it.
    const double d = std::strtod(text.c_str(), nullptr);
    // Counters must stay finite: a field that gives no finite float is refused.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
        velor_type_error_message(VELOR_ER_FLOATERR);
        return VELOR_ER_FLOATERR;
    }
    if (value)
        *value = static_cast<float>(d);
    if (next)
        *next = behind;
    return VELOR_ER_NORMAL;
}

status_code velor_get_string(char* buffer, std::size_t capacity, const char* cursor, const char** next)
{
    std::string text;
    const char* behind = nullptr;
    // The added 1 is for the closing NUL: a field of 5 characters needs a capacity of 6.
    if (!buffer || !take_field(cursor, text, &behind) || text.size() + 1 > capacity) {
        velor_type_error_message(VELOR_ER_STRINGERR);
        return VELOR_ER_STRINGERR;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    if (next)
        *next = behind;
    return VELOR_ER_NORMAL;
}

status_code velor_get_memory(void** address, std::size_t size)
{
    // calloc zero-fills; a request of 0 bytes still yields a block to free.
    void* p = std::calloc(size ? size : 1, 1);
    // A null address leaves nowhere to hand over the block, so it is freed here; on success the
    // caller owns it.
    if (!p || !address) {
        std::free(p);
        velor_type_error_message(VELOR_ER_MEMALLOC);
        return VELOR_ER_MEMALLOC;
    }
    *address = p;
    return VELOR_ER_NORMAL;
}

void velor_dummy_1() {}
