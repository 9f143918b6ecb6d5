// The data file set of a selection run: the setup DEFAULT record, the map
// files loaded into memory, the terminal prefixes, the authorization file
// and the statistics file, opened (and created when missing) before the
// first record is read.
//
// A run does all of its work or changes nothing. Every input is read and
// checked here, before the first record, under the run lock
// (select_work_files.h); the statistics and audit files are copied to a
// work file beside them ("A_stat.tmp", "A_audit.tmp"), the capacity file is rebuilt in
// "A_cap.new", the files it must create and the map and authorization files
// it adds rows to are in its work directory (select_work_files.h), and the
// run writes only to those. The end of the run puts them in place
// (select_end_of_run.h); a run that fails or is killed leaves no new file
// and no changed one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>
#include "select_base.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/maps.h"
#include "velor/vocabulary.h"
#include "select_messages.h"
#include <unistd.h>

// Descriptors of the run (-1 when not open).
extern int im_fildes;
extern int qm_fildes;
extern int odb_u_fildes;
extern int odb_b_fildes;
extern int app_id_fildes;
extern int tp_fildes;
extern int uaf_fildes;
extern int audit_fildes;
extern int tmp_audit_fildes;
extern int cap_fildes;
extern int tmp_cap_fildes;
extern int stat_fildes;       // the run's work copy of A_stat.sys ("A_stat.tmp")
extern int stat_live_fildes;  // A_stat.sys itself, held under the run's lock

extern std::string tmp_audit_filename;
extern std::string tmp_stat_filename;
extern std::string cap_filename;
extern std::string tmp_cap_filename;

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

extern std::vector<im_node> im_root;
extern select_name_tree<qm_node> qm_root;
extern select_name_tree<odb_user_node> odb_user_root;
extern select_name_tree<odb_base_node> odb_base_root;
extern select_name_tree<app_id_node> app_id_root;
extern select_name_tree<tp_node> tp_root;
extern term_param_record tp_def_rec;
extern bool have_tp_default;                    // a live row named DEFAULT was loaded
extern std::vector<std::string> collapse_list;  // terminal-name prefixes, at most 63 characters each

void add_new_im(std::vector<im_node>& root, const im_node& node);
void select_add_new_qm(select_name_tree<qm_node>& root, const qm_node& node);
void select_add_new_odb_user(select_name_tree<odb_user_node>& root, const odb_user_node& node);
void select_add_new_odb_base(select_name_tree<odb_base_node>& root, const odb_base_node& node);
void select_add_new_app_id(select_name_tree<app_id_node>& root, const app_id_node& node);
void select_add_new_tp(select_name_tree<tp_node>& root, const tp_node& node);

status_code select_open_files(select_run_names& names, select_run_flags& flags, setup_node_record& setup,
                              select_run_times& times);

// Closes every descriptor of the run (an abandoned or failed run, and the
// end of run once it has finished the files).
void select_release_files();
// A run that stops before its end: its work copies are removed and every
// descriptor closed, so the data files stay as the run found them.
void select_abandon_files();

// End of run: finishes and closes the files.
status_code select_close_files(select_run_names& names, select_run_flags& flags, setup_node_record& setup,
                               select_run_times& times);

// Opens the data file of id read and write, quietly; one that is missing is
// created by create() (a file that another run creates meanwhile is opened
// instead) and announced as CREATED with name. A file that exists but
// cannot be opened is reported with the real cause. *existed (when given):
// the file was not created by this call.
status_code select_open_or_create(int* fd, data_file_id id, const char* name, status_code (*create)(), bool* existed,
                                  bool quiet_first = true);

// Reports record (counted from 1) of file as damaged: a record cut short is
// not a failed call, so no system-error text follows the message.
status_code select_damaged(const char* file, long record);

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

// Reads the terminal prefixes of one stream into collapse_list.
void select_read_collapse_list(FILE* fp);
