// The command locks: the lock layer's lock-and-follow with the selection's
// journal settled under each lock taken. They sit above both the lock layer
// (velor/file_life.h) and the journal (velor/commit_journal.h), which uses
// the lock layer: the lock layer itself never calls the journal.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "velor/commit_journal.h"
#include "velor/file_life.h"
#include "velor/lock_order.h"

status_code velor_file_lock::take(int* fd, data_file_id id)
{
    return take_as(fd, id, true, velor_commit_settle_for_lock);
}

status_code velor_file_lock::take_shared(int* fd, data_file_id id)
{
    return take_as(fd, id, false, velor_commit_settle_for_lock);
}

status_code velor_command_locks::take(std::span<const file> files) { return take_all(files, true); }

status_code velor_command_locks::take_shared(std::span<const file> files) { return take_all(files, false); }

status_code velor_command_locks::take_all(std::span<const file> files, bool exclusive)
{
    release();
    std::vector<file> ordered(files.begin(), files.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const file& a, const file& b) { return velor_lock_rank(a.id) < velor_lock_rank(b.id); });
    for (const file& f : ordered) {
        if (*f.fd < 0 && !f.reopen) continue;
        auto lock = std::make_unique<velor_file_lock>();
        const status_code st = exclusive ? lock->take(f.fd, f.id) : lock->take_shared(f.fd, f.id);
        if (st != VELOR_ER_NORMAL) {
            release();
            return st;
        }
        locks_.push_back(std::move(lock));
    }
    return VELOR_ER_NORMAL;
}

void velor_command_locks::release()
{
    // The last taken goes first.
    while (!locks_.empty()) locks_.pop_back();
}

void a_command_locked_file_has_no_place_in_the_lock_order(data_file_id id)
{
    std::fprintf(stderr, "file id %d is command-locked but has no place in the lock order\n", static_cast<int>(id));
    std::abort();
}
