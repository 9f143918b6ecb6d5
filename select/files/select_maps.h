// Map-name look-ups of a selection run: the row of a name in its map file,
// with an unknown name appended to the file and to its in-memory list.
#pragma once

#include <new>
#include <string_view>
#include <unistd.h>
#include "select_base.h"
#include "select_file_state.h"
#include "select_messages.h"
#include "select_work_files.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/job_types.h"
#include "velor/maps.h"
#include "velor/setup.h"
#include "velor/statistics.h"

struct statistics_record;
struct setup_node_record;
struct select_run_context;

void add_new_im(std::vector<im_node>& root, const im_node& node);
void select_add_new_qm(select_name_tree<qm_node>& root, const qm_node& node);
void select_add_new_odb_user(select_name_tree<odb_user_node>& root, const odb_user_node& node);
void select_add_new_odb_base(select_name_tree<odb_base_node>& root, const odb_base_node& node);
void select_add_new_app_id(select_name_tree<app_id_node>& root, const app_id_node& node);
void select_add_new_tp(select_name_tree<tp_node>& root, const tp_node& node);

// Reads a map file from its start, giving each record and the row it was
// read from to take(); a name's row is its record's place in the file, so
// deleted and nameless rows use up their row too. The file is read under
// the reader's lock: a row that A_config is writing is read whole or not.
template <typename Record, typename Take>
status_code select_load_map(int fd, data_file_id id, const char* name, int row_type, status_code (*read)(int, Record*),
                            Take take)
{
    velor_read_lock reading(fd, name);
    if (const status_code locked = reading.take(); locked != VELOR_ER_NORMAL) return locked;
    off_t position = 0;
    status_code st = velor_lseek(fd, 0, SEEK_SET, &position, id);
    if (st != VELOR_ER_NORMAL) return st;
    std::int32_t row = 0;
    st = velor_offset_to_row(position, &row, row_type, 0);
    if (st != VELOR_ER_NORMAL) return velor_report_syserr(st, name);
    for (;;) {
        Record rec{};
        st = read(fd, &rec);
        if (st == VELOR_ER_EOF) return SELECT_ER_NORMAL;
        if (st != VELOR_ER_NORMAL) return velor_report_syserr(SELECT_ER_READERR, name);
        try {
            take(rec, row, position);
        } catch (const std::bad_alloc&) {
            return velor_report(VELOR_ER_MEMALLOC);
        }
        position = ::lseek(fd, 0, SEEK_CUR);
        st = velor_offset_to_row(position, &row, row_type, 0);
        if (st != VELOR_ER_NORMAL) return velor_report_syserr(st, name);
    }
}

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
// row named DEFAULT in maps.tp_def_rec (maps.have_tp_default).
status_code select_open_map(select_run_context& run, select_map_kind kind);

const im_node* select_get_im_node(select_run_context& run, std::string_view image_name);
status_code select_update_im(select_run_context& run, std::string_view image_name);
const qm_node* select_get_qm_node(select_run_context& run, std::string_view queue_name, char queue_type);
const tp_node* select_get_tp_node(select_run_context& run, std::string_view terminal);
const odb_base_node* select_get_odb_base(select_run_context& run, std::string_view base_name);
const odb_user_node* select_get_odb_user(select_run_context& run, std::string_view user_name);
const app_id_node* select_get_app_id(select_run_context& run, std::string_view app_name);

// The terminal name after folding by the prefixes of A_terminals.par.
std::string select_fold_terminal(const select_map_lists& maps, std::string_view terminal);

// Fills the record's map rows from the session's job type.
status_code select_set_job_information(select_run_context& run, statistics_record* rec,
                                       const select_proc_info_struct* session, const setup_node_record& setup);

// select_set_job_information in line for a piece whose type carries no row
// that is looked up in a map: no queue, base, package or database user row,
// and a terminal row only where the rows are not kept by user (it is then
// cleared). Those rows are set as the call sets them, and any other piece
// is set by the call (most pieces need no look-up, and a call's frame
// costs more than the test).
[[gnu::always_inline]] inline void select_set_job_rows(select_run_context& run, statistics_record* rec,
                                                       const select_proc_info_struct* session,
                                                       const setup_node_record& setup)
{
    constexpr unsigned looked_up = VELOR_JT_BY_QUEUE | VELOR_JT_BY_BASE | VELOR_JT_BY_PACKAGE | VELOR_JT_DB_USER_ROW;
    const velor_job_type* jt = velor_job_type_of(session->job_type);
    const unsigned rows = jt != nullptr ? jt->flags : 0;
    if ((rows & looked_up) != 0 || ((rows & VELOR_JT_TERMINAL_ROW) != 0 && setup.terminal_by_user == 1)) {
        select_set_job_information(run, rec, session, setup);
        return;
    }
    if (rows & VELOR_JT_TERMINAL_ROW) rec->terminal_row = 0;
}
