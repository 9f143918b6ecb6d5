// Fixed-width record layouts as tables of columns.
//
// Every fixed-width text record line is described once, as a table of
// columns (offset, width, kind, the member it maps to), and the same table
// drives both the writer and the reader. A line is blank-filled and ends in
// a newline at its last byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include "velor/status.h"

namespace velor_columns {

enum class kind : std::uint8_t {
    sint,   // signed integer member, right-aligned decimal ("%5d", "%02d" with zero_pad)
    uint,   // unsigned integer member, right-aligned decimal
    fixed,  // float/double member, "%W.Pf"; exponent form of the same width when too wide
    expo,   // float/double member, "%W.Pe"
    word,   // text member: written left-aligned and cut; read up to the first blank
    trim,   // text member: written left-aligned and cut; read with trailing blanks dropped
    ch,     // one char member
    fill,   // constant text repeated over the column (written only; not checked on read)
};

struct column {
    std::uint16_t offset;
    std::uint16_t width;
    kind k;
    std::uint8_t precision;
    bool zero_pad;
    std::uint16_t member_offset;
    std::uint16_t member_size;
    const char* fill_text;
    // A counter column: its float member is never negative, and a text that
    // the writer would not have printed for a finite figure that is not
    // negative (a sign, a leading zero, an exponent of another form, "nan",
    // a hexadecimal figure) is a damaged column, VELOR_ER_FLOATERR.
    bool counter = false;
};

// How the check of the writer's form takes the counter columns of a line:
// one at a time in the general registers, sixteen bytes at a time, or two
// counters at a time. The verdict is the same on every road; a program
// chooses one at start (fastest_counter_road) and hands it to the check.
enum class counter_road : std::uint8_t { scalar, sse2, avx2 };

// The fastest road this processor runs.
counter_road fastest_counter_road();

// Whether this processor (and this build) runs road.
bool counter_road_runs(counter_road road);

struct layout {
    std::span<const column> columns;
    std::size_t length;  // whole line, newline included
    // When set, what parse_line calls: the same columns compiled into one
    // reader (the library builds it for the tables of its large record
    // files), which reads every line to what the table gives.
    status_code (*read)(void* rec, std::string_view line, int* bad_column) = nullptr;
    // When set, what as_written calls: its check compiled for the table in
    // the same way, with the same verdict for every line on every road.
    bool (*written)(std::string_view line, counter_road road) = nullptr;
};

// The layouts of lines whose columns are built at compile time: each line
// holds its `columns` (an array) and the `count` of them in use, and every
// line is length characters long.
template <typename Line, std::size_t N>
constexpr std::array<layout, N> velor_layouts_of(const std::array<Line, N>& lines, std::size_t length)
{
    std::array<layout, N> lays{};
    for (std::size_t i = 0; i < N; ++i)
        lays[i] = layout{std::span<const column>(lines[i].columns.data(), lines[i].count), length};
    return lays;
}

// Builds the line of rec. Integers too wide for their column are written as
// the column's largest (or smallest) value and counted in *clamped; a fixed
// float too wide is written in exponent form of the same width.
std::string format_line(const void* rec, const layout& lay, int* clamped = nullptr);

// Appends the line of rec to out.
void append_line(std::string& out, const void* rec, const layout& lay, int* clamped = nullptr);

// Fills rec from line. The line must be exactly lay.length bytes and end in a
// newline (VELOR_ER_READERR otherwise); an unreadable integer column gives
// VELOR_ER_INTEGERERR, an unreadable float VELOR_ER_FLOATERR. Nothing is printed.
// On failure *bad_column (when given) is the offending column's offset.
status_code parse_line(void* rec, const layout& lay, std::string_view line, int* bad_column = nullptr);

// True when line is exactly the line format_line writes for the values
// parse_line reads from it, so that a copier may pass it on as it is: the
// length and the newline right, every column in the writer's own form (a
// figure right-aligned, without a "+" or leading zeros, a float with the
// column's decimals and as a float of the member's size prints back; a text
// without NUL or newline and fitting its member; a word without blanks
// inside) and blanks between the columns. False is no verdict of damage:
// such a line is to be read (parse_line says whether it reads) and written
// again. A column of the exponent kinds or a layout whose columns are not in
// ascending order is always false. road is how a compiled check takes the
// counters (the verdict is the same on every road the processor runs).
bool as_written(const layout& lay, std::string_view line, counter_road road = counter_road::scalar);

// Writes into line, at offset at, the columns of lay whose members lie in
// [member_from, member_to) of rec, as format_line writes them; the other
// bytes stay as they are. line must hold the whole line from at.
void put_members(std::string& line, std::size_t at, const void* rec, const layout& lay, std::size_t member_from,
                 std::size_t member_to);

// Single-column helpers, for records whose layout depends on their contents.
void put_text(std::string& line, std::size_t offset, std::size_t width, std::string_view text);
bool put_int(std::string& line, std::size_t offset, std::size_t width, long long value, bool zero_pad);
void put_float(std::string& line, std::size_t offset, std::size_t width, int precision, double value, bool expo);
bool get_int(std::string_view line, std::size_t offset, std::size_t width, long long* value);
bool get_float(std::string_view line, std::size_t offset, std::size_t width, double* value);
// Copies into dst (capacity cap, cap >= 1) up to the first blank, or with
// trailing blanks dropped; always NUL-terminated and bounded.
void get_word(std::string_view line, std::size_t offset, std::size_t width, char* dst, std::size_t cap);
void get_trim(std::string_view line, std::size_t offset, std::size_t width, char* dst, std::size_t cap);

}  // namespace velor_columns

// Column builders: R is the record struct, m its member.
#define VCOL_INT(R, m, off, w)                                                                                      \
    velor_columns::column                                                                                           \
    {                                                                                                               \
        off, w, std::is_signed_v<decltype(R::m)> ? velor_columns::kind::sint : velor_columns::kind::uint, 0, false, \
            offsetof(R, m), sizeof(R::m), nullptr                                                                   \
    }
#define VCOL_ZINT(R, m, off, w)                                                                                    \
    velor_columns::column                                                                                          \
    {                                                                                                              \
        off, w, std::is_signed_v<decltype(R::m)> ? velor_columns::kind::sint : velor_columns::kind::uint, 0, true, \
            offsetof(R, m), sizeof(R::m), nullptr                                                                  \
    }
#define VCOL_FIXED(R, m, off, w, p) \
    velor_columns::column { off, w, velor_columns::kind::fixed, p, false, offsetof(R, m), sizeof(R::m), nullptr }
#define VCOL_EXPO(R, m, off, w, p) \
    velor_columns::column { off, w, velor_columns::kind::expo, p, false, offsetof(R, m), sizeof(R::m), nullptr }
#define VCOL_WORD(R, m, off, w) \
    velor_columns::column { off, w, velor_columns::kind::word, 0, false, offsetof(R, m), sizeof(R::m), nullptr }
#define VCOL_TRIM(R, m, off, w) \
    velor_columns::column { off, w, velor_columns::kind::trim, 0, false, offsetof(R, m), sizeof(R::m), nullptr }
#define VCOL_CHAR(R, m, off) \
    velor_columns::column { off, 1, velor_columns::kind::ch, 0, false, offsetof(R, m), sizeof(R::m), nullptr }
#define VCOL_FILL(off, w, text) \
    velor_columns::column { off, w, velor_columns::kind::fill, 0, false, 0, 0, text }
