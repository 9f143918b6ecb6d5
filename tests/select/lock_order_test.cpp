// The selection's commit and the setup program take the command locks of
// the maps both replace in one order, whatever order the run opened them
// in or the program names them in: otherwise each could hold one map and
// wait for the other's for ever.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixtures.h"
#include "select_messages.h"
#include "select_run_context.h"
#include "select_work_files.h"
#include "support.h"
#include "velor/file_life.h"
#include "velor/lock_order.h"

namespace {

struct map_file {
    data_file_id id;
    const char* name;
    void (*write)();
};

// The maps that both the selection's commit and A_config lock.
const map_file shared_maps[] = {
    {VELOR_FID_IMGMAP, "A_imgmap.sys",
     [] {
         vt::write_image_map({{"vi", "editor"}});
     }},
    {VELOR_FID_QUEUEMAP, "A_queuemap.sys", [] { vt::write_queue_map({}); }},
    {VELOR_FID_TERM_PAR, "A_term_par.sys", [] { vt::write_term_params({}); }},
};

enum class holder { selection_commit, command_locks };

// Makes the files a file that no program opens: the first lock a holder
// takes on one of them fails, naming it.
void spoil(const std::string& data, const map_file& f)
{
    const std::string path = data + "/" + f.name;
    vt::write_file(path + ".new", "spoiled\n");
    ::rename((path + ".new").c_str(), path.c_str());
}

// Opens given in its order (the selection: tracks each and adds a row to
// its copy, so that its commit replaces it), spoils every one, and has the
// holder lock them. The file the failure names: the first one it locked.
std::string first_locked(holder who, const std::vector<map_file>& given)
{
    vt::temp_home home(false);
    const vt::run_result r = vt::in_child([&] {
        vt::use_home(home);
        if (morvg_establish_facility(&select_messages) != VELOR_ER_NORMAL) return 90;
        for (const map_file& f : given) f.write();
        select_run_context run;
        select_file_state& work = *run.files;
        if (who == holder::selection_commit && select_start_work_dir(work) != SELECT_ER_NORMAL) return 91;
        std::vector<int> fds(given.size(), -1);
        for (std::size_t i = 0; i < given.size(); ++i) {
            if (velor_open_fd(&fds[i], O_RDWR, 0, nullptr, given[i].id) != VELOR_ER_NORMAL) return 92;
            if (who != holder::selection_commit) continue;
            if (select_track_work_file(work, fds[i], given[i].id, false) != SELECT_ER_NORMAL ||
                select_writable_copy(work, &fds[i], given[i].id) != SELECT_ER_NORMAL)
                return 93;
            if (::lseek(fds[i], 0, SEEK_END) < 0 || ::write(fds[i], "grown\n", 6) != 6) return 94;
        }
        for (const map_file& f : given) spoil(home.data(), f);
        if (who == holder::selection_commit) {
            const status_code st = select_ready_work_files(work);
            select_end_work_dir(work);
            return st == SELECT_ER_NORMAL ? 0 : 1;
        }
        std::vector<velor_command_locks::file> files;
        for (std::size_t i = 0; i < given.size(); ++i) files.push_back({&fds[i], given[i].id});
        velor_command_locks locks;
        return locks.take(files) == VELOR_ER_NORMAL ? 0 : 1;
    });
    EXPECT_EQ(r.status, 1) << r;
    std::string named;
    for (const map_file& f : given)
        if (r.err.find(f.name) != std::string::npos) named += (named.empty() ? "" : " ") + std::string(f.name);
    return named;
}

TEST(LockOrder, TheSelectionsCommitAndTheSetupProgramLockSharedMapsInOneOrder)
{
    for (const map_file& a : shared_maps)
        for (const map_file& b : shared_maps) {
            if (velor_lock_rank(a.id) >= velor_lock_rank(b.id)) continue;
            for (const std::vector<map_file>& given : {std::vector<map_file>{a, b}, std::vector<map_file>{b, a}}) {
                SCOPED_TRACE(std::string("given ") + given[0].name + ", " + given[1].name);
                const std::string by_selection = first_locked(holder::selection_commit, given);
                const std::string by_command = first_locked(holder::command_locks, given);
                EXPECT_EQ(by_selection, by_command) << "the two take these maps crosswise";
                EXPECT_EQ(by_selection, a.name);
            }
        }
}

}  // namespace
