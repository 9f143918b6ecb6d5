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
