// Map-name look-ups of a selection run: the row of a name in its map file,
// with an unknown name appended to the file and to its in-memory list.
#pragma once

#include <string_view>
#include "select_files.h"
#include "select_base.h"

struct statistics_record;
struct setup_node_record;

// The map files whose names the run keeps in name trees and appends
// unknown names to, one row each in the table of map kinds (file, id, row
// type, creator, descriptor and traces), so that one loader and one
// look-up serve them all.
enum select_map_kind {
    SELECT_MAP_QUEUE,
    SELECT_MAP_ODB_USER,
    SELECT_MAP_ODB_BASE,
    SELECT_MAP_APP_ID,
    SELECT_MAP_TERMINAL
};

// Opens the map file of kind (created with its header row when missing) and
// loads its live named rows into its tree; the terminal map also keeps its
// row named DEFAULT in tp_def_rec (have_tp_default).
status_code select_open_map(select_map_kind kind);

const im_node* select_get_im_node(std::string_view image_name);
status_code select_update_im(std::string_view image_name);
const qm_node* select_get_qm_node(std::string_view queue_name, char queue_type);
const tp_node* select_get_tp_node(std::string_view terminal);
const odb_base_node* select_get_odb_base(std::string_view base_name);
const odb_user_node* select_get_odb_user(std::string_view user_name);
const app_id_node* select_get_app_id(std::string_view app_name);

// The terminal name after folding by the prefixes of A_terminals.par.
std::string select_fold_terminal(std::string_view terminal);

// Fills the record's map rows from the session's job type.
status_code select_set_job_information(statistics_record* rec, const select_proc_info_struct* session,
                                       const setup_node_record& setup);
