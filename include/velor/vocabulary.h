// The suite's shared vocabulary: the widths of the names its records carry,
// the fixed fields that hold them, and the two primitives every fixed field
// is handled with (one bounded copy into a field, one view of a field).
//
// A width is the number of characters a record gives the name; the field
// that holds it in memory has one byte more, for the NUL. Every width is
// written here once, as VELOR_<NAME>_LEN; a record struct declares its
// member with the field type (user_name_field user;) or, for a width used
// once, as velor_field<VELOR_..._LEN>.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

// Who: users, projects (a project is also the group name of a gid), nodes.
inline constexpr std::size_t VELOR_USER_NAME_LEN = 32;
inline constexpr std::size_t VELOR_PROJECT_NAME_LEN = 96;
inline constexpr std::size_t VELOR_GROUP_NAME_LEN = VELOR_PROJECT_NAME_LEN;
inline constexpr std::size_t VELOR_NODE_NAME_LEN = 64;
// The shift file keeps the node of a shift in half a node name's width.
inline constexpr std::size_t VELOR_SHIFT_NODE_LEN = 32;
// The five grouping fields of a user or project, its description, cost
// center and the full name the statistics record keeps.
inline constexpr std::size_t VELOR_GROUPINGS = 5;
inline constexpr std::size_t VELOR_GROUPING_NAME_LEN = 32;
inline constexpr std::size_t VELOR_DESCRIPTION_LEN = 32;
inline constexpr std::size_t VELOR_COST_CENTER_LEN = 32;
inline constexpr std::size_t VELOR_FULL_NAME_LEN = 32;
// Authorization record texts: the creator and modifier login names are
// user names; passwords (a stored hash) and the five login prompts.
inline constexpr std::size_t VELOR_PASSWORD_LEN = 32;
inline constexpr std::size_t VELOR_PROMPT_LEN = 20;
// Path names a record carries: home directory, shell, device, validation
// routine; and the password entry's gecos text.
inline constexpr std::size_t VELOR_PATH_NAME_LEN = 256;
inline constexpr std::size_t VELOR_GECOS_LEN = 256;
inline constexpr std::size_t VELOR_ROUTINE_NAME_LEN = 96;
// A directory as a storage parameter file names it: as long as the host
// allows a path, wider than the path names the records carry.
inline constexpr std::size_t VELOR_PARAM_PATH_LEN = 1023;

// What: images and their packages, queues, terminals, shifts, rate tables.
inline constexpr std::size_t VELOR_IMAGE_NAME_LEN = 10;
inline constexpr std::size_t VELOR_PACKAGE_NAME_LEN = 32;
inline constexpr std::size_t VELOR_QUEUE_NAME_LEN = 32;
inline constexpr std::size_t VELOR_TERMINAL_NAME_LEN = 64;
inline constexpr std::size_t VELOR_TERMINAL_TYPE_LEN = 16;
inline constexpr std::size_t VELOR_TERMINAL_GROUP_LEN = 32;
// The two parts of a terminal's port name in an activity record.
inline constexpr std::size_t VELOR_PORT_PART_1_LEN = 16;
inline constexpr std::size_t VELOR_PORT_PART_2_LEN = 17;
inline constexpr std::size_t VELOR_SHIFT_NAME_LEN = 32;
inline constexpr std::size_t VELOR_RATE_NAME_LEN = 32;
// The storage name a storage (W) statistics record carries.
inline constexpr std::size_t VELOR_STORAGE_NAME_LEN = 32;
// Databases: instance names (database process-id and instance files),
// database user names and passwords, base and application names, the notes
// of the database maps.
inline constexpr std::size_t VELOR_INSTANCE_NAME_LEN = 15;
inline constexpr std::size_t VELOR_DB_USER_NAME_LEN = 30;
inline constexpr std::size_t VELOR_DB_PASSWORD_LEN = 32;
inline constexpr std::size_t VELOR_BASE_NAME_LEN = 64;
inline constexpr std::size_t VELOR_APP_NAME_LEN = 64;
inline constexpr std::size_t VELOR_MAP_NOTE_LEN = 32;
// The reserved name columns of statistics, audit and capacity records.
inline constexpr std::size_t VELOR_RESERVED_NAME_LEN = 16;
// The setup node record's reserved text of line 2 and its reserved line 4.
inline constexpr std::size_t VELOR_SETUP_RESERVED_TEXT_LEN = 32;
inline constexpr std::size_t VELOR_SETUP_RESERVED_LINE_LEN = 400;
// Setup record texts: the report page header, the currency affixes, a
// holiday date (yyyymmdd).
inline constexpr std::size_t VELOR_HEADER_TEXT_LEN = 64;
inline constexpr std::size_t VELOR_AFFIX_LEN = 3;
inline constexpr std::size_t VELOR_DATE_LEN = 8;

// Rooms: fields whose size is fixed by a binary layout rather than by a
// width and its NUL.
// The project field of an activity record: a project name, its NUL and
// three bytes that keep the next number aligned.
inline constexpr std::size_t VELOR_ACTIVITY_PROJECT_ROOM = 100;
static_assert(VELOR_ACTIVITY_PROJECT_ROOM > VELOR_PROJECT_NAME_LEN);
// The names of the short login entry the converter reads: filled to the
// last byte when full, so never taken as terminated.
inline constexpr std::size_t VELOR_UTMP_USER_ROOM = 8;
inline constexpr std::size_t VELOR_UTMP_ID_ROOM = 4;
inline constexpr std::size_t VELOR_UTMP_LINE_ROOM = 12;

