// Readers of length-prefixed fields, and the one zero-filling allocation
// routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include "velor/status.h"

// A length-prefixed field is three decimal digits of length N followed by N
// characters ("005hello"). Each reader takes the cursor (the first length
// digit of the field, inside a NUL-terminated text) and stores the cursor of
// the following field in *next (cursor + 3 + N). The record text is never
// changed; the value and *next are written only on success.
//
// A length below 0, a length beyond the end of the text, or a text ending
// inside the three digits prints the reader's status (no arguments) and
// returns it. A length of 0 is an error for the integer readers only.
//
// Integers convert like a decimal integer conversion (white space, sign,
// digits up to the first other character; no digits gives 0); a value beyond
// the 32-bit range is refused with the reader's status.
status_code velor_get_integer(std::int32_t* value, const char* cursor, const char** next);   // INTEGERERR
status_code velor_get_long_integer(std::int32_t* value, const char* cursor, const char** next);   // LONGERR
// Converts like a decimal floating-point conversion; a value that is not a
// finite four-byte float (overflow, "inf", "nan") is FLOATERR.
status_code velor_get_float(float* value, const char* cursor, const char** next);   // FLOATERR
// Copies the N characters and a NUL into buffer, which holds capacity bytes;
// a field that does not fit (N + 1 > capacity) is STRINGERR.
status_code velor_get_string(char* buffer, std::size_t capacity, const char* cursor, const char** next);

template <std::size_t N>
status_code velor_get_string(char (&buffer)[N], const char* cursor, const char** next)
{
    return velor_get_string(buffer, N, cursor, next);
}

// The same readers over one whole fields text, measured once (up to its
// first NUL, within capacity bytes): a field must end at or before the
// text's end, which spares every read a search of its field. Each read
// prints and returns the reader's status like the function of the same
// kind above and moves on to the next field only on success.
class velor_field_cursor {
public:
    velor_field_cursor(const char* text, std::size_t capacity);
    template <std::size_t N>
    explicit velor_field_cursor(const char (&text)[N]) : velor_field_cursor(text, N)
    {
    }

    status_code integer(std::int32_t* value);        // as velor_get_integer
    status_code long_integer(std::int32_t* value);   // as velor_get_long_integer
    status_code real(float* value);                  // as velor_get_float
    status_code text(char* buffer, std::size_t capacity);   // as velor_get_string
    template <std::size_t N>
    status_code text(char (&buffer)[N])
    {
        return text(buffer, N);
    }

private:
    status_code step(status_code st);

    const char* at_;
    const char* end_;
    const char* behind_ = nullptr;
};

// Allocates size bytes filled with zeros (the caller releases them with
// free). On failure prints VELOR_ER_MEMALLOC and returns it; *address is
// not written then.
status_code velor_get_memory(void** address, std::size_t size);

template <typename T>
status_code velor_get_memory(T** address, std::size_t size)
{
    void* p = nullptr;
    const status_code st = velor_get_memory(&p, size);
    if (st == VELOR_ER_NORMAL)
        *address = static_cast<T*>(p);
    return st;
}

// An empty placeholder.
void velor_dummy_1();
