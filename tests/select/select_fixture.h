// Helpers of the selection program's tests.
#pragma once

#include <cstdlib>
#include <string>
#include "select_messages.h"
#include "support.h"

namespace st {

// In a test child: establishes the environment of home and registers the
// facility SELECT, so that the program's messages print as the program does.
inline bool establish(const vt::temp_home& home)
{
    vt::forget_established_environment();
    setenv("VELOR_HOME", home.path().c_str(), 1);
    return morvg_establish_facility(&select_messages) == VELOR_ER_NORMAL;
}

}  // namespace st
