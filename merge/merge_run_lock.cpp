/*
 * Fills a lock plan with MERGE's file name and messages, then maps the lock's success to
 * MERGE_ER_NORMAL.
 */
#include "merge_run_lock.h"

#include "merge_messages.h"

status_code merge_run_lock::take()
{
    velor_run_lock_plan plan;
    plan.name = MERGE_LOCK_FILE;
    plan.wait_message = MERGE_ER_WAITLOCK;
    plan.refusal = MERGE_ER_OPENIN;
    const status_code st = lock_.take(plan);
    return st == VELOR_ER_NORMAL ? MERGE_ER_NORMAL : st;
}
