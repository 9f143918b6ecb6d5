// The files part of a run's context: the descriptors and work names of the
// run's data files and the state of its work directory, and the in-memory
// map lists, which the program keeps from run to run (a later command of
// the same process finds the names an earlier one loaded).
//
// The layer's other headers include this one, which includes none of them:
// its pieces share the state without depending on each other in a circle.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>
#include "select_base.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/maps.h"
#include "velor/setup.h"
#include "velor/vocabulary.h"

// In-memory map lists: each name with the row of its record.
struct im_node {
    std::int32_t row = 0;
    image_name_field image_name = {};
    package_name_field package_name = {};
};
struct qm_node {
    std::int32_t row = 0;
    char queue_type = 0;
    queue_name_field queue_name = {};
};
struct odb_user_node {
    std::int32_t row = 0;
    db_user_name_field db_user_name = {};
};
struct odb_base_node {
    std::int32_t row = 0;
    velor_field<VELOR_BASE_NAME_LEN> base_name = {};
};
struct app_id_node {
    std::int32_t row = 0;
    velor_field<VELOR_APP_NAME_LEN> app_name = {};
};
struct tp_node {
    std::int32_t row = 0;
    float tp_factor = 0.0f;
    terminal_name_field terminal_name = {};
};

// The trees are keyed by the name (byte-wise order); inserting a name that
// is there already keeps the first row. The image list keeps file order,
// its names being patterns.
template <typename Node>
using select_name_tree = std::map<std::string, Node, std::less<>>;

// Owned by the program, not by a run: the lists are never emptied, so a
// second command of one process adds to what the first loaded.
struct select_map_lists {
    std::vector<im_node> im_root;
    select_name_tree<qm_node> qm_root;
    select_name_tree<odb_user_node> odb_user_root;
    select_name_tree<odb_base_node> odb_base_root;
    select_name_tree<app_id_node> app_id_root;
    select_name_tree<tp_node> tp_root;
    term_param_record tp_def_rec{};
    bool have_tp_default = false;            // a live row named DEFAULT was loaded
    std::vector<std::string> collapse_list;  // terminal-name prefixes, at most 63 characters each
};

// A data file the run may add rows to or creates (select_work_files.h).
struct select_work_file {
    data_file_id id;
    const char* name;         // in the data directory and in the work directory
    bool created;             // made by the run: linked into place
    bool copied = false;      // the run's descriptor is on the copy
    bool grown = false;       // the copy holds rows the original has not
    struct stat original {};  // the original as the run found it
};

// The command lock of a maintained file that the commit replaces, on a
// descriptor of its own: held from the check that the file is as the run
// found it through the rename, so that a maintenance command that adds a
// row meanwhile waits, and then finds the new file.
struct select_commit_lock {
    int fd = -1;
    velor_file_lock lock;
    select_commit_lock() = default;
    select_commit_lock(const select_commit_lock&) = delete;
    select_commit_lock& operator=(const select_commit_lock&) = delete;
    ~select_commit_lock();
};

struct select_file_state {
    explicit select_file_state(select_map_lists& kept) : maps(kept) {}
    // What a run left open is closed with it.
    ~select_file_state();
    select_file_state(const select_file_state&) = delete;
    select_file_state& operator=(const select_file_state&) = delete;

    // Descriptors of the run (-1 when not open).
    int im_fildes = -1;
    int qm_fildes = -1;
    int odb_u_fildes = -1;
    int odb_b_fildes = -1;
    int app_id_fildes = -1;
    int tp_fildes = -1;
    int uaf_fildes = -1;
    int audit_fildes = -1;
    int tmp_audit_fildes = -1;
    int cap_fildes = -1;
    int tmp_cap_fildes = -1;
    int stat_fildes = -1;       // the run's work copy of A_stat.sys ("A_stat.tmp")
    int stat_live_fildes = -1;  // A_stat.sys itself, held under the run's lock

    std::string tmp_audit_filename;
    std::string tmp_stat_filename;
    std::string cap_filename;
    std::string tmp_cap_filename;
    std::string cap_work_filename;  // the capacity file being built ("A_cap.new")

    // A signal that would have ended the program and came while the files
    // were put in place (0: none): the run is complete, and the program
    // ends with its status instead of by the signal. The commit takes it
    // from the pending set, so no handler ever writes it.
    std::int32_t late_signal = 0;

    // The work directory: one run at a time on the data directory, the
    // files the run creates or adds to, the command locks of the commit.
    velor_run_lock run_lock;
    std::vector<select_work_file> work_files;
    std::vector<std::unique_ptr<select_commit_lock>> commit_locks;

    select_map_lists& maps;
};
