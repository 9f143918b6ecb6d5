// The purging verbs' test for a user that no longer exists.
#include <cerrno>
#include <pwd.h>

#include "authorize_shared.h"

status_code velor_user_is_gone(const char* user, passwd_lookup lookup, bool* gone)
{
    errno = 0;
    const passwd* pw = lookup(user);
    const int saved = errno;
    if (pw) {
        *gone = false;
        return VELOR_ER_NORMAL;
    }
    // Only "no entry, errno untouched" is an answer: any other error may be
    // a directory service out of reach, where every user would look gone.
    if (saved == 0) {
        *gone = true;
        return VELOR_ER_NORMAL;
    }
    errno = saved;
    return velor_report_syserr(VELOR_ER_PWERR);
}
