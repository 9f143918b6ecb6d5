// A_pidtab: the operator's tool for the database process-id file. Takes no
// arguments; asks at its own prompt which entries to remove.
#include <cstdio>

#include "pidtab.h"
#include "velor/env.h"
#include "velor/help.h"

namespace {

constexpr char USAGE[] = "A_pidtab: usage - A_pidtab (no arguments; it asks which entries to remove)\n";

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: no file may become standard input, output or error.
    if (const status_code guarded = velor_guard_standard_descriptors(); guarded != VELOR_ER_NORMAL)
        return static_cast<int>(guarded);
    // An argument is refused before the file is opened or anything asked;
    // asked for help, it only says how it is used.
    if (velor_help_option(argc, argv)) return velor_help_usage(USAGE, 1);
    if (argc > 1) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    status_code status = morvg_estab_env(0);
    // Without its configuration file there is no installation to work on.
    if (status == VELOR_ER_OPENERR) return static_cast<int>(status & 0xffu);
    if (status != MORVG_ER_NORMAL && status != VELOR_ER_NORMAL) {
        velor_type_error_message(MORVG_ER_ESTABENV);
        return static_cast<int>(MORVG_ER_ESTABENV & 0xffu);
    }
    status = pidtab_run();
    return static_cast<int>(status & 0xffu);
}
