// Map-name look-ups of a selection run: the row of a name in its map file,
// with an unknown name appended to the file and to its in-memory list.
#pragma once

#include <string_view>
#include "select_files.h"
#include "select_sessions.h"

struct statistics_record;
struct setup_node_record;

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
