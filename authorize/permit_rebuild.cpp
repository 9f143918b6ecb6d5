// Whole-file rebuild of the compress verbs, through the library's
// replacement: the old file stays as the ".tmp" copy.
#include "permit_rebuild.h"

#include <unistd.h>

#include "permit_messages.h"
#include "velor/command.h"
#include "velor/file_life.h"

status_code authorize_rebuild(const char* name, data_file_id, int* fd, status_code (*copy)(int from, int to))
{
    if (::lseek(*fd, 0, SEEK_SET) < 0) {
        return velor_report_syserr(VELOR_ER_POSERR, name);
    }
    // Under the file's command lock every work file of it is a killed run's.
    (void)velor_remove_dead_work_files(name);
    velor_replace_plan plan;
    plan.name = name;
    plan.keep_tmp = true;
    plan.create_error = AUTH_ER_COMPCREAT;
    plan.rename_error = AUTH_ER_RENAMERR;
    const int from = *fd;
    const status_code st = velor_replace_file(plan, fd, [&](int out) { return copy(from, out); });
    // Once the new file is in place the compress has happened, interrupted
    // or not.
    if (st == VELOR_ER_NORMAL) velor_mark_committed();
    return st;
}
