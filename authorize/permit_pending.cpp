// Verbs not yet built: each says so and changes nothing.
#include "permit.h"

namespace {
// Gives all nine entry points below the same answer: the code printed for the user is also the one
// returned, so caller and user learn the same thing and no data file is touched.
status_code not_built()
{
    velor_type_error_message(VELOR_ER_NOVALCMD);
    return VELOR_ER_NOVALCMD;
}
}  // namespace

status_code authorize_modify() { return not_built(); }
status_code authorize_default() { return not_built(); }
status_code authorize_remove() { return not_built(); }
status_code authorize_purge() { return not_built(); }
status_code authorize_compress() { return not_built(); }
status_code authorize_report() { return not_built(); }
status_code authorize_val_remove() { return not_built(); }
status_code authorize_val_purge() { return not_built(); }
status_code authorize_val_compress() { return not_built(); }
