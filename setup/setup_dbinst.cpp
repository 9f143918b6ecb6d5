// Database instance verbs: not maintained by this build. Each /DBINST
// command says so and fails, so no script takes it for done.
#include <cstdio>

#include "setup_handlers.h"
#include "setup_messages.h"

namespace {

status_code not_available()
{
    std::fprintf(stderr, "%%SETUP-E-NODBINST, database instances (/DBINST) are not maintained by this A_config\n");
    return SETUP_ER_ABSENT;
}

}  // namespace

status_code setup_add_dbinst() { return not_available(); }
status_code setup_modify_dbinst() { return not_available(); }
status_code setup_remove_dbinst() { return not_available(); }
status_code setup_report_dbinst() { return not_available(); }
