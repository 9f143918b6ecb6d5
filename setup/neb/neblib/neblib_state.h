// The crypto library's own context and its status keeping, shared by the
// library's sources (never seen by the program).
#pragma once

#include <string>
#include <string_view>

#include "neb_types.h"

struct neb_lib {
    neb_status last{};         // the last failure since the last GetStatus, majRC 0 when none
    std::string install_path;  // SetValue id 1
    bool attached = false;
};

namespace neblib {

void set_status(neb_status* status, int major, int minor, std::string_view text);

// Records the library's last failure: a parameter error, or the crypto
// module's newest error with the operation's name.
void note_error(neb_lib* lib, int minor, std::string_view text);
void note_crypto_error(neb_lib* lib, const char* operation);

// Pass a result through, recording a failure (r <= 0, or a null pointer).
int checked(neb_lib* lib, int r, const char* operation);
template <typename P>
P* checked_ptr(neb_lib* lib, P* p, const char* operation)
{
    if (!p) note_crypto_error(lib, operation);
    return p;
}

}  // namespace neblib

// Declarations of every entry, made from the one list; a definition whose
// form differs from its line there does not compile. Only these are
// visible outside the library (the export list also says so).
#define NEB_ENTRY(name, ret, fail, params, args) \
    extern "C" __attribute__((visibility("default"))) ret FOLAM_##name NEB_WITH_LIB params;
#include "neb_entries.def"
#undef NEB_ENTRY
