// Platform layer: this system's login record.
//
// Layout: type 0 (i16), pid 4 (i32), line 8 [32], id 40 [4], user 44 [32],
// host 76 [256], termination 332 (i16), exit 334 (i16), session 336,
// tv_sec 340 (i32), tv_usec 344, addr_v6 348 [16].
#include "linux_utmp.h"

#include <cstring>
#include "raw_reader.h"

void linux_utmp_decode(const unsigned char* raw, format_login_entry* e)
{
    e->type = raw_load<std::int16_t>(raw, 0);
    e->pid = raw_load<std::int32_t>(raw, 4);
    velor_copy_text(e->line, velor_field_view(raw + 8, LINUX_UTMP_LINE_LEN));
    velor_copy_text(e->id, velor_field_view(raw + 40, LINUX_UTMP_ID_LEN));
    velor_copy_text(e->user, velor_field_view(raw + 44, LINUX_UTMP_USER_LEN));
    e->termination = raw_load<std::int16_t>(raw, 332);
    e->exit = raw_load<std::int16_t>(raw, 334);
    e->seconds = raw_load<std::int32_t>(raw, 340);
    e->microseconds = raw_load<std::int32_t>(raw, 344);
}

bool linux_utmp_plausible(const format_login_entry& e)
{
    constexpr std::int16_t last_type = 9;  // ACCOUNTING
    return e.type >= 0 && e.type <= last_type && e.seconds >= 0 && e.microseconds >= 0 && e.microseconds < 1000000;
}

bool linux_utmp_of_format(const unsigned char* raw)
{
    format_login_entry e;
    linux_utmp_decode(raw, &e);
    return linux_utmp_plausible(e);
}

namespace {

// A text field as the writers leave it: cleared, then a name copied in, so
// any bytes after its first zero byte are zero too (a name that fills the
// field has none).
bool padded_text(const unsigned char* field, std::size_t width)
{
    const auto* nul = static_cast<const unsigned char*>(std::memchr(field, 0, width));
    if (nul == nullptr) return true;
    for (const unsigned char* p = nul; p < field + width; ++p)
        if (*p != 0) return false;
    return true;
}

}  // namespace

// A record as this system's writers leave it: a type they write (boot, run
// level, login, user and dead processes: 1 to 8), a time after the epoch,
// microseconds below a second, a process id that is not negative, a line
// name (boots and run levels have "~"), the line, id, user and remote host
// texts each followed by zero bytes only, and the bytes no field uses zero:
// the two that align the process id (2 and 3) and the twenty reserved at the
// end (364 to 383), as every writer clears a record before filling it in. Bytes out of step with the records almost
// always fail one of these: the next record's type and process id come to lie in the reserved bytes, another field
// inside a text, or, inside the long zero runs of a record, the type, time and line come out zero. A record read in
// step that fails it is judged as linux_acct_whole says.
bool linux_utmp_whole(const unsigned char* raw) { return raw[8] != 0 && linux_utmp_written(raw); }

bool linux_utmp_written(const unsigned char* raw)
{
    constexpr std::size_t reserved_at = 364;
    format_login_entry e;
    linux_utmp_decode(raw, &e);
    if (e.type < 1 || e.type > 8 || e.seconds <= 0 || e.microseconds < 0 || e.microseconds >= 1000000 || e.pid < 0)
        return false;
    if (raw[2] != 0 || raw[3] != 0) return false;
    for (std::size_t i = reserved_at; i < LINUX_UTMP_RECORD_SIZE; ++i)
        if (raw[i] != 0) return false;
    return padded_text(raw + 8, LINUX_UTMP_LINE_LEN) && padded_text(raw + 40, LINUX_UTMP_ID_LEN) &&
           padded_text(raw + 44, LINUX_UTMP_USER_LEN) && padded_text(raw + 76, 256);
}
