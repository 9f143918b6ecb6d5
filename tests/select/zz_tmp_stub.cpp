// TEMPORARY: until the message library lands.
#include <cstdio>
#include "velor/status.h"
// Being weak, this definition gives way to an ordinary one at link time; the code is printed in
// hexadecimal.
__attribute__((weak)) void velor_type_error_message_args(status_code code, std::span<const message_arg> args)
{
    std::fprintf(stderr, "code %x:", code);
    for (auto& a : args) { if (a.is_text) std::fprintf(stderr, " %s", a.text.c_str()); else std::fprintf(stderr, " %lld", a.number); }
    std::fprintf(stderr, "\n");
}