// The longest text of a length-prefixed field (three decimal digits of
// length, then the text), as the formatted accounting lines and the storage
// sample lines carry them.
inline constexpr std::size_t VELOR_PREFIXED_FIELD_MAX = 999;

// The field that holds a name of width W.
template <std::size_t W>
using velor_field = char[W + 1];

using user_name_field = velor_field<VELOR_USER_NAME_LEN>;
using project_name_field = velor_field<VELOR_PROJECT_NAME_LEN>;
using group_name_field = velor_field<VELOR_GROUP_NAME_LEN>;
using node_name_field = velor_field<VELOR_NODE_NAME_LEN>;
using grouping_name_field = velor_field<VELOR_GROUPING_NAME_LEN>;
using description_field = velor_field<VELOR_DESCRIPTION_LEN>;
using cost_center_field = velor_field<VELOR_COST_CENTER_LEN>;
using full_name_field = velor_field<VELOR_FULL_NAME_LEN>;
using path_name_field = velor_field<VELOR_PATH_NAME_LEN>;
using image_name_field = velor_field<VELOR_IMAGE_NAME_LEN>;
using package_name_field = velor_field<VELOR_PACKAGE_NAME_LEN>;
using queue_name_field = velor_field<VELOR_QUEUE_NAME_LEN>;
using terminal_name_field = velor_field<VELOR_TERMINAL_NAME_LEN>;
using shift_name_field = velor_field<VELOR_SHIFT_NAME_LEN>;
using rate_name_field = velor_field<VELOR_RATE_NAME_LEN>;
using instance_name_field = velor_field<VELOR_INSTANCE_NAME_LEN>;
using db_user_name_field = velor_field<VELOR_DB_USER_NAME_LEN>;
using reserved_name_field = velor_field<VELOR_RESERVED_NAME_LEN>;
using password_field = velor_field<VELOR_PASSWORD_LEN>;
using prompt_field = velor_field<VELOR_PROMPT_LEN>;
using terminal_type_field = velor_field<VELOR_TERMINAL_TYPE_LEN>;
using terminal_group_field = velor_field<VELOR_TERMINAL_GROUP_LEN>;
using base_name_field = velor_field<VELOR_BASE_NAME_LEN>;
using app_name_field = velor_field<VELOR_APP_NAME_LEN>;
using map_note_field = velor_field<VELOR_MAP_NOTE_LEN>;
using routine_name_field = velor_field<VELOR_ROUTINE_NAME_LEN>;
using storage_name_field = velor_field<VELOR_STORAGE_NAME_LEN>;
using db_password_field = velor_field<VELOR_DB_PASSWORD_LEN>;

// The text of a fixed field: up to its first NUL, never beyond its width
// (a field filled to the last byte reads whole, terminated or not).
inline std::string_view velor_field_view(const char* field, std::size_t width) noexcept
{
    return std::string_view(field, strnlen(field, width));
}

inline std::string_view velor_field_view(const unsigned char* bytes, std::size_t width) noexcept
{
    return velor_field_view(reinterpret_cast<const char*>(bytes), width);
}

template <std::size_t N>
std::string_view velor_field_view(const char (&field)[N]) noexcept
{
    return velor_field_view(field, N);
}

// Copies text into a field of capacity bytes (capacity >= 1): at most
// capacity - 1 bytes, the rest of the field NUL-filled. The field is always
// terminated and keeps no byte of an earlier value, so a record compared or
// written byte for byte is the same however its fields were filled.
inline void velor_copy_text(char* field, std::size_t capacity, std::string_view text) noexcept
{
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    if (n) std::memmove(field, text.data(), n);
    std::memset(field + n, 0, capacity - n);
}

template <std::size_t N>
void velor_copy_text(char (&field)[N], std::string_view text) noexcept
{
    static_assert(N >= 1);
    velor_copy_text(field, N, text);
}

// From another fixed field: read no further than that field's own width.
template <std::size_t N, std::size_t M>
void velor_copy_text(char (&field)[N], const char (&text)[M]) noexcept
{
    velor_copy_text(field, N, velor_field_view(text));
}

// From a C string: read no further than the field can hold (an unterminated
// source is safe when it is at least that long); a null text copies as empty.
template <std::size_t N, typename P>
requires std::is_same_v<P, const char*> || std::is_same_v<P, char*>
void velor_copy_text(char (&field)[N], P text) noexcept
{
    velor_copy_text(field, N, text ? velor_field_view(text, N - 1) : std::string_view());
}

// The blank-padded form of the fixed fields that hold blanks, not NULs, after
// their text: the text cut to N - 1 bytes, blanks up to N - 1, then a NUL.
template <std::size_t N>
void velor_pad_text(char (&field)[N], std::string_view text) noexcept
{
    static_assert(N >= 1);
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n) std::memmove(field, text.data(), n);
    std::memset(field + n, ' ', N - 1 - n);
    field[N - 1] = '\0';
}
